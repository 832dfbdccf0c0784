/*
 * Runs a cannon and the guide attached to it as two small state machines, each stepped once per
 * unfrozen move. While a request holds mBusy, stepAction() starts or chains the motions it needs
 * and clears mBusy when the action is over. Firing also sets the guide going and switches sequence
 * bits of channel 0. The shot model is launched and timed by the sequence callback, not by the
 * action. The cannon holds both guide and shot, and kill() ends them with it.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelCannon.h"

#include "engine/model/rModel.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelCannon, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelCannonGuide, cUnitModelEx)

using nQdJpLot::playSe;

cQdUnitJpBonusModelCannon::cQdUnitJpBonusModelCannon(int32_t station) {
    mStation = station;
    mDrawMode = 33;
    mSubArea = nQdParty::stationSubArea(station);
}

void cQdUnitJpBonusModelCannon::start() {
    cUnitModelEx::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/obj_cannon/CANNON", "QD/jp/mot/obj/obj_cannon/bonus/bns_cannon",
                        "QD/jp/mod/obj/obj_cannon/cannon");
    // Forces off the four station bits, 0x20000 to 0x100000, that kOwn lists further down; firing
    // turns this station's one on.
    setSequenceOverride(0, 0x1E0000u, 0);
    mMotionBase = nQdJpBonus::leftSide(mStation) ? 0 : 12;
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 1;
    auto* g = new cQdUnitJpBonusModelCannonGuide(mStation);
    g->setDrawView(uint32_t(mView));
    g->mpParent = this;
    g->mParentNo = 1;
    mGuide = static_cast<cQdUnitJpBonusModelCannonGuide*>(nQdJpLot::addTo(mSubArea, g, 15, false));
    if (mGuide) mGuide->requestAction(1);
}

void cQdUnitJpBonusModelCannon::stepAction() {
    const uint32_t b = uint32_t(mMotionBase);
    mMot.step(this);
    switch (mAction) {
    case 1:
        // Asked once while nothing plays; a repeat over motion b ends at once.
        if (!mBusy) break;
        if (!mMot.current(b)) mMot.play(this, b);
        mBusy = 0;
        break;
    case 2:
        if (!mBusy) break;
        // Motions b + 1 to b + 3 play in turn, and only the end of the last finishes the action;
        // base 12 gives 13, 14 and 15. With none of them current, the action has yet to begin.
        if (mMot.current(b + 1) || mMot.current(b + 2) || mMot.current(b + 3)) {
            if (!mMot.ended(this)) break;
            if (mMot.current(b + 1)) {
                mMot.play(this, b + 2);
                playSe(mStation, 4, 53);
            } else if (mMot.current(b + 2)) {
                mMot.play(this, b + 3);
                playSe(mStation, 4, 73);
            } else {
                mBusy = 0;
            }
        } else {
            mMot.play(this, b + 1);
            // A guide that is still busy is left alone, and the cannon fires without a new aim.
            if (mGuide && mGuide->isIdle()) mGuide->requestAction(2);
            static const uint32_t kOwn[4] = {0x20000u, 0x80000u, 0x40000u, 0x100000u};
            // Bit 16 goes off and the station's own bit goes on. For station 1 straight after
            // start(), the mask 0x1E0000 becomes 0x1F0000 and the value 0 becomes 0x80000.
            const uint32_t own = kOwn[mStation & 3];
            setSequenceOverride(0, mSeqMask[0] | 0x10000u | own, (mSeqValue[0] & ~0x10000u) | own);
            nQdJpBonus::effect(mStation, "eff_taiho_c", this, 1, {0.0f, 0.0f, 0.0f, 0.0f});
            playSe(mStation, 4, 55);
        }
        break;
    case 3:
        if (!mBusy) break;
        if (mMot.current(b + 4)) {
            if (mMot.ended(this)) {
                // Undoes the firing state: the four station bits go off and bit 16 on, so the
                // value under mask 0x1F0000 is 0x10000.
                setSequenceOverride(0, mSeqMask[0] | 0x1F0000u, (mSeqValue[0] & ~0x1F0000u) | 0x10000u);
                mBusy = 0;
            }
        } else {
            mMot.play(this, b + 4);
            if (mGuide && mGuide->isIdle()) mGuide->requestAction(3);
        }
        break;
    case 4:
        if (!mBusy) break;
        if (!mMot.current(b + 5)) mMot.play(this, b + 5);
        else if (mMot.ended(this)) mBusy = 0;
        break;
    default: break;
    }
}

void cQdUnitJpBonusModelCannon::move() {
    if (mFrozen) return;
    // Set on every unfrozen move because the sequence callback ages the shot by it.
    mFrameDelta = mDeltaTime;
    stepAction();
    cUnitModelEx::move();
}

void cQdUnitJpBonusModelCannon::shoot() {
    // One shot model at a time: a fire bit that comes while it is still there only restarts its
    // age, which the caller resets.
    if (mShotModel) return;
    auto* m = new uModel;
    nQdJpBonus::loadModel(m, "QD/jp/mod/obj/obj_lot15/obj_lot15", nullptr, nullptr);
    m->mLightGroup = 0;
    m->setDrawView(uint32_t(mView));
    const bool left = nQdJpBonus::leftSide(mStation);
    // The right-hand layout mirrors x and turns the model half round about y.
    m->mPos = {left ? -317.6334f : 317.6334f, -203.7159f, 606.5391f, 0.0f};
    if (!left) m->setAngle({0.0f, 180.0f * nQdJpLot::kDegree, 0.0f, 0.0f});
    mShotModel = static_cast<uModel*>(nQdJpLot::addTo(mSubArea, m, 15, false));
}

void cQdUnitJpBonusModelCannon::onSequenceChannel0(uint32_t channel, uint32_t bits) {
    const uint32_t valid = sequenceEntryBits(channel);
    if (valid & bits & 1u) {
        nQdJpBonus::effect(mStation, "eff_taiho_a", this, 1, {0.0f, 0.0f, 0.0f, 0.0f});
        playSe(mStation, 4, 54);
        shoot();
        mShotAge = 0.0f;
    }
    // The age grows only on calls where some valid bit is clear; with a delta of 1 the shot goes
    // on the 40th such call.
    if (mShotModel && (valid & ~bits)) {
        mShotAge += mFrameDelta;
        if (mShotAge >= kShotLife) killAndClear(mShotModel);
    }
}

void cQdUnitJpBonusModelCannon::kill() {
    killAndClear(mGuide);
    killAndClear(mShotModel);
    cUnitModelEx::kill();
}

// ---- guide ----

uint32_t cQdUnitJpBonusModelCannonGuide::keptBit(int32_t station) {
    static const uint32_t kKept[4] = {0x10000u, 0x40000u, 0x20000u, 0x80000u};
    // Only the low two bits of the station count, so 5 would share the entry of 1.
    return kKept[station & 3];
}

cQdUnitJpBonusModelCannonGuide::cQdUnitJpBonusModelCannonGuide(int32_t station) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelCannonGuide::start() {
    cUnitModelEx::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/obj_cannon_guide/CANNON_GUIDE",
                        "QD/jp/mot/obj/obj_cannon_guide/jp_cannon_guide",
                        "QD/jp/mod/obj/obj_cannon_guide/obj_cannon_guid");
    // Of bits 16 to 19 only the kept one is left to the motion: station 1 keeps 0x40000, so the
    // mask is 0xB0000.
    setSequenceOverride(0, 0xF0000u & ~keptBit(mStation), 0);
    mPos = {0.0f, 30.5f, 0.0f, 0.0f};
    mLightGroup = 1;
}

void cQdUnitJpBonusModelCannonGuide::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    mMot.step(this);
    if (mBusy) {
        if (mAction == 1 || mAction == 3) {
            setFlagBit14(false);
            mBusy = 0;
        } else if (mAction == 2) {
            if (!mMot.current(1)) {
                mMot.play(this, 1);
                setFlagBit14(true);
            } else if (mMot.ended(this)) {
                // Returning to motion 0 lets the next action 2 find motion 1 not current and play
                // it again. The guide stays shown until action 1 or 3.
                mMot.play(this, 0);
                mBusy = 0;
            }
        }
    }
    cUnitModelEx::move();
}
