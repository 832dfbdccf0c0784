// The game manager: owns the live copy of the game log (play statistics of
// every station), loads it from the backup record at start, adds each
// station's phase and stop times every frame and writes the whole copy
// back into the backup record.
#pragma once
#include "engine/app/cUnit.h"
#include "game/cabinet/QdSharedRef.h"

#include <cstdint>
#include <cstring>

// The live game log: four station blocks of 1192 bytes and two centre
// counters (party shooting and party jump games), the backup record's layout.
class QdGameLogData : public KxObject {
    KX_DECLARE_CLASS(QdGameLogData, KxObject)
public:
    static constexpr uint32_t kStationBytes = 1192;
    static constexpr uint32_t kStations = 4;
    static constexpr uint32_t kCentre = kStationBytes * kStations;   // 4768
    static constexpr uint32_t kStoredBytes = kCentre + 8;            // 4776
    static constexpr uint32_t kTimeBase = 952;

    // Time total slots (64-bit seconds at 952 + 8 slot).
    enum TimeSlot : uint32_t {
        TIME_ADVERTISE = 0,
        TIME_NORMAL = 1,
        TIME_NORMAL_REEL = 2,
        TIME_FEVER = 3,
        TIME_FEVER_REEL = 4,
        TIME_ERROR = 5,
        TIME_TEST = 6,
        TIME_OTHER = 7,
        TIME_SLOT_COUNT = 30,
    };

    QdGameLogData() { std::memset(mData, 0, sizeof mData); }

    uint8_t* station(uint32_t s) { return mData + kStationBytes * (s & 3); }
    uint32_t counter(uint32_t s, uint32_t offset) const;
    void addCounter(uint32_t s, uint32_t offset, uint32_t n);
    uint64_t timeTotal(uint32_t s, uint32_t slot) const;
    void addTime(uint32_t s, uint32_t slot, int64_t seconds);
    // The time slot of a phase kind; -1 for kind 0 (not gathered).
    static int32_t slotOfPhase(int32_t kind);

    uint8_t mData[4800 - 8];
};
static_assert(sizeof(QdGameLogData) == 4800);

class cQdUnitGameManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitGameManager, cUnit)
public:
    static constexpr uint32_t N = 4;

    cQdUnitGameManager();
    ~cQdUnitGameManager() override;

    void start() override;
    void move() override;
    void moveAfter() override;

    void updatePhaseTimes();
    void storeGameLog();
    QdGameLogData* getGameLog() const { return mStatsRef.as<QdGameLogData>(); }

    QdSharedRef mStatsRef;
    int64_t mPhaseStart[N] = {};
    int32_t mPhaseKind[N] = {};
    int32_t mPhaseKindTimed[N] = {};
    int64_t mPhaseAccum[N] = {};
    int32_t mStopState[N] = {};
    int32_t mStopStatePrev[N] = {};
    bool mStopActive[N] = {};
    bool mTestModeFlag[N] = {};
    bool mErrorFlag[N] = {};
    bool mAdjustFlag[N] = {};
    bool mDoorFlag[N] = {};

private:
    int32_t highestStopFlag(uint32_t s) const;
    bool stopFlagSet(uint32_t s, int32_t state) const;
};
