// The double-up chance game on one station's screen (sub-area code 12): a
// stake of 5 is doubled bout by bout at one of five ? blocks (win, win,
// draw, lose, lose) until the player takes it, loses it or wins the fourth
// bout (80). The block is stored at every phase and after every bout; the
// payment goes with phase 5 in one frame, and a game cut while its medals
// are owed pays them.
#pragma once
#include "game/chance/QdDoubleupRules.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdGuiDoubleupPanel;
class cQdGuiDoubleupSubTitle;
class cQdGuiDoubleupTitle;
class cQdModelDoubleupPlayer;
class cQdUnitDoubleupBlockCtrl;
class cQdUnitDoubleupMedalCtrl;
class cQdUnitDoubleupSelect;
class cQdUnitSatelliteManager;
struct KxRandom;

class cQdUnitSubAreaDoubleup : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaDoubleup, cQdUnitSubAreaBase)
public:
    cQdUnitSubAreaDoubleup() = default;
    cQdUnitSubAreaDoubleup(int32_t station, const chdouble::Resume& block);
    static cQdUnitSubAreaDoubleup* create(int32_t station) { return new cQdUnitSubAreaDoubleup(station, {}); }
    static cQdUnitSubAreaDoubleup* restore(const uint8_t* block, int32_t station);
    static cQdUnitSubAreaDoubleup* ofStation(int32_t station);

    void start() override;
    void saveState(uint8_t* bytes) override { mBlock.write(bytes); }
    void runMain() override;
    void cleanup() override;
    void wipeOpenHook() override { mainHook(); }
    void wipeCloseHook() override { mainHook(); }
    bool canRun() override;
    void mainHook() override;

    void recordBout(uint32_t outcome);
    void stopChoice();
    void finishWithMedals(uint16_t amount);
    void abort();

    chdouble::Resume mBlock;
    cQdUnitDoubleupBlockCtrl* mpBlocks = nullptr;
    cQdModelDoubleupPlayer* mpPlayer = nullptr;
    cQdGuiDoubleupTitle* mpTitle = nullptr;
    cQdGuiDoubleupSubTitle* mpSubTitle = nullptr;
    cQdUnitDoubleupSelect* mpSelect = nullptr;
    cQdGuiDoubleupPanel* mpPrize = nullptr;
    cQdUnitDoubleupMedalCtrl* mpMedals = nullptr;
    uint8_t mBlocked = 0, mAborting = 0, mDone = 0;
    float mWait = 0.0f;
    uint16_t mChosenBlock = 2;
    uint32_t mOutcome = 0;
    uint16_t mStake = 5;
    uint8_t mStopChosen = 0, mDoubled = 0;
    // Medals paid by the abort (a game cut with its stake owed).
    uint16_t mAbortPaid = 0;
    uint32_t mStep = 0;
    // The generator the deal and the jumps take (the game's own unless a test gives one).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    void store();
    void apply(const chdouble::Effects& e);

    void stateTitle();       // "タイトル開始", "タイトル終了"
    void stateSubTitle();    // "サブタイトル開始", "サブタイトル終了"
    void stateChoice();      // "選択開始", "選択終了"
    void stateGetReady();    // "準備開始" .. "準備終了"
    void stateGame();        // "ゲーム開始" .. "ゲーム03"
    void statePayOrDouble(); // "ゲーム04", "ゲーム05"
    void stateNext();        // "ゲーム06", "ゲーム07"
    void stateLoss();        // "ゲーム10", "ゲーム11"
    void stateGameEnd();     // "ゲーム終了"
    void stateInterrupted(); // "中断"
    void stateFinishWait();  // "終了待機"
};
