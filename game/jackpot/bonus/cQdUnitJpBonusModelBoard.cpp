/*
 * Sets up a wheel board that has no motion to play: it is loaded once, angled for its station's
 * side, and afterwards only acknowledges action 1.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelBoard.h"

#include "game/jackpot/QdJpLotStage.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelBoard, uModel)

cQdUnitJpBonusModelBoard::cQdUnitJpBonusModelBoard(int32_t station) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelBoard::start() {
    uModel::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/obj_lot12/obj_lot12", nullptr, nullptr);
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 8;
    const float roll = nQdJpBonus::leftSide(mStation) ? -15.0f : 105.0f;
    setAngle({0.0f, 0.0f, roll * nQdJpLot::kDegree, 0.0f});
}

void cQdUnitJpBonusModelBoard::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    // Nothing has to play out, so action 1 is done on the first unfrozen move.
    if (mBusy && mAction == 1) mBusy = 0;
    uModel::move();
}
