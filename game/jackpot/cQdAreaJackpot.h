// The three jackpot areas: the jackpot lottery (area code 2), the jackpot
// bonus (3) and the jackpot happy pay-out show (4, on the centre only).
//
// The lottery area conducts the event: the JP station plays the lottery
// (sub-area 13) while the others play the shooting game (15) in step; it
// asks every station for each phase, waits for them, keeps the phase in
// its area bytes, takes a blocked station out (or hands the whole event
// back when the JP station is blocked) and chooses the happy or the bonus
// area. The bonus and happy areas still only take the event's
// registrations and return.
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

// The bonus area's other stations, so far: the base's phases, the main
// phase held until the area ends it.
class cQdUnitSubAreaJpBonusIdle : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaJpBonusIdle, cQdUnitSubAreaBase)
public:
    cQdUnitSubAreaJpBonusIdle() = default;
    explicit cQdUnitSubAreaJpBonusIdle(int32_t station) : cQdUnitSubAreaBase(station) {}
    void saveState(uint8_t*) override {}
    // Without a bonus game in the area it ends at once, as before.
    void runMain() override;
};

class cQdUnitSubAreaJpBonus;

// The bonus area, so far: the station of sub-area code 14 plays the bonus
// game, which this area moves on through the level hand-shake, settles
// and records; an interruption aborts it. Its progress is kept in its area
// bytes so that a cut never settles or records a game twice.
class cQdAreaJackpotBonus : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaJackpotBonus, cQdAreaBase)
public:
    static constexpr uint32_t kBonusCode = 14;
    cQdAreaJackpotBonus() : QdEventArea(cQdAreaJackpot::kStationCode) {}
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;
    void restoreState(const uint8_t* bytes) override;
    void saveState(uint8_t* bytes) override;
    void endMain() override;
    cQdUnitSubAreaJpBonus* bonusSubArea() const;

    // What the shooting game of its stations reads (game mode 2).
    cQdUnitJackpotBgManager* mpBgManager = nullptr;
    cQdUnitPtStgCenterCtrl* mpShootingCtrl = nullptr;
    int32_t mBonusLevel = 0;       // the level last given to the game
    uint8_t mBonusSettled = 0;     // step 7 made
    uint8_t mBonusRecorded = 0;    // step 8 and the records made

private:
    void stateBonusGame();
};

class cQdAreaJackpotHappy : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaJackpotHappy, cQdAreaBase)
public:
    cQdAreaJackpotHappy() : QdEventArea(0) { mCenterOnly = 1; }
    // The show has no station lines: no sub-areas are made.
    cQdUnitSubAreaBase* createSubArea(uint32_t, uint32_t) override { return nullptr; }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t, uint32_t, const uint8_t*) override { return nullptr; }
};
