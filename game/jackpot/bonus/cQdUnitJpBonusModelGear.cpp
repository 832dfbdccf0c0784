/*
 * Turns six gear joints together by an angle that grows with mSpinSpeed, which is set from
 * outside; start() must have looked the joints up first.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelGear.h"

#include "game/jackpot/QdJpLotStage.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelGear, uModel)

cQdUnitJpBonusModelGear::cQdUnitJpBonusModelGear(int32_t station) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelGear::start() {
    uModel::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/obj_lot14/obj_lot14", nullptr, nullptr);
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    setAngle({0.0f, 0.0f, 0.0f, 0.0f});
    mLightGroup = 16;
    for (uint32_t i = 0; i < 7; ++i) mGearJoints[i] = getJointByNo(i);
}

void cQdUnitJpBonusModelGear::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    if (mBusy && mAction == 1) mBusy = 0;
    const float sign = nQdJpBonus::leftSide(mStation) ? -1.0f : 1.0f;
    for (uint32_t i = 1; i < 7; ++i) {
        // The stored angle is applied before it is advanced. At speed 2 and delta 1, a left-hand
        // gear at 10 is drawn at 10 and then goes to 8.
        if (mGearJoints[i]) nQdJpBonus::turnJointZ(this, i, mGearAngles[i]);
        mGearAngles[i] = nQdJpBonus::wrapAngle(mGearAngles[i] + sign * mFrameDelta * mSpinSpeed);
    }
    uModel::move();
}
