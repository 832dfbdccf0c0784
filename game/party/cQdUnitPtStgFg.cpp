#include "game/party/cQdUnitPtStgFg.h"

KX_IMPLEMENT_CLASS(cQdUnitPtStgFg, cUnit)

cQdUnitPtStgFg::cQdUnitPtStgFg(int32_t view) : mView(view) {}

void cQdUnitPtStgFg::move() {
    mReady = 1;
    if (mFinishRequest) mFinished = 1;
}

void cQdUnitPtStgFg::applyView() { mShown = 1; }
