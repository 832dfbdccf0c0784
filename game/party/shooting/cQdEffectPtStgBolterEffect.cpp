/*
 * Runs two station-bound effects that share one per-frame rule: look the sub-area up again, end
 * with its game, and otherwise set the time scale from its pause before the base effect moves.
 * Each then checks its owner model later in the frame, the wand effect in sync and the smoke in
 * moveAfter, and kills itself when the owner's state calls for it.
 */
#include "game/party/shooting/cQdEffectPtStgBolterEffect.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgBolter.h"
#include "game/party/shooting/cQdModelPtStgMurla.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdEffectPtStgMurlaStick, uEffect)
KX_IMPLEMENT_CLASS_RECORD(cQdEffectPtStgBolterEffect, uEffect)

namespace {

// The body both effects move with: true when the game has ended and the
// effect is gone.
bool followField(uEffect* fx, int32_t station, cQdUnitSubAreaPtStg*& sub) {
    sub = nQdPtStg::subArea(station);   // an effect may outlive its sub-area
    // Only the normal game end kills the effect here; mForcedOut is not looked at. With no
    // sub-area the effect runs on unpaused.
    if (sub && sub->mGameEnd) {
        fx->kill();
        return true;
    }
    // A factor of 0 holds the effect in place while its move is still called.
    fx->mDeltaTimeCoef = nQdPtStg::paused(sub) ? 0.0f : 1.0f;
    return false;
}

} // namespace

// ---- the wizard's wand ----

cQdEffectPtStgMurlaStick::cQdEffectPtStgMurlaStick(int32_t station, cQdModelPtStgMurla* wizard)
    : mStation(station), mpSubArea(nQdPtStg::subArea(station)), mpOwner(wizard) {}

void cQdEffectPtStgMurlaStick::start() {
    uEffect::start();
    setDrawView(stationBitMask(mStation));
    // A missing sub-area is treated as party mode, so there is always a list to bind.
    const bool party = !mpSubArea || mpSubArea->mGameMode == cQdUnitSubAreaPtStg::MODE_PARTY;
    cHvtSysUtility::bindEffectList(this, party ? "QD/cmn/eff/efl/eff_kobun_r_t" : "QD/cmn/eff/efl/eff_kobun_d_t");
}

void cQdEffectPtStgMurlaStick::move() {
    if (!followField(this, mStation, mpSubArea)) uEffect::move();
}

void cQdEffectPtStgMurlaStick::sync() {
    uEffect::sync();
    // The alive test must come before mWandReleased is read from the owner.
    if (mpOwner && nQdParty::alive(mpOwner) && mpOwner->mWandReleased) kill();
}

// ---- the bolter's smoke ----

cQdEffectPtStgBolterEffect::cQdEffectPtStgBolterEffect(int32_t station)
    : mStation(station), mpSubArea(nQdPtStg::subArea(station)) {}

void cQdEffectPtStgBolterEffect::start() {
    setDrawView(stationBitMask(mStation));
    uEffect::start();
}

void cQdEffectPtStgBolterEffect::move() {
    if (!followField(this, mStation, mpSubArea)) uEffect::move();
}

void cQdEffectPtStgBolterEffect::moveAfter() {
    uEffect::update();
    // mpOwner stays null until the bolter sets it, and until then this check is skipped.
    if (mpOwner && nQdParty::alive(mpOwner) && mpOwner->mState == cQdModelPtStgEnemy::FALL) kill();
}
