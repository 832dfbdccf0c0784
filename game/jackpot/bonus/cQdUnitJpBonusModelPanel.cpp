/*
 * Runs one bonus panel as a small state machine around a front model, a back model and a prize.
 * start() builds both faces, prepareContent() later turns an empty panel into a prize panel and
 * makes the units of its prize, and move() advances the action last accepted. hit() and reveal()
 * are the two ways a prize leaves the panel; they share mRevealed so that it is handed out once.
 * start() has to run before prepareContent(), because a panel still at -1 takes no prize.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"

#include "game/hardware/QdBackupImage.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelPanel, uModel)

namespace {
constexpr const char* kPanelModel = "QD/jp/mod/obj/obj_lot11/obj_lot11";

// Callers keep the returned pointer, not the one they passed in, and must expect null when the
// unit was not added.
template <class T>
T* addPrize(int32_t station, T* unit) {
    unit->setDrawView(2);
    T* u = static_cast<T*>(nQdJpLot::addTo(nQdJpLot::ownerOf(station), unit, 15, false));
    if (u) u->requestAction(1);
    return u;
}
} // namespace

cQdUnitJpBonusModelPanel::cQdUnitJpBonusModelPanel(int32_t station, int32_t index) : mIndex(index) {
    mStation = station;
    mDrawMode = 33;
}

// Kinds 2 to 6 index the table from 0, so kind 4 pays kValues[2] = 5. Any other kind, including
// the -1 of a panel without a result, pays 0.
int32_t cQdUnitJpBonusModelPanel::prizeMedals(int32_t kind) {
    static const int32_t kValues[5] = {1, 3, 5, 7, 9};
    return kind >= 2 && kind <= 6 ? kValues[kind - 2] : 0;
}

void cQdUnitJpBonusModelPanel::start() {
    uModel::start();
    nQdJpBonus::loadModel(this, kPanelModel, nullptr, nullptr);
    setAllParts(0);
    auto* back = new uModel;
    nQdJpBonus::loadModel(back, kPanelModel, nullptr, nullptr);
    back->setAllParts(0);
    // Panel 0 keeps -1 and has both faces hidden below; the others start empty at 0.
    if (mContent == -1) mContent = mIndex == 0 ? -1 : 0;
    if (mContent == -1) {
        setFlagBit14(false);
        back->setFlagBit14(false);
    } else {
        setPartsDisp(true, uint32_t(mContent));
        back->setPartsDisp(true, uint32_t(mContent));
    }
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    back->mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 8;
    back->mLightGroup = 8;
    // Panels sit 45 degrees apart from an offset chosen by side: index 2 gives 90 - 60 = 30
    // degrees on the left and 90 + 60 = 150 on the other side.
    const float roll = float(mIndex) * 45.0f + (nQdJpBonus::leftSide(mStation) ? -60.0f : 60.0f);
    setAngle({0.0f, 0.0f, roll * nQdJpLot::kDegree, 0.0f});
    back->setDrawView(2);
    back->mpParent = this;
    // The back face is kept half a turn from the front, here and in each frame of stepHitSpin().
    nQdJpBonus::turnJointY(back, 1, mFlipAngle + 180.0f);
    mBack = static_cast<uModel*>(nQdJpLot::addTo(nQdJpLot::ownerOf(mStation), back, 12, false));
}

bool cQdUnitJpBonusModelPanel::prepareContent(int32_t hasPrize, int32_t, int32_t number) {
    if (mContent == 0) mContent = hasPrize ? 1 : 0;
    if (mContent != 1) return false;
    mPrepared = 1;
    // Panels 1-7 read bonus results 0-6 of the running event.
    int32_t kind = -1;
    const cQdBackupDataCenter* cr = nQdParty::centreRecord();
    if (cr && mIndex >= 1 && mIndex <= 7) kind = cr->mRunningJpBonus[mIndex - 1];
    bool key = false;
    if (kind == 0 || kind == 1) {
        mKeyKind = kind;
        mMedalValue = 0;
        mKey = addPrize(mStation, new cQdUnitJpBonusModelKey(mStation, kind));
        key = mKey != nullptr;
    } else if (kind >= 2 && kind <= 6) {
        mMedalValue = prizeMedals(kind);
        mMedalGui = addPrize(mStation, new cQdUnitJpBonusGuiItemMedal(mStation, uint16_t(mMedalValue), 0, 0));
    }
    mPanelGui = addPrize(mStation, new cQdUnitJpBonusGuiPanelObj(mStation, number));
    return key;
}

bool cQdUnitJpBonusModelPanel::requestAction(int32_t n) {
    // The timers restart only for an accepted request, so a refused one leaves the running
    // action's timing alone.
    if (!QdJpBonusControl::requestAction(n)) return false;
    mTimer = 0.0f;
    mSpinTime = 0.0f;
    return true;
}

void cQdUnitJpBonusModelPanel::flipEffect() {
    nQdJpBonus::effect(mStation, "eff_bom_d", this, 1, {0.0f, 0.0f, 0.0f, 0.0f});
    if (mAction == 1) nQdJpLot::playSe(mStation, 6, 2);
    else nQdJpLot::playSeAll(6, 2);
}

void cQdUnitJpBonusModelPanel::hitEffect(const vector3& p) {
    // An all-zero point stands for no known position, as when the roulette has no player: the
    // effect then hangs on this panel's joint 1.
    const bool zero = p.x == 0.0f && p.y == 0.0f && p.z == 0.0f;
    nQdJpBonus::effect(mStation, "eff_hit_c", zero ? this : nullptr, zero ? 1 : -1, p);
}

void cQdUnitJpBonusModelPanel::popMedals() {
    mMedalGui->requestAction(2);
    const vector3 w = nQdJpBonus::jointWorld(this, 1);
    mMedalGui->setScreenPosFromWorld(w.x, w.y);
}

void cQdUnitJpBonusModelPanel::stepFlipIn() {
    if (mBusy && mTimer >= nQdJpBonus::flipFrames(mIndex, mStation)) {
        if (mContent != -1) {
            // Part 0 goes off before mContent's part comes on, so an empty panel still shows part
            // 0 afterwards.
            setPartsDisp(false, 0);
            setPartsDisp(true, uint32_t(mContent));
            flipEffect();
            if (mPanelGui) {
                mPanelGui->requestAction(2);
                const vector3 w = nQdJpBonus::jointWorld(this, 1);
                mPanelGui->mScreenPos[0] = nQdJpBonus::screenX(w.x);
                mPanelGui->mScreenPos[1] = nQdJpBonus::screenY(w.y);
            }
        }
        mBusy = 0;
    }
    mTimer += mFrameDelta;
}

void cQdUnitJpBonusModelPanel::stepSendKey() {
    if (!mBusy) return;
    // reveal() leaves a timed key in action 3; it is moved on to action 4 and waited for. A panel
    // with medals or without a key ends at once.
    if (!mMedalGui && mKey) {
        if (mKey->mAction == 3) {
            mKey->requestAction(4);
            return;
        }
        if (mKey->mBusy || mKey->mAction != 4) return;
    }
    mBusy = 0;
}

void cQdUnitJpBonusModelPanel::stepHitSpin() {
    // Counted in seconds of 30 frames. With mFrameDelta 1 the panel turns 36 degrees a frame, 288
    // after eight frames; when 0.3 seconds are up the angle is set to 0, which closes the turn.
    mSpinTime += mFrameDelta / 30.0f;
    if (mSpinTime < 0.3f) {
        mFlipAngle = nQdJpBonus::wrapAngle(mFlipAngle + mFrameDelta * 36.0f);
    } else {
        // Clearing mContent makes the swap happen once while a key is still flying, and keeps this
        // panel out of a later collect-all sum in the roulette.
        if (mContent != 0) {
            flipEffect();
            setPartsDisp(false, uint32_t(mContent));
            setPartsDisp(true, 0);
            mContent = 0;
        }
        if (mMedalGui) {
            popMedals();
            mBusy = 0;
        } else if (mKey) {
            if (mKey->mAction == 1) {
                mKey->requestAction(2);
                mKey->startFlight(nQdJpBonus::jointWorld(this, 1));
            }
            if (mKey->isFlightDone()) mBusy = 0;
        } else {
            // Nothing to hand out: the spin is over.
            mBusy = 0;
        }
        mFlipAngle = 0.0f;
    }
    nQdJpBonus::turnJointY(this, 1, mFlipAngle);
    nQdJpBonus::turnJointY(mBack, 1, mFlipAngle + 180.0f);
}

void cQdUnitJpBonusModelPanel::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    switch (mAction) {
    case 1: stepFlipIn(); break;
    case 2:
        if (mBusy && mTimer >= nQdJpBonus::shatterFrames(mIndex, mStation)) {
            reveal(true);
            mBusy = 0;
        }
        mTimer += mFrameDelta;
        break;
    case 3: stepSendKey(); break;
    case 4:
        if (mBusy) stepHitSpin();
        break;
    default: break;
    }
    uModel::move();
}

void cQdUnitJpBonusModelPanel::reveal(bool fromTimer) {
    nQdJpBonus::effect(mStation, "eff_bom_a", this, 1, {0.0f, 0.0f, 0.0f, 0.0f});
    nQdJpLot::playSe(mStation, 6, 4);
    setFlagBit14(false);
    if (mBack) mBack->setFlagBit14(false);
    // The effect, the sound and the hiding come with every call, the prize does not: a panel
    // already hit has mRevealed set and gives nothing more.
    if (mRevealed) return;
    if (mMedalGui) {
        popMedals();
    } else if (mKey) {
        mKey->requestAction(fromTimer ? 3 : 2);
        mKey->startFlight(nQdJpBonus::jointWorld(this, 1));
    }
    mRevealed = 1;
}

void cQdUnitJpBonusModelPanel::hit(const vector3& position) {
    if (mContent == 0) {
        hitEffect(position);
        return;
    }
    if (mRevealed) return;
    hitEffect(position);
    if (!mBusy) requestAction(4);
    mRevealed = 1;
}

void cQdUnitJpBonusModelPanel::freeze() {
    mFrozen = 1;
    if (mKey) mKey->mFrozen = 1;
}

void cQdUnitJpBonusModelPanel::kill() {
    killAndClear(mBack);
    killAndClear(mKey);
    killAndClear(mMedalGui);
    killAndClear(mPanelGui);
    uModel::kill();
}
