// The game's system singleton: owns the cabinet's units, reseeds and steps
// the shared random generator once per frame, and answers what the units
// ask of each other (which station managers exist, what blocks a station's
// operator inputs).
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class cQdUnitBackup;
class cQdUnitIo;
class cQdUnitCenterManager;
class cQdUnitSatelliteManager;

// The data object of the debug property view; it has no members.
class cQdSystemData : public KxObject {
    KX_DECLARE_CLASS(cQdSystemData, KxObject)
public:
    cQdSystemData() = default;
};

class cQdSysSystem : public cSystem {
    KX_DECLARE_CLASS(cQdSysSystem, cSystem)
public:
    static constexpr uint32_t kStationCount = 4;

    cQdSysSystem();
    ~cQdSysSystem() override;

    static cQdSysSystem* getInstance();

    void createPropertyList(KxPropertyList* list) override;
    void update() override;   // stepRandom

    // Creation operations of the boot areas; each creates its unit once.
    void createIo();
    void createBackup();

    void stepRandom();

    // What the I/O unit's readers ask of a station (0-3). A station has no
    // manager, test unit or error unit until the boot creates the managers.
    bool hasSatelliteManager(uint32_t station) const;
    bool isStationTestRunning(uint32_t station) const;
    // The station's error unit is active or has its satellite switch off,
    // or the centre's error unit is active.
    bool isStationErrorBlocking(uint32_t station) const;

    // Members in the order of the system's data model. Units of later parts
    // of the program take their places here, in this order.
    cQdSystemData* mpData = nullptr;
    // -- the message log unit --
    cQdUnitBackup* mpBackup = nullptr;
    cQdUnitIo* mpIo = nullptr;
    // -- the network and input units, the game manager --
    cQdUnitCenterManager* mpCenterManager = nullptr;
    cQdUnitSatelliteManager* mpSatelliteManager[kStationCount] = {};
    // -- the dialog, sound and screen-draw units, the five archives --
    uint32_t mSystemFlags = 0;
};
