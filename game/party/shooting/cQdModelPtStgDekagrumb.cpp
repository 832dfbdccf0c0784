/*
 * Runs the large walker that takes four points of damage and pays for its hits from values drawn
 * at the start. hit() pays and switches the state: DAMAGED pulses the scale and goes back to WALK,
 * KNOCKED flies off. In sync() the walker is kept on its floor, stomps in time with its walking
 * motion and turns at pipes or at the floors' inner ends. The mGetItem slots tie this together,
 * since a filled slot is not paid again and rewardsShown() waits for the items in them.
 */
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"

#include "engine/model/rMotionList.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgDekagrumb, cQdModelPtStgEnemy)

cQdModelPtStgDekagrumb::cQdModelPtStgDekagrumb(int32_t station, int32_t direction)
    : cQdModelPtStgWalker(station, direction, {14.0f, 20.0f, 46.0f}, 20.0f, 6.0f) {
    mKind = DEKAGRUMB;
    mHitPointMax = mHitPoint = 4;
    mWidth = mHeight = 32.0f;
    setDrawView(stationBitMask(station));
}

void cQdModelPtStgDekagrumb::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/grumb_max/GRUMB_MAX", "QD/cmn/mot/enm/grumb_max/p_stg_grumax",
                        "QD/cmn/mod/enm/grumb_max/grumb_max");
    setDirection(mDirection);
    cQdModelPtStgWalker::start();
    // The medals are fixed before the first hit: three values from one table for the hits it
    // survives and one from another for the last.
    for (int32_t& v : mHitMedalValue) v = mSubArea ? mSubArea->drawTable(DEKAGRUMB, 0) : 0;
    mFinalMedalValue = mSubArea ? mSubArea->drawTable(DEKAGRUMB, 1) : 0;
}

void cQdModelPtStgDekagrumb::setDirection(int32_t direction) {
    mDirection = direction;
    setYawDegrees(direction == 1 ? 45.0f : -45.0f);
}

void cQdModelPtStgDekagrumb::move() {
    cQdModelPtStgWalker::move();
    if (mSubArea && mHitPoint > 0) mSubArea->markBigGrumbPosition(mPos, mSubArea->mGameMode);
}

void cQdModelPtStgDekagrumb::kill() {
    // The items are killed along with their owner, which is why finishStep() waits for
    // rewardsShown() before it calls this.
    for (cQdUnitPtStgGetItem*& g : mGetItem) nQdParty::killAndClear(g);
    cQdModelPtStgWalker::kill();
}

bool cQdModelPtStgDekagrumb::rewardsShown() {
    for (cQdUnitPtStgGetItem*& g : mGetItem) {
        nQdParty::forgetDead(g);
        if (g && !g->mDone) return false;
    }
    return true;
}

void cQdModelPtStgDekagrumb::moveState1() {
    nQdPtStg::playMotion(this, 2, 3.0f, 1.0f);
    walkStep(0.4f);
}

void cQdModelPtStgDekagrumb::payHit(uint32_t n, int32_t value) {
    // The slot doubles as the paid mark, so a slot that holds an item is left as it is.
    if (mGetItem[n]) return;
    mGetItem[n] = payout(value, value > 0 ? 46 : 26, cQdUnitSubAreaPtStg::CNT_MEDALS_DEKAGRUMB,
                         cQdUnitSubAreaPtStg::CNT_NO_MEDAL_DEKAGRUMB);
}

void cQdModelPtStgDekagrumb::hit(int32_t damage, int32_t knockFlag) {
    if (mHitPoint <= 0) return;
    mHitPoint -= damage;
    if (mHitPoint > 0) {
        // The points lost choose the slot, not the number of calls: 4 - 3 = 1 uses slot 0, and a
        // single hit of 2 points gives 4 - 2 = 2 and uses slot 1.
        const uint32_t n = uint32_t(4 - mHitPoint);   // hits 1-3
        // A new hit restarts the pulses from the normal scale, even in the middle of a pulse.
        mPulseCount = 0;
        mPulseShrinking = 0;
        mPulseScale = 1.0f;
        mState = DAMAGED;
        if (n >= 1 && n <= 3 && !mGetItem[n - 1]) {
            nQdPtStg::playSe(mStation, 11, 17);
            payHit(n - 1, mHitMedalValue[n - 1]);
        }
        return;
    }
    mKnockFlag = knockFlag;
    // From here facing() follows the blow, so the flight goes the way it was knocked and not the
    // way it walked.
    mDirection = directionOf(knockFlag);
    mPos.z = 700.0f;
    if (!mGetItem[3]) {
        payHit(3, mFinalMedalValue);
        if (mSubArea) mSubArea->addCounter(cQdUnitSubAreaPtStg::CNT_DEFEAT_DEKAGRUMB);
    }
    mState = KNOCKED;
    nQdPtStg::playSe(mStation, 2, 53);
}

// Two pulses of the scale to 1.15 and back, walking on.
void cQdModelPtStgDekagrumb::moveState6() {
    walkStep(0.4f);
    // The scale moves 0.15 at 0.075 a frame, so at normal speed a pulse takes about two frames up
    // and two down, and both pulses about eight frames.
    const float step = 0.075f * mDeltaTime;
    if (!mPulseShrinking) {
        mPulseScale += step;
        if (mPulseScale >= 1.15f) {
            mPulseScale = 1.15f;
            mPulseShrinking = 1;
        }
    } else {
        mPulseScale -= step;
        if (mPulseScale <= 1.0f) {
            mPulseScale = 1.0f;
            mPulseShrinking = 0;
            if (++mPulseCount >= 2) mState = WALK;
        }
    }
    mScale = {mPulseScale, mPulseScale, mPulseScale, 0.0f};
}

void cQdModelPtStgDekagrumb::moveState7() {
    const uint16_t no = getMotion(0).mMotionNo;
    if (no != 3 && no != 4) {
        // The motion depends on the side struck against the side faced: flag 0 with yaw 45 gives
        // motion 3, and flag 0 with yaw -45 gives motion 4. It is picked only while neither is
        // playing, so the flight does not restart it.
        const bool three = (mKnockFlag == 0 && mYaw >= 0.0f && mYaw <= 45.0f) || (mKnockFlag == 1 && mYaw >= -45.0f && mYaw < 0.0f);
        nQdPtStg::playMotion(this, three ? 3 : 4, 3.0f, 1.0f);
    }
    knockStep();
}

// Its four stomps of a walking loop, each once, shake the floor.
void cQdModelPtStgDekagrumb::stomps() {
    const uModel::Motion& m = getMotion(0);
    if (m.mMotionNo != 2) return;
    static constexpr float kCue[4] = {10.0f, 32.0f, 55.0f, 77.0f};
    // The marks are cleared in the loop's last frame, which lets the cues fire again in the next
    // round.
    if (m.mFrame >= m.mFrameMax - 1.0f) {
        for (uint8_t& d : mStompDone) d = 0;
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        // The cue is passed rather than matched exactly, so a skipped frame does not lose a stomp;
        // mStompDone keeps it from firing twice.
        if (mStompDone[i] || m.mFrame < kCue[i]) continue;
        mStompDone[i] = 1;
        const float x = jointX(i % 2 == 0 ? 1 : 2) + 6.0f * facing();
        nQdPtStg::spawnEffect(mStation, "eff_dgmb_a", {x, mPos.y, 350.0f, 0.0f}, true);
    }
}

void cQdModelPtStgDekagrumb::sync() {
    cQdModelPtStgWalker::sync();
    if (mState == WALK && mSubArea) {
        for (uint32_t i = 0; i < 4; ++i) {
            const vector3 lo = mSubArea->getFloorMinCorner(i), hi = mSubArea->getFloorMaxCorner(i);
            const float f = mShape.foot;
            // Finds the floor it stands on. The exact match of heights works because landing
            // copies the floor's top into mPos.y.
            if (mPos.y != hi.y || !(mPos.x + f > lo.x && hi.x > mPos.x - f)) continue;
            // It does not walk off the floors' inner ends.
            if (i < 2 && mDirection == 1 && mPos.x >= hi.x) {
                // The middle is put back just inside the edge. Floors 0 and 1 end on their right
                // side, floors 2 and 3 on their left.
                mPos.x = hi.x - 0.1f;
                mState = TURN;
            } else if (i >= 2 && mDirection == 2 && mPos.x <= lo.x) {
                mPos.x = lo.x + 0.1f;
                mState = TURN;
            }
            break;
        }
    }
    if (mState == WALK || mState == TURN) {
        // checkGround() comes first because it may change the state to FALL; stomps and pipe turns
        // are only for a walker that still has support.
        if (checkGround()) {
            stomps();
            checkPipeTurn();
        }
    } else if (mState == FALL) {
        checkLanding();
    }
    if (mState != FINISH && (!isInsideField() || mLeaving)) leave();
}
