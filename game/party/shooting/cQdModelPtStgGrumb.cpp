#include "game/party/shooting/cQdModelPtStgGrumb.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgGrumb, cQdModelPtStgWalker)

cQdModelPtStgGrumb::cQdModelPtStgGrumb(int32_t station, int32_t direction)
    : cQdModelPtStgWalker(station, direction, {4.0f, 7.0f, 18.0f}, 7.0f, 4.0f) {
    mKind = GRUMB;
    mHitPointMax = mHitPoint = 1;
    mWidth = mHeight = 16.0f;
    setDrawView(stationBitMask(station));
}

void cQdModelPtStgGrumb::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/grumb/GRUMB", "QD/cmn/mot/enm/grumb/p_stg_grumb",
                        "QD/cmn/mod/enm/grumb/grumb");
    setDirection(mDirection);
    cQdModelPtStgWalker::start();
    mMedalValue = mSubArea ? mSubArea->drawTable(GRUMB, 0) : 0;
}

void cQdModelPtStgGrumb::setDirection(int32_t direction) {
    mDirection = direction;
    setYawDegrees(direction == 1 ? 60.0f : -60.0f);
}

void cQdModelPtStgGrumb::move() {
    cQdModelPtStgWalker::move();
    if (mSubArea) mSubArea->markGroundPosition(mPos, mSubArea->mGameMode);
}

void cQdModelPtStgGrumb::kill() {
    nQdParty::killAndClear(mGetItem);
    cQdModelPtStgWalker::kill();
}

bool cQdModelPtStgGrumb::rewardsShown() {
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

void cQdModelPtStgGrumb::moveState1() {
    nQdPtStg::playMotion(this, 0, 0.0f, 1.0f);
    walkStep(0.6f);
}

// One hit defeats, whatever its damage; the reward is booked in this frame.
void cQdModelPtStgGrumb::hit(int32_t, int32_t knockFlag) {
    if (mHitPoint < 1) return;
    mKnockFlag = knockFlag;
    mHitPoint = 0;
    mDirection = directionOf(knockFlag);
    mPos.z = 700.0f;
    if (mSubArea) mSubArea->addCounter(cQdUnitSubAreaPtStg::CNT_DEFEAT_GRUMB);
    mState = KNOCKED;
    nQdPtStg::playSe(mStation, 2, 53);
    if (!mGetItem)
        mGetItem = payout(mMedalValue, 18, cQdUnitSubAreaPtStg::CNT_MEDALS_GRUMB, cQdUnitSubAreaPtStg::CNT_NO_MEDAL_GRUMB);
}

// It tumbles away on the side it was facing from the ball.
void cQdModelPtStgGrumb::moveState7() {
    const uint16_t no = getMotion(0).mMotionNo;
    if (no != 2 && no != 3) {
        const bool first = (mKnockFlag == 0 && mYaw >= 0.0f && mYaw <= 60.0f) || (mKnockFlag == 1 && mYaw >= -60.0f && mYaw < 0.0f);
        nQdPtStg::playMotion(this, first ? 2 : 3, 3.0f, 1.0f);
    }
    knockStep();
}

void cQdModelPtStgGrumb::sync() {
    cQdModelPtStgWalker::sync();
    if (mState == WALK || mState == TURN) {
        if (checkGround()) checkPipeTurn();
    } else if (mState == FALL) {
        checkLanding();
    }
    if (!isInsideField() || mLeaving) {
        mHitPoint = 0;
        mState = FINISH;
    }
}
