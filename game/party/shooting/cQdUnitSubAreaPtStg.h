// One station's share of the shooting game, in the game mode of its host:
// 0 the party shooting area, 1 the jackpot area, 2 the jackpot bonus area.
// It creates the station's game units, takes the host's phase commands one
// by one (appearance, introduction, title, instructions, ready, game,
// result), decides when the station's game is over, pays the Pelkwit bonus
// for the result display and counts the station's bets, wins and events in
// a 29-byte resume block. It is also the hub of the game's units: their
// medal draws, weighted picks, field geometry, spawn marks, clock and
// counters are here.
#pragma once
#include "engine/core/KxMath.h"
#include "game/party/QdPartyCommand.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdAreaBase;
class QdPartyArea;
class cQdUnitPtStgCenterCtrl;
class cQdGuiPtStgTitle;
class cQdGuiPtStgInstruction;
class cQdGuiPtStgInstruction2;
class cQdGuiPtStgResult;
class cQdGuiPtStgWaitMes;
class cQdGuiPtStgInsertMedal;
class cQdGuiPtStgPartyResult;
class cQdModelPtStgPlayer;
class cQdModelPtStgPelkwit;
class cQdModelPtStgBlockCtrl;
class cQdUnitPtStgEnemyCtrl;
class cQdUnitPtStgCmnMes;
class cQdGuiPtStgCmnTxt;
class cQdUnitPtStgScheduler;
class cQdGuiPtStgPlayer;

// The station's counts as stored (29 bytes, little-endian); also the
// setup record of a sub-area made from values.
struct QdPtStgResumeBlock {
    static constexpr uint32_t kSize = 29;
    uint32_t gameMode = 0;
    int32_t progress = 0;
    uint16_t pendingBonus = 0;
    uint16_t bet = 0;
    uint16_t win = 0;
    uint16_t playerHits = 0;
    uint8_t bonusGrade = 0;
    uint16_t wizardHits = 0;
    uint16_t wizardMedals = 0;
    uint8_t wizardDefeats = 0;
    uint16_t keyA = 0;
    uint16_t keyB = 0;
    uint8_t initialised = 0;

    static QdPtStgResumeBlock read(const uint8_t* bytes);
    // The two reserved bytes (17 and 23) are left as they are.
    void write(uint8_t* bytes) const;
};

// What the host keeps of a station's game for its records.
struct QdPtStgResult {
    uint8_t player = 0;
    QdPtStgResumeBlock counts;
};

class cQdUnitSubAreaPtStg : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaPtStg, cQdUnitSubAreaBase)
public:
    enum GameMode : uint32_t { MODE_PARTY = 0, MODE_JACKPOT = 1, MODE_JACKPOT_BONUS = 2 };
    enum Progress : int32_t { PROGRESS_NONE = 0, PROGRESS_OVER = 1, PROGRESS_PAID = 2 };
    // The host's phase commands.
    enum Command : int32_t {
        CMD_APPEAR = 1, CMD_INTRO, CMD_TITLE, CMD_RULES, CMD_READY, CMD_GAME, CMD_RESULT
    };
    // The message unit's requests.
    enum Message : int32_t { MES_COUNT = 1, MES_START = 4, MES_FINISH = 7 };
    static constexpr uint32_t kGuiLine = 15;
    static constexpr uint32_t kFieldLine = 11;
    static constexpr uint32_t kCharacterLine = 12;
    static constexpr uint32_t kFlashLine = 13;
    static constexpr uint32_t kSpawnMarks = 29;
    // Where the spawn marks of each kind begin.
    enum SpawnMark : uint32_t { MARK_GROUND = 0, MARK_PLANT = 4, MARK_BIG_GRUMB = 6, MARK_BOMB = 10, MARK_LANE = 14 };
    static constexpr uint32_t kEventCounters = 37;
    static constexpr uint16_t kNoBonusGrade = 2;
    // The event counters the game's units keep: spawns, defeats and payouts by kind.
    enum EventCounter : uint32_t {
        CNT_SPAWN_WIZARD = 0,
        CNT_SPAWN_GRUMB,
        CNT_SPAWN_DEKAGRUMB,
        CNT_SPAWN_TARPO,
        CNT_SPAWN_PLOTTO,
        CNT_SPAWN_FUZEBO,
        CNT_SPAWN_BOLTER,
        CNT_SPAWN_BIG_BOLTER,
        CNT_SPAWN_VELLU,
        CNT_DEFEAT_GRUMB,
        CNT_DEFEAT_FUZEBO,
        CNT_MEDALS_FUZEBO,
        CNT_NO_MEDAL_FUZEBO,
        CNT_DEFEAT_DEKAGRUMB,
        CNT_MEDALS_DEKAGRUMB,
        CNT_NO_MEDAL_DEKAGRUMB,
        CNT_TOUCH_BOLTER,
        CNT_TOUCH_BIG_BOLTER,
        CNT_PAYOUT_BOLTER,
        CNT_PAYOUT_BIG_BOLTER,
        CNT_MEDALS_GRUMB,
        CNT_NO_MEDAL_GRUMB,
        CNT_DEFEAT_TARPO,
        CNT_MEDALS_TARPO,
        CNT_NO_MEDAL_TARPO,
        CNT_DEFEAT_PLOTTO,
        CNT_MEDALS_PLOTTO,
        CNT_NO_MEDAL_PLOTTO,
        CNT_DEFEAT_VELLU,
        CNT_MEDALS_VELLU,
        CNT_NO_MEDAL_VELLU,
        CNT_NO_MEDAL_MURLA,
    };
    void addCounter(uint32_t counter, uint32_t n = 1) {
        if (counter < kEventCounters) mEventCounters[counter] = uint16_t(mEventCounters[counter] + n);
    }
    // Rectangles: left, top, right, bottom.
    struct Rect {
        int32_t left, top, right, bottom;
    };

    cQdUnitSubAreaPtStg() = default;
    cQdUnitSubAreaPtStg(int32_t station, const QdPtStgResumeBlock& block);

    // A fresh game of the mode; null without memory.
    static cQdUnitSubAreaPtStg* create(int32_t station, uint32_t mode);
    // The game of a stored block (or a setup record); null without memory.
    static cQdUnitSubAreaPtStg* createWithParams(const uint8_t* record, int32_t station);
    // The mode of the running host: 0-2, or -1 when it hosts no shooting.
    static int32_t hostMode();

    void saveState(uint8_t* bytes) override;
    void start() override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void mainHook() override;

    // The block's values as they stand.
    QdPtStgResumeBlock counts() const;
    QdPtStgResult takeResult() const;
    // The records of a station's game by its mode: the game log, the phase
    // history and the party area's sums or the station's payout pool;
    // nothing for a station without a player.
    static void recordResult(int32_t station, const QdPtStgResult& result, QdPartyArea* area);
    void recordResult();

    // The result display pays the bonus: the credit, the pending bonus, the
    // progress and the credited flag change and are stored in this one
    // frame; a second call pays nothing.
    bool payResultBonus(int32_t medals);

    // ---- helpers of the game's units ----
    // Thresholds on the 27-bit draw scale from percentages summing to 100;
    // nothing is written otherwise.
    static void buildWeightThresholds(uint8_t count, const float* weights, uint32_t* thresholds, float* scratch);
    static uint32_t pickWeighted(const uint32_t* thresholds, uint32_t count);
    // The medal value of an enemy (one draw of the generator, always taken).
    int32_t drawTable(uint32_t kind, uint32_t flag);
    // The same on a given draw 0-99, level and mode.
    static int32_t tableValue(uint32_t kind, uint32_t flag, uint32_t level, uint32_t mode, uint32_t draw);
    // The level of the medal tables: 3 for a low-bet station, else the
    // centre's payout level.
    uint32_t tableLevel() const;
    float getFieldCentreX() const;
    vector3 getFloorMinCorner(uint32_t floor) const;
    vector3 getFloorMaxCorner(uint32_t floor) const;
    vector3 getPipeMinCorner(uint32_t side) const;
    vector3 getPipeMaxCorner(uint32_t side) const;
    vector3 getStageCorner() const;
    static vector3 getSpawnPoint(uint32_t index, uint32_t mode);
    void markGroundPosition(const vector3& p, uint32_t mode);
    void markBigGrumbPosition(const vector3& p, uint32_t mode);
    void markBombPosition(const vector3& p, uint32_t mode);
    void markLane(const vector3& p);
    void markBigBolterLanes(const vector3& p);
    void markSpawnPoint(const vector3& p, uint32_t mode);
    void countKey(uint32_t kind);
    void countShot();
    void countWin(float medals);
    bool pickTurnStation();
    void useWizard();
    uint32_t getWizardCount() const;
    float getElapsedTime() const;
    bool isTimeUp() const;
    bool isGameRunning() const;
    static Rect outerField(uint32_t mode, int32_t station);
    static Rect innerField(uint32_t mode, int32_t station);

    cQdAreaBase* mpPartyArea = nullptr;
    cQdAreaBase* mpJpArea = nullptr;
    cQdAreaBase* mpJpBonusArea = nullptr;
    cQdGuiPtStgTitle* mpTitleGui = nullptr;
    cQdGuiPtStgInstruction* mpJpInstructionGui = nullptr;
    cQdGuiPtStgInstruction2* mpInstructionGui = nullptr;
    cQdGuiPtStgResult* mpJpResultGui = nullptr;
    cQdGuiPtStgWaitMes* mpWaitGui = nullptr;
    cQdGuiPtStgInsertMedal* mpInsertGui = nullptr;
    cQdGuiPtStgPartyResult* mpResultGui = nullptr;
    cQdModelPtStgPlayer* mpPlayer = nullptr;
    cQdModelPtStgPelkwit* mpPelkwit = nullptr;
    cQdModelPtStgBlockCtrl* mpBlockCtrl = nullptr;
    cQdUnitPtStgEnemyCtrl* mpEnemyCtrl = nullptr;
    cQdUnitPtStgCmnMes* mpMessage = nullptr;
    cQdGuiPtStgCmnTxt* mpBonusText = nullptr;
    cQdUnitPtStgScheduler* mpFlashPool = nullptr;
    cQdGuiPtStgPlayer* mpPlayerGui = nullptr;
    uint32_t mGameMode = MODE_PARTY;
    int32_t mProgress = PROGRESS_NONE;
    uint16_t mPendingBonus = 0;
    uint16_t mBet = 0;
    uint16_t mWin = 0;
    uint16_t mPlayerHits = 0;
    uint8_t mBonusGrade = 0;
    uint16_t mWizardHits = 0;
    uint16_t mWizardMedals = 0;
    uint8_t mWizardDefeats = 0;
    uint16_t mKeyA = 0;
    uint16_t mKeyB = 0;
    uint8_t mInitialised = 0;
    QdPartyCommand mCommand;
    uint8_t mPause = 0;
    uint8_t mEndFlag = 0;
    uint8_t mRepeat = 0;
    uint8_t mGameEnd = 0;
    uint8_t mFinishShown = 0;
    uint8_t mWarningShown = 0;
    uint8_t mForcedOut = 0;
    uint8_t mCredited = 0;
    float mWaitTime = 0.0f;
    uint16_t mRulesFrames = 0;
    Rect mOuterField = {};
    Rect mInnerField = {};
    uint8_t mLowBet = 0;
    int8_t mPattern = 0;
    uint8_t mSpawnMarks[kSpawnMarks] = {};
    uint16_t mEventCounters[kEventCounters] = {};

private:
    uint32_t mPrepareFrames = 0;
    // The game phase ran in this life of the sub-area, so its Pelkwit's
    // hits are the game's (a restored sub-area's Pelkwit never played).
    uint8_t mGameRan = 0;

    void statePrepareWait();
    void stateAppearStart();   // "登場開始"
    void stateAppearEnd();     // "登場終了"
    void stateIntroStart();    // "導入開始"
    void stateIntroEnd();      // "導入終了"
    void stateTitleStart();    // "タイトル開始"
    void stateTitleEnd();      // "タイトル終了"
    void stateRulesStart();    // "説明開始"
    void stateRules();         // "説明"
    void stateRulesEnd();      // "説明終了"
    void stateReadyStart();    // "準備開始"
    void stateReadyEnd();      // "準備終了"
    void stateGameStart();     // "ゲーム開始"
    void stateFinish();        // "ゲーム": the jackpot modes' finish message
    void stateEndOfGame();     // "ゲーム"
    void stateBonusText();     // "ゲーム"
    void stateOneSecond();     // "ゲーム"
    void stateGameEnd();       // "ゲーム終了"
    void stateResultStart();   // "結果開始"
    void stateResultEnd();     // "結果終了"
    void stateAwaitEnd();      // "終了待機"

    cQdUnitPtStgCenterCtrl* centre() const;
    bool requestMessage(int32_t request);
    bool messageBusy() const;
    void placePlayerGui();
    void createResultGui(int32_t bonus);
    void addTracked(cUnit* unit, uint32_t line);
    template <class Gui>
    void showMessage(Gui* gui, bool show);
    void setMark(uint32_t index);
    bool groundBox(const vector3& p, uint32_t mode, uint32_t i, float innerOffset) const;
    // The bonus of the grade: 10, 5, or 0 for grade 2 (and a bad one).
    static uint16_t bonusOf(uint32_t grade) { return grade < kNoBonusGrade ? uint16_t(10 - 5 * grade) : 0; }
};
