// The station's jackpot bonus game inside the jackpot bonus area: the
// wheel (roulette), the displays and the medal score, moved on through the
// area's level hand-shake (the area writes a level and raises busy, the
// sub-area clears busy when that level's part is done). It keeps the game
// record in the station's sub-area block, settles the pool and records
// the game when the area asks, and takes back the steps of a game that is
// interrupted or replayed after a cut.
#pragma once
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdUnitJpBonusRoulette;
class cQdGuiJpBonusTitle;
class cQdGuiJpBonusInstruction;
class cQdGuiJpCmnWaitMes;
class cQdGuiJpBonusSystemInstruction;
class cQdGuiJpBonusPlayNum;
class cQdUnitJpBonusMedalScore;
class cQdUnitJpCmnMes;
class cQdGuiJpBonusResult;

class cQdUnitSubAreaJpBonus : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaJpBonus, cQdUnitSubAreaBase)
public:
    // The block: level, plays done, medals, step gains 0 and 1, credited,
    // and the step counts at the game's start plus 1 (0: not recorded).
    static constexpr uint32_t kBlockWords = 8;
    static constexpr uint32_t kMaxSteps = 16;
    // All that each level's wheel holds: its targets and panels.
    static uint32_t wheelMedals(int32_t level);

    cQdUnitSubAreaJpBonus() = default;
    cQdUnitSubAreaJpBonus(int32_t station, int32_t level, uint32_t playsDone, uint32_t totalMedals,
                          uint32_t stepGain0, uint32_t stepGain1, uint8_t storeResume);

    static cQdUnitSubAreaJpBonus* create(int32_t station, int32_t level);
    static cQdUnitSubAreaJpBonus* createFromBackup(const uint8_t* block, int32_t station);

    void start() override;
    void saveState(uint8_t* bytes) override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;

    void requestAbort();
    void applyAreaStep(int32_t step);
    void recordStatistics();
    // The result display's crediting frame: pays once and stores that it did.
    void creditResult();
    bool resultCredited() const;

    cQdUnitJpBonusRoulette* mRoulette = nullptr;
    cQdGuiJpBonusTitle* mTitleGui = nullptr;
    cQdGuiJpBonusInstruction* mInstructionGui = nullptr;
    cQdGuiJpCmnWaitMes* mWaitMesGui = nullptr;
    cQdGuiJpBonusSystemInstruction* mSystemInstructionGui = nullptr;
    cQdGuiJpBonusPlayNum* mPlayNumGui = nullptr;
    cQdUnitJpBonusMedalScore* mMedalScore = nullptr;
    cQdUnitJpCmnMes* mCmnMes = nullptr;
    cQdGuiJpBonusResult* mResultGui = nullptr;
    int32_t mLevel = 0;
    uint32_t mPlaysDone = 0;
    uint32_t mTotalMedals = 0;
    uint32_t mStepGain0 = 0;
    uint32_t mStepGain1 = 0;
    uint8_t mStoreResume = 0;
    int32_t mJpKind = 0;
    int32_t mLastResult = -1;
    uint32_t mPlaysAllowed = 0;
    int32_t mAreaLevel = 0;
    uint8_t mAreaBusy = 0;
    uint8_t mGameDecided = 0;
    uint8_t mResultCredited = 0;
    uint8_t mAbortRequested = 0;
    uint8_t mEnded = 0;
    uint32_t mStepsAtStart0 = 0;
    uint32_t mStepsAtStart1 = 0;
    // Block values 6-8: credited, and the start counts plus 1.
    uint32_t mCreditedValue = 0;
    uint32_t mRecordedStart0 = 0;
    uint32_t mRecordedStart1 = 0;
    uint8_t mRestored = 0;

private:
    void stateFirst();
    void stateSecond();
    void stateAppearStart();   // "登場開始"
    void stateAppearEnd();     // "登場終了"
    void stateIntroStart();    // "導入開始"
    void stateIntroEnd();      // "導入終了"
    void stateTitleStart();    // "タイトル開始"
    void stateTitleEnd();      // "タイトル終了"
    void stateRulesStart();    // "説明開始"
    void stateRulesEnd();      // "説明終了"
    void stateReadyStart();    // "準備開始"
    void stateReadyEnd();      // "準備終了"
    void stateGameStart();     // "ゲーム開始"
    void stateGameDecided();   // "ゲーム確定"
    void stateGameGoOn();      // "ゲーム継続"
    void stateGameEnd();       // "ゲーム終了"
    void stateResultStart();   // "結果開始"
    void stateResultWait();    // "結果待機"
    void stateResultEnd();     // "結果終了"
    void stateEndWait();       // "終了待機"
    void stateAbort();         // "中断"

    void bookStop();
    void createResult(uint8_t resultFlag);
    void takeBackSteps(uint32_t start0, uint32_t start1);
    uint32_t cappedSteps(uint32_t kind) const;
    void setMarks(uint8_t credit, uint8_t steps);
    uint8_t mWaitShown = 0;
};
