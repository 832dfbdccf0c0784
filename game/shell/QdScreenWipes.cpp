#include "game/shell/QdScreenWipes.h"

#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/shell/cHvtUnitWipeBase.h"
#include "game/shell/cQdSysSystem.h"

namespace {

// The cabinet's wipe managers come with the station and centre screens;
// until a manager exists its screen has none.
class CabinetWipes : public QdScreenWipes {
public:
    cHvtUnitWipeManagerBase* getManager(int32_t screen) override {
        if (screen == kCentre) return qdCentreWipeManager();
        return station(screen);
    }
    // The open pattern is the manager's kind, the close pattern its second kind.
    void setPatterns(int32_t screen, uint32_t open, uint32_t close) override {
        if (screen == kCentre) {
            if (cQdUnitWipeManagerCenter* m = qdCentreWipeManager()) {
                m->mKind = static_cast<int32_t>(open);
                m->mSecondKind = static_cast<int32_t>(close);
            }
        } else if (cQdUnitWipeManagerSatellite* m = station(screen)) {
            m->mKind = static_cast<int32_t>(open);
            m->mSecondKind = static_cast<int32_t>(close);
        }
    }

private:
    static cQdUnitWipeManagerSatellite* station(int32_t screen) {
        const cQdSysSystem* sys = cQdSysSystem::getInstance();
        if (!sys || screen < 0 || screen >= static_cast<int32_t>(cQdSysSystem::kStationCount)) return nullptr;
        const cQdUnitSatelliteManager* s = sys->mpSatelliteManager[screen];
        return s ? s->mWipeManager : nullptr;
    }
};

CabinetWipes gCabinetWipes;
QdScreenWipes* gTestWipes = nullptr;

} // namespace

QdScreenWipes* QdScreenWipes::get() { return gTestWipes ? gTestWipes : &gCabinetWipes; }
void QdScreenWipes::setForTest(QdScreenWipes* wipes) { gTestWipes = wipes; }

bool isScreenWipeBusy(int32_t screen) {
    const cHvtUnitWipeManagerBase* m = QdScreenWipes::get()->getManager(screen);
    return m && m->isBusy();
}

bool openScreenWipe(int32_t screen) {
    cHvtUnitWipeManagerBase* m = QdScreenWipes::get()->getManager(screen);
    if (!m || !cHvtUnitWipeBase::beginOpen(m->mpWipe)) return false;
    m->mManagerState = cHvtUnitWipeManagerBase::MANAGER_OPENING;
    return true;
}

bool startScreenWipe(int32_t screen, uint32_t open, uint32_t close) {
    QdScreenWipes* wipes = QdScreenWipes::get();
    cHvtUnitWipeManagerBase* m = wipes->getManager(screen);
    if (!m) return false;
    wipes->setPatterns(screen, open, close);
    return m->startWipe();
}
