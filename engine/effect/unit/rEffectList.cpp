/*
 * Turns a stream into a checked data block plus the resources that block names. load() reads the
 * whole file, takes the header values, allocates the sets and the block, copies the data,
 * validates it and then resolves its paths. Validation and resolution share the same view and rule
 * table, so they agree on which fields a particle block holds. Resolution reads some fields
 * without checking their bounds again, so it must follow a successful validation. Child lists are
 * acquired during resolution, which can bring load() back in on the same thread, and a per-thread
 * stack bounds that nesting.
 */
#include "engine/effect/unit/rEffectList.h"

#include "engine/app/sResource.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/resource/EffectFile.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/sound/rSoundRequest.h"

#include <cstring>
#include <new>
#include <type_traits>

KX_IMPLEMENT_CLASS(rEffectList, cResource)

namespace {

using Set = rEffectList::cResourceSet;

// The resources each move type names in its particle block.
enum : uint8_t { NONE = 0, ALWAYS = 1, IF_NAMED = 2 };
// One row tells both particleOk() and resolveParticle() where a block keeps its paths and how an
// empty one counts. In kMove7 the animation path sits at 160 and the single texture path at 224,
// right behind the 64 bytes of the first. ALWAYS makes an empty path set a flag in mMissing;
// IF_NAMED leaves it unmarked.
struct MoveRule {
    uint16_t anim;         // animation path offset (0: none)
    uint8_t animMode;
    uint8_t texCount;      // slots 0 .. texCount-1
    uint16_t tex[3];       // their path offsets
    uint8_t texMode;       // ALWAYS: an empty slot 0 marks the set; IF_NAMED: it does not
    bool params;           // the draw parameters and particle flag 0x400
    uint16_t model;        // model path offset (move type 5)
    uint16_t grassWind;    // grass wind path offset (move type 24)
    uint8_t kindSet, kindClear;
};
// A block that is accepted but names nothing, unlike the null from ruleOf(), which makes the load
// fail.
constexpr MoveRule kNothing = {};
// Differs from kAnimIfNamed only in animMode: here an empty animation path sets EMPTY_ANIM, so the
// set is not complete.
constexpr MoveRule kAnimAlways = {304, ALWAYS, 3, {112, 176, 240}, ALWAYS, true, 0, 0, 0, 0};
constexpr MoveRule kAnimIfNamed = {304, IF_NAMED, 3, {112, 176, 240}, ALWAYS, true, 0, 0, 0, 0};
constexpr MoveRule kMove18 = {304, IF_NAMED, 3, {112, 176, 240}, ALWAYS, true, 0, 0, Set::KIND_MOVE18, 0};
// An empty first texture path goes unmarked as well as an empty animation path, so a set without
// either can still be complete.
constexpr MoveRule kMove16 = {304, IF_NAMED, 3, {112, 176, 240}, IF_NAMED, true, 0, 0, 0, 0};
// The model goes into the same mpAnim slot as an animation, so a row must not give both offsets:
// the second acquire would overwrite the first reference without releasing it.
constexpr MoveRule kMove5 = {0, NONE, 0, {}, NONE, false, 80, 0, 0, 0};
constexpr MoveRule kMove7 = {160, ALWAYS, 1, {224}, ALWAYS, false, 0, 0, 0, 0};
constexpr MoveRule kMove8 = {96, ALWAYS, 1, {160}, ALWAYS, false, 0, 0, 0, 0};
constexpr MoveRule kMove9 = {0, NONE, 1, {160}, IF_NAMED, false, 0, 0, 0, 0};
constexpr MoveRule kMove10 = {0, NONE, 0, {}, NONE, false, 0, 0, Set::KIND_MOVE10, 0};
// Clears the KIND_CHILDREN that resolveChild() may have set just before; the child lists
// themselves stay in the set.
constexpr MoveRule kMove11 = {0, NONE, 0, {}, NONE, false, 0, 0, 0, Set::KIND_CHILDREN};
// Sets KIND_CHILDREN even for an entry that has no child block.
constexpr MoveRule kMove24 = {0, NONE, 0, {}, NONE, false, 0, 64, Set::KIND_CHILDREN, 0};
constexpr MoveRule kMove25 = {96, IF_NAMED, 1, {160}, ALWAYS, false, 0, 0, 0, 0};

// The rule of a particle block, or null when the byte it depends on (move
// types 6 and 9) lies outside the data.
const MoveRule* ruleOf(uint32_t moveType, const uint8_t* block, uint64_t room) {
    // A move type without a case falls to kNothing, so it loads with no particle resources instead
    // of failing.
    switch (moveType) {
    case 0: case 3: case 12: case 13: case 19: case 20: case 21: return &kAnimAlways;
    case 1: case 2: case 15: case 17: case 23: return &kAnimIfNamed;
    case 18: return &kMove18;
    case 16: return &kMove16;
    case 5: return &kMove5;
    case 6: {
        // The word at 368 takes four bytes, so 372 must remain from the start of the block.
        if (room < rEffectList::PARTICLE_SHAPE + 4) return nullptr;
        // The low four bits decide: 0x23 gives 3 and selects the animation and texture paths, 0x24
        // gives 4 and selects nothing.
        const uint32_t shape = loadLE<uint32_t>(block + rEffectList::PARTICLE_SHAPE) & 0xF;
        return shape == 1 || shape == 3 || shape == 5 ? &kAnimIfNamed : &kNothing;
    }
    case 7: return &kMove7;
    case 8: return &kMove8;
    case 9:
        if (room < 65) return nullptr;
        return block[64] == 0 ? &kMove9 : &kNothing;
    case 10: return &kMove10;
    case 11: return &kMove11;
    case 24: return &kMove24;
    case 25: return &kMove25;
    default: return &kNothing;
    }
}

// Lists being loaded on this thread, outermost first: a child list that is
// one of them, or one more level, is not acquired.
thread_local const rEffectList* tLoading[rEffectList::kMaxNesting];
// Number of tLoading slots in use. It is per thread, so lists loading on other threads neither
// count towards the limit nor match in isLoadingHere().
thread_local uint32_t tDepth = 0;

// Ties push and pop to a scope so that nested loads unwind in order. At full depth nothing is
// pushed, and mPushed then keeps the destructor from removing an outer list's slot.
struct NestingScope {
    bool mPushed;
    explicit NestingScope(const rEffectList* list) : mPushed(tDepth < rEffectList::kMaxNesting) {
        if (mPushed) tLoading[tDepth++] = list;
    }
    ~NestingScope() {
        if (mPushed) --tDepth;
    }
};

bool isLoadingHere(const cResource* r) {
    for (uint32_t i = 0; i < tDepth; ++i)
        if (tLoading[i] == r) return true;
    return false;
}

using effectfile::acquireAs;

// The cast does no check of its own and relies on acquireAs() honouring the DTI it is given. The
// caller owns the returned reference and gives it back with drop().
template <class R>
R* acquire(const char* path) {
    return static_cast<R*>(acquireAs(&R::DTI, path, sResource::FLAG_NOW));
}

// Nulling the pointer lets reset() run again on the same set, as it does from resolveEntry() and
// later from the destructor, without a second release.
template <class R>
void drop(R*& p) {
    if (p) p->release();
    p = nullptr;
}

} // namespace

// ---- the resource set ----

void rEffectList::cResourceSet::reset() {
    for (rTexture*& t : mpTexture) drop(t);
    drop(mpAnim);
    drop(mpStrip);
    drop(mpChildStrip);
    for (rEffectList*& l : mpChildList) drop(l);
    drop(mpVibration);
    drop(mpSoundRequest);
    drop(mpGrassWind);
    mMissing = mKind = 0;
}

float rEffectList::cResourceSet::getInvWidth() const {
    for (const rTexture* t : mpTexture)
        if (t) return t->mInvWidth;
    return 0.0f;
}

float rEffectList::cResourceSet::getInvHeight() const {
    for (const rTexture* t : mpTexture)
        if (t) return t->mInvHeight;
    return 0.0f;
}

rEffectAnim* rEffectList::cResourceSet::getAnim() const { return kxCast<rEffectAnim>(mpAnim); }
rModel* rEffectList::cResourceSet::getModel() const { return kxCast<rModel>(mpAnim); }

// ---- the list ----

rEffectList::rEffectList() { clear(); }

rEffectList::~rEffectList() { freeAll(); }

// Resets the header values but leaves the data block and the sets to freeAll().
void rEffectList::clear() {
    mBaseFps = 0.0f;
    mListNum = mJointNum = 0;
    mJointTableOffset = 0;
    mListFlags = 0x100;
    mUnitCommonOffset = mUnitChildOffset = mUnitJointOffset = mCullingOffset = 0;
    mAttr = 22;
}

void rEffectList::freeAll() {
    if (mpSets) {
        // The sets were built with placement new, so their destructors are run by hand; this
        // releases their references before the memory goes.
        for (uint32_t i = 0; i < mSetCount; ++i) mpSets[i].~cResourceSet();
        // mpSets points 16 bytes into its allocation, so the start of the block has to be
        // recovered before freeing.
        effectfile::freeBlock(DTI, reinterpret_cast<uint8_t*>(mpSets) - 16);
        mpSets = nullptr;
    }
    mSetCount = 0;
    effectfile::freeBlock(DTI, mpData);
    mpData = nullptr;
    mDataSize = 0;
}

void rEffectList::unload() {
    freeAll();
    clear();
}

bool rEffectList::allocSetsAndData(uint32_t dataSize) {
    // Calls freeAll() and not unload(), because unload() would also wipe the header values load()
    // has just stored and the count below needs.
    freeAll();
    // Five entries with a nonzero generator type give six sets, the unit generator's at index 5;
    // with type 0 there are five.
    const uint32_t count = mListNum + (getUnitGeneratorType() ? 1u : 0u);
    // The count sits in the 4 bytes before the array.
    auto* block = static_cast<uint8_t*>(effectfile::allocZeroed(DTI, 16 + size_t(count) * sizeof(cResourceSet)));
    if (!block) return false;
    storeLE<uint32_t>(block + 12, count);
    mpSets = reinterpret_cast<cResourceSet*>(block + 16);
    // Zeroed memory is not enough, since the constructor gives mDrawParam[2] its default of 5.
    for (uint32_t i = 0; i < count; ++i) new (&mpSets[i]) cResourceSet();
    mSetCount = uint16_t(count);
    // An empty data block is refused after the sets have been built; load() answers the false with
    // unload(), which frees them.
    if (dataSize == 0) return false;
    mpData = static_cast<uint8_t*>(effectfile::allocZeroed(DTI, dataSize));
    if (!mpData) return false;
    mDataSize = dataSize;
    return true;
}

bool rEffectList::load(KxStream* stream) {
    unload();
    effectfile::TempBlock file;
    if (!effectfile::readWhole(stream, file) || file.size() < kHeaderSize) return false;
    const uint8_t* h = file.data();
    if (loadLE<uint32_t>(h) != kMagic || loadLE<uint32_t>(h + 4) != kVersion) return false;
    const uint32_t size = loadLE<uint32_t>(h + 8);
    // The file is known to hold at least 48 bytes here, so the subtraction cannot wrap. Extra
    // bytes behind the data block are accepted and ignored.
    if (size > file.size() - kHeaderSize) return false;
    mBaseFps = loadLE<float>(h + 12);
    mListNum = loadLE<uint16_t>(h + 16);
    mJointNum = loadLE<uint16_t>(h + 18);
    // The low 12 bits hold three fields of four: 0x132 means generator type 2, unit move type 3
    // and a set joint share flag.
    mListFlags = (mListFlags & ~0xFFFu) | (loadLE<uint32_t>(h + 20) & 0xFFF);
    // Derived, not stored in the file: three entries of 16 bytes put the joint table at 48.
    mJointTableOffset = uint32_t(mListNum) * kEntrySize;
    mUnitCommonOffset = loadLE<uint32_t>(h + 32);
    mUnitChildOffset = loadLE<uint32_t>(h + 36);
    mUnitJointOffset = loadLE<uint32_t>(h + 40);
    mCullingOffset = loadLE<uint32_t>(h + 44);
    if (!allocSetsAndData(size)) {
        unload();
        return false;
    }
    std::memcpy(mpData, h + kHeaderSize, size);
    // Must come before resolveAll(), which follows offsets from the data. A failure unloads, so
    // the object is left empty and not half filled.
    if (!validate()) {
        unload();
        return false;
    }
    resolveAll();
    return true;
}

bool rEffectList::save(KxStream* stream) {
    if (!mpData) return false;
    // Bytes 24 to 31 stay zero, and load() does not read them. The joint table offset is not
    // written because load() computes it from the entry count.
    uint8_t h[kHeaderSize] = {};
    storeLE<uint32_t>(h, kMagic);
    storeLE<uint32_t>(h + 4, kVersion);
    storeLE<uint32_t>(h + 8, mDataSize);
    storeLE<float>(h + 12, mBaseFps);
    storeLE<uint16_t>(h + 16, mListNum);
    storeLE<uint16_t>(h + 18, mJointNum);
    storeLE<uint32_t>(h + 20, mListFlags & 0xFFF);
    storeLE<uint32_t>(h + 32, mUnitCommonOffset);
    storeLE<uint32_t>(h + 36, mUnitChildOffset);
    storeLE<uint32_t>(h + 40, mUnitJointOffset);
    storeLE<uint32_t>(h + 44, mCullingOffset);
    return effectfile::writeWhole(stream, h, kHeaderSize, mpData, mDataSize);
}

// ---- checks ----

namespace {

// The data block as the checks and the resolution read it.
struct View {
    const uint8_t* data;
    uint64_t size;
    // The sum is made in 64 bits so that a large offset cannot wrap: 0xFFFFFFF0 + 64 would come
    // out as 0x30 in 32 bits and seem to fit.
    bool fits(uint64_t at, uint64_t bytes) const { return at + bytes <= size; }
    // A path field: 64 bytes inside the data holding their terminator.
    const char* path(uint64_t at) const {
        if (!fits(at, rEffectList::kPathSize) || !std::memchr(data + at, 0, rEffectList::kPathSize)) return nullptr;
        return reinterpret_cast<const char*>(data + at);
    }
    uint16_t u16(uint64_t at) const { return loadLE<uint16_t>(data + at); }
    // A path at a relative offset from a block; offset 0 is none ("").
    const char* relativePath(uint64_t block, uint32_t field) const {
        // This read is not bounds-checked, so the caller must already know the field lies inside
        // the data. Null reports a bad path and an empty string an absent one, which lets
        // commonOk() refuse the first and accept the second.
        const uint16_t rel = u16(block + field);
        return rel ? path(block + rel) : "";
    }
};

bool commonOk(const View& v, uint32_t at) {
    // The 234 bytes end right after the two-byte field at 232, which covers the three reads made
    // by relativePath().
    if (!v.fits(at, rEffectList::COMMON_SIZE)) return false;
    for (uint32_t f : {rEffectList::COMMON_STRIP_PATH, rEffectList::COMMON_VIBRATION_PATH,
                       rEffectList::COMMON_SOUND_PATH})
        if (!v.relativePath(at, f)) return false;
    return true;
}

bool childOk(const View& v, uint32_t at, uint32_t kind) {
    if (kind > 7) return at < v.size;   // nothing is read
    if (!v.fits(at, rEffectList::CHILD_SUB_BLOCK + 2)) return false;
    if (kind == 3 && !v.path(uint64_t(at) + rEffectList::CHILD_STRIP_PATH)) return false;
    const uint16_t rel = v.u16(at + rEffectList::CHILD_SUB_BLOCK);
    if (!rel) return true;
    const uint64_t sub = uint64_t(at) + rel;
    // Both fields must hold a terminated string, even where one is empty and names no list.
    return v.path(sub + rEffectList::SUB_LIST1_PATH) && v.path(sub + rEffectList::SUB_LIST2_PATH);
}

bool particleOk(const View& v, uint32_t at, uint32_t moveType) {
    if (at >= v.size) return false;
    const MoveRule* r = ruleOf(moveType, v.data + at, v.size - at);
    if (!r) return false;
    // Needs 112 bytes from the start of the block, which also covers the flags word at offset 4
    // that resolveParticle() reads.
    if (r->params && !v.fits(at, rEffectList::PARTICLE_PARAM3 + 4)) return false;
    // An offset of 0 means the row has no such path, so it is skipped and not read as the start of
    // the block.
    for (uint16_t f : {r->anim, r->model, r->grassWind})
        if (f && !v.path(uint64_t(at) + f)) return false;
    for (uint32_t s = 0; s < r->texCount; ++s)
        if (!v.path(uint64_t(at) + r->tex[s])) return false;
    return true;
}

} // namespace

bool rEffectList::validate() const {
    const View v{mpData, mDataSize};
    // Covers the entry table too, since the joint table starts where that ends, and does so even
    // with no joints. Three entries and two joints need 48 + 8 = 56 bytes.
    if (!v.fits(mJointTableOffset, uint64_t(mJointNum) * 4)) return false;
    for (uint32_t j = 0; j < mJointNum; ++j)
        if (loadLE<uint32_t>(mpData + mJointTableOffset + 4 * j) >= mDataSize) return false;
    for (uint32_t i = 0; i < mListNum; ++i) {
        const uint8_t* e = mpData + size_t(i) * kEntrySize;
        const uint32_t w0 = loadLE<uint32_t>(e), w1 = loadLE<uint32_t>(e + 4), w2 = loadLE<uint32_t>(e + 8),
                       w3 = loadLE<uint32_t>(e + 12);
        // Applies to entries without a common block as well, so a list that has entries but no
        // joints is refused.
        if ((w0 & 0xFF) >= mJointNum) return false;
        // A word of 0x12005 is code 5 with its block at offset 288. Below 256 the offset is 0,
        // meaning no block, so there is nothing to check.
        if (w0 >= 256 && !commonOk(v, w0 >> 8)) return false;
        if (w1 >= 256 && !particleOk(v, w1 >> 8, w1 & 0xFF)) return false;
        if (w2 >= 256 && (w2 >> 8) >= mDataSize) return false;
        if (w3 >= 256 && !childOk(v, w3 >> 8, w3 & 0xF)) return false;
    }
    if (mUnitCommonOffset && !commonOk(v, mUnitCommonOffset)) return false;
    if (mUnitChildOffset && !childOk(v, mUnitChildOffset, getUnitMoveType())) return false;
    if (mUnitJointOffset && mUnitJointOffset >= mDataSize) return false;
    if (mCullingOffset && !v.fits(mCullingOffset, CULLING_SIZE)) return false;
    return true;
}

// ---- resolution ----

void rEffectList::resolveAll() {
    // Registers this list before its children are acquired, so that a child naming it again is
    // recognised.
    NestingScope scope(this);
    for (uint32_t i = 0; i < mListNum; ++i) resolveEntry(i);
    // The extra set exists only when the unit generator type is nonzero; without it the unit
    // offsets are validated but not resolved.
    if (mSetCount > mListNum) {
        cResourceSet& unit = mpSets[mListNum];
        unit.reset();
        if (mUnitCommonOffset) resolveCommon(unit, mUnitCommonOffset);
        if (mUnitChildOffset) resolveChild(unit, mUnitChildOffset, getUnitMoveType());
    }
}

void rEffectList::resolveEntry(uint32_t i) {
    cResourceSet& set = mpSets[i];
    set.reset();
    const uint32_t w0 = getEntryWord(i, 0), w1 = getEntryWord(i, 1), w3 = getEntryWord(i, 3);
    if (w0 >= 256) resolveCommon(set, w0 >> 8);
    // The child block goes before the particle block because move type 11 clears the KIND_CHILDREN
    // flag set here.
    if (w3 >= 256) resolveChild(set, w3 >> 8, w3 & 0xF);
    if (w1 >= 256) resolveParticle(set, w1 >> 8, w1 & 0xFF);
}

void rEffectList::resolveCommon(cResourceSet& set, uint32_t at) {
    const View v{mpData, mDataSize};
    // The slot's pointer type chooses the class to acquire. An empty path leaves the slot null and
    // sets no flag, so these three resources are optional; a flag means a named one could not be
    // acquired.
    auto one = [&](uint32_t field, auto*& slot, uint32_t missing) {
        using R = std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>;
        const char* p = v.relativePath(at, field);
        if (!p || !*p) return;
        slot = acquire<R>(p);
        if (!slot) set.mMissing |= missing;
    };
    one(COMMON_STRIP_PATH, set.mpStrip, cResourceSet::MISSING_STRIP);
    one(COMMON_VIBRATION_PATH, set.mpVibration, cResourceSet::MISSING_VIBRATION);
    one(COMMON_SOUND_PATH, set.mpSoundRequest, cResourceSet::MISSING_SOUND);
}

void rEffectList::resolveChild(cResourceSet& set, uint32_t at, uint32_t kind) {
    if (kind > 7) return;
    const View v{mpData, mDataSize};
    if (kind == 3) {
        const char* p = v.path(uint64_t(at) + CHILD_STRIP_PATH);
        // Kind 3 needs its strip, so an empty path is marked here, unlike the strip of a common
        // block.
        if (!p || !*p) set.mMissing |= cResourceSet::EMPTY_CHILD_STRIP;
        else if (!(set.mpChildStrip = acquire<rEffectStrip>(p))) set.mMissing |= cResourceSet::MISSING_CHILD_STRIP;
    }
    const uint16_t rel = v.u16(at + CHILD_SUB_BLOCK);
    if (!rel) return;
    const uint64_t sub = uint64_t(at) + rel;
    const uint32_t fields[2] = {SUB_LIST1_PATH, SUB_LIST2_PATH};
    const uint32_t missing[2] = {cResourceSet::MISSING_CHILD_LIST1, cResourceSet::MISSING_CHILD_LIST2};
    for (uint32_t k = 0; k < 2; ++k) {
        const char* p = v.path(sub + fields[k]);
        if (!p || !*p) continue;
        rEffectList* child = nullptr;
        // A list naming itself, or a chain past the nesting limit, would
        // load without end.
        if (tDepth < kMaxNesting) {
            child = acquire<rEffectList>(p);
            // Keeping a reference to a list still loading further out would form a ring in which
            // the lists hold each other. The reference is given back and the child is flagged as
            // missing below.
            if (child && isLoadingHere(child)) drop(child);
        }
        set.mpChildList[k] = child;
        if (!child) set.mMissing |= missing[k];
    }
    // Set whenever the sub-block exists, even if both paths are empty or neither list could be
    // acquired.
    set.mKind |= cResourceSet::KIND_CHILDREN;
}

void rEffectList::resolveParticle(cResourceSet& set, uint32_t at, uint32_t moveType) {
    const View v{mpData, mDataSize};
    const uint8_t* b = mpData + at;
    const MoveRule* r = ruleOf(moveType, b, v.size - at);
    if (!r) return;
    set.mKind |= r->kindSet;
    set.mKind &= ~uint32_t(r->kindClear);
    if (r->anim) {
        const char* p = v.path(uint64_t(at) + r->anim);
        if (!p || !*p) {
            // Marking depends on the row: kAnimAlways flags the empty path, while kAnimIfNamed
            // leaves the set unmarked.
            if (r->animMode == ALWAYS) set.mMissing |= cResourceSet::EMPTY_ANIM;
        } else if (!(set.mpAnim = acquire<rEffectAnim>(p))) {
            set.mMissing |= cResourceSet::MISSING_ANIM;
        }
    }
    if (r->model) {
        const char* p = v.path(uint64_t(at) + r->model);
        if (!p || !*p) set.mMissing |= cResourceSet::EMPTY_MODEL;
        else if (!(set.mpAnim = acquire<rModel>(p))) set.mMissing |= cResourceSet::MISSING_MODEL;
    }
    if (r->grassWind) {
        const char* p = v.path(uint64_t(at) + r->grassWind);
        // Grass wind belongs to the environment; without its class nothing is found.
        if (!p || !*p) set.mMissing |= cResourceSet::EMPTY_GRASS_WIND;
        else if (!(set.mpGrassWind = acquireAs(KxDTI::findByName("rGrassWind", KxDTI::root()), p,
                                               sResource::FLAG_NOW)))
            set.mMissing |= cResourceSet::MISSING_GRASS_WIND;
    }
    for (uint32_t s = 0; s < r->texCount; ++s) {
        const char* p = v.path(uint64_t(at) + r->tex[s]);
        if (!p || !*p) {
            if (s == 0 && r->texMode == ALWAYS) set.mMissing |= cResourceSet::NO_TEXTURE0;
            continue;
        }
        // Both classes are tried with FLAG_LOOKUP before either is tried with FLAG_NOW, so a
        // render target the lookup finds is taken ahead of the FLAG_NOW attempt for a texture of
        // the same path.
        cResource* t = acquireAs(&rTexture::DTI, p, sResource::FLAG_LOOKUP);
        if (!t) t = acquireAs(&rRenderTargetTexture::DTI, p, sResource::FLAG_LOOKUP);
        if (!t) t = acquireAs(&rTexture::DTI, p, sResource::FLAG_NOW);
        if (!t) t = acquireAs(&rRenderTargetTexture::DTI, p, sResource::FLAG_NOW);
        set.mpTexture[s] = static_cast<rTexture*>(t);
        if (!t) {
            // The slot number shifts the flag to 0x1, 0x2 or 0x4. A fourth slot would run into
            // MISSING_ANIM at 0x8.
            set.mMissing |= cResourceSet::MISSING_TEXTURE0 << s;
            if (s == 0) set.mMissing |= cResourceSet::NO_TEXTURE0;
        } else if (t->getDTI()->isKindOf(&rRenderTargetTexture::DTI)) {
            // This bit lies outside the mask isComplete() tests, so a render target in a slot does
            // not make the set incomplete.
            set.mMissing |= cResourceSet::RENDER_TARGET0 << s;
        }
    }
    if (r->params) {
        // The first two values are stored as thousandths, so 1500 becomes 1.5; the third is
        // already a float. Rows without params keep the set's defaults of 0, 0 and 5.
        set.mDrawParam[0] = float(loadLE<uint16_t>(b + PARTICLE_PARAM1)) * 0.001f;
        set.mDrawParam[1] = float(loadLE<uint16_t>(b + PARTICLE_PARAM2)) * 0.001f;
        set.mDrawParam[2] = loadLE<float>(b + PARTICLE_PARAM3);
        if (loadLE<uint32_t>(b + PARTICLE_FLAGS) & 0x400) set.mKind |= cResourceSet::KIND_FLAG400;
    }
}

// ---- readers ----

uint32_t rEffectList::getEntryWord(uint32_t entry, uint32_t word) const {
    // A bad index yields 0, which the getters built on this read as code 0 and a null block.
    if (!mpData || entry >= mListNum || word > 3) return 0;
    return loadLE<uint32_t>(mpData + size_t(entry) * kEntrySize + word * 4);
}

const uint8_t* rEffectList::getBlock(uint32_t entryWord) const {
    return entryWord >= 256 ? blockAt(entryWord >> 8) : nullptr;
}

const uint8_t* rEffectList::getJointBlock(uint32_t joint) const {
    if (!mpData || joint >= mJointNum) return nullptr;
    // The table holds plain byte offsets, not the shifted offset and code of an entry word.
    const uint32_t at = loadLE<uint32_t>(mpData + mJointTableOffset + 4 * joint);
    return at < mDataSize ? mpData + at : nullptr;
}

bool rEffectList::isEntryEnabled(uint32_t entry, uint32_t groupMask, uint32_t materialMask) const {
    const uint8_t* c = getCommonBlock(entry);
    if (!c) return false;
    // Each mask must share at least one bit with its word: group bits 0x6 pass a mask of 0x2 but
    // not 0x1, and a zero mask rejects the entry.
    return (loadLE<uint32_t>(c + COMMON_GROUP) & groupMask) && (loadLE<uint32_t>(c + COMMON_MATERIAL) & materialMask);
}

const rEffectList::cResourceSet* rEffectList::getResourceSet(uint32_t i) const {
    return mpSets && i < mSetCount ? &mpSets[i] : nullptr;
}

rEffectList::cResourceSet* rEffectList::getResourceSet(uint32_t i) { return mpSets && i < mSetCount ? &mpSets[i] : nullptr; }

uint32_t rEffectList::getResourceSize() const {
    // Counts the object, its data block and the set array with its 16-byte prefix, but not the
    // resources the sets refer to.
    return uint32_t(sizeof(*this)) + mDataSize + (mpSets ? 16u + mSetCount * uint32_t(sizeof(cResourceSet)) : 0u);
}

// ---- properties ----

namespace {
// Goes back through KxObject first, so the step down to rEffectList can adjust the address if that
// base does not sit at the start of the object.
rEffectList* asList(void* o) { return static_cast<rEffectList*>(static_cast<KxObject*>(o)); }
uint32_t propGetSize(void* o, uint32_t) { return asList(o)->getResourceSize(); }
float propGetFps(void* o, uint32_t) { return asList(o)->mBaseFps; }
uint32_t propGetListNum(void* o, uint32_t) { return asList(o)->mListNum; }
uint32_t propGetJointNum(void* o, uint32_t) { return asList(o)->mJointNum; }
bool propGetShare(void* o, uint32_t) { return asList(o)->isJointShare(); }
uint32_t propGetUnitType(void* o, uint32_t) { return asList(o)->getUnitGeneratorType(); }
uint32_t propGetMoveType(void* o, uint32_t) { return asList(o)->getUnitMoveType(); }
} // namespace

void rEffectList::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    // These entries have a getter and a null setter. The counts and flags describe the loaded
    // block and decide how its tables are indexed, so changing them alone would break that match.
    constexpr uint16_t RO = PF_ACCESSOR | PF_READONLY;
    list->addAccessor(this, PT_U32, "mResourceSize", &propGetSize, nullptr, RO);
    list->addAccessor(this, PT_F32, "mBaseFps", &propGetFps, nullptr, RO);
    list->addAccessor(this, PT_U32, "mListNum", &propGetListNum, nullptr, RO);
    list->addAccessor(this, PT_U32, "mJointNum", &propGetJointNum, nullptr, RO);
    list->addAccessor(this, PT_BOOL, "mJointShare", &propGetShare, nullptr, RO);
    list->addAccessor(this, PT_U32, "mUnitGeneratorType", &propGetUnitType, nullptr, RO);
    list->addAccessor(this, PT_U32, "mUnitMoveType", &propGetMoveType, nullptr, RO);
}
