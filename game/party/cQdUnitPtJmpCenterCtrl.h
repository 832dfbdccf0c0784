// The shared state of the party jump game: which stations take part, the
// common game clock and its end, the block conveyor layout the stations
// pass round, the pacing of the enemy waves that come to every station at
// once, and three frame counters that keep the stations' blocks and coins
// in step. The party jump area creates it; the game's units reach it
// through the running area.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpCenterCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpCenterCtrl, cUnit)
public:
    static constexpr uint32_t kLayoutSize = 48;
    static constexpr float kTimeLimit = 90.0f;
    enum State : uint32_t { STATE_START = 0, STATE_READY = 1, STATE_GAME = 2, STATE_OVER = 3 };
    // Conveyor entries by the number of players (row 0 also for none).
    static const int8_t kLayoutRows[4][kLayoutSize];

    cQdUnitPtJmpCenterCtrl();
    void start() override;
    void move() override;
    void kill() override;
    // The jump game's lines: from the sub-areas' to the effects'.
    static constexpr uint32_t kFirstLine = 9, kLastLine = 21;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    bool takesPart(uint32_t station) const { return station < 4 && !((mExclusion >> station) & 1); }
    // A taking station still answers the waves: seated, its game not over.
    bool inWave(uint32_t station) const;

    uint16_t mExclusion = 0;
    uint16_t mEntryCount = 0;
    float mElapsed = 0.0f;
    float mTimeLimit = kTimeLimit;
    uint8_t mPlayersRemain = 1;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
    float mSpeed = 2.5f;
    uint8_t mDirection = 0;
    int8_t mLayout[kLayoutSize] = {};
    uint16_t mPendingEnemies = 0;
    uint8_t mSpawnPulse = 0;
    uint8_t mDangerPulse = 0;
    uint16_t mLiveEnemies[4] = {};
    int32_t mDangerState[4] = {};
    float mWaveTimer = 1.0f;
    uint16_t mStartIndex = 0;
    uint16_t mFrameA = 0;
    uint16_t mFrameB = 0;
    uint16_t mFrameC = 0;
    uint16_t mUpgradeCount = 0;
    // Attack blocks hit, at the end of their bump (read for the enemy waves).
    uint16_t mAttackCount = 0;

    // The lines' parallel settings before the game made them serial.
    uint32_t mParallelLines = 0;
    uint8_t mSerialSet = 0;

private:
    void buildLayout();
    void setLinesSerial(bool serial);
    void moveGame(float step);
};
