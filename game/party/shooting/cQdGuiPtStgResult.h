// The shooting game's result in the jackpot modes: silent, otherwise as
// the party result (cQdGuiPtStgPartyResult.h).
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgResultMedalGet;

class cQdGuiPtStgResult : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgResult, cUnitGuiEx)
public:
    explicit cQdGuiPtStgResult(int32_t station = 0, int32_t bet = 0, int32_t win = 0, int32_t bonus = 0)
        : mStation(station), mBet(bet), mWin(win), mBonusGiven(bonus) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    // Count GUI n shows the value (n 0 the bonus, 2 the total).
    void showCount(int32_t n, int32_t value);

    int32_t mStation = 0;
    cQdGuiPtStgResultMedalGet* mpMedalGet = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    uint8_t mCreditRequest = 0;
    uint8_t mCredited = 0;
    float mTime = 0.0f;
    int32_t mBonus = 0;
    int32_t mShownWin = 0;
    int32_t mBet = 0;
    int32_t mWin = 0;
    int32_t mBonusGiven = 0;
    cUnitGuiEx* mpCountGuis[3] = {};
};
