/*
 * Credits a defeated enemy's medals and animates them. book() does the paying and is separate from
 * the animation, so the money does not depend on the trail reaching its target. move() opens with
 * the popup and the trail effect, steps the trail by flyStep(), and finishes once both are over.
 * The position and flight helpers in nQdPtJmp also serve the gauge trail and the chance coin
 * popup.
 */
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"

#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpEnemyMedal, cUnit)

namespace nQdPtJmp {

// Unmirrored stations have x shifted by 444 first, and y is flipped, so a higher point gives a
// smaller sy. For an unmirrored station, x = -344 becomes 100 and then 216, while y = 87 becomes
// 250 - 160 = 90 and then 194.
void popupScreenPos(int32_t station, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    const float fx = mirrored(station) ? float(x) : float(x + 444);
    *sx = int32_t(fx * 2.162162f);
    *sy = int32_t(float(250 - (y + 73)) * 2.16f);
}

// 171 = 1 + 2 + ... + 18: from rest onto the target in 18 frames.
void flightAccel(float sx, float sy, float tx, float ty, float* ax, float* ay) {
    *ax = (tx - sx) * 0.0058479533f;
    *ay = (ty - sy) * 0.0058479533f;
}

// The velocity grows before the position moves, which is what makes the divisor 171 fit. With dt 1
// and a distance of 342 the acceleration is 2, the steps are 2, 4, ... 36, and they add up to 342.
void flyStep(float (&vel)[2], const float (&accel)[2], float dt, float* x, float* y) {
    vel[0] += accel[0] * dt;
    vel[1] += accel[1] * dt;
    *x += vel[0];
    *y += vel[1];
}

void medalTarget(int32_t station, float* x, float* y) {
    *x = mirrored(station) ? 408.0f : -408.0f;
    *y = 150.0f;
}

void gaugeTarget(int32_t station, float* x, float* y) {
    *x = mirrored(station) ? 408.0f : -408.0f;
    *y = 120.0f;
}

} // namespace nQdPtJmp

cQdUnitPtJmpEnemyMedal::cQdUnitPtJmpEnemyMedal(int32_t station)
    : mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

void cQdUnitPtJmpEnemyMedal::book() {
    // The flag is set before anything is paid, so a second call from sync() or elsewhere adds
    // nothing.
    if (mBooked) return;
    mBooked = 1;
    mCreditPending = 0;
    if (mMedal <= 0) return;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(uint16_t(mMedal));
    if (mpSubArea) mpSubArea->countWin(uint16_t(mMedal));
}

void cQdUnitPtJmpEnemyMedal::start() {
    mFromX = float(mStartX);
    mFromY = float(mStartY);
    mpGui = nQdPtJmp::openGui(mStation, "QD/cmn/txt/gui/get_dmg", 0xa001);
}

// The sub-area is looked up each frame: the unit may outlive it.
void cQdUnitPtJmpEnemyMedal::move() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mpSubArea && mpSubArea->mFreeze) return;
    nQdPtJmp::forgetDead(mpGui);
    nQdPtJmp::forgetDead(mpEffect);
    if (mState == START) {
        if (mpGui) {
            mpGui->playAnim(0, "dmg_b_loop", 1);
            mpGui->setAnimVariable(0, 1, mMedal);
        }
        nQdPtJmp::popupScreenPos(mStation, mStartX, mStartY, &mScreenX, &mScreenY);
        if (mpGui) mpGui->mPosition = {float(mScreenX), float(mScreenY), 0.0f, 0.0f};
        mFlyPos = {mFromX, mFromY, 1500.0f, 0.0f};
        mpEffect = nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_tib_b", mFlyPos, true);
        float tx, ty;
        nQdPtJmp::medalTarget(mStation, &tx, &ty);
        nQdPtJmp::flightAccel(mFromX, mFromY, tx, ty, &mAccel[0], &mAccel[1]);
        nQdPtJmp::playSe(mStation, 1, 2);
        mState = FLYING;
    } else if (mState == FLYING) {
        if (mTime < kFlightFrames) {
            nQdPtJmp::flyStep(mVel, mAccel, mDeltaTime, &mFlyPos.x, &mFlyPos.y);
            if (mpEffect) mpEffect->mPos = {mFlyPos.x, mFlyPos.y, mFlyPos.z, 0.0f};
            mTime += mDeltaTime;
            if (mTime >= kFlightFrames) nQdPtJmp::killAndClear(mpEffect);
        }
        // The trail takes 18 frames but the popup may run longer, so arrival waits for both.
        if (mTime >= kFlightFrames && nQdPtJmp::guiEnded(mpGui)) {
            mArrived = 1;
            mState = FINISHED;
        }
    }
}

// The medals were booked at the defeat; a pending credit is one that was not.
void cQdUnitPtJmpEnemyMedal::sync() {
    if (!mCreditPending) return;
    mpSubArea = nQdPtJmp::subArea(mStation);
    book();
}

void cQdUnitPtJmpEnemyMedal::kill() {
    // The base kill is skipped for a fixed or invalid unit, but the popup and the effect are
    // released either way.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
    nQdPtJmp::killAndClear(mpGui);
    nQdPtJmp::killAndClear(mpEffect);
}
