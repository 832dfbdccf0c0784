#include "game/shell/QdEventArea.h"

#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>

void QdEventArea::initState() {
    mFresh = 1;
    if (uint8_t* r = getAreaRecord()) {
        for (uint32_t s = 0; s < kStations; ++s)
            std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &mStationCode, 4);
        saveState(r + qdresume::kAreaState);
    }
    takeHandedJpEntries();
}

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

// A switch asked for meanwhile (the lottery's to its bonus) goes first.
void QdEventArea::endMain() {
    if (!mSwitchRequest) mEndRequest = 1;
    setState(&QdEventArea::stateMainEnd, "メイン処理終了");
}
