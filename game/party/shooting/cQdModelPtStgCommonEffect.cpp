/*
 * Plays an effect bound to one station. create() allocates it, binds its list and limits it to the
 * station's view; move() then freezes its time while the field is paused or marks it as ended, and
 * sync() kills it.
 */
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgCommonEffect, uEffect)

cQdModelPtStgCommonEffect::cQdModelPtStgCommonEffect(int32_t station)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

cQdModelPtStgCommonEffect* cQdModelPtStgCommonEffect::create(int32_t station, const char* path) {
    void* storage = uEffect::allocate(sizeof(cQdModelPtStgCommonEffect), 16);
    auto* fx = storage ? new (storage) cQdModelPtStgCommonEffect(station) : nullptr;
    // Callers must expect null here: nothing is bound when the storage could not be had.
    if (!fx) return nullptr;
    cHvtSysUtility::bindEffectList(fx, path);
    fx->setDrawView(stationBitMask(station));
    return fx;
}

void cQdModelPtStgCommonEffect::start() {
    // Set again at the start, which also covers an effect constructed without create().
    setDrawView(stationBitMask(mStation));
    uEffect::start();
}

// The sub-area is looked up each frame: an effect may outlive it.
void cQdModelPtStgCommonEffect::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    // The end is only noted here and the kill waits for sync(), so uEffect::move() still runs on a
    // live effect.
    if (mSubArea && mSubArea->mGameEnd) mEnd = 1;
    else mDeltaTimeCoef = nQdPtStg::paused(mSubArea) ? 0.0f : 1.0f;
    uEffect::move();
}

void cQdModelPtStgCommonEffect::sync() {
    uEffect::sync();
    if (mEnd) kill();
}
