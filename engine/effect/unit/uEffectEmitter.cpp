/*
 * Turns an emitter unit's settings into running particle effects. Each move() first forgets dead
 * units, then acts on mEmitFlag and mControlFlag: with mControlFlag zero it fires one effect and
 * lets it go, otherwise it holds one effect in mpEffect and passes later changes on to it, each
 * gated by a CTRL_ bit. create() configures and places a new effect, and place() moves the held
 * one, both choosing between camera, parent and own position. The emitter keeps one reference to
 * its effect list, and a change of list ends the held effect. start() needs the emitter's own move
 * line to be set, because the effect's line is clamped against it.
 */
#include "engine/effect/unit/uEffectEmitter.h"

#include "engine/app/cResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/EffectMaskProperty.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uEffectEmitter, cUnit)

namespace {

// BE_NEW counts as alive as well as BE_ACTIVE. Any other state, BE_KILL included, makes the
// emitter stop using the unit.
bool unitAlive(const cUnit* u) {
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

uEffectEmitter* asEmitter(void* o) { return static_cast<uEffectEmitter*>(o); }

// The narrow fields are published as PT_U32 through these accessors, since a direct 32-bit write
// would spill into the neighbouring members.
template <uint8_t uEffectEmitter::*M>
uint32_t emitterGet8(void* o, uint32_t) {
    return asEmitter(o)->*M;
}
template <uint8_t uEffectEmitter::*M>
void emitterSet8(void* o, uint32_t v, uint32_t) {
    // Only the low 8 bits are kept, so 256 is stored as 0.
    asEmitter(o)->*M = uint8_t(v);
}
template <uint16_t uEffectEmitter::*M>
uint32_t emitterGet16(void* o, uint32_t) {
    return asEmitter(o)->*M;
}
template <uint16_t uEffectEmitter::*M>
void emitterSet16(void* o, uint32_t v, uint32_t) {
    // Only the low 16 bits are kept, so 65536 is stored as 0.
    asEmitter(o)->*M = uint16_t(v);
}
void emitterSetMoveLine(void* o, uint32_t v, uint32_t) { asEmitter(o)->setEffectMoveLine(v); }
KxObject* emitterGetList(void* o, uint32_t) { return asEmitter(o)->mpEffectList; }
// Null clears the list. An object that is not an rEffectList is ignored and the present list
// stays.
void emitterSetList(void* o, KxObject* v, uint32_t) {
    if (!v) asEmitter(o)->setEffectList(nullptr);
    else if (rEffectList* r = kxCast<rEffectList>(v)) asEmitter(o)->setEffectList(r);
}
// The Euler angles are derived on each read and written to the caller's scratch, so scratch must
// have room for a vector3 and outlive the use of the result.
const void* emitterGetAngle(void* o, void* scratch, uint32_t) {
    const uEffectEmitter* e = asEmitter(o);
    *static_cast<vector3*>(scratch) = e->mQuat.toEuler(e->mOrder);
    return scratch;
}
void emitterSetAngle(void* o, const void* v, uint32_t) {
    uEffectEmitter* e = asEmitter(o);
    const auto* a = static_cast<const vector3*>(v);
    // The angles are turned into mQuat under the current mOrder and are not stored. Changing
    // mOrder afterwards leaves the rotation alone but changes the angles read back.
    e->mQuat.setEuler({a->x, a->y, a->z, 0.0f}, e->mOrder);
}

} // namespace

uEffectEmitter::uEffectEmitter() {
    // The system's line is taken unclamped here; start() clamps it later. Without an effect system
    // the member keeps its initial value.
    if (const sEffect* e = IEffect()) mEffectMoveLine = uint16_t(e->getEffectMoveLine());
}

// Kills the held effect whatever mEndType says. After kill() both pointers are already null, so
// the list is not released twice.
uEffectEmitter::~uEffectEmitter() {
    if (mpEffect && unitAlive(mpEffect)) mpEffect->kill();
    mpEffect = nullptr;
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
}

void uEffectEmitter::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_BOOL, "mEmitFlag", &mEmitFlag);
    list->addField(this, PT_U32, "mControlFlag", &mControlFlag);
    list->addMarker(PT_GROUP, "ResourceFlag");
    // Group and Material appear as arrays of booleans, one element per mask bit, while the emitter
    // stores each as a single mask that create() hands to the effect.
    list->addAccessor(this, PT_BOOL, "Group", &effectMaskBitGet<uEffectEmitter, &uEffectEmitter::mGroupMask>, &effectMaskBitSet<uEffectEmitter, &uEffectEmitter::mGroupMask>, PF_ARRAY | PF_ACCESSOR, &effectMaskBitCount, nullptr);
    list->addAccessor(this, PT_BOOL, "Material", &effectMaskBitGet<uEffectEmitter, &uEffectEmitter::mMaterialMask>,
                      &effectMaskBitSet<uEffectEmitter, &uEffectEmitter::mMaterialMask>, PF_ARRAY | PF_ACCESSOR, &effectMaskBitCount,
                      nullptr);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyNode res;
    // The list goes through an accessor so that the reference count is kept and the held effect
    // ended; writing the pointer directly would skip both.
    res.initCustomAccessor(this, "mpEffectList", "resource", kxPropFn(&emitterGetList), kxPropFn(&emitterSetList), PF_ACCESSOR,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Create");
    // The setter clamps the line, unlike the plain 16-bit setter used for mKillNo.
    list->addAccessor(this, PT_U32, "mEffectMoveLine", &emitterGet16<&uEffectEmitter::mEffectMoveLine>, &emitterSetMoveLine,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mKillNo", &emitterGet16<&uEffectEmitter::mKillNo>, &emitterSet16<&uEffectEmitter::mKillNo>,
                      PF_ACCESSOR);
    list->addField(this, PT_BOOL, "mEventMode", &mEventMode);
    list->addField(this, PT_BOOL, "mSyncUpdateMode", &mSyncUpdateMode);
    list->addField(this, PT_BOOL, "mTimerControlMode", &mTimerControlMode);
    list->addField(this, PT_BOOL, "mUGInvalidMode", &mUGInvalidMode);
    list->addClassRef(this, "mpParent", &mpParent);
    list->addClassRef(this, "mpCamera", &mpCamera);
    list->addAccessor(this, PT_U32, "mParentConstType", &emitterGet8<&uEffectEmitter::mParentConstType>,
                      &emitterSet8<&uEffectEmitter::mParentConstType>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mCameraConstType", &emitterGet8<&uEffectEmitter::mCameraConstType>,
                      &emitterSet8<&uEffectEmitter::mCameraConstType>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mOrder", &emitterGet8<&uEffectEmitter::mOrder>, &emitterSet8<&uEffectEmitter::mOrder>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mAxisType", &emitterGet8<&uEffectEmitter::mAxisType>,
                      &emitterSet8<&uEffectEmitter::mAxisType>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mRelationType", &emitterGet8<&uEffectEmitter::mRelationType>,
                      &emitterSet8<&uEffectEmitter::mRelationType>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mEndType", &emitterGet8<&uEffectEmitter::mEndType>, &emitterSet8<&uEffectEmitter::mEndType>,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLoopFrame", &emitterGet16<&uEffectEmitter::mLoopFrame>,
                      &emitterSet16<&uEffectEmitter::mLoopFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mLifeFrame", &emitterGet16<&uEffectEmitter::mLifeFrame>,
                      &emitterSet16<&uEffectEmitter::mLifeFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mWaitFrame", &emitterGet16<&uEffectEmitter::mWaitFrame>,
                      &emitterSet16<&uEffectEmitter::mWaitFrame>, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Control");
    list->addField(this, PT_BOOL, "mChainResetFlag", &mChainResetFlag);
    list->addField(this, PT_BOOL, "mEffectTrans", &mEffectTrans);
    list->addAccessor(this, PT_U32, "mEffectDrawMode", &emitterGet8<&uEffectEmitter::mEffectDrawMode>,
                      &emitterSet8<&uEffectEmitter::mEffectDrawMode>, PF_ACCESSOR);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    list->addField(this, PT_F32, "mPlaySpeed", &mPlaySpeed);
    list->addAccessor(this, PT_U32, "mChildLoopFrame", &emitterGet16<&uEffectEmitter::mChildLoopFrame>,
                      &emitterSet16<&uEffectEmitter::mChildLoopFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mChildLifeFrame", &emitterGet16<&uEffectEmitter::mChildLifeFrame>,
                      &emitterSet16<&uEffectEmitter::mChildLifeFrame>, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mChildWaitFrame", &emitterGet16<&uEffectEmitter::mChildWaitFrame>,
                      &emitterSet16<&uEffectEmitter::mChildWaitFrame>, PF_ACCESSOR);
    list->addField(this, PT_U32, "mTimer", &mTimer);
    list->addField(this, PT_F32, "mParticleScale", &mParticleScale);
    list->addField(this, PT_VECTOR3, "mParticle3DScale", &mParticle3DScale);
    list->addField(this, PT_VECTOR3, "mGeneratorScale", &mGeneratorScale);
    list->addField(this, PT_VECTOR3, "mPos", &mPos);
    list->addField(this, PT_VECTOR3, "mOfs", &mOfs);
    list->addField(this, PT_QUATERNION, "mQuat", &mQuat);
    // mAngle is a second view of mQuat, so whichever of the two is written last decides the
    // rotation.
    list->addAccessor(this, PT_VECTOR3, "mAngle", &emitterGetAngle, &emitterSetAngle, PF_ACCESSOR);
    list->addField(this, PT_VECTOR3, "mDir", &mDir);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_BOOL, "mShowMatrix", &mShowMatrix);
    list->addField(this, PT_F32, "mShowSize", &mShowSize);
}

uint32_t uEffectEmitter::clampLine(uint32_t n) const {
    const uint32_t own = getMoveLine();
    const sUnit* units = IUnit();
    const uint32_t last = units && units->getLineCount() ? units->getLineCount() - 1 : sUnit::kMaxLines - 1;
    // A line past the last one becomes the last one.
    if (n > own) return n < last ? n : last;
    return own + 1 < last ? own + 1 : last;
}

void uEffectEmitter::setEffectMoveLine(uint32_t n) { mEffectMoveLine = uint16_t(clampLine(n)); }

void uEffectEmitter::start() { mEffectMoveLine = uint16_t(clampLine(mEffectMoveLine)); }

void uEffectEmitter::setEffectList(rEffectList* list) {
    // Setting the same list again must not disturb the running effect or the reference count.
    if (list == mpEffectList) return;
    // Only mpEffect is cleared and mEmitFlag stays as it is, so a controlled emitter that is still
    // emitting creates an effect from the new list on its next move().
    endHeldEffect();
    if (list) list->addRef();
    if (mpEffectList) mpEffectList->release();
    mpEffectList = list;
}

void uEffectEmitter::notify(uintptr_t a, uintptr_t) {
    // The first argument is the address of a displacement vector that is added to mPos. mPos
    // places the effect only when neither a camera mode nor a parent is in use.
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (!d) return;
    mPos.x += d->x, mPos.y += d->y, mPos.z += d->z;
}

void uEffectEmitter::kill() {
    // A fixed unit refuses to be killed, and a second call finds the state changed and does
    // nothing, so the list is released once.
    if ((mUnitFlags & FLAG_FIX) || !unitAlive(this)) return;
    setBeFlag(BE_KILL);
    if (mpEffect && unitAlive(mpEffect)) mpEffect->kill();
    mpEffect = nullptr;
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
}

// Lets go of the held effect in the way mEndType selects. For a value above 2 the effect simply
// runs on, but in every case the emitter loses its pointer and can no longer steer it.
void uEffectEmitter::endHeldEffect() {
    if (mpEffect && unitAlive(mpEffect)) {
        switch (mEndType) {
        case 0: mpEffect->finish(); break;
        case 1: mpEffect->kill(); break;
        case 2: mpEffect->keepHoldOff(); break;
        default: break;
        }
    }
    mpEffect = nullptr;
}

// Has to run before anything else in move(), since the placement code reads matrices straight from
// mpParent and positions from mpCamera.
void uEffectEmitter::dropDeadUnits() {
    if (mpParent && !unitAlive(mpParent)) mpParent = nullptr;
    // The camera is read each frame: a dead one is dropped like the parent.
    if (mpCamera && !unitAlive(mpCamera)) mpCamera = nullptr;
    if (mpEffect && !unitAlive(mpEffect)) {
        mpEffect = nullptr;
        // A controlled effect that ended by itself stops the emission; otherwise move() would see
        // no held effect and create another in the same call.
        if (mControlFlag) mEmitFlag = false;
    }
}

void uEffectEmitter::move() {
    dropDeadUnits();
    // mEmitFlag is left set, so emission starts as soon as a list arrives.
    if (!mpEffectList) return;
    if (!mEmitFlag) {
        // Without this bit the held effect keeps running after the flag is cleared, but gets no
        // more updates until mEmitFlag is set again.
        if (mControlFlag & CTRL_END_ON_CLEAR) endHeldEffect();
        return;
    }
    if (mControlFlag == 0) {
        endHeldEffect();
        // Cleared before create(), so a one-shot emission that fails is not tried again. A
        // controlled one is retried each move() while mpEffect stays null.
        mEmitFlag = false;
        create();
    } else if (mpEffect) {
        updateHeld();
    } else {
        create();
    }
}

// Places the emitter's own rotation and offset inside the parent's space; the local frame stands
// on the left because translation lies in row 3. A negative joint means the parent's world matrix.
// mpParent must not be null.
matrix44 uEffectEmitter::parentMatrix(int32_t joint) const {
    const matrix44 p = joint < 0 ? mpParent->mWorldMatrix : mpParent->getJointMatrix(joint);
    return effectFrame(mQuat, mOfs) * p;
}

// Builds a frame at the camera position with +Z along the view direction, then sets the emitter's
// rotation and offset inside it. Viewport 0 supplies the camera when none is assigned, and with no
// camera at all only the emitter's own frame remains.
matrix44 uEffectEmitter::cameraMatrix() const {
    const uCamera* cam = mpCamera;
    if (!cam) {
        sCamera* cams = ICamera();
        cam = cams ? cams->getViewport(0).mpCamera : nullptr;
    }
    matrix44 transform;
    transform.setIdentity();
    if (cam) {
        vector3 d = {cam->mTargetPos.x - cam->mCameraPos.x, cam->mTargetPos.y - cam->mCameraPos.y,
                     cam->mTargetPos.z - cam->mCameraPos.z, 0.0f};
        // Type 1 drops the vertical part, so the frame turns with the camera's heading but does
        // not pitch.
        if (mCameraConstType == 1) d.y = 0.0f;
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (l >= kEffectEpsilon) d = {d.x / l, d.y / l, d.z / l, 0.0f};
        quaternion q;
        // Close to -Z the divisor below approaches zero, so a half turn about Y is used instead.
        // This covers directions within about 2.6 degrees of -Z.
        if (d.z < -0.999f) {
            q = {0.0f, 1.0f, 0.0f, 0.0f};
        } else {
            // Shortest rotation from +Z to d. For d = (1, 0, 0), s is 1.414 and q is (0, 0.707, 0,
            // 0.707), a quarter turn about Y.
            const float s = std::sqrt(2.0f * (1.0f + d.z));
            // cross(+Z, d) = (-d.y, d.x, 0)
            q = s > 0.0f ? quaternion{-d.y / s, d.x / s, 0.0f, s / 2.0f} : quaternion{0.0f, 1.0f, 0.0f, 0.0f};
        }
        transform = effectFrame(q, cam->mCameraPos);
    }
    return effectFrame(mQuat, mOfs) * transform;
}

void uEffectEmitter::create() {
    sEffect* sys = IEffect();
    uEffect* e = sys ? sys->createEffect() : nullptr;
    if (!e) return;
    sUnit* units = IUnit();
    if (!units || !units->addUnit(mEffectMoveLine, e, nullptr)) {
        // The effect was not taken into a line, so it is still ours to delete.
        delete e;
        return;
    }
    e->setModeBit(uBaseEffect::MODE_EVENT, mEventMode);
    e->setModeBit(uBaseEffect::MODE_TIMER_CONTROL, mTimerControlMode);
    e->setDeltaTimeCoef(mPlaySpeed);
    e->mScale = {mGeneratorScale.x, mGeneratorScale.y, mGeneratorScale.z, 0.0f};
    e->mParticleScale = mParticleScale;
    e->mParticle3DScale = mParticle3DScale;
    e->setRelationType(mRelationType);
    e->setEndType(mEndType);
    // Accepts 1 to 600. Zero wraps to the largest unsigned value and fails the test, so the effect
    // then keeps its own loop count.
    if (uint32_t(mLoopFrame) - 1 <= 599) e->mLoopFrame = mLoopFrame;
    e->setLifeFrame(mLifeFrame);
    e->mWaitFrame = mWaitFrame;
    e->mChildLoopFrame = mChildLoopFrame;
    e->mChildLifeFrame = mChildLifeFrame;
    e->mChildWaitFrame = mChildWaitFrame;
    e->setBits(FLAG_DRAW, mEffectTrans);
    e->mDrawMode = mEffectDrawMode;
    const vector3 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t g = mGroupMask, m = mMaterialMask;
    // A camera mode wins over any parent. Below it, axis type 6 orients the effect by mQuat and
    // other types by mDir.
    if (mCameraConstType) {
        e->setupByMatrix(mpEffectList, g, m, cameraMatrix(), zero, mOrder);
    } else if (mpParent && mParentConstType == 0) {
        if (mAxisType == 6) e->setupOnParent(mpEffectList, g, m, mQuat, mpParent, mParentNo, mOfs, mOrder);
        else e->setupOnParentWithDirection(mpEffectList, g, m, mDir, mpParent, mParentNo, mOfs, mOrder, mAxisType);
    } else if (mpParent && mParentConstType == 1) {
        e->setupByMatrix(mpEffectList, g, m, parentMatrix(mParentNo), zero, mOrder);
        // setupByMatrix() is not given the joint, so it is stored here for place(), which reads
        // the joint back from the effect.
        e->mParentNo = mParentNo;
    } else if (mpParent) {
        // mOfs counts twice here: once in the parent matrix, once as the point.
        const vector3 at = transformPoint(mOfs, parentMatrix(mParentNo));
        if (mAxisType == 6) e->setupStandalone(mpEffectList, g, m, mQuat, at, mOrder);
        else e->setupStandaloneWithDirection(mpEffectList, g, m, mDir, at, mOrder, mAxisType);
        e->mParentNo = mParentNo;
    } else if (mAxisType == 6) {
        e->setupStandalone(mpEffectList, g, m, mQuat, mPos, mOrder);
    } else {
        e->setupStandaloneWithDirection(mpEffectList, g, m, mDir, mPos, mOrder, mAxisType);
    }
    e->setKillNo(mKillNo);
    // Only a controlled effect is held. A one-shot effect just records its emitter, so
    // endHeldEffect() and kill() do not reach it.
    if (mControlFlag) mpEffect = e;
    else e->mpOwnerUnit = this;
}

// Passes on only the settings whose control bit is set; the others keep what create() gave them.
// Needs a held effect.
void uEffectEmitter::updateHeld() {
    uEffect* e = mpEffect;
    // The request is used up once delivered. Without the control bit it stays pending.
    if ((mControlFlag & CTRL_CHAIN_RESET) && mChainResetFlag) {
        e->setModeBit(uBaseEffect::MODE_CHAIN_RESET, true);
        mChainResetFlag = false;
    }
    if (mControlFlag & CTRL_TRANS) e->setBits(FLAG_DRAW, mEffectTrans);
    if (mControlFlag & CTRL_DRAW_MODE) e->mDrawMode = mEffectDrawMode;
    if (mControlFlag & CTRL_CHILD_LOOP) e->mChildLoopFrame = mChildLoopFrame;
    if (mControlFlag & CTRL_CHILD_LIFE) e->mChildLifeFrame = mChildLifeFrame;
    if (mControlFlag & CTRL_CHILD_WAIT) e->mChildWaitFrame = mChildWaitFrame;
    if (mControlFlag & CTRL_SPEED) e->setDeltaTimeCoef(mPlaySpeed);
    if (mControlFlag & CTRL_TIMER) e->setTimer(mTimer);
    if (mControlFlag & CTRL_PARTICLE_SCALE) {
        e->mParticleScale = mParticleScale;
        e->mParticle3DScale = mParticle3DScale;
    }
    if (mControlFlag & CTRL_SCALE) e->mScale = {mGeneratorScale.x, mGeneratorScale.y, mGeneratorScale.z, 0.0f};
    // Must come before place(), which takes the joint from the effect, so that a new joint counts
    // in the same frame.
    if (mControlFlag & CTRL_PARENT_NO) e->mParentNo = mParentNo;
    if (mControlFlag & CTRL_PLACEMENT) place();
}

void uEffectEmitter::place() {
    uEffect* e = mpEffect;
    const int32_t n = e->mParentNo;
    const vector3 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mCameraConstType) {
        e->placeByMatrix(cameraMatrix(), zero, mOrder);
        return;
    }
    if (mpParent && mParentConstType == 1) {
        e->placeByMatrix(parentMatrix(n), zero, mOrder);
        return;
    }
    if (mpParent && mParentConstType == 0) {
        // The effect was set up on the parent itself, so only its offset needs refreshing, not a
        // world position.
        e->setOfs(mOfs);
    } else if (mpParent) {
        const matrix44& p = n < 0 ? mpParent->mWorldMatrix : mpParent->getJointMatrix(n);
        // Row 3 holds the translation, so the effect follows the joint's position but not its
        // rotation.
        e->mPos = {p.m[3][0], p.m[3][1], p.m[3][2], 0.0f};
    } else {
        e->mPos = mPos;
    }
    if (mAxisType == 6) e->mQuat = mQuat;
    else e->setDir(mDir);
}
