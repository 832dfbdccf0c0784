/*
 * Throws out a switch that flies in state 1, rides in state 3 and waits out its end in state 4.
 * press only records the press; the next ride step turns the stage over to the switch for 300
 * units of time, and move turns it back when they have passed or the game ends. mLoopOn marks both
 * the running loop sound and a switch still to be undone. While it flies, contacts gather a push
 * in mPush, which moveAfter applies and clears.
 */
#include "game/party/jump/cQdModelPtJmpTbutton.h"

#include "engine/collision/sCollisionNode.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpTbutton, cQdModelPtJmpItemBase)

namespace {
const sCollision::ContactFn kTbuttonFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpTbutton::onContact);
constexpr int32_t kLoopSe = 144;
} // namespace

cQdModelPtJmpTbutton::cQdModelPtJmpTbutton(int32_t station) : cQdModelPtJmpItemBase(station) {
    mGravity = 0.65f;
    mCapSize = 4.0f;
}

void cQdModelPtJmpTbutton::start() {
    cQdModelPtJmpItemBase::start();
    mState = 1;
    mPos.y += 14.0f;
    nQdPtJmp::loadModel(this, "QD/p_jmp/mod/obj/t/t", "QD/p_jmp/mot/obj/t_button/t_button", nullptr);
    // sqrt(2 x 0.65 x 16)
    mVel = {nQdPtJmp::mirrored(mStation) ? -1.5f : 1.5f, 4.5607f, 0.0f, 0.0f};
    makeCapsuleNode(nQdPtJmp::KIND_SWITCH);
    nQdPtJmp::playSe(mStation, 2, 72);
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_tbn_b", {0.0f, 0.0f, 0.0f, 0.0f}, true, this);
}

void cQdModelPtJmpTbutton::press() {
    // Further presses are ignored, so the loop sound is started once.
    if (mPressed) return;
    mLoopOn = 1;
    nQdPtJmp::playSe(mStation, 1, kLoopSe);
    mPressed = 1;
}

void cQdModelPtJmpTbutton::stopLoop() {
    mLoopOn = 0;
    // The station is checked before the cast, which would turn a negative number into a huge
    // index.
    if (cQdUnitSound* s = nQdParty::sound(); s && mStation >= 0 && mStation < 4) s->stopStationSe(uint32_t(mStation), 1, kLoopSe);
}

// The state is copied to the sub area, the block ring and each living brick in it, so on and off
// must both go through here to keep them in agreement.
void cQdModelPtJmpTbutton::applySwitch(bool on) {
    cQdUnitSubAreaPtJmp* sub = mpSubArea;
    if (!sub) return;
    sub->mSwitchActive = on ? 1 : 0;
    if (cQdUnitPtJmpBlockCtrl* ring = sub->mpBlockCtrl; nQdPtJmp::alive(ring)) {
        ring->mSwitch = on ? 1 : 0;
        for (cQdUnitPtJmpBlockBase* b : ring->mpBlock)
            if (auto* brick = kxCast<cQdUnitPtJmpBlockBrick>(b); brick && nQdPtJmp::alive(brick)) brick->mSwitch = on ? 1 : 0;
    }
    if (cQdUnitPtJmpCoinCtrl* coins = sub->mpCoinCtrl; nQdPtJmp::alive(coins)) {
        // A ring that runs already is not built again.
        if (on && coins->mState == cQdUnitPtJmpCoinCtrl::IDLE) coins->mState = cQdUnitPtJmpCoinCtrl::BUILD;
        // Switching off clears the coin ring whatever its state, and the count starts from 0.
        if (!on) {
            coins->mState = cQdUnitPtJmpCoinCtrl::CLEAR;
            coins->mClearCount = 0;
        }
    }
}

void cQdModelPtJmpTbutton::leave() {
    mItemTimer = 0.0f;
    // With a delta of 1 the timer reads 1 and 2 on the first two moves, which only wait. The third
    // passes the limit and the fourth kills the unit.
    mEndTime = 2.0f;
    mState = 4;
}

void cQdModelPtJmpTbutton::move() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mpSubArea && mpSubArea->mGameEnd) {
        setBits(FLAG_DRAW, false);
        // At once, and only while the switch still holds the stage.
        if (mPressed && mLoopOn) {
            // stopLoop clears mLoopOn, so neither later moves nor the timed branch below undo the
            // switch a second time.
            stopLoop();
            applySwitch(false);
        }
        mState = 4;
    }
    if (mState == 4) {
        mItemTimer += mDeltaTime;
        if (mItemTimer <= mEndTime) return;
        // Undone once, whether the time ran out or the game ended.
        if (mPressed && mLoopOn) {
            stopLoop();
            applySwitch(false);
        } else if (!mPressed) {
            // A switch that leaves unpressed never changed the stage; it only tells the player
            // that it is no longer out.
            if (cQdModelPtJmpPlayer* p = mpSubArea ? mpSubArea->mpPlayer : nullptr; nQdPtJmp::alive(p)) p->mSwitchOut = 0;
        }
        ++mGone;
        if (mGone >= 2) kill();
        return;
    }
    mColPrev = {mPos.x, mPos.y, mPos.z, 0.0f};
    cQdModelPtJmpItemBase::move();
    if (mState != 4 && !mPressed && !frozenHere()) updateCollision();
}

void cQdModelPtJmpTbutton::moveState1() {
    if (flyStep()) leave();
}

void cQdModelPtJmpTbutton::moveState3() {
    const bool gone = rideStep();
    // Tested before the result of the ride, so a press made on the very step the switch would
    // leave still counts.
    if (mPressed) {
        if (getMotion(0).mMotionNo != 1) playMotion(1, 0.0f, 0.0f, 1.0f, 0);
        nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_tbn_a", {0.0f, 0.0f, 0.0f, 0.0f}, true, this);
        nQdPtJmp::playSe(mStation, 2, 68);
        applySwitch(true);
        mItemTimer = 0.0f;
        mEndTime = 300.0f;
        mState = 4;
    } else if (!gone) {
        cQdModelPtJmpPlayer* p = mpSubArea ? mpSubArea->mpPlayer : nullptr;
        if (nQdPtJmp::alive(p) && std::fabs(p->mPos.x - mPos.x) < 30.0f && p->mSwitchOut) p->mSwitchNear = 1;
    } else {
        leave();
    }
}

void cQdModelPtJmpTbutton::updateCollision() {
    placeCapsule(6.0f, 4.0f);
    // Only the flight asks for contact callbacks, as it needs the push and the landing flags.
    // While riding, the node is merely registered for others to meet.
    if (mState == 1) nQdPtJmp::requestNode(mpNode, nQdPtJmp::kStageChannel, this, kTbuttonFn);
    else if (mState == 3) nQdPtJmp::registerNode(mpNode, nQdPtJmp::kStageChannel);
}

int32_t cQdModelPtJmpTbutton::onContact(uint32_t flag, sCollision::Node*, sCollision::Node* other, KxHitInfo* hit,
                                        uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other) return 0;
    if (hit) {
        // Half the separation goes in for each contact. With a separation of 4 and a normal y of
        // -1, mPush.y grows by 2, which is upward.
        mPush.x -= hit->mSeparation * hit->mNormal.x * 0.5f;
        mPush.y -= hit->mSeparation * hit->mNormal.y * 0.5f;
        mPush.z -= hit->mSeparation * hit->mNormal.z * 0.5f;
    }
    const uint32_t k = other->mUserValue;
    if (k == nQdPtJmp::KIND_WHEEL) mOnWheel = 1;
    else if ((k == nQdPtJmp::KIND_BLOCK || k == nQdPtJmp::KIND_QUESTION) && hit && hit->mNormal.y == -1.0f) mOnBlock = 1;
    return 0;
}

void cQdModelPtJmpTbutton::moveAfter() {
    cUnitModelEx::moveAfter();
    // One value that is not finite drops the whole push, since added to mPos it would spoil the
    // position for good.
    if (!std::isfinite(mPush.x) || !std::isfinite(mPush.y) || !std::isfinite(mPush.z)) mPush = {0.0f, 0.0f, 0.0f, 0.0f};
    // A downward push is dropped, so a block overhead cannot press the switch down. An upward one
    // during a fall is a landing: doubling makes up for the halves taken in onContact, 2 becoming
    // the full 4, and the fall stops.
    if (mPush.y < 0.0f) {
        mPush.y = 0.0f;
    } else if (mPush.y > 0.0f && mVel.y < 0.0f) {
        mPush.y *= 2.0f;
        mVel.y = 0.0f;
    }
    mPos = {mPos.x + mPush.x, mPos.y + mPush.y, mPos.z + mPush.z, 0.0f};
    mPush = {0.0f, 0.0f, 0.0f, 0.0f};
}

// Seen for two frames after the press, then hidden until it goes.
void cQdModelPtJmpTbutton::draw(cDraw* d) {
    if (mItemTimer <= 2.0f) cUnitModelEx::draw(d);
}

void cQdModelPtJmpTbutton::kill() {
    // The node is dropped even when the fixed flag or an invalid unit keeps the base kill from
    // running.
    dropCapsuleNode();
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}
