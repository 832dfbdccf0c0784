#include "game/party/cQdUnitPtJmpBgManager.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpBgManager, cUnit)

cQdUnitPtJmpBgManager::cQdUnitPtJmpBgManager() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
}

void cQdUnitPtJmpBgManager::move() {
    mReady = 1;
    if (mFinishRequest) mFinished = 1;
}

void cQdUnitPtJmpBgManager::removeAll() {}
