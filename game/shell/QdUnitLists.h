// The unit lists of areas and sub-areas: units they follow and units they
// own, appended to under a lock from other units and pruned every frame.
#pragma once
#include "engine/core/KxArray.h"
#include "platform/base/Sync.h"

class cUnit;

bool isUnitAlive(const cUnit* unit);   // new or active
// False for a null or dead unit, or when the list cannot grow.
bool appendLiveUnit(KxArray& list, cUnit* unit, plat::CriticalSection& lock);
// Takes out the null and dead entries.
void pruneUnits(KxArray& list);
// Empties the list, killing the entries still alive when kill is set.
void releaseUnits(KxArray& list, bool kill);

// The frame step that areas and sub-areas share: their lists pruned, the
// scheduled state made current, the state function run unless the main
// phase pauses it. mainEnd is the owner's end-of-main-phase state.
template <class Owner>
void stepUnitStates(Owner& o, void (Owner::*mainEnd)()) {
    o.mLock.enter();
    pruneUnits(o.mTrackedUnits);
    pruneUnits(o.mOwnedUnits);
    o.mLock.leave();
    // The frame that makes the end of the main phase current is already
    // outside it: neither paused nor hooked.
    if ((o.mPending & Owner::PENDING_FUNC) && o.mNextStateFunc == mainEnd) o.mMainPhase = 0;
    o.mRunEnabled = 1;
    if (o.mMainPhase) {
        o.mRunEnabled = o.canRun() ? 1 : 0;
        o.mainHook();
    }
    if (o.mPending & Owner::PENDING_FUNC) {
        o.mStateFunc = o.mNextStateFunc;
        o.mNextStateFunc = nullptr;
        o.mPending &= uint8_t(~Owner::PENDING_FUNC);
        if (o.mPending & Owner::PENDING_LABEL) {
            o.mStateLabel = o.mNextStateLabel;
            o.mPending &= uint8_t(~Owner::PENDING_LABEL);
        }
    }
    if (o.mStateFunc == mainEnd) o.mMainPhase = 0;
    if (o.mRunEnabled && o.mStateFunc) {
        (o.*o.mStateFunc)();
        ++o.mRunCount;
    }
}

// Kills the unit (when there is one) and clears the owner's pointer.
template <class T>
void killAndClear(T*& unit) {
    if (unit) unit->kill();
    unit = nullptr;
}
