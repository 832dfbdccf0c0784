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
