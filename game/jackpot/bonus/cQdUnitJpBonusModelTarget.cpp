/*
 * Sets up one wheel target with its medal display and breaks it on demand. Level and index choose
 * the part, and the part chooses the medals. The roulette either calls shatter() directly for a
 * target that was hit, or requests action 3 and lets move() call it after a wait.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"

#include "game/cabinet/cQdUnitSound.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/shell/QdUnitLists.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelTarget, uModel)

cQdUnitJpBonusModelTarget::cQdUnitJpBonusModelTarget(int32_t station, int32_t index, int32_t level)
    : mLevel(level), mIndex(index) {
    mStation = station;
    mDrawMode = 33;
    // Index 2 gives 90 degrees on the left and 270 on the other side. Index 0 there gives 360, not
    // 0, which the roulette's window test allows for.
    mWheelAngle = nQdJpBonus::leftSide(station) ? float(index) * 45.0f : 360.0f - float(index) * 45.0f;
}

// Level 3, index 2 gives part 3, which medalsOf() turns into 7 medals.
int32_t cQdUnitJpBonusModelTarget::partOf(int32_t level, int32_t index) {
    static const int32_t kParts[3][8] = {
        {1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0}, {3, 2, 3, 2, 3, 2, 3, 2}};
    if (level < 1 || level > 3 || index < 0 || index > 7) return -1;
    return kParts[level - 1][index];
}

int32_t cQdUnitJpBonusModelTarget::medalsOf(int32_t part) {
    static const int32_t kValues[4] = {3, 5, 5, 7};
    return part >= 0 && part < 4 ? kValues[part] : 3;
}

void cQdUnitJpBonusModelTarget::start() {
    uModel::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/obj_lot10/obj_lot10", nullptr, nullptr);
    setAllParts(0);
    const int32_t part = partOf(mLevel, mIndex);
    // A level or index outside the table shows no part, yet mPart becomes 0 and the target still
    // counts 3 medals.
    mPart = part < 0 ? 0 : part;
    if (part >= 0) setPartsDisp(true, uint32_t(part));
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 8;
    const float roll = float(mIndex) * 45.0f + (nQdJpBonus::leftSide(mStation) ? -15.0f : 105.0f);
    setAngle({0.0f, 0.0f, roll * nQdJpLot::kDegree, 0.0f});
    mMedalValue = medalsOf(mPart);
    auto* gui = new cQdUnitJpBonusGuiItemMedal(mStation, uint16_t(mMedalValue), 0, 0);
    gui->setDrawView(2);
    mMedalGui = static_cast<cQdUnitJpBonusGuiItemMedal*>(nQdJpLot::addTo(nQdJpLot::ownerOf(mStation), gui, 15, false));
    if (mMedalGui) mMedalGui->requestAction(1);
}

void cQdUnitJpBonusModelTarget::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    if (mBusy && mAction == 1) {
        mBusy = 0;
    } else if (mAction == 3) {
        if (mBusy && mTimer >= nQdJpBonus::shatterFrames(mIndex, mStation)) {
            shatter();
            mBusy = 0;
        }
        // The timer is never reset here: it starts at 0 with the target and runs only in action 3.
        mTimer += mFrameDelta;
    }
    uModel::move();
}

void cQdUnitJpBonusModelTarget::shatter() {
    nQdJpBonus::effect(mStation, mPart == 0 || mPart == 2 ? "eff_hahen_a" : "eff_hahen_b", this, 1,
                       {0.0f, 0.0f, 0.0f, 0.0f});
    if (mAction != 3) nQdJpLot::playSe(mStation, 4, 56);
    else nQdJpLot::playSeAll(4, 59);
    // A target broken earlier still gives its effect and sound in a collect-all, but its medals
    // pop out once.
    if (mShattered) return;
    if (mMedalGui) {
        mMedalGui->requestAction(2);
        const vector3 w = nQdJpBonus::jointWorld(this, 1);
        mMedalGui->mScreenPos[0] = nQdJpBonus::screenX(w.x);
        mMedalGui->mScreenPos[1] = nQdJpBonus::screenY(w.y);
    }
    setFlagBit14(false);
    mShattered = 1;
}

void cQdUnitJpBonusModelTarget::kill() {
    killAndClear(mMedalGui);
    uModel::kill();
}
