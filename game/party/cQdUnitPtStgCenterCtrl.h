// The shared state of the shooting game in its three game modes (0 the
// party shooting area, 1 the jackpot area, 2 the jackpot bonus area):
// which stations take part, the game clock (the party game ends by time,
// the jackpot areas end theirs themselves), the medals the game took in
// and paid out with the payout level their balance gives, the wizard's
// shared lives and the station it visits next.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtStgCenterCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgCenterCtrl, cUnit)
public:
    static constexpr float kTimeLimit = 60.0f;
    enum State : uint32_t { STATE_START = 0, STATE_READY = 1, STATE_GAME = 2, STATE_OVER = 3 };

    explicit cQdUnitPtStgCenterCtrl(uint32_t mode = 0);
    void start() override;
    void kill() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }

    // Chooses the turn station; false when no station takes part.
    bool pickStartStation();
    // The game begins: state 2, the first turn, the excluded stations off
    // the entry count.
    void startTurnOrder();
    // 0 when the game has paid out more than its threshold allows, 2 while
    // it has taken in more than it paid, else 1.
    static uint32_t payoutLevel(float medalsIn, float medalsOut, uint32_t entries, uint32_t mode);

    bool takesPart(uint32_t station) const { return station < 4 && !((mExclusion >> station) & 1); }

    uint16_t mExclusion = 0;
    uint16_t mEntryCount = 4;
    uint32_t mTurnStation = 0;
    uint32_t mWizardCount = 9;
    uint32_t mPayoutLevel = 1;
    float mElapsed = 0.0f;
    float mMedalsIn = 0.0f;
    float mMedalsOut = 0.0f;
    float mTimeLimit = kTimeLimit;
    uint8_t mPlayersRemain = 1;
    uint8_t mReady = 0;
    uint8_t mFinished = 0;
    uint32_t mGameMode = 0;
    static constexpr uint32_t kFirstLine = 9, kLastLine = 21;
    uint32_t mParallelLines = 0;
    uint8_t mSerialSet = 0;
};
