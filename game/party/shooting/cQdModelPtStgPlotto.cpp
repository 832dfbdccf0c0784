/*
 * Moves a winged enemy through a chain of ballistic hops. The move states add speed to position;
 * sync then tests that position against the field's surfaces, corrects the height and restarts the
 * hop or starts a turn. The player is read for its position alone, with mPos.y taken as the top of
 * its step and 34 as half the step's width. A hit passes on the medal value drawn in start, and
 * the pickup that comes of it is tracked in mGetItem until kill.
 */
#include "game/party/shooting/cQdModelPtStgPlotto.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgPlotto, cQdModelPtStgEnemy)

cQdModelPtStgPlotto::cQdModelPtStgPlotto(int32_t station, int32_t direction)
    : cQdModelPtStgWalker(station, direction, {4.0f, 7.0f, kHeadHeight}, 7.0f, 14.0f) {
    mKind = PLOTTO;
    mState = HOP;
    mHitPointMax = mHitPoint = 1;
    mWidth = mHeight = 16.0f;
    setDrawView(stationBitMask(station));
}

void cQdModelPtStgPlotto::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/tarpo/TARPO", "QD/cmn/mot/enm/tarpo/p_stg_tarpo",
                        "QD/cmn/mod/enm/tarpo/tarpo");
    // The motion is set first because the override below is built from the sequence mask and value
    // as they stand at that point.
    nQdPtStg::playMotion(this, 3, 0.0f, 1.0f);
    // The wings show (bit 0 as the motion sets it); the other looks stay off.
    const uint32_t off = (1u << 17) | cQdModelPtStgTarpo::kShellBit | (1u << 19);
    setSequenceOverride(0, mSeqMask[0] | off, mSeqValue[0] & ~off);
    setDirection(mDirection);
    cQdModelPtStgWalker::start();
    // The medal value is settled once at the start, so a later hit does no draw of its own.
    // Without a sub area it is 0.
    mMedalValue = mSubArea ? mSubArea->drawTable(PLOTTO, 0) : 0;
}

void cQdModelPtStgPlotto::setDirection(int32_t direction) {
    mDirection = direction;
    setYawDegrees(direction == 1 ? 60.0f : -60.0f);
}

void cQdModelPtStgPlotto::move() {
    cQdModelPtStgWalker::move();
    if (mSubArea) mSubArea->markGroundPosition(mPos, mSubArea->mGameMode);
}

void cQdModelPtStgPlotto::kill() {
    nQdParty::killAndClear(mGetItem);
    cQdModelPtStgWalker::kill();
}

// True when there is no pickup, when the pickup has died, or when it reports mDone. An enemy that
// was never hit therefore does not hold anything up.
bool cQdModelPtStgPlotto::rewardsShown() {
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

// The damage amount is ignored: one hit point means that a hit of any strength is a knock-out.
void cQdModelPtStgPlotto::hit(int32_t, int32_t knockFlag) {
    knockOut(knockFlag, mMedalValue, 28, cQdUnitSubAreaPtStg::CNT_DEFEAT_PLOTTO, cQdUnitSubAreaPtStg::CNT_MEDALS_PLOTTO,
             cQdUnitSubAreaPtStg::CNT_NO_MEDAL_PLOTTO, &mGetItem);
}

// The speed is added whole each frame: the hop's height does not follow
// the frame time.
void cQdModelPtStgPlotto::hopMove() {
    mPos.x += mDeltaTime * facing();
    // Gravity comes off before the speed is used. With a frame time of 1, a hop from 6.5 rises
    // 6.0, 5.5 and so on down to 0.5, which is 39 units in 12 frames.
    mHopSpeed -= 0.5f * mDeltaTime;
    mPos.y += mHopSpeed;
}

void cQdModelPtStgPlotto::moveState3() {
    nQdPtStg::playMotion(this, 2, 0.0f, 1.0f);
    hopMove();
    mFalling = mHopSpeed < 0.0f ? 1 : 0;
}

// Swings the yaw between 60 and -60 by 30 degrees per unit of frame time, so a turn takes four
// frames at a frame time of 1. mDirection changes only when the far angle is reached, and the
// clamp there stops an overshoot. The hop goes on during the turn.
void cQdModelPtStgPlotto::moveState2() {
    const float step = 30.0f * mDeltaTime;
    if (mDirection == 1) {
        const float y = mYaw - step;
        if (y <= -60.0f) {
            setYawDegrees(-60.0f);
            mDirection = 2;
            mState = HOP;
        } else {
            setYawDegrees(y);
        }
    } else {
        const float y = mYaw + step;
        if (y >= 60.0f) {
            setYawDegrees(60.0f);
            mDirection = 1;
            mState = HOP;
        } else {
            setYawDegrees(y);
        }
    }
    hopMove();
}

// Knocked out: the wings and the walker's looks go, the shell's rim shows.
void cQdModelPtStgPlotto::moveState7() {
    if (knockFlightStep(3, 4)) {
        const uint32_t mask = 1u | cQdModelPtStgTarpo::kWalkerBit | cQdModelPtStgTarpo::kShellBit;
        setSequenceOverride(0, mSeqMask[0] | mask, (mSeqValue[0] & ~mask) | cQdModelPtStgTarpo::kShellBit);
    }
}

void cQdModelPtStgPlotto::sync() {
    cQdModelPtStgWalker::sync();
    // Other states, such as the knocked-out flight, skip the surface tests. A turn found here also
    // skips landing and bumping for this frame.
    if (mState == TURN || mState == HOP) {
        if (!checkTurn()) {
            bool found;
            // The surface lying in the direction of travel is tested first, since the first one
            // found sets the height and the other test is then left out.
            if (!mFalling) {
                found = checkHeadBump();
                if (!found) found = checkLanding();
            } else {
                found = checkLanding();
                if (!found) found = checkHeadBump();
            }
            if (!found) checkStepCatch();
        }
    }
    // Leaving the field ends the enemy without going through hit, so no defeat is counted and no
    // medals are paid here.
    if (!isInsideField() || mLeaving) {
        mHitPoint = 0;
        mState = FINISH;
    }
}

bool cQdModelPtStgPlotto::checkTurn() {
    const cQdModelPtStgPlayer* p = mSubArea ? mSubArea->mpPlayer : nullptr;
    bool turn = false;
    if (p) {
        // The side facing the Plotto is the one tested: with the player at x 300, direction 1
        // turns at 266 and direction 2 at 334.
        const float ex = mDirection == 1 ? p->mPos.x - 34.0f : p->mPos.x + 34.0f;
        turn = frontCrosses(ex, p->mPos.y - 16.0f, p->mPos.y, mShape.front, kHeadHeight);
    }
    if (!turn && mSubArea)
        for (float ex : {mSubArea->getPipeMaxCorner(0).x, mSubArea->getPipeMinCorner(1).x})
            if (frontCrosses(ex, 12.0f, 27.0f, mShape.front, kHeadHeight)) {
                turn = true;
                break;
            }
    if (turn) mState = TURN;
    return turn;
}

bool cQdModelPtStgPlotto::checkHeadBump() {
    if (!mSubArea) return false;
    float under = 0.0f;
    bool found = false;
    for (uint32_t i = 0; i < 4 && !found; ++i) {
        const vector3 lo = mSubArea->getFloorMinCorner(i), hi = mSubArea->getFloorMaxCorner(i);
        if (cornersCross(lo.x, hi.x, lo.y, kHeadHeight)) {
            found = true;
            under = lo.y;
        }
    }
    const cQdModelPtStgPlayer* p = mSubArea->mpPlayer;
    if (!found && p && cornersCross(p->mPos.x - 34.0f, p->mPos.x + 34.0f, p->mPos.y - 16.0f, kHeadHeight)) {
        found = true;
        under = p->mPos.y - 16.0f;
    }
    if (!found) return false;
    // The feet go one head height below the underside. A step whose top is at 100 has its
    // underside at 84, which puts the feet at 56.
    mPos.y = under - kHeadHeight;
    // Only a rising hop is reversed; doing the same to a falling one would throw it upward into
    // the surface.
    if (!mFalling) mHopSpeed = -mHopSpeed;
    return true;
}

// Takes the first surface that the feet cross, in the order floors, player's step, stage, pipe
// tops, and restarts the hop at full speed however fast the fall was.
bool cQdModelPtStgPlotto::checkLanding() {
    if (!mSubArea) return false;
    enum { NONE, FLOOR, STEP, STAGE, PIPE } surface = NONE;
    float top = 0.0f;
    for (uint32_t i = 0; i < 4 && surface == NONE; ++i) {
        const vector3 lo = mSubArea->getFloorMinCorner(i), hi = mSubArea->getFloorMaxCorner(i);
        if (cornersCross(lo.x, hi.x, hi.y, 0.0f)) {
            surface = FLOOR;
            top = hi.y;
        }
    }
    const cQdModelPtStgPlayer* p = mSubArea->mpPlayer;
    if (surface == NONE && p && cornersCross(p->mPos.x - 34.0f, p->mPos.x + 34.0f, p->mPos.y, 0.0f)) {
        surface = STEP;
        top = p->mPos.y;
    }
    // Without a stage (game mode 2) the search ends here.
    if (surface == NONE && mSubArea->mGameMode == cQdUnitSubAreaPtStg::MODE_JACKPOT_BONUS) return false;
    float left = 0.0f, stageTop = 0.0f;
    if (surface == NONE && stageSpan(&left, &stageTop) && cornersCross(left, left + 63.996f, stageTop, 0.0f)) {
        surface = STAGE;
        top = stageTop;
        mStageLeft = left;
    }
    for (uint32_t side = 0; side < 2 && surface == NONE; ++side)
        if (cornersCross(mSubArea->getPipeMinCorner(side).x, mSubArea->getPipeMaxCorner(side).x, 27.0f, 0.0f)) {
            surface = PIPE;
            top = 27.0f;
        }
    if (surface == NONE) return false;
    // The first landing on the step sets mOnPlayerStep. Meeting the step again before
    // checkStepCatch has cleared that mark sets mStepBounce, which keeps the dust from being
    // spawned again.
    if (surface == STEP) {
        if (mOnPlayerStep) mStepBounce = 1;
        mOnPlayerStep = 1;
    } else if (surface == STAGE) {
        mOnStage = 1;
    } else {
        mOnPlayerStep = mStepBounce = mOnStage = 0;
    }
    mPos.y = top;
    mHopSpeed = kHopSpeed;
    if (!mStepBounce) landDust(true);
    return true;
}

// The step rising into the Plotto from below carries it up.
bool cQdModelPtStgPlotto::checkStepCatch() {
    const cQdModelPtStgPlayer* p = mSubArea ? mSubArea->mpPlayer : nullptr;
    if (p) {
        const float px = p->mPos.x, py = p->mPos.y, f = mShape.foot;
        // Both tests must hold: the feet were at or above the step's top last frame, and the top
        // is above them now. If the feet go from 100 to 101 while the top goes from 98 to 102, the
        // Plotto is set on 102 and hops again.
        const bool wasOver = mPrevPos.y >= p->mPrevPos.y && mPrevPos.x + f > px - 34.0f && px + 34.0f > mPrevPos.x - f;
        const bool isUnder = py > mPos.y && mPos.x + f > px - 34.0f && px + 34.0f > mPos.x - f;
        if (wasOver && isUnder) {
            if (mOnPlayerStep) mStepBounce = 1;
            mOnPlayerStep = 1;
            mPos.y = py;
            mHopSpeed = kHopSpeed;
            if (!mStepBounce) landDust(false);
            return true;
        }
    }
    // Nothing was met in this frame, so the next contact with the step counts as a first landing.
    mOnPlayerStep = 0;
    mStepBounce = 0;
    return false;
}

void cQdModelPtStgPlotto::landDust(bool owned) {
    nQdPtStg::spawnEffect(mStation, "eff_dgmb_b", {mPos.x, mPos.y, 350.0f, 0.0f}, owned);
}
