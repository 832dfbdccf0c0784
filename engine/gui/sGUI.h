// The GUI system: the language and its substitution in resource paths, the
// default and icon fonts, the pool of text layout nodes and the alpha mask
// target shared by the layouts that use one.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/gui/Draw.h"

#include <atomic>
#include <cstdint>

class rGUIFont;
namespace nDraw {
class Texture;
} // namespace nDraw

// A text layout node (message analyzer): taken zeroed from the pool.
struct GUILayoutNode {
    uint32_t mType;   // the first byte from appendNode, the whole word from allocNode
    uint8_t mFlags;
    float mAdvance;
    float mHeight;
    GUILayoutNode* mpNext;
    union {
        const void* mpValue;
        float mValueF;
        uint32_t mValueU;
    };
    union {
        const void* mpSecond;
        float mSecondF;
        uint32_t mSecondU;
    };
    float mDrawnWidth;
    float mOffsetX;
    // Ours, beside the fields above: a character node's code point and the
    // font a break point remembers (a pointer does not fit a float here).
    uint32_t mCode;
    const void* mpFont;
};

struct GUINameEntry {
    const char* mpName;
    int32_t mValue;
};

class sGUI : public cSystem {
    KX_DECLARE_CLASS(sGUI, cSystem)
public:
    static constexpr uint32_t kFontSlots = 8;
    static constexpr uint32_t kNodeKindBlock = 14;

    explicit sGUI(uint32_t capacity = 4096);
    ~sGUI() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void freeNodeBlock(void* block) { freeBlock(block); }
    virtual void onUnknownTag(uint32_t, const char*, bool) {}
    virtual int32_t findName(const char* text, const GUINameEntry* table);
    virtual int32_t findIcon(const char* name) { return findName(name, mpIconNames); }
    virtual void* allocBlock(uint32_t size);
    virtual void freeBlock(void* block);

    // Copies path to out (out holds at least the path's length + 1) with the
    // first language token replaced by the current language's code.
    void makeLanguagePath(char* out, const char* path) const;
    void addAlphaMaskUser();
    void releaseAlphaMaskUser();
    nDraw::Texture* getAlphaMaskTarget() const { return mpAlphaMask; }
    // The target as the GUI draw context takes it (null members without one).
    const nGUI::AlphaMaskTarget* getAlphaMask() const;
    void setFontSlot(rGUIFont* font, uint32_t index);
    rGUIFont* getFontSlot(uint32_t index) const { return index < kFontSlots ? mpFontSlot[index] : nullptr; }
    void setIconFont(rGUIFont* font);
    rGUIFont* getIconFont() const { return mpIconFont; }
    void setIconNames(const GUINameEntry* table) { mpIconNames = table; }
    uint32_t getLanguage() const { return mLanguage; }
    // Only a language the tables know is stored; any other leaves it.
    void setLanguage(uint32_t language) {
        if (language <= 20) mLanguage = language;
    }

    GUILayoutNode* allocNode(uint32_t kind);
    void appendNode(GUILayoutNode** tail, uint32_t kind);
    void freeNodes(GUILayoutNode** head);
    int32_t getFreeNodes() const { return mTop.load() + 1; }

    nDraw::Texture* mpAlphaMask = nullptr;
    uint32_t mLanguage = 0;
    rGUIFont* mpFontSlot[kFontSlots] = {};
    const GUINameEntry* mpIconNames = nullptr;
    rGUIFont* mpIconFont = nullptr;
    std::atomic<int32_t> mTop{-1};
    uint32_t mCapacity = 0;
    GUILayoutNode* mpNodes = nullptr;
    GUILayoutNode** mpFree = nullptr;

private:
    mutable nGUI::AlphaMaskTarget mMaskView;
};

sGUI* IGUI();
