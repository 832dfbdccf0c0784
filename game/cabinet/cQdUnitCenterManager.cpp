#include "game/cabinet/cQdUnitCenterManager.h"

#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitCenterManager, cUnit)

cQdUnitCenterManager::cQdUnitCenterManager() {
    mData.assign(new cQdCenterData);
    if (cQdSysSystem* sys = cQdSysSystem::getInstance())
        if (sys->mpGameManager) mStatistics.copyFrom(sys->mpGameManager->mStatsRef);
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
    setBits(FLAG_FIX, true);
}

cQdUnitCenterManager::~cQdUnitCenterManager() {
    mStatistics.reset();
    mData.reset();
}

void cQdUnitCenterManager::cancelCentreError(uint32_t level, uint32_t code) {
    int32_t kind = -1;
    switch (code) {
    case 7001: kind = 0; break;
    case 7101: kind = 1; break;
    case 7201: kind = level >= 2 ? 3 : 2; break;
    case 8001: kind = 4; break;
    case 8101: kind = 5; break;
    case 8201: kind = 6; break;
    default: return;
    }
    if (mErrorUnit) mErrorUnit->clear(code, level);
    // Set whether or not the pair was listed.
    if (cQdCenterData* d = getData(); d && uint32_t(kind) < cQdCenterData::kErrorKinds) d->mErrorCancelled[kind] = true;
}
