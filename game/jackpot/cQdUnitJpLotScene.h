// The battle scene of one station's jackpot lottery: the station's player,
// the boss, the captive and the bridge with their lights and camera, in
// phases that the roulette asks for. During its game (phase 3) every fire
// press spends one medal of the station's credit for a shot at the boss;
// the medals spent are counted under the kind of the boss's action.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uScheduler;
class uOrthoCamera;
class cQdUnitJpLotCamera;
class cQdUnitJpLotModelPlayer;
class cQdUnitJpLotModelDraxo;
class cQdUnitJpLotModelVesna;
class cQdUnitJpLotModelBridge;
class cQdGuiPtStgInsertMedal;
class cQdUnitJpLotGuiBattleStart;
class cQdUnitSubAreaBase;

class cQdUnitJpLotScene : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotScene, cUnit)
public:
    static constexpr int32_t kEndStep = 11;
    explicit cQdUnitJpLotScene(int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;

    bool requestPhase(int32_t n);
    bool startGame();
    bool stopGame();
    void abort();
    bool hasFinished(int32_t n) const { return !mBusy && mPhase == n; }
    // Still busy with the boss's actions.
    bool chooseDraxoAction();
    void showFirePrompt(bool on);
    uint32_t spentTotal() const { return uint32_t(mSpent[0] + mSpent[1] + mSpent[2] + mSpent[3]); }

    uScheduler* mpLightSchedule = nullptr;
    uOrthoCamera* mpBgCamera = nullptr;
    cQdUnitJpLotCamera* mpCamera = nullptr;
    cQdUnitJpLotModelPlayer* mpPlayer = nullptr;
    cQdUnitJpLotModelDraxo* mpDraxo = nullptr;
    cQdUnitJpLotModelVesna* mpVesna = nullptr;
    cQdUnitJpLotModelBridge* mpBridge = nullptr;
    cQdGuiPtStgInsertMedal* mpInsertGui = nullptr;
    cQdUnitJpLotGuiBattleStart* mpBattleStart = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    int32_t mStation = 0;
    uint32_t mViewBits = 0;
    int32_t mPhase = 0;
    int32_t mStep = 0;
    uint8_t mBusy = 0;
    int32_t mCue = 0;
    uint8_t mGameActive = 0;
    int32_t mShotKind = -1;
    int32_t mDraxoAction = 0;
    int32_t mWeights[4] = {25, 25, 25, 25};
    int32_t mSpent[4] = {};
    uint8_t mPause = 0;
    uint8_t mAbort = 0;
    float mDelta = 1.0f;
    int32_t mCounter = 0;
    float mTimer = 0.0f;
    uint8_t mLightsFound = 0;
    uint8_t mInsertShown = 0;
    uint8_t mPromptShown = 0;
    uint8_t mRequested[4] = {};

private:
    bool requestDraxo(int32_t action);
    bool draxoDone(int32_t action) const;
    void runGame();
    void insertWindow(bool show);
    void addOwned(cUnit* unit, uint32_t line);
};
