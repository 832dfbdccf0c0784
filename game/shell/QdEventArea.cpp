#include "game/shell/QdEventArea.h"

#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>

void QdEventArea::initState() {
    mFresh = 1;
    if (uint8_t* r = getAreaRecord()) {
        for (uint32_t s = 0; s < kStations; ++s)
            std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &mStationCode, 4);
        saveState(r + qdresume::kAreaState);
    }
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitCenterManager* centre = sys ? sys->mpCenterManager : nullptr;
    // The join presentation's flight takes them first and clears the flag:
    // an event takes the entries once.
    const cQdCenterData* data = centre ? centre->getData() : nullptr;
    if (centre && data && data->mJpStockUse) centre->takeJpEntries();
}

// A switch asked for meanwhile (the lottery's to its bonus) goes first.
void QdEventArea::endMain() {
    if (!mSwitchRequest) mEndRequest = 1;
    setState(&QdEventArea::stateMainEnd, "メイン処理終了");
}
