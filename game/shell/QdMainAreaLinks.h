// The cabinet parts the main area's two files reach through the game
// system; each is null while the system or the part is missing.
#pragma once
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"

#include <cstdint>

namespace nQdMainArea {

inline cQdSysSystem* sys() { return cQdSysSystem::getInstance(); }
inline cQdUnitSatelliteManager* mgr(uint32_t s) {
    cQdSysSystem* y = sys();
    return y && s < 4 ? y->mpSatelliteManager[s] : nullptr;
}
inline cQdBackupDataSatellite* satRecord() {
    cQdSysSystem* y = sys();
    return y && y->mpBackup ? y->mpBackup->mpSatellite : nullptr;
}
inline cQdBackupDataCenter* centreRecord() {
    cQdSysSystem* y = sys();
    return y && y->mpBackup ? y->mpBackup->mpCenter : nullptr;
}
inline cQdCenterData* centreData() {
    cQdSysSystem* y = sys();
    return y && y->mpCenterManager ? y->mpCenterManager->getData() : nullptr;
}
inline cQdUnitSound* sound() {
    cQdSysSystem* y = sys();
    return y ? y->mpSound : nullptr;
}
inline bool blocked(uint32_t s) {
    const cQdUnitSatelliteManager* m = mgr(s);
    return m && m->isPlayBlocked();
}

} // namespace nQdMainArea
