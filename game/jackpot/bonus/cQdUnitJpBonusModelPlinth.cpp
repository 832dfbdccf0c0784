/*
 * Shows, hides or animates the stand according to the requested action. move() steps the motion
 * player every frame until frozen, but looks at the action only while mBusy is set, so a finished
 * motion 1 simply stays as it is.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlinth.h"

#include "game/jackpot/QdJpLotStage.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelPlinth, cUnitModelEx)

cQdUnitJpBonusModelPlinth::cQdUnitJpBonusModelPlinth(int32_t station) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelPlinth::start() {
    cUnitModelEx::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/obj_lot13/dodai", "QD/jp/mot/obj/obj_lot13/dodai", nullptr);
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 1;
}

void cQdUnitJpBonusModelPlinth::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    mMot.step(this);
    if (mBusy) {
        switch (mAction) {
        case 0:
            setFlagBit14(false);
            mBusy = 0;
            break;
        case 1:
            // A repeat over motion 0 finds nothing to play and ends at once.
            if (!mMot.current(0)) mMot.play(this, 0);
            setFlagBit14(true);
            mBusy = 0;
            break;
        case 2:
            // The first frame starts the motion and later frames wait for its end, so this action
            // stays busy longer than actions 0 and 1.
            if (!mMot.current(1)) {
                mMot.play(this, 1);
                setFlagBit14(true);
            } else if (mMot.ended(this)) {
                mBusy = 0;
            }
            break;
        default: mBusy = 0; break;
        }
    }
    cUnitModelEx::move();
}
