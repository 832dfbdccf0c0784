/*
 * Runs the item through numbered states: 0 raises it from its start place, 1 lets any rise still
 * left run out, 2 drifts it sideways and down to its hover height, and 4 is the end, reached here
 * by sinking too low. The states hand mVel on to one another. Each frame move turns the model and
 * propeller, lets the base class move the unit, then refreshes the capsule. Sideways speeds and
 * turns change sign on a mirrored station.
 */
#include "game/party/jump/cQdModelPtJmpPropCappel.h"

#include "engine/model/constraint/uCnsJointOffset.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpPropCappel, cQdModelPtJmpItemBase)

cQdModelPtJmpPropCappel::cQdModelPtJmpPropCappel(int32_t station)
    : cQdModelPtJmpItemBase(station), mTurnDir(nQdPtJmp::mirrored(station) ? 1 : 0) {
    mGravity = 0.32f;
    mCapSize = 8.0f;
}

cQdModelPtJmpPropCappel::~cQdModelPtJmpPropCappel() { delete mpPropeller; }

void cQdModelPtJmpPropCappel::start() {
    cQdModelPtJmpItemBase::start();
    mState = 0;
    nQdPtJmp::loadModel(this, "QD/cmn/mod/obj/I_propeller/I_PROPELLER", "QD/cmn/mot/obj/I_cappel/I_cappel",
                        "QD/cmn/mod/obj/I_cappel/I_cappel");
    // sqrt(2 x 0.32 x 48)
    mVel = {nQdPtJmp::mirrored(mStation) ? 0.6f : -0.6f, 5.5426f, 0.0f, 0.0f};
    makeCapsuleNode(nQdPtJmp::KIND_MUSHROOM);
    nQdPtJmp::playSe(mStation, 2, 64);
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_item_a", {0.0f, 0.0f, 0.0f, 0.0f}, true, this);
    if (!mpPropeller) {
        mpPropeller = new uCnsJointOffset;
        mpPropeller->setup(this, 1, 1000);
    }
    if (!mpPropFx) mpPropFx = nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_puro_a", {0.0f, 22.0f, 0.0f, 0.0f}, true, this);
}

void cQdModelPtJmpPropCappel::move() {
    mColPrev = {mPos.x, mPos.y, mPos.z, 0.0f};
    // State 4 is exempt from the freeze, so an item on its way out keeps turning while the stage
    // stands still.
    const bool held = mState != 4 && frozenHere();
    if (!held) {
        const bool right = nQdPtJmp::mirrored(mStation);
        if (mpPropeller) mpPropeller->mRot.y = right ? mPropAngle : -mPropAngle;
        mPropAngle += mSpinSpeed * mDeltaTime;
        if (mPropAngle >= 360.0f) mPropAngle -= 360.0f;
        // One way only, where the mushroom swings.
        vector3 e = getAngle();
        const float yaw = e.y / nQdPtJmp::kDegree + (right ? -mTurnSpeed : mTurnSpeed);
        e.y = yaw * nQdPtJmp::kDegree;
        setAngle(e);
    }
    cQdModelPtJmpItemBase::move();
    if (mState != 4 && !frozenHere()) updateCollision();
}

void cQdModelPtJmpPropCappel::moveState0() {
    playFromFrame3(0);
    // The rise lasts 18 steps: 5.5426 less 17 times 0.32 is still 0.10, and the next value is
    // negative. Each step adds the speed before gravity cuts it, so the climb is about 50.8,
    // slightly over the 48 of the formula.
    if (mVel.y >= 0.0f) {
        mPos.y += mVel.y;
        mVel.y -= mGravity;
    }
    if (!nQdPtJmp::motionEnded(this)) return;
    mItemTimer += mDeltaTime;
    if (mItemTimer >= 4.0f) {
        nQdPtJmp::playSe(mStation, 2, 45);
        mItemTimer = 0.0f;
        mState = 1;
    }
}

void cQdModelPtJmpPropCappel::sinkTest() {
    if (mPos.y <= -130.0f) {
        nQdPtJmp::playSe(mStation, 2, 83);
        mState = 4;
    }
}

void cQdModelPtJmpPropCappel::moveState1() {
    playFromFrame3(1);
    // If state 0 has used up the rise, the first call goes straight on to state 2.
    if (mVel.y <= 0.0f) {
        mVel.x = nQdPtJmp::mirrored(mStation) ? -0.6325f : 0.6325f;
        mGravity = 0.26f;
        mState = 2;
    } else {
        stepByVelocity();
        mVel.y -= mGravity;
    }
    sinkTest();
}

void cQdModelPtJmpPropCappel::moveState2() {
    playFromFrame3(1);
    // It hovers at y -5 until taken.
    if (mPos.y > -5.0f) stepByVelocity();
    // The drift starts at 0.6325 and turns back after 16 steps, as 16 times 0.04 is 0.64.
    mVel.x += nQdPtJmp::mirrored(mStation) ? 0.04f : -0.04f;
    mVel.y -= mGravity;
    sinkTest();
}

void cQdModelPtJmpPropCappel::updateCollision() {
    placeCapsule(3.0f, 8.0f);
    // Registered only in states 1 and 2, so nothing can touch the item while it pops up or once it
    // is leaving.
    if (mState == 1 || mState == 2) nQdPtJmp::registerNode(mpNode, nQdPtJmp::kStageChannel);
}

void cQdModelPtJmpPropCappel::kill() {
    dropCapsuleNode();
    delete mpPropeller;
    // Null again, because the destructor deletes this pointer too.
    mpPropeller = nullptr;
    nQdPtJmp::killAndClear(mpPropFx);
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}
