/*
 * Holds the state and services that effects share: per-viewport screen filters, LOD and cull
 * distances, a wind-driven force, random and serial numbers, and a scratch buffer split into
 * blocks. The constructor publishes the instance that IEffect() returns and the destructor
 * withdraws it. Across frames, beginFrame() sweeps out filters that got no entries since the
 * previous sweep, the request functions fill or create one unit per viewport, and update() counts
 * frames and moves the wind. Requests, sweeps, event random numbers and serial numbers run under
 * the system lock, while the plain setters take none. The property list goes through those same
 * setters wherever a value has a rule or a derived partner.
 */
#include "engine/effect/system/sEffect.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/filter/uColorCorrectFilter.h"
#include "engine/filter/uGodRaysFilter.h"
#include "engine/filter/uMultiFilter.h"
#include "engine/render/sRender.h"
#include "platform/base/Thread.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(sEffect, cSystem)

namespace {

// Constant initialisation makes this null before any dynamic initialiser runs, so IEffect() can be
// called early and simply gives null until a system is constructed.
constinit sEffect* gEffect = nullptr;
const sApp::EnumValue kVolume[] = {{"LOW", 0}, {"MEDIUM", 1}, {"HIGH", 2}, {nullptr, 0}};
constexpr float kDefaultCull[sEffect::kCullGroups] = {20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000};
// Distance LOD levels (two-bit thinning masks) of groups 0-5: below near,
// near to far, far or beyond.
constexpr uint8_t kLodTable[sEffect::kLodGroups][3] = {{0, 1, 3}, {0, 1, 1}, {0, 0, 1},
                                                       {3, 1, 0}, {1, 1, 0}, {1, 0, 0}};
// Indexed by group like kLodTable, so the order of both tables must stay the same.
constexpr const char* kLodNames[sEffect::kLodGroups] = {"mHMLDist", "mHMMDist", "mHHMDist",
                                                        "mLMHDist", "mMMHDist", "mMHHDist"};

// The update thread without a main system: the thread that made the system.
uint32_t gCreatorThread = 0;

// Random users off the update thread: each thread its own generator, so
// the program's generator, which decides game results, is stepped by the
// update thread alone.
std::atomic<uint32_t> gThreadGenerators{0};
thread_local bool tRandomSeeded = false;
thread_local KxRandom tRandom;

// The shared counter gives each thread its own seed without a lock. The +1 keeps the first thread
// off multiplier 0, which would leave kDefaultEventSeed itself. Unsigned wrapping is intended: the
// first thread mixes in 0x9E3779B9, the second 0x3C6EF372.
uint32_t threadRandom() {
    if (!tRandomSeeded) {
        tRandom.setSeed(sEffect::kDefaultEventSeed ^ (0x9E3779B9u * (gThreadGenerators.fetch_add(1) + 1)));
        tRandomSeeded = true;
    }
    return tRandom.next();
}

// Decides which generator getRandom() may step, so it must be true on one thread at a time: the
// main system's thread if there is one, otherwise the creator's.
bool onUpdateThread() {
    const sMain* m = IMain();
    const uint32_t id = plat::currentThreadId();
    return m ? id == m->mMainThreadId : id == gCreatorThread;
}

// Without a main system nothing counts as paused.
bool pausedNow() {
    const sMain* m = IMain();
    return m && m->isPausedNow();
}

sEffect* asEffect(void* o) { return static_cast<sEffect*>(o); }

// ---- property accessors ----

uint32_t propGetKillMin(void* o, uint32_t) { return asEffect(o)->mKillNoMin; }
// Goes through the member setter so that an edit here also keeps the minimum no greater than the
// maximum.
void propSetKillMin(void* o, uint32_t v, uint32_t) { asEffect(o)->setKillNoMin(v); }
uint32_t propGetKillMax(void* o, uint32_t) { return asEffect(o)->mKillNoMax; }
void propSetKillMax(void* o, uint32_t v, uint32_t) { asEffect(o)->setKillNoMax(v); }

// The filter groups' byte settings as u32 values.
template <uint32_t Kind, uint8_t sEffect::FilterGroup::*Field>
uint32_t propGetFilterByte(void* o, uint32_t) {
    return asEffect(o)->mFilter[Kind].*Field;
}
// Keeps the low byte only, so 300 is stored as 44. attach() copies these settings into a unit when
// it is installed; a unit already in place keeps the values it got then.
template <uint32_t Kind, uint8_t sEffect::FilterGroup::*Field>
void propSetFilterByte(void* o, uint32_t v, uint32_t) {
    asEffect(o)->mFilter[Kind].*Field = uint8_t(v);
}
template <uint32_t Kind>
uint32_t propGetFilterPriority(void* o, uint32_t) {
    return asEffect(o)->mFilter[Kind].mDrawPriority;
}
template <uint32_t Kind>
void propSetFilterPriority(void* o, uint32_t v, uint32_t) {
    asEffect(o)->mFilter[Kind].mDrawPriority = v;
}

// The system stores near and far, but the property is a start and a length, so the value is built
// in the caller's scratch space instead of returning a member's address.
template <uint32_t Group>
const void* propGetLod(void* o, void* scratch, uint32_t) {
    *static_cast<rangef*>(scratch) = asEffect(o)->getLodRange(Group);
    return scratch;
}
template <uint32_t Group>
void propSetLod(void* o, const void* v, uint32_t) {
    const auto* r = static_cast<const rangef*>(v);
    asEffect(o)->setLodRange(Group, r->start, r->length);
}

uint32_t propCountEight(void*) { return sEffect::kCullGroups; }
// The arrays are fixed-size members, so a resize request is ignored.
void propResizeNothing(void*, uint32_t) {}
// An index past the end reads as 0 here, and setCullDist() ignores one on writing.
float propGetCull(void* o, uint32_t i) { return i < sEffect::kCullGroups ? asEffect(o)->mCullDist[i].mDist : 0.0f; }
void propSetCull(void* o, float v, uint32_t i) { asEffect(o)->setCullDist(i, v); }
float propGetLensFlare(void* o, uint32_t i) { return i < sEffect::kViewports ? asEffect(o)->mLensFlareScale[i] : 0.0f; }
void propSetLensFlare(void* o, float v, uint32_t i) {
    if (i < sEffect::kViewports) asEffect(o)->mLensFlareScale[i] = v;
}

float propGetFps(void* o, uint32_t) { return asEffect(o)->mEffectFps; }
void propSetFps(void* o, float v, uint32_t) { asEffect(o)->setEffectFps(v); }
uint32_t propGetSeed(void* o, uint32_t) { return asEffect(o)->getEventRandomSeed(); }
void propSetSeed(void* o, uint32_t v, uint32_t) { asEffect(o)->setEventRandomSeed(v); }

// The member already has the property's form, so its own address is returned and the scratch space
// stays unused.
const void* propGetForceVec(void* o, void*, uint32_t) { return &asEffect(o)->mForceVec; }
void propSetForceVec(void* o, const void* v, uint32_t) { asEffect(o)->setForceVec(*static_cast<const vector3*>(v)); }
const void* propGetForceDir(void* o, void*, uint32_t) { return &asEffect(o)->mForceDir; }
void propSetForceDir(void* o, const void* v, uint32_t) { asEffect(o)->setForceDir(*static_cast<const vector3*>(v)); }
float propGetForcePower(void* o, uint32_t) { return asEffect(o)->mForcePower; }
void propSetForcePower(void* o, float v, uint32_t) { asEffect(o)->setForcePower(v); }

template <class T>
T* makeFilter() {
    return new T();   // the class's own allocator; null when it gives nothing
}

// An unknown kind gives null, which attach() turns into a plain failure.
uMultiFilter* makeFilterOfKind(uint8_t kind) {
    switch (kind) {
    case sEffect::FILTER_BLUR: return makeFilter<uMultiBlurFilter>();
    case sEffect::FILTER_COLOR_CORRECT: return makeFilter<uMultiColorCorrectFilter>();
    case sEffect::FILTER_GOD_RAYS: return makeFilter<uMultiGodRaysFilter>();
    default: return nullptr;
    }
}

// Each kind takes its whole request; the blur also its texture.
void addTo(uMultiFilter* unit, const void* record, cResource* resource) {
    // The record arrives untyped and is read as whatever type fits the unit's class, so a group
    // must only be given requests of its own kind.
    if (unit->isKindOf(&uMultiBlurFilter::DTI))
        static_cast<uMultiBlurFilter*>(unit)->addEntry(*static_cast<const BlurFilterRequest*>(record), resource);
    else if (unit->isKindOf(&uMultiColorCorrectFilter::DTI))
        static_cast<uMultiColorCorrectFilter*>(unit)->addEntry(*static_cast<const ColorCorrectFilterRequest*>(record));
    else if (unit->isKindOf(&uMultiGodRaysFilter::DTI))
        static_cast<uMultiGodRaysFilter*>(unit)->addEntry(*static_cast<const GodRaysFilterRequest*>(record));
}

// Units in any other state are treated as gone: their pointers are dropped and they get no more
// entries.
bool isLive(const cUnit* u) { return u->getBeFlag() == cUnit::BE_NEW || u->getBeFlag() == cUnit::BE_ACTIVE; }

} // namespace

sEffect* IEffect() { return gEffect; }

// ---- filter groups ----

void sEffect::FilterGroup::reset(uint8_t kind) {
    for (uMultiFilter*& u : mpUnit) u = nullptr;
    mKind = kind;
    // 5 is also the value attach() falls back to when the pass is not 1, 3 or 6.
    mPass = 5;
    // The number of entries one viewport's unit can take; attach() passes it on as the capacity.
    mNum = 16;
    mDrawMax = 1;
    mDrawPriority = kind == FILTER_BLUR ? 4100 : kind == FILTER_COLOR_CORRECT ? 26000 : kind == FILTER_GOD_RAYS ? 1024 : 0;
}

// Uses the entry count as a sign of use. A unit with entries is emptied and kept for refilling;
// one still empty at the next sweep is killed. A filter last requested in frame 1 is thus emptied
// at the start of frame 2 and killed at the start of frame 3.
void sEffect::FilterGroup::sweep() {
    for (uMultiFilter*& u : mpUnit) {
        if (!u) continue;
        if (isLive(u) && u->mEntry != 0) {
            u->mEntry = 0;
            continue;
        }
        if (isLive(u)) u->kill();
        u = nullptr;
    }
}

// Takes over the unit in every case: on failure it is deleted or killed here, and the viewport's
// slot is left as it was.
bool sEffect::FilterGroup::attach(uMultiFilter* unit, uint32_t viewport) {
    if (!unit) return false;
    sUnit* units = IUnit();
    if (!units || !units->addUnit(29, unit, nullptr)) {
        delete unit;   // never handed to the unit manager
        return false;
    }
    // A kind of no capacity installs nothing; a failed allocation installs a
    // filter that refuses every entry and goes at the next frame start.
    if (mNum == 0) {
        // The unit manager holds the unit by now, so it has to be killed rather than deleted.
        unit->kill();
        return false;
    }
    unit->setEntryCapacity(mNum);
    // The view is a bit mask, so viewport 2 becomes 4.
    unit->setDrawView(1u << viewport);
    unit->setBits(cUnit::FLAG_DRAW, true);
    unit->mPass = mPass == 1 || mPass == 3 || mPass == 6 ? mPass : 5;
    unit->mPriority = mDrawPriority;
    unit->setDrawMax(mDrawMax);
    mpUnit[viewport] = unit;
    return true;
}

// Serves one request on every viewport it names. Each record type must begin with a 32-bit
// viewport mask, because that is read before the type is known: a mask of 5 reaches viewports 0
// and 2, and bits from kViewports upward are ignored.
void sEffect::FilterGroup::request(const void* record, cResource* resource) {
    if (!record) return;
    uint32_t mask;
    std::memcpy(&mask, record, 4);
    for (uint32_t i = 0; i < kViewports; ++i) {
        // Done before the mask test, so dead units are forgotten on all viewports, and a requested
        // one gets a fresh unit below.
        if (mpUnit[i] && !isLive(mpUnit[i])) mpUnit[i] = nullptr;
        if (!(mask & (1u << i))) continue;
        // A viewport whose unit can't be made is skipped, and the remaining ones are still served.
        if (!mpUnit[i] && !attach(makeFilterOfKind(mKind), i)) continue;
        addTo(mpUnit[i], record, resource);   // a full unit drops it
    }
}

// ---- the system ----

sEffect::sEffect() {
    mCollisionParam = sCollision::getDefaultParam();
    gEffect = this;
    gCreatorThread = plat::currentThreadId();
    allocWorkArea(kDefaultWorkSize);
    if (const sMain* m = IMain()) {
        // An infinite, NaN, zero or negative rate is passed over, and the member keeps its initial
        // value. This is the same rule as in setEffectFps().
        if (std::isfinite(m->mFps) && m->mFps > 0.0f) mEffectFps = m->mFps;
    }
    if (const sRender* r = IRender()) mDefaultScreenSize = r->mScreenSize;
    for (LodRange& l : mLodRange) l = {2000.0f, 5000.0f};
    // Goes through the setter so that the squared distance is filled in too.
    for (uint32_t i = 0; i < kCullGroups; ++i) setCullDist(i, kDefaultCull[i]);
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        n.initField(this, PT_U32, "EffectVolume", &mEffectVolume, 0);
        app->addEnumItem(sApp::GROUP_GRAPHICS, n, kVolume, nullptr, nullptr);
    }
    reset();
}

sEffect::~sEffect() {
    // Cleared only if it still points here, since a system constructed later would have put itself
    // in its place.
    if (gEffect == this) gEffect = nullptr;
    if (mpWorkArea) {
        // The block came from the class allocator in allocWorkArea() and has to go back to the
        // same one.
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpWorkArea);
        mpWorkArea = nullptr;
    }
}

// Restores only part of the state: LOD ranges, cull distances, the effect rate, the event seed and
// the work area keep their values.
void sEffect::reset() {
    mOcclusionParticleDraw = true;
    mForceVec = {0.0f, 0.0f, 0.0f, 0.0f};
    // A unit direction despite zero power, so that setForcePower(5) alone already gives the force
    // (0, 0, 5).
    mForceDir = {0.0f, 0.0f, 1.0f, 0.0f};
    mForcePower = 0.0f;
    mGlobalFrame = 0;
    mKillNoMin = mKillNoMax = 1;
    // Numbering starts again at 0, so serial numbers are distinct only between two resets.
    mSerialCounter = 0;
    // The index doubles as the kind. The request functions index mFilter by FILTER_ constant and
    // attach units built from mKind, so both must agree.
    for (uint8_t k = 0; k < 3; ++k) mFilter[k].reset(k);
    for (float& s : mLensFlareScale) s = 1.0f;
}

// Plain fields are used where any value may be stored directly; accessors are used where a setter
// checks, converts or updates something else. The template arguments 0, 1 and 2 are indices into
// mFilter.
void sEffect::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    constexpr uint16_t A = PF_ACCESSOR;
    constexpr uint16_t STATUS = PF_NOSAVE | PF_READONLY;
    list->addMarker(PT_GROUP, "Effect Control");
    list->addAccessor(this, PT_U32, "mKillNoMin", &propGetKillMin, &propSetKillMin, A);
    list->addAccessor(this, PT_U32, "mKillNoMax", &propGetKillMax, &propSetKillMax, A);
    using G = FilterGroup;
    list->addAccessor(this, PT_U32, "mMBFPass", &propGetFilterByte<0, &G::mPass>, &propSetFilterByte<0, &G::mPass>, A);
    list->addAccessor(this, PT_U32, "mMBFNum", &propGetFilterByte<0, &G::mNum>, &propSetFilterByte<0, &G::mNum>, A);
    list->addAccessor(this, PT_U32, "mMBFDrawMax", &propGetFilterByte<0, &G::mDrawMax>,
                      &propSetFilterByte<0, &G::mDrawMax>, A);
    list->addAccessor(this, PT_U32, "mMBFDrawPriority", &propGetFilterPriority<0>, &propSetFilterPriority<0>, A);
    list->addAccessor(this, PT_U32, "mMCCFPass", &propGetFilterByte<1, &G::mPass>, &propSetFilterByte<1, &G::mPass>, A);
    list->addAccessor(this, PT_U32, "mMCCFNum", &propGetFilterByte<1, &G::mNum>, &propSetFilterByte<1, &G::mNum>, A);
    list->addAccessor(this, PT_U32, "mMCCFDrawMax", &propGetFilterByte<1, &G::mDrawMax>,
                      &propSetFilterByte<1, &G::mDrawMax>, A);
    list->addAccessor(this, PT_U32, "mMCCFDrawPriority", &propGetFilterPriority<1>, &propSetFilterPriority<1>, A);
    list->addAccessor(this, PT_U32, "mMGRFPass", &propGetFilterByte<2, &G::mPass>, &propSetFilterByte<2, &G::mPass>, A);
    list->addAccessor(this, PT_U32, "mMGRFNum", &propGetFilterByte<2, &G::mNum>, &propSetFilterByte<2, &G::mNum>, A);
    list->addAccessor(this, PT_U32, "mMGRFDrawMax", &propGetFilterByte<2, &G::mDrawMax>,
                      &propSetFilterByte<2, &G::mDrawMax>, A);
    list->addAccessor(this, PT_U32, "mMGRFDrawPriority", &propGetFilterPriority<2>, &propSetFilterPriority<2>, A);
    list->addField(this, PT_U32, "mExclusionTrait", &mExclusionTrait);
    list->addField(this, PT_BOOL, "mLifeRateCurveFlag", &mLifeRateCurveFlag);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Effect LOD");
    list->addAccessor(this, PT_RANGEF, kLodNames[0], &propGetLod<0>, &propSetLod<0>, A);
    list->addAccessor(this, PT_RANGEF, kLodNames[1], &propGetLod<1>, &propSetLod<1>, A);
    list->addAccessor(this, PT_RANGEF, kLodNames[2], &propGetLod<2>, &propSetLod<2>, A);
    list->addAccessor(this, PT_RANGEF, kLodNames[3], &propGetLod<3>, &propSetLod<3>, A);
    list->addAccessor(this, PT_RANGEF, kLodNames[4], &propGetLod<4>, &propSetLod<4>, A);
    list->addAccessor(this, PT_RANGEF, kLodNames[5], &propGetLod<5>, &propSetLod<5>, A);
    list->addField(this, PT_U32, "mDefaultLODType", &mDefaultLODType);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Effect Culling");
    // An accessor and not a field, because a new distance must also renew its square.
    list->addAccessor(this, PT_F32, "mCullDist", &propGetCull, &propSetCull, A | PF_ARRAY, &propCountEight,
                      &propResizeNothing);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Effect Draw");
    list->addAccessor(this, PT_F32, "mLensFlareScale", &propGetLensFlare, &propSetLensFlare, A | PF_ARRAY,
                      &propCountEight, &propResizeNothing);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "System Parameter");
    list->addAccessor(this, PT_F32, "mEffectFps", &propGetFps, &propSetFps, A);
    list->addField(this, PT_BOOL, "mEffectFpsEnable", &mEffectFpsEnable);
    // Writing the seed also restarts the event generator.
    list->addAccessor(this, PT_U32, "EventRandomSeed", &propGetSeed, &propSetSeed, A);
    // Read-only, because the block size has to match the allocated buffer and is changed by
    // allocWorkArea() alone.
    list->addField(this, PT_U32, "mTempBuffSize", &mTempBuffSize, STATUS);
    list->addField(this, PT_U32, "mDefaultSizeAdjustType", &mDefaultSizeAdjustType);
    list->addField(this, PT_SIZE, "mDefaultScreenSize", &mDefaultScreenSize, STATUS);
    list->addField(this, PT_BOOL, "mOcclusionParticleDraw", &mOcclusionParticleDraw);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Force Parameter");
    // These three are tied together, as each setter recomputes the vector. Applied in this order,
    // a vector (0, 0, 10) first gives direction (0, 0, 1) and power 10, and writing those two
    // afterwards yields the same vector again.
    list->addAccessor(this, PT_VECTOR3, "mForceVec", &propGetForceVec, &propSetForceVec, A);
    list->addAccessor(this, PT_VECTOR3, "mForceDir", &propGetForceDir, &propSetForceDir, A);
    list->addAccessor(this, PT_F32, "mForcePower", &propGetForcePower, &propSetForcePower, A);
    list->addField(this, PT_BOOL, "mWindMove", &mWindMove);
    list->addField(this, PT_BOOL, "mWindDeltaTimeActive", &mWindDeltaTimeActive);
    list->addField(this, PT_F32, "mWindDeltaTime", &mWindDeltaTime);
    list->addField(this, PT_CLASS, "mWind", &mWind);
    list->addMarker(PT_GROUPEND, nullptr);
}

void sEffect::beginFrame() {
    // Without this, filters that get no new requests during a pause would be emptied and then
    // killed.
    if (pausedNow()) return;
    cSystemLock lock(this);
    for (FilterGroup& g : mFilter) g.sweep();
}

void sEffect::update() {
    // Counted before the pause test, so the frame number goes on rising while paused.
    ++mGlobalFrame;
    if (!mWindMove || pausedNow()) return;
    const sMain* m = IMain();
    // The fixed step wins when it is switched on, then the main system's frame step, and 1 when
    // there is no main system.
    const float dt = mWindDeltaTimeActive ? mWindDeltaTime : m ? m->mDeltaTime : 1.0f;
    setForceVec(mWind.update(dt));
}

// Memory is obtained first so that a failed allocation gives null and no constructor runs.
uEffect* sEffect::createEffect() {
    void* p = uEffect::allocate(sizeof(uEffect), 16);
    return p ? new (p) uEffect() : nullptr;
}

// The 2D and simple effect classes arrive with their own units; until their
// type records exist these make nothing.
namespace {
cUnit* makeByName(const char* name) {
    KxDTI* record = KxDTI::findByName(name, KxDTI::root());
    // Tested before anything is created, so a class of that name which is not a unit is never
    // instantiated.
    if (!record || !record->isKindOf(&cUnit::DTI)) return nullptr;
    return kxCast<cUnit>(record->newInstance());
}
} // namespace

cUnit* sEffect::createEffect2D() { return makeByName("uEffect2D"); }
cUnit* sEffect::createSimpleEffect() { return makeByName("uSimpleEffect"); }

// Event mode draws from one seeded sequence shared by all threads, hence the lock; the same seed
// and the same order of calls repeat the same numbers. Otherwise the calling thread picks the
// generator, and no lock is needed.
uint32_t sEffect::getRandom(bool eventMode) {
    if (eventMode) {
        cSystemLock lock(this);
        return mEventRandom.next();
    }
    return onUpdateThread() ? gRandom.next() : threadRandom();
}

// Setting the seed rewinds the sequence, even when the value is unchanged.
void sEffect::setEventRandomSeed(uint32_t seed) {
    cSystemLock lock(this);
    mEventRandomSeed = seed;
    mEventRandom.setSeed(seed);
}

// Hands out a fixed slice of the buffer, or null if the request doesn't fit in one block. With
// blocks of 1024 bytes, block 2 starts at byte 2048. Nothing records who uses a block, so two
// users of the same index share its bytes.
void* sEffect::getWorkArea(uint32_t block, uint32_t size) const {
    if (!mpWorkArea || block >= kWorkBlocks || size == 0 || size > mTempBuffSize) return nullptr;
    return mpWorkArea + size_t(block) * mTempBuffSize;
}

// As getWorkArea(), but for callers that want the whole block; they must stay within mTempBuffSize
// bytes.
void* sEffect::getWorkBlock(uint32_t block) const {
    if (!mpWorkArea || block >= kWorkBlocks || mTempBuffSize == 0) return nullptr;
    return mpWorkArea + size_t(block) * mTempBuffSize;
}

bool sEffect::allocWorkArea(uint32_t size) {
    // Rounds up to 16 so that every block starts aligned: 100 becomes 112. The sum is 64-bit
    // because a size such as 0xFFFFFFF8 would wrap to a small number in 32 bits; here it becomes
    // 0x100000000 and is refused, with the old area still intact.
    const uint64_t block = (uint64_t(size) + 15) & ~uint64_t(15);
    if (block == 0 || block > 0xFFFFFFFFu) return false;
    KxAllocator* a = DTI.getAllocator();
    // The old area goes before the new one is requested, so pointers handed out earlier become
    // invalid. If the new allocation fails, mpWorkArea stays null and both getters return null.
    if (mpWorkArea && a) a->free(mpWorkArea);
    mpWorkArea = nullptr;
    mTempBuffSize = uint32_t(block);
    const uint64_t total = block * kWorkBlocks;
    if (a && total <= KxAllocator::kMaxBlock) mpWorkArea = static_cast<uint8_t*>(a->alloc(size_t(total), 16, DTI.getClassId()));
    return mpWorkArea != nullptr;
}

// The effect rate applies when it is enabled, and also stands in when there is no main system.
float sEffect::getBaseFps() const {
    if (mEffectFpsEnable) return mEffectFps;
    const sMain* m = IMain();
    return m ? m->mFps : mEffectFps;
}

bool sEffect::setEffectFps(float fps) {
    // A rate of 0 or one that is not finite makes every effect's step rate
    // infinite.
    if (!std::isfinite(fps) || !(fps > 0.0f)) return false;
    mEffectFps = fps;
    return true;
}

// Far is tested first, and both limits belong to the farther band. With the range 2000 to 5000,
// group 0 gives 0 at 1999, 1 at 2000 and 3 at 5000, while group 3 runs the other way with 3, 1, 0.
// An unknown group gives 0.
uint32_t sEffect::getLodLevel(uint32_t group, float distance) const {
    if (group >= kLodGroups) return 0;
    const LodRange& r = mLodRange[group];
    return kLodTable[group][distance >= r.mFar ? 2 : distance >= r.mNear ? 1 : 0];
}

// The lock keeps two threads from getting the same number; the first one after a reset is 0.
uint32_t sEffect::nextSerialNumber() {
    cSystemLock lock(this);
    return mSerialCounter++;
}

// Values outside 1 to 65535 are ignored, as the fields have 16 bits. The maximum is pulled up if
// needed: from 1 and 1, a minimum of 5 makes both 5, and a maximum of 3 after that makes both 3.
void sEffect::setKillNoMin(uint32_t n) {
    if (n < 1 || n > 65535) return;
    mKillNoMin = uint16_t(n);
    if (mKillNoMax < n) mKillNoMax = uint16_t(n);
}

void sEffect::setKillNoMax(uint32_t n) {
    if (n < 1 || n > 65535) return;
    mKillNoMax = uint16_t(n);
    if (mKillNoMin > n) mKillNoMin = uint16_t(n);
}

// Splits the vector into power and direction: (3, 0, 4) gives power 5 and direction (0.6, 0, 0.8).
void sEffect::setForceVec(const vector3& v) {
    mForceVec = {v.x, v.y, v.z, 0.0f};
    const float l = floatSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    mForcePower = l;
    // A vector too short to divide by its length is copied as the direction. After a zero vector
    // the direction is zero as well, so setForcePower() has no effect on the force until a
    // direction is set.
    mForceDir = l < kNormaliseEpsilon ? mForceVec : vector3{v.x / l, v.y / l, v.z / l, 0.0f};
}

// The direction is taken as given, without normalising; power equals the length of the force only
// if d has length 1.
void sEffect::setForceDir(const vector3& d) {
    mForceDir = {d.x, d.y, d.z, 0.0f};
    mForceVec = {d.x * mForcePower, d.y * mForcePower, d.z * mForcePower, 0.0f};
}

void sEffect::setForcePower(float p) {
    mForcePower = p;
    mForceVec = {mForceDir.x * p, mForceDir.y * p, mForceDir.z * p, 0.0f};
}

// Turns start and length into near and far: 1000 and 500 are stored as 1000 and 1500.
void sEffect::setLodRange(uint32_t group, float base, float range) {
    if (group < kLodGroups) mLodRange[group] = {base, base + range};
}

rangef sEffect::getLodRange(uint32_t group) const {
    if (group >= kLodGroups) return {0.0f, 0.0f};
    const LodRange& r = mLodRange[group];
    // A negative length stores far below near, so the smaller limit is returned as the start: near
    // 1500 and far 1000 read back as 1000 and 500.
    return {r.mNear < r.mFar ? r.mNear : r.mFar, std::fabs(r.mFar - r.mNear)};
}

// Distance and square are written together so they can't disagree; 1000 is stored with 1000000.
void sEffect::setCullDist(uint32_t group, float dist) {
    if (group < kCullGroups) mCullDist[group] = {dist, dist * dist};
}

// Limits a request to the user's setting: at setting 1, a request of 2 becomes 1 and 0 stays 0.
uint32_t sEffect::capVolume(uint32_t requested) const {
    // Level 3 lies above the setting's range and is kept as asked.
    if (requested == 3) return 3;
    return requested < mEffectVolume ? requested : mEffectVolume;
}

// The lock is held while a missing unit is created and handed to the unit manager, so two threads
// can't both install one for the same viewport.
void sEffect::requestBlurFilter(const BlurFilterRequest& request, cResource* texture) {
    cSystemLock lock(this);
    mFilter[FILTER_BLUR].request(&request, texture);
}

void sEffect::requestColorCorrectFilter(const ColorCorrectFilterRequest& request) {
    cSystemLock lock(this);
    // Only the blur takes a texture, so the resource is null here and for god rays.
    mFilter[FILTER_COLOR_CORRECT].request(&request, nullptr);
}

void sEffect::requestGodRaysFilter(const GodRaysFilterRequest& request) {
    cSystemLock lock(this);
    mFilter[FILTER_GOD_RAYS].request(&request, nullptr);
}
