/*
 * Gives the Grumb its model, its single hit point and its medal draw, and leaves walking, turning,
 * falling and the knock flight to the walker's step methods. The medal value is drawn once in
 * start() and stays fixed until hit() passes it to knockOut() along with mGetItem. From then on
 * rewardsShown() and kill() work on the item held there.
 */
#include "game/party/shooting/cQdModelPtStgGrumb.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgGrumb, cQdModelPtStgEnemy)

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
    // Marked after the walker's step, so the mark holds this frame's place and not the last one's.
    if (mSubArea) mSubArea->markGroundPosition(mPos, mSubArea->mGameMode);
}

void cQdModelPtStgGrumb::kill() {
    nQdParty::killAndClear(mGetItem);
    cQdModelPtStgWalker::kill();
}

bool cQdModelPtStgGrumb::rewardsShown() {
    // An ended item is forgotten first, so mDone is not read from a dead unit and a missing item
    // counts as shown.
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

void cQdModelPtStgGrumb::moveState1() {
    nQdPtStg::playMotion(this, 0, 0.0f, 1.0f);
    walkStep(0.6f);
}

// One hit defeats, whatever its damage; the reward is booked in this frame.
void cQdModelPtStgGrumb::hit(int32_t, int32_t knockFlag) {
    knockOut(knockFlag, mMedalValue, 18, cQdUnitSubAreaPtStg::CNT_DEFEAT_GRUMB, cQdUnitSubAreaPtStg::CNT_MEDALS_GRUMB,
             cQdUnitSubAreaPtStg::CNT_NO_MEDAL_GRUMB, &mGetItem);
}

void cQdModelPtStgGrumb::moveState7() { knockFlightStep(2, 3); }

void cQdModelPtStgGrumb::sync() {
    cQdModelPtStgWalker::sync();
    walkingSync();
}
