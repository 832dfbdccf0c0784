#include "game/party/cQdUnitPtStgBgManager.h"

KX_IMPLEMENT_CLASS(cQdUnitPtStgBgManager, cUnit)

cQdUnitPtStgBgManager::cQdUnitPtStgBgManager() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
}

void cQdUnitPtStgBgManager::move() {
    mReady = 1;
    if (mFinishRequest) mFinished = 1;
}

void cQdUnitPtStgBgManager::removeAll() {}
