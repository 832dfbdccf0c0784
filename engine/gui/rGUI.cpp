/*
 * Loads a binary layout into one memory block, checks it and builds typed tables that are then
 * searched by id. load() reads the stream and passes the block to loadImage(), which owns it from
 * there; fixup() runs parse(), checkTrees() and acquire() in that order, since the later steps
 * rely on offsets and links proved by the earlier ones. The block stays until unload(), because
 * names, keys, values and instance extras point straight into it. A failed fix-up also ends in
 * unload(), which therefore has to cope with half-built tables.
 */
#include "engine/gui/rGUI.h"
#include "engine/gui/GUIMemory.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIFontFilter.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"
#include "engine/render/rTexture.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rGUI, cResource)

namespace {

// Paths of the layouts being loaded on this thread, outermost first: a
// nested layout that names one of them, or one nested too deep, is not
// acquired.
thread_local const char* tLoading[rGUI::kMaxNesting + 1] = {};
thread_local uint32_t tLoadingDepth = 0;

// Little-endian view of the raw file. u32(), s32() and u16() test no bounds, so an offset has to
// be proved with table() or range() before entries behind it are read.
struct Image {
    const uint8_t* p;
    uint32_t size;
    uint32_t u32(uint32_t at) const { return loadLE<uint32_t>(p + at); }
    int32_t s32(uint32_t at) const { return loadLE<int32_t>(p + at); }
    uint16_t u16(uint32_t at) const { return loadLE<uint16_t>(p + at); }
    // A table of count entries of the given size: its offset, or 0 when
    // absent; false when it does not lie inside the file.
    bool table(uint32_t field, uint32_t count, uint32_t entry, uint32_t* out) const {
        const uint32_t off = u32(field);
        *out = off;
        if (off == 0) return count == 0;
        // The offset test comes first so that size - off cannot wrap, and the product is 64-bit so
        // that a huge count cannot. With 100 bytes left and 16-byte entries, 6 entries fit and 7
        // do not.
        return off < size && uint64_t(count) * entry <= size - off;
    }
    bool range(uint32_t base, uint64_t first, uint64_t count, uint32_t width) const {
        // first and count are in elements of width bytes, not in bytes: with 100 bytes after base
        // and width 4, first 20 and count 5 just fit. A pool offset of 0 means no pool, so it
        // fails.
        return base != 0 && base < size && (first + count) * width <= size - base;
    }
};

bool concrete(const KxDTI* t, const KxDTI& base) { return t && !t->isAbstract() && t->isKindOf(&base); }

// Null for an id that is unknown, abstract or not derived from base. parse() accepts a null type,
// whereas readFontFilters() has to stop at one.
const KxDTI* classOf(uint32_t id, const KxDTI& base) {
    const KxDTI* t = KxDTI::findById(id);
    return concrete(t, base) ? t : nullptr;
}

template <class R>
R* acquireResource(const char* path) {
    sResource* m = IResource();
    if (!m || !path) return nullptr;
    // The cast gives null for a resource of another class; a non-null result is a reference that
    // unload() releases.
    return kxCast<R>(m->getResource(&R::DTI, path, sResource::FLAG_NOW));
}

// Compares ASCII letters without case and treats both slashes alike, so GUI/Menu and gui\menu are
// equal. Neither argument may be null.
bool samePath(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return false;
        if (!x) return true;
    }
}

} // namespace

rGUI::rGUI() = default;
rGUI::~rGUI() { unload(); }

void rGUI::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addAccessor(this, PT_BOOL, "UseAlphaMask", +[](void* o, uint32_t) -> uint8_t { return static_cast<rGUI*>(o)->mFlags & 1; },
                      +[](void* o, uint8_t v, uint32_t) {
                          auto* g = static_cast<rGUI*>(o);
                          g->mFlags = v ? g->mFlags | 1 : g->mFlags & ~1u;
                      });
}

// Pairs with free(): the image from load(), the tables and the scratch blocks of checkTrees() come
// from here and must go back the same way.
void* rGUI::allocate(uint32_t size) { return nGUI::allocFromClass(DTI, size); }

void rGUI::free(void* block) { nGUI::freeToClass(DTI, block); }

uint32_t rGUI::headerWord(uint32_t offset) const {
    return mpImage && offset + 4 <= kHeaderSize ? loadLE<uint32_t>(mpImage + offset) : 0;
}

bool rGUI::load(KxStream* stream) {
    unload();
    if (!stream) return false;
    const uint32_t size = stream->getSize() - stream->tell();
    // The second test catches a stream positioned past its end: with size 100 and position 110 the
    // subtraction wraps to a huge number, which exceeds 100.
    if (size < kHeaderSize || size > stream->getSize() || size > KxAllocator::kMaxBlock) return false;
    auto* block = static_cast<uint8_t*>(allocate(size));
    if (!block) return false;
    if (stream->read(block, size) != size) {
        free(block);
        return false;
    }
    return loadImage(block, size);
}

// Takes over image, also on failure, so the caller must not free it. The block has to come from
// allocate() and must not be the one already loaded, because unload() frees that first.
bool rGUI::loadImage(uint8_t* image, uint32_t size) {
    unload();
    if (!image) return false;
    if (size < kHeaderSize || loadLE<uint32_t>(image) != kMagic || loadLE<uint32_t>(image + 4) != kVersion) {
        free(image);
        return false;
    }
    mpImage = image;
    mImageSize = size;
    mFlags = loadLE<uint32_t>(image + 8);
    if (!fixup()) {
        unload();
        return false;
    }
    return true;
}

bool rGUI::fixup() {
    if (!parse() || !checkTrees()) return false;
    // Has no result to test: a resource that cannot be had leaves its entry null and the layout
    // still loads.
    acquire();
    mFixedUp = true;
    return true;
}

namespace {
template <class T>
T* newTable(rGUI* g, uint32_t n, bool* ok) {
    // A count of zero gives null and leaves ok alone; only a table too large or refused by the
    // allocator clears it.
    if (!n) return nullptr;
    if (uint64_t(sizeof(T)) * n > 0x7FFFFFFF) {
        *ok = false;
        return nullptr;
    }
    void* p = g->allocate(uint32_t(sizeof(T) * n));
    if (!p) {
        *ok = false;
        return nullptr;
    }
    // unload() may run on a table that was not filled in, and relies on null pointers in the
    // untouched entries.
    std::memset(p, 0, sizeof(T) * n);
    return static_cast<T*>(p);
}
} // namespace

bool rGUI::parse() {
    const Image im{mpImage, mImageSize};
    // Count i is the word at 0x18 + 4 * i, so the event count, i = 18, is at 0x60.
    const auto count = [&](uint32_t i) { return im.u32(0x18 + 4 * i); };
    const uint32_t nAnim = count(0), nObj = count(1), nTrack = count(2), nInst = count(3), nCmd = count(4),
                   nSeq = count(5), nHalt = count(6), nBranch = count(7), nCall = count(8), nSet = count(9),
                   nRef = count(10), nCond = count(11), nVar = count(12), nTex = count(13), nFont = count(14),
                   nFilter = count(15), nMsg = count(16), nNest = count(17), nEvent = count(18);
    uint32_t oAnim, oObj, oTrack, oInst, oCmd, oSeq, oHalt, oBranch, oCall, oSet, oRef, oCond, oVar, oTex, oFont,
        oMsg, oNest;
    // After these tests the fixed-size entries can be read in the loops below without a bounds
    // check; what remains is to check the indices and offsets inside them.
    if (!im.table(0x74, nAnim, 16, &oAnim) || !im.table(0x78, nObj, 28, &oObj) ||
        !im.table(0x7C, nTrack, 20, &oTrack) || !im.table(0x80, nInst, 32, &oInst) ||
        !im.table(0x84, nCmd, 16, &oCmd) || !im.table(0x88, nSeq, 36, &oSeq) || !im.table(0x8C, nHalt, 8, &oHalt) ||
        !im.table(0x90, nBranch, 8, &oBranch) || !im.table(0x94, nCall, 8, &oCall) ||
        !im.table(0x98, nSet, 16, &oSet) || !im.table(0x9C, nRef, 4, &oRef) || !im.table(0xA0, nCond, 20, &oCond) ||
        !im.table(0xA4, nVar, 12, &oVar) || !im.table(0xA8, nTex, 20, &oTex) || !im.table(0xAC, nFont, 12, &oFont) ||
        !im.table(0xB4, nMsg, 12, &oMsg) || !im.table(0xB8, nNest, 12, &oNest))
        return false;
    // Font filter records vary in length and the pools have no count of their own, so they cannot
    // go through table(). Each use is checked later: keys and values by range(), strings by str(),
    // extras in the instance loop, filter records word by word in readFontFilters().
    const uint32_t oFilter = im.u32(0xB0), oStrings = im.u32(0xBC), oKeys = im.u32(0xC0), oBytes = im.u32(0xC4),
                   oWords = im.u32(0xC8), oVectors = im.u32(0xCC), oExtra = im.u32(0xD0);
    // A font filter record is at least one word.
    if ((nFilter && (oFilter == 0 || oFilter >= im.size || nFilter > (im.size - oFilter) / 4)) || (oStrings && oStrings >= im.size) ||
        (oExtra && oExtra >= im.size))
        return false;
    // A string must end inside the file.
    bool ok = true;
    const auto str = [&](uint32_t off) -> const char* {
        // A bad offset clears ok instead of leaving parse(), so the loops test ok in their
        // conditions and combine it with their own checks.
        if (!oStrings || off >= im.size - oStrings) return ok = false, nullptr;
        const char* s = reinterpret_cast<const char*>(im.p + oStrings + off);
        if (!std::memchr(s, 0, im.size - oStrings - off)) return ok = false, nullptr;
        return s;
    };
    const auto optStr = [&](int32_t off) -> const char* { return off == -1 ? nullptr : str(uint32_t(off)); };

    mScreenWidth = im.u32(0x68);
    mScreenHeight = im.u32(0x6C);
    mStartCommand = im.u32(0x70);
    if (nCmd && mStartCommand >= nCmd) return false;
    mFirstEventTrack = im.u32(0xD4);
    if (nEvent && (uint64_t(mFirstEventTrack) + nEvent > nTrack)) return false;
    mEventTrackNum = nEvent;

    // The counts are assigned along with the allocations, before it is known whether these
    // succeed. That is why unload() tests the table pointers as well as the counts.
    mpAnimations = newTable<GUIAnimationRecord>(this, mAnimationNum = nAnim, &ok);
    mpObjects = newTable<GUIObjectRecord>(this, mObjectNum = nObj, &ok);
    mpTracks = newTable<GUITrackData>(this, mTrackNum = nTrack, &ok);
    mpTrackTargets = newTable<uint32_t>(this, nTrack, &ok);
    mpInstances = newTable<GUIInstanceRecord>(this, mInstanceNum = nInst, &ok);
    mpCommands = newTable<GUICommand>(this, mCommandNum = nCmd, &ok);
    mpSequences = newTable<GUISequenceRecord>(this, mSequenceNum = nSeq, &ok);
    mpHalts = newTable<GUIListRecord>(this, mHaltNum = nHalt, &ok);
    mpBranches = newTable<GUIListRecord>(this, mBranchNum = nBranch, &ok);
    mpCalls = newTable<GUICallRecord>(this, mCallNum = nCall, &ok);
    mpSettings = newTable<GUISettingRecord>(this, mSettingNum = nSet, &ok);
    mpReferences = newTable<uint32_t>(this, mReferenceNum = nRef, &ok);
    mpConditions = newTable<GUIConditionRecord>(this, mConditionNum = nCond, &ok);
    mpVariables = newTable<GUIVariableRecord>(this, mVariableNum = nVar, &ok);
    mpTextures = newTable<GUITextureEntry>(this, mTextureNum = nTex, &ok);
    mpFonts = newTable<GUIResourceEntry<rGUIFont>>(this, mFontNum = nFont, &ok);
    mpMessages = newTable<GUIResourceEntry<rGUIMessage>>(this, mMessageNum = nMsg, &ok);
    mpNested = newTable<GUIResourceEntry<rGUI>>(this, mNestedNum = nNest, &ok);
    if (!ok) return false;

    for (uint32_t i = 0; i < nAnim && ok; ++i) {
        const uint32_t e = oAnim + i * 16;
        GUIAnimationRecord& a = mpAnimations[i];
        a = {im.u32(e), im.u16(e + 4), im.u16(e + 6), im.u32(e + 8), str(im.u32(e + 12))};
        // ok has to be part of the expression, or a failure noted by str() in the line above would
        // be overwritten.
        ok = ok && uint64_t(a.mFirstObject) + a.mObjectNum <= nObj;
    }
    for (uint32_t i = 0; i < nObj && ok; ++i) {
        const uint32_t e = oObj + i * 28;
        // Packed word: bits 0 to 7 start tracks, 8 to 23 track count, bit 24 loop. 0x01000302
        // gives 2 start tracks, 3 tracks and a loop.
        const uint32_t w = im.u32(e + 4);
        GUIObjectRecord& o = mpObjects[i];
        o.mId = im.u32(e);
        o.mStartTracks = uint8_t(w & 0xFF);
        o.mTrackNum = uint16_t((w >> 8) & 0xFFFF);
        o.mLoop = (w >> 24) & 1;
        o.mLoopStartFrame = im.u16(e + 8);
        o.mEndFrame = im.u16(e + 10);
        o.mNext = im.s32(e + 12);
        o.mChild = im.s32(e + 16);
        o.mpType = classOf(im.u32(e + 20), cGUIObject::DTI);
        o.mFirstTrack = im.u32(e + 24);
        // A node holds at most 255 tracks.
        ok = o.mTrackNum <= 255 && o.mStartTracks <= o.mTrackNum && uint64_t(o.mFirstTrack) + o.mTrackNum <= nTrack;
    }
    // Tracks: keys and values inside their pools; type-6 texts one by one.
    uint64_t texts = 0;
    for (uint32_t i = 0; i < nTrack && ok; ++i) {
        const uint32_t h = im.u32(oTrack + i * 20);
        if ((h & 0xFF) == TRACK_TEXT) texts += (h >> 8) & 0xFFFF;
    }
    // Each text key has its own word in the file.
    if (texts > im.size / 4) return false;
    if (texts) {
        mpTrackTexts = static_cast<const char**>(allocate(uint32_t(sizeof(char*) * texts)));
        ok = ok && mpTrackTexts;
    }
    // Next free entry of mpTrackTexts. Tracks with 3 and then 2 text keys get entries 0 to 2 and 3
    // to 4, which adds up to the count made above.
    uint32_t textAt = 0;
    for (uint32_t i = 0; i < nTrack && ok; ++i) {
        const uint32_t e = oTrack + i * 20;
        const uint32_t h = im.u32(e);
        GUITrackData& t = mpTracks[i];
        t.mValueType = h & 0xFF;
        t.mKeyCount = (h >> 8) & 0xFFFF;
        mpTrackTargets[i] = im.u32(e + 4);
        t.mpName = str(im.u32(e + 8));
        const uint32_t keyIndex = im.u32(e + 12), valueIndex = im.u32(e + 16);
        if (t.mKeyCount) {
            ok = ok && im.range(oKeys, keyIndex, t.mKeyCount, 4);
            if (ok) t.mpKeys = im.p + oKeys + uint64_t(keyIndex) * 4;
        }
        const uint32_t type = t.mValueType;
        // A width of 0 marks a type whose values are not resolved, which leaves mpValues null. The
        // others pick their pool and element size here, so value index 3 of a FLOAT4 track lies 48
        // bytes into the vector pool.
        uint32_t pool = 0, width = 0;
        if (type == TRACK_BOOL) pool = oBytes, width = 1;
        else if (type == TRACK_FLOAT4) pool = oVectors, width = 16;
        else if (type >= 1 && type <= 14 && type != TRACK_OBJECT) pool = oWords, width = 4;
        // Object references (5) and unknown types keep their word and are never bound.
        if (width && t.mKeyCount) {
            ok = ok && im.range(pool, valueIndex, t.mKeyCount, width);
            if (ok) t.mpValues = im.p + pool + uint64_t(valueIndex) * width;
        }
        if (ok && type == TRACK_TEXT && t.mKeyCount) {
            t.mpTexts = mpTrackTexts + textAt;
            for (uint32_t k = 0; k < t.mKeyCount && ok; ++k)
                mpTrackTexts[textAt++] = str(loadLE<uint32_t>(t.mpValues + size_t(k) * 4));
        }
        // Keys in ascending frame order, as the cached search expects.
        for (uint32_t k = 1; k < t.mKeyCount && ok; ++k) ok = t.keyFrame(k - 1) <= t.keyFrame(k);
    }
    for (uint32_t i = 0; i < nInst && ok; ++i) {
        const uint32_t e = oInst + i * 32;
        GUIInstanceRecord& r = mpInstances[i];
        r.mId = im.u32(e);
        r.mNext = im.s32(e + 8);
        r.mChild = im.s32(e + 12);
        r.mTrackNum = im.u32(e + 16);
        r.mFirstTrack = im.u32(e + 20);
        r.mpType = classOf(im.u32(e + 24), cGUIInstance::DTI);
        const int32_t extra = im.s32(e + 28);
        // -1 ends a link. Other links must be inside the table here, while cycles and shared
        // children are left to checkTrees().
        ok = r.mTrackNum <= 0xFFFF && uint64_t(r.mFirstTrack) + r.mTrackNum <= nTrack &&
             (r.mNext == -1 || (r.mNext >= 0 && uint32_t(r.mNext) < nInst)) &&
             (r.mChild == -1 || (r.mChild >= 0 && uint32_t(r.mChild) < nInst));
        if (ok && extra != -1) {
            ok = oExtra && extra >= 0 && uint32_t(extra) < im.size - oExtra;
            if (ok) {
                r.mpExtra = im.p + oExtra + extra;
                // No length is read for the extra data, so this is the distance to the end of the
                // file, an upper limit and not the true size.
                r.mExtraSize = im.size - oExtra - uint32_t(extra);
                // A control table: a count, then count entries of 20 bytes.
                if (r.mpType && r.mpType->isKindOf(&cGUIInstAnimControl::DTI))
                    ok = r.mExtraSize >= 4 && uint64_t(loadLE<uint32_t>(r.mpExtra)) * 20 <= r.mExtraSize - 4;
            }
        }
    }
    for (uint32_t i = 0; i < nCmd && ok; ++i) {
        const uint32_t e = oCmd + i * 16;
        GUICommand& c = mpCommands[i];
        c = {im.u32(e), im.u32(e + 4), im.u32(e + 12)};
        switch (c.mType) {
        case GUICommand::ENTER: ok = c.mArg < nCmd; break;
        case GUICommand::PLAY: ok = c.mArg < nSeq; break;
        case GUICommand::HALT: ok = c.mArg < nHalt; break;
        case GUICommand::BRANCH: ok = c.mArg < nBranch; break;
        case GUICommand::CALL: ok = c.mArg < nCall; break;
        default: break;   // return and unknown types (which stop the program) take no argument
        }
    }
    for (uint32_t i = 0; i < nSeq && ok; ++i) {
        const uint32_t e = oSeq + i * 36;
        GUISequenceRecord& s = mpSequences[i];
        s = {im.u32(e + 4),  im.u32(e + 8),  im.u32(e + 12), im.u32(e + 16),
             im.u32(e + 20), im.u32(e + 24), im.u32(e + 28), im.u32(e + 32)};
        // mNext must be a real command index; unlike a condition's target, it has no -1 for none.
        ok = uint64_t(s.mFirstTrack) + s.mTrackNum <= nTrack && s.mNext < nCmd &&
             uint64_t(s.mFirstSetting) + s.mSettingNum <= nSet;
    }
    for (uint32_t i = 0; i < nHalt && ok; ++i) {
        mpHalts[i] = {im.u32(oHalt + i * 8), im.u32(oHalt + i * 8 + 4)};
        ok = uint64_t(mpHalts[i].mFirst) + mpHalts[i].mNum <= nRef;
    }
    for (uint32_t i = 0; i < nBranch && ok; ++i) {
        mpBranches[i] = {im.u32(oBranch + i * 8), im.u32(oBranch + i * 8 + 4)};
        ok = uint64_t(mpBranches[i].mFirst) + mpBranches[i].mNum <= nCond;
    }
    for (uint32_t i = 0; i < nCall && ok; ++i) {
        mpCalls[i] = {im.u32(oCall + i * 8), im.u32(oCall + i * 8 + 4)};
        ok = mpCalls[i].mCalled < nCmd && mpCalls[i].mReturn < nCmd;
    }
    for (uint32_t i = 0; i < nSet && ok; ++i) {
        const uint32_t e = oSet + i * 16;
        mpSettings[i] = {im.u32(e), im.u32(e + 4), im.s32(e + 8), str(im.u32(e + 12))};
    }
    for (uint32_t i = 0; i < nRef && ok; ++i) {
        mpReferences[i] = im.u32(oRef + i * 4);
        ok = mpReferences[i] < nCmd;
    }
    for (uint32_t i = 0; i < nCond && ok; ++i) {
        const uint32_t e = oCond + i * 20;
        GUIConditionRecord& c = mpConditions[i];
        c = {im.u32(e), im.s32(e + 4), im.u32(e + 8), im.u32(e + 12), im.s32(e + 16)};
        ok = c.mTarget == -1 || (c.mTarget >= 0 && uint32_t(c.mTarget) < nCmd);
    }
    for (uint32_t i = 0; i < nVar && ok; ++i) {
        const uint32_t e = oVar + i * 12;
        mpVariables[i] = {im.u32(e), classOf(im.u32(e + 4), cGUIVariable::DTI), im.u32(e + 8)};
    }
    for (uint32_t i = 0; i < nTex && ok; ++i) {
        const uint32_t e = oTex + i * 20;
        GUITextureEntry& t = mpTextures[i];
        t.mId = im.u32(e);
        for (int k = 0; k < 4; ++k) t.mRect[k] = int16_t(im.u16(e + 4 + 2 * k));
        // Only the check matters here: a bad path offset clears ok, and acquire() works out the
        // pointer again without testing it.
        optStr(im.s32(e + 16));
    }
    for (uint32_t i = 0; i < nFont && ok; ++i) mpFonts[i].mId = im.u32(oFont + i * 12), optStr(im.s32(oFont + i * 12 + 8));
    for (uint32_t i = 0; i < nMsg && ok; ++i) mpMessages[i].mId = im.u32(oMsg + i * 12), optStr(im.s32(oMsg + i * 12 + 8));
    for (uint32_t i = 0; i < nNest && ok; ++i) mpNested[i].mId = im.u32(oNest + i * 12), optStr(im.s32(oNest + i * 12 + 8));
    if (ok && nFilter) {
        mpFontFilters = newTable<cGUIFontFilter*>(this, nFilter, &ok);
        mFontFilterNum = ok ? nFilter : 0;
    }
    return ok;
}

// Object and instance links must form trees: every node reached once, no
// cycle, no shared child.
bool rGUI::checkTrees() {
    uint32_t most = mInstanceNum;
    for (uint32_t a = 0; a < mAnimationNum; ++a) most = mpAnimations[a].mObjectNum > most ? mpAnimations[a].mObjectNum : most;
    if (!most) return true;
    auto* seen = static_cast<uint8_t*>(allocate(most));
    auto* stack = static_cast<int32_t*>(allocate(most * 4));
    bool ok = seen && stack;
    // Visits the tree from node 0: the inner loop runs along siblings, while children wait on the
    // stack. A node seen before means a cycle or a shared child, and a link outside 0 to n - 1
    // fails as well.
    const auto walk = [&](uint32_t n, auto next, auto child) {
        std::memset(seen, 0, n);
        uint32_t top = 0;
        stack[top++] = 0;
        while (top && ok) {
            int32_t i = stack[--top];
            for (; i != -1 && ok; i = next(i)) {
                if (i < 0 || uint32_t(i) >= n || seen[i]) {
                    ok = false;
                    break;
                }
                seen[i] = 1;
                const int32_t c = child(i);
                if (c != -1) {
                    if (top >= n) ok = false;
                    else stack[top++] = c;
                }
            }
        }
    };
    for (uint32_t a = 0; a < mAnimationNum && ok; ++a) {
        const GUIAnimationRecord& an = mpAnimations[a];
        if (!an.mObjectNum) continue;
        const GUIObjectRecord* objs = mpObjects + an.mFirstObject;
        const int32_t first = int32_t(an.mFirstObject);
        // Links are absolute object numbers; inside the animation they are relative.
        const auto rel = [&](int32_t v) { return v == -1 ? -1 : (v < first ? -2 : v - first); };
        // With first = 10, a link to 12 becomes 2, and one to 7 becomes -2, which walk() rejects
        // as out of range; -1 still ends a chain.
        walk(an.mObjectNum, [&](int32_t i) { return rel(objs[i].mNext); }, [&](int32_t i) { return rel(objs[i].mChild); });
    }
    if (ok && mInstanceNum)
        walk(mInstanceNum, [&](int32_t i) { return mpInstances[i].mNext; }, [&](int32_t i) { return mpInstances[i].mChild; });
    free(seen);
    free(stack);
    return ok;
}

void rGUI::acquire() {
    const Image im{mpImage, mImageSize};
    const uint32_t oStrings = im.u32(0xBC);
    // No bounds test is needed here, because parse() ran the same offsets through optStr().
    const auto path = [&](uint32_t table, uint32_t entry, uint32_t at) -> const char* {
        const int32_t off = im.s32(table + entry + at);
        return off == -1 ? nullptr : reinterpret_cast<const char*>(im.p + oStrings + off);
    };
    for (uint32_t i = 0; i < mTextureNum; ++i)
        mpTextures[i].mpTexture = acquireResource<rTexture>(path(im.u32(0xA8), i * 20, 16));
    char buf[cResource::kPathSize * 4];
    // Fonts and messages go through this. The result may lie in buf, which the next call
    // overwrites, so it must be used before that.
    const auto language = [&](const char* p) -> const char* {
        if (!p || std::strlen(p) >= sizeof buf) return nullptr;
        if (sGUI* g = IGUI()) {
            g->makeLanguagePath(buf, p);
            return buf;
        }
        return p;
    };
    for (uint32_t i = 0; i < mFontNum; ++i)
        mpFonts[i].mpResource = acquireResource<rGUIFont>(language(path(im.u32(0xAC), i * 12, 8)));
    if (mFontFilterNum) readFontFilters(im.p + im.u32(0xB0), im.p + im.size);
    for (uint32_t i = 0; i < mMessageNum; ++i)
        mpMessages[i].mpResource = acquireResource<rGUIMessage>(language(path(im.u32(0xB4), i * 12, 8)));
    const char* self = mPath[0] ? mPath : nullptr;
    for (uint32_t i = 0; i < mNestedNum; ++i) {
        const char* p = path(im.u32(0xB8), i * 12, 8);
        if (!p || tLoadingDepth >= kMaxNesting) continue;
        // If A nests B and B nests A, then A's path is on the stack while B loads, and B's entry
        // for A is skipped instead of recursing without end.
        bool loop = self && samePath(p, self);
        for (uint32_t d = 0; d < tLoadingDepth && !loop; ++d) loop = samePath(p, tLoading[d]);
        if (loop) continue;
        // Pushed before the call, because the nested layout's own acquire() reads this stack, and
        // popped after it. A layout without a path is pushed too, so that the depth still counts.
        tLoading[tLoadingDepth++] = self ? self : "";
        mpNested[i].mpResource = acquireResource<rGUI>(p);
        --tLoadingDepth;
    }
}

// A record is a class id, a filter id and then the property values in the order listProperties()
// gives them. Records carry no length, so the first one that cannot be read ends the whole pass
// and the later slots stay null.
void rGUI::readFontFilters(const uint8_t* at, const uint8_t* end) {
    const uint8_t* strings = mpImage + loadLE<uint32_t>(mpImage + 0xBC);
    const auto word = [&](uint32_t* out) {
        if (end - at < 4) return false;
        *out = loadLE<uint32_t>(at);
        at += 4;
        return true;
    };
    for (uint32_t slot = 0; slot < mFontFilterNum; ++slot) {
        uint32_t id = 0, filterId = 0;
        if (!word(&id)) return;
        if (id == 0) continue;
        const KxDTI* t = classOf(id, cGUIFontFilter::DTI);
        KxObject* o = t ? t->newInstance() : nullptr;
        auto* f = kxCast<cGUIFontFilter>(o);
        if (!f) {
            delete o;
            return;   // the rest of the records cannot be read
        }
        // Stored before the rest is read, so that unload() deletes the filter even if its record
        // breaks off below.
        mpFontFilters[slot] = f;
        if (!word(&filterId)) return;
        f->mFilterId = filterId;
        KxPropertyList list;
        f->listProperties(&list);
        // The order of this walk decides which word goes to which property, so reordering a filter
        // class's properties breaks the reading of existing layouts. Properties of other types
        // than those below take no words.
        for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
            if (n->mType == PT_U32 || n->mType == PT_S32 || n->mType == PT_COLOR) {
                uint32_t v;
                if (!word(&v)) return;
                if (n->mType == PT_COLOR) n->setColor(&v);
                else n->setU32(v);
            } else if (n->mType >= PT_CUSTOM && getCustomPropertyType(n->mType) == findCustomPropertyType("resource")) {
                uint32_t cls, off;
                // Both words are consumed before they are judged, so a missing class or a bad path
                // does not shift the properties after it.
                if (!word(&cls) || !word(&off)) return;
                const KxDTI* rt = cls != 0xFFFFFFFFu ? classOf(cls, cResource::DTI) : nullptr;
                // The path must start before the end of the file and have its terminator there
                // too, as it is handed on as a plain string; offset 0 counts as no path.
                const bool inside = off && mpImage + loadLE<uint32_t>(mpImage + 0xBC) + off < end &&
                                    std::memchr(strings + off, 0, size_t(end - strings - off));
                sResource* m = IResource();
                if (rt && inside && m) {
                    if (cResource* r = m->getResource(const_cast<KxDTI*>(rt), reinterpret_cast<const char*>(strings + off),
                                                      sResource::FLAG_NOW)) {
                        n->setPointer(r);
                        r->release();
                    }
                }
            }
        }
    }
}

// Frees only the arrays. The resources and filters they point to have to be let go first, as
// unload() does, since the pointers to them are lost here.
void rGUI::freeTables() {
    void* tables[] = {mpAnimations, mpObjects,  mpTracks,   mpTrackTargets, mpTrackTexts, mpInstances,
                      mpCommands,   mpSequences, mpHalts,   mpBranches,     mpCalls,      mpSettings,
                      mpReferences, mpConditions, mpVariables, mpTextures,  mpFonts,      mpMessages,
                      mpNested,     mpFontFilters};
    for (void* t : tables) free(t);
    mpAnimations = nullptr, mpObjects = nullptr, mpTracks = nullptr, mpTrackTargets = nullptr;
    mpTrackTexts = nullptr, mpInstances = nullptr, mpCommands = nullptr, mpSequences = nullptr;
    mpHalts = nullptr, mpBranches = nullptr, mpCalls = nullptr, mpSettings = nullptr;
    mpReferences = nullptr, mpConditions = nullptr, mpVariables = nullptr, mpTextures = nullptr;
    mpFonts = nullptr, mpMessages = nullptr, mpNested = nullptr, mpFontFilters = nullptr;
    mAnimationNum = mObjectNum = mTrackNum = mInstanceNum = mCommandNum = mSequenceNum = 0;
    mHaltNum = mBranchNum = mCallNum = mSettingNum = mReferenceNum = mConditionNum = mVariableNum = 0;
    mTextureNum = mFontNum = mMessageNum = mNestedNum = mFontFilterNum = mEventTrackNum = 0;
}

void rGUI::unload() {
    // Whatever was acquired is released, also after a failed fix-up.
    for (uint32_t i = 0; i < mTextureNum; ++i)
        if (mpTextures && mpTextures[i].mpTexture) mpTextures[i].mpTexture->release();
    for (uint32_t i = 0; i < mFontNum; ++i)
        if (mpFonts && mpFonts[i].mpResource) mpFonts[i].mpResource->release();
    for (uint32_t i = 0; i < mMessageNum; ++i)
        if (mpMessages && mpMessages[i].mpResource) mpMessages[i].mpResource->release();
    for (uint32_t i = 0; i < mNestedNum; ++i)
        if (mpNested && mpNested[i].mpResource) mpNested[i].mpResource->release();
    // Filters are owned objects made by readFontFilters(), so they are deleted and not released
    // like the resources above.
    for (uint32_t i = 0; i < mFontFilterNum; ++i)
        if (mpFontFilters) delete mpFontFilters[i];
    freeTables();
    mFixedUp = false;
    free(mpImage);
    mpImage = nullptr;
    mImageSize = 0;
}

// Linear search in file order, so the first of several equal ids wins. The pointer is into a table
// that unload() frees.
const GUITextureEntry* rGUI::findTexture(uint32_t id) const {
    for (uint32_t i = 0; i < mTextureNum; ++i)
        if (mpTextures[i].mId == id) return &mpTextures[i];
    return nullptr;
}

// Null means either an unknown id or a font that could not be acquired. No reference is added, so
// the pointer is only good while this layout stays loaded.
rGUIFont* rGUI::findFont(uint32_t id) const {
    for (uint32_t i = 0; i < mFontNum; ++i)
        if (mpFonts[i].mId == id) return mpFonts[i].mpResource;
    return nullptr;
}

rGUIMessage* rGUI::findMessage(uint32_t id) const {
    for (uint32_t i = 0; i < mMessageNum; ++i)
        if (mpMessages[i].mId == id) return mpMessages[i].mpResource;
    return nullptr;
}

// Also null for an entry that acquire() skipped as looping or nested too deep.
rGUI* rGUI::findNestedGui(uint32_t id) const {
    for (uint32_t i = 0; i < mNestedNum; ++i)
        if (mpNested[i].mId == id) return mpNested[i].mpResource;
    return nullptr;
}

cGUIFontFilter* rGUI::findFontFilter(uint32_t id) const {
    // Slots can be null, for a record with id 0 or one that was not reached.
    for (uint32_t i = 0; i < mFontFilterNum; ++i)
        if (mpFontFilters[i] && mpFontFilters[i]->mFilterId == id) return mpFontFilters[i];
    return nullptr;
}

const GUIAnimationRecord* rGUI::findAnimation(uint32_t id) const {
    for (uint32_t i = 0; i < mAnimationNum; ++i)
        if (mpAnimations[i].mId == id) return &mpAnimations[i];
    return nullptr;
}
