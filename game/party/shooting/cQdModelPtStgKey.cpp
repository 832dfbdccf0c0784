/*
 * Adds one jackpot step on the first sync() and otherwise only plays the key's way to its slot.
 * move() goes through APPEAR, APPEAR_MOTION, WAIT, FLY and ARRIVED in turn, and followJoint()
 * carries the glow along. The end of the flight raises mArrived, which sync() turns into mDone,
 * the flag the wizard's rewardsShown() waits for.
 */
#include "game/party/shooting/cQdModelPtStgKey.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtStgKey, cUnitModelEx)

cQdModelPtStgKey::cQdModelPtStgKey(int32_t station, int32_t kind)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)), mKeyKind(kind ? 1 : 0) {}

void cQdModelPtStgKey::slot(int32_t station, int32_t kind, float* x, float* y) {
    *x = station == 1 || station == 3 ? 180.0f : -180.0f;
    *y = kind ? 112.0f : 134.0f;
}

void cQdModelPtStgKey::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/obj/key/obj_key", "QD/p_jmp/mot/obj/key/obj_key", "QD/cmn/mod/obj/key/obj_key");
    setDrawView(stationBitMask(mStation));
    const uint32_t mask = 1u | 1u << 16 | 1u << 17 | 1u << 18;
    // Of the four masked bits just one is set: bit 16 for kind 0, bit 17 for kind 1.
    setSequenceOverride(0, mask, mKeyKind == 0 ? 1u << 16 : 1u << 17);
    // Hidden until move() reaches APPEAR, which shows it together with its first motion.
    setBits(FLAG_DISP, false);
    cUnitModelEx::start();
}

void cQdModelPtStgKey::credit() {
    if (mCredited) return;
    // sync() calls this on every frame, so the flag goes up before the step is added and later
    // calls return at once.
    mCredited = 1;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addJpStep(uint32_t(mKeyKind), 1, true);
    if (mSubArea) mSubArea->countKey(uint32_t(mKeyKind));
}

void cQdModelPtStgKey::followJoint() {
    nQdParty::forgetDead(mKeyEffect);
    if (!mKeyEffect) return;
    vector3 at = {mPos.x, mPos.y, mPos.z, 0.0f};
    if (const Joint* j = getJointByNo(0)) {
        const auto& w = j->getWorldMatrix().m;
        at = {w[3][0], w[3][1], w[3][2], 0.0f};
    }
    mKeyEffect->mPos = at;
}

void cQdModelPtStgKey::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    if (nQdPtStg::paused(mSubArea)) return;
    const float dt = mDeltaTime;
    switch (mState) {
    case APPEAR:
        setBits(FLAG_DISP, true);
        nQdPtStg::playMotion(this, 0, 0.0f, 1.0f);
        mPos.z = 1500.0f;
        nQdPtStg::playSe(mStation, 1, 4);
        mKeyEffect = nQdPtStg::spawnEffect(mStation, "eff_key_a", {mPos.x, mPos.y, mPos.z, 0.0f}, false);
        followJoint();
        mState = APPEAR_MOTION;
        break;
    case APPEAR_MOTION:
        if (nQdPtStg::motionEnded(this)) {
            nQdPtStg::playMotion(this, 1, 0.0f, 1.0f);
            mState = WAIT;
        }
        break;
    case WAIT:
        mTimer += dt;
        if (mTimer > 16.0f) {
            float sx, sy;
            slot(mStation, mKeyKind, &sx, &sy);
            // The quotient is the growth of the step per frame, not a speed. The steps are 1, 2,
            // ... 18 times this value, and 1 + 2 + ... + 18 = 171, so at one frame per call the
            // key lands on the slot as mTimer reaches 18. A way of 171 units starts with a step of
            // 1 and ends with one of 18.
            mFlyVelocity[0] = (sx - mPos.x) / kFlightSteps;
            mFlyVelocity[1] = (sy - mPos.y) / kFlightSteps;
            mTimer = 0.0f;
            mState = FLY;
            nQdPtStg::playSe(mStation, 1, 5);
        }
        break;
    case FLY:
        mFlyStep[0] += mFlyVelocity[0] * dt;
        mFlyStep[1] += mFlyVelocity[1] * dt;
        mPos.x += mFlyStep[0];
        mPos.y += mFlyStep[1];
        mPos.z = 1500.0f;
        followJoint();
        mTimer += dt;
        if (mTimer >= 18.0f) {
            setBits(FLAG_DISP, false);
            if (mKeyEffect) mKeyEffect->setBits(FLAG_DISP, false);
            mState = ARRIVED;
            mArrived = 1;
        }
        break;
    default: break;
    }
    cUnitModelEx::move();
}

// The step is credited in the drop's frame; the arrival only ends the show.
void cQdModelPtStgKey::sync() {
    credit();
    if (mArrived) {
        mArrived = 0;
        mDone = 1;
    }
    cUnitModelEx::sync();
}

void cQdModelPtStgKey::kill() {
    nQdParty::killAndClear(mKeyEffect);
    // The effect is ended on every call, the key itself just while it is still valid and not
    // fixed.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}
