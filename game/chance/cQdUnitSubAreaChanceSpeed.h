// The speed chance game on one station's screen (sub-area code 10): blocks
// ride a rail over the station's character, each jump costs a medal of
// credit and a head hit on a block pays the medals it holds, at once; every
// fifth paying hit brings a chance block. The sub-area runs the phases and
// the result, the manager the block stream, the jumps and the hits. The
// block is stored at every change of phase; the result is accounted once,
// at phase 6.
#pragma once
#include "engine/app/cUnit.h"
#include "game/chance/QdSpeedRules.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdUnitChanceGuiExplanation;
class cQdUnitChanceGuiUseMedal;
class cQdUnitChanceGuiMedalisPut;
class cQdUnitChanceSpeedBG;
class cQdUnitChanceSpeedGuiInformation;
class cQdUnitChanceSpeedModelBlock;
class cQdUnitChanceSpeedModelNpc;
class cQdUnitChanceSpeedModelPlayer;
class cQdUnitChanceSpeedModelStand;
class cQdUnitChanceSpeedRail;
class cQdUnitSatelliteManager;
struct KxRandom;

class cQdUnitChanceSpeedManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedManager, cUnit)
public:
    enum Command : int32_t { PREPARE = 1, INTRO = 2, GAME = 3, RESULT = 4, END = 5 };
    static constexpr int32_t kDone = 11;

    cQdUnitChanceSpeedManager() = default;
    explicit cQdUnitChanceSpeedManager(int32_t station);
    void start() override;
    void move() override;
    void moveAfter() override { resolveHits(); }
    void kill() override;

    // Taken only while busy is clear.
    bool give(int32_t command);
    bool isIdleAfter(int32_t command) const { return !mBusy && mCommand == command; }
    void setPause(bool on);
    void abort();
    void applySpeed(float speed);
    void resolveHits();
    void recycleBlocks();
    void updateBlink();
    void showJumpPrompt(bool on);
    void fillItems();
    int32_t drawBlockType();

    cQdUnitChanceGuiMedalisPut* mpInsertPrompt = nullptr;
    cQdUnitChanceSpeedGuiInformation* mpBalloon = nullptr;
    cQdUnitChanceSpeedModelPlayer* mpPlayer = nullptr;
    cQdUnitChanceSpeedModelNpc* mpNpc = nullptr;
    cQdUnitChanceSpeedModelStand* mpFloor = nullptr;
    cQdUnitChanceSpeedRail* mpRail = nullptr;
    cQdUnitChanceSpeedModelBlock* mpBlocks[chspeed::kSlots] = {};
    cQdUnitSubAreaBase* mpOwner = nullptr;
    int32_t mStation = 0;
    uint32_t mView = 0;
    int32_t mCommand = 0, mSubState = 0;
    uint8_t mBusy = 0, mPaused = 0, mAborted = 0;
    uint8_t mBlocksMade = 0;
    float mDelta = 1.0f, mBlinkTime = 0.0f;
    int32_t mBlinkFrame = 0;
    int32_t mSpawnIndex = 0, mLastSpawnSlot = -1, mHitIndex = -1;
    chspeed::Tally mTally;
    float mSpeed = 0.0f;
    int32_t mHitThreshold = chspeed::kHitThreshold, mChanceMedals = chspeed::kChanceMedals;
    float mBaseSpeed = 2.5f, mGravity = 1.3f;
    uint8_t mLastSeconds = 0;
    uint8_t mPromptOn = 0;
    int32_t mItems[chspeed::kItems] = {};
    // The generator the stream takes (the game's own unless a test gives one).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    int32_t timerSeconds() const;
    void stepPrepare();
    void stepIntro();
    void stepGame();
    void stepResult();
    void stepEnd();
};

class cQdUnitSubAreaChanceSpeed : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaChanceSpeed, cQdUnitSubAreaBase)
public:
    static constexpr int32_t kTimeLimit = 30;

    cQdUnitSubAreaChanceSpeed() = default;
    cQdUnitSubAreaChanceSpeed(int32_t station, const chspeed::Resume& block);
    static cQdUnitSubAreaChanceSpeed* create(int32_t station) { return new cQdUnitSubAreaChanceSpeed(station, {}); }
    static cQdUnitSubAreaChanceSpeed* restore(const uint8_t* block, int32_t station);
    static cQdUnitSubAreaChanceSpeed* ofStation(int32_t station);

    void start() override;
    void saveState(uint8_t* bytes) override { block().write(bytes); }
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void wipeOpenHook() override { mainHook(); }
    void wipeCloseHook() override { mainHook(); }
    bool canRun() override;
    void mainHook() override;

    chspeed::Resume block() const;
    void applySettings();

    int32_t mPhase = 0;
    cQdUnitChanceGuiExplanation* mpExplanation = nullptr;
    cQdUnitChanceGuiUseMedal* mpUseMedal = nullptr;
    cQdUnitChanceSpeedManager* mpManager = nullptr;
    cQdUnitChanceSpeedBG* mpBackground = nullptr;
    uint32_t mSpent = 0, mWon = 0, mMedalHits = 0, mBrickHits = 0, mChanceSpawned = 0, mChanceHit = 0;
    uint8_t mPaused = 0, mInterrupted = 0, mFinished = 0;
    int32_t mTimeLimit = kTimeLimit;
    int32_t mHitThreshold = chspeed::kHitThreshold, mChanceMedals = chspeed::kChanceMedals;
    float mBaseSpeed = 2.5f, mGravity = 1.3f;
    // Given to the manager before it starts (a test's generator).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    void setPhase(int32_t phase);
    void storePhase();
    void recordResult();
    void interrupt();
    void stopTimer();

    void stateIntroStart();     // "導入開始"
    void stateIntroEnd();       // "導入終了"
    void stateTitleStart();     // "タイトル開始"
    void stateTitleEnd();       // "タイトル終了"
    void stateExplainStart();   // "説明開始"
    void stateExplainEnd();     // "説明終了"
    void stateReadyStart();     // "準備開始"
    void stateReadyEnd();       // "準備終了"
    void stateGameStart();      // "ゲーム開始"
    void stateTimeWatch();
    void stateEndOfPlay();
    void stateGameEnd();        // "ゲーム終了"
    void stateResultStart();    // "結果開始"
    void stateResultEnd();      // "結果終了"
    void stateInterrupted();    // "中断"
    void stateWaitEnd();        // "終了待機"
    void statePrepareWait();
};
