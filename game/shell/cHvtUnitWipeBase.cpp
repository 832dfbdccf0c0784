/*
 * Steps a screen wipe through covering and uncovering. beginOpen and beginClose change the state
 * only when the wipe accepts, and the wipe itself reports the end; the manager's move follows that
 * state from the close request to covered and, after an opening, drops the wipe.
 */
#include "game/shell/cHvtUnitWipeBase.h"

KX_IMPLEMENT_ABSTRACT(cHvtUnitWipeBase, cUnit)
KX_IMPLEMENT_ABSTRACT(cHvtUnitWipeManagerBase, cUnit)

bool cHvtUnitWipeBase::beginOpen(cHvtUnitWipeBase* wipe) {
    // The state is tested first, so a wipe in the wrong state is not even asked to start.
    if (!wipe || wipe->mWipeState != WIPE_COVERED || !wipe->startOpening()) return false;
    wipe->mWipeState = WIPE_OPENING;
    return true;
}

bool cHvtUnitWipeBase::beginClose(cHvtUnitWipeBase* wipe) {
    if (!wipe || wipe->mWipeState != WIPE_OPEN || !wipe->startClosing()) return false;
    wipe->mWipeState = WIPE_CLOSING;
    return true;
}

bool cHvtUnitWipeManagerBase::isBusy() const {
    if (!mpWipe) return false;
    if (mManagerState == MANAGER_CLOSE_REQUESTED) return true;
    return mpWipe->mWipeState != cHvtUnitWipeBase::WIPE_OPEN && mpWipe->mWipeState != cHvtUnitWipeBase::WIPE_COVERED;
}

void cHvtUnitWipeManagerBase::move() {
    switch (mManagerState) {
    case MANAGER_CLOSE_REQUESTED:
        // A new wipe starts in its first update; the close waits for it.
        if (mpWipe && mpWipe->mWipeState != cHvtUnitWipeBase::WIPE_NOT_STARTED && cHvtUnitWipeBase::beginClose(mpWipe))
            mManagerState = MANAGER_CLOSING;
        break;
    case MANAGER_CLOSING:
        if (mpWipe && mpWipe->mWipeState == cHvtUnitWipeBase::WIPE_COVERED) mManagerState = MANAGER_COVERED_PASSING;
        break;
    // Lasts one move, so the covered state is reached a step after the wipe reports it.
    case MANAGER_COVERED_PASSING: mManagerState = MANAGER_COVERED; break;
    case MANAGER_OPENING:
        if (mpWipe && mpWipe->mWipeState == cHvtUnitWipeBase::WIPE_OPEN) mManagerState = MANAGER_OPENED;
        break;
    case MANAGER_OPENED:
        if (mpWipe) mpWipe->kill();
        mpWipe = nullptr;
        mManagerState = MANAGER_IDLE;
        break;
    default: break;
    }
}
