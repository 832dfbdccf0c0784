/*
 * Puts the show's units into the topmost area and plays a sound on all four stations.
 * addToHappyArea takes the unit over: after false it is deleted, so callers must not touch it
 * again.
 */
#include "game/jackpot/happy/QdJpHappyLinks.h"

#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cQdAreaBase.h"

bool addToHappyArea(cUnit* unit, uint32_t line, bool owned) {
    if (!unit) return false;
    const sArea* areas = IArea();
    const uint32_t depth = areas ? areas->getDepth() : 0;
    // Depth 0 is tested first, as depth - 1 would wrap.
    auto* a = depth ? kxCast<cQdAreaBase>(areas->getArea(depth - 1)) : nullptr;
    sUnit* units = IUnit();
    if (a && units && a->appendUnitLocked(owned ? &a->mOwnedUnits : &a->mTrackedUnits, unit) &&
        units->addUnit(line, unit, nullptr))
        return true;
    delete unit;
    return false;
}

void happyStationsSe(uint32_t bank, int32_t request) {
    if (cQdUnitSound* snd = nQdParty::sound())
        for (uint32_t s = 0; s < 4; ++s) snd->playStationSe(s, bank, request);
}
