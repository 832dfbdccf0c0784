/*
 * Runs the units of one station's JP pay-out as small state machines that move() steps. Motion
 * clocks advance by mDeltaTime and decide when most steps end, while the touchable units count
 * waits and blinks in seconds. A touchable unit arms its sphere late in move() and reads the
 * result early in its next one. Coins and boxes settle what they owe in move() and hand it to the
 * station's sub-area once, in sync(). While that sub-area reports the station blocked, clocks and
 * timers hold, though the character and the lane objects still refresh their models.
 */
#include "game/chance/cQdUnitJpPayObjects.h"

#include "engine/collision/KxRandom.h"
#include "engine/model/cUnitModelEx.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/cQdUnitSubAreaJpPay.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(cQdModelJpPayPlayer, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpPayObjectBase, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpPayObjectCoin, cQdUnitJpPayObjectBase)
KX_IMPLEMENT_CLASS(cQdUnitJpPayObjectTBox, cQdUnitJpPayObjectBase)
KX_IMPLEMENT_CLASS(cQdModelJpPayCoin, cUnit)
KX_IMPLEMENT_CLASS(cQdModelJpPayKey, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpPayFireworks, cUnit)
KX_IMPLEMENT_CLASS(cQdGuiJpPayInstruction, cUnit)

const char* const cQdUnitJpPayFireworks::kEffects[6] = {
    "QD/cmn/eff/efl/eff_hanabi_a", "QD/cmn/eff/efl/eff_hanabi_b", "QD/cmn/eff/efl/eff_hanabi_c",
    "QD/cmn/eff/efl/eff_hanabi_d", "QD/cmn/eff/efl/eff_hanabi_e", "QD/cmn/eff/efl/eff_hanabi_sp"};

namespace {

cQdUnitSubAreaJpPay* payOf(int32_t station) { return cQdUnitSubAreaJpPay::ofStation(station); }
// A station without a pay-out sub-area counts as running: its units still animate, but the medals
// they report are dropped.
bool payFrozen(int32_t station) {
    const cQdUnitSubAreaJpPay* p = payOf(station);
    return p && p->playBlocked();
}
// The mask keeps the station within 0 to 3 whatever comes in: 4 becomes 0 and -1 becomes 3.
// Without a sound unit the call does nothing.
void paySe(int32_t station, uint32_t bank, int32_t no) {
    if (cQdUnitSound* snd = nQdParty::sound()) snd->playStationSe(uint32_t(station) & 3, bank, no);
}
const char* const kPayCoinModel = "QD/cmn/mod/obj/coin/obj_coin";
const char* const kPayHitLayout = "QD/cmn/txt/gui/get_dmg";
// Effects at a coin stand at its face's height, a little before it.
constexpr float kEffectRise = 12.0f, kEffectFront = 30.0f;

// Reduces the lever to its sign, so a level of -3 walks no faster than -1. A missing manager or
// control panel reads as a centred lever.
int32_t leverOf(int32_t station) {
    const cQdUnitSatelliteManager* m = nQdParty::manager(station);
    const int32_t h = m && m->mControlPanel ? m->mControlPanel->mHorizontal.level : 0;
    return h < 0 ? -1 : h > 0 ? 1 : 0;
}

} // namespace

// ---- the station characters ----

const QdStationCharacter& stationCharacter(int32_t station) {
    // Rows follow the struct's order: model, sequence, motions. Stations 1 and 3 share one motion
    // list.
    static const QdStationCharacter kCharacters[4] = {
        {"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mod/play/renzil/bs/bs_renzil", "QD/cmn/mot/play/renzil/bs_renzil"},
        {"QD/cmn/mod/play/pelk_b/bs/TBB", "QD/cmn/mod/play/pelk_b/bs/bs_pelk_b", "QD/cmn/mot/play/pelk/bs_pelk"},
        {"QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mod/play/brem/bs/bs_brem", "QD/cmn/mot/play/brem/bs_brex"},
        {"QD/cmn/mod/play/pelk_y/bs/TBY", "QD/cmn/mod/play/pelk_y/bs/bs_pelk_y", "QD/cmn/mot/play/pelk/bs_pelk"},
    };
    // A station outside 0 to 3 gets the first character instead of reading past the table.
    return kCharacters[station >= 0 && station < 4 ? station : 0];
}

// ---- clocks ----

void QdJpPayClock::play(int32_t no, float frames, bool repeat) {
    // speed is not reset here. The walk leaves it at 2.0, which is why the ending sets 1.0 after
    // its own play().
    number = no;
    length = frames;
    frame = 0.0f;
    loop = repeat ? 1 : 0;
    playing = 1;
}

void QdJpPayClock::advance(float delta) {
    if (!playing) return;
    // A loop subtracts its length instead of jumping to 0, so the overshoot is kept: frame 29.5 of
    // 30 with delta 2 and speed 1 gives 31.5, then 1.5. The length test below keeps a loop of
    // length 0 from spinning forever.
    frame += delta * speed;
    // A motion played once stands on its last frame.
    if (!loop) frame = std::min(frame, length);
    else if (length > 0.0f)
        while (frame >= length) frame -= length;
}

// ---- the character ----

void cQdModelJpPayPlayer::start() {
    const QdStationCharacter& c = stationCharacter(mStation);
    // open() takes the motions before the sequence, the reverse of their order in
    // QdStationCharacter.
    mLook.open(mStation, c.model, c.motions, c.sequence);
    mLook.parts(0x1B60000u, 0x1B60000u);
    // Motion 2 is what state 2 wants for facing 1, so the first standing frame doesn't restart it.
    mMotion.play(2, 30.0f, true);
    mX = 0.0f;
    mFacing = 1;
    mYaw = kYaw;
}

// mIntroStart and mEndingStart ask for a step, mIntroDone and mEndingDone answer. In between the
// character switches between standing (2) and walking (3). mLocked starts at 1, so the lever has
// no effect until it is cleared.
void cQdModelJpPayPlayer::move() {
    const bool frozen = payFrozen(mStation);
    if (!frozen) mMotion.advance(mDeltaTime);
    switch (mState) {
    case 0:
        if (mIntroStart) mState = 1;
        break;
    case 1:
        mIntroDone = 1;
        mState = 2;
        break;
    case 2: {
        const int32_t want = mFacing == 0 ? 1 : 2;
        // Played on a change only; calling play() each frame would hold the loop at frame 0.
        if (mMotion.number != want) mMotion.play(want, 30.0f, true);
        // Tested before the lock and the freeze, so a locked character can still begin its ending.
        // State 3 doesn't look at this flag: a walking character must first return to state 2
        // through the lock, a freeze or a centred lever.
        if (mEndingStart) {
            mState = 4;
            break;
        }
        if (mLocked || frozen) break;
        const int32_t in = leverOf(mStation);
        if (in != 0) {
            mFacing = in < 0 ? 0 : 1;
            mState = 3;
        }
        break;
    }
    case 3: {
        const int32_t in = leverOf(mStation);
        if (mLocked || frozen || in == 0) {
            mState = 2;
            break;
        }
        // With a delta of 1 a step is 3 units, so from 164 a step to the right reaches 167 and is
        // held at 165.
        mX = std::clamp(mX + float(in) * kWalk * mDeltaTime, -kLimit, kLimit);
        mFacing = in < 0 ? 0 : 1;
        // State 2 leaves mYaw alone, so the character keeps the turn of its last step while
        // standing.
        mYaw = in < 0 ? -kYaw : kYaw;
        if (mMotion.number != 5) {
            mMotion.play(5, 30.0f, true);
            mMotion.speed = 2.0f;
        }
        break;
    }
    case 4:
        mYaw = 0.0f;
        // Without this test the motion would restart each frame and ended() would not come true.
        if (mMotion.number != 53) {
            mMotion.play(53, kEndingFrames, false);
            mMotion.speed = 1.0f;
        }
        if (mMotion.ended()) mEndingDone = 1;
        break;
    default: break;
    }
    // The capsule runs from the feet to 25 above them.
    mCapsule.request(mStation, mX, mY, mZ, mCapsuleHeight, mCapsuleRadius);
    mLook.place(mX, mY, mZ, mYaw, true);
    mLook.follow(mMotion, frozen);
}

void cQdModelJpPayPlayer::kill() {
    mLook.close();
    cUnit::kill();
}

// ---- lane objects ----

cQdUnitSubAreaJpPay* cQdUnitJpPayObjectBase::payArea() const { return payOf(int32_t(mStation)); }
bool cQdUnitJpPayObjectBase::blocked() const { return payFrozen(int32_t(mStation)); }
float cQdUnitJpPayObjectBase::seconds() const { return qdFrameSeconds(mDeltaTime); }

void cQdUnitJpPayObjectBase::armTouch(float radius) {
    // The depth comes to 300 + 202 = 502, just 2 from the character's 500, though the object
    // itself stands far behind. Meeting it is thus a matter of the lane's x.
    mTouch.arm(int32_t(mStation), kLaneX[mLane], 0.0f, kLaneZ + 202.0f, radius);
}

void cQdUnitJpPayObjectCoin::start() {
    mShown = 0;
    mLook.open(int32_t(mStation), kPayCoinModel, "QD/pay/mot/obj/coin/pay_coin_s", kPayCoinModel);
    mLook.lightGroup(0x800);
    // The shared coin model's plain face is part 0, the red one part 2.
    mLook.parts(mRed ? 4u : 1u, mRed ? 1u : 4u);
    show();
}

void cQdUnitJpPayObjectCoin::show() {
    mLook.place(kLaneX[mLane], 0.0f, kLaneZ, 0.0f, mShown != 0);
    mLook.follow(mMotion, blocked());
}

void cQdUnitJpPayObjectCoin::kill() {
    mLook.close();
    mHit.close();
    cUnit::kill();
}

// An untouched coin appears (1), waits (2), blinks (3) and finishes (5); a touch in states 1 to 3
// leads through the hit display (4) instead. mFinished is set on both ways out, mTouched only on a
// catch.
void cQdUnitJpPayObjectCoin::move() {
    if (blocked()) {
        show();
        return;
    }
    mMotion.advance(mDeltaTime);
    mHitGui.advance(mDeltaTime);
    // takeTouch() comes first, so it is called on each unblocked frame even when the touch no
    // longer counts. Since the test precedes the switch, a touch read in the frame where the
    // blinking would run out still wins.
    if (mTouch.takeTouch() && !mTouched && !mFinished && mState >= 1 && mState <= 3) {
        const cQdUnitSubAreaJpPay* p = payArea();
        // This coin is not in the number yet, because its own count goes out in sync().
        const uint32_t caught = p ? p->mBlock.redCaught : 0;
        mHitGui.play(0, kHitFrames, false);
        mHit.open(int32_t(mStation), mRed ? "QD/cmn/txt/gui/get_dmg_red" : kPayHitLayout);
        if (float px = 0, py = 0; jpPayScreenPoint(int32_t(mStation), kLaneX[mLane], -7.0f, 15.0f, &px, &py))
            mHit.at(px, py);
        if (mRed) mHit.play("loop", 1, 0, int32_t(std::min(caught, 7u) + 1));
        else mHit.play("dmg_b_loop", 1, 1, 1);
        jpPayEffect(int32_t(mStation), mRed ? "QD/cmn/eff/efl/eff_coin_r" : "QD/cmn/eff/efl/eff_coin", kLaneX[mLane],
                    kEffectRise, kLaneZ + kEffectFront);
        // With none caught before, a red coin plays sound 134 and shows number 1; with seven,
        // sound 141 and number 8. The cap holds any further coin at those last values.
        mSound = mRed ? int32_t(134 + std::min(caught, 7u)) : 0;
        paySe(int32_t(mStation), 1, mSound);
        mTouched = 1;
        mShown = 0;
        mCountPending = 1;
        mState = 4;
    }
    switch (mState) {
    case 0:
        mShown = 1;
        mMotion.play(0, kAppearFrames, false);
        mState = 1;
        break;
    case 1:
        if (mMotion.ended()) {
            mMotion.play(1, 30.0f, true);
            // A red coin stands for a fixed 2 seconds. For a plain one a random value of 0.5 gives
            // 0.75 seconds.
            mWait = mRed ? 2.0f : 0.5f + 0.5f * gRandom.nextFloat();
            mTimer = 0.0f;
            mState = 2;
        }
        break;
    case 2:
        if ((mTimer += seconds()) >= mWait) {
            mTimer = mBlinkTimer = 0.0f;
            mState = 3;
        }
        break;
    case 3:
        mTimer += seconds();
        // mBlinkTimer paces the toggling and mTimer ends it. Touches depend on mState, not on
        // mShown, so the coin can be caught in a dark phase too.
        if ((mBlinkTimer += seconds()) >= mBlinkInterval) {
            mBlinkTimer = 0.0f;
            mShown ^= 1;
        }
        if (mTimer >= mBlinkDuration) {
            mShown = 0;
            mFinished = 1;
            mState = 5;
        }
        break;
    case 4:
        if (mHitGui.ended()) {
            mHit.stop();
            mFinished = 1;
            mState = 5;
        }
        break;
    default: break;
    }
    // Covers the same states as the touch test above, so change both together. Placed after the
    // switch, it arms the coin in the very frame that state 0 turns into 1.
    if (!mTouched && !mFinished && mState >= 1 && mState <= 3) armTouch(mRadius);
    show();
}

void cQdUnitJpPayObjectCoin::sync() {
    // The mark is cleared before the sub-area is looked up, so a coin counts once at most and is
    // not kept for later if there is no sub-area.
    if (!mCountPending) return;
    mCountPending = 0;
    if (cQdUnitSubAreaJpPay* p = payArea()) {
        if (mRed) p->countRedCoin();
        else p->countCoin();
    }
}

void cQdUnitJpPayObjectTBox::start() {
    mShown = 0;
    const int32_t s = int32_t(mStation);
    mBoxLook.open(s, "QD/cmn/mod/obj/t_box/obj_t_box", "QD/pay/mot/obj/t_box/pay_t_box", "QD/cmn/mod/obj/t_box/obj_t_box");
    mMedalLook.open(s, "QD/cmn/mod/obj/t_coin/t_coin_model", "QD/pay/mot/obj/t_coin/t_coin",
                    "QD/cmn/mod/obj/t_coin/t_coin");
    // Opened and placed early, but played only when the count is shown in state 6.
    mCount.open(s, kPayHitLayout);
    if (float px = 0, py = 0; jpPayScreenPoint(s, kLaneX[mLane], 0.0f, 100.0f, &px, &py)) mCount.at(px, py);
    show();
}

void cQdUnitJpPayObjectTBox::show() {
    const bool frozen = blocked();
    mBoxLook.place(kLaneX[mLane], 0.0f, kLaneZ, 0.0f, mShown != 0);
    mBoxLook.follow(mBoxMotion, frozen);
    // The medal clock's number stays -1 until the box opens, which keeps the medals hidden while
    // the box drops and waits.
    mMedalLook.place(kLaneX[mLane], 0.0f, kLaneZ, 0.0f, mShown != 0 && mMedalMotion.number >= 0);
    mMedalLook.follow(mMedalMotion, frozen);
}

void cQdUnitJpPayObjectTBox::kill() {
    mBoxLook.close();
    mMedalLook.close();
    mCount.close();
    cUnit::kill();
}

// Drops the box, waits, opens it, lifts the medals and shows the count. A touch merely shortens
// the wait; an untouched box opens by itself after mOpenDelay and owes the same medals.
void cQdUnitJpPayObjectTBox::move() {
    if (blocked()) {
        show();
        return;
    }
    mBoxMotion.advance(mDeltaTime);
    mMedalMotion.advance(mDeltaTime);
    mGui.advance(mDeltaTime);
    // A touch during the drop is remembered and opens the box in the first frame of state 3.
    if (mTouch.takeTouch() && !mTouched && mState <= 3) mTouched = 1;
    switch (mState) {
    case 0:
        mShown = 1;
        mBoxMotion.play(0, kDropFrames, false);
        mState = 1;
        break;
    case 1:
        if (mBoxMotion.reached(25.0f)) {
            jpPayEffect(int32_t(mStation), "QD/cmn/eff/efl/eff_takara_a", 0.0f, 0.0f, 0.0f, mBoxLook.model, 40);
            mState = 2;
        }
        break;
    case 2:
        if (mBoxMotion.ended()) {
            mTimer = 0.0f;
            mState = 3;
        }
        break;
    case 3:
        mTimer += seconds();
        if (mTimer >= mOpenDelay || mTouched) {
            mBoxMotion.play(1, mOpenLength, false);
            mMedalMotion.play(0, kMedalFrames, false);
            paySe(int32_t(mStation), 1, 39);
            mState = 4;
        }
        break;
    case 4:
        // reached() also holds once the motion has ended, so an mOpenLength below 27 can't leave
        // the box stuck here.
        if (mBoxMotion.reached(27.0f)) {
            jpPayEffect(int32_t(mStation), "QD/cmn/eff/efl/eff_takara_b", 0.0f, 0.0f, 0.0f, mBoxLook.model, 37);
            mState = 5;
        }
        break;
    case 5:
        if (mMedalMotion.reached(32.0f)) {
            paySe(int32_t(mStation), 1, 142);
            mState = 6;
        }
        break;
    case 6:
        // Frame 40 of the opening; a shorter motion reaches it by ending.
        if (mBoxMotion.reached(40.0f)) {
            // The window's 30 frames start at box frame 40, so at normal speed it ends near frame
            // 70, after the 45-frame opening and the 40-frame medal rise.
            mGui.play(0, kGuiFrames, false);
            mCount.play("dmg_a_loop", 1, 0, int32_t(mMedals));
            mCountPending = 1;
            mState = 7;
        }
        break;
    case 7:
        // All three clocks are tested because mOpenLength can be changed, and the opening may then
        // outlast the window.
        if (mGui.ended() && mBoxMotion.ended() && mMedalMotion.ended()) {
            mShown = 0;
            mGui.playing = 0;
            mCount.stop();
            mFinished = 1;
            mState = 8;
        }
        break;
    default: break;
    }
    if (!mTouched && mState <= 3) armTouch(mRadius);
    show();
}

void cQdUnitJpPayObjectTBox::sync() {
    if (!mCountPending) return;
    mCountPending = 0;
    if (cQdUnitSubAreaJpPay* p = payArea()) p->addPending(mMedals);
}

// ---- shower coins ----

void cQdModelJpPayCoin::start() {
    // The first fall is straight down; mDirection takes effect when the coin first meets the
    // floor.
    mVx = mVy = 0.0f;
    mShown = 1;
    mLook.open(mStation, kPayCoinModel, nullptr, nullptr);
    mLook.lightGroup(0x800);
    mLook.parts(1u, 4u);
    mLook.place(mX, mY, mZ, 0.0f, true);
}

void cQdModelJpPayCoin::kill() {
    mLook.close();
    cUnit::kill();
}

// Puts the coin back on the wall and sends it inwards at the fixed speed of 1.5. The walls at 165
// match the character's walking limit, so a coin stays within its reach.
void cQdModelJpPayCoin::walls() {
    if (mX <= -kWall) {
        mX = -kWall;
        mVx = 1.5f;
        mDirection = 1;
    } else if (mX >= kWall) {
        mX = kWall;
        mVx = -1.5f;
        mDirection = 0;
    }
}

void cQdModelJpPayCoin::move() {
    if (payFrozen(mStation)) return;
    const float d = mDeltaTime;
    mSpin += 10.0f * d;
    // State 5 ends the coin's life. The early return keeps a caught coin from being moved, armed
    // or shown again in this frame.
    if (mTouch.takeTouch() && !mCollected && mState < 5) {
        jpPayEffect(mStation, "QD/cmn/eff/efl/eff_coin", mX, mY + kEffectRise, mZ + kEffectFront);
        paySe(mStation, 1, 0);
        mShown = 0;
        mCollected = 1;
        mState = 5;
        mLook.place(mX, mY, mZ, 0.0f, false);
        return;
    }
    switch (mState) {
    case 0:
        mVy -= 1.0f * d;
        mX += mVx * d;
        mY += mVy * d;
        if (mY <= kFloor) {
            mY = kFloor;
            mVx = mDirection ? 1.5f : -1.5f;
            // Against the pull of 4 this rise is 15.49 squared / 8, about 30 units above the
            // floor.
            mVy = 15.491933f;
            mState = 1;
        }
        break;
    case 1:
    case 2:
        mVy -= 4.0f * d;
        mX += mVx * d;
        mY += mVy * d;
        walls();
        if (mY <= kFloor) {
            mY = kFloor;
            if (mState == 1) {
                // The second bounce reaches half the first: 10.95 squared / 8 is about 15 units.
                mVy = 10.954451f;
                mState = 2;
            } else {
                mVy = 0.0f;
                // The lifetime counts from the end of the second bounce, not from the coin's
                // creation.
                mLifetime = 2.5f + 0.5f * gRandom.nextFloat();
                mTimer = 0.0f;
                mState = 3;
            }
        }
        break;
    case 3:
    case 4:
        mX += mVx * d;
        walls();
        mTimer += qdFrameSeconds(d);
        if (mState == 3 && mTimer >= mLifetime) {
            mTimer = 0.0f;
            mState = 4;
        } else if (mState == 4) {
            // Visibility follows from the timer, so no second timer is needed: at 0.05 s the step
            // is 0 and the coin shows, at 0.15 s it is 1 and the coin is dark.
            mShown = uint8_t((int32_t(mTimer / 0.1f) & 1) == 0);
            if (mTimer >= 2.0f) {
                mShown = 0;
                mState = 5;
            }
        }
        break;
    default: break;
    }
    // 420 + 82 gives the same touch depth of 502 as the lane objects.
    if (!mCollected && mState < 5) mTouch.arm(mStation, mX, mY, mZ + 82.0f, mRadius);
    // mSpin is in degrees and the factor turns it into radians; at 10 degrees per frame a full
    // turn takes 36 frames.
    mLook.place(mX, mY, mZ, mSpin * 0.017453292f, mShown != 0);
}

void cQdModelJpPayCoin::sync() {
    // Both ways into state 5 count, caught or timed out, so a missed coin still adds its medal.
    // mCounted keeps later frames from adding it again.
    if (mState != 5 || mCounted) return;
    mCounted = 1;
    if (cQdUnitSubAreaJpPay* p = payOf(mStation)) p->addPending(1);
}

// ---- the key ----

void cQdModelJpPayKey::start() {
    const cQdUnitSubAreaJpPay* p = payOf(mStation);
    // Starts above the character, or at the centre when there is none.
    mX = p && p->mPlayer ? p->mPlayer->mX : 0.0f;
    mY = 100.0f;
    mShown = 0;
    mLook.open(mStation, "QD/cmn/mod/obj/key/obj_key", "QD/pay/mot/obj/key/pay_key", "QD/cmn/mod/obj/key/obj_key");
    mLook.parts(mKind == 0 ? 0x60000u : 0x50000u, 0x70000u);
    // A throwaway clock at frame 0 sets the pose; move() has no motion clock to advance for the
    // key.
    QdJpPayClock still;
    still.play(0, 30.0f, true);
    mLook.follow(still, false);
    mLook.place(mX, mY, mZ, 0.0f, false);
}

void cQdModelJpPayKey::kill() {
    mLook.close();
    cUnit::kill();
}

// The key blinks above the character (1), falls (2), rests (3) and blinks again (4) until it is
// caught (5) or lapses. mDone is set either way, so mTouched tells whether it was caught.
void cQdModelJpPayKey::move() {
    if (payFrozen(mStation)) return;
    const float sec = qdFrameSeconds(mDeltaTime);
    const cQdUnitSubAreaJpPay* p = payOf(mStation);
    if (mTouch.takeTouch() && !mTouched && !mDone && mState >= 1 && mState <= 4) {
        mTouched = 1;
        // The switch below runs state 5 in this same frame, so effect and sound come without
        // delay.
        mState = 5;
    }
    switch (mState) {
    case 0:
        jpPayEffect(mStation, "QD/cmn/eff/efl/eff_key_c", 0.0f, 0.0f, 0.0f, mLook.model, -1,
                    mLook.model ? mLook.model->getDrawView() : 0);
        paySe(mStation, 1, 4);
        mShown = 1;
        mTimer = mBlinkTimer = 0.0f;
        mState = 1;
        break;
    case 1:
        // The key follows the character only while it hovers; it then falls where the character
        // was at the end of those 3 seconds.
        if (p && p->mPlayer) mX = p->mPlayer->mX;
        if ((mBlinkTimer += sec) >= 0.2f) {
            mBlinkTimer = 0.0f;
            mShown ^= 1;
        }
        if ((mTimer += sec) >= 3.0f) {
            // The blinking may have stopped on a dark phase, so the key is switched on for its
            // fall.
            mShown = 1;
            mState = 2;
        }
        break;
    case 2:
        // From 100 at 4 per frame the fall takes 25 frames, and the max() keeps the key from
        // sinking below the floor.
        mY = std::max(0.0f, mY - 4.0f * mDeltaTime);
        if (mY <= 0.0f) {
            mTimer = 0.0f;
            mState = 3;
        }
        break;
    case 3:
        if ((mTimer += sec) >= 2.0f) {
            mTimer = mBlinkTimer = 0.0f;
            mState = 4;
        }
        break;
    case 4:
        if ((mBlinkTimer += sec) >= 0.1f) {
            mBlinkTimer = 0.0f;
            mShown ^= 1;
        }
        if ((mTimer += sec) >= 4.0f) {
            mShown = 0;
            mDone = 1;
            mState = 6;
        }
        break;
    case 5:
        jpPayEffect(mStation, "QD/cmn/eff/efl/eff_key_b", mX, mY, mZ + kEffectFront);
        paySe(mStation, 1, 127);
        mShown = 0;
        mDone = 1;
        mState = 6;
        break;
    default: break;
    }
    // The sphere is armed during the hover too, but at height 100 it is 75 above the capsule's top
    // at 25, more than the radii of 15 and 6 can bridge. A catch becomes possible as the key comes
    // down.
    if (!mTouched && !mDone && mState >= 1 && mState <= 4) mTouch.arm(mStation, mX, mY, mZ + 52.0f, mRadius);
    mLook.place(mX, mY, mZ, 0.0f, mShown != 0);
}

// ---- fireworks ----

int32_t stepFireworks(uint32_t& state, float& timer, float& wait, int16_t& index, float delta) {
    // State 0, where the fireworks unit begins, falls through to the default and launches nothing
    // until the state is set to 1.
    switch (state) {
    case 1:
        index = 0;
        state = 2;
        return -1;
    case 2: {
        const int32_t kind = int32_t(gRandom.next() % 6);
        timer = 0.0f;
        // With a wait of 10 and a delta of 1, the tenth waiting frame returns to state 2 and the
        // next one launches, so launches lie 11 frames apart.
        wait = float(10 + gRandom.next() % 15);
        state = 3;
        return kind;
    }
    case 3:
        timer += delta;
        if (timer >= wait) {
            // Wrapping after 19 keeps the index inside the twenty entries of kSpots.
            if (++index > 19) index = 0;
            state = 2;
        }
        return -1;
    default: return -1;
    }
}

void cQdUnitJpPayFireworks::move() {
    if (payFrozen(mStation)) return;
    // A launch leaves the index alone, as it moves on only when the wait runs out, so this is the
    // place that belongs to the returned kind.
    const int16_t at = mIndex;
    const int32_t kind = stepFireworks(mState, mTimer, mWait, mIndex, mDeltaTime);
    if (kind < 0) return;
    mLastEffect = kind;
    ++mLaunched;
    jpPayEffect(mStation, kEffects[kind], kSpots[at][0], kSpots[at][1], 0.0f);
    paySe(mStation, 1, 41);
}

// ---- the rules pop-up ----

void cQdGuiJpPayInstruction::start() {
    mState = 0;
    mWindow.open(mStation, "QD/pay/gui/pop_pay");
}

void cQdGuiJpPayInstruction::kill() {
    mWindow.close();
    cUnit::kill();
}

void cQdGuiJpPayInstruction::move() {
    if (payFrozen(mStation)) return;
    mAnim.advance(mDeltaTime);
    switch (mState) {
    case 0:
        paySe(mStation, 1, 21);
        // mAnim runs beside the window and stands in for its progress, because the window is not
        // asked whether it has finished. The frame constants therefore have to fit the layout's
        // animations.
        mAnim.play(0, kBeginFrames, false);
        mWindow.play("begin", 1);
        mState = 1;
        break;
    case 1:
        if (mAnim.ended()) {
            mAnim.play(1, 30.0f, true);
            mWindow.play("loop", -1);
            mTimer = 0.0f;
            mState = 2;
        }
        break;
    case 2:
        // The looping clock never reports an end, so the 4 seconds of display are timed
        // separately.
        if ((mTimer += qdFrameSeconds(mDeltaTime)) >= 4.0f) {
            mAnim.play(2, kEndFrames, false);
            mWindow.play("end", 1);
            mState = 3;
        }
        break;
    case 3:
        if (mAnim.ended()) {
            mWindow.stop();
            // Raised only after the closing animation, so whoever waits for mDone sees the pop-up
            // gone.
            mDone = 1;
            mState = 4;
        }
        break;
    default: break;
    }
}
