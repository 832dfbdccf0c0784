// The shooting game's results on a station screen. The party result shows
// the Pelkwit bonus, pops up the medals got, has the sub-area pay the bonus
// and shows the total won; the jackpot result does the same silently. The
// bonus is paid through the sub-area: credit, pending bonus, progress and
// store in one frame, so a cut pays it once. Both hold the station's payout
// while they show.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitPtStgCmnMes;
class cQdGuiPtStgResultMedalGet;

namespace nQdPtStg {
// A result's layout and the edge placement of the station (e the offset).
void openResultLayout(cUnitGuiEx* gui, int32_t station, const char* layout, float edge, uint32_t priority);
// A count GUI of a result: one stopped slot, playing, hidden, tracked on line 15.
cUnitGuiEx* openCount(int32_t station, const char* layout, float edge, uint32_t priority);
// The station's payout acceptance.
void acceptPayout(int32_t station, bool on);
} // namespace nQdPtStg

class cQdGuiPtStgPartyResult : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgPartyResult, cUnitGuiEx)
public:
    explicit cQdGuiPtStgPartyResult(int32_t station = 0, int32_t bet = 0, int32_t win = 0, int32_t bonus = 0)
        : mStation(station), mBet(bet), mWin(win), mBonusGiven(bonus) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void showBonus();
    void showTotal(int32_t value);

    cQdUnitPtStgCmnMes* mpMessage = nullptr;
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
