// The centre manager: holds the centre data and shares the game manager's
// statistics. At its start it restores the centre values kept in the backup
// records, rolls the day and checks the clock; every frame it gathers the
// stations' JP and party registrations into the centre tables, drives the
// tower lamp and the mechanical counters and watches the centre errors.
#pragma once
#include "engine/app/cUnit.h"
#include "game/cabinet/QdSharedRef.h"
#include "game/cabinet/cQdCenterData.h"

#include <cstdint>

class cQdUnitErrorCenter;
class cQdUnitWipeManagerCenter;
class cQdUnitCnCockpit;
class cQdUnitSatelliteManager;
class cQdBackupDataCenter;
class cQdBackupDataSatellite;
class cQdBackupDataSystem;
class qdRs232C;

class cQdUnitCenterManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitCenterManager, cUnit)
public:
    // Centre error codes and the kinds of the centre data's error tables.
    enum : uint32_t {
        ERROR_BOARD = 7001,
        ERROR_BOARD_REWRITE = 7101,
        ERROR_LINK = 7201,        // level 0/1 data, level 2 time-out
        ERROR_BACKUP_ACCESS = 8001,
        ERROR_BACKUP_DATA = 8101,
        ERROR_CLOCK = 8201,
    };
    enum : uint32_t { KIND_LINK_TIMEOUT = 3, KIND_BACKUP_ACCESS = 4, KIND_CLOCK = 6 };
    static constexpr float kClockReleaseSeconds = 20.0f;
    static constexpr float kForcedPartySeconds = 4.0f;

    cQdUnitCenterManager();
    ~cQdUnitCenterManager() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void sync() override;
    virtual void forward(uintptr_t value);

    cQdCenterData* getData() const { return mData.as<cQdCenterData>(); }

    // ---- wipes, meters, cockpit ----
    bool startCentreWipe(uint32_t fromArea, uint32_t toArea);
    bool isCentreWipeBusy() const;
    void clearStationMeters();
    void selectCockpitMode();

    // ---- registration tables ----
    void gatherJpRegistrations();
    void gatherPartyRegistrations();
    int32_t getFirstJpStation();
    int32_t getFirstJpKind();
    uint8_t getJpEntryCount();
    uint8_t countStationJpEntries(int32_t station);
    uint8_t findStationJpEntry(int32_t station, int32_t n);
    int32_t getStationJpEntryKind(int32_t station, int32_t n);
    bool takeJpEntries();
    bool takePartyEntries();
    bool promoteJpEntry();
    void requeueJpAtFront(int32_t station, int32_t value1, int32_t value2);
    void requeueJpAtFrontRoulette(int32_t station, int64_t value1, int64_t value2, int32_t value3);
    void checkForcedPartyEntry();

    // ---- tower lamp, counters, centre errors ----
    void updateLampAndCounters();
    void selectTowerLampPattern();
    bool setTowerLampNode1(int32_t pattern);
    bool setTowerLampNode2(int32_t pattern);
    void checkCentreErrors();
    void cancelCentreError(uint32_t level, uint32_t code);

    // ---- daily roll-over ----
    void dailyRollover();
    void shiftStartupHistory();

    cQdUnitWipeManagerCenter* mWipeManager = nullptr;
    cQdUnitErrorCenter* mErrorUnit = nullptr;
    QdSharedRef mData;
    QdSharedRef mStatistics;
    cQdUnitCnCockpit* mCockpit = nullptr;
    int32_t mSyncPhase = 0;
    int32_t mLampState = 0;
    int32_t mSpare = 0;
    // The card unit's write-failure count last seen: 8001 is raised when it rises.
    uint32_t mCardFailuresSeen = 0;

private:
    cQdUnitSatelliteManager* station(uint32_t s) const;
    cQdBackupDataCenter* centreRecord() const;
    cQdBackupDataSatellite* satRecord() const;
    cQdBackupDataSystem* systemRecord() const;
    qdRs232C* serial() const;
    float frameSeconds() const;
    bool setTowerLamp(uint32_t node, int32_t pattern);
    void feedCockpitSteps();
    // Raises a centre error in the error unit and logs it (kind 10); false
    // when it was listed already or there is no error unit.
    bool raiseCentreError(uint32_t code, uint32_t level);
    void requeue(int32_t station, bool roulette);
    void checkBackupAccess();
};
