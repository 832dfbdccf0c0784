/*
 * Loads a 2D effect file, checks the offsets in its body, and takes references to the resources it
 * names. load tests the header, runs checkBody on the raw file bytes, and only then drops the old
 * contents and copies the body; resolveReferences turns the path fields into held textures, render
 * targets, animations and models. Entry words pack a byte offset in the upper 24 bits and a type
 * code in the low 8. Later reads of the body rely on checkBody having passed, so a block field
 * newly put to use needs its check in BodyCheck.
 */
#include "engine/effect/resource/rEffect2D.h"

#include "engine/app/sResource.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/resource/EffectFile.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "engine/scene/rRenderTargetTexture.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rEffect2D, cResource)

namespace {

template <class T>
T e2dAt(const uint8_t* p, uint64_t off) {
    return loadLE<T>(p + off);
}

// Key sizes of the curve kinds.
constexpr uint32_t kIntKey = 8, kFloatKey = 12, kColorKey = 12, kVec2Key = 20, kVec3Key = 28;

// Whether the body proves what one block names before the unit reads it.
struct BodyCheck {
    const uint8_t* body;
    uint64_t size;

    bool block(uint64_t at, uint64_t bytes) const { return at >= rEffect2D::kEntryTable && at + bytes <= size; }
    // A curve at `off` from the block at `base`; 0 names none.
    bool curve(uint64_t base, uint32_t off, uint32_t keySize) const {
        if (!off) return true;
        const uint64_t at = base + off;
        // The test at < size runs first so that the remaining length cannot wrap below zero.
        return at < size && cEffectCurve::fitsIn(body + at, uint32_t(size - at), keySize);
    }
    bool curveWord(uint64_t base, uint32_t field, uint32_t keySize) const {
        // This reads the field unchecked, so block must have covered base + field beforehand;
        // callers put that test first.
        return curve(base, e2dAt<uint32_t>(body, base + field), keySize);
    }
    bool path(uint64_t at) const { return std::memchr(body + at, 0, rEffect2D::kPathSize) != nullptr; }

    bool emit(uint64_t at) const {
        return block(at, rEffect2D::kEmitBlockSize) && curveWord(at, 96, kIntKey) && curveWord(at, 100, kVec2Key);
    }
    bool fade(uint64_t at, uint32_t code) const {
        // Codes 3 and 4: the block is the fade curve itself.
        if (code == 3 || code == 4) return at < size && cEffectCurve::fitsIn(body + at, uint32_t(size - at), kFloatKey);
        if (code != 1 && code != 2 && code != 5 && code != 6) return true;
        // Bit 0 of the 16-bit offset is not part of it: 0x0041 names a curve at 64 and 0x0001
        // names none.
        return block(at, rEffect2D::kFadeBlockSize) && curve(at, e2dAt<uint16_t>(body, at + 12) & 0xFFFE, kIntKey);
    }
    bool dir(uint64_t at, uint32_t code) const {
        if (code != 1 && code != 2) return true;
        return block(at, rEffect2D::kDirBlockSize) && curveWord(at, 32, kFloatKey) && curveWord(at, 36, kFloatKey) &&
               curveWord(at, 40, kVec2Key);
    }
    // The fixed move sizes already hold 64 trail bytes (432 + 64 = 496 for type 1). Kind 1 adds 8
    // bytes a point after them, so ten points at type 1 need 576 bytes in all. Curve offsets in
    // the trail count from the move block at `at`, not from trailBlock.
    bool trail(uint64_t at, uint64_t trailBlock, uint8_t kind, uint8_t points) const {
        if ((kind & 15) == 1)
            return block(at, trailBlock - at + 64 + 8ull * points) && curve(at, e2dAt<uint32_t>(body, trailBlock + 56), kVec2Key) &&
                   curve(at, e2dAt<uint32_t>(body, trailBlock + 60), kFloatKey);
        if ((kind & 15) == 2)
            return curve(at, e2dAt<uint32_t>(body, trailBlock + 40), kFloatKey) &&
                   curve(at, e2dAt<uint32_t>(body, trailBlock + 44), kFloatKey);
        return true;
    }
    bool move(uint64_t at, uint32_t type) const {
        const uint32_t bytes = rEffect2D::moveBlockSize(type);
        // An unknown type has size 0 and fails here, so the switch sees known types and the fixed
        // fields below lie inside the body.
        if (!bytes || !block(at, bytes)) return false;
        if (!curveWord(at, 64, kFloatKey) || !curveWord(at, 68, kColorKey) || !curveWord(at, 72, kFloatKey) ||
            !curveWord(at, 76, kFloatKey))
            return false;
        switch (type) {
        case 0:
            return path(at + 112) && path(at + 176) && path(at + 240) && path(at + 304) &&
                   curveWord(at, 424, kVec2Key) && curveWord(at, 428, kFloatKey);
        case 1:
            return path(at + 112) && path(at + 176) && path(at + 240) && path(at + 304) &&
                   curveWord(at, 416, kColorKey) && curveWord(at, 420, kFloatKey) && curveWord(at, 424, kFloatKey) &&
                   trail(at, at + 432, body[at + 368], body[at + 369]);
        case 2:
            return path(at + 112) && path(at + 176) && path(at + 240) && path(at + 304) &&
                   curveWord(at, 372, kColorKey) && trail(at, at + 384, body[at + 368], body[at + 369]);
        case 3: return curveWord(at, 84, kColorKey) && trail(at, at + 96, body[at + 80], body[at + 81]);
        case 4: {
            if (!path(at + 80) || !curveWord(at, 264, kVec3Key) || !curveWord(at, 268, kVec3Key)) return false;
            const uint32_t scroll = e2dAt<uint32_t>(body, at + 280);
            // Having no scroll block is valid. When there is one, its two curve offsets at 32 and
            // 36 still count from the move block.
            if (!scroll) return true;
            return block(at + scroll, kScrollBytes) && curve(at, e2dAt<uint32_t>(body, at + scroll + 32), kFloatKey) &&
                   curve(at, e2dAt<uint32_t>(body, at + scroll + 36), kFloatKey);
        }
        default: return false;
        }
    }
    static constexpr uint32_t kScrollBytes = rEffect2D::kScrollBlockSize;
};

template <class R>
void e2dDrop(R*& p) {
    if (p) p->release();
    p = nullptr;
}

// A path field as a string bounded by its 64 bytes.
const char* e2dPath(const uint8_t* at, char (&buf)[rEffect2D::kPathSize]) {
    // The result points into buf, so the next call with the same buffer overwrites it; use one
    // path before fetching another.
    std::memcpy(buf, at, sizeof buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

uint32_t e2dGetSize(void* o, uint32_t) { return static_cast<rEffect2D*>(o)->getResourceSize(); }
uint32_t e2dGetListNum(void* o, uint32_t) { return static_cast<rEffect2D*>(o)->getEntryCount(); }
void e2dSetNothing(void*, uint32_t, uint32_t) {}

} // namespace

uint32_t rEffect2D::moveBlockSize(uint32_t type) {
    switch (type) {
    case 0: return 432;
    case 1: return 496;
    case 2: return 448;
    case 3: return 160;
    case 4: return 284;
    default: return 0;
    }
}

float rEffect2D::EntryRes::getInvWidth() const {
    // The first texture held stands for the entry; 0 tells that none is.
    for (const rTexture* t : mpTexture)
        if (t) return t->mInvWidth;
    return 0.0f;
}

float rEffect2D::EntryRes::getInvHeight() const {
    for (const rTexture* t : mpTexture)
        if (t) return t->mInvHeight;
    return 0.0f;
}

void rEffect2D::EntryRes::release() {
    for (rTexture*& t : mpTexture) e2dDrop(t);
    e2dDrop(mpAnimOrModel);
}

rEffect2D::rEffect2D() { mAttr = 22; }

rEffect2D::~rEffect2D() { unload(); }

void rEffect2D::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addAccessor(this, PT_U32, "mResourceSize", &e2dGetSize, &e2dSetNothing, PF_ACCESSOR | PF_NOSAVE);
    list->addAccessor(this, PT_U32, "mListNum", &e2dGetListNum, &e2dSetNothing, PF_ACCESSOR | PF_NOSAVE);
}

uint32_t rEffect2D::getResourceSize() const {
    return mBodySize + mEntryResNum * uint32_t(sizeof(EntryRes)) + uint32_t(sizeof(rEffect2D));
}

uint32_t rEffect2D::getEntryWord(uint32_t i, uint32_t w) const {
    // An index out of range reads as 0, the same as an entry word that names no block.
    if (i >= mEntryCount || w > 3 || !mpBody) return 0;
    return loadLE<uint32_t>(mpBody + kEntryTable + i * kEntrySize + w * 4);
}

bool rEffect2D::checkBody(const uint8_t* body, uint32_t size, uint32_t entries) {
    const BodyCheck c{body, size};
    // The first test keeps size - kEntryTable from wrapping, and the 64-bit product keeps a huge
    // entry count from passing.
    if (size < kEntryTable || uint64_t(entries) * kEntrySize > size - kEntryTable) return false;
    for (uint32_t at : {32u, 96u, 160u, 224u, 288u, 352u})
        if (!c.path(at)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = body + kEntryTable + i * kEntrySize;
        // The words are emit, move, fade and direction. 0x00020004 as the move word means type 4
        // at byte 512; a value below 256 has offset 0 and so no block, which is refused for the
        // emit word alone.
        const uint32_t w[4] = {loadLE<uint32_t>(e), loadLE<uint32_t>(e + 4), loadLE<uint32_t>(e + 8),
                               loadLE<uint32_t>(e + 12)};
        // Every entry has an emit block; the unit reads it to enable the entry.
        if (w[0] < 256 || !c.emit(w[0] >> 8)) return false;
        if (w[1] >= 256 && !c.move(w[1] >> 8, w[1] & 0xFF)) return false;
        if (w[2] >= 256 && !c.fade(w[2] >> 8, w[2] & 0xFF)) return false;
        if (w[3] >= 256 && !c.dir(w[3] >> 8, w[3] & 0xFF)) return false;
    }
    return true;
}

bool rEffect2D::load(KxStream* stream) {
    effectfile::TempBlock file;
    if (!effectfile::readWhole(stream, file) || file.size() < kHeaderSize) return false;
    const uint8_t* b = file.data();
    if (loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t bodySize = loadLE<uint32_t>(b + 8), entries = loadLE<uint32_t>(b + 12);
    // The body must lie in the file and name nothing outside itself.
    if (bodySize > file.size() - kHeaderSize || !checkBody(b + kHeaderSize, bodySize, entries)) return false;
    const float fps = loadLE<float>(b + 16);
    // From here the old contents are gone; the failures above leave them as they were.
    unload();
    if (entries) {
        void* p = effectfile::allocZeroed(DTI, size_t(entries) * sizeof(EntryRes));
        if (!p) return false;
        mpEntryRes = static_cast<EntryRes*>(p);
        // mEntryResNum is set after the constructors have run, because unload destroys that many
        // records by hand.
        for (uint32_t i = 0; i < entries; ++i) new (&mpEntryRes[i]) EntryRes;
        mEntryResNum = entries;
    }
    // A body that cannot be held must not leave entry records behind, so unload empties
    // everything.
    if (!effectfile::replaceData(DTI, mpBody, mBodySize, bodySize)) {
        unload();
        return false;
    }
    mBaseFps = fps;
    mEntryCount = entries;
    std::memcpy(mpBody, b + kHeaderSize, bodySize);
    resolveReferences();
    return true;
}

void rEffect2D::releaseReferences() {
    for (rRenderTargetTexture*& t : mpRenderTarget) e2dDrop(t);
    mRenderTargetNum = 0;
    for (rTexture*& t : mpTexture) e2dDrop(t);
    for (uint32_t i = 0; i < mEntryResNum; ++i) mpEntryRes[i].release();
}

void rEffect2D::setRenderTarget(uint32_t i, rRenderTargetTexture* target) {
    if (i >= 3) return;
    // The new reference is taken before the old one is dropped, so setting the same target again
    // cannot destroy it in between. The target's share of the count is taken off and put back.
    if (target) target->addRef();
    if (mpRenderTarget[i]) --mRenderTargetNum;
    e2dDrop(mpRenderTarget[i]);
    mpRenderTarget[i] = target;
    if (target) ++mRenderTargetNum;
}

void rEffect2D::setBackground(uint32_t i, rTexture* texture) {
    if (i >= 3) return;
    if (texture) texture->addRef();
    e2dDrop(mpTexture[i]);
    mpTexture[i] = texture;
}

void rEffect2D::resolveReferences() {
    // Dropping first lets this run again without leaking references or counting targets twice.
    releaseReferences();
    char buf[kPathSize];
    for (uint32_t i = 0; i < 3; ++i) {
        // Render target paths start at 32, 96 and 160, texture paths at 224, 288 and 352. An empty
        // or failed path leaves null and sets no failure bit.
        mpRenderTarget[i] = static_cast<rRenderTargetTexture*>(
            effectfile::acquireAs(&rRenderTargetTexture::DTI, e2dPath(mpBody + 32 + 64 * i, buf), sResource::FLAG_NOW));
        if (mpRenderTarget[i]) ++mRenderTargetNum;
        mpTexture[i] = static_cast<rTexture*>(
            effectfile::acquireAs(&rTexture::DTI, e2dPath(mpBody + 224 + 64 * i, buf), sResource::FLAG_NOW));
    }
    for (uint32_t i = 0; i < mEntryResNum; ++i) {
        EntryRes& r = mpEntryRes[i];
        r.mFailure = 0;
        const uint32_t word = getEntryWord(i, 1);
        const uint8_t* move = getBlock(word);
        if (!move) continue;
        const uint32_t type = word & 0xFF;
        // Types 0 to 2 name an animation and up to three textures, type 4 a model; type 3 resolves
        // nothing and keeps mFailure at 0.
        if (type <= 2) {
            const char* anim = e2dPath(move + 304, buf);
            if (!*anim) r.mFailure |= FAIL_NO_ANIM_PATH;
            else if (!(r.mpAnimOrModel = effectfile::acquireAs(&rEffectAnim::DTI, anim, sResource::FLAG_NOW)))
                r.mFailure |= FAIL_ANIM;
            bool any = false;
            for (uint32_t t = 0; t < 3; ++t) {
                const char* p = e2dPath(move + 112 + 64 * t, buf);
                if (!*p) continue;
                cResource* tex = effectfile::acquireAs(&rTexture::DTI, p, sResource::FLAG_LOOKUP);
                // A lookup that finds nothing, or something of another class, comes back null and
                // is followed by a request with FLAG_NOW.
                if (!tex) tex = effectfile::acquireAs(&rTexture::DTI, p, sResource::FLAG_NOW);
                r.mpTexture[t] = static_cast<rTexture*>(tex);
                if (tex) any = true;
                else r.mFailure |= FAIL_TEXTURE0 << t;
            }
            // Set when none of the three textures is held, whether their paths were empty or
            // failed; two good ones and a failed third give just FAIL_TEXTURE0 << 2.
            if (!any) r.mFailure |= FAIL_NO_TEXTURE;
        } else if (type == 4) {
            const char* model = e2dPath(move + 80, buf);
            if (!*model) r.mFailure |= FAIL_NO_MODEL_PATH;
            else if (!(r.mpAnimOrModel = effectfile::acquireAs(&rModel::DTI, model, sResource::FLAG_NOW)))
                r.mFailure |= FAIL_MODEL;
        }
    }
}

bool rEffect2D::save(KxStream* stream) {
    if (!mpBody) return false;
    // Header bytes that no store below touches go out as 0.
    uint8_t h[kHeaderSize] = {};
    storeLE<uint32_t>(h, kMagic);
    storeLE<uint32_t>(h + 4, kVersion);
    storeLE<uint32_t>(h + 8, mBodySize);
    storeLE<uint32_t>(h + 12, mEntryCount);
    storeLE<float>(h + 16, mBaseFps);
    return effectfile::writeWhole(stream, h, kHeaderSize, mpBody, mBodySize);
}

void rEffect2D::unload() {
    // References go first, while mEntryResNum still says how many records hold some; then the
    // records are destroyed and their memory freed. A second call finds null pointers and zero
    // counts.
    releaseReferences();
    for (uint32_t i = 0; i < mEntryResNum; ++i) mpEntryRes[i].~EntryRes();
    if (mpEntryRes) effectfile::freeBlock(DTI, mpEntryRes);
    mpEntryRes = nullptr;
    mEntryResNum = 0;
    effectfile::releaseData(DTI, mpBody, mBodySize);
    mEntryCount = 0;
    mAttr = 22;
}
