/*
 * Plays the station's character through the bonus game by mapping each action to a motion. move()
 * steps the motion player first, then stepAction() either starts the action's motion or tests
 * whether it has ended, and clearing mBusy marks the action finished. The flight actions leave
 * their motion standing, and the landing actions count on that, since they start from a motion
 * other than 7. Action 1 also measures the motions whose lengths the roulette uses for its timing.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"

#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/jackpot/QdJpLotStage.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelPlayer, cUnitModelEx)

using nQdJpLot::playSe;

namespace {
const char* const kMotions[4] = {"QD/jp/mot/play/renzil/bonus/bns_renzil", "QD/jp/mot/play/pelk/bonus/bns_pelk",
                                 "QD/jp/mot/play/brem/bonus/bns_brem", "QD/jp/mot/play/pelk/bonus/bns_pelk"};
} // namespace

cQdUnitJpBonusModelPlayer::cQdUnitJpBonusModelPlayer(int32_t station) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelPlayer::start() {
    cUnitModelEx::start();
    // The mask keeps any station number inside the four motion entries and pairs the motion with
    // the same station's model.
    const int32_t s = mStation & 3;
    const QdStationCharacter& c = stationCharacter(s);
    nQdJpBonus::loadModel(this, c.model, kMotions[s], c.sequence);
    setSequenceOverride(0, nQdJpBonus::leftSide(mStation) ? 0x1B60000u : 0x360000u, 0);
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 1;
}

// The first call starts the motion and shows the character, which action 2 hides at its end; later
// calls wait for the motion to finish.
void cQdUnitJpBonusModelPlayer::flight(uint32_t motion, bool sound) {
    if (!mMot.current(motion)) {
        mMot.play(this, motion, 0.0f);
        setFlagBit14(true);
    } else if (mMot.ended(this)) {
        if (sound) playSe(mStation, 12, 147);
        mBusy = 0;
    }
}

// Actions 6-8: the reaction's motion, then the stance 7.
void cQdUnitJpBonusModelPlayer::landing(uint32_t motion, float soundFrame) {
    if (!mMot.current(motion) && !mMot.current(7)) {
        mMot.play(this, motion);
        setFlagBit14(true);
    } else if (mMot.ended(this)) {
        mMot.play(this, 7);
        mBusy = 0;
    } else if (soundFrame > 0.0f && mMot.current(motion) && mMot.at(this, soundFrame)) {
        playSe(mStation, 2, 4);
    }
}

// Three passes of motion 9, two of 7, for as long as the action stays 10;
// the first pass of 9 frees the player for the next request.
void cQdUnitJpBonusModelPlayer::celebrate() {
    if (!mMot.current(9) && mLoopCounter == 0) {
        mMot.play(this, 9);
        setFlagBit14(true);
        // The low four bits count passes, and the 240 above them keeps the counter from returning
        // to 0, which would start this branch again. Motion 9 counts 241, 242, 243 and hands over
        // to 7 with the counter back at 240; motion 7 counts 241, 242 and hands back.
        mLoopCounter = 240;
    } else if (mMot.current(9) && mMot.atLoop(this)) {
        ++mLoopCounter;
        if ((mLoopCounter & 15) > 2) {
            mMot.play(this, 7);
            mLoopCounter &= ~15;
        }
        mBusy = 0;
    } else if (mMot.current(7) && mMot.atLoop(this)) {
        ++mLoopCounter;
        if ((mLoopCounter & 15) > 1) {
            mMot.play(this, 9);
            mLoopCounter &= ~15;
        }
    }
}

void cQdUnitJpBonusModelPlayer::stepAction() {
    mMot.step(this);
    // Handled before the mBusy test because the celebration must keep looping after its first pass
    // has cleared mBusy.
    if (mAction == 10) {
        celebrate();
        return;
    }
    if (!mBusy) return;
    switch (mAction) {
    case 1: {
        // Motions 1-3 are played in turn only to learn their last frames.
        float* lengths[3] = {&mMotion1Length, &mMotion2Length, &mMotion3Length};
        for (uint32_t m = 1; m <= 3; ++m) {
            mMot.play(this, m);
            *lengths[m - 1] = mMot.started(this) ? getMotion(0).mFrameMax : 0.0f;
        }
        if (!mMot.current(7)) mMot.play(this, 7, 0.0f);
        setFlagBit14(true);
        mBusy = 0;
        break;
    }
    case 2:
        if (!mMot.current(0)) {
            mMot.play(this, 0);
            setFlagBit14(true);
            playSe(mStation, 2, 3);
        } else if (mMot.ended(this)) {
            setFlagBit14(false);
            mBusy = 0;
        } else {
            if (mMot.at(this, 21.0f)) playSe(mStation, 2, 4);
            if (mMot.at(this, 24.0f)) playSe(mStation, 2, 8);
        }
        break;
    case 3: flight(1, false); break;
    case 4: flight(2, false); break;
    case 5: flight(3, true); break;
    case 6: landing(4, 15.0f); break;
    case 7: landing(5, 0.0f); break;
    case 8: landing(6, 19.0f); break;
    case 9: flight(8, false); break;
    default: break;
    }
}

void cQdUnitJpBonusModelPlayer::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    stepAction();
    cUnitModelEx::move();
}

void cQdUnitJpBonusModelPlayer::onSequenceChannel0(uint32_t channel, uint32_t bits) {
    if (bits & sequenceEntryBits(channel) & (1u << 10))
        nQdJpBonus::effect(mStation, "eff_taiho_b", this, 0, {0.0f, 0.0f, 0.0f, 0.0f});
}

void cQdUnitJpBonusModelPlayer::onSequenceChannel1(uint32_t channel, uint32_t bits) {
    bits &= sequenceEntryBits(channel);
    // The bits are tested independently, so a masked value of 5 plays both sound 1 and sound 4.
    if (bits & 1u) playSe(mStation, 2, 1);
    if (bits & 2u) playSe(mStation, 2, 0);
    if (bits & 4u) playSe(mStation, 2, 4);
}
