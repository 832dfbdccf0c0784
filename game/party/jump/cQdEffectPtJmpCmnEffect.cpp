/*
 * Provides two effects tied to a station whose time stands still while its sub-area is frozen: a
 * general one, which may be exempt, and the bolter's smoke. create allocates, binds the effect
 * list and sets the view; adding the effect to a line is left to the caller. Each move looks the
 * sub-area up again and sets the time rate. The smoke also ends itself when the game ends or the
 * bolter it follows is defeated.
 */
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"

#include "engine/effect/unit/rEffectList.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpEnemy.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_ABSTRACT_RECORD(cQdEffectPtJmpCmnEffect, uEffect)
KX_IMPLEMENT_CLASS_RECORD(cQdEffectPtJmpBolterEffect, uEffect)

namespace {

// Without a sub-area the stage counts as running, so an effect that outlives it plays on.
bool stageHeld(const cQdUnitSubAreaPtJmp* sub) { return sub && sub->mFreeze; }

// The enemy's defeat state of the walkers' and the bullets' machines.
bool defeated(cUnit* u) {
    auto* e = kxCast<cQdModelPtJmpEnemy>(u);
    return e && e->mState == 3;
}

} // namespace

cQdEffectPtJmpCmnEffect::cQdEffectPtJmpCmnEffect(int32_t station, bool pausable)
    : mStation(station), mpSubArea(nQdPtJmp::subArea(station)), mPausable(pausable ? 1 : 0) {}

cQdEffectPtJmpCmnEffect* cQdEffectPtJmpCmnEffect::create(int32_t station, bool pausable, const char* path) {
    // The memory comes from the effect allocator, so construction is by placement new, and a
    // failed allocation returns null.
    void* storage = uEffect::allocate(sizeof(cQdEffectPtJmpCmnEffect), 16);
    auto* fx = storage ? new (storage) cQdEffectPtJmpCmnEffect(station, pausable) : nullptr;
    if (!fx) return nullptr;
    cHvtSysUtility::bindEffectList(fx, path);
    fx->setDrawView(stationBitMask(station));
    // A pausable effect made while the stage is held starts held.
    fx->updateTimeRate();
    return fx;
}

void cQdEffectPtJmpCmnEffect::start() {
    setDrawView(stationBitMask(mStation));
    uEffect::start();
}

// The sub-area is looked up each time: an effect may outlive it.
void cQdEffectPtJmpCmnEffect::updateTimeRate() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    mDeltaTimeCoef = mPausable && stageHeld(mpSubArea) ? 0.0f : 1.0f;
}

void cQdEffectPtJmpCmnEffect::move() {
    // The rate is renewed after the base move, so a hold that begins now does not touch the move
    // just done.
    uEffect::move();
    updateTimeRate();
}

// ---- the bolter's smoke ----

cQdEffectPtJmpBolterEffect::cQdEffectPtJmpBolterEffect(int32_t station)
    : mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

cQdEffectPtJmpBolterEffect* cQdEffectPtJmpBolterEffect::create(int32_t station, const char* path) {
    void* storage = uEffect::allocate(sizeof(cQdEffectPtJmpBolterEffect), 16);
    auto* fx = storage ? new (storage) cQdEffectPtJmpBolterEffect(station) : nullptr;
    if (!fx) return nullptr;
    cHvtSysUtility::bindEffectList(fx, path);
    fx->setDrawView(stationBitMask(station));
    return fx;
}

void cQdEffectPtJmpBolterEffect::start() {
    setDrawView(stationBitMask(mStation));
    uEffect::start();
}

void cQdEffectPtJmpBolterEffect::move() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mpSubArea && mpSubArea->mGameEnd) {
        // The return keeps the base move from running on an effect that was just killed.
        kill();
        return;
    }
    uEffect::move();
    mDeltaTimeCoef = stageHeld(mpSubArea) ? 0.0f : 1.0f;
}

// A followed bolter that left without being defeated is forgotten, never
// read again once it is gone.
void cQdEffectPtJmpBolterEffect::moveAfter() {
    uEffect::update();
    // The dead are forgotten first, so that defeated below reads only units that still live.
    nQdPtJmp::forgetDead(mpFollowA);
    nQdPtJmp::forgetDead(mpFollowB);
    // While the second bolter lives it alone decides: if A is defeated and B is not, the smoke
    // stays. Once B is forgotten, A's state counts again.
    if (mpFollowB) {
        if (defeated(mpFollowB)) kill();
        return;
    }
    if (mpFollowA && defeated(mpFollowA)) kill();
}
