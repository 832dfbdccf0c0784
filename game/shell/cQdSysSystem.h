// The game's system singleton: owns the cabinet's units, reseeds and steps
// the shared random generator once per frame, and answers what the units
// ask of each other (which station managers exist, what blocks a station's
// operator inputs).
#pragma once
#include "engine/app/cSystem.h"
#include "game/hardware/QdStationQuery.h"

#include <cstdint>

class cHvtUnitMessageLog;
class cHvtUnitNet;
class cQdUnitBackup;
class cQdUnitIo;
class cQdUnitInput;
class cQdUnitGameManager;
class cQdUnitCenterManager;
class cQdUnitSatelliteManager;
class cQdUnitDialog;
class cQdUnitSound;
class cQdUnitScreenDraw;
class rArchive;
class uCamera;
class QdMainAreaState;

// The data object of the debug property view; it has no members.
class cQdSystemData : public KxObject {
    KX_DECLARE_CLASS(cQdSystemData, KxObject)
public:
    cQdSystemData() = default;
};

class cQdSysSystem : public cSystem, public QdStationQuery {
    KX_DECLARE_CLASS(cQdSysSystem, cSystem)
public:
    static constexpr uint32_t kStationCount = 4;

    cQdSysSystem();
    ~cQdSysSystem() override;

    static cQdSysSystem* getInstance();

    void createPropertyList(KxPropertyList* list) override;
    void update() override;   // stepRandom

    // Creation operations of the boot areas; each creates its unit once.
    void createMessageLog();
    void createBackup();
    void createIo();
    void createNet();
    void createInput();
    void createSound();
    void createGameManager();
    void createCenterManager();
    void createSatelliteManagers();
    void createDialog();
    void createScreenDraw();

    // The camera of a station's viewport (0-3); null without the screen draw.
    uCamera* getStationCamera(uint32_t station) const;

    void stepRandom();
    // One system line of the message log (kind 0, code 0, sub-code 99);
    // dropped without a log.
    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same line, only the first time the key is given in this run.
    void logOnce(const char* key, const char* text);

    // What the I/O unit's readers ask of a station (0-3). A station has no
    // manager, test unit or error unit until the boot creates the managers.
    bool hasSatelliteManager(uint32_t station) const override;
    bool isStationTestRunning(uint32_t station) const override;
    // The station's error unit is active or has its satellite switch off,
    // or the centre's error unit is active.
    bool isStationErrorBlocking(uint32_t station) const override;

    // Members in the order of the system's data model. Units of later parts
    // of the program take their places here, in this order.
    cQdSystemData* mpData = nullptr;
    cHvtUnitMessageLog* mpMessageLog = nullptr;
    cQdUnitBackup* mpBackup = nullptr;
    cQdUnitIo* mpIo = nullptr;
    cHvtUnitNet* mpNet = nullptr;
    cQdUnitInput* mpInput = nullptr;
    cQdUnitGameManager* mpGameManager = nullptr;
    cQdUnitCenterManager* mpCenterManager = nullptr;
    cQdUnitSatelliteManager* mpSatelliteManager[kStationCount] = {};
    cQdUnitDialog* mpDialog = nullptr;
    cQdUnitSound* mpSound = nullptr;
    cQdUnitScreenDraw* mpScreenDraw = nullptr;
    // One reference each, taken by the security-check boot area.
    rArchive* mpArchiveSystem = nullptr;   // "QD/arch/qd7_system"
    rArchive* mpArchiveSc = nullptr;       // "QD/arch/qd7_sc"
    rArchive* mpArchiveSound = nullptr;    // "QD/arch/qd7_sound"
    rArchive* mpArchiveChr = nullptr;      // "QD/arch/qd7_chr"
    rArchive* mpArchiveSdl = nullptr;      // "QD/arch/qd7_sdl"
    uint32_t mSystemFlags = 0;             // 0x20: the operator test mode may be entered
    // The main area while it is the current area; null elsewhere.
    QdMainAreaState* mpMainArea = nullptr;
    const char* mLoggedOnce[128] = {};   // keys of logOnce, constants
};

// The resume record operations on the backup unit's image, reached
// through the game system; they do nothing (push reports false) without one.
uint8_t* gameResumeRecord();
void setAreaRecordCode(uint32_t code);
bool pushAreaRecord();
void popAreaRecord();

// The screen wipes between a station's sub-areas, when it leaves a JP step
// sub-area (the row flag picks the alternative column of codes 2 and 4),
// and between the centre's areas: the open and the close pattern numbers.
void selectSubAreaWipePatterns(uint32_t from, uint32_t to, uint32_t* open, uint32_t* close);
void selectJpStepWipePatterns(bool rowFlag, uint32_t from, uint32_t to, uint32_t* open, uint32_t* close);
void selectAreaWipePatterns(uint32_t from, uint32_t to, uint32_t* open, uint32_t* close);
