/*
 * Runs one effect instance, which turns a resource list into a chain of particle generators plus a
 * block of joints that give them their frames. A build happens in setEffectList or, failing that,
 * in move; CTRL_BUILT tells the later passes whether it succeeded. update then settles parents,
 * time and culling before it advances joints, steps generators and counts what is still live, and
 * draw only reads the result. An effect in MODE_EFFECT_UNIT owns a single unit generator and joint
 * and draws nothing itself; effects linked through mpParentEffect depend on it and follow its
 * particles. releaseGenerators undoes a build and is also the exit for a failed one.
 */
#include "engine/effect/unit/uEffect.h"

#include "engine/app/cResource.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleManager.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/EffectMaskProperty.h"
#include "engine/effect/unit/EffectPropertyAccess.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/uModel.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uEffect, uBaseEffect)

namespace {

// A unit in any other state counts as gone. The state is read through the pointer, so the unit's
// memory must still be valid when this is called.
bool isAlive(const cUnit* u) {
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// Falls back to index 0 when there is no sMain or the thread index is negative, so the result can
// always select a work area in allocateJoints.
uint32_t jobIndex() {
    const sMain* m = IMain();
    const int32_t i = m ? m->getJobThreadIndex() : -1;
    return i < 0 ? 0 : uint32_t(i);
}

float rowLength(const matrix44& m, int i) {
    return std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
}

// Brings the three axis rows to unit length in place and, if asked, reports the lengths they had.
// A row of (0, 3, 4) reports 5 and becomes (0, 0.6, 0.8). A row shorter than kEffectEpsilon is
// left as it is, since dividing by it would blow up, but its length is still reported. The
// translation row is not touched.
void normaliseRows(matrix44& m, float* lengths) {
    for (int i = 0; i < 3; ++i) {
        const float l = rowLength(m, i);
        if (lengths) lengths[i] = l;
        if (l >= kEffectEpsilon)
            for (int k = 0; k < 3; ++k) m.m[i][k] /= l;
    }
}

// Clears the translation and the fourth column but keeps any scale in the upper 3x3; callers that
// need a pure rotation have to normalise the rows as well.
matrix44 rotationPart(const matrix44& m) {
    matrix44 r = m;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    r.m[3][3] = 1.0f;
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    return r;
}

} // namespace

// ---- construction ----

uEffect::uEffect() {
    // MODE_START makes the first followParticle call give birth to the followed record; resetState
    // sets it again for each build or restart.
    mMode = MODE_RESET | MODE_START;
    if (sEffect* e = IEffect()) mSerialNo = e->nextSerialNumber();
}

// The generators and the joint block are owned by the effect, so they go with it.
uEffect::~uEffect() { releaseGenerators(); }

// Uses the class's own allocator and returns null when there is none, so the result must be tested
// before an object is constructed in it.
void* uEffect::allocate(size_t size, size_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, static_cast<uint32_t>(alignment), DTI.getClassId()) : nullptr;
}

// Constructs in place on 16-byte aligned class memory. Returns null if the allocation fails;
// otherwise the caller owns the effect until a unit manager takes it, as spawnChildEffect shows.
uEffect* uEffect::createEffectInstance() {
    void* p = allocate(sizeof(uEffect), 16);
    return p ? new (p) uEffect() : nullptr;
}

// Returns true even when out is null, so the result says nothing about whether a sphere was
// written.
bool uEffect::getBoundingSphere(sphere* out) {
    if (out) *out = {{mPos.x, mPos.y, mPos.z}, mBoundingRadius};
    return true;
}

// ---- properties ----

namespace {

// A static_cast from void* adjusts nothing, so the pointer must be the uEffect pointer that
// createPropertyList registers, not a pointer to one of its bases.
uEffect* asEffect(void* o) { return static_cast<uEffect*>(o); }

uint8_t getConst(void* o, uint32_t) { return asEffect(o)->hasMode(uBaseEffect::MODE_CONST_UPDATE) ? 1 : 0; }
void setConst(void* o, uint8_t v, uint32_t) { asEffect(o)->setConstUpdateMode(v != 0); }
KxObject* getParent(void* o, uint32_t) { return asEffect(o)->mpParent; }
// An object that is not a uCoord casts to null and therefore detaches the parent, whereas setList
// below ignores an object of the wrong type.
void setParentProp(void* o, KxObject* v, uint32_t) { asEffect(o)->setParent(kxCast<uCoord>(v)); }
uint32_t getLife(void* o, uint32_t) { return asEffect(o)->mLifeFrame; }
void setLife(void* o, uint32_t v, uint32_t) { asEffect(o)->setLifeFrame(v); }
uint32_t getAxis(void* o, uint32_t) { return asEffect(o)->getAxisType(); }
void setAxis(void* o, uint32_t v, uint32_t) { asEffect(o)->setAxisType(v); }
uint32_t getVolume(void* o, uint32_t) { return asEffect(o)->getParticleVolume(); }
void setVolume(void* o, uint32_t v, uint32_t) { asEffect(o)->setParticleVolume(v); }
const void* getOfs(void* o, void*, uint32_t) { return &asEffect(o)->mOfs; }
void setOfsProp(void* o, const void* v, uint32_t) { asEffect(o)->setOfs(*static_cast<const vector3*>(v)); }
const void* getDirProp(void* o, void*, uint32_t) { return &asEffect(o)->mDir; }
void setDirProp(void* o, const void* v, uint32_t) { asEffect(o)->setDir(*static_cast<const vector3*>(v)); }
const void* get3D(void* o, void*, uint32_t) { return &asEffect(o)->mParticle3DScale; }
// The property is a vector3 but the field has a fourth component, which is written as zero here.
void set3D(void* o, const void* v, uint32_t) {
    const auto* p = static_cast<const vector3*>(v);
    asEffect(o)->mParticle3DScale = {p->x, p->y, p->z, 0.0f};
}

// With the member pointer as a template argument, each 16-bit field gets its own plain function,
// which can be registered as an accessor without extra state.
template <uint16_t uEffect::*M>
uint32_t get16(void* o, uint32_t) {
    return asEffect(o)->*M;
}
// The property is 32 bits wide but the field holds 16, so the upper bits are dropped: 65537 is
// stored as 1.
template <uint16_t uEffect::*M>
void set16(void* o, uint32_t v, uint32_t) {
    asEffect(o)->*M = uint16_t(v);
}
uint32_t getLight(void* o, uint32_t) { return asEffect(o)->mLightPriority; }
// Only the low 8 bits are kept, so 256 is stored as 0.
void setLight(void* o, uint32_t v, uint32_t) { asEffect(o)->mLightPriority = uint8_t(v); }
uint32_t getBuff(void* o, uint32_t) { return asEffect(o)->mGeneratorBuffSize; }


KxObject* getList(void* o, uint32_t) { return asEffect(o)->mpEffectList; }
// Null drops the current list and its generators. An object that is not an rEffectList leaves the
// current list in place.
void setList(void* o, KxObject* v, uint32_t) {
    if (!v) asEffect(o)->setEffectList(nullptr);
    else if (rEffectList* r = kxCast<rEffectList>(v)) asEffect(o)->setEffectList(r);
}

void cmdFinish(void* o) { asEffect(o)->finish(); }
void cmdRestart(void* o) { asEffect(o)->restart(); }
void cmdClear(void* o) { asEffect(o)->clear(); }
void cmdKeepHoldOff(void* o) { asEffect(o)->keepHoldOff(); }

} // namespace

// Extends the list that uCoord fills. Values with side effects or packed storage are registered as
// accessors, so that an edit runs the matching setter; plain floats are exposed directly. Each
// PT_GROUP marker needs its PT_GROUPEND.
void uEffect::createPropertyList(KxPropertyList* list) {
    uCoord::createPropertyList(list);
    // uCoord's "mpParent" goes through setParent here.
    if (KxPropertyNode* n = list->findByName("mpParent")) {
        n->mGetter = kxPropFn(&getParent);
        n->mSetter = kxPropFn(&setParentProp);
        // The inherited node is changed in place instead of adding a second one with the same
        // name. The flag matches the other entries that work through functions.
        n->mFlags |= PF_ACCESSOR;
    }
    list->addMarker(PT_GROUP, "Mode");
    list->addAccessor(this, PT_BOOL, "SleepMode", &effectprop::getSleep<uEffect>, &effectprop::setSleep<uEffect>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "SchedulerMode", &effectprop::getMode<uEffect, MODE_SCHEDULER>, &effectprop::setMode<uEffect, MODE_SCHEDULER>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "EventMode", &effectprop::getMode<uEffect, MODE_EVENT>, &effectprop::setMode<uEffect, MODE_EVENT>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "TimerControlMode", &effectprop::getMode<uEffect, MODE_TIMER_CONTROL>, &effectprop::setMode<uEffect, MODE_TIMER_CONTROL>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "UGInvalidMode", &effectprop::getMode<uEffect, MODE_UG_INVALID>, &effectprop::setMode<uEffect, MODE_UG_INVALID>,
                      PF_ACCESSOR);
    // Goes through setConstUpdateMode instead of the generic mode setter, because the joints'
    // FLAG_EVERY_STEP has to be worked out again when this mode changes.
    list->addAccessor(this, PT_BOOL, "ConstUpdateMode", &getConst, &setConst, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "SeStopMode", &effectprop::getMode<uEffect, MODE_SE_STOP>, &effectprop::setMode<uEffect, MODE_SE_STOP>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "TextureOmitMode", &effectprop::getMode<uEffect, MODE_TEXTURE_OMIT>, &effectprop::setMode<uEffect, MODE_TEXTURE_OMIT>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "VBInvalidMode", &effectprop::getMode<uEffect, MODE_VB_INVALID>, &effectprop::setMode<uEffect, MODE_VB_INVALID>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "ParentSymmetryMode", &effectprop::getMode<uEffect, MODE_PARENT_SYMMETRY>,
                      &effectprop::setMode<uEffect, MODE_PARENT_SYMMETRY>, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Flag");
    list->addAccessor(this, PT_BOOL, "RestartFlag", &effectprop::getMode<uEffect, MODE_RESTART>, &effectprop::setMode<uEffect, MODE_RESTART>, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "ChainResetFlag", &effectprop::getMode<uEffect, MODE_CHAIN_RESET>, &effectprop::setMode<uEffect, MODE_CHAIN_RESET>,
                      PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "VFR");
    list->addAccessor(this, PT_F32, "mDeltaTimeCoef", &effectprop::getCoef<uEffect>, &effectprop::setCoef<uEffect>, PF_ACCESSOR);
    list->addField(this, PT_F32, "mDeltaTimeRate", &mDeltaTimeRate, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_F32, "mTimeInterpolationRate", &mTimeInterpolationRate, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_F32, "mBaseFps", &mBaseFps, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Control");
    list->addAccessor(this, PT_U32, "mAxisType", &getAxis, &setAxis, PF_ACCESSOR);
    // The numeric template arguments select a control word, a bit position and a mask: here the
    // four bits from bit 28 of word 0. Fields in the same word must not overlap, so mKillNo has
    // bits 0 to 15 and mExclusionTrait bits 16 to 23.
    list->addAccessor(this, PT_U32, "mRelationType", &effectprop::getField<uEffect, 0, 28, 0xF>, &effectprop::setField<uEffect, 0, 28, 0xF>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mEndType", &effectprop::getField<uEffect, 1, 0, 0xF>, &effectprop::setField<uEffect, 1, 0, 0xF>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mTimer", &effectprop::getTimer<uEffect>, &effectprop::setTimer<uEffect>, PF_ACCESSOR);
    list->addField(this, PT_F32, "mParticleScale", &mParticleScale);
    list->addAccessor(this, PT_VECTOR3, "mParticle3DScale", &get3D, &set3D, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLoopFrame", &effectprop::getLoop<uEffect>, &effectprop::setLoop<uEffect>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLifeFrame", &getLife, &setLife, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mWaitFrame", &get16<&uEffect::mWaitFrame>, &set16<&uEffect::mWaitFrame>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mChildLoopFrame", &get16<&uEffect::mChildLoopFrame>,
                      &set16<&uEffect::mChildLoopFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mChildLifeFrame", &get16<&uEffect::mChildLifeFrame>,
                      &set16<&uEffect::mChildLifeFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mChildWaitFrame", &get16<&uEffect::mChildWaitFrame>,
                      &set16<&uEffect::mChildWaitFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR3, "mOfs", &getOfs, &setOfsProp, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR3, "mDir", &getDirProp, &setDirProp, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mKillNo", &effectprop::getField<uEffect, 0, 0, 0xFFFF>, &effectprop::setField<uEffect, 0, 0, 0xFFFF>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mExclusionTrait", &effectprop::getField<uEffect, 0, 16, 0xFF>, &effectprop::setField<uEffect, 0, 16, 0xFF>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mParticleVolume", &getVolume, &setVolume, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mFilterVolume", &effectprop::getField<uEffect, 1, 12, 0xF>, &effectprop::setField<uEffect, 1, 12, 0xF>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLifeFrameVolume", &effectprop::getField<uEffect, 1, 16, 0xF>, &effectprop::setField<uEffect, 1, 16, 0xF>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mCullingGroup", &effectprop::getField<uEffect, 1, 4, 0xF>, &effectprop::setField<uEffect, 1, 4, 0xF>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mBoundaryType", &effectprop::getField<uEffect, 1, 20, 0xF>, &effectprop::setField<uEffect, 1, 20, 0xF>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLightPriority", &getLight, &setLight, PF_ACCESSOR);
    list->addField(this, PT_F32, "mGravityCoef", &mGravityCoef);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "ResourceFlag");
    // Shown as an array of booleans over the bits of one mask. isListEntryEnabled reads both masks
    // while generators are being built.
    list->addAccessor(this, PT_BOOL, "Group", &effectMaskBitGet<uEffect, &uEffect::mGroupMask>, &effectMaskBitSet<uEffect, &uEffect::mGroupMask>, PF_ARRAY | PF_ACCESSOR, &effectMaskBitCount, nullptr);
    list->addAccessor(this, PT_BOOL, "Material", &effectMaskBitGet<uEffect, &uEffect::mMaterialMask>,
                      &effectMaskBitSet<uEffect, &uEffect::mMaterialMask>, PF_ARRAY | PF_ACCESSOR, &effectMaskBitCount,
                      nullptr);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyNode res;
    // Assigning the resource goes through setList and so releases the old generators and, outside
    // scheduler mode, builds the new ones at once.
    res.initCustomAccessor(this, "mpEffectList", "resource", kxPropFn(&getList), kxPropFn(&setList), PF_ACCESSOR,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Command");
    list->addEvent(this, "Finish", &cmdFinish);
    list->addEvent(this, "Restart", &cmdRestart);
    list->addEvent(this, "Clear", &cmdClear);
    list->addEvent(this, "KeepHoldOff", &cmdKeepHoldOff);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Generator");
    // These numbers are results of building and stepping, so they have no setter and are neither
    // edited nor saved.
    constexpr uint16_t ro = PF_READONLY | PF_NOSAVE | PF_ACCESSOR;
    list->addAccessor(this, PT_U32, "mGeneratorNum", &get16<&uEffect::mGeneratorNum>, nullptr, ro);
    list->addAccessor(this, PT_U32, "mGeneratorMoveNum", &get16<&uEffect::mGeneratorMoveNum>, nullptr, ro);
    list->addAccessor(this, PT_U32, "mJointNum", &get16<&uEffect::mJointNum>, nullptr, ro);
    list->addAccessor(this, PT_U32, "mJointMoveNum", &get16<&uEffect::mJointMoveNum>, nullptr, ro);
    list->addAccessor(this, PT_U32, "mGeneratorBuffSize", &getBuff, nullptr, ro);
    list->addMarker(PT_GROUPEND, nullptr);
}

// ---- setters ----

void uEffect::setLifeFrame(uint32_t n) {
    // Setting the same length again leaves a running countdown alone; a different one restarts it
    // in full. The stored value keeps 16 bits, and a length of 0 means no limit, because update
    // then skips the countdown.
    if (n == mLifeFrame) return;
    mLifeFrame = mLifeCounter = uint16_t(n);
}

// The mode bit is stored first, since refreshJointFlags reads it.
void uEffect::setConstUpdateMode(bool on) {
    setModeBit(MODE_CONST_UPDATE, on);
    refreshJointFlags();
}

// Attaches or detaches the parent. The new pointer must be stored before refreshJointFlags runs,
// because some joints need refreshing only while they have a parent.
void uEffect::setParent(uCoord* parent) {
    mpParent = parent;
    // Remembers the type test, and getJointMatrix relies on it to cast mpParent to uModel without
    // checking again. Anything that changes mpParent to another live object has to come through
    // here.
    setControl(CTRL_PARENT_MODEL, parent && parent->isKindOf(&uModel::DTI));
    refreshJointFlags();
    // While this flag is set updateJoints leaves the joint frames frozen, so a new parent must
    // clear it.
    setControl(CTRL_PARENT_LOST, false);
}

// The old generators are released before the base class changes the list. The build result is not
// returned: if it fails, or scheduler mode postpones it, CTRL_BUILT stays off and move tries to
// build, ending the effect if that fails.
void uEffect::setEffectList(rEffectList* list) {
    releaseGenerators();
    uBaseEffect::setEffectList(list);
    if (!hasMode(MODE_SCHEDULER)) buildGenerators();
}

// ---- commands ----

void uEffect::finish() {
    // Frees nothing. Generators are only told to finish; in a non-unit effect, update ends the
    // effect once a step leaves none of them live.
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->finish(true);
}

// Reuses the built joints and generators without allocating. Both live counts go back to the full
// number, otherwise update would see no live generator and end the effect.
void uEffect::restart() {
    for (uint32_t i = 0; i < mJointNum; ++i) mpJoints[i].rearm();
    mJointMoveNum = mJointNum;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->restart();
    mGeneratorMoveNum = mGeneratorNum;
    resetState();
}

// Returns to the state of an effect without a list: -1 stands for no followed particle, and masks
// with all bits set exclude no group or material bit.
void uEffect::clear() {
    releaseGenerators();
    uBaseEffect::clear();
    mFollowedParticleNo = -1;
    mGroupMask = mMaterialMask = 0xFFFFFFFFu;
}

// Drops the hold type and marks the generators as held off. followParticle calls this on a child
// when the parent's unit generator carries the same mark, so the state passes down.
void uEffect::keepHoldOff() {
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        g->mType &= ~uint32_t(cParticleManager::TYPE_HOLD);
        g->mFlags |= cParticleManager::STATE_HOLD_OFF;
    }
}

// Extends the base reset with a fresh start: the followed particle is born again and the life
// countdown is refilled. Both restart and buildGenerators come through here.
void uEffect::resetState() {
    uBaseEffect::resetState();
    mMode |= MODE_START;
    mLifeCounter = mLifeFrame;
}

// ---- parents ----

bool uEffect::checkParents() {
    // Tests all three links without stopping at the first dead one, so that no stale pointer is
    // left. A null link is not a failure, which means a loss is reported only once: the next call
    // finds null and returns true. Callers must therefore act on false straight away.
    bool ok = true;
    if (mpParent && !isAlive(mpParent)) mpParent = nullptr, ok = false;
    if (mpOwnerUnit && !isAlive(mpOwnerUnit)) mpOwnerUnit = nullptr, ok = false;
    if (mpParentEffect && !isAlive(mpParentEffect)) mpParentEffect = nullptr, ok = false;
    return ok;
}

// Being alive is not enough, since the same parent object may have been released or rebuilt. A
// release leaves mGeneratorNum at 0, and a rebuild as a unit in a later frame changes mGeneration,
// so either one breaks the link to older children.
bool uEffect::isParentEffectValid() const {
    return mpParentEffect && isAlive(mpParentEffect) && mpParentEffect->mGeneration == mGeneration &&
           mpParentEffect->mGeneratorNum != 0;
}

bool uEffect::isListEntryEnabled(uint32_t i) {
    const sEffect* e = IEffect();
    const rEffectList::cResourceSet* set = mpEffectList->getResourceSet(i);
    // The effect's own exclusion bits are combined with the system-wide ones, and one shared bit
    // is enough to drop the entry: a trait of 0x02 excludes a resource set whose mKind is 0x06. An
    // entry without a resource set passes this test.
    const uint32_t trait = getExclusionTrait() | (e ? e->mExclusionTrait : 0);
    if (set && (trait & set->mKind)) return false;
    // An entry without a common block counts as disabled.
    return mpEffectList->isEntryEnabled(i, mGroupMask, mMaterialMask);
}

// ---- build ----

cParticleManager* uEffect::newGenerator(uint32_t kind) {
    // Creates the generator through its type record. An object that turns out not to be a
    // cParticleManager is deleted here, so null covers an unknown kind, a failed allocation and a
    // wrong type alike; buildGenerators reports them all as MODE_FAIL_MEMORY.
    const KxDTI* r = cParticleManager::getTypeRecord(cParticleManager::Kind(kind));
    KxObject* o = r ? r->newInstance() : nullptr;
    cParticleManager* g = kxCast<cParticleManager>(o);
    if (o && !g) delete o;
    return g;
}

// Builds in a fixed order: decide between unit and plain effect, create and bind generators,
// allocate and set up joints, then prepare the generators on top of them. It chains from
// mpGenerators without freeing what is there, so the list must be empty on entry. A failure
// releases everything made so far and returns false.
bool uEffect::buildGenerators() {
    resetState();
    if (!mpEffectList || mpEffectList->mListNum == 0) {
        mMode |= MODE_FAIL_BIND;
        return false;
    }
    auto fail = [this](uint32_t bit) {
        mMode |= bit;
        releaseGenerators();
        return false;
    };
    sEffect* sys = IEffect();
    // Decided anew for each build, because the list, the parent or MODE_UG_INVALID may have
    // changed since the last one.
    mMode &= ~MODE_EFFECT_UNIT;
    // The generation ties children to one particular build of their parent. A list without a unit
    // generator type gets 0, a child copies its parent's number, and only an effect with neither
    // condition becomes a unit and stamps itself with the global frame. isParentEffectValid
    // compares these numbers.
    if (mpEffectList->getUnitGeneratorType() == 0 || hasMode(MODE_UG_INVALID)) mGeneration = 0;
    else if (mpParentEffect) mGeneration = mpParentEffect->mGeneration;
    else {
        mMode |= MODE_EFFECT_UNIT;
        mGeneration = sys ? sys->getGlobalFrame() : 0;
    }
    mGeneratorNum = 0;
    // Points at the link to be filled next, so generators are chained in the order of the list
    // entries without walking the chain.
    cParticleManager** tail = &mpGenerators;
    if (hasMode(MODE_EFFECT_UNIT)) {
        uint32_t enabled = 0;
        // A unit generator is worth creating only if at least one entry passes the masks, so they
        // are counted before anything is allocated.
        for (uint32_t i = 0; i < mpEffectList->mListNum; ++i) enabled += isListEntryEnabled(i) ? 1 : 0;
        if (!enabled) return fail(MODE_FAIL_NOTHING);
        cParticleManager* g = newGenerator(cParticleManager::KIND_UNIT_GENERATOR);
        if (!g) return fail(MODE_FAIL_MEMORY);
        // Linked before bindEntry runs, so that a failed bind is released along with the rest.
        mpGenerators = g;
        if (!g->bindEntry(this, 0, 0)) return fail(MODE_FAIL_BIND);
        mGeneratorNum = 1;
    } else {
        for (uint32_t i = 0; i < mpEffectList->mListNum; ++i) {
            if (!isListEntryEnabled(i)) continue;
            // The persistent move type takes precedence over the generator kind. Among the
            // remaining entries, kind 1 gives a plain generator and any other value a looping one.
            const uint32_t kind = mpEffectList->getMoveType(i) == rEffectList::kPersistentNode ? cParticleManager::KIND_NODE
                                  : mpEffectList->getGeneratorKind(i) == 1 ? cParticleManager::KIND_GENERATOR
                                                                           : cParticleManager::KIND_LOOP_GENERATOR;
            cParticleManager* g = newGenerator(kind);
            if (!g) return fail(MODE_FAIL_MEMORY);
            *tail = g;
            tail = &g->mpNext;
            g->mEntryNo = uint16_t(i);
            g->mJointNo = uint16_t(mpEffectList->getJointNo(i));
            // The last argument counts the generators made so far, while mEntryNo keeps the
            // position in the list. With entry 1 of three disabled, entry 2 is bound as generator
            // 1.
            if (!g->bindEntry(this, i, mGeneratorNum)) return fail(MODE_FAIL_BIND);
            ++mGeneratorNum;
        }
        if (!mGeneratorNum) return fail(MODE_FAIL_NOTHING);
    }
    // The joint layout depends on the joint number and buffer size of each generator, so this
    // comes after the loop above. Whichever step fails has already set its own failure bit.
    if (!allocateJoints() || !setupJoints()) {
        releaseGenerators();
        return false;
    }
    mDrawWorkSize = 0;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        g->prepareBuild();
        g->setupParameters();
        g->prepareFrame();
        g->resetSequence();
        if (!g->allocateBuffers()) {
            releaseGenerators();
            return false;
        }
        // The total already holds the joint block and the joints' extras, so after this loop it
        // also covers the generators' extras.
        mGeneratorBuffSize += g->mExtraSize;
        mDrawMode |= g->mPassMask;
    }
    mGeneratorMoveNum = mGeneratorNum;
    refreshJointFlags();
    // Set last, so that move, updateChildLink and update treat the effect as unbuilt until every
    // step has succeeded.
    setControl(CTRL_BUILT, true);
    return true;
}

// Generators are deleted before the joint block, because they point into it for their joint and
// their particle buffer. With nothing built it only resets the fields.
void uEffect::releaseGenerators() {
    while (mpGenerators) {
        cParticleManager* g = mpGenerators;
        mpGenerators = g->mpNext;
        delete g;
    }
    if (mpJoints) {
        // The extras are allocated separately by allocateExtras, so freeing the block alone would
        // leak them.
        for (uint32_t i = 0; i < mJointNum; ++i) mpJoints[i].releaseExtras();
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpJoints);
    }
    mpJoints = nullptr;
    // The followed particle lies inside the joint block that was just freed, so only the pointer
    // is dropped.
    mpFollowed = nullptr;
    setControl(CTRL_BUILT, false);
    mDrawWorkSize = 0;
    mGeneratorNum = mGeneratorMoveNum = mJointNum = mJointMoveNum = 0;
    // The kill number goes as well, so a caller that wants one has to set it after setEffectList.
    setKillNo(0);
}

// A unit effect gets a single joint. Otherwise one block holds the joints in use, then the
// particle buffers of the generators, then room for a followed particle, so one free releases them
// all. Failures set a mode bit and return false; the caller cleans up.
bool uEffect::allocateJoints() {
    KxAllocator* a = DTI.getAllocator();
    if (hasMode(MODE_EFFECT_UNIT)) {
        void* p = a ? a->alloc(sizeof(cJoint), 16, DTI.getClassId()) : nullptr;
        if (!p) {
            mMode |= MODE_FAIL_MEMORY;
            mJointNum = mJointMoveNum = 0;
            return false;
        }
        mpJoints = new (p) cJoint();
        mJointNum = mJointMoveNum = 1;
        mGeneratorBuffSize = sizeof(cJoint);
        mpJoints->initForUnit(this);
        mpGenerators->mJointSlot = 0;
        mpGenerators->mpJoint = mpJoints;
        return true;
    }
    const uint32_t joints = mpEffectList->mJointNum;
    sEffect* sys = IEffect();
    // Scratch memory for the current job thread, four bytes for each joint of the list. A list
    // with no joints gets no table and so counts as a failed bind.
    auto* table = static_cast<int32_t*>(sys && joints ? sys->getWorkArea(jobIndex(), joints * 4) : nullptr);
    if (!table) {
        mMode |= MODE_FAIL_BIND;
        return false;
    }
    // -1 marks a joint that no generator uses; such joints get no slot and no memory.
    for (uint32_t j = 0; j < joints; ++j) table[j] = -1;
    const uint32_t extra = mpParentEffect ? uint32_t(sizeof(cFollowedParticle)) : 0;
    uint32_t slots = 0;
    uint64_t buffers = 0;
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        // The scratch table has exactly one word per joint of the list.
        if (g->mJointNo >= joints) {
            mMode |= MODE_FAIL_BIND;
            return false;
        }
        // Slots are handed out in order of first use and shared by generators on the same joint.
        // Generators on joints 5, 2 and 5 get slots 0, 1 and 0, so two cJoint objects are enough.
        if (table[g->mJointNo] < 0) table[g->mJointNo] = int32_t(slots++);
        g->mJointSlot = uint16_t(table[g->mJointNo]);
        // Each buffer is rounded up to 16 bytes, so 20 becomes 32. The loop that hands out the
        // buffers must round the same way.
        buffers += (g->mBufferSize + 15u) & ~15u;
    }
    // Summed in 64 bits and checked against 0x7FFFFFFF before the cast, so a huge list fails the
    // allocation instead of wrapping to a small size.
    const uint64_t total = uint64_t(slots) * sizeof(cJoint) + buffers + extra;
    void* p = a && total <= 0x7FFFFFFF ? a->alloc(uint32_t(total), 16, DTI.getClassId()) : nullptr;
    if (!p) {
        mMode |= MODE_FAIL_MEMORY;
        mJointNum = mJointMoveNum = 0;
        mGeneratorBuffSize = 0;
        return false;
    }
    // Particle buffers must start zeroed, and this has to come before the joints are constructed
    // or it would wipe them.
    std::memset(p, 0, size_t(total));
    mpJoints = static_cast<cJoint*>(p);
    for (uint32_t s = 0; s < slots; ++s) new (&mpJoints[s]) cJoint();
    mJointNum = mJointMoveNum = uint16_t(slots);
    mGeneratorBuffSize = uint32_t(total);
    for (uint32_t j = 0; j < joints; ++j)
        if (table[j] >= 0) mpJoints[table[j]].init(this, j, uint32_t(table[j]));
    // Buffers start right behind the last joint. Walking the generators in the same order and with
    // the same rounding as the size pass leaves area exactly where the followed particle goes.
    uint8_t* area = reinterpret_cast<uint8_t*>(mpJoints + slots);
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
        g->mpJoint = &mpJoints[g->mJointSlot];
        if (g->mBufferSize) {
            g->setParticleBuffer(area);
            area += (g->mBufferSize + 15u) & ~15u;
        }
    }
    // Exists only for a child of another effect. A non-null mpFollowed is what makes update take
    // the position from a particle instead of from updateWorldMatrix.
    mpFollowed = extra ? new (area) cFollowedParticle() : nullptr;
    return true;
}

// Prepares each joint and computes its first frame. The extras and the seed come before the block
// is read, and the frame comes last because it uses the results. A failure leaves partly prepared
// joints for releaseGenerators.
bool uEffect::setupJoints() {
    for (uint32_t s = 0; s < mJointNum; ++s) {
        cJoint* j = &mpJoints[s];
        if (!j->allocateExtras()) {
            mMode |= MODE_FAIL_MEMORY;
            return false;
        }
        mGeneratorBuffSize += j->mExtraSize;
        j->pickSeed();
        j->setupFromBlock();
        updateJoints(j);
        // The previous position starts at the current one and the delta at zero, so that placing
        // the joint does not look like movement on the first step.
        j->mPrevPos = {j->mMatrix.m[3][0], j->mMatrix.m[3][1], j->mMatrix.m[3][2], 0.0f};
        j->mDelta = {0.0f, 0.0f, 0.0f, 0.0f};
        j->mRandom = j->getSeed();
    }
    return true;
}

// Works out which joints must be recomputed even in an update without a step; refreshJoints and
// update read the flag. It is rebuilt from its conditions each time, so it can also be taken away
// when the constant update mode ends or the parent is removed.
void uEffect::refreshJointFlags() {
    for (uint32_t s = 0; s < mJointNum; ++s) {
        cJoint* j = &mpJoints[s];
        bool every = hasMode(MODE_CONST_UPDATE) || (j->mFlags & 0x72) != 0;
        // This bit of the block asks for refreshing only relative to a parent, so it has no effect
        // on a free-standing effect.
        if (!every && (j->mBlock[4] & 8) && (mpParent || mpParentEffect)) every = true;
        j->mFlags = every ? (j->mFlags | cJoint::FLAG_EVERY_STEP) : (j->mFlags & ~uint32_t(cJoint::FLAG_EVERY_STEP));
    }
}

// ---- joints ----

const matrix44& uEffect::getJointMatrix(int32_t joint) {
    // The number is matched against the generators' mEntryNo, not against a joint slot. When
    // nothing matches, the caller gets the effect's own world matrix.
    if (joint >= 0 && joint < int32_t(mGeneratorNum))
        for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
            if (g->mEntryNo == uint32_t(joint) && g->mpJoint) return g->mpJoint->mMatrix;
    return mWorldMatrix;
}

const matrix44& uEffect::getJointMatrix(int32_t joint, bool symmetric) {
    // Without a parent, or with a negative joint number, the effect's own frame stands in for the
    // parent joint.
    if (!mpParent || joint < 0) return mEffectMatrix;
    // For a symmetric joint on a model parent, the frame comes from the joint named as partner in
    // mSymmetry. A value of 0xFF means there is no partner; then, or when the partner can't be
    // found, the lookup falls through to the joint itself.
    if (hasControl(CTRL_PARENT_MODEL) && hasMode(MODE_PARENT_SYMMETRY) && symmetric) {
        const auto* model = static_cast<uModel*>(mpParent);
        if (const uModel::Joint* j = model->getJointByNo(uint32_t(joint)))
            if (j->mSymmetry != 0xFF)
                if (const uModel::Joint* s = model->getJoint(j->mSymmetry)) return s->getWorldMatrix();
    }
    return mpParent->getJointMatrix(joint);
}

const matrix44& uEffect::getJointSecondMatrix(int32_t joint, bool symmetric) {
    return getJointMatrix(joint, symmetric);
}

// Computes the world matrix of a joint's first or second frame from its local transform and the
// parent matrix. The mode bits decide how much of the parent's rotation and scale is taken over.
void uEffect::updateJointFrame(cJoint* j, bool second) {
    matrix44 rot;
    vector3 pos;
    if (second) j->getSecondLocalTransform(rot, pos);
    else if (j->isAnimated()) j->getAnimatedLocalTransform(rot, pos, mTimeInterpolationRate);
    else j->getLocalTransform(rot, pos);
    // One byte packs both modes, from the top of mFlags for the first frame and the bottom of
    // mState for the second. A value of 0x23 gives parent mode 3 and scale mode 2.
    const uint32_t modes = second ? (j->mState & 0xFF) : ((j->mFlags >> 24) & 0xFF);
    const uint32_t parentMode = modes & 0xF, scaleMode = (modes >> 4) & 0xF;
    // A mirrored joint has its local x offset negated, matching the partner joint that
    // getJointMatrix chose.
    const float sign = (j->mFlags & cJoint::FLAG_MIRRORED) ? -1.0f : 1.0f;
    matrix44& out = second ? j->mMatrix2 : j->mMatrix;
    // Mode 3 ignores the parent altogether: the local transform is taken as the world transform,
    // and mWorldScale is not applied.
    if (parentMode == 3) {
        out = rot;
        out.m[3][0] = sign * pos.x, out.m[3][1] = pos.y, out.m[3][2] = pos.z, out.m[3][3] = 1.0f;
        return;
    }
    const bool symmetric = (j->mFlags & cJoint::FLAG_SYMMETRIC) != 0;
    // Taken as a copy, because the rows may be normalised below and the parent's own matrix must
    // stay unchanged.
    matrix44 p = second ? getJointSecondMatrix(int32_t(j->mWord2), symmetric) : getJointMatrix(j->mJointNo, symmetric);
    // Modes 0 and 2 strip the parent's scale from the matrix, and mode 0 moves it into mWorldScale
    // instead. With a parent x axis of length 2, a world scale of 1 and a local x of 3, mode 0
    // gives a scale of 2 and an offset of 6 along the parent's axis. The second frame doesn't
    // multiply the scale in again.
    if (scaleMode == 0 || scaleMode == 2) {
        float len[3];
        normaliseRows(p, len);
        if (scaleMode == 0 && !second) j->mWorldScale = {j->mWorldScale.x * len[0], j->mWorldScale.y * len[1],
                                                          j->mWorldScale.z * len[2], 0.0f};
    }
    const vector3& s = j->mWorldScale;
    const vector3 local = {sign * pos.x * s.x, pos.y * s.y, pos.z * s.z, 0.0f};
    const vector3 at = transformPoint(local, p);
    // In mode 2 the joint moves with its parent but keeps its own orientation.
    if (parentMode == 2) {
        out = rot;
    } else {
        out = rot * rotationPart(p);
        // In other scale modes the parent matrix still carries its scale; normalising removes it
        // from the axes of the result.
        normaliseRows(out, nullptr);
    }
    // Written last, since both branches above replace the whole matrix including its translation
    // row.
    out.m[3][0] = at.x, out.m[3][1] = at.y, out.m[3][2] = at.z, out.m[3][3] = 1.0f;
}

void uEffect::updateJoints(cJoint* j) {
    // With the parent lost, the joints keep the last frame they had.
    if (hasControl(CTRL_PARENT_LOST)) return;
    // Mirroring needs all three conditions, the same ones under which getJointMatrix looks for a
    // partner joint. Keep the two in step, or the offset and the frame will disagree.
    const bool mirror = hasControl(CTRL_PARENT_MODEL) && hasMode(MODE_PARENT_SYMMETRY) &&
                        (j->mFlags & cJoint::FLAG_SYMMETRIC);
    j->mFlags = mirror ? (j->mFlags | cJoint::FLAG_MIRRORED) : (j->mFlags & ~uint32_t(cJoint::FLAG_MIRRORED));
    updateJointFrame(j, false);
    if (j->mFlags & cJoint::FLAG_SECOND) updateJointFrame(j, true);
    if (!(j->mFlags & cJoint::FLAG_CAMERA)) return;
    sCamera* cams = ICamera();
    if (!cams) return;
    const uint32_t views = getDrawView();
    // Looks for the first viewport that is in the draw view mask and has a camera, and turns the
    // joint by that camera's orientation.
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) {
        uCamera* cam = cams->getViewport(i).mpCamera;
        if (!(views & (1u << i)) || !cam) continue;
        matrix44 view;
        cam->getViewMatrix(view);
        // The inverse of the view's rotation is its transpose.
        matrix44 inv = rotationPart(view);
        for (int r = 0; r < 3; ++r)
            for (int c = r + 1; c < 3; ++c) std::swap(inv.m[r][c], inv.m[c][r]);
        for (matrix44* m : {&j->mMatrix, &j->mMatrix2}) {
            if (m == &j->mMatrix2 && !(j->mFlags & cJoint::FLAG_SECOND)) break;
            // rotationPart clears the translation, so it is saved first and put back; the joint
            // turns in place.
            const float t[3] = {m->m[3][0], m->m[3][1], m->m[3][2]};
            *m = rotationPart(*m) * inv;
            m->m[3][0] = t[0], m->m[3][1] = t[1], m->m[3][2] = t[2];
        }
        // One joint matrix can serve only one camera, so the search stops at the first match even
        // when several views are drawn.
        break;
    }
}

// Runs once per step, before the generators, so that they see the joint's new frame. mDelta is the
// movement within this one step: going from x = 1 to x = 3 gives 2.
void uEffect::advanceJoints() {
    for (uint32_t s = 0; s < mJointNum; ++s) {
        cJoint* j = &mpJoints[s];
        if (!(j->mFlags & cJoint::FLAG_ACTIVE)) continue;
        j->moveMotion();
        const vector3 before = j->position();
        updateJoints(j);
        const vector3 after = j->position();
        j->mDelta = {after.x - before.x, after.y - before.y, after.z - before.z, 0.0f};
        j->updateWait();
    }
}

// Runs after the generators have stepped. A joint stays active only while a generator on its slot
// still has one of its three lowest flag bits set; otherwise advanceJoints and refreshJoints skip
// it from then on.
void uEffect::countJoints() {
    uint16_t live = 0;
    for (uint32_t s = 0; s < mJointNum; ++s) {
        cJoint* j = &mpJoints[s];
        if (!(j->mFlags & cJoint::FLAG_ACTIVE)) continue;
        // Recorded after the step's generators have used the old value, ready for the next step.
        j->mPrevPos = {j->mMatrix.m[3][0], j->mMatrix.m[3][1], j->mMatrix.m[3][2], 0.0f};
        bool used = false;
        for (cParticleManager* g = mpGenerators; g && !used; g = g->mpNext)
            used = g->mJointSlot == s && (g->mFlags & 7) != 0;
        if (used) ++live;
        else j->mFlags &= ~uint32_t(cJoint::FLAG_ACTIVE);
    }
    mJointMoveNum = live;
}

// Recomputes frames in an update that has no step, for active joints marked with FLAG_EVERY_STEP.
// Motion and wait counters are left alone, since no time has passed for them.
void uEffect::refreshJoints() {
    for (uint32_t s = 0; s < mJointNum; ++s) {
        cJoint* j = &mpJoints[s];
        if ((j->mFlags & (cJoint::FLAG_ACTIVE | cJoint::FLAG_EVERY_STEP)) !=
            (cJoint::FLAG_ACTIVE | cJoint::FLAG_EVERY_STEP))
            continue;
        const vector3 old = j->position();
        const vector4 oldDelta = j->mDelta;
        updateJoints(j);
        const vector3 now = j->position();
        // Measures from where the previous delta began, so the movement adds up. With an old x of
        // 5, an old delta of 2 and a new x of 6, the origin is 3 and the delta becomes 3. Within
        // update the deltas have just been zeroed, so it is simply the new movement.
        j->mDelta = {now.x - (old.x - oldDelta.x), now.y - (old.y - oldDelta.y), now.z - (old.z - oldDelta.z), 0.0f};
    }
}

// Gives a child effect the position and direction of a particle of its parent's unit generator.
// The child keeps its own copy of that particle and has the parent's generator give birth to it
// and move it, so it reads no particle out of the parent's buffer.
void uEffect::followParticle() {
    cParticleManager* u = mpParentEffect ? mpParentEffect->mpGenerators : nullptr;
    if (!u || !mpFollowed) return;
    ParticleHeader& r = mpFollowed->mRecord;
    if (hasMode(MODE_START)) {
        // A new particle, as a birth makes one; the serial is the seed the
        // unit generator gave this child.
        r.mFlags = (r.mFlags & ~(0x1000000u | 0xFF0000u | 0x8000000u)) | 0x2000000u | 0x4000000u;
        r.mIndex = 0;
        r.mSerial = uint16_t(mFollowedParticleNo);
        r.mAge = 0;
        r.mFlags2 = 0;
        r.mpUnit = nullptr;
        u->birthChild(&r, mpFollowed->emitter(), mBirthFraction);
        // Cleared so that the birth happens once per start, while MODE_FOLLOWED_ALIVE is set so
        // that the particle's death is handled once.
        mMode &= ~MODE_START;
        mMode |= MODE_FOLLOWED_ALIVE;
    }
    // The copy moves by the child's own step count, which keeps it in time with the child's
    // generators.
    for (uint32_t i = 0; i < mStepCount; ++i) u->moveChild(&r, mpFollowed->emitter());
    // The particle's end, or a finish event on the parent's generator, finishes the child's
    // generators. The mode bit keeps finish from being sent again on each later update.
    if ((r.mFlags & 1) || (u->mFlags & cParticleManager::STATE_FINISH_EVENT)) {
        if (hasMode(MODE_FOLLOWED_ALIVE)) {
            finish();
            mMode &= ~MODE_FOLLOWED_ALIVE;
        }
    } else if (u->mFlags & cParticleManager::STATE_HOLD_OFF) {
        keepHoldOff();
    }
    vector4 p;
    // Blends between steps, so the child moves smoothly even in an update without a step.
    lerpParticlePosition(&r, p, mTimeInterpolationRate);
    mPos = {p.x, p.y, p.z, 0.0f};
    const matrix44 uj = u->mpJoint ? rotationPart(u->mpJoint->mMatrix) : kIdentityMatrix;
    // Axis type 6 keeps the rotation it was given; other types turn along the particle when its
    // 0x80 flag is set.
    if (getAxisType() != 6 && (r.mFlags & 0x80)) {
        // The flight shapes keep a velocity; the others their direction.
        const uint32_t shape = u->getEmitterShape();
        const bool flight = shape == 1 || shape == 2 || shape == 9 || shape == 10;
        const vector4 w = flight ? reinterpret_cast<const FlightEmitterRecord*>(mpFollowed->mEmitter)->mVelocity
                                 : mpFollowed->emitter()->mDirection;
        vector3 v = {w.x, w.y, w.z, 0.0f};
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A vector too short to normalise is passed on unchanged instead of being divided by
        // almost zero.
        if (l >= kEffectEpsilon) v = {v.x / l, v.y / l, v.z / l, 0.0f};
        // Without flag 0x100 the vector is relative to the unit's joint and is rotated by it; with
        // the flag it is used as it stands.
        if (!(r.mFlags & 0x100)) v = transformVector(v, uj);
        setDir(v);
    }
    // Combines the effect's own rotation with that of the unit's joint. The translation is then
    // overwritten with the particle's position, so the joint contributes no offset.
    mEffectMatrix = effectFrame(mQuat, {0.0f, 0.0f, 0.0f, 0.0f}) * uj;
    mEffectMatrix.m[3][0] = mPos.x, mEffectMatrix.m[3][1] = mPos.y, mEffectMatrix.m[3][2] = mPos.z;
    mEffectMatrix.m[3][3] = 1.0f;
    applyWorldFromEffectMatrix();
}

// Takes a pointer to a displacement in the first argument and shifts the stored positions by it;
// null means nothing to shift. Previous positions move together with the current ones, or the
// shift would read as a sudden movement. mDelta is a difference and stays as it is.
void uEffect::notify(uintptr_t a, uintptr_t b) {
    uBaseEffect::notify(a, b);
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (!d) return;
    if (mpFollowed)
        for (vector4& p : mpFollowed->mRecord.mPos) p.x += d->x, p.y += d->y, p.z += d->z;
    for (uint32_t s = 0; s < mJointNum; ++s) {
        cJoint* j = &mpJoints[s];
        if (!(j->mFlags & cJoint::FLAG_ACTIVE)) continue;
        for (matrix44* m : {&j->mMatrix, &j->mMatrix2}) m->m[3][0] += d->x, m->m[3][1] += d->y, m->m[3][2] += d->z;
        j->mPrevPos.x += d->x, j->mPrevPos.y += d->y, j->mPrevPos.z += d->z;
    }
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
        if (g->mFlags & cParticleManager::STATE_ACTIVE) g->translate(*d);
}

// ---- passes ----

void uEffect::move() {
    // Builds here when setEffectList didn't. Parents are checked first, because the build reads
    // them. An effect that has no list yet simply waits.
    if (!hasControl(CTRL_BUILT)) {
        if (!checkParents()) {
            end();
            return;
        }
        if (mpEffectList && !buildGenerators()) {
            end();
            return;
        }
    }
    const sEffect* e = IEffect();
    // Tested in every pass, so effects sharing a kill number can be ended together through the
    // effect system.
    if (e && e->isKilled(getKillNo())) end();
}

void uEffect::updateChildLink() {
    if (!hasControl(CTRL_BUILT) && !checkParents()) {
        end();
        return;
    }
    // The unit zeroes its count here and each valid child then adds one, so the count holds only
    // if the parent runs before its children in this pass.
    if (hasMode(MODE_EFFECT_UNIT)) {
        mLiveChildren = 0;
        return;
    }
    if (!mpParentEffect) return;
    // A child that has lost its unit is removed with kill here, while update uses end for the same
    // case.
    if (isParentEffectValid()) ++mpParentEffect->mLiveChildren;
    else kill();
}

// The order matters: links and inherited settings first, then the frame, culling and restart, then
// time, and only then joints and generators. Each early return leaves the effect unstepped for
// this update.
void uEffect::update() {
    if (!hasControl(CTRL_BUILT)) {
        if (!checkParents()) end();
        return;
    }
    if (mpOwnerUnit && !isAlive(mpOwnerUnit)) {
        mpOwnerUnit = nullptr;
        end();
        return;
    }
    if (mpParentEffect) {
        if (!isParentEffectValid()) {
            end();
            return;
        }
        // A child copies these settings from its unit on each update, so setting them on the child
        // directly does not last.
        const uEffect* p = mpParentEffect;
        const bool drawable =
            p->getBeFlag() == BE_ACTIVE && (p->mUnitFlags & (FLAG_DRAW | FLAG_DISP)) == (FLAG_DRAW | FLAG_DISP);
        // The child is drawn only while the parent is active and has both its draw and display
        // flags set.
        setBits(FLAG_DRAW, drawable);
        setSleepMode(p->isSleepMode());
        mDeltaTimeCoef = p->mDeltaTimeCoef;
        mScale = p->mScale;
        mParticleScale = p->mParticleScale;
    }
    // A followed child takes its frame from the particle instead.
    if (!mpFollowed) updateWorldMatrix();
    if (hasMode(MODE_END_REQUEST)) {
        end();
        return;
    }
    const uint32_t cull = updateCulling();
    // Result 2 lets the generators run out on their own, while 3 ends the effect at once.
    if (cull == 2) finish();
    else if (cull == 3) {
        end();
        return;
    }
    // Handled before the sleep test, so a restart also reaches a sleeping effect. Sleeping stops
    // time, so neither the life counter nor the timer advances.
    if (isRestartFlag()) restart();
    if (isSleepMode()) return;
    updateDeltaTimeRate();
    stepTime();
    // Counts down in steps, stopping at zero since the counter is unsigned: 5 with 2 steps leaves
    // 3, and 2 with 2 steps leaves 0. At zero onEndRequest decides; if it declines, it is asked
    // again on the next update.
    if (mLifeFrame) {
        if (mLifeCounter > mStepCount) mLifeCounter = uint16_t(mLifeCounter - mStepCount);
        else {
            mLifeCounter = 0;
            if (onEndRequest()) {
                end();
                return;
            }
        }
    }
    if (hasMode(MODE_EFFECT_UNIT)) {
        prepareUnitGeneratorFrame();
        for (uint32_t i = 0; i < mStepCount; ++i) {
            advanceJoints();
            if (mpGenerators) mpGenerators->step();
            countJoints();
        }
    } else {
        prepareGeneratorsFrame();
        // Must come before the joints advance, because it sets the effect matrix from which they
        // take their frame.
        if (mpFollowed) followParticle();
        for (uint32_t i = 0; i < mStepCount; ++i) {
            advanceJoints();
            // Counted again in each step, so the count left after the loop is that of the last
            // step. An update without steps keeps the previous count and therefore doesn't end the
            // effect.
            uint16_t live = 0;
            for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
                if ((g->mFlags & cParticleManager::STATE_ACTIVE) && g->step()) ++live;
            mGeneratorMoveNum = live;
            countJoints();
        }
        // With no step, only what depends on moving parents or the camera is brought up to date:
        // joints first, then the generators that sit on them or ask for a refresh.
        if (mStepCount == 0) {
            refreshJoints();
            for (cParticleManager* g = mpGenerators; g; g = g->mpNext) {
                if (!(g->mFlags & cParticleManager::STATE_ACTIVE)) continue;
                const bool every = g->mpJoint && (g->mpJoint->mFlags & cJoint::FLAG_EVERY_STEP);
                if (every || (g->mType & cParticleManager::TYPE_REFRESH)) g->refreshWithoutStep();
            }
        }
        for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
            if (g->mFlags & cParticleManager::STATE_ACTIVE) g->updateAfterSteps();
    }
    if (mGeneratorMoveNum == 0) {
        end();
        return;
    }
    // The flag survives an update without steps, so that the generators get to see it in a real
    // step.
    if (mStepCount) mMode &= ~MODE_CHAIN_RESET;
    // In timer control mode the timer is left to whoever sets it through the property.
    if (!hasMode(MODE_TIMER_CONTROL)) mTimer += mStepCount;
}

void uEffect::prepareUnitGeneratorFrame() {
    if (mpJoints) mpJoints[0].mDelta = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mpGenerators) mpGenerators->updateFromEffect(mTimeInterpolationRate);
}

void uEffect::prepareGeneratorsFrame() {
    // mDelta is cleared at the start of the update, so that without a step it holds no movement
    // from the previous one.
    for (uint32_t s = 0; s < mJointNum; ++s) mpJoints[s].mDelta = {0.0f, 0.0f, 0.0f, 0.0f};
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->updateFromEffect(mTimeInterpolationRate);
}

// Draws the generators whose pass mask shares a bit with the context's mask. A unit effect draws
// nothing itself, and a child stays hidden while its valid parent can't be drawn.
void uEffect::draw(cDraw* context) {
    if (isSleepMode() || hasMode(MODE_EFFECT_UNIT)) return;
    if (mpParentEffect && isParentEffectValid() && !mpParentEffect->isDrawable()) return;
    if (isCulledInDraw(context)) return;
    void* work = nullptr;
    const sEffect* e = IEffect();
    // The work area is picked by the drawing thread's number, so threads don't write over each
    // other; generators get null when no size was requested.
    if (mDrawWorkSize && e) work = e->getWorkArea(context->mThreadNo, mDrawWorkSize);
    const uint8_t pass = uint8_t(context->mGroupMask);
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext)
        if ((g->mFlags & cParticleManager::STATE_DRAW) && (g->mPassMask & pass)) g->draw(context, work);
}

// ---- spawning ----

void uEffect::spawnAsChild(rEffectList* list, uint32_t groupMask, uint32_t materialMask, uEffect* parent,
                           int32_t particle, float birthFraction) {
    // All of these must be stored before setEffectList, because the build reads the masks and the
    // parent. followParticle later uses the particle number as the seed.
    mGroupMask = groupMask;
    mMaterialMask = materialMask;
    mpParentEffect = parent;
    mFollowedParticleNo = particle;
    mBirthFraction = birthFraction;
    setEffectList(list);
}

// Shared tail of the placed variants. The parent effect is cleared before the build, so that an
// effect used earlier as a child isn't built as one again.
void uEffect::setupPlacedCommon(rEffectList* list, uint32_t group, uint32_t material) {
    mGroupMask = group;
    mMaterialMask = material;
    mpParentEffect = nullptr;
    mFollowedParticleNo = -1;
    setEffectList(list);
}

void uEffect::setupOnParent(rEffectList* list, uint32_t group, uint32_t material, const quaternion& q,
                            uCoord* parent, int32_t joint, const vector3& pos, uint32_t order) {
    // Placement comes first, because the build computes the first joint frames from the position
    // and parent set here.
    placeOnParent(q, parent, joint, pos, order);
    setupPlacedCommon(list, group, material);
    // A quaternion or matrix fixes the whole orientation, so this field gets the fixed value 6,
    // while the direction variants let the caller choose the axis type.
    setField(mControlA, 24, 0xF, 6);
}

void uEffect::setupStandalone(rEffectList* list, uint32_t group, uint32_t material, const quaternion& q,
                              const vector3& pos, uint32_t order) {
    placeAt(q, pos, order);
    setupPlacedCommon(list, group, material);
    setField(mControlA, 24, 0xF, 6);
}

void uEffect::setupByMatrix(rEffectList* list, uint32_t group, uint32_t material, const matrix44& m,
                            const vector3& ofs, uint32_t order) {
    placeByMatrix(m, ofs, order);
    setupPlacedCommon(list, group, material);
    setField(mControlA, 24, 0xF, 6);
}

void uEffect::setupOnParentWithDirection(rEffectList* list, uint32_t group, uint32_t material, const vector3& dir,
                                         uCoord* parent, int32_t joint, const vector3& pos, uint32_t order,
                                         uint32_t axisType) {
    placeOnParentWithDirection(dir, parent, joint, pos, order, axisType);
    setupPlacedCommon(list, group, material);
}

void uEffect::setupStandaloneWithDirection(rEffectList* list, uint32_t group, uint32_t material, const vector3& dir,
                                           const vector3& pos, uint32_t order, uint32_t axisType) {
    placeWithDirection(dir, pos, order, axisType);
    setupPlacedCommon(list, group, material);
}

uEffect* uEffect::spawnChildEffect(rEffectList* list, uint32_t groupMask, uint32_t materialMask,
                                   const vector3& dir, const vector3& pos, uint32_t order, uint32_t axisType) {
    // Despite the name, the new effect isn't linked to this one: mpParentEffect stays null and the
    // settings below are copied once, so later changes here don't reach it.
    uEffect* child = createEffectInstance();
    if (!child) return nullptr;
    sUnit* units = IUnit();
    // A child the manager refuses would leak: it is deleted and none returned.
    if (!units || !units->addUnit(getMoveLine(), child, nullptr)) {
        delete child;
        return nullptr;
    }
    // Copied before the setup call, so the values are in place when the generators are built.
    child->mDeltaTimeCoef = mDeltaTimeCoef;
    child->mScale = mScale;
    child->mParticleScale = mParticleScale;
    child->setParticleVolume(getParticleVolume());
    child->setFilterVolume(getFilterVolume());
    child->setLifeFrameVolume(getLifeFrameVolume());
    child->setModeBit(MODE_TEXTURE_OMIT, hasMode(MODE_TEXTURE_OMIT));
    child->setupStandaloneWithDirection(list, groupMask, materialMask, dir, pos, order, axisType);
    // Has to follow the setup, which resets the kill number while releasing old generators.
    child->setKillNo(getKillNo());
    return child;
}

// ---- particle services ----

uint32_t uEffect::getCurveTime(const void* curve, uint32_t age) const {
    // Picks the clock that the curve asks for: the effect's timer, the parent effect's timer, the
    // global frame or the particle's age. Without a parent effect, base 3 falls back to this
    // effect's own timer.
    switch (cEffectCurve::timeBase(curve)) {
    case 2: return mTimer;
    case 3: return mpParentEffect ? mpParentEffect->mTimer : mTimer;
    case 4: {
        const sEffect* e = IEffect();
        return e ? e->getGlobalFrame() : 0;
    }
    default: return age;
    }
}

// Time base 1 is used as it is; the others are moved one frame back and held at zero, so 5 gives 4
// and 0 stays 0.
uint32_t uEffect::getCurveFrame(const void* curve, uint32_t age) const {
    const uint32_t n = getCurveTime(curve, age);
    if (cEffectCurve::timeBase(curve) == 1) return n;
    return n ? n - 1 : 0;
}

// Samples the curve after this update's steps and one frame later, then blends by the
// interpolation rate: values of 2 and 4 at a rate of 0.25 give 2.5. Under timer control the timer
// is an exact position, so it is sampled directly without adding steps.
float uEffect::evalFloatCurve(const void* curve, uint32_t age, float random) const {
    const uint32_t t = getCurveFrame(curve, age);
    if (cEffectCurve::timeBase(curve) == 2 && hasMode(MODE_TIMER_CONTROL))
        return cEffectCurve::evalFloat(curve, t, random);
    const float p = cEffectCurve::evalFloat(curve, t + mStepCount, random);
    const float q = cEffectCurve::evalFloat(curve, t + mStepCount + 1, random);
    return p + (q - p) * mTimeInterpolationRate;
}

// Works like evalFloatCurve, but on packed colours.
uint32_t uEffect::evalColorCurve(const void* curve, uint32_t age, float random) const {
    const uint32_t t = getCurveFrame(curve, age);
    uint32_t p, q;
    if (cEffectCurve::timeBase(curve) == 2 && hasMode(MODE_TIMER_CONTROL)) {
        cEffectCurve::evalColor(&p, curve, t, random);
        return p;
    }
    cEffectCurve::evalColor(&p, curve, t + mStepCount, random);
    cEffectCurve::evalColor(&q, curve, t + mStepCount + 1, random);
    // The rate becomes a weight out of 256. At 0.5 the weight is 128, so a channel going from 100
    // to 200 gives 150. Channels are unpacked and blended as signed values, so a falling one can't
    // borrow from its neighbour.
    const int32_t w = int32_t(mTimeInterpolationRate * 256.0f);
    uint32_t out = 0;
    for (uint32_t s = 0; s < 32; s += 8) {
        const int32_t a = int32_t((p >> s) & 0xFF), b = int32_t((q >> s) & 0xFF);
        out |= (uint32_t(a + (((b - a) * w) >> 8)) & 0xFF) << s;
    }
    return out;
}

// Same sampling as evalFloatCurve, with one random number per component; the blended result has
// its fourth component set to zero.
void uEffect::evalVector3Curve(vector3& out, const void* curve, uint32_t age, const float (&random)[3]) const {
    const uint32_t t = getCurveFrame(curve, age);
    if (cEffectCurve::timeBase(curve) == 2 && hasMode(MODE_TIMER_CONTROL)) {
        cEffectCurve::evalVector3(&out, curve, t, random);
        return;
    }
    vector3 p, q;
    cEffectCurve::evalVector3(&p, curve, t + mStepCount, random);
    cEffectCurve::evalVector3(&q, curve, t + mStepCount + 1, random);
    const float f = mTimeInterpolationRate;
    out = {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.z + (q.z - p.z) * f, 0.0f};
}

void uEffect::evalJointVector3Curve(vector3& out, const void* curve, const cJoint* joint,
                                    const float (&random)[3]) const {
    // The age is the joint's own count of running frames, so the curve runs per joint, not per
    // particle.
    evalVector3Curve(out, curve, joint->mFramesRunning + (cEffectCurve::timeBase(curve) == 1 ? 0 : 0), random);
}

// Tints the colours towards the generator's filter. The alpha byte of each colour is kept; the
// separate alpha value is blended once for the whole batch, and only if a pointer is given. A
// weight of zero skips that part.
void uEffect::filterParticleColors(cParticleManager* generator, uint32_t* colours, uint32_t count, uint32_t* alpha) {
    const cParticleColorFilter& f = generator->mColorFilter;
    if (f.mWeight) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t c = colours[i];
            uint32_t out = c & 0xFF000000u;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint64_t mask = uint64_t(0xFF) << (8 * k);
                // Each channel is blended in place at its own bit position, so mTerm must already
                // hold target times weight, shifted to that channel. In the lowest channel, 100
                // with weight 64 and a term of 12800 (200 times 64) gives 32000 >> 8 = 125.
                out |= uint32_t((((c & mask) * (256u - f.mWeight) + f.mTerm[k]) >> 8) & mask);
            }
            colours[i] = out;
        }
    }
    if (f.mAlphaWeight && alpha) *alpha = ((256u - f.mAlphaWeight) * *alpha + f.mAlphaTerm) >> 8;
}

uint32_t uEffect::integrateParticleMotion(uint8_t kind, float strength, const vector4* force, vector4* p) {
    // Only kind 1 changes the vector, by adding the force times the strength; other kinds or a
    // null pointer leave it alone. The return value is 0 in every case.
    if (kind == 1 && force && p) *p = {p->x + force->x * strength, p->y + force->y * strength,
                                        p->z + force->z * strength, 0.0f};
    return 0;
}

namespace {

// The effect system's particle collision parameters, copied for one query.
sCollision::ScrColParam particleCollisionParam() {
    // Falls back to the collision system's defaults when there is no effect system.
    const sEffect* e = IEffect();
    return e ? e->mCollisionParam : sCollision::getDefaultParam();
}

} // namespace

uint32_t uEffect::testParticleCollisionLine(void* hit, uint32_t*, const vector4* segment, const void*) {
    const float dx = segment[1].x - segment[0].x, dy = segment[1].y - segment[0].y, dz = segment[1].z - segment[0].z;
    // A segment with almost no length has no usable direction and counts as no hit. The squared
    // length is compared, which avoids a square root.
    if (dx * dx + dy * dy + dz * dz < kEffectEpsilon) return 0;
    sCollision* c = sCollision::get();
    if (!c || !hit) return 0;
    const sCollision::ScrColParam param = particleCollisionParam();
    const linesegment s({segment[0].x, segment[0].y, segment[0].z, 0.0f}, {segment[1].x, segment[1].y, segment[1].z, 0.0f});
    // The caller's hit pointer must refer to a TriangleInfo, as it is cast without a check.
    return c->castSegment(s, false, static_cast<sCollision::TriangleInfo*>(hit), param);
}

// Sweeps a sphere from start to end. On a hit, end is replaced by the position the cast leaves in
// its local copy; on a miss it stays as it was.
uint32_t uEffect::testParticleCollisionSphere(void* hit, uint32_t*, vector4* end, const vector4* start, float radius,
                                              const void*) {
    sCollision* c = sCollision::get();
    if (!c || !hit || !end || !start) return 0;
    const sCollision::ScrColParam param = particleCollisionParam();
    vector3 to = {end->x, end->y, end->z, 0.0f};
    const vector3 from = {start->x, start->y, start->z, 0.0f};
    sphere shape;
    // The shape sits at the origin because the path is given separately by from and to; an offset
    // here would shift the whole sweep.
    shape.pos = {0.0f, 0.0f, 0.0f};
    shape.r = radius;
    const uint32_t r = c->castSphereWorld(to, from, shape, static_cast<sCollision::TriangleInfo*>(hit), param);
    if (r) *end = {to.x, to.y, to.z, 0.0f};
    return r;
}
