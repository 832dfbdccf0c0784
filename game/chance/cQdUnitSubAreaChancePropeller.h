// The propeller chance game on one station's screen (sub-area code 8): the
// player picks a lane under a grid of coins and takes one propeller jump;
// every coin touched is a medal, and a jump that reaches the POW block
// drops the rest for a 15-second pick-up. The medals are credited once,
// with phase 13 stored in the same frame.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "game/chance/QdPropellerRules.h"
#include "game/chance/cQdUnitChancePropellerUnits.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

// Splits the game between a sub-area, which runs it as a chain of state methods, and two helper
// units, one holding the coins and POW blocks and one holding the clouds. The sub-area reaches
// both helpers by plain pointers, and each helper points back at a sub-area base, so neither side
// can be used once the other is gone. Of the sub-area's members only the phase and the pattern go
// into a save. Everything else has to be rebuilt, or starts from the defaults written here.
class KxPropertyList;
class cQdUnitChanceGuiExplanation;
class cQdUnitSatelliteManager;
class uScheduler;

class cQdUnitChancePropellerCoinManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChancePropellerCoinManager, cUnit)
public:
    cQdUnitChancePropellerCoinManager() = default;
    cQdUnitChancePropellerCoinManager(int32_t station, cQdUnitSubAreaBase* owner);
    void move() override;
    void kill() override;

    // Through drawRandomScaled on the given generator.
    static uint32_t choosePattern(KxRandom& random);
    void buildCoins();
    void buildPows();
    void clearObjects();
    // The mask has 64 bits and is returned by value, so a caller must use the result; the mask
    // passed in is left as it was.
    static uint64_t mirrorPattern(uint64_t mask) { return chprop::mirrorMask(mask); }
    void countCollected();
    void setPaused(bool on);

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mPattern = 0;
    uint32_t mState = 0;
    uint8_t mPaused = 0;
    uint32_t mCollected = 0, mCoinCount = 0;
    uint8_t mDropRequest = 0, mEndRequest = 0, mPowHit = 0, mAllCollected = 0;
    // Not owning: the sub-area's lists own the units.
    KxArray mCoins;
    // An entry here does not keep its unit alive. Whoever destroys a unit must also take it out of
    // the array, or pow() is left with a dangling pointer.
    KxArray mPows;

    cQdUnitChancePropellerObjectCoin* coin(uint32_t i) const;
    cQdUnitChancePropellerObjectPow* pow(uint32_t i) const;
};

class cQdUnitChancePropellerCloudManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChancePropellerCloudManager, cUnit)
public:
    cQdUnitChancePropellerCloudManager() = default;
    cQdUnitChancePropellerCloudManager(int32_t station, cQdUnitSubAreaBase* owner);
    void start() override;
    void move() override;
    void kill() override;
    void burstColumn(uint32_t column);
    void setPaused(bool on);

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mState = 0;
    uint8_t mPaused = 0, mBurstRequest = 0;
    uint32_t mOrigin = 0, mSteps = 0;
    float mStepTime = 0.0f;
    // The braces start the 32 slots as null, so a slot that was never filled can be told from a
    // used one.
    cQdUnitChancePropellerObjectCloud* mpClouds[32] = {};
    float mColumnX[8] = {};
};

class cQdUnitSubAreaChancePropeller : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaChancePropeller, cQdUnitSubAreaBase)
public:
    static bool sTitleSkip, sInOrder;

    cQdUnitSubAreaChancePropeller() = default;
    cQdUnitSubAreaChancePropeller(int32_t station, const chprop::Resume& block);
    // The empty braces are a default chprop::Resume, so a new game enters through the same
    // constructor as a resumed one. The object is allocated with new and is not yet attached to
    // anything when it is returned.
    static cQdUnitSubAreaChancePropeller* create(int32_t station) { return new cQdUnitSubAreaChancePropeller(station, {}); }
    static cQdUnitSubAreaChancePropeller* restore(const uint8_t* block, int32_t station);

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    // Writes phase and pattern only. Medal counts such as mWon are not in the block, so they
    // cannot be read back from a save.
    void saveState(uint8_t* bytes) override { block().write(bytes); }
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    // Both wipe hooks run the main hook, so whatever it checks is also checked while the screen
    // opens and closes, not just during play.
    void wipeOpenHook() override { mainHook(); }
    void wipeCloseHook() override { mainHook(); }
    bool canRun() override;
    void mainHook() override;
    void payMedals();

    // The pattern passes through validPattern on its way out, so the saved value is that
    // function's result and may differ from mPattern. A new field in the save must be added here
    // and in chprop::Resume together.
    chprop::Resume block() const { return {mPhase, chprop::validPattern(mPattern)}; }
    const char* patternName() const;

    uint32_t mPhase = 0;
    uint32_t mPattern = 0;
    uint8_t mBlocked = 0, mHurryShown = 0, mBlinkStarted = 0, mStopHandled = 0;
    uScheduler* mpCamera = nullptr;
    uScheduler* mpPowCamera = nullptr;
    cQdUnitChancePropellerPlayer* mpPlayer = nullptr;
    cQdUnitChancePropellerCoinManager* mpCoins = nullptr;
    cQdUnitChancePropellerCloudManager* mpClouds = nullptr;
    cQdUnitChanceGuiExplanation* mpExplanation = nullptr;
    cQdUnitChancePropellerObjectInst* mpPickPrompt = nullptr;
    uint32_t mWon = 0, mWonAtJumpEnd = 0;
    float mEndWait = 0.0f;
    uint8_t mAllCollected = 0, mInputActive = 0;
    uint8_t mPromptOffShown = 0;
    int32_t mWaitFrames = 0;
    uint8_t mCamerasBound = 0;
    // Given to the pattern's draw (a test's generator; the game's else).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    void setPhase(uint32_t phase);
    bool bindCamera(uScheduler* schedule, const char* name);
    int32_t timerSeconds() const;
    void stopTimer();
    void burstFromPlayer();

    void statePrepareCameras();   // "初期化処理"
    void stateIntro();            // "導入演出"
    void stateIntroFrames();
    void stateTitle();
    void stateExplain();
    void stateExplainWait();
    void stateCountdown();        // "カウントダウン"
    void stateStartNotice();      // "スタート"
    void stateStartWait();
    void stateMove();             // "移動"
    void stateJump();             // "ジャンプ！！"
    void statePowHit();           // "ＰＯＷヒット"
    void stateDrop();
    void stateDropWait();
    void stateDropNotice();
    void stateLanded();
    void stateCollectStart();
    void stateCollect();
    void stateCollectEnd();
    void stateResult();           // "結果表示"
    void stateResultWait();
    void stateEndWait();
};
