// One station's share of the party jump game. It creates the station's
// game units, takes the area's phase commands one by one (introduction,
// title, instructions, ready, game, result), runs the station timer, asks
// for medals when the credit runs out, and counts the station's bets, wins
// and events in a 25-byte resume block, so that a power failure neither
// repeats nor loses the station's result. The medals are taken and paid
// by the game's models; the sub-area only counts them.
#pragma once
#include "game/party/QdPartyCommand.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdAreaBase;
class QdPartyArea;
class cQdModelPtJmpGround;
class cQdModelPtJmpPlayer;
class cQdUnitPtJmpBlockCtrl;
class cQdUnitPtJmpCmnBlockCtrl;
class cQdUnitPtJmpCoinCtrl;
class cQdUnitPtJmpEnemyCtrl;
class cQdGuiPtJmpTitle;
class cQdGuiPtJmpInstruction;
class cQdGuiPtJmpResult;
class cQdGuiPtJmpWaitMes;
class cQdGuiPtJmpInsertMedal;
class cQdGuiPtJmpPlayer;

// The station's counts as stored (25 bytes, little-endian).
struct QdPtJmpResumeBlock {
    static constexpr uint32_t kSize = 25;
    int32_t progress = 0;
    uint16_t bet = 0;
    uint16_t win = 0;
    uint16_t brickHits = 0;
    uint16_t chanceHits = 0;
    uint16_t upperHits = 0;
    uint16_t lowerHits = 0;
    uint16_t enemiesAppeared = 0;
    uint16_t enemiesDefeated = 0;
    uint16_t keyA = 0;
    uint16_t keyB = 0;
    uint8_t initialised = 0;

    static QdPtJmpResumeBlock read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// What the area keeps of a station's game for its records.
struct QdPtJmpResult {
    uint8_t player = 0;
    QdPtJmpResumeBlock counts;
};

class cQdUnitSubAreaPtJmp : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaPtJmp, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kGuiLine = 15;
    static constexpr uint32_t kControlLine = 11;
    static constexpr uint32_t kPlayerLine = 14;
    enum Progress : int32_t { PROGRESS_NONE = 0, PROGRESS_OVER = 1, PROGRESS_SHOWN = 2 };
    // The phase commands of the party jump area.
    enum Command : int32_t { CMD_INTRO = 1, CMD_TITLE, CMD_RULES, CMD_READY, CMD_GAME, CMD_RESULT };
    static constexpr int32_t kPlayStateIntro = 37;
    static constexpr int32_t kPlayStateForced = 38;

    cQdUnitSubAreaPtJmp() = default;
    cQdUnitSubAreaPtJmp(int32_t station, const QdPtJmpResumeBlock& block);

    // A fresh game (every count 0); null without memory.
    static cQdUnitSubAreaPtJmp* create(int32_t station);
    // The game of a stored block; null without memory.
    static cQdUnitSubAreaPtJmp* createFromBackup(const uint8_t* block, int32_t station);

    void saveState(uint8_t* bytes) override;
    void start() override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void mainHook() override;

    // A key of kind 0 or 1 was taken.
    void countKey(uint32_t kind);
    // The block's values as they stand.
    QdPtJmpResumeBlock counts() const;
    // What the area records of this station, taken while the sub-area lives.
    QdPtJmpResult takeResult() const;
    // The records of a station's game: the game log, the phase history and
    // the area's sums; nothing for a station without a player.
    static void recordPartyResult(int32_t station, const QdPtJmpResult& result, QdPartyArea* area);
    void recordPartyResult();
    void store() { storeToResumeRecord(); }

    cQdAreaBase* mpArea = nullptr;
    cQdModelPtJmpGround* mpGround = nullptr;
    cQdModelPtJmpPlayer* mpPlayer = nullptr;
    cQdUnitPtJmpBlockCtrl* mpBlockCtrl = nullptr;
    cQdUnitPtJmpCmnBlockCtrl* mpCmnBlockCtrl = nullptr;
    cQdUnitPtJmpCoinCtrl* mpCoinCtrl = nullptr;
    cQdGuiPtJmpTitle* mpTitleGui = nullptr;
    cQdGuiPtJmpInstruction* mpInstructionGui = nullptr;
    cQdGuiPtJmpResult* mpResultGui = nullptr;
    cQdUnitPtJmpEnemyCtrl* mpEnemyCtrl = nullptr;
    cQdGuiPtJmpWaitMes* mpWaitGui = nullptr;
    cQdGuiPtJmpInsertMedal* mpInsertGui = nullptr;
    cQdGuiPtJmpPlayer* mpPlayerGui = nullptr;
    int32_t mProgress = PROGRESS_NONE;
    uint16_t mBet = 0;
    uint16_t mWin = 0;
    uint16_t mBrickHits = 0;
    uint16_t mUpperHits = 0;
    uint16_t mLowerHits = 0;
    uint16_t mEnemiesAppeared = 0;
    uint16_t mEnemiesDefeated = 0;
    uint16_t mKeyA = 0;
    uint16_t mKeyB = 0;
    uint8_t mInitialised = 0;
    QdPartyCommand mCommand;
    uint8_t mFreeze = 0;
    uint8_t mEndFlag = 0;
    uint8_t mForcedEnd = 0;
    uint8_t mWarningShown = 0;
    uint8_t mScrollStop = 0;
    uint8_t mSwitchActive = 0;
    uint8_t mItemOnStage = 0;
    uint8_t mGameEnd = 0;
    float mTitleTime = 0.0f;
    uint8_t mPlayerGuiPlaced = 0;
    uint8_t mLowBet = 0;
    uint16_t mRulesFrames = 0;
    uint16_t mChanceHits = 0;
    // The jump models' own counts behind the stored ones (not stored).
    struct ModelCounts {
        uint16_t coinBricks = 0, gaugeBricks = 0, emptyBricks = 0, chanceMedals = 0;
        // Question blocks of the conveyor [0] and of the ring [1]: coins
        // popped, keys of kind 0 and 1, held-back coins kept, attack hits.
        uint16_t question[2][5] = {};
        uint16_t conveyorCoins = 0, otherCoins = 0, look1Coins = 0;
        uint16_t stageKeys[2] = {};
        // Enemies defeated by kind: grumb, tarpo, krintz, bolter, searching bolter.
        uint16_t defeated[5] = {};
    } mModelCounts;

    // Medals credited to the station by the game's models: counted and stored with them.
    void countWin(uint16_t medals);
    // The seconds the station's timer shows.
    int32_t secondsLeft() const;

private:
    uint32_t mPrepareFrames = 0;

    void statePrepareWait();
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
    void stateGame();          // "ゲーム"
    void stateGameEnd();       // "ゲーム終了"
    void stateResultStart();   // "結果開始"
    void stateResultEnd();     // "結果終了"
    void stateAwaitEnd();      // "終了待機"

    void createResultGui();
    template <class Gui>
    void showMessage(Gui* gui, bool show);
    void addTracked(cUnit* unit, uint32_t line);
};
