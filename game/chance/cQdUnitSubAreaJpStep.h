// The JP step panel game on one station's screen (sub-area codes 2 and 4):
// sixteen panels on a wall, the character punches them to turn them, and
// each pair of pictures wins medals, JP steps or a direct JP; a boss or
// minion pair, six pairs or the 90 seconds end it. The block is stored at
// every turned panel and every change of phase; each payment clears its
// counters in the frame it pays, so a cut or a kill pays nothing twice.
#pragma once
#include "engine/core/KxMath.h"
#include "game/chance/QdJpStepRules.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cUnitGuiEx;
class cQdModelJpStepPanel;
class cQdModelJpStepPlayer;
class cQdGuiJpStepPanel;
class cQdGuiJpStepInstruction;
class cQdUnitJpStepResult;
class cQdUnitSatelliteManager;
class uModel;
class uScheduler;
class uEffect;
struct KxRandom;

class cQdUnitSubAreaJpStep : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaJpStep, cQdUnitSubAreaBase)
public:
    static constexpr float kCellX[4] = {-124.5f, -41.7f, 40.8f, 123.3f};
    static constexpr float kCellY[4] = {230.5f, 167.0f, 103.6f, 40.0f};
    static constexpr float kCellZ = -6.0f;
    static constexpr int32_t kTimeLimit = 90;
    static constexpr uint32_t kMusicLayer = 7;

    cQdUnitSubAreaJpStep() = default;
    cQdUnitSubAreaJpStep(int32_t station, const jpstep::Resume& block);
    explicit cQdUnitSubAreaJpStep(int32_t station) : cQdUnitSubAreaJpStep(station, jpstep::Resume()) {}
    ~cQdUnitSubAreaJpStep() override;
    static cQdUnitSubAreaJpStep* create(int32_t station);
    static cQdUnitSubAreaJpStep* createFromResume(const uint8_t* block, int32_t station);
    // The sub-area of the running area's line of the station, when it is this game.
    static cQdUnitSubAreaJpStep* ofStation(int32_t station);

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void sync() override;
    void saveState(uint8_t* bytes) override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void wipeOpenHook() override;
    void wipeCloseHook() override;
    bool canRun() override;
    void mainHook() override;

    // Any mode but 1 plays as 0.
    void setGameMode(int32_t mode) { mGameMode = mode == 1 ? 1 : 0; }
    static float cellX(int32_t cell) { return kCellX[cell & 3]; }
    static float cellY(int32_t cell) { return kCellY[(cell >> 2) & 3]; }

    // What the result display has paid, in the frame it pays: the counters
    // cleared, phase 4, the block stored.
    void markCoinsPaid();
    void markStepsPaid(int32_t kind);   // 0 M, 1 P
    void markDirectPaid(int32_t kind);
    // The block as it stands (the counters widened).
    jpstep::Resume block() const;

    int32_t mGameMode = 0;
    int32_t mPhase = 0;
    int32_t mTableRow = 0;                   // "使用テーブル番号"
    int32_t mKinds[jpstep::kCells] = {};     // "パネル種別[r-c]"
    int8_t mOpenCount = 0;                   // "初期オープン枚数"
    int8_t mOpenCells[3] = {-1, -1, -1};     // "初期オープン位置"
    uint16_t mOpened = 0, mMatched = 0;
    int32_t mCounters[jpstep::kKinds] = {};
    int32_t mPairs = 0;                      // "[ペア数]"
    int32_t mTurnDirection = 0;              // "回転方向"
    int32_t mPanelId = -1;                   // "パネルＩＤ"
    float mTurnFrames = 25.0f;               // "フレーム最大数"
    vector3 mBoxMin = {-12.5f, -17.0f, 0.0f, 0.0f};   // "AABB offset min"
    vector3 mBoxMax = {12.5f, -7.0f, 6.0f, 0.0f};     // "AABB offset max"
    bool mBoxShown = false;                           // "AABB disp"
    int32_t mLastPair[2] = {-1, -1};
    uint8_t mAllPairs = 0, mHintShown = 0, mBlocked = 0, mForced = 0, mRunning = 0, mTimedOut = 0;
    float mIdle = 0.0f, mStepTime = 0.0f;
    int32_t mPlaySeconds = 0;
    int32_t mPendingDirect[2] = {};
    int32_t mEndStep = 0;
    int32_t mPairKind = -1;
    uint8_t mWarned = 0;
    uint8_t mBubbleDone = 0;

    uScheduler* mpSchedules[4] = {};
    uModel* mpBackground = nullptr;
    cQdModelJpStepPlayer* mpPlayer = nullptr;
    cQdModelJpStepPanel* mpPanels[jpstep::kCells] = {};
    cQdGuiJpStepPanel* mpPanelGuis[jpstep::kCells] = {};
    cUnitGuiEx* mpWindow = nullptr;
    cUnitGuiEx* mpHint = nullptr;
    cQdGuiJpStepInstruction* mpInstruction = nullptr;
    cUnitGuiEx* mpBubble = nullptr;
    uEffect* mpConfetti = nullptr;
    cQdUnitJpStepResult* mpResult = nullptr;
    // The generator the draw takes (the game's own unless a test gives one).
    KxRandom* mpRandom = nullptr;
    uint32_t mBindStep = 0;

private:
    cQdUnitSatelliteManager* manager() const;
    void store();
    void se(uint32_t bank, int32_t request) const;
    void lamps(int32_t v) const;
    void warnAtThree();
    void stopHint();
    void stopPlayDisplay();
    void endGame(int32_t ending);
    void settle(int32_t ending);
    void payRemaining();
    void endMain();
    uEffect* effectAt(int32_t cell, const char* list);
    bool bindStage();

    void stateIntro();          // "導入演出"
    void stateIntroWait();      // "導入演出終了待ち"
    void stateTitle();          // "タイトル表示"
    void stateTitleWait();      // "タイトル表示終了待ち"
    void stateExplain();        // "ゲーム説明"
    void stateExplainWait();    // "ゲーム説明終了待ち"
    void stateChance();         // "チャンス演出"
    void stateStart();          // "スタート表示"
    void stateStartWait();      // "スタート表示終了待ち"
    void statePlay();           // "ゲーム処理"
    void stateHit();
    void statePairFollow();
    void stateEndWait();
    void stateEnding();         // "終了処理"
    void stateJudge();          // "結果判定"
};
