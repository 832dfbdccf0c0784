#include "game/cabinet/cQdUnitCenterManager.h"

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
