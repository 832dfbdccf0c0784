// The message analyzer: turns the UTF-8 text of a message or text owner
// into a list of layout nodes (state changes, measured glyphs, tabs, line
// and page breaks, typing commands), resolving the tags of the message tag
// syntax, wrapping and fitting lines, and measuring the text.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/gui/sGUI.h"

#include <cstdint>

class rGUIFont;
class rGUI;

// The owner's text properties, as the analyzer reads them.
struct GUITextOwner {
    const rGUI* mpLayout = nullptr;   // fonts by identifier for "FONT"
    int32_t mWidth = 0, mHeight = 0;   // "Size": 0 or less, no limit
    bool mAutoWrap = false;
    bool mAutoScale = false;
    bool mMonospace = false;
    bool mAnalyzeTag = true;
    float mLineSpace = 0.0f;
    float mLetterSpace = 0.0f;
};

enum GUINodeType : uint32_t {
    NODE_FONT = 0,
    NODE_SIZE = 1,
    NODE_COLOR = 2,
    NODE_SPEED = 3,
    NODE_CHAR = 4,
    NODE_ICON = 5,
    NODE_TAB = 6,
    NODE_BREAK = 7,
    NODE_FIXED = 8,
    NODE_TIME = 9,
    NODE_STAY = 10,
    NODE_PAGE = 11,
    NODE_DISP = 12,
    NODE_LINE = 13,
    NODE_EXTENSION = 14,
};

class cGUIMessageAnalyzer : public KxObject {
    KX_DECLARE_CLASS(cGUIMessageAnalyzer, KxObject)
public:
    enum : uint32_t {
        RESULT_TOO_WIDE = 1,
        RESULT_TOO_TALL = 2,
        RESULT_NO_GLYPH = 4,
        RESULT_NO_ICON_FONT = 8,
    };
    static constexpr uint8_t kOwnColor = 2;   // colour node flag: the owner's own "Color"

    explicit cGUIMessageAnalyzer(const GUITextOwner* owner = nullptr, uint32_t ownerKind = 0);
    ~cGUIMessageAnalyzer() override;
    virtual void* allocate(uint32_t size);
    virtual bool onCustomTag(uint32_t, const char*, bool) { return false; }
    virtual void deallocate(void* block);

    void pushFont(const rGUIFont* font);
    void popFont();
    void pushSize(float width, float height);
    void popSize();
    void pushColor(color c);
    void popColor();
    void pushSpeed(float frames);
    void popSpeed();
    GUILayoutNode* analyze(const char* text, int32_t length);
    // The list belongs to the caller from now on (freed with sGUI::freeNodes).
    GUILayoutNode* takeList();

    // Characters of UTF-8 text by lead bytes; 0 for a bad lead byte or a
    // sequence cut short by the end or by a zero.
    static uint32_t countCharacters(const uint8_t* text, uint32_t length);

    GUILayoutNode* mpTail = nullptr;
    uint32_t mResult = 0;
    const GUITextOwner* mpOwner = nullptr;
    float mWidest = 0.0f;
    float mTallestPage = 0.0f;
    float mPageHeight = 0.0f;
    uint32_t mOwnerKind = 0;
    uint32_t mLineCount = 1;
    uint32_t mEntries = 0;
    GUILayoutNode* mpFirst = nullptr;
    GUILayoutNode* mpLine = nullptr;
    // Stacks (top first) and the popped entries, as pool lists.
    GUILayoutNode* mpStack[4] = {};
    GUILayoutNode* mpPopped[4] = {};
    bool mOutOfNodes = false;

private:
    enum Stack { FONT = 0, SIZE = 1, COLOR = 2, SPEED = 3 };
    GUILayoutNode* append(uint32_t type);
    GUILayoutNode* insertAfter(GUILayoutNode* at, uint32_t type);
    void pushState(Stack s, GUILayoutNode value);
    void popState(Stack s);
    void emitTop(Stack s);
    const rGUIFont* topFont() const;
    bool topSize(float* w, float* h) const;
    void addGlyph(uint32_t code, uint32_t type, const rGUIFont* font = nullptr);
    void measureGlyph(GUILayoutNode* n, const rGUIFont* font, float w, float h, float lineWidth);
    void addToLine(GUILayoutNode* n);
    void lineBreak();
    void pageBreak();
    void wrap();
    void fit();
    void tag(uint32_t name, const char* arg, bool closing);
    float letterSpace() const { return mpOwner && mpOwner->mLetterSpace > 0.0f ? mpOwner->mLetterSpace : 0.0f; }
};
