/*
 * Draws textured quads at a fixed set of points, one particle per vertex of an rVertices set, with
 * the look taken from one entry of an effect list. Binding an entry checks its data blocks, keeps
 * raw pointers into the list's data and chooses a draw routine from the entry's move type and
 * flags. CTRL_BUILT marks a bound entry: move and draw do nothing without it. Changing the list or
 * the entry number only flags existing particles with STATE_REINIT; the next move redraws their
 * random values before it advances their animation, and draw skips the unit until then. Drawing
 * filters particles by colour, distance, frustum and depth, then queues one packed quad for each
 * that is left.
 */
#include "engine/effect/unit/uSimpleEffect.h"

#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/EffectSprite.h"
#include "engine/effect/effect2d/EffectDepthRange.h"
#include "engine/effect/particle/cParticleManager.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/EffectPropertyAccess.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scenefx/EffectAnimTrack.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uSimpleEffect, uBaseEffect)

namespace {

// No bounds check here: bindEntry must have passed the block through fits for the offsets that are
// read later.
template <class T>
T at(const uint8_t* p, uint32_t off) {
    return loadLE<T>(p + off);
}

// Bytes each move type reads of its particle block.
uint32_t particleBytes(uint32_t moveType) { return moveType == 2 ? 496 : moveType == 20 ? 424 : 392; }
// Each size is the end of the furthest fixed field read: the common block's sphere radius at 96
// ends at 100, the joint offset's z at 40 ends at 44, and the sub-block's last distance at 28 ends
// at 32. Raise them when a later field is read.
constexpr uint32_t kCommonBytes = 100, kJointBytes = 44, kSubBytes = 32;

// The sum is made in 64 bits so a large offset cannot wrap round and pass. A null block, or one
// that starts before the data, counts as not fitting.
bool fits(const rEffectList* l, const uint8_t* block, uint32_t bytes) {
    const uint8_t* d = l->getData();
    return block && block >= d && uint64_t(block - d) + bytes <= l->getDataSize();
}

uSimpleEffect* asSimple(void* o) { return static_cast<uSimpleEffect*>(o); }

} // namespace

// The 16-bit offset at byte 62 counts from the start of this block, not of the list data; 0 means
// there is no sub-block.
const uint8_t* getParamSubBlock62(const uint8_t* block) {
    const uint16_t off = at<uint16_t>(block, 62);
    return off ? block + off : nullptr;
}

uSimpleEffect::uSimpleEffect() = default;

uSimpleEffect::~uSimpleEffect() {
    releaseParticles();
    if (mpVertices) mpVertices->release();
    mpVertices = nullptr;
}

// Gives null when the class has no allocator, as well as when the allocation fails, so newParticle
// has to test the result.
void* uSimpleEffect::allocate(size_t size, size_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, uint32_t(alignment), DTI.getClassId()) : nullptr;
}

// ---- properties ----

namespace {
uint32_t simpleGetListNo(void* o, uint32_t) { return asSimple(o)->getListNo(); }
void simpleSetListNo(void* o, uint32_t v, uint32_t) { asSimple(o)->setListNo(v); }
KxObject* simpleGetVertices(void* o, uint32_t) { return asSimple(o)->getVertices(); }
// Null clears the set, but an object of another class is ignored and the present set stays.
void simpleSetVertices(void* o, KxObject* v, uint32_t) {
    if (!v) asSimple(o)->setVertices(nullptr);
    else if (rVertices* r = kxCast<rVertices>(v)) asSimple(o)->setVertices(r);
}
uint8_t simpleGetOfs(void* o, uint32_t) { return asSimple(o)->isOfsInvalidMode() ? 1 : 0; }
void simpleSetOfs(void* o, uint8_t v, uint32_t) { asSimple(o)->setOfsInvalidMode(v != 0); }
} // namespace

namespace {
const void* simpleGetPos(void* o, void*, uint32_t) { return &asSimple(o)->mPos; }
// w is forced to 0 whatever the caller passes.
void simpleSetPos(void* o, const void* v, uint32_t) {
    const auto* p = static_cast<const vector3*>(v);
    asSimple(o)->mPos = {p->x, p->y, p->z, 0.0f};
}
KxObject* simpleGetList(void* o, uint32_t) { return asSimple(o)->mpEffectList; }
void simpleSetList(void* o, KxObject* v, uint32_t) {
    if (!v) asSimple(o)->setEffectList(nullptr);
    else if (rEffectList* r = kxCast<rEffectList>(v)) asSimple(o)->setEffectList(r);
}
} // namespace

void uSimpleEffect::createPropertyList(KxPropertyList* list) {
    using S = uSimpleEffect;
    using namespace effectprop;
    // Starts from cUnit's list and not from that of the direct base, uBaseEffect; the groups below
    // are added by hand.
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord");
    list->addAccessor(this, PT_VECTOR3, "mPos", &simpleGetPos, &simpleSetPos, PF_SET2 | PF_SET0 | PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Mode");
    list->addAccessor(this, PT_BOOL, "SleepMode", &getSleep<S>, &setSleep<S>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "SchedulerMode", &getMode<S, MODE_SCHEDULER>, &setMode<S, MODE_SCHEDULER>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "EventMode", &getMode<S, MODE_EVENT>, &setMode<S, MODE_EVENT>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "TimerControlMode", &getMode<S, MODE_TIMER_CONTROL>,
                      &setMode<S, MODE_TIMER_CONTROL>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "TextureOmitMode", &getMode<S, MODE_TEXTURE_OMIT>,
                      &setMode<S, MODE_TEXTURE_OMIT>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "VBInvalidMode", &getMode<S, MODE_VB_INVALID>, &setMode<S, MODE_VB_INVALID>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "OfsInvalidMode", &simpleGetOfs, &simpleSetOfs, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Flag");
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "VFR");
    list->addAccessor(this, PT_F32, "mDeltaTimeCoef", &getCoef<S>, &setCoef<S>, PF_ACCESSOR);
    list->addField(this, PT_F32, "mDeltaTimeRate", &mDeltaTimeRate);
    list->addField(this, PT_F32, "mTimeInterpolationRate", &mTimeInterpolationRate);
    list->addField(this, PT_F32, "mBaseFps", &mBaseFps);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Control");
    list->addAccessor(this, PT_U32, "mTimer", &getTimer<S>, &effectprop::setTimer<S>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLoopFrame", &getLoop<S>, &setLoop<S>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mKillNo", &getField<S, 0, 0, 0xFFFF>, &effectprop::setField<S, 0, 0, 0xFFFF>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mCullingGroup", &getField<S, 1, 4, 0xF>, &effectprop::setField<S, 1, 4, 0xF>,
                      PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyNode res;
    res.initCustomAccessor(this, "mpEffectList", "resource", kxPropFn(&simpleGetList), kxPropFn(&simpleSetList),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
    // Kept after mpEffectList: with no list, setListNo takes 0 as the last entry and turns a
    // larger number into 0, so a number set before its list is lost.
    list->addAccessor(this, PT_U32, "mListNo", &simpleGetListNo, &simpleSetListNo, PF_ACCESSOR);
    KxPropertyNode v;
    v.initCustomAccessor(this, "mpVertices", "resource", kxPropFn(&simpleGetVertices), kxPropFn(&simpleSetVertices),
                         PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(v);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Particle");
    // The three counters follow from the particle list, which newParticle, releaseParticles and
    // reinitParticles keep in step, so they are shown but neither edited nor saved.
    list->addField(this, PT_U32, "mParticleNum", &mParticleNum, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mParticleCreateNum", &mParticleCreateNum, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mParticleBuffSize", &mParticleBuffSize, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
}

// ---- binding ----

void uSimpleEffect::unbind() {
    setControl(CTRL_BUILT, false);
    // mEntryState is packed: move type in bits 0-7, primitive in 8-15, draw routine in 16-23. The
    // top byte is kept across a rebind.
    mEntryState = (mEntryState & 0xFF000000u) | kNoMoveType | kDefaultPrimitive << 8;
    mpResourceSet = nullptr;
    mpCommon = mpParticle = mpJoint = nullptr;
}

void uSimpleEffect::setEffectList(rEffectList* list) {
    // Must come before the base call: the block pointers lead into the old list's data, which may
    // not outlive the switch.
    unbind();
    uBaseEffect::setEffectList(list);
    if (list) bindEntry();
    // Existing particles still hold values drawn from the former entry, so they are kept in place
    // but drawn afresh on the next move.
    if (mpParticles) mEntryState |= STATE_REINIT;
}

// A number past the end wraps, so stepping by one works in both directions. With five entries,
// going from 4 to 5 gives 0, and going from 0 down to 0xFFFFFFFF gives 4. An unchanged number
// returns early and binds nothing again.
void uSimpleEffect::setListNo(uint32_t n) {
    if (n == mListNo) return;
    const uint32_t last = mpEffectList && mpEffectList->mListNum ? mpEffectList->mListNum - 1u : 0u;
    if (n > last) mListNo = uint16_t(mListNo == 0 ? last : 0);
    else mListNo = uint16_t(n);
    if (mpEffectList) {
        // bindEntry can refuse an empty list before it reaches its own unbind, so the built flag
        // is dropped here first.
        setControl(CTRL_BUILT, false);
        bindEntry();
    }
    if (mpParticles) mEntryState |= STATE_REINIT;
}

// Binds entry mListNo or refuses it as a whole. On refusal MODE_FAIL_BIND is set and CTRL_BUILT
// stays off, which the callers or unbind have cleared, so no later step reads a half-checked
// block.
bool uSimpleEffect::bindEntry() {
    resetState();
    const rEffectList* l = mpEffectList;
    if (!l || l->mListNum == 0 || mListNo >= l->mListNum) {
        mMode |= MODE_FAIL_BIND;
        return false;
    }
    unbind();
    const uint32_t type = l->getMoveType(mListNo);
    if (type != 0 && type != 2 && type != 20) {
        mMode |= MODE_FAIL_BIND;
        return false;
    }
    const rEffectList::cResourceSet* set = l->getResourceSet(mListNo);
    const uint8_t* common = l->getCommonBlock(mListNo);
    const uint8_t* particle = l->getParticleBlock(mListNo);
    // Decision: an entry without its common or particle block, or a pattern
    // entry (move type 0 or 20) without its animation, is refused: drawing
    // reads all of them. Blocks too short for what is read count as missing.
    const bool needsAnim = type == 0 || type == 20;
    const rEffectAnim* anim = set ? set->getAnim() : nullptr;
    // The size tests must pass before the tests below look inside the blocks; particleBytes
    // depends on the move type because types 2 and 20 read further than type 0.
    bool ok = set && fits(l, common, kCommonBytes) && fits(l, particle, particleBytes(type)) && (!needsAnim || anim);
    // Byte 15 counts the 4-byte seeds that start at 16. Up to 21 seeds end within the 100 bytes
    // already checked, but 30 seeds reach 16 + 120 = 136 and need this second test.
    if (ok) ok = fits(l, common, 16 + 4u * common[15]);
    // Bit 0 of byte 2 says the sub-block may be used. A zero offset is accepted and simply means
    // no distance fade; a block that runs past the data refuses the entry.
    if (ok && (particle[2] & 1)) {
        const uint8_t* sub = getParamSubBlock62(particle);
        ok = !sub || fits(l, sub, kSubBytes);
    }
    if (!ok) {
        mMode |= MODE_FAIL_BIND;
        return false;
    }
    mEntryState = (mEntryState & 0xFF000000u) | type | kDefaultPrimitive << 8;
    mpResourceSet = set;
    mpCommon = common;
    mpParticle = particle;
    const uint8_t* joint = l->getJointBlock(l->getJointNo(mListNo));
    // The joint block is optional: a missing or short one, or one that resolves to the very start
    // of the data, leaves mpJoint null, and drawOrigin then uses mPos alone.
    mpJoint = fits(l, joint, kJointBytes) && joint != l->getData() ? joint : nullptr;
    setupEntry();
    setControl(CTRL_BUILT, true);
    return true;
}

// Works out what stays fixed while the entry is bound: the starting random seed, the draw routine,
// the primitive and the draw state. It reads the blocks unchecked, so bindEntry calls it only
// after its tests, and sets CTRL_BUILT after it.
void uSimpleEffect::setupEntry() {
    sEffect* sys = IEffect();
    const bool event = hasMode(MODE_EVENT);
    const uint32_t seeds = mpCommon[15];
    int32_t seed = at<int32_t>(mpCommon, 16);
    // With 0 or 1 seeds the one at byte 16 is used. With 3 seeds and a random 7, 7 % 3 = 1 picks
    // the seed at byte 20.
    if (seeds >= 2) {
        const uint32_t r = sys ? sys->getRandom(event) : 0;
        seed = at<int32_t>(mpCommon, 16 + 4 * (r % seeds));
    }
    // A negative seed asks for a random one from 0 to 4095. Other seeds are used as stored, so the
    // sequence of particle values starts from the same point on each bind.
    if (seed < 0) seed = int32_t((sys ? sys->getRandom(event) : 0) & 0xFFF);
    mRandom = uint32_t(seed);
    const uint32_t type = getMoveType(), pflags = at<uint32_t>(mpParticle, 4);
    // Routines come in pairs: 0 and 1 for type 0, 2 and 3 for type 2, 4 and 5 for type 20, with 6
    // added for distance fade. Type 2 with a facing bit and fade is 3 + 6 = 9, which draw sends to
    // drawQuads with both flags on. The numbers must match the switch in draw.
    uint32_t routine = 0;
    if (type == 0) routine = (pflags & 0x10000) ? 1 : 0;
    else if (type == 2) routine = (at<uint32_t>(mpParticle, 416) & 0xF00000) ? 3 : 2;
    else routine = (pflags & 0x10000) ? 5 : 4;
    if (mpParticle[2] & 1) {
        const uint8_t* sub = getParamSubBlock62(mpParticle);
        if (sub && (at<uint16_t>(sub, 2) & 0x2000)) routine += 6;
    }
    static const uint8_t kPrim[4] = {16, 20, 18, 14};
    // A byte 1 outside the table falls back to 16.
    const uint32_t prim = mpParticle[1] < 4 ? kPrim[mpParticle[1]] : 16;
    mEntryState = (mEntryState & 0xFF0000FFu) | prim << 8 | routine << 16;
    mStateWord = 0;
    mExtraShaderValue = 0;
    if (!hasMode(MODE_TEXTURE_OMIT)) {
        mExtraShaderValue = at<uint32_t>(mpParticle, 8);
        if (mExtraShaderValue) mStateWord |= 0x80;
        const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
        if (set->mpTexture[2]) mStateWord |= 0x10000;
    }
    mStateWord |= computeDrawState(mpParticle);
    mDrawMode |= mpParticle[0];
}

// ---- particles ----

void uSimpleEffect::setVertices(rVertices* set) {
    releaseParticles();
    // The new reference is taken before the old one is dropped, so setting the same set again
    // cannot free it in between.
    if (set) set->addRef();
    if (mpVertices) mpVertices->release();
    mpVertices = set;
    if (!set) return;
    const uint32_t n = set->getVertexCount();
    uint32_t done = 0;
    for (; done < n; ++done) {
        vector3 v;
        // A vertex that cannot be read, or a failed allocation, stops the loop; the particles made
        // so far stay in use.
        if (!set->getVertex(done, &v)) break;
        Particle* p = newParticle();
        if (!p) break;
        p->mPos = {v.x, v.y, v.z, 0.0f};
        // Initialised now the position is known.
        if (hasControl(CTRL_BUILT)) initParticle(p);
    }
    // With no effect list there is nothing to initialise the particles from yet. The flag leaves
    // that to the first move that finds a built entry.
    if (done == n && !mpEffectList) mEntryState |= STATE_REINIT;
}

// Links at the head, so the list runs backwards: vertices 0, 1, 2 are visited and queued as 2, 1,
// 0. mNo comes from mParticleCreateNum, which releaseParticles does not reset, so numbers go on
// rising when the vertex set is replaced.
uSimpleEffect::Particle* uSimpleEffect::newParticle() {
    void* m = allocate(sizeof(Particle), 16);
    if (!m) return nullptr;
    std::memset(m, 0, sizeof(Particle));
    auto* p = new (m) Particle();
    p->mpNext = mpParticles;
    if (mpParticles) mpParticles->mpPrev = p;
    mpParticles = p;
    p->mNo = mParticleCreateNum++;
    ++mParticleNum;
    mParticleBuffSize = mParticleNum * uint32_t(sizeof(Particle));
    return p;
}

void uSimpleEffect::releaseParticles() {
    KxAllocator* a = DTI.getAllocator();
    while (mpParticles) {
        Particle* p = mpParticles;
        // The next pointer has to be read before the particle is destroyed and its memory freed.
        mpParticles = p->mpNext;
        p->~Particle();
        if (a) a->free(p);
    }
    mParticleNum = 0;
    mParticleBuffSize = 0;
}

// The block holds a base at off and a range at off + 4. Each call uses up one random number, so
// the order of the calls is part of the result for a given seed.
float uSimpleEffect::drawRange(uint32_t off) {
    return at<float>(mpParticle, off) + effectRandomFloat(mRandom) * at<float>(mpParticle, off + 4);
}

// The range is inclusive: base 10, range 3 and a random 7 give 10 + 7 % 4 = 13, the largest value
// possible.
uint32_t uSimpleEffect::drawInt(uint32_t baseAt, uint32_t rangeAt, bool bytes) {
    const uint32_t base = bytes ? mpParticle[baseAt] : at<uint16_t>(mpParticle, baseAt);
    const uint32_t range = bytes ? mpParticle[rangeAt] : at<uint16_t>(mpParticle, rangeAt);
    // Drawing even when the range is 0 keeps the later draws at the same place in the sequence.
    const uint32_t n = effectRandomInt(mRandom);   // drawn even for a range of 0
    return range ? base + n % (range + 1) : base;
}

// Fills a particle from the bound entry, leaving its position alone. All draws share mRandom, so
// moving, adding or removing one changes the values that follow, in this particle and in those
// after it.
void uSimpleEffect::initParticle(Particle* p) {
    p->mFlags |= 1;
    const float start = float(drawInt(84, 86, false));
    const uint32_t flags = randomizeFlips(at<uint16_t>(mpParticle, 80), mRandom);
    const uint16_t pattern = uint16_t(drawInt(82, 83, true));
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    initEffectAnimTrack(&p->mTrack, set->getAnim(), pattern, start, uint16_t(flags),
                        at<float>(mpParticle, 88) * mTimeStep);
    p->mKey[0] = p->mKey[1] = 0;
    setDrawKeyPriority(p->mKey, mpParticle[3], flags, mStateWord);
    p->mKey[0] &= 0x3FFFFFFFu;
    // Stored with 8 fraction bits: 1.5 becomes 384.
    p->mVertexValue = uint16_t(effectTruncate(drawRange(32) * 256.0f));
    const uint32_t colours[2] = {at<uint32_t>(mpParticle, 72), at<uint32_t>(mpParticle, 76)};
    p->mColor = pickColor(colours, mpParticle[64], mRandom);
    if (hasMode(MODE_VB_INVALID)) {
        p->mVertexByte = 0;
    } else {
        // Unlike drawInt, the range here is exclusive, and no number is drawn when it is 0: base 4
        // and range 3 give 4 to 6.
        const uint32_t base = mpParticle[22], range = mpParticle[23];
        p->mVertexByte = uint8_t(range ? base + effectRandomInt(mRandom) % range : base);
    }
    p->mDrawnFrame = start;
    float* v = p->mValue;
    // The slots of mValue change meaning with the move type. For type 2, 0 to 2 are Euler angles
    // and 3 and 4 go to the quad builder as its sizes. For the sprite types slot 2 is the roll in
    // radians; type 20 keeps width and height in 3 and 4 and its pivot in 0 and 1.
    switch (getMoveType()) {
    case 0:
        v[2] = drawRange(368);
        v[3] = drawRange(40);
        v[4] = drawRange(384);
        break;
    case 2: {
        v[0] = drawRange(368);
        v[1] = drawRange(376);
        v[2] = drawRange(384);
        // One scale is drawn and applied to both sizes, so it does not alter their ratio: sizes 3
        // and 5 with a scale of 2 become 6 and 10.
        const float s = drawRange(40);
        v[3] = drawRange(448) * s;
        v[4] = drawRange(456) * s;
        break;
    }
    default: {
        v[2] = drawRange(368);
        const float s = drawRange(40);
        v[3] = drawRange(384) * s;
        v[4] = drawRange(400) * s;
        // Pivot as a fraction of the final size: 0.25 with a width of 40 gives 10, so drawSprites
        // puts the left edge at -10 and the right edge at 30.
        v[0] = at<float>(mpParticle, 416) * v[3];
        v[1] = v[4] * at<float>(mpParticle, 420);
        break;
    }
    }
}

// Draws new values for the existing particles and keeps their positions, including shifts made
// through notify. The count is taken again from the list itself.
void uSimpleEffect::reinitParticles() {
    uint32_t n = 0;
    for (Particle* p = mpParticles; p; p = p->mpNext, ++n) initParticle(p);
    mParticleNum = n;
    mParticleBuffSize = n * uint32_t(sizeof(Particle));
}

void uSimpleEffect::move() {
    if (!hasControl(CTRL_BUILT)) return;
    const sEffect* sys = IEffect();
    // The kill test comes before reinitialising and before the sleep test, so a sleeping unit can
    // still be ended by its kill number.
    if (sys && sys->isKilled(getKillNo())) {
        end();
        return;
    }
    // Done before the sleep test, so particles are already valid when the unit wakes.
    if (mEntryState & STATE_REINIT) {
        reinitParticles();
        mEntryState &= ~uint32_t(STATE_REINIT);
    }
    if (isSleepMode()) return;
    updateDeltaTimeRate();
    stepTime();
    const float effectFps = sys ? sys->getBaseFps() : mBaseFps;
    // Scales the step from the unit's frame rate to the effect system's: a delta of 1 at a base of
    // 60 against 30 gives 2, before the coefficient.
    const float step = mDeltaTime * (mBaseFps / effectFps) * mDeltaTimeCoef;
    // A zero rate can make the step infinite or NaN; the last good step is kept then, so it never
    // reaches the animation tracks.
    if (std::isfinite(step)) mTimeStep = step;
    updateParticles();
    // In timer control mode mTimer is left as it was set from outside.
    if (!hasMode(MODE_TIMER_CONTROL)) mTimer += mStepCount;
}

void uSimpleEffect::updateParticles() {
    for (Particle* p = mpParticles; p; p = p->mpNext)
        if (p->mFlags & 1) updateParticle(p);
}

void uSimpleEffect::updateParticle(Particle* p) {
    // The step is cut to less than one cycle, with its sign kept: 25 frames on a 10-frame pattern
    // become 25 - 2 * 10 = 5, and -25 becomes -5. A frame count of 0 is taken as 1 to avoid
    // dividing by zero.
    const float a = at<float>(mpParticle, 88) * mTimeStep;
    const float k = float(p->mTrack.mFrameCount ? p->mTrack.mFrameCount : 1);
    p->mTrack.mStep = a - std::trunc(a / k) * k;
    p->mTrack.step();
    p->mDrawnFrame = p->mTrack.mFrame;
}

// The first argument is read as a pointer to a vector3 that shifts every particle, so it must be
// null or point to one. The unit's own mPos stays as it is.
void uSimpleEffect::notify(uintptr_t a, uintptr_t b) {
    uBaseEffect::notify(a, b);
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (!d) return;
    for (Particle* p = mpParticles; p; p = p->mpNext) p->mPos.x += d->x, p->mPos.y += d->y, p->mPos.z += d->z;
}

// ---- drawing ----

bool uSimpleEffect::isParticleVisible(cDraw* context, const Particle* p, const vector3& w) const {
    // Tests run from cheap to costly. Particles that have not been initialised, or whose alpha is
    // 0, stop here.
    if (!(p->mFlags & 1) || (p->mColor >> 24) == 0) return false;
    const uint32_t group = getCullingIndex();
    const sEffect* sys = group != kNoCullGroup ? IEffect() : nullptr;
    if (sys) {
        const float* inv = context->getInvViewMatrix();
        // The fourth row of the inverse view matrix is the camera position; with no matrix the
        // world origin stands in.
        const float c[3] = {inv ? inv[12] : 0.0f, inv ? inv[13] : 0.0f, inv ? inv[14] : 0.0f};
        const float dx = c[0] - w.x, dy = c[1] - w.y, dz = c[2] - w.z;
        // Squares are compared to save a root: a limit of 10 units is held as 100.
        if (dx * dx + dy * dy + dz * dz > sys->mCullDist[group].mDistSq) return false;
    }
    // Two flag bits switch on the sphere and the box test separately; with both set, a particle
    // must pass both.
    const uint32_t bits = at<uint32_t>(mpCommon, 8);
    if (bits & 0x1000000) {
        const float s[4] = {w.x, w.y, w.z, at<float>(mpCommon, 96)};
        if (!context->isSphereInFrustum(s)) return false;
    }
    if (bits & 0x2000000) {
        aabb box;
        // The stored corners are offsets from the particle, so the box moves with it but does not
        // turn.
        box.minpos = {w.x + at<float>(mpCommon, 64), w.y + at<float>(mpCommon, 68), w.z + at<float>(mpCommon, 72), 0};
        box.maxpos = {w.x + at<float>(mpCommon, 80), w.y + at<float>(mpCommon, 84), w.z + at<float>(mpCommon, 88), 0};
        if (!context->isAABBInFrustum(&box.minpos.x)) return false;
    }
    return true;
}

void uSimpleEffect::draw(cDraw* context) {
    // While a reinit is pending the particles hold values from another entry, or none, and must
    // not be drawn with this one.
    if (isSleepMode() || !hasControl(CTRL_BUILT) || (mEntryState & STATE_REINIT)) return;
    sPrimitive* prim = IPrimitive();
    cPrim* r = prim ? prim->beginPrim(context, getPrimitiveType(), this) : nullptr;
    if (!r) return;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    r->setTexture(set->mpTexture[0], set->mpTexture[1], set->mpTexture[2], nullptr);
    // Types 0 and 20 share drawSprites, which asks for the move type again itself. The first flag
    // chooses the pivot or facing form, the second the distance fade.
    switch (getDrawRoutine()) {
    case 0: drawSprites(context, r, false, false); break;
    case 1: drawSprites(context, r, true, false); break;
    case 4: drawSprites(context, r, false, false); break;
    case 5: drawSprites(context, r, true, false); break;
    case 6: drawSprites(context, r, false, true); break;
    case 7: drawSprites(context, r, true, true); break;
    case 10: drawSprites(context, r, false, true); break;
    case 11: drawSprites(context, r, true, true); break;
    case 2: drawQuads(context, r, false, false); break;
    case 3: drawQuads(context, r, true, false); break;
    case 8: drawQuads(context, r, false, true); break;
    case 9: drawQuads(context, r, true, true); break;
    default: break;
    }
}

namespace {

// Keeps the low 16 bits, so callers can pass a negative number cast to unsigned: -1 is stored as
// 0xFFFF.
void put16(uint8_t* v, uint32_t off, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + off, &w, 2);
}

} // namespace

// Queues one quad per visible particle. Its four vertices all carry the particle's centre and
// differ only in UV and corner offset, unlike drawQuads, which computes real corner positions.
void uSimpleEffect::drawSprites(cDraw* context, cPrim* r, bool pivot, bool fade) {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const rEffectAnim* anim = set->getAnim();
    const vector3 origin = drawOrigin();
    const float* vp = context->getViewProjMatrix();
    const float* inv = context->getInvViewMatrix();
    const uint8_t* sub = fade ? getParamSubBlock62(mpParticle) : nullptr;
    const bool type20 = getMoveType() == 20;
    const uint32_t blockValue = at<uint32_t>(mpParticle, 12) & 0xFFFF;
    rEffectAnim::Cell cell{};
    // A pattern is at most 16 bits wide, so UINT32_MAX cannot match one and the first particle is
    // sure to look up its cell. A failed lookup is remembered too, in haveCell.
    uint32_t cellPattern = UINT32_MAX, cellFrame = UINT32_MAX;
    bool haveCell = false;
    for (const Particle* p = mpParticles; p; p = p->mpNext) {
        const vector3 w = {p->mPos.x + origin.x, p->mPos.y + origin.y, p->mPos.z + origin.z, 0.0f};
        if (!isParticleVisible(context, p, w)) continue;
        uint32_t colour = p->mColor;
        // Works on the local copy of the colour, so the fade does not build up in the particle
        // from frame to frame.
        if (!drawnColour(inv, w, sub != nullptr, colour)) continue;
        // Neighbours mostly share their pattern and frame: the cell is read again only when they change.
        const uint32_t pattern = uint16_t(p->mTrack.mUser), frameNo = uint32_t(effectTruncate(p->mDrawnFrame));
        if (pattern != cellPattern || frameNo != cellFrame) {
            cellPattern = pattern, cellFrame = frameNo;
            haveCell = anim && anim->getCell(uint16_t(pattern), frameNo, &cell);
        }
        if (!haveCell) continue;
        if (vp && isOutsideDepthRange(vp, w)) continue;
        const int32_t depth = r->getDepthSortKey(&w.x);
        if (depth < 0) continue;
        const uint32_t key0 = p->mKey[0];
        // UV and corners of the four vertices.
        int32_t uv[4][2];
        spriteTexelCorners(cell.x, cell.y, cell.width, cell.height, key0, uv);
        int32_t cx[2], cy[2];   // left/right, top/bottom
        if (!type20) {
            spriteCornerOffsets(cell.width, cell.height, pivot, at<int32_t>(mpParticle, 96),
                                at<int32_t>(mpParticle, 100), cx, cy);
        } else if (!pivot) {
            const int32_t sx = effectTruncate(p->mValue[3]), sy = effectTruncate(p->mValue[4]);
            // Half of each size goes to either side, rounded by the shift: 7 gives -3 and 3. Top
            // is the positive y.
            cx[0] = -(sx >> 1), cx[1] = sx >> 1, cy[0] = sy >> 1, cy[1] = -(sy >> 1);
        } else {
            // With width 40, height 20 and pivot 10, 5 the edges are left -10, right 30, top 5 and
            // bottom -15.
            cx[0] = effectTruncate(-p->mValue[0]), cx[1] = effectTruncate(p->mValue[3] - p->mValue[0]);
            cy[0] = -effectTruncate(-p->mValue[1]), cy[1] = -effectTruncate(p->mValue[4] - p->mValue[1]);
        }
        // The factor is 4096 / (2 * pi), which turns radians into 4096 steps per turn: half a turn
        // gives about 2048.
        const int32_t roll = effectTruncate(p->mValue[2] * 651.8986f);
        // Clears bits 16-25 and the low five bits of the sort key, then puts in the low ten bits
        // of the texture handle and a 4; drawQuads puts in a 3 instead.
        const uint32_t material = (key0 & ~(0x3FFu << 16) & ~0x1Fu) | (r->mTexHandle & 0x3FF) << 16 | 4;
        const uint32_t state = type20 ? (p->mKey[1] & ~0x400000u) : (p->mKey[1] | 0x400000u);
        // What the four vertices share, packed once; then each one's UV and corner.
        uint8_t base[32];
        std::memcpy(base, &w.x, 12);
        std::memcpy(base + 12, &colour, 4);
        put16(base, 20, blockValue);
        // Subtracting 32768 moves an unsigned value into signed 16-bit range: 384 becomes -32384,
        // stored as 0x8180.
        put16(base, 22, uint32_t(p->mVertexValue) - 32768u);
        // The two layouts differ because type 20 has real sizes and needs 16-bit corners at 26 and
        // 28, while type 0 fits byte corners at 28 and 29 and uses 24 to 27 for its scaled value
        // and roll.
        if (!type20) {
            put16(base, 24, uint32_t(effectTruncate(p->mValue[3] * 256.0f - 32768.0f)));
            put16(base, 26, uint32_t((roll & 0xFFF) - 32768));
            base[30] = uint8_t(effectTruncate(float(effectTruncate(p->mValue[4] * 16.0f)) + 128.0f));
            base[31] = p->mVertexByte;
        } else {
            put16(base, 24, uint32_t(roll));
            put16(base, 30, uint32_t(p->mVertexByte) - 128u);
        }
        r->queueQuad(material, state, depth, [&](PrimBufferVertex* out) {
            for (int i = 0; i < 4; ++i) {
                auto* v = reinterpret_cast<uint8_t*>(&out[i]);
                // The shared bytes leave gaps at 16-19 and at 28-29, or 26-29 for type 20; the
                // writes below have to fill them for every vertex.
                std::memcpy(v, base, 32);
                put16(v, 16, uint32_t(uv[i][0]));
                put16(v, 18, uint32_t(uv[i][1]));
                // Bit 0 of i chooses left or right and bit 1 top or bottom, giving top left, top
                // right, bottom left, bottom right, the same order as uv in drawQuads.
                const int32_t x = cx[i & 1], y = cy[i >> 1];
                if (!type20) {
                    v[28] = uint8_t(x);
                    v[29] = uint8_t(y);
                } else {
                    put16(v, 26, uint32_t(x));
                    put16(v, 28, uint32_t(y));
                }
            }
        });
    }
}

vector3 uSimpleEffect::drawOrigin() const {
    // The joint block's offset is added only when there is such a block and the offset is not
    // switched off.
    if (!mpJoint || isOfsInvalidMode()) return mPos;
    return {mPos.x + at<float>(mpJoint, 32), mPos.y + at<float>(mpJoint, 36), mPos.z + at<float>(mpJoint, 40), 0.0f};
}

// Returns false when nothing would show. With fade on, the top byte of colour is replaced by the
// faded alpha, limited to 255.
bool uSimpleEffect::drawnColour(const float* inv, const vector3& w, bool fade, uint32_t& colour) const {
    if (!fade) return (colour >> 24) != 0;
    const int32_t a = fadedAlpha(inv, w, int32_t(colour >> 24));
    if (a <= 0) return false;
    colour = (colour & 0xFFFFFF) | uint32_t(a > 255 ? 255 : a) << 24;
    return true;
}

// Alpha rises between ns and ne, stays whole up to fs and falls to 0 at fe. With ns 10, ne 20 and
// alpha 200, a distance of 15 gives 200 * 5 / 10 = 100. Flags 0x4000 and 0x8000 turn the near and
// far slopes into plain cut-offs.
int32_t uSimpleEffect::fadedAlpha(const float* inv, const vector3& w, int32_t a) const {
    const uint8_t* sub = getParamSubBlock62(mpParticle);
    const float c[3] = {inv ? inv[12] : 0.0f, inv ? inv[13] : 0.0f, inv ? inv[14] : 0.0f};
    const float dx = c[0] - w.x, dy = c[1] - w.y, dz = c[2] - w.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const uint16_t f = at<uint16_t>(sub, 2);
    const float ns = at<float>(sub, 16), ne = at<float>(sub, 20), fs = at<float>(sub, 24), fe = at<float>(sub, 28);
    // This test also guards the divisions below: past it, d < ne means ne is above ns, and d > fs
    // means fe is above fs.
    if (d <= ns || d >= fe) return 0;
    if (d < ne) return (f & 0x4000) ? 0 : effectTruncate(float(a) * (d - ns) / (ne - ns));
    if (d > fs) return (f & 0x8000) ? 0 : effectTruncate(float(a) * (1.0f - (d - fs) / (fe - fs)));
    return a;
}

void uSimpleEffect::drawQuads(cDraw* context, cPrim* r, bool facing, bool fade) {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const rEffectAnim* anim = set->getAnim();
    const vector3 origin = drawOrigin();
    const float* inv = context->getInvViewMatrix();
    const uint32_t orient = at<uint32_t>(mpParticle, 416);
    matrix44 cam;
    cam.setIdentity();
    // Only the camera's rotation is wanted, so its translation is cleared; each particle's
    // position is written in later.
    if (facing && inv) {
        std::memcpy(&cam, inv, sizeof cam);
        cam.m[3][0] = cam.m[3][1] = cam.m[3][2] = 0.0f;
        orthonormalizeAxes(cam, (orient >> 20) & 0xF);
    }
    const int32_t pixel[2] = {at<int32_t>(mpParticle, 96), at<int32_t>(mpParticle, 100)};
    const float scales[4] = {at<float>(mpParticle, 480), at<float>(mpParticle, 484), at<float>(mpParticle, 488),
                             at<float>(mpParticle, 492)};
    const float invW = set->getInvWidth(), invH = set->getInvHeight();
    const uint32_t blockValue = at<uint32_t>(mpParticle, 12) & 0xFFFF;
    for (const Particle* p = mpParticles; p; p = p->mpNext) {
        const vector3 w = {p->mPos.x + origin.x, p->mPos.y + origin.y, p->mPos.z + origin.z, 0.0f};
        if (!isParticleVisible(context, p, w)) continue;
        uint32_t colour = p->mColor;
        if (fade && !drawnColour(inv, w, true, colour)) continue;
        rEffectAnim::Cell cell{};
        const bool hasCell =
            anim && anim->getCell(uint16_t(p->mTrack.mUser), uint32_t(effectTruncate(p->mDrawnFrame)), &cell);
        matrix44 m;
        m.setEuler({p->mValue[0], p->mValue[1], p->mValue[2], 0.0f}, int((orient >> 4) & 0xF));
        // Matrix products depend on order: the flag decides which side the camera rotation stands
        // on relative to the particle's own.
        if (facing) m = (orient & 0x40000000) ? cam * m : m * cam;
        // Written after the product, so that the camera rotation does not turn the position as
        // well.
        m.m[3][0] = w.x, m.m[3][1] = w.y, m.m[3][2] = w.z, m.m[3][3] = 1.0f;
        const int16_t frame[4] = {cell.x, cell.y, cell.width, cell.height};
        vector3 corner[4];
        buildQuadCorners(corner, (orient >> 16) & 0xF, orient & 0xF, pixel, scales, m, p->mValue[3], p->mValue[4],
                         hasCell ? frame : nullptr, at<uint16_t>(mpParticle, 80));
        if ((colour >> 24) == 0) continue;
        // Depth is taken from the first corner, not from the centre as for sprites, so turning a
        // quad can change its sort order.
        const int32_t depth = r->getDepthSortKey(&corner[0].x);
        if (depth < 0) continue;
        // Type 2 may be bound without an animation; the quad then shows the whole texture, 0 to 1.
        float uL = 0, uR = 1, vT = 0, vB = 1;
        if (hasCell) {
            uL = float(cell.x) * invW, uR = float(cell.x + cell.width) * invW;
            vT = float(cell.y) * invH, vB = float(cell.y + cell.height) * invH;
        }
        const uint32_t key0 = p->mKey[0];
        // The flip bits from initParticle swap UV edges only, so the corners stay where they are.
        if (key0 & 0x4000000) std::swap(uL, uR);
        if (key0 & 0x8000000) std::swap(vT, vB);
        const float uv[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
        const uint32_t material = (key0 & ~(0x3FFu << 16) & ~0x1Fu) | (r->mTexHandle & 0x3FF) << 16 | 3;
        r->queueQuad(material, p->mKey[1], depth, [&](PrimBufferVertex* out) {
            for (int i = 0; i < 4; ++i) {
                auto* v = reinterpret_cast<uint8_t*>(&out[i]);
                // Bytes 24 to 30 are not written below, so they have to be cleared here.
                std::memset(v, 0, 32);
                std::memcpy(v, &corner[i].x, 12);
                std::memcpy(v + 12, &colour, 4);
                // UVs are fixed point with 4096 as 1.0: a cell at x 64 with an inverse width of
                // 1/256 gives 0.25, stored as 1024.
                put16(v, 16, uint32_t(effectTruncate(uv[i][0] * 4096.0f)));
                put16(v, 18, uint32_t(effectTruncate(uv[i][1] * 4096.0f)));
                put16(v, 20, blockValue);
                put16(v, 22, uint32_t(p->mVertexValue) - 32768u);
                v[31] = p->mVertexByte;
            }
        });
    }
}
