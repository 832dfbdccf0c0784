// The bonus stage on one station's screen (sub-area code 5): the scene
// scrolls past a field of 60 coins while the character rides a cloud and
// jumps when pressed; every coin touched is a medal, eight red ones bring a
// JP step. The medals are credited once at the result; the block is stored
// in the same frame as each payment. The fever sub-area only waits for its
// end request.
#pragma once
#include "engine/core/KxMath.h"
#include "game/chance/QdBonusStageRules.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class KxPropertyList;
class cQdGuiBonusStageInstruction;
class cQdModelBonusStageCloud;
class cQdModelBonusStageCoin;
class cQdModelBonusStagePlayer;
class cQdUnitSatelliteManager;
class cQdUnitStSyncItemJpKey;
class cUnitGuiEx;
class uModel;
class uOrthoCamera;
class uScheduler;
struct KxRandom;

class cQdUnitSubAreaBonusStage : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaBonusStage, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kMusicLayer = 6;

    cQdUnitSubAreaBonusStage() = default;
    cQdUnitSubAreaBonusStage(int32_t station, const chbonus::Resume& block);
    ~cQdUnitSubAreaBonusStage() override;
    static cQdUnitSubAreaBonusStage* create(int32_t station) { return new cQdUnitSubAreaBonusStage(station, {}); }
    static cQdUnitSubAreaBonusStage* restore(const uint8_t* block, int32_t station);

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void sync() override { collectCoins(); }
    void saveState(uint8_t* bytes) override { block().write(bytes); }
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void wipeOpenHook() override { spinCoins(); }
    void wipeCloseHook() override { spinCoins(); }
    bool canRun() override;
    void mainHook() override;

    chbonus::Resume block() const;
    void collectCoins();
    void spinCoins();
    void releaseUnits();

    int32_t mPhase = 0;
    uScheduler* mpCameraSchedule = nullptr;
    uScheduler* mpCoinLights = nullptr;
    uScheduler* mpStageLights = nullptr;
    uScheduler* mpPlayerLights = nullptr;
    uModel* mpBackground = nullptr;
    uModel* mpIvy = nullptr;
    cQdModelBonusStagePlayer* mpPlayer = nullptr;
    cQdModelBonusStageCoin* mpCoins[chbonus::kColumns][chbonus::kRows] = {};
    cQdModelBonusStageCloud* mpCloud = nullptr;
    cUnitGuiEx* mpRedPopups[chbonus::kRedCoins] = {};
    cQdUnitStSyncItemJpKey* mpJpKey = nullptr;
    cQdGuiBonusStageInstruction* mpInstruction = nullptr;
    vector3 mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mCameraPos = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mCoins = 0, mRedCoins = 0;
    float mSpinAngle = 0.0f;
    float mTime = chbonus::kPlaySeconds;
    float mWaitTimer = 0.0f;
    uint8_t mScrolling = 0, mTimeWarning = 0, mLampToggle = 0, mPaused = 0, mInterrupted = 0;
    uint32_t mWin = 0;
    int32_t mJpKind = -1;
    uOrthoCamera* mpCamera = nullptr;
    uint32_t mPrepareStep = 0;
    // The JP kind's draw (a test's generator; the game's else).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    void storePhase(int32_t phase);
    void lamps(int32_t value);
    void smoke();
    void endPlayDisplay();
    // Credits what is owed (win, then a JP step) with the last phase stored.
    void payOwed();

    void stateNewStage();
    void stateIntro();         // "導入演出"
    void stateIntroWait();     // "導入演出終了待ち"
    void stateTitle();         // "タイトル表示"
    void stateTitleWait();     // "タイトル表示終了待ち"
    void stateExplain();       // "ゲーム説明"
    void stateExplainWait();   // "ゲーム説明終了待ち"
    void stateStart();         // "スタート表示"
    void stateStartWait();     // "スタート表示終了待ち"
    void statePlay();          // "ゲーム処理"
    void statePlayEnd();       // "ゲーム終了待ち"
    void stateResult();        // "ゲーム結果"
    void stateResultNotice();
    void stateResultPaid();
    void stateKeyNotice();
    void stateKeyWait();
    void stateEndWait();
    uint8_t mResultStep = 0;
};

// Made only through its type record: no switch of the main area creates it.
class cQdUnitSubAreaFever : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaFever, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kBlockValue = 915;
    cQdUnitSubAreaFever() = default;
    void start() override {}
    void saveState(uint8_t* bytes) override;
    void runMain() override;
    bool canRun() override { return true; }

private:
    void stateWaitEndRequest();
};
