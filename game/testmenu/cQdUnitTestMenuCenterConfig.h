// The centre's settings pages: the cabinet-wide operator settings with the
// clock, the volume page and the settings initialisation. Each change is
// written into the backup system record in the frame of its decide.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuCenterConfig : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterConfig, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[14];
    enum Field : uint32_t { YEAR, MONTH, DAY, HOUR, MINUTE, FIELD_COUNT };
    static constexpr int32_t kMin[FIELD_COUNT] = {2010, 1, 1, 0, 0};
    static constexpr int32_t kMax[FIELD_COUNT] = {2100, 12, 31, 23, 59};

    explicit cQdUnitTestMenuCenterConfig(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void start() override;
    void move() override;

    // The texts of the settings as this page prints them.
    static const char* attendantPayText(int32_t code);
    static const char* clockBatteryText(int32_t code);
    static const char* maxBetText(int32_t value);
    static const char* maxCreditText(int32_t code);
    static const char* continuousPayoutText(int32_t code);
    // The code after a decide on each setting.
    static int32_t nextAttendantPay(int32_t code);
    static int32_t nextClockBattery(int32_t code);
    static int32_t nextMaxBet(int32_t value);
    static int32_t nextMaxCredit(int32_t code);
    static int32_t nextContinuousPayout(int32_t code);

    // The date and time being edited: year, month, day, hour, minute.
    int32_t mSetTime[FIELD_COUNT] = {};
    uint32_t& mode() { return mWork[4]; }

private:
    void readClock();
    void draw();
    void decide(int32_t action);
    void edit();
};

class cQdUnitTestMenuCenterConfigSound : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterConfigSound, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[9];
    static const QdTestMenuItem kConfirm[3];
    static constexpr int32_t kMaxLevel = 16;
    // The demo byte of the restore: the BGM level, so the demo plays at it.
    static constexpr uint8_t kInitialDemo = 12;

    explicit cQdUnitTestMenuCenterConfigSound(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void start() override;
    void move() override;

    int32_t mNewVolume[5] = {};
    uint8_t mNewDemoSound = 0;
    uint32_t& confirmCursor() { return mWork[0]; }
    uint32_t& mode() { return mWork[4]; }

private:
    void draw();
    void editLevel(uint32_t index);
    void editDemo();
    void editRestore();
};

class cQdUnitTestMenuCenterConfigInitialize : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuCenterConfigInitialize, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[3];
    static const QdTestMenuItem kConfirm[3];

    explicit cQdUnitTestMenuCenterConfigInitialize(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
    // Every setting the page lists back at its initial value, the sound
    // unit's levels with them.
    static void initialise();

    uint32_t& confirmCursor() { return mWork[0]; }
    uint32_t& mode() { return mWork[4]; }

private:
    void draw();
};
