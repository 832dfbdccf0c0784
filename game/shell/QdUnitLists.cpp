/*
 * Keeps lists of unit pointers free of dead entries: appending filters them, pruning takes out
 * later deaths, and releasing empties the list.
 */
#include "game/shell/QdUnitLists.h"

#include "engine/app/cUnit.h"

bool isUnitAlive(const cUnit* unit) {
    const uint32_t s = unit->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

bool appendLiveUnit(KxArray& list, cUnit* unit, plat::CriticalSection& lock) {
    if (!unit || !isUnitAlive(unit)) return false;
    lock.enter();
    const bool added = list.add(unit) != 0xFFFFFFFFu;   // grows by 16 when full
    lock.leave();
    return added;
}

// Takes no lock itself; stepUnitStates holds the owner's lock around it.
void pruneUnits(KxArray& list) {
    // Runs from the end, so a removal leaves the indices still to visit unchanged.
    for (uint32_t i = list.getLength(); i-- > 0;) {
        const auto* u = static_cast<const cUnit*>(list.getElement(i));
        if (!u || !isUnitAlive(u)) list.removeAt(i);
    }
}

void releaseUnits(KxArray& list, bool kill) {
    if (kill) {
        for (uint32_t i = 0; i < list.getLength(); ++i) {
            auto* u = static_cast<cUnit*>(list.getElement(i));
            if (u && isUnitAlive(u)) u->kill();
        }
    }
    list.setLength(0);
}
