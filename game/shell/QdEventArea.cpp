#include "game/shell/QdEventArea.h"

#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>

bool takeHandedJpEntries() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitCenterManager* centre = sys ? sys->mpCenterManager : nullptr;
    cQdBackupDataCenter* cr = nQdMainArea::centreRecord();
    if (!centre || !cr || !cr->jpEntryPending()) return false;
    centre->takeJpEntries();
    cr->jpEntryPending() = 0;
    // Taken while the main area still runs (the reel's flight): until it
    // switches, its record keeps that the queues no longer hold the event.
    if (cQdAreaMain* main = cQdAreaMain::getCurrent()) main->noteJpTaken();
    return true;
}
