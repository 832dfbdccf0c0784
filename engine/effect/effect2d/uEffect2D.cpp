/*
 * Runs a particle effect described by the byte body of an rEffect2D. setResource takes the
 * resource, build lays out one memory block holding the generators followed by their particle
 * slots, and move builds late when that has not happened yet. moveAfter then follows the parent,
 * turns elapsed time into whole steps, and has stepGenerator emit, birth and move particles for
 * each generator that is still active. mpRandom is shared state: it points at the generator being
 * worked on and goes back to mRandom afterwards. The effect ends through end, which puts the unit
 * to sleep or kills it.
 */
#include "engine/effect/effect2d/uEffect2D.h"

#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/EffectMaskProperty.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/render/cDraw.h"
#include "engine/core/KxMath.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uEffect2D, uCoord)

namespace {

template <class T>
T u2At(const uint8_t* p, uint32_t off) {
    return loadLE<T>(p + off);
}

float u2MainFps() {
    const sMain* m = IMain();
    return m ? m->mFps : 60.0f;
}

// Picks the work area slot for build. A negative thread index, or no sMain at all, falls back to
// slot 0.
uint32_t u2JobIndex() {
    const sMain* m = IMain();
    const int32_t i = m ? m->getJobThreadIndex() : -1;
    return i < 0 ? 0 : uint32_t(i);
}

// Rounds up to a multiple of 16: 0 stays 0, 1 gives 16, 600 gives 608. The sum is done in 64 bits
// so that a product of two 32-bit values can be passed in.
uint32_t u2Round16(uint64_t v) { return uint32_t((v + 15) & ~uint64_t(15)); }

uint16_t u2Pick(const uint8_t* at, uint32_t word) {
    const uint16_t pair[2] = {loadLE<uint16_t>(at), loadLE<uint16_t>(at + 2)};
    return uint16_t(pickRandomInRange(pair, word));
}

uEffect2D* asE2(void* o) { return static_cast<uEffect2D*>(o); }

} // namespace

// Bytes of the fixed part of a particle for move type t. An unknown type gives 0, so callers test
// for t <= 4 before they rely on it.
uint32_t uEffect2D::baseSize(uint32_t t) {
    switch (t) {
    case 0: case 1: return 176;
    case 2: return 144;
    case 3: return 128;
    case 4: return 224;
    default: return 0;
    }
}

// Bytes a particle needs for its trail, where m is the move block. The count n and the kind byte
// sit at different offsets per type, and the low four bits of the kind choose the layout. With n =
// 5, kind 1 takes 112 bytes, kind 2 takes 96, and the others take 120 rounded up to 128. Type 4
// has no count, just a fixed 32 bytes when its word at 280 is set.
uint32_t uEffect2D::trailAreaSize(uint32_t t, const uint8_t* m) {
    if (!m) return 0;
    uint32_t kind = 0, n = 0;
    if (t == 1 || t == 2) kind = m[368], n = m[369];
    else if (t == 3) kind = m[80], n = m[81];
    else if (t == 4) return u2At<uint32_t>(m, 280) ? 32 : 0;
    else return 0;
    // Without points there is no trail area, not even the fixed 32 or 16 bytes that kinds 1 and 2
    // add.
    if (!n) return 0;
    if ((kind & 15) == 1) return 16 * n + 32;
    if ((kind & 15) == 2) return 16 * n + 16;
    return (24 * n + 15) & ~15u;
}

uEffect2D::uEffect2D() {
    mBaseFps = u2MainFps();
    const sEffect* e = IEffect();
    setSizeAdjustType(e ? e->mDefaultSizeAdjustType : 3);
}

// The generators go first because block reads the resource body through mpEffect2D, so they must
// not outlive the reference given up here.
uEffect2D::~uEffect2D() {
    releaseGenerators();
    releaseTargets();
    if (mpEffect2D) mpEffect2D->release();
    mpEffect2D = nullptr;
}

void* uEffect2D::allocate(size_t size, size_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, uint32_t(alignment), DTI.getClassId()) : nullptr;
}

// ---- properties ----

namespace {
template <uint16_t Bit>
uint8_t e2GetFlag(void* o, uint32_t) {
    return (asE2(o)->mFlags & Bit) ? 1 : 0;
}
template <uint16_t Bit>
void e2SetFlag(void* o, uint8_t v, uint32_t) {
    asE2(o)->setFlag(Bit, v != 0);
}
uint8_t e2GetSleep(void* o, uint32_t) { return asE2(o)->isSleepMode() ? 1 : 0; }
void e2SetSleep(void* o, uint8_t v, uint32_t) { asE2(o)->setSleepMode(v != 0); }
uint8_t e2GetRestart(void* o, uint32_t) { return asE2(o)->isRestartFlag() ? 1 : 0; }
void e2SetRestart(void* o, uint8_t v, uint32_t) { asE2(o)->setRestartFlag(v != 0); }
float e2GetCoef(void* o, uint32_t) { return asE2(o)->mDeltaTimeCoef; }
void e2SetCoef(void* o, float v, uint32_t) { asE2(o)->setDeltaTimeCoef(v); }
uint32_t e2GetTimer(void* o, uint32_t) { return asE2(o)->mTimer; }
void e2SetTimer(void* o, uint32_t v, uint32_t) { asE2(o)->setTimer(v); }
uint32_t e2GetLoop(void* o, uint32_t) { return asE2(o)->mLoopFrame; }
void e2SetLoop(void* o, uint32_t v, uint32_t) { asE2(o)->mLoopFrame = uint16_t(v); }
uint32_t e2GetLife(void* o, uint32_t) { return asE2(o)->mLifeFrame; }
void e2SetLife(void* o, uint32_t v, uint32_t) { asE2(o)->setLifeFrame(uint16_t(v)); }
uint32_t e2GetWait(void* o, uint32_t) { return asE2(o)->mWaitFrame; }
void e2SetWait(void* o, uint32_t v, uint32_t) { asE2(o)->mWaitFrame = uint16_t(v); }
uint32_t e2GetKill(void* o, uint32_t) { return asE2(o)->getKillNo(); }
void e2SetKill(void* o, uint32_t v, uint32_t) { asE2(o)->setKillNo(v); }
uint32_t e2GetEnd(void* o, uint32_t) { return asE2(o)->getEndType(); }
void e2SetEnd(void* o, uint32_t v, uint32_t) { asE2(o)->setEndType(v); }
uint32_t e2GetAdjust(void* o, uint32_t) { return asE2(o)->getSizeAdjustType(); }
void e2SetAdjust(void* o, uint32_t v, uint32_t) { asE2(o)->setSizeAdjustType(v); }
uint32_t e2GetMask(void* o, uint32_t) { return asE2(o)->mRTMaskMapAlpha; }
void e2SetMask(void* o, uint32_t v, uint32_t) { asE2(o)->mRTMaskMapAlpha = v; }
uint32_t e2GetGenNum(void* o, uint32_t) { return asE2(o)->mGeneratorNum; }
uint32_t e2GetMoveNum(void* o, uint32_t) { return asE2(o)->mGeneratorMoveNum; }
uint32_t e2GetBuff(void* o, uint32_t) { return asE2(o)->mGeneratorBuffSize; }
// Stands in as the setter of the read-only counters below, whose values belong to build and
// releaseGenerators.
void e2SetNone(void*, uint32_t, uint32_t) {}
KxObject* e2GetParent(void* o, uint32_t) { return asE2(o)->mpParent; }
void e2SetParent(void* o, KxObject* v, uint32_t) { asE2(o)->setParent(v ? kxCast<uCoord>(v) : nullptr); }
KxObject* e2GetRes(void* o, uint32_t) { return asE2(o)->getResource(); }
void e2SetRes(void* o, KxObject* v, uint32_t) { asE2(o)->setResource(v ? kxCast<rEffect2D>(v) : nullptr); }
void e2Finish(void* o) { asE2(o)->finish(); }
void e2Restart(void* o) { asE2(o)->restart(); }
void e2Clear(void* o) { asE2(o)->clear(); }
void e2HoldOff(void* o) { asE2(o)->keepHoldOff(); }
} // namespace

// Calls the list of cUnit rather than that of uCoord, then adds the coordinate fields itself.
// Values whose setters do more than store go through accessors, so an edit from the list takes the
// same path as a call from code. Groups must be closed by a matching PT_GROUPEND.
void uEffect2D::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord");
    list->addField(this, PT_VECTOR3, "mPos", &mPos);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpParent", &e2GetParent, &e2SetParent, PF_ACCESSOR),
                                &uCoord::DTI);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_FLOAT2, "mScreenPos", mScreenPos);
    list->addMarker(PT_GROUP, "Mode");
    list->addAccessor(this, PT_BOOL, "SleepMode", &e2GetSleep, &e2SetSleep, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "SchedulerMode", &e2GetFlag<FLAG_SCHEDULER>, &e2SetFlag<FLAG_SCHEDULER>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "EventMode", &e2GetFlag<FLAG_EVENT>, &e2SetFlag<FLAG_EVENT>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "TimerControlMode", &e2GetFlag<FLAG_TIMER_CONTROL>,
                      &e2SetFlag<FLAG_TIMER_CONTROL>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "WorldPosMode", &e2GetFlag<FLAG_WORLD_POS>, &e2SetFlag<FLAG_WORLD_POS>,
                      PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Flag");
    list->addAccessor(this, PT_BOOL, "RestartFlag", &e2GetRestart, &e2SetRestart, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Control");
    list->addAccessor(this, PT_F32, "mDeltaTimeCoef", &e2GetCoef, &e2SetCoef, PF_ACCESSOR);
    list->addField(this, PT_F32, "mBaseFps", &mBaseFps);
    list->addField(this, PT_F32, "mTimeInterpolationRate", &mTimeInterpolationRate);
    list->addAccessor(this, PT_U32, "mTimer", &e2GetTimer, &e2SetTimer, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLoopFrame", &e2GetLoop, &e2SetLoop, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLifeFrame", &e2GetLife, &e2SetLife, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mWaitFrame", &e2GetWait, &e2SetWait, PF_ACCESSOR);
    list->addEvent(this, "Finish", &e2Finish);
    list->addEvent(this, "Restart", &e2Restart);
    list->addEvent(this, "Clear", &e2Clear);
    list->addEvent(this, "KeepHoldOff", &e2HoldOff);
    list->addAccessor(this, PT_U32, "mKillNo", &e2GetKill, &e2SetKill, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mEndType", &e2GetEnd, &e2SetEnd, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mSizeAdjustType", &e2GetAdjust, &e2SetAdjust, PF_ACCESSOR);
    list->addField(this, PT_F32, "mEffectScale", &mEffectScale);
    list->addField(this, PT_U32, "mDrawPriority", &mDrawPriority);
    list->addField(this, PT_F32, "mAlphaRate", &mAlphaRate);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyNode res;
    res.initCustomAccessor(this, "mpEffect2D", "resource", kxPropFn(&e2GetRes), kxPropFn(&e2SetRes), PF_ACCESSOR,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "ResourceFlag");
    list->addAccessor(this, PT_BOOL, "Group", &effectMaskBitGet<uEffect2D, &uEffect2D::mGroup>,
                      &effectMaskBitSet<uEffect2D, &uEffect2D::mGroup>, PF_ARRAY | PF_ACCESSOR, &effectMaskBitCount,
                      nullptr);
    list->addAccessor(this, PT_BOOL, "Material", &effectMaskBitGet<uEffect2D, &uEffect2D::mMaterial>,
                      &effectMaskBitSet<uEffect2D, &uEffect2D::mMaterial>, PF_ARRAY | PF_ACCESSOR,
                      &effectMaskBitCount, nullptr);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Generator");
    list->addAccessor(this, PT_U32, "mGeneratorNum", &e2GetGenNum, &e2SetNone, PF_ACCESSOR | PF_READONLY);
    list->addAccessor(this, PT_U32, "mGeneratorMoveNum", &e2GetMoveNum, &e2SetNone, PF_ACCESSOR | PF_READONLY);
    list->addAccessor(this, PT_U32, "mGeneratorBuffSize", &e2GetBuff, &e2SetNone, PF_ACCESSOR | PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "RenderTarget");
    list->addField(this, PT_COLOR, "mRTBaseMapColor", &mRTBaseMapColor);
    list->addField(this, PT_COLOR, "mRTNormalMapColor", &mRTNormalMapColor);
    list->addAccessor(this, PT_U32, "mRTMaskMapAlpha", &e2GetMask, &e2SetMask, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
}

// ---- unit ----

bool uEffect2D::setDeltaTimeCoef(float v) {
    if (!std::isfinite(v)) return false;
    mDeltaTimeCoef = v;
    return true;
}

bool uEffect2D::setBaseFps(float v) {
    if (!std::isfinite(v)) return false;
    mBaseFps = v;
    return true;
}

// Shows the resource's file name in place of the class name: the part after the last backslash, or
// the whole path when there is none.
const char* uEffect2D::getClassName() {
    if (!mpEffect2D) return DTI.getName();
    const char* p = mpEffect2D->mPath;
    const char* s = std::strrchr(p, '\\');
    return s ? s + 1 : p;
}

// The radius is a fixed 100 around mPos and does not follow how far the particles have spread.
bool uEffect2D::getBoundingSphere(sphere* out) {
    if (!out) return false;
    out->pos = {mPos.x, mPos.y, mPos.z};
    out->r = 100.0f;
    return true;
}

// Shifts the effect by the vector that the first argument points to; a null one is ignored. The
// generator origins are moved as well, because refreshOrigins leaves them alone when
// FLAG_WORLD_POS is off and otherwise renews them just once a step.
void uEffect2D::notify(uintptr_t a, uintptr_t) {
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (!d) return;
    mPos.x += d->x, mPos.y += d->y, mPos.z += d->z;
    mWorldMatrix.m[3][0] += d->x, mWorldMatrix.m[3][1] += d->y, mWorldMatrix.m[3][2] += d->z;
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        g->mParentOrigin[0] += d->x, g->mParentOrigin[1] += d->y, g->mParentOrigin[2] += d->z;
    }
}

// Dropping the parent leaves FLAG_WORLD_POS set, so the generators carry on from mPos, which
// followParent last copied from the parent.
void uEffect2D::setParent(uCoord* parent) {
    mpParent = parent;
    if (parent) mFlags |= FLAG_WORLD_POS;
}

bool uEffect2D::isRenderTargetPass(cDraw* context) { return context && (context->mTargetPassFlags & 1); }

// Swaps the resource and takes its frame rate, draw priority and optional draw view. The
// generators are released first, as their block offsets point into the old body.
void uEffect2D::setResource(rEffect2D* r) {
    releaseGenerators();
    mControl &= ~(CTRL_BUILT | CTRL_RENDER_TARGET);
    // The new reference is taken before the old one is released, so setting the resource that is
    // already held cannot drop its last reference in between.
    if (r) r->addRef();
    if (mpEffect2D) mpEffect2D->release();
    mpEffect2D = r;
    if (!r) {
        mFlags |= FLAG_FAIL_NOTHING;
        mBaseFps = u2MainFps();
        return;
    }
    mBaseFps = r->getBaseFps();
    if (const uint8_t* b = r->getBody()) {
        mDrawPriority = u2At<uint32_t>(b, 4);
        if (u2At<uint16_t>(b, 2) & 2) setDrawView(u2At<uint16_t>(b, 30));
    }
    // In scheduler mode the build is left to move, which runs it once the unit is updated.
    if (!(mFlags & FLAG_SCHEDULER)) build();
}

// FLAG_END is cleared on the way, so a unit that is put to sleep does not end again as soon as it
// wakes.
void uEffect2D::end() {
    mFlags &= uint16_t(~FLAG_END);
    if (mFlags & FLAG_SCHEDULER) setSleepMode(true);
    else kill();
}

void uEffect2D::restartClock() {
    mFlags |= FLAG_FIRST;
    mFlags &= uint16_t(~(FLAG_SLEEP | FLAG_RESTART | FLAG_END | FLAG_FAIL_BIND | FLAG_FAIL_ALLOC | FLAG_FAIL_NOTHING));
    mGeneratorMoveNum = mGeneratorNum;
    mTimeInterpolationRate = 1.0f;
    mFrameFraction = 256;
    mTimer = 0;
    mLifeLeft = mLifeFrame;
}

// Stops emission but leaves live particles to run out; the effect ends in moveAfter once no
// generator has any left.
void uEffect2D::finish() {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) finishEmission(getGenerator(i));
}

void uEffect2D::keepHoldOff() {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) getGenerator(i)->mMode &= uint8_t(~8);
}

// Replays the effect in the memory it already has. The generators keep their seed, start wait and
// shape rotation from bindGenerator, so the emission draws the same random sequence again.
void uEffect2D::restart() {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        // Clears the finished bit 0x8000 and sets the two active bits, while 0x10 and 0x20, which
        // record what the emit block contains, are kept.
        g->mState = uint16_t((g->mState & 0x7FFC) | 3);
        g->mEmitState = 0;
        resetGenerator(g, false);
        // freeParticle returns the successor it read before relinking, which is what lets the list
        // be emptied while it is being walked.
        for (Particle* p = particleAt(g->mFirstLive); p;) p = freeParticle(g, p);
    }
    mpRandom = &mRandom;
    restartClock();
}

// Drops generators and resource and turns all group and material bits back on, so the next
// resource starts with no entry masked out.
void uEffect2D::clear() {
    releaseGenerators();
    mControl &= ~(CTRL_BUILT | CTRL_RENDER_TARGET);
    if (mpEffect2D) mpEffect2D->release();
    mpEffect2D = nullptr;
    mGroup = mMaterial = 0xFFFFFFFF;
}

// Copies the matrix of the parent, or of one of its joints when mParentNo is not negative. Once
// the parent is neither new nor active it is let go and the end type decides: 0 stops emission, 1
// ends the effect, 2 clears the hold bit, and other values let it play on where it is.
void uEffect2D::followParent() {
    if (!mpParent) return;
    const uint32_t s = mpParent->getBeFlag();
    if (s == BE_NEW || s == BE_ACTIVE) {
        mWorldMatrix = mParentNo >= 0 ? mpParent->getJointMatrix(mParentNo) : mpParent->mWorldMatrix;
        mPos = {mWorldMatrix.m[3][0], mWorldMatrix.m[3][1], mWorldMatrix.m[3][2], 0.0f};
        followsParent();
        return;
    }
    setParent(nullptr);
    switch (getEndType()) {
    case 0: finish(); break;
    // Just sets the flag; moveAfter tests it right after this call and ends the effect in the same
    // update.
    case 1: mFlags |= FLAG_END; break;
    case 2: keepHoldOff(); break;
    default: break;
    }
}

// Used while nothing is built: there are no particles to let run out, so the end type is not
// consulted and the unit ends at once.
bool uEffect2D::endForDeadParent() {
    if (!mpParent) return false;
    const uint32_t s = mpParent->getBeFlag();
    if (s == BE_NEW || s == BE_ACTIVE) return false;
    setParent(nullptr);
    end();
    return true;
}

void uEffect2D::move() {
    if (!isBuilt()) {
        if (endForDeadParent()) return;
        // A failed build ends the effect instead of being tried again on each update.
        if (!mpEffect2D || !build()) {
            end();
            return;
        }
    }
    const sEffect* e = IEffect();
    // The kill range ends the effect (asleep in scheduler mode).
    if (e && e->isKilled(getKillNo())) end();
}

// Order matters here: the parent is followed before the flags are read, since losing it may set
// FLAG_END, and a restart comes before the sleep test because restartClock clears FLAG_SLEEP.
void uEffect2D::moveAfter() {
    if (!isBuilt()) {
        endForDeadParent();
        return;
    }
    followParent();
    if (mFlags & FLAG_END) {
        end();
        return;
    }
    if (mFlags & FLAG_RESTART) restart();
    if (mFlags & FLAG_SLEEP) return;
    mpRandom = &mRandom;
    uint32_t steps;
    if (mFlags & FLAG_FIRST) {
        const float w = std::floor(mTimeInterpolationRate);
        // The first update runs mLoopFrame steps, as the rate starts at 1.0: 1 + 30 - 1 gives 30.
        // The effect then appears already 30 steps old.
        steps = uint32_t(std::max(0.0f, w)) + mLoopFrame - 1;
        mFlags &= uint16_t(~FLAG_FIRST);
    } else {
        const sEffect* e = IEffect();
        const float base = e ? e->getBaseFps() : u2MainFps();
        // Adds the effect frames that passed to the fraction left over from last time. An effect
        // at 30 fps under a base of 60, with coefficient and delta of 1, gains 0.5 per update:
        // 0.25 becomes 0.75 and runs no step, then 1.25 runs one and leaves 0.25. A sum below 0 is
        // handled like one that is not finite.
        float acc = mTimeInterpolationRate + (mBaseFps / base) * mDeltaTimeCoef * mDeltaTime;
        // A rate that is not a number runs no steps and keeps the clock where it was.
        if (!std::isfinite(acc) || acc < 0.0f) acc = mTimeInterpolationRate - std::floor(mTimeInterpolationRate);
        mTimeInterpolationRate = acc;
        const float w = std::floor(acc);
        steps = w >= 65535.0f ? 65535u : uint32_t(w);
    }
    // The cap keeps the count within the 16 bits of mSteps; whole steps beyond it are dropped, not
    // carried over.
    mSteps = uint16_t(steps > 65535 ? 65535 : steps);
    mTimeInterpolationRate -= std::floor(mTimeInterpolationRate);
    // The leftover fraction in 256ths, so 0.75 becomes 192.
    mFrameFraction = uint32_t(effectTruncate(mTimeInterpolationRate * 256.0f));
    // A life of 0 means no limit. The test comes before the steps, so a life of 3 at one step per
    // update runs two updates and ends on the third.
    if (mLifeFrame) {
        if (mLifeLeft <= mSteps) {
            mLifeLeft = 0;
            end();
            return;
        }
        mLifeLeft = uint16_t(mLifeLeft - mSteps);
    }
    for (uint32_t s = 0; s < mSteps; ++s) {
        // Counted afresh in each step, so what remains is the number still active after the last
        // one. When no step runs, the old count stays and the effect is not mistaken for finished.
        mGeneratorMoveNum = 0;
        for (uint32_t i = 0; i < mGeneratorNum; ++i) {
            Generator* g = getGenerator(i);
            if ((g->mState & 3) && stepGenerator(g)) ++mGeneratorMoveNum;
        }
    }
    // stepGenerator left mpRandom on the last generator it ran, so it is pointed back at the
    // effect's own state.
    mpRandom = &mRandom;
    if (mGeneratorMoveNum == 0) {
        end();
        return;
    }
    // Advanced once after the loop, so curves timed by mTimer see the same time in all steps of
    // one update.
    if (!(mFlags & FLAG_TIMER_CONTROL)) mTimer += mSteps;
}

// ---- random numbers and clocks ----

uint32_t uEffect2D::randomWord() { return effectRandomInt(*mpRandom); }
float uEffect2D::randomFloat() { return effectRandomFloat(*mpRandom); }

// Picks the clock a curve runs on: generator age, effect timer, global frame or particle age. The
// top bit of the particle age marks it as live and has to be masked off.
uint32_t uEffect2D::getCurveTime(const void* curve, const Generator* g, const Particle* p) const {
    switch (cEffectCurve::timeBase(curve)) {
    case 1: return g->mAge;
    case 2: case 3: return mTimer;
    case 4: {
        const sEffect* e = IEffect();
        return e ? e->getGlobalFrame() : 0;
    }
    default: return p ? p->mAge & 0x7FFFFFFF : 0;
    }
}

// The emission variant has no particle to ask, so what would be particle age falls back to the age
// of the generator.
uint32_t uEffect2D::getEmitCurveTime(const void* curve, const Generator* g) const {
    switch (cEffectCurve::timeBase(curve)) {
    case 2: case 3: return mTimer;
    case 4: {
        const sEffect* e = IEffect();
        return e ? e->getGlobalFrame() : 0;
    }
    default: return g->mAge;
    }
}

// ---- generators ----

uEffect2D::Generator* uEffect2D::getGenerator(uint32_t i) const {
    return i < mGeneratorNum ? reinterpret_cast<Generator*>(mpGeneratorBuff + size_t(i) * kGeneratorSize) : nullptr;
}

// An offset of 0 means the entry has no such block, so null is a normal answer and callers have to
// test for it where the block is optional.
const uint8_t* uEffect2D::block(const Generator* g, uint32_t which) const {
    const uint32_t off = g->mBlock[which & 3];
    return off && mpEffect2D ? mpEffect2D->getBody() + off : nullptr;
}

// An entry needs an emit block and at least one shared bit in both masks. build asks this in
// several passes and numbers the generators by the answers, so the masks must not change while it
// runs.
bool uEffect2D::isEntryEnabled(uint32_t i) const {
    const uint8_t* emit = mpEffect2D ? mpEffect2D->getBlock(mpEffect2D->getEntryWord(i, 0)) : nullptr;
    return emit && (u2At<uint32_t>(emit, 0) & mGroup) && (u2At<uint32_t>(emit, 4) & mMaterial);
}

// Works out the particle count and the bytes per particle before memory is allocated. The sum of
// base, trail, fade and direction parts must match the offsets that bindGenerator hands out, or
// the parts would run into the next particle.
bool uEffect2D::measureEntry(uint32_t i, uint32_t* capacity, uint32_t* stride) const {
    const uint32_t mw = mpEffect2D->getEntryWord(i, 1), fw = mpEffect2D->getEntryWord(i, 2),
                   dw = mpEffect2D->getEntryWord(i, 3);
    const uint8_t* move = mpEffect2D->getBlock(mw);
    const uint32_t type = mw & 0xFF;
    if (!move || type > 4) return false;
    const uint8_t fade = uint8_t(fw & 0xFF);
    const uint32_t fadeBytes = (fw >= 256 && fade >= 1 && fade <= 6) ? 16 : 0;
    *stride = baseSize(type) + trailAreaSize(type, move) + fadeBytes + dirAreaSize(dw & 0xFF);
    const uint32_t cap = u2At<uint32_t>(mpEffect2D->getBlock(mpEffect2D->getEntryWord(i, 0)), 8);
    *capacity = cap > kMaxCapacity ? kMaxCapacity : cap;
    return true;
}

// Also resets the kill number, and build calls this too, so a number set before a build does not
// survive it.
void uEffect2D::releaseGenerators() {
    if (mpGeneratorBuff) {
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpGeneratorBuff);
    }
    mpGeneratorBuff = nullptr;
    mGeneratorBuffSize = 0;
    mControl &= ~CTRL_BUILT;
    setKillNo(0);
    mGeneratorNum = mGeneratorMoveNum = 0;
    mTrailScratchSize = 0;
    // mpRandom may point into the block that was just freed.
    mpRandom = &mRandom;
}

// Measures the enabled entries, allocates one zeroed block, chains the free particles and then
// binds the generators. Failures set a flag telling the cause: nothing to build, no memory, or a
// failed bind.
bool uEffect2D::build() {
    mFlags |= FLAG_FIRST;
    mFlags &= uint16_t(~(FLAG_SLEEP | FLAG_RESTART | FLAG_END | FLAG_FAIL_BIND | FLAG_FAIL_ALLOC | FLAG_FAIL_NOTHING));
    mTimeInterpolationRate = 1.0f;
    mFrameFraction = 256;
    mTimer = 0;
    mLifeLeft = mLifeFrame;
    releaseGenerators();
    const uint32_t entries = mpEffect2D ? mpEffect2D->getEntryCount() : 0;
    uint32_t enabled = 0;
    for (uint32_t i = 0; i < entries; ++i) enabled += isEntryEnabled(i);
    sEffect* e = IEffect();
    // Eight bytes per enabled entry, holding a pair of capacity and stride that the second pass
    // reads back.
    auto* scratch = static_cast<uint32_t*>(enabled && e ? e->getWorkArea(u2JobIndex(), enabled * 8) : nullptr);
    if (!scratch) {
        mFlags |= FLAG_FAIL_NOTHING;
        return false;
    }
    // Generators come first, then one run of particles for each, rounded up to 16: three particles
    // of 200 bytes take 608, not 600. The layout loop below must round the same way.
    uint64_t size = uint64_t(kGeneratorSize) * enabled;
    for (uint32_t i = 0, j = 0; i < entries; ++i) {
        if (!isEntryEnabled(i)) continue;
        if (!measureEntry(i, &scratch[2 * j], &scratch[2 * j + 1])) {
            mFlags |= FLAG_FAIL_NOTHING;
            return false;
        }
        size += u2Round16(uint64_t(scratch[2 * j]) * scratch[2 * j + 1]);
        ++j;
    }
    KxAllocator* a = DTI.getAllocator();
    // Summed in 64 bits: a total past the limit fails rather than wraps.
    void* buff = size <= kMaxBlock && a ? a->alloc(size_t(size), 16, DTI.getClassId()) : nullptr;
    if (!buff) {
        mFlags |= FLAG_FAIL_ALLOC;
        return false;
    }
    std::memset(buff, 0, size_t(size));
    mpGeneratorBuff = static_cast<uint8_t*>(buff);
    mGeneratorBuffSize = uint32_t(size);
    mGeneratorNum = mGeneratorMoveNum = uint16_t(enabled);
    uint32_t at = kGeneratorSize * enabled;
    for (uint32_t j = 0; j < enabled; ++j) {
        Generator* g = getGenerator(j);
        g->mCapacity = uint16_t(scratch[2 * j]);
        g->mStride = uint16_t(scratch[2 * j + 1]);
        g->mState = 3;
        // A placeholder above the last valid move type, which bindGenerator replaces with the real
        // code.
        g->mCode[1] = 5;
        Particle* last = nullptr;
        for (uint32_t k = 0; k < g->mCapacity; ++k) {
            auto* p = reinterpret_cast<Particle*>(mpGeneratorBuff + at + size_t(k) * g->mStride);
            // Links are offsets, and 0 can mean none because the start of the block holds a
            // generator, not a particle.
            p->mPrev = last ? offsetOf(last) : 0;
            if (last) last->mNext = offsetOf(p);
            else g->mFirstFree = offsetOf(p);
            last = p;
        }
        g->mLastFree = last ? offsetOf(last) : 0;
        at += u2Round16(uint64_t(g->mCapacity) * g->mStride);
    }
    mpRandom = &mRandom;
    // Has to be set before setupTargets and the binding, as both take a different path in render
    // target mode.
    if (mpEffect2D->getRenderTargetCount()) mControl |= CTRL_RENDER_TARGET;
    setupTargets();
    for (uint32_t i = 0, j = 0; i < entries; ++i) {
        if (!isEntryEnabled(i)) continue;
        if (!bindGenerator(getGenerator(j), j, i)) {
            mFlags |= FLAG_FAIL_BIND;
            // One unusable entry undoes the whole build, including the generators already bound.
            releaseGenerators();
            return false;
        }
        ++j;
    }
    mpRandom = &mRandom;
    mControl |= CTRL_BUILT;
    return true;
}

void uEffect2D::setupTargets() {
    const uint8_t* b = mpEffect2D->getBody();
    mControl &= ~(0xFu << 16);
    if (isRenderTargetMode()) {
        makeTargets();
        mDrawLayer = 0;
        mControl |= 3u << 16;
        mDrawMode = 1;
    } else {
        mDrawMode = b[0];
        mDrawLayer = b[1] == 1 ? 22 : b[1] == 2 ? 18 : b[1] == 3 ? 14 : 16;
        mControl |= 1u << 16;
    }
    mRTBaseMapColor = u2At<uint32_t>(b, 8);
    mRTNormalMapColor = u2At<uint32_t>(b, 12);
    mRTMaskMapAlpha = b[29];
}

// Splits the four entry words into a code in the low byte and a block offset above it: 0x12003
// gives code 3 and offset 0x120. It then places the optional particle parts, where an offset of 0
// means the part is absent.
bool uEffect2D::bindGenerator(Generator* g, uint32_t j, uint32_t k) {
    for (uint32_t w = 0; w < 4; ++w) {
        const uint32_t word = mpEffect2D->getEntryWord(k, w);
        g->mBlock[w] = word >= 256 ? word >> 8 : 0;
        g->mCode[w] = uint8_t(word & 0xFF);
    }
    g->mEntryIndex = uint16_t(k);
    g->mIndex = uint16_t(j);
    g->mEntryRes = k;
    const uint8_t* move = block(g, 1);
    const uint32_t type = g->mCode[1];
    const uint32_t base = move && type <= 4 ? baseSize(type) : 0;
    const uint32_t trail = trailAreaSize(type, move);
    const uint32_t fade = (g->mBlock[2] && g->mCode[2] >= 1 && g->mCode[2] <= 6) ? 16 : 0;
    g->mTrailOffset = uint16_t(trail ? base : 0);
    g->mFadeOffset = uint16_t(fade ? base + trail : 0);
    g->mDirOffset = uint16_t(dirAreaSize(g->mCode[3]) ? base + trail + fade : 0);
    resetGenerator(g, true);
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(k);
    if (!res || !res->isUsable()) return false;
    if (move && type >= 1 && type <= 3) {
        const uint32_t kind = type == 3 ? move[80] : move[368], n = type == 3 ? move[81] : move[369];
        const uint32_t s = kind >> 4;
        // Subdivision widens a run of 2 or 3 points to 4 first.
        const uint32_t w = s && n >= 2 && n < 4 ? 4 : n;
        // Subdivision puts s extra points into each gap: n = 3 and s = 2 widens to 4 points, then
        // 4 + 2 * 3 = 10. The bytes are 640 + 80 + 32 = 752, and mTrailScratchSize keeps the
        // largest need among the generators.
        const uint32_t v = s ? w + s * (w ? w - 1 : 0) : n, r = s ? u2Round16(uint64_t(w) * 8) : 0;
        if (v) {
            const uint32_t bytes = u2Round16(64ull * v) + u2Round16(8ull * v) + r;
            if (bytes > mTrailScratchSize) mTrailScratchSize = bytes;
        }
    }
    return true;
}

// With full set it makes the choices that last for the life of the generator; without it, just the
// random state, ramps and hold bit are put back. The emit block must exist, which isEntryEnabled
// has made sure of.
void uEffect2D::resetGenerator(Generator* g, bool full) {
    const uint8_t* emit = block(g, 0);
    const uint8_t* move = block(g, 1);
    if (full) {
        const int32_t seed = u2At<int32_t>(emit, 12);
        // A negative seed asks for a fresh one, cut to 12 bits; otherwise the effect looks the
        // same each time it is built.
        if (seed < 0) {
            sEffect* e = IEffect();
            g->mSeed = uint16_t((e ? e->getRandom((mFlags & FLAG_EVENT) != 0) : 0) & 0xFFF);
        } else {
            g->mSeed = uint16_t(seed);
        }
        g->mRandom = g->mSeed;
        mpRandom = &g->mRandom;
        g->mState &= uint16_t(~0x30);
        // Starts the two low mode bits at 2; stepGenerator flips both, so they alternate between 1
        // and 2.
        g->mMode = uint8_t((g->mMode & ~7) | 2 | ((u2At<uint16_t>(emit, 82) & 1) << 2));
        g->mStartWait = uint16_t(u2Pick(emit + 28, randomWord()) + mWaitFrame);
        g->mAge = 0;
        const float r = randomFloat() * u2At<float>(emit, 108) + u2At<float>(emit, 104);
        const float c = std::cos(r), s = std::sin(r);
        const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(g->mShapeRot, m, sizeof m);
        std::memset(g->mParentOrigin, 0, sizeof g->mParentOrigin);
        g->mScreenOrigin[0] = mScreenPos[0] + u2At<float>(emit, 16);
        g->mScreenOrigin[1] = mScreenPos[1] + u2At<float>(emit, 20);
        if (u2At<uint32_t>(emit, 96)) g->mRateSeed = randomWord(), g->mState |= 0x10;
        if (u2At<uint32_t>(emit, 100)) g->mState |= 0x20;
        const uint32_t w24 = move ? u2At<uint32_t>(move, 24) : 0;
        g->mMode = uint8_t((g->mMode & 0x0F) | (((w24 >> 8) & 0xF) << 4));
        // Turns three option words into state values. A word of 6 gives 64 + 1 + 2 = 67, and in
        // render target mode 75, because there the 8 is forced on and bit 16 is ignored.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t d = move ? u2At<uint32_t>(move, 8 * i) : 0;
            uint32_t st = (d & 1) ? 0 : 64;
            if (d & 2) st += 1;
            if (d & 4) st += 2;
            if ((d & 8) || isRenderTargetMode()) st += 8;
            if ((d & 16) && !isRenderTargetMode()) st += 0x200001;
            g->mPassState[i] = i < getPassCount() ? st : 0;
        }
    }
    // Winds the random state back after the draws above, so emission starts from the seed on the
    // first run just as it does after a restart.
    g->mRandom = g->mSeed;
    // A falling ramp starts at the top of its range and a rising one at 0; nextBurst moves it from
    // there.
    g->mBurstAcc = u2At<float>(emit, 48) < 0.0f ? float(u2At<uint16_t>(emit, 42)) : 0.0f;
    g->mIntervalAcc = u2At<float>(emit, 52) < 0.0f ? float(u2At<uint16_t>(emit, 46)) : 0.0f;
    const uint8_t fc = g->mCode[2];
    const uint8_t* fade = block(g, 2);
    const bool envelope = fade && (fc == 1 || fc == 2 || fc == 5 || fc == 6);
    g->mMode = uint8_t((g->mMode & ~8) | ((envelope && (u2At<uint16_t>(fade, 12) & 1)) ? 8 : 0));
}

// Takes the first free slot and appends it to the live list, so the live list stays in order of
// birth. Returns null when the pool is used up.
uEffect2D::Particle* uEffect2D::allocParticle(Generator* g) {
    Particle* p = particleAt(g->mFirstFree);
    if (!p) return nullptr;
    g->mFirstFree = p->mNext;
    if (Particle* n = particleAt(p->mNext)) n->mPrev = 0;
    else g->mLastFree = 0;
    const uint32_t prev = g->mLastLive;
    // mNext has to be read before this wipe, and the wipe also leaves it at 0, as the end of the
    // list needs.
    std::memset(p, 0, g->mStride);
    p->mPrev = prev;
    if (Particle* l = particleAt(prev)) l->mNext = offsetOf(p);
    else g->mFirstLive = offsetOf(p);
    g->mLastLive = offsetOf(p);
    // In mode 4 particles born in the same step share a number; otherwise each gets its own, since
    // mEmitted grows after each birth.
    p->mSerial = (((g->mMode & 4) ? g->mEmitSteps : g->mEmitted) & 0x3FFFFFFF) | 0x80000000u;
    p->mAge = 0x80000000u;
    return p;
}

// Unlinks the particle, clears its live bit and puts it at the end of the free list, so the slot
// freed longest ago is used again first. Returns the next live particle.
uEffect2D::Particle* uEffect2D::freeParticle(Generator* g, Particle* p) {
    Particle* next = particleAt(p->mNext);
    if (Particle* a = particleAt(p->mPrev)) a->mNext = p->mNext;
    else g->mFirstLive = p->mNext;
    if (next) next->mPrev = p->mPrev;
    else g->mLastLive = p->mPrev;
    p->mAge &= 0x7FFFFFFF;
    p->mNext = 0;
    p->mPrev = g->mLastFree;
    if (Particle* l = particleAt(g->mLastFree)) l->mNext = offsetOf(p);
    else g->mFirstFree = offsetOf(p);
    g->mLastFree = offsetOf(p);
    return next;
}

uint32_t uEffect2D::nextBurst(Generator* g, bool interval) {
    const uint8_t* emit = block(g, 0);
    const uint32_t baseAt = interval ? 44 : 40, incAt = interval ? 52 : 48;
    const uint16_t base = u2At<uint16_t>(emit, baseAt), range = u2At<uint16_t>(emit, baseAt + 2);
    const float inc = u2At<float>(emit, incAt);
    float& acc = interval ? g->mIntervalAcc : g->mBurstAcc;
    if (inc == 0.0f) {
        const uint16_t pair[2] = {base, range};
        return pickRandomInRange(pair, randomWord());
    }
    const int32_t l = effectTruncate(acc + float(base));
    if (l < int32_t(base)) return base;
    if (l > int32_t(base) + range) return uint32_t(base) + range;
    acc += inc;
    return uint32_t(l);
}

void uEffect2D::finishEmission(Generator* g) {
    g->mState |= 0x8000;
    g->mEmitState = 5;
    g->mMode &= uint8_t(~8);
}

// A repeat count of 0 means endless. Otherwise the last repeat marks emission as finished, so a
// count of 1 gives a single burst.
void uEffect2D::countRepeat(Generator* g) {
    if (g->mRepeats == 0) {
        g->mEmitState = 2;
        return;
    }
    if (--g->mRepeats) g->mEmitState = 2;
    else g->mState |= 0x8000, g->mEmitState = 5;
}

// Advances the emission states by one step and returns how many particles to emit: 0 starts, 1
// waits, 2 begins a burst, 3 emits, 4 pauses, 5 is finished. A burst of 2 and a pause of 3 emit on
// two steps, rest for three, then emit again.
uint32_t uEffect2D::emitCount(Generator* g) {
    const uint8_t* emit = block(g, 0);
    const bool single = g->mCode[0] == 0;
    uint32_t count = 0;
    switch (g->mEmitState) {
    case 0:
        g->mAge = g->mEmitted = g->mEmitSteps = 0;
        g->mCountdown = g->mStartWait;
        g->mEmitState = 1;
        [[fallthrough]];
    case 1:
        // Returns before the age is raised, so curves on generator age begin when the wait is
        // over. A wait of 0 falls through and emits in this very step.
        if (g->mCountdown) {
            --g->mCountdown;
            return 0;
        }
        g->mRepeats = single ? 1 : uint16_t(u2Pick(emit + 36, randomWord()));
        g->mEmitState = 2;
        [[fallthrough]];
    case 2: {
        // A burst of 0 counts as 1: the countdown is tested after its decrement.
        const uint32_t l = single ? 1 : nextBurst(g, false);
        g->mCountdown = uint16_t(l ? (l > 65535 ? 65535 : l) : 1);
        g->mEmitState = 3;
        [[fallthrough]];
    }
    case 3:
        if (single) count = 1;
        else if (g->mState & 0x10)
            count = uint32_t(std::max(0, cEffectCurve::evalInt(emit + u2At<uint32_t>(emit, 96),
                                                               getEmitCurveTime(emit + u2At<uint32_t>(emit, 96), g),
                                                               g->mRateSeed)));
        else count = u2Pick(emit + 32, randomWord());
        if (--g->mCountdown == 0) {
            if (single) {
                g->mState |= 0x8000, g->mEmitState = 5;
            } else {
                const uint32_t i = nextBurst(g, true);
                g->mCountdown = uint16_t(i > 65535 ? 65535 : i);
                if (g->mCountdown) g->mEmitState = 4;
                else countRepeat(g);
            }
        }
        break;
    case 4:
        if (--g->mCountdown == 0) countRepeat(g);
        break;
    default: break;
    }
    ++g->mAge;
    return count;
}

void uEffect2D::refreshOrigins(Generator* g) {
    const uint8_t* emit = block(g, 0);
    if (mFlags & FLAG_WORLD_POS) {
        const int32_t joint = u2At<int32_t>(emit, 60);
        if (mpParent && joint >= 0) {
            const matrix44& m = mpParent->getJointMatrix(joint);
            g->mParentOrigin[0] = m.m[3][0], g->mParentOrigin[1] = m.m[3][1], g->mParentOrigin[2] = m.m[3][2];
        } else {
            g->mParentOrigin[0] = mPos.x, g->mParentOrigin[1] = mPos.y, g->mParentOrigin[2] = mPos.z;
        }
        g->mParentOrigin[3] = 0.0f;
    }
    g->mScreenOrigin[0] = mScreenPos[0] + u2At<float>(emit, 16);
    g->mScreenOrigin[1] = mScreenPos[1] + u2At<float>(emit, 20);
}

// Runs one step: emit first, then move, so newborn particles are already on the live list when
// moveParticles runs. Returns false once emission is finished and nothing is left alive.
bool uEffect2D::stepGenerator(Generator* g) {
    g->mMode ^= 3;
    mpRandom = &g->mRandom;
    refreshOrigins(g);
    const uint32_t n = emitCount(g);
    for (uint32_t i = 0; i < n; ++i) {
        Particle* p = allocParticle(g);
        // A full pool drops the remaining births of this step; they are not made up for later.
        if (!p) break;
        birth(g, p);
        ++g->mEmitted;
    }
    if (n) ++g->mEmitSteps;
    g->mLiveCount = 0;
    if (g->mFirstLive) moveParticles(g);
    if (g->mLiveCount || !(g->mState & 0x8000)) return true;
    // Clearing the active bits makes moveAfter skip this generator until a restart sets them
    // again.
    g->mState &= uint16_t(~3);
    return false;
}
