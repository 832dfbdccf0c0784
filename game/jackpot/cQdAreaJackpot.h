// The three jackpot areas: the jackpot lottery (area code 2), the jackpot
// bonus (3) and the jackpot happy pay-out show (4, on the centre only).
//
// The lottery area conducts the event: the JP station plays the lottery
// (sub-area 13) while the others play the shooting game (15) in step; it
// asks every station for each phase, waits for them, keeps the phase in
// its area bytes, takes a blocked station out (or hands the whole event
// back when the JP station is blocked) and chooses the happy or the bonus
// area. The bonus area plays the lost lottery's bonus game the same way.
#pragma once
#include "game/shell/QdEventArea.h"
#include "game/shell/QdPlainSubArea.h"
#include "game/shell/cQdAreaBase.h"

class cQdUnitJackpotBgManager;
class cQdUnitPtStgCenterCtrl;
class cQdUnitSubAreaJpLot;
class cQdUnitSubAreaPtStg;
class cQdUnitJpLotGuiFrame;

class cQdAreaJackpot : public cQdAreaBase {
    KX_DECLARE_CLASS(cQdAreaJackpot, cQdAreaBase)
public:
    static constexpr uint32_t kStationCode = 15;
    static constexpr uint32_t kLotteryCode = 13;
    static constexpr const char* kMusic = "Sound\\BGM\\BGM_JP\\BGM_JP";
    // 8: the event was handed back to its queue (stored in that frame); a
    // restart finds it and ends without handing it back again.
    enum Phase : int32_t { PHASE_NONE = 0, PHASE_RESULT = 6, PHASE_RECORDED = 7, PHASE_HANDED_BACK = 8 };

    cQdAreaJackpot();
    bool loadPackage() override;
    void start() override;
    void finish() override;
    void restoreState(const uint8_t* bytes) override;
    void initState() override;
    void saveState(uint8_t* bytes) override;
    void wipeOpenHook() override { mainHook(); }
    void wipeCloseHook() override { mainHook(); }
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;
    bool requestAreaChange(uint32_t code) override;
    void prepare() override;
    void endMain() override;
    void cleanup() override;
    bool canRun() override { return true; }
    void mainHook() override;

    void checkStationBlocks();
    // The payment window has credited the consolation and the lottery
    // recorded it: phase 7, stored in the same frame.
    void markRecorded();
    // The station's sub-areas, read through the station lines every frame.
    cQdUnitSubAreaJpLot* lotSubArea() const;
    cQdUnitSubAreaPtStg* stgSubArea(uint32_t station) const;

    int32_t m_nPhase = 0;
    cQdUnitJpLotGuiFrame* mpFrameGui[4] = {};
    cQdUnitJackpotBgManager* mpBgManager = nullptr;
    cQdUnitPtStgCenterCtrl* mpShootingCtrl = nullptr;   // what the shooting game reads (mode 1)
    int32_t m_nJpStation = 0;
    int32_t m_nJpType = 0;
    int32_t m_nLotAction = 1;
    int32_t m_nLotResult = 1;
    uint8_t m_bMainStarted = 0;
    uint8_t m_bInterrupted = 0;
    // The stations whose shooting results are recorded (bit per station),
    // stored beside the phase so that a cut never records one twice.
    uint8_t mStgRecorded = 0;
    uint8_t mMusicLoaded = 0;

private:
    void storeState();
    bool takesPart(uint32_t station) const;
    void requestOthers(int32_t phase, bool takingPartOnly);
    bool othersFinished(int32_t phase) const;
    bool requestLottery(int32_t phase);
    bool lotteryFinished(int32_t phase) const;
    void setPillarLamps(int32_t value);
    bool addTracked(cUnit* unit, uint32_t line);

    void statePrepareWait();   // "準備完了" (waits for the shared units)
    void stateIntroStart();    // "導入開始"
    void stateIntroEnd();      // "導入終了"
    void stateTitleStart();    // "タイトル開始"
    void stateTitleEnd();      // "タイトル終了"
    void stateRulesStart();    // "説明開始"
    void stateRulesEnd();      // "説明終了"
    void stateCountStart();    // "カウントダウン開始"
    void stateCountEnd();      // "カウントダウン終了"
    void stateGameStart();     // "ゲーム開始"
    void stateGameDecided();   // "ゲーム確定"
    void stateGameEnd();       // "ゲーム終了"
    void stateResultStart();   // "結果開始"
    void stateResultEnd();     // "結果終了"
    void stateLeaveSet();      // "エリア移行設定"
    void stateLeaveStart();    // "エリア移行開始"
    void stateLeave();         // "エリア終了" / "エリア移行終了"
    void stateSkip();          // "エリアスキップ"
    void stateInterrupted();   // "エリア中断"
    void stateCleanupWait();
    void step(int32_t lotPhase, int32_t otherPhase, int32_t phase);
    uint8_t mFirstMain = 1;
    uint8_t mDecidedStep = 0;
};

// The running jackpot area's background manager (lottery or bonus).
cQdUnitJackpotBgManager* qdJpBgManager();

class cQdUnitSubAreaJpBonus;

// The bonus area: the JP station plays the bonus game (sub-area 14) while
// the others play the shooting game (15, mode 2) in step, on the lottery
// area's stage. The phase is kept in its area bytes at every change; the
// JP station blocked hands the event back to its queue with how far it
// got, and the replay comes straight here.
class cQdAreaJackpotBonus : public cQdAreaBase {
    KX_DECLARE_CLASS(cQdAreaJackpotBonus, cQdAreaBase)
public:
    static constexpr uint32_t kBonusCode = 14;
    static constexpr const char* kMusic = "Sound\\BGM\\BGM_JP_BONUS\\BGM_JP_BONUS";
    // 9: the event was handed back (stored in that frame); a restart
    // finds it and ends without handing it back again.
    enum Phase : int32_t { PHASE_GAME = 6, PHASE_RESULT = 7, PHASE_RECORDED = 8, PHASE_HANDED_BACK = 9 };

    cQdAreaJackpotBonus() = default;
    bool loadPackage() override;
    void start() override;
    void finish() override;
    void restoreState(const uint8_t* bytes) override;
    void initState() override;
    void saveState(uint8_t* bytes) override;
    void wipeOpenHook() override { mainHook(); }
    void wipeCloseHook() override { mainHook(); }
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;
    bool requestAreaChange(uint32_t) override { return true; }
    void prepare() override;
    void endMain() override;
    void cleanup() override;
    bool canRun() override { return true; }
    void mainHook() override;

    // The station's sub-areas, read through the station lines every frame.
    cQdUnitSubAreaJpBonus* bonusSubArea() const;
    cQdUnitSubAreaPtStg* stgSubArea(uint32_t station) const;

    int32_t m_nPhase = 0;
    cQdUnitJpLotGuiFrame* mpFrameGui[4] = {};
    // What the shooting game of its stations reads (game mode 2).
    cQdUnitJackpotBgManager* mpBgManager = nullptr;
    cQdUnitPtStgCenterCtrl* mpShootingCtrl = nullptr;
    int32_t m_nJpStation = 0;
    int32_t m_nLotResult = 1;
    uint8_t m_bMainStarted = 0;
    uint8_t m_bInterrupted = 0;
    uint8_t mStgRecorded = 0;   // as in the lottery area
    uint8_t mMusicLoaded = 0;

private:
    void storeState();
    bool request(int32_t level);
    bool finished(int32_t level) const;
    void requestOthers(int32_t phase, bool takingPartOnly);
    bool othersFinished(int32_t phase) const;
    void phaseStep(int32_t phase, const char* label, void (cQdAreaJackpotBonus::*next)());
    void checkStationBlocks();
    void recordGame();
    void keepSteps();

    void statePrepareWait();   // "準備完了" (waits for the shared units)
    void stateAppearStart();   // "登場開始"
    void stateAppearWait();    // "登場待機"
    void stateAppearEnd();     // "登場終了"
    void stateIntroStart();    // "導入開始"
    void stateIntroEnd();      // "導入終了"
    void stateTitleStart();    // "タイトル開始"
    void stateTitleEnd();      // "タイトル終了"
    void stateRulesStart();    // "説明開始"
    void stateRulesEnd();      // "説明終了"
    void stateCountStart();    // "カウントダウン開始"
    void stateCountEnd();      // "カウントダウン終了"
    void stateGameStart();     // "ゲーム開始"
    void stateGameDecided();   // "ゲーム確定"
    void stateGameEnd();       // "ゲーム終了"
    void stateResultStart();   // "結果開始"
    void stateResultEnd();     // "結果終了"
    void stateLeaveSet();      // "エリア移行設定"
    void stateLeaveStart();    // "エリア移行開始"
    void stateLeave();         // "エリア終了" / "エリア切替終了"
    void stateSkip();          // "エリアスキップ"
    void stateInterrupted();   // "エリア中断"
    void stateCleanupWait();
};

class uScheduler;
class cQdModelJpHappyPlayer;
class cQdModelJpHappyVesna;
class cQdUnitJpHappyGetJp;
class cQdUnitJpHappyFireworks;

// The happy area: after a won lottery, a three-scene show on the centre
// screen under the ending music while the winner's button lamps flash.
// It runs no station lines and cannot be interrupted; the main area pays
// the jackpot out afterwards.
class cQdAreaJackpotHappy : public cQdAreaBase {
    KX_DECLARE_CLASS(cQdAreaJackpotHappy, cQdAreaBase)
public:
    static constexpr const char* kMusic = "Sound\\BGM\\BGM_ENDING\\BGM_ENDING";
    static constexpr uint32_t kScenes = 3;
    static constexpr uint32_t kSceneUnits = 13;   // the camera first
    static constexpr uint32_t kViewBits = 0x20000;   // in the unit flags: view 1
    static constexpr uint32_t kView = kViewBits >> cUnit::FLAG_VIEW_SHIFT;
    static const char* const kSchedule[kScenes];
    // The station whose character stands in a slot; slot 2 is the winner's.
    static int32_t slotStation(int32_t jpStation, int32_t slot);
    // The scene's units: class and name, the camera first (null ends).
    struct SceneUnit {
        const KxDTI* type;
        const char* name;
    };
    static const SceneUnit* sceneUnits(uint32_t scene);

    cQdAreaJackpotHappy();
    bool loadPackage() override;
    void start() override;
    void finish() override;
    void restoreState(const uint8_t* bytes) override { mSaved = bytes[0]; }
    void initState() override;
    void saveState(uint8_t* bytes) override { bytes[0] = mSaved; }
    cQdUnitSubAreaBase* createSubArea(uint32_t, uint32_t) override { return nullptr; }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t, uint32_t, const uint8_t*) override { return nullptr; }
    bool requestAreaChange(uint32_t) override { return true; }
    void prepare() override;
    void endMain() override;
    void cleanup() override;
    bool canRun() override { return true; }

    int32_t m_nJpStation = 0;
    uint8_t mCue[16] = {};
    float mLampTime = 0.0f;
    uint32_t mLampStep = 56;
    uScheduler* mpScene[kScenes] = {};
    cUnit* mpSceneUnit[kScenes][kSceneUnits] = {};
    cQdModelJpHappyPlayer* mpPlayer[4] = {};
    cQdModelJpHappyVesna* mpVesna = nullptr;
    cQdUnitJpHappyGetJp* mpGetJp = nullptr;
    cQdUnitJpHappyFireworks* mpFireworks = nullptr;
    float mShowCounter = 0.0f;
    uint8_t mSaved = 0;
    uint8_t mMusicLoaded = 0;

private:
    bool findSceneUnits(uint32_t scene);
    bool runSceneOnce(uint32_t scene);
    bool sceneRanOnce(uint32_t scene);
    void showScene(uint32_t scene);
    void killShow();
    void lampTick();
    void stateScene1Prepare();    // "シーン１用準備"
    void stateScene2Prepare();    // "シーン２用準備"
    void stateScene2Run();        // "シーン２用準備" (its one frame)
    void stateScene3Prepare();    // "シーン３用準備"
    void stateScene3Run();        // "シーン３用準備" (its one frame)
    void stateShowStart();        // "演出開始"
    void stateScene1Wait();       // "シーン１演出中" (1)
    void stateScene1Fireworks();  // "シーン１演出中" (2)
    void stateScene1End();        // "シーン１演出中" (3)
    void stateScene2Switch();     // "シーン２切り替え" (1)
    void stateScene2Play();       // "シーン２演出中"
    void stateScene3Switch();     // "シーン２切り替え" (2)
    void stateScene3Play();       // "シーン３演出中"
    void stateShowEnd();          // "エリア終了"
    uint32_t wholeFrame(uint32_t scene) const;
};
