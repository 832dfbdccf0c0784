#include "game/cabinet/cQdUnitWipeManager.h"

#include "engine/app/sUnit.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitWipeLooks.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitWipeManagerCenter, cHvtUnitWipeManagerBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeManagerSatellite, cHvtUnitWipeManagerBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeSatelliteSync, cHvtUnitWipeBase)

namespace {

// A manager stays alive through kill requests: the area framework keeps
// writing its kinds for the program's life.
void setUpManager(cUnit* m, uint32_t view) {
    m->setDrawView(view);
    m->setBits(cUnit::FLAG_FIX, true);
}

// The new wipe takes the manager's views and goes on the wipe line; false
// (and nothing kept) when it could not be made or added.
bool adopt(cHvtUnitWipeManagerBase* m, cHvtUnitWipeBase* wipe) {
    if (!wipe) return false;
    wipe->setDrawView(m->getDrawView());
    sUnit* units = IUnit();
    if (!units || !units->addUnit(cHvtUnitWipeManagerBase::kWipeLine, wipe, nullptr)) {
        delete wipe;
        return false;
    }
    m->mpWipe = wipe;
    m->mManagerState = cHvtUnitWipeManagerBase::MANAGER_CLOSE_REQUESTED;
    return true;
}

template <class T>
T* silhouette(int32_t closePattern, int32_t openPattern) {
    T* w = new T;
    if (w) {
        w->mClosePattern = closePattern;
        w->mOpenPattern = openPattern;
    }
    return w;
}

cQdUnitWipeCenterTest* centreTest(uint32_t colour) {
    auto* w = new cQdUnitWipeCenterTest;
    if (w) w->mColor = colour;
    return w;
}

// The jackpot area leaves the winning station in the centre data; stations
// 1-3 close with their own pattern, any other value with pattern 1.
int32_t jackpotClosePattern() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdCenterData* c = sys && sys->mpCenterManager ? sys->mpCenterManager->getData() : nullptr;
    const int32_t s = c ? c->mNextWipeKind : 0;
    return s >= 1 && s <= 3 ? s + 1 : 1;
}

} // namespace

cQdUnitWipeManagerCenter* qdCentreWipeManager() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpCenterManager ? sys->mpCenterManager->mWipeManager : nullptr;
}

// ---- centre ----

cQdUnitWipeManagerCenter::cQdUnitWipeManagerCenter(uint32_t view) { setUpManager(this, view); }

bool cQdUnitWipeManagerCenter::startWipe() {
    if (mpWipe) return false;
    cHvtUnitWipeBase* w = nullptr;
    switch (mKind) {
    case 1: w = silhouette<cQdUnitWipeCnSilhouette>(0, 0); break;
    case 3: w = silhouette<cQdUnitWipeCnSilhouette>(jackpotClosePattern(), 0); break;
    case 4: w = centreTest(0xFF00FF00); break;
    case 5: w = new cQdUnitWipeCnCloud; break;
    default: w = centreTest(0xFFFF00FF); break;
    }
    return adopt(this, w);
}

// ---- station ----

cQdUnitWipeManagerSatellite::cQdUnitWipeManagerSatellite(uint32_t view) { setUpManager(this, view); }

bool cQdUnitWipeManagerSatellite::startWipe() {
    if (mpWipe) return false;
    cHvtUnitWipeBase* w = nullptr;
    switch (mKind) {
    case 1: w = new cQdUnitWipeSatelliteSync; break;
    case 3: w = silhouette<cQdUnitWipeStSilhouette>(0, 0); break;
    case 5: w = silhouette<cQdUnitWipeStSilhouette>(1, 0); break;
    case 6: w = silhouette<cQdUnitWipeStSilhouette>(2, 0); break;
    case 7: w = new cQdUnitWipeStCloud; break;
    case 9: w = silhouette<cQdUnitWipeStSilhouette>(3, 3); break;
    case 11: w = silhouette<cQdUnitWipeStSilhouette>(4, 4); break;
    default: w = new cQdUnitWipeSatelliteTest; break;
    }
    return adopt(this, w);
}

// ---- the station wipe that follows the centre ----

cQdUnitWipeSatelliteSync::cQdUnitWipeSatelliteSync() { mWipeState = WIPE_NOT_STARTED; }

void cQdUnitWipeSatelliteSync::move() {
    const cQdUnitWipeManagerCenter* centre = qdCentreWipeManager();
    if (!centre) return;
    if (mWipeState == WIPE_CLOSING && centre->mManagerState == cHvtUnitWipeManagerBase::MANAGER_COVERED_PASSING)
        mWipeState = WIPE_COVERED;
    else if (mWipeState == WIPE_OPENING && centre->mManagerState == cHvtUnitWipeManagerBase::MANAGER_IDLE)
        mWipeState = WIPE_OPEN;
}
