/*
 * Drives two animated characters of the jackpot lottery stage as small state machines. A request
 * sets mMode and mPending; move() then steps through motions, cues and sounds, and clearing
 * mPending lets the next request in. The player model jumps, stomps, loops while ready and throws
 * fire at mpOpponent, holding joint 2 at a saved rotation in between. The other model passes its
 * modes on to a cage that it creates itself. Both stand still while halted() is true, and both end
 * a move with the base class move.
 */
#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/jackpot/cQdUnitJpLotEffects.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelPlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelVesna, cUnitModelEx)

using namespace nQdJpLot;

namespace {
// Indexed by station number; stations 1 and 3 use the same list.
const char* const kLotMotions[4] = {"QD/jp/mot/play/renzil/lot/lot_renzil", "QD/jp/mot/play/pelk/lot/lot_pelk",
                                    "QD/jp/mot/play/brem/lot/lot_brem", "QD/jp/mot/play/pelk/lot/lot_pelk"};
// Bits 8 to 11 of a motion number choose the motion list slot. 297 is 0x129, so these five come
// from slot 1, while the small numbers 0 to 7 used in move() come from slot 0.
constexpr uint32_t kFireMotion = 297, kHipDrop = 356, kStomp = 357, kRise = 267, kFall = 268;
} // namespace

// ---- player ----

cQdUnitJpLotModelPlayer::cQdUnitJpLotModelPlayer(int32_t station, cQdUnitJpLotCamera* camera)
    : QdJpLotStageUnit(station), mpOwner(ownerOf(station)), mpCamera(camera) {
    mDrawMode = 33;
}

// The step goes back to 0 only for an accepted request. A refused one must leave mStep alone, or
// the mode still running would start over halfway.
bool cQdUnitJpLotModelPlayer::requestMode(int32_t mode) {
    if (!QdJpLotStageUnit::requestMode(mode)) return false;
    mStep = 0;
    return true;
}

void cQdUnitJpLotModelPlayer::start() {
    cUnitModelEx::start();
    const QdStationCharacter& c = stationCharacter(mStation);
    loadModel(this, c.model, kLotMotions[mStation & 3], c.sequence);
    // Slot 1 has to be filled for the motions from 256 up, such as 300 and 301 in stance().
    // Without the list, started() is false for them and they count as ended at once.
    loadMotionList(this, c.motions, 1);
    // The left mask is the right one plus bits 22 and 24.
    const uint32_t parts = leftSide(mStation) ? 0x16D0000u : 0x2D0000u;
    setSequenceOverride(0, parts, parts);
    setAngle({0, 0, 0, 0});
    mPos = {0, 0, 0, 0};
    mLightGroup = 1;
}

// The resting pose between actions: motion 300 at x -170 turned 62 degrees on the left, motion 301
// mirrored on the right. It moves the model as well, so motions meant to run from the origin need
// poseReset() first.
void cQdUnitJpLotModelPlayer::stance(float blend) {
    const bool left = leftSide(mStation);
    play(this, *this, left ? 300 : 301, blend);
    mPos = {left ? -170.0f : 170.0f, 0.0f, 0.0f, 0.0f};
    setAngle({0.0f, (left ? 62.0f : -62.0f) * kDegree, 0.0f, 0.0f});
}

void cQdUnitJpLotModelPlayer::saveHold() {
    if (const Joint* j = getJointByNo(2)) mSavedJoint2 = j->mQuat;
    setHold(true);
}

void cQdUnitJpLotModelPlayer::setHold(bool on) {
    const quaternion& q = mSavedJoint2;
    // An identity rotation means that nothing has been saved yet, and then switching on or off
    // does nothing. saveHold(), reached through modes 2 and 11, supplies the rotation.
    if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f) return;
    mHeld = on ? 1 : 0;
    setJointRotationOverride(2, q, on);
}

void cQdUnitJpLotModelPlayer::poseReset() {
    setAngle({0, 0, 0, 0});
    mPos = {0, 0, 0, 0};
    setBits(FLAG_DRAW, true);
}

void cQdUnitJpLotModelPlayer::throwFire() {
    // The opponent may have died since it was set, so it is tested on every throw; without a
    // living model as target nothing is thrown.
    auto* target = mpOpponent && isUnitAlive(mpOpponent) ? kxCast<uModel>(mpOpponent) : nullptr;
    if (!target) return;
    auto* f = newLotEffect<cQdUnitJpLotEffectPlayerFire>(this, target, mStation);
    if (!f) return;
    f->setDrawView(getDrawView());
    addTo(mpOwner, f, 15, true);
}

// Every frame, not scaled by the delta: up by the speed, the speed down by
// the gravity; the motions change on the way and the landing stops at 0.
void cQdUnitJpLotModelPlayer::jumpStep() {
    if (mStep == 0) {
        static const uint32_t kTakeOff[3] = {266, 269, 270};
        stance(10.0f);
        // Replaces the motion that stance() has just started, but keeps the place and angle it
        // set. One of three take-offs is picked at random.
        play(this, *this, kTakeOff[gRandom.next() % 3]);
        setBits(FLAG_DRAW, true);
        // The start speed grows with the root of the height: 75 gives about 9.87 per move, 37.5
        // about 6.98.
        mVelocity = {0.0f, std::sqrt(1.3f * mHeight), 0.0f, 0.0f};
        playSe(mStation, 2, mHeight >= 75.0f ? 2 : 3);
        setHold(false);
        mStep = 1;
        return;
    }
    if (mStep <= 3) {
        // The position uses the speed from before gravity is taken off, while the test for the top
        // below uses the reduced speed.
        float y = mPos.y + mVelocity.y;
        mVelocity.y -= kGravity;
        if (mStep == 1 && mVelocity.y <= 0.0f) {
            play(this, *this, kRise);
            // Step 2 starts at the top of the jump, when the speed is no longer upward. Step 3
            // starts a third of the height above the ground, 25 for a jump of 75.
            mStep = 2;
        } else if (mStep == 2 && y <= mHeight / 3.0f) {
            play(this, *this, kFall);
            mStep = 3;
        }
        // Not part of the chain above, so that a fall which has just entered step 3 can land in
        // the same move. y is set to exactly 0 so the model does not sink below the floor.
        if (mStep == 3 && y <= 0.0f) {
            y = 0.0f;
            playSe(mStation, 2, 4);
            mStep = 4;
        }
        mPos.y = y;
        return;
    }
    if (ended(this, *this)) {
        stance(10.0f);
        setHold(true);
        mPending = 0;
    }
}

// The ready loop after its first motion 4: motion 4 three times, then 7
// twice, and again.
void cQdUnitJpLotModelPlayer::loopStep() {
    if (!ended(this, *this)) return;
    ++mLoops;
    const uint32_t k = mLoops % 5;
    play(this, *this, k < 3 ? 4 : 7);
    // The request counts as done when the first motion of the loop has ended. The loop itself goes
    // on with nothing pending, until an accepted request resets mStep.
    if (mPending && mStep == 2) mPending = 0;
}

void cQdUnitJpLotModelPlayer::move() {
    if (halted()) return;
    const bool left = leftSide(mStation);
    switch (mMode) {
    case 1:
        // Motion 0 is not restarted if it was the last one asked for, but the request is finished
        // either way.
        if (mPending && !playing(*this, 0)) {
            play(this, *this, 0);
            setBits(FLAG_DRAW, true);
        }
        mPending = 0;
        break;
    case 2:
        if (!mPending) break;
        if (mStep == 0) {
            // Motions 1 and 2 run from the origin; stance() then puts the model at its side and
            // saveHold() stores joint 2 for later holds.
            poseReset();
            play(this, *this, 1);
            mStep = 1;
        } else if (mStep == 1 && ended(this, *this)) {
            play(this, *this, 2);
            mStep = 2;
        } else if (mStep == 2 && ended(this, *this)) {
            stance(0.0f);
            saveHold();
            mPending = 0;
        }
        break;
    case 3:
    case 10:
        if (mPending && mStep == 0) {
            if (mMode == 3) {
                // Mode 3 takes a stance, then plays motion 3 before the loop. Mode 10 goes
                // straight into the loop at step 2.
                stance(10.0f);
                mStep = 1;
            } else {
                play(this, *this, 4);
                mLoops = 0;
                mStep = 2;
            }
        } else if (mPending && mStep == 1) {
            poseReset();
            play(this, *this, 3, 0.0f);
            setHold(false);
            mStep = 3;
        } else if (mPending && mStep == 3) {
            if (ended(this, *this)) {
                play(this, *this, 4);
                mLoops = 0;
                mStep = 2;
            }
        } else if (mStep == 2) {
            loopStep();
        }
        break;
    case 4:
        if (!mPending) break;
        if (mStep == 0) {
            stance(10.0f);
            setHold(false);
            mStep = 1;
        } else if (mStep == 1) {
            poseReset();
            play(this, *this, 5, 0.0f);
            // Parts 16 and 19 are hidden on both sides, part 22 only on the left.
            for (uint32_t p : {16u, 19u, 22u})
                if (p != 22u || left) setPartsDisp(false, p);
            mStep = 2;
        } else if (ended(this, *this)) {
            play(this, *this, 6);
            mPending = 0;
        }
        break;
    case 5:
    case 6:
        if (!mPending) break;
        // The height is fixed at step 0, before jumpStep() derives speed, sound and the fall point
        // from it.
        if (mStep == 0) mHeight = mMode == 5 ? 75.0f : 37.5f;
        jumpStep();
        break;
    case 7:
        if (!mPending) break;
        if (mStep == 0) {
            stance(10.0f);
            play(this, *this, kFireMotion);
            mThrown = 0;
            mStep = 1;
        }
        // The throw counts as passed once a short or missing motion has ended.
        if (!mThrown && reached(this, *this, 6)) {
            // reached() stays true on later frames, so without this mark every further move would
            // throw again.
            mThrown = 1;
            throwFire();
        }
        if (ended(this, *this)) {
            stance(10.0f);
            mPending = 0;
        }
        break;
    case 8:
        if (!mPending) break;
        if (mStep == 0) {
            stance(10.0f);
            play(this, *this, kHipDrop);
            playSe(mStation, 2, 3);
            setHold(false);
            mStep = 1;
        }
        // The cues are separate tests and not a chain, so several can pass in one move. With a
        // missing motion they all run at once, in order, and the request still ends.
        if (mStep == 1 && reached(this, *this, 9)) {
            playSe(mStation, 2, 9);
            mStep = 2;
        }
        if (mStep == 2 && reached(this, *this, 16)) {
            effect(mpOwner, "QD/cmn/eff/efl/eff_hip_b_z", getDrawView(), {24, 0, 0, 0}, this, -1);
            mStep = 3;
        }
        if (mStep == 3 && reached(this, *this, 21)) {
            effect(mpOwner, "QD/cmn/eff/efl/eff_hip_a", getDrawView(), {0, 0, 0, 0}, this, -1);
            playSe(mStation, 2, 10);
            // The shaker refuses this while an earlier request is pending; the action goes on
            // without the shake.
            if (mpCamera) mpCamera->requestShake(0.5f, 2);
            mStep = 4;
        }
        if (mStep == 4 && ended(this, *this)) {
            stance(10.0f);
            setHold(true);
            mPending = 0;
        }
        break;
    case 9:
        if (!mPending) break;
        if (mStep == 0) {
            stance(10.0f);
            play(this, *this, kStomp);
            playSe(mStation, 2, 3);
            setHold(false);
            mStep = 1;
        }
        if (mStep == 1 && reached(this, *this, 15)) {
            playSe(mStation, 2, 4);
            // Here joint 2 is held again from frame 15, not only after the motion has ended as in
            // mode 8.
            setHold(true);
            mStep = 2;
        }
        if (mStep == 2 && ended(this, *this)) {
            stance(10.0f);
            mPending = 0;
        }
        break;
    case 11:
        if (!mPending) break;
        // Goes straight to the end state of mode 2, without motions 1 and 2.
        stance(0.0f);
        saveHold();
        mPending = 0;
        break;
    default:
        mPending = 0;
        break;
    }
    cUnitModelEx::move();
}

void cQdUnitJpLotModelPlayer::onSequenceChannel0(uint32_t channel, uint32_t bits) {
    bits &= sequenceEntryBits(channel);
    // A second way to throw, driven by the sequence data of the motion; it neither reads nor sets
    // mThrown.
    if (bits & (1u << 4)) throwFire();
}

void cQdUnitJpLotModelPlayer::onSequenceChannel1(uint32_t channel, uint32_t bits) {
    bits &= sequenceEntryBits(channel);
    if (bits & 1u) playSe(mStation, 2, 1);
    if (bits & 2u) playSe(mStation, 2, 0);
}

void cQdUnitJpLotModelPlayer::kill() {
    mEnded = 1;
    cUnitModelEx::kill();
}

// ---- princess ----

cQdUnitJpLotModelVesna::cQdUnitJpLotModelVesna(int32_t station) : QdJpLotStageUnit(station), mpOwner(ownerOf(station)) {
    mDrawMode = 33;
}

void cQdUnitJpLotModelVesna::start() {
    cUnitModelEx::start();
    loadModel(this, "QD/cmn/mod/npc/vesna/vesna",
              leftSide(mStation) ? "QD/jp/mot/npc/vesna/lot/lot_vesna_l" : "QD/jp/mot/npc/vesna/lot/lot_vesna_r",
              "QD/cmn/mod/npc/vesna/vesna");
    mPos = {0, 0, 0, 0};
    mLightGroup = 1;
    auto* cage = new cQdUnitJpLotModelCage(mStation);
    cage->setDrawView(getDrawView());
    cage->mpParent = this;
    // addTo() deletes the cage if it cannot be added, so only the returned pointer may be kept.
    // View and parent are set beforehand, while the cage surely exists.
    mpCage = static_cast<cQdUnitJpLotModelCage*>(addTo(mpOwner, cage, 15, false));
    if (mpCage) mpCage->requestMode(1);
}

void cQdUnitJpLotModelVesna::move() {
    if (halted()) return;
    // A dead cage is dropped before anything is written through the pointer.
    if (mpCage && !isUnitAlive(mpCage)) mpCage = nullptr;
    if (mpCage) mpCage->mAbort = mCageAbort;
    if (mPending) {
        switch (mMode) {
        case 0:
            setBits(FLAG_DRAW, false);
            mPending = 0;
            break;
        case 1:
            if (!playing(*this, 0)) {
                play(this, *this, 0);
                setBits(FLAG_DRAW, true);
                mPending = 0;
            }
            break;
        case 2:
        case 3: {
            const uint32_t first = mMode == 2 ? 1 : 3;
            if (!playing(*this, first)) {
                play(this, *this, first);
                setBits(FLAG_DRAW, true);
                mCues = 0;
            }
            // The cage refuses a request while its last one is pending, so this is tried again on
            // later moves until it accepts. No cage counts as accepted.
            if (!mCues && (!mpCage || mpCage->requestMode(mMode))) mCues = 1;
            if (playing(*this, first) && ended(this, *this)) {
                // Mode 2 carries on with motion 2 and stays visible; mode 3 ends hidden.
                if (mMode == 2) play(this, *this, 2);
                else setBits(FLAG_DRAW, false);
                mPending = 0;
            }
            break;
        }
        default: mPending = 0; break;
        }
    }
    cUnitModelEx::move();
}

void cQdUnitJpLotModelVesna::onSequenceChannel0(uint32_t, uint32_t bits) {
    if (mpSparkle && !isUnitAlive(mpSparkle)) mpSparkle = nullptr;
    // Bit 0 works as a level, not a trigger: the sparkle lives while it is set and is killed when
    // it clears. Testing the pointer as well keeps the two sounds to the changes.
    if ((bits & 1u) && !mpSparkle) {
        mpSparkle = effect(mpOwner, "QD/cmn/eff/efl/eff_star_p", getDrawView(), {0, 0, 0, 0}, this, 0, false);
        playSe(mStation, 5, 1);
    } else if (!(bits & 1u) && mpSparkle) {
        killAndClear(mpSparkle);
        playSe(mStation, 5, 2);
    }
}

void cQdUnitJpLotModelVesna::kill() {
    // Cage and sparkle were added with owned false, so they are ended together with this model.
    killAndClear(mpCage);
    killAndClear(mpSparkle);
    cUnitModelEx::kill();
}
