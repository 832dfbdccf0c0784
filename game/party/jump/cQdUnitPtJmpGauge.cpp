/*
 * Adds one gauge point to the station and flies a trail from the brick to the gauge. book() pays
 * the point at most once and does not touch the trail, which move() runs in two states with the
 * flight helpers shared with the enemy medals. There is no popup here, so the unit finishes as
 * soon as the flight time is up.
 */
#include "game/party/jump/cQdUnitPtJmpGauge.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpGauge, cUnit)

cQdUnitPtJmpGauge::cQdUnitPtJmpGauge(int32_t station) : mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

void cQdUnitPtJmpGauge::book() {
    if (mBooked) return;
    mBooked = 1;
    mCreditPending = 0;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addGauge(1);
}

// The sub-area is looked up each frame: the unit may outlive it.
void cQdUnitPtJmpGauge::move() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mpSubArea && mpSubArea->mFreeze) return;
    nQdPtJmp::forgetDead(mpEffect);
    if (mState == START) {
        // Depth is set here, so the creator only has to supply x and y before the first move().
        mPos.z = 1500.0f;
        mpEffect = nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_tib_e", mPos, true);
        nQdPtJmp::playSe(mStation, 1, 15);
        float tx, ty;
        nQdPtJmp::gaugeTarget(mStation, &tx, &ty);
        nQdPtJmp::flightAccel(mPos.x, mPos.y, tx, ty, &mAccel[0], &mAccel[1]);
        mState = FLYING;
    } else if (mState == FLYING) {
        nQdPtJmp::flyStep(mVel, mAccel, mDeltaTime, &mPos.x, &mPos.y);
        if (mpEffect) mpEffect->mPos = {mPos.x, mPos.y, mPos.z, 0.0f};
        mTime += mDeltaTime;
        // With a frame delta of 1 this is reached on the 18th step, the one that lands on the
        // target.
        if (mTime >= 18.0f) {
            mState = FINISHED;
            nQdPtJmp::killAndClear(mpEffect);
        }
    }
}

// The point was booked at the break; a pending one is one that was not.
void cQdUnitPtJmpGauge::sync() {
    if (mCreditPending) book();
}

void cQdUnitPtJmpGauge::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
    nQdPtJmp::killAndClear(mpEffect);
}
