// GUI fonts ("gfd"): a glyph table on texture pages; and GUI messages
// ("gmd"): a list of texts with a list of labels.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

// Declares two file-backed resources that own their tables and hand out borrowed pointers into
// them. A load fills the tables and the lookups read them; unload or another load releases them,
// so a glyph, page or text pointer must not be kept beyond that. Storage goes through the virtual
// allocate and free, which have to be overridden as a pair. Lookups answer null for an unknown
// code or index, and also before the first load.
class rTexture;

struct GUIGlyph {
    uint16_t mPage;
    uint16_t mAdvance;
    uint16_t mX, mY;
    // For example 0x0201800C is width 12, height 24 and bearing 2.
    uint32_t mSize;   // width 0-11, height 12-23, left bearing 24-31
    uint32_t mCode;
    uint32_t width() const { return mSize & 0xFFF; }
    uint32_t height() const { return (mSize >> 12) & 0xFFF; }
    uint32_t bearing() const { return mSize >> 24; }
};
// The loader uses 16 both as the file record size and as the allocation size per glyph, so a
// larger struct would overrun the table.
static_assert(sizeof(GUIGlyph) == 16);

class rGUIFont : public cResource {
    KX_DECLARE_CLASS(rGUIFont, cResource)
public:
    static constexpr uint32_t kVersion = 0x00010303;
    static constexpr uint32_t kMaxPages = 100;   // the "%02d" page names
    enum : uint32_t { SUFFIX_ID = 1, SUFFIX_HQ = 2, DISTANCE_FIELD = 4 };

    rGUIFont();
    ~rGUIFont() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "gfd"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;
    virtual void* allocate(uint32_t size);
    virtual void free(void* block);

    rTexture* getPage(uint32_t index) const { return index < mTextureNum && mpPages ? mpPages[index] : nullptr; }
    const GUIGlyph* findGlyph(uint32_t code) const;
    uint32_t getFontType() const { return mFontWord & 0xFF; }
    uint32_t getFontSize() const { return (mFontWord >> 8) & 0xFFFF; }
    // Without page acquisition: for tools that only read the tables.
    static bool sAcquirePages;

    uint32_t mVersion = kVersion;
    uint32_t mTextureNum = 0;
    uint32_t mGlyphNum = 0;
    GUIGlyph* mpGlyphs = nullptr;
    char* mpBaseName = nullptr;
    rTexture** mpPages = nullptr;
    // Type in bits 0-7 and size in bits 8-23; the default is type 0, size 20.
    uint32_t mFontWord = 20u << 8;
    uint32_t mSuffix = SUFFIX_ID | SUFFIX_HQ;
};

class rGUIMessage : public cResource {
    KX_DECLARE_CLASS(rGUIMessage, cResource)
public:
    static constexpr uint32_t kVersion = 0x00010101;
    // The name points into mpLabelBlock and is not freed by itself.
    struct Label {
        uint32_t mValue;
        const char* mpName;
    };

    rGUIMessage();
    ~rGUIMessage() override;
    const char* getExtension() override { return "gmd"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;
    virtual void* allocate(uint32_t size);
    virtual void free(void* block);

    const char* getMessage(uint32_t index) const { return index < mMessageNum ? mpMessages[index] : nullptr; }
    uint32_t getMessageNum() const { return mMessageNum; }

    uint32_t mVersion = kVersion;
    uint32_t mKept = 0xFFFFFFFFu;
    uint32_t mLabelNum = 0;
    Label* mpLabels = nullptr;
    uint32_t mLabelBlockSize = 0;
    char* mpLabelBlock = nullptr;
    uint32_t mMessageNum = 0;
    char* mpName = nullptr;
    uint32_t mTextBlockSize = 0;
    char* mpTextBlock = nullptr;
    // An owned array whose entries point into mpTextBlock.
    const char** mpMessages = nullptr;
};
