/*
 * Finds the backup records and units that the settings pages work on, and reads one input for
 * their confirmations. Each lookup starts again from the system object and keeps nothing, so
 * callers must test every result for null.
 */
#include "game/testmenu/QdTestMenuValues.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"

namespace qdmenu {

cQdBackupDataSystem* systemRecord() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSystem : nullptr;
}

cQdBackupDataCenter* centreRecord() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpCenter : nullptr;
}

cQdUnitSatelliteManager* stationManager(int32_t station) {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || station < 0 || station >= int32_t(cQdSysSystem::kStationCount)) return nullptr;
    return sys->mpSatelliteManager[station];
}

cQdUnitSound* soundUnit() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpSound : nullptr;
}

// At most one input is handled per call, in the order up, down, decide, cancel. A cursor press
// uses up the call even when canMove is false.
int32_t takeConfirmInput(cQdUnitTestMenuBase& menu, uint32_t& cursor, const QdTestMenuItem* items, bool canMove) {
    const uint32_t count = cQdUnitTestMenuBase::itemCount(items);
    if (menu.isCursorUpPressed()) {
        if (canMove) cursor = cQdUnitTestMenuBase::findPrevItem(cursor, count, items, false);
    } else if (menu.isCursorDownPressed()) {
        if (canMove) cursor = cQdUnitTestMenuBase::findNextItem(cursor, count, items, false);
    } else if (menu.isDecidePressed()) {
        // A cursor past the items, as with an empty list, answers 0 and reads no item.
        return cursor < count ? items[cursor].m_iAction : 0;
    } else if (menu.isCancelPressed() && menu.m_bCancelEnable) {
        // Cancel still answers kNoAction, so the caller cannot tell it from no input by the
        // result.
        menu.requestReturnToGame();
    }
    return cQdUnitTestMenuBase::kNoAction;
}

} // namespace qdmenu
