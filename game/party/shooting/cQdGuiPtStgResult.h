// The jackpot shooting game's result on a station screen: BET, WIN and
// the Pelkwit bonus. So far it stands in for the game's own unit: at its
// first move it has the sub-area pay the bonus (credit, pending bonus,
// progress and store in that one frame) and is done.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgResult : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgResult, cUnitGuiEx)
public:
    explicit cQdGuiPtStgResult(int32_t station = 0, int32_t bet = 0, int32_t win = 0, int32_t bonus = 0)
        : mStation(station), mBet(bet), mWin(win), mBonus(bonus) {}
    void move() override;

    int32_t mStation = 0;
    int32_t mBet = 0;
    int32_t mWin = 0;
    int32_t mBonus = 0;
    int32_t mState = 0;
    uint8_t mCredited = 0;
    uint8_t mDone = 0;
};
