#include "game/shell/cQdSysSystem.h"

#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxTime.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"

KX_IMPLEMENT_CLASS(cQdSystemData, KxObject)
KX_IMPLEMENT_CLASS(cQdSysSystem, cSystem)

namespace {

cQdSysSystem* gInstance = nullptr;

// Takes a unit off its move line and deletes it.
template <class T>
void releaseUnit(T*& unit) {
    if (!unit) return;
    if (sUnit* manager = IUnit()) manager->removeUnit(unit);
    delete unit;
    unit = nullptr;
}

void addPage(KxPropertyList* list, const char* name, KxObject* unit) {
    list->addMarker(PT_PAGEBEGIN, name);
    if (unit) unit->createPropertyList(list);
    list->addMarker(PT_PAGEEND, nullptr);
}

} // namespace

cQdSysSystem* cQdSysSystem::getInstance() { return gInstance; }

cQdSysSystem::cQdSysSystem() {
    if (gInstance) return;
    gInstance = this;
    mpData = new cQdSystemData;
    KxTime now;
    now.setNow();
    gRandom.setSeed(static_cast<uint32_t>(now.value));
}

// Units go in the order the cabinet was built to take them down in.
cQdSysSystem::~cQdSysSystem() {
    releaseUnit(mpBackup);
    releaseUnit(mpIo);
    delete mpData;
    mpData = nullptr;
    // A second instance never owned the singleton.
    if (gInstance == this) gInstance = nullptr;
}

void cQdSysSystem::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "データ", 6);
    if (mpData) mpData->createPropertyList(list);
    list->addMarker(PT_GROUPEND, nullptr);
    addPage(list, "バックアップ", mpBackup);
    addPage(list, "I/O", mpIo);
    addPage(list, "センター", nullptr);
    static const char* const kStations[kStationCount] = {"サテライト１", "サテライト２", "サテライト３", "サテライト４"};
    for (const char* name : kStations) addPage(list, name, nullptr);
}

void cQdSysSystem::update() { stepRandom(); }

void cQdSysSystem::stepRandom() { gRandom.next(); }

void cQdSysSystem::createIo() {
    if (mpIo) return;
    mpIo = new cQdUnitIo;
    if (sUnit* manager = IUnit()) manager->addUnit(1, mpIo, nullptr);
}

void cQdSysSystem::createBackup() {
    if (mpBackup) return;
    mpBackup = new cQdUnitBackup;
    if (sUnit* manager = IUnit()) manager->addUnit(31, mpBackup, nullptr);
}

bool cQdSysSystem::hasSatelliteManager(uint32_t station) const {
    return station < kStationCount && mpSatelliteManager[station] != nullptr;
}

// The station test units and the error units belong to the station
// managers, which the cabinet's stations bring; without them nothing runs
// or blocks at a station.
bool cQdSysSystem::isStationTestRunning(uint32_t) const { return false; }
bool cQdSysSystem::isStationErrorBlocking(uint32_t) const { return false; }
