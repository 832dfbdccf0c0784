/*
 * Reads and writes two little-endian formats: a font's glyph table with its texture pages, and a
 * message list with its labels. Both loads take the same path: drop the old contents, read the
 * rest of the stream into one block, walk that block with the bounds-checking Reader, copy the
 * accepted parts into blocks of their own, and release the file block. A refused file leaves the
 * object empty, because nothing has been stored yet or unload clears what was. Each save writes
 * the fields in the order its load reads them, so a layout change has to be made in both.
 */
#include "engine/gui/rGUIFont.h"
#include "engine/gui/GUIMemory.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/render/rTexture.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(rGUIFont, cResource)
KX_IMPLEMENT_CLASS(rGUIMessage, cResource)

bool rGUIFont::sAcquirePages = true;

namespace {
// The stream read whole into a block of the owner's allocator.
template <class R>
uint8_t* readWhole(R* owner, KxStream* stream, uint32_t* size) {
    // A stream positioned past its end makes this subtraction wrap to a value above getSize(),
    // which the next line refuses together with an empty rest.
    if (!stream) return nullptr;
    const uint32_t n = stream->getSize() - stream->tell();
    if (n > stream->getSize() || n == 0 || n > KxAllocator::kMaxBlock) return nullptr;
    auto* b = static_cast<uint8_t*>(owner->allocate(n));
    if (!b) return nullptr;
    if (stream->read(b, n) != n) {
        owner->free(b);
        return nullptr;
    }
    *size = n;
    return b;
}

// A cursor over the file block. Once a read runs past the end, ok stays false, so a caller can
// read a whole header and test ok once afterwards. A failed u32 gives 0 and a failed bytes gives
// null, neither moving the cursor.
struct Reader {
    const uint8_t* p;
    uint32_t size, at = 0;
    bool ok = true;
    uint32_t u32() {
        if (size - at < 4 || at > size) return ok = false, 0;
        const uint32_t v = loadLE<uint32_t>(p + at);
        at += 4;
        return v;
    }
    // The length is 64-bit so that a count times a record size keeps its full value: 0x10000001
    // glyphs of 16 bytes would wrap to 16 in 32 bits and pass the check. The narrowing below is
    // exact because n is at most the bytes left.
    const uint8_t* bytes(uint64_t n) {
        if (!ok || n > size - at) return ok = false, nullptr;
        const uint8_t* r = p + at;
        at += uint32_t(n);
        return r;
    }
};

bool writeU32(KxStream* s, uint32_t v) {
    uint8_t b[4];
    storeLE<uint32_t>(b, v);
    return s->write(b, 4) == 4;
}
} // namespace

// ---- rGUIFont ----------------------------------------------------------------------

rGUIFont::rGUIFont() = default;
rGUIFont::~rGUIFont() { unload(); }

// Blocks from here must go back through free below, since both use this class's DTI to find the
// allocator.
void* rGUIFont::allocate(uint32_t size) { return nGUI::allocFromClass(DTI, size); }

void rGUIFont::free(void* block) { nGUI::freeToClass(DTI, block); }

void rGUIFont::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    const auto flag = [&](const char* name, auto get, auto set) { list->addAccessor(this, PT_BOOL, name, get, set); };
    // The word is masked without a comparison because SUFFIX_ID is bit 0 and already gives 0 or 1;
    // the two flags below are bits 2 and 4 and need the comparison. Editing a flag changes what
    // save writes, but pages already acquired stay as they are, and a load replaces the whole
    // word.
    flag("SuffixID", +[](void* o, uint32_t) -> uint8_t { return static_cast<rGUIFont*>(o)->mSuffix & SUFFIX_ID; },
         +[](void* o, uint8_t v, uint32_t) { auto* f = static_cast<rGUIFont*>(o); f->mSuffix = v ? f->mSuffix | SUFFIX_ID : f->mSuffix & ~SUFFIX_ID; });
    flag("SuffixHQ", +[](void* o, uint32_t) -> uint8_t { return (static_cast<rGUIFont*>(o)->mSuffix & SUFFIX_HQ) != 0; },
         +[](void* o, uint8_t v, uint32_t) { auto* f = static_cast<rGUIFont*>(o); f->mSuffix = v ? f->mSuffix | SUFFIX_HQ : f->mSuffix & ~SUFFIX_HQ; });
    flag("DistanceField", +[](void* o, uint32_t) -> uint8_t { return (static_cast<rGUIFont*>(o)->mSuffix & DISTANCE_FIELD) != 0; },
         +[](void* o, uint8_t v, uint32_t) { auto* f = static_cast<rGUIFont*>(o); f->mSuffix = v ? f->mSuffix | DISTANCE_FIELD : f->mSuffix & ~DISTANCE_FIELD; });
    list->addAccessor(this, PT_U32, "FontType", +[](void* o, uint32_t) { return static_cast<rGUIFont*>(o)->getFontType(); },
                      +[](void* o, uint32_t v, uint32_t) { auto* f = static_cast<rGUIFont*>(o); f->mFontWord = (f->mFontWord & ~0xFFu) | (v & 0xFF); });
    // The setter replaces bits 8 and up and keeps the type in the low byte. Type 3 with size 20
    // gives 3 | 20 << 8, which is 0x1403.
    list->addAccessor(this, PT_U32, "FontSize", +[](void* o, uint32_t) { return static_cast<rGUIFont*>(o)->getFontSize(); },
                      +[](void* o, uint32_t v, uint32_t) { auto* f = static_cast<rGUIFont*>(o); f->mFontWord = (f->mFontWord & 0xFF) | (v & 0xFFFF) << 8; });
    // Read-only because unload uses this count as the length of mpPages.
    list->addField(this, PT_U32, "TextureNum", &mTextureNum, PF_READONLY);
}

// Pages are released before their array is freed, and mTextureNum is cleared only after the loop
// that needs it. Cleared pointers and counts let load and the destructor call this on an object
// that is already empty.
void rGUIFont::unload() {
    free(mpGlyphs);
    free(mpBaseName);
    if (mpPages) {
        for (uint32_t i = 0; i < mTextureNum; ++i)
            if (mpPages[i]) mpPages[i]->release();
        free(mpPages);
    }
    mpGlyphs = nullptr;
    mpBaseName = nullptr;
    mpPages = nullptr;
    mGlyphNum = mTextureNum = 0;
}

bool rGUIFont::load(KxStream* stream) {
    unload();
    uint32_t size = 0;
    uint8_t* file = readWhole(this, stream, &size);
    if (!file) return false;
    Reader r{file, size};
    const uint8_t* magic = r.bytes(4);
    // Declarators are evaluated from left to right, so their order here is the field order of the
    // file and must not be rearranged.
    const uint32_t version = r.u32(), suffix = r.u32(), type = r.u32(), fsize = r.u32();
    const uint32_t pages = r.u32(), glyphs = r.u32(), nameLength = r.u32();
    // Page paths "<name>_NN_ID_HQ" must fit the resource manager's 63 characters.
    const bool header = r.ok && std::memcmp(magic, "GFD\0", 4) == 0 && version == kVersion && pages <= kMaxPages &&
                        nameLength <= cResource::kPathSize - 1 - 9;
    // The name is stored with its terminating zero, hence the extra byte. Each step runs only if
    // the one before it succeeded, so a non-null table means that header, name and glyph records
    // all lie inside the file.
    const uint8_t* name = header ? r.bytes(uint64_t(nameLength) + 1) : nullptr;
    const uint8_t* table = name ? r.bytes(uint64_t(glyphs) * 16) : nullptr;
    // The zero must stand exactly at nameLength and nowhere earlier, so the strlen in save finds
    // the same length again.
    if (!table || name[nameLength] != 0 || std::memchr(name, 0, nameLength)) {
        free(file);
        return false;
    }
    mVersion = version;
    mSuffix = suffix;
    mFontWord = (type & 0xFF) | (fsize & 0xFFFF) << 8;
    mpBaseName = static_cast<char*>(allocate(nameLength + 1));
    mpGlyphs = glyphs ? static_cast<GUIGlyph*>(allocate(glyphs * 16)) : nullptr;
    mpPages = pages ? static_cast<rTexture**>(allocate(uint32_t(sizeof(rTexture*) * pages))) : nullptr;
    // mTextureNum is still 0 here, so unload frees the page array without reading its entries,
    // which have not been set yet.
    if (!mpBaseName || (glyphs && !mpGlyphs) || (pages && !mpPages)) {
        free(file);
        unload();
        return false;
    }
    std::memcpy(mpBaseName, name, nameLength + 1);
    for (uint32_t i = 0; i < glyphs; ++i) {
        const uint8_t* g = table + size_t(i) * 16;
        mpGlyphs[i] = {loadLE<uint16_t>(g), loadLE<uint16_t>(g + 2), loadLE<uint16_t>(g + 4), loadLE<uint16_t>(g + 6),
                       loadLE<uint32_t>(g + 8), loadLE<uint32_t>(g + 12)};
    }
    free(file);
    mGlyphNum = glyphs;
    // Out-of-order tables are sorted (stably) so that the binary search holds.
    bool sorted = true;
    // Equal neighbours count as sorted, so duplicate codes alone do not start the sort.
    for (uint32_t i = 1; i < glyphs && sorted; ++i) sorted = mpGlyphs[i - 1].mCode <= mpGlyphs[i].mCode;
    if (!sorted) {
        for (uint32_t i = 1; i < glyphs; ++i) {
            // An insertion sort: with codes 65, 67, 66 the last entry is lifted out, 67 moves up
            // one place and 66 lands at index 1. The strict comparison stops at equal codes, which
            // keeps duplicates in file order.
            const GUIGlyph g = mpGlyphs[i];
            uint32_t j = i;
            while (j > 0 && mpGlyphs[j - 1].mCode > g.mCode) {
                mpGlyphs[j] = mpGlyphs[j - 1];
                --j;
            }
            mpGlyphs[j] = g;
        }
    }
    mTextureNum = pages;
    // Page names are built from the base name, so base "a" with both suffix bits gives
    // "a_00_ID_HQ" for page 0. A page that is not acquired stays null in its slot and does not
    // fail the load, so users of getPage must expect null.
    for (uint32_t i = 0; i < pages; ++i) {
        mpPages[i] = nullptr;
        char path[cResource::kPathSize];
        std::snprintf(path, sizeof path, "%s_%02u%s%s", mpBaseName, i, (mSuffix & SUFFIX_ID) ? "_ID" : "",
                      (mSuffix & SUFFIX_HQ) ? "_HQ" : "");
        sResource* m = sAcquirePages ? IResource() : nullptr;
        if (m) mpPages[i] = kxCast<rTexture>(m->getResource(&rTexture::DTI, path, sResource::FLAG_NOW));
    }
    return true;
}

// Glyphs are written in their order in memory, so a table that load had to sort comes out sorted.
// A failed write stops the later ones but leaves the bytes already written in the stream.
bool rGUIFont::save(KxStream* stream) {
    if (!stream) return false;
    const uint32_t nameLength = mpBaseName ? uint32_t(std::strlen(mpBaseName)) : 0;
    bool ok = stream->write("GFD\0", 4) == 4;
    for (uint32_t v : {kVersion, mSuffix, getFontType(), getFontSize(), mTextureNum, mGlyphNum, nameLength})
        ok = ok && writeU32(stream, v);
    ok = ok && stream->write(mpBaseName ? mpBaseName : "", nameLength + 1) == nameLength + 1;
    for (uint32_t i = 0; i < mGlyphNum && ok; ++i) {
        const GUIGlyph& g = mpGlyphs[i];
        uint8_t b[16];
        storeLE<uint16_t>(b, g.mPage);
        storeLE<uint16_t>(b + 2, g.mAdvance);
        storeLE<uint16_t>(b + 4, g.mX);
        storeLE<uint16_t>(b + 6, g.mY);
        storeLE<uint32_t>(b + 8, g.mSize);
        storeLE<uint32_t>(b + 12, g.mCode);
        ok = stream->write(b, 16) == 16;
    }
    return ok;
}

// A lower-bound search that relies on the order load establishes. For codes 65, 66, 66, 70 and a
// search for 66, hi falls to 2 and then 1, lo rises to 1, and the first of the two duplicates is
// returned. The count is tested first because an empty table has no first or last entry to compare
// with.
const GUIGlyph* rGUIFont::findGlyph(uint32_t code) const {
    if (!mGlyphNum || code < mpGlyphs[0].mCode || code > mpGlyphs[mGlyphNum - 1].mCode) return nullptr;
    uint32_t lo = 0, hi = mGlyphNum;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (mpGlyphs[mid].mCode < code) lo = mid + 1;
        else hi = mid;
    }
    return lo < mGlyphNum && mpGlyphs[lo].mCode == code ? &mpGlyphs[lo] : nullptr;
}

// ---- rGUIMessage ---------------------------------------------------------------------

rGUIMessage::rGUIMessage() = default;
rGUIMessage::~rGUIMessage() { unload(); }

void* rGUIMessage::allocate(uint32_t size) { return nGUI::allocFromClass(DTI, size); }

void rGUIMessage::free(void* block) { nGUI::freeToClass(DTI, block); }

// Labels and messages point into the two text blocks, so tables and blocks are dropped together.
void rGUIMessage::unload() {
    free(mpLabels);
    free(mpLabelBlock);
    free(mpName);
    free(mpTextBlock);
    free(mpMessages);
    mpLabels = nullptr;
    mpLabelBlock = nullptr;
    mpName = nullptr;
    mpTextBlock = nullptr;
    mpMessages = nullptr;
    mKept = 0xFFFFFFFFu;
    mLabelNum = mMessageNum = 0;
    mLabelBlockSize = mTextBlockSize = 0;
}

namespace {
// Consecutive zero-terminated strings of a block: false when fewer than
// count end inside it.
bool splitBlock(const char* block, uint32_t size, uint32_t count, const char** out, uint32_t stride) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= size) return false;
        const void* end = std::memchr(block + at, 0, size - at);
        if (!end) return false;
        *reinterpret_cast<const char**>(reinterpret_cast<uint8_t*>(out) + size_t(i) * stride) = block + at;
        at = uint32_t(static_cast<const char*>(end) - block) + 1;
    }
    return true;
}
} // namespace

bool rGUIMessage::load(KxStream* stream) {
    unload();
    uint32_t size = 0;
    uint8_t* file = readWhole(this, stream, &size);
    if (!file) return false;
    Reader r{file, size};
    const uint8_t* magic = r.bytes(4);
    const uint32_t version = r.u32(), kept = r.u32(), labels = r.u32(), messages = r.u32();
    const uint32_t labelSize = r.u32(), textSize = r.u32(), nameLength = r.u32();
    const bool header = r.ok && std::memcmp(magic, "GMD\0", 4) == 0 && version == kVersion;
    const uint8_t* name = header ? r.bytes(uint64_t(nameLength) + 1) : nullptr;
    // A label record is 8 bytes, a value and a name word; only the value is read, and names are
    // assigned by their order in the label block.
    const uint8_t* labelTable = name ? r.bytes(uint64_t(labels) * 8) : nullptr;
    const uint8_t* labelBlock = labelTable ? r.bytes(labelSize) : nullptr;
    const uint8_t* textBlock = labelBlock ? r.bytes(textSize) : nullptr;
    // Every name and text ends inside its block with a zero byte, so a block
    // holds at most as many of them as it has bytes: the counts are bounded
    // by the blocks before any table is sized from them.
    bool ok = textBlock && name[nameLength] == 0 && labels <= labelSize && messages <= textSize &&
              uint64_t(sizeof(Label)) * labels <= KxAllocator::kMaxBlock &&
              uint64_t(sizeof(char*)) * messages <= KxAllocator::kMaxBlock;
    if (ok) {
        mpName = static_cast<char*>(allocate(nameLength + 1));
        mpLabels = labels ? static_cast<Label*>(allocate(uint32_t(sizeof(Label) * labels))) : nullptr;
        mpLabelBlock = labelSize ? static_cast<char*>(allocate(labelSize)) : nullptr;
        mpTextBlock = textSize ? static_cast<char*>(allocate(textSize)) : nullptr;
        mpMessages = messages ? static_cast<const char**>(allocate(uint32_t(sizeof(char*) * messages))) : nullptr;
        ok = mpName && (!labels || mpLabels) && (!labelSize || mpLabelBlock) && (!textSize || mpTextBlock) &&
             (!messages || mpMessages);
    }
    if (ok) {
        std::memcpy(mpName, name, nameLength + 1);
        if (labelSize) std::memcpy(mpLabelBlock, labelBlock, labelSize);
        if (textSize) std::memcpy(mpTextBlock, textBlock, textSize);
        for (uint32_t i = 0; i < labels; ++i) mpLabels[i].mValue = loadLE<uint32_t>(labelTable + size_t(i) * 8);
        // The strings are split from the copies, not from the file block, which is freed just
        // below while the pointers live on.
        ok = splitBlock(mpLabelBlock, labelSize, labels, mpLabels ? &mpLabels[0].mpName : nullptr, sizeof(Label)) &&
             splitBlock(mpTextBlock, textSize, messages, mpMessages, sizeof(char*));
    }
    free(file);
    if (!ok) {
        unload();
        return false;
    }
    // Counts are published only after everything has succeeded, so getMessage answers null for a
    // load that failed.
    mVersion = version;
    mKept = kept;
    mLabelNum = labels;
    mMessageNum = messages;
    mLabelBlockSize = labelSize;
    mTextBlockSize = textSize;
    return true;
}

bool rGUIMessage::save(KxStream* stream) {
    if (!stream) return false;
    const uint32_t nameLength = mpName ? uint32_t(std::strlen(mpName)) : 0;
    bool ok = stream->write("GMD\0", 4) == 4;
    for (uint32_t v : {kVersion, mKept, mLabelNum, mMessageNum, mLabelBlockSize, mTextBlockSize, nameLength})
        ok = ok && writeU32(stream, v);
    ok = ok && stream->write(mpName ? mpName : "", nameLength + 1) == nameLength + 1;
    for (uint32_t i = 0; i < mLabelNum && ok; ++i) {
        // The name word is a placeholder that loaders ignore.
        ok = writeU32(stream, mpLabels[i].mValue) && writeU32(stream, 0);
    }
    // The blocks are written back whole, including any bytes after the last string, so their sizes
    // match the header words written above.
    ok = ok && (!mLabelBlockSize || stream->write(mpLabelBlock, mLabelBlockSize) == mLabelBlockSize);
    ok = ok && (!mTextBlockSize || stream->write(mpTextBlock, mTextBlockSize) == mTextBlockSize);
    return ok;
}
