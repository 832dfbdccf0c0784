/*
 * Shared steps for the stage's items: rising, flying, riding the wheel's rim and going away. The
 * move dispatches on mState to one hook per state, and the steps either change mState themselves
 * or return true once the item has left the stage. Flight ends on the wheel, where the x position
 * becomes a rim angle that the ride then turns with the wheel.
 */
#include "game/party/jump/cQdModelPtJmpItemBase.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpItemBase, cUnitModelEx)

cQdModelPtJmpItemBase::cQdModelPtJmpItemBase(int32_t station)
    : mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

cQdModelPtJmpItemBase::~cQdModelPtJmpItemBase() { dropCapsuleNode(); }

void cQdModelPtJmpItemBase::start() {
    cUnitModelEx::start();
    nQdPtJmp::setStationView(this, mStation);
}

bool cQdModelPtJmpItemBase::frozenHere() const { return mpSubArea && mpSubArea->mFreeze; }

void cQdModelPtJmpItemBase::move() {
    mPrevPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    // The sub-area is looked up each frame: an item may outlive it.
    mpSubArea = nQdPtJmp::subArea(mStation);
    // A freeze skips the base move as well as the hook, but state 4 still runs. mPrevPos is
    // already stored, so a frozen item shows no displacement.
    if (mState != 4 && frozenHere()) return;
    switch (mState) {
    case 0: moveState0(); break;
    case 1: moveState1(); break;
    case 2: moveState2(); break;
    case 3: moveState3(); break;
    case 4: moveState4(); break;
    default: break;
    }
    cUnitModelEx::move();
}

// Inverse of rimPoint for the upper half of the rim, giving -90 to 90 with 0 at the top. The
// factor is 1 / 219.2939, the wheel's radius; at a full radius right of the centre the cosine is
// -1, acos gives 180 and the result is 90. The clamp keeps acos defined for an x beyond the rim.
float cQdModelPtJmpItemBase::rimAngleAt(int32_t station, float x) {
    const float s = nQdPtJmp::mirrored(station) ? nQdPtJmp::kStageX - x : -x - nQdPtJmp::kStageX;
    const float c = std::clamp(s * 0.004560091f, -1.0f, 1.0f);
    return std::acos(c) / nQdPtJmp::kDegree - 90.0f;
}

void cQdModelPtJmpItemBase::rimPoint(int32_t station, float angle, float* x, float* y) {
    const float a = angle * nQdPtJmp::kDegree;
    const float side = nQdPtJmp::mirrored(station) ? nQdPtJmp::kStageX : -nQdPtJmp::kStageX;
    *x = nQdPtJmp::kRimRadius * std::sin(a) + side;
    *y = nQdPtJmp::kRimRadius * std::cos(a) + nQdPtJmp::kStageY;
}

// The 0.27 equals cQdModelPtJmpGround::kSpeed, so the two must change together or riders slide on
// the rim. On the unmirrored side 0.1 steps to -0.17 and wraps to 359.83.
float cQdModelPtJmpItemBase::turnWithWheel(int32_t station, float angle, float dt) {
    if (nQdPtJmp::mirrored(station)) {
        angle += 0.27f * dt;
        if (angle >= 360.0f) angle -= 360.0f;
    } else {
        angle -= 0.27f * dt;
        if (angle <= 0.0f) angle += 360.0f;
    }
    return angle;
}

bool cQdModelPtJmpItemBase::offStage(int32_t station, float x, float y) {
    if (y <= -95.0f) return true;
    return nQdPtJmp::mirrored(station) ? x >= 450.0f : x <= -450.0f;
}

void cQdModelPtJmpItemBase::playFromFrame3(uint32_t motion) {
    // riseStep calls this every frame; without the test the motion would restart each time and
    // never reach its end.
    if (getMotion(0).mMotionNo != motion) playMotion(motion, 0.0f, 3.0f, 1.0f, 0);
}

void cQdModelPtJmpItemBase::riseStep() {
    playFromFrame3(0);
    mPos.y += 0.6f * mDeltaTime;
    if (nQdPtJmp::motionEnded(this)) mState = 1;
}

bool cQdModelPtJmpItemBase::flyStep() {
    const bool right = nQdPtJmp::mirrored(mStation);
    // A block counts only when the item is not rising. This branch comes before the wheel's, so a
    // wheel contact in the same frame waits for a later one.
    if (mVel.y <= 0.0f && mOnBlock) {
        mOnBlock = 0;
        if (!mBlockSeen) {
            mBlockSeen = 1;
            blockLandingEffect();
        }
        mPos.x += right ? -mVel.x : mVel.x;
        mVel.x = right ? -0.5f : 0.5f;
        mVel.y = -4.0f;
    } else if (mOnWheel) {
        mOnWheel = 0;
        blockLandingEffect();
        mRimAngle = rimAngleAt(mStation, mPos.x);
        // State 3 follows with only the angle kept, so rideStep takes both x and y from the rim.
        mState = 3;
    } else {
        stepByVelocity();
        // Per frame, as the launch speed was reckoned.
        mVel.y -= mGravity;
    }
    return offStage(mStation, mPos.x, mPos.y);
}

bool cQdModelPtJmpItemBase::rideStep() {
    rimPoint(mStation, mRimAngle, &mPos.x, &mPos.y);
    mRimAngle = turnWithWheel(mStation, mRimAngle, mDeltaTime);
    return offStage(mStation, mPos.x, mPos.y);
}

void cQdModelPtJmpItemBase::makeCapsuleNode(uint32_t kind) {
    if (!mpCapsule) mpCapsule = new KxGeomCapsule;
    if (!mpNode) mpNode = nQdPtJmp::makeNode(mpCapsule, this, kind, mStation);
}

void cQdModelPtJmpItemBase::dropCapsuleNode() {
    nQdPtJmp::deleteNode(mpNode);
    delete mpCapsule;
    mpCapsule = nullptr;
}

void cQdModelPtJmpItemBase::placeCapsule(float half, float lift) {
    if (!mpCapsule || !mpNode) return;
    // The capsule lies level: at (100, 50) with half 4 and lift 5 it runs from (96, 55) to (104,
    // 55).
    mpCapsule->mCapsule = {{mPos.x - half, mPos.y + lift, 0.0f, 0.0f}, {mPos.x + half, mPos.y + lift, 0.0f, 0.0f}, mCapSize};
    mpNode->setMoveVector({mPos.x - mColPrev.x, mPos.y - mColPrev.y, mPos.z - mColPrev.z, 0.0f});
}

void cQdModelPtJmpItemBase::blockLandingEffect() {
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_dgmb_b", {mPos.x, mPos.y, 250.0f, 0.0f}, true);
}

void cQdModelPtJmpItemBase::goneStep() {
    ++mGone;
    // Counted from zero, the third call kills the item.
    if (mGone > 2) kill();
}
