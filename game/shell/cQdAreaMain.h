// The main area, in which the four stations play: it sets the stations'
// screens and the area music up, makes the stations' sub-areas by their
// codes (the reel game, the chance games, the JP step game, the bonus
// stage, the JP pay-out, the attract demo), runs each station's play flow
// while its reel game is in its main phase, watches for a due jackpot or
// party event and switches to its area once every station has stopped for
// it. Bets, round states, the event taken and the display mode are kept
// in the area bytes of its resume record, with two marks in bytes the
// record leaves free (13: the stations whose running game is not yet
// decided; 14: a handed jackpot whose registration is taken), which read 0
// from records written before them.
#pragma once
#include "game/cabinet/QdMainAreaState.h"
#include "game/hardware/QdBackupImage.h"
#include "game/shell/cQdAreaBase.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitMainBgManager;
class cQdUnitEffectJpStockEntry;
class cQdUnitGuiDemoKeyPopUp;
class cQdUnitGuiDemoExplainReel;
class cQdUnitGuiDemoExplainJp;
class cQdUnitSubAreaReel;

class cQdAreaMain : public cQdAreaBase {
    KX_DECLARE_CLASS(cQdAreaMain, cQdAreaBase)
public:
    static constexpr int32_t kReelBusy = 178;
    static constexpr int32_t kReelIdle = -1;
    static constexpr int32_t kReelFinished = 148;
    static constexpr int32_t kGameStarted = 23;
    static constexpr uint32_t kStateBytes = 20;
    static constexpr const char* kBgmPath = "Sound/BGM/BGM_MAIN/BGM_MAIN";
    static constexpr const char* kAnnouncePath = "QD/cmn/txt/gui/ann_cmn";
    enum EventKind : uint8_t { EVENT_NONE = 0, EVENT_JACKPOT = 1, EVENT_PARTY = 2 };
    enum AttractKind : int32_t { ATTRACT_NONE = 0, ATTRACT_INSERT = 1, ATTRACT_KEYS = 2, ATTRACT_REEL = 3,
                                 ATTRACT_JP = 4, ATTRACT_DEMO = 5 };

    cQdAreaMain();
    ~cQdAreaMain() override;

    bool loadPackage() override;
    void start() override;
    void finish() override;
    bool cycleDisplayMode() override;
    void restoreState(const uint8_t* bytes) override;
    void initState() override;
    void saveState(uint8_t* bytes) override;
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) override;
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) override;
    bool requestAreaChange(uint32_t code) override;
    void finishHook() override;
    void prepare() override;
    void endMain() override;
    void cleanup() override;

    // The current area when it is the main area (or derives from it).
    static cQdAreaMain* getCurrent();
    // The handed jackpot's registration has been taken from the queues.
    void noteJpTaken();
    // 3, or 5 with the largest maximum-bet setting of the centre.
    static uint8_t maxBet();

    // What the cabinet managers ask.
    bool isAllStationsBlocked() const;
    bool canStationBet(uint32_t station) const;
    bool isAnyStationInJpPay() const;
    uint32_t firstStationInJpPay() const;

    // The play flow of a station whose reel game is in its main phase.
    void stepStationNormal(uint32_t station);
    void stepStationFever(uint32_t station);
    bool wantsToPlay(uint32_t station);
    int32_t nextAttract(uint32_t station);
    bool endAttract(uint32_t station, bool force);
    void clearAttract(uint32_t station);

    cQdUnitMainBgManager* mpBgManager = nullptr;
    cUnitGuiEx* mpAnnounceGui[kStations] = {};
    cQdUnitGuiDemoKeyPopUp* mpKeyPopUpGui[kStations] = {};
    cQdUnitGuiDemoExplainReel* mpExplainReelGui[kStations] = {};
    cQdUnitGuiDemoExplainJp* mpExplainJpGui[kStations] = {};
    cQdUnitEffectJpStockEntry* mpJpStockEntry[kStations] = {};
    uint8_t mStationPhase[kStations] = {};
    // Published by each station's reel: -1 ready, 148 round finished, 178 busy.
    int32_t mReelStatus[kStations] = {kReelBusy, kReelBusy, kReelBusy, kReelBusy};
    float mPhaseTimer[kStations] = {};
    uint8_t mEventPending = 0;
    uint8_t mEventKind = EVENT_NONE;
    uint8_t mStationReady[kStations] = {};
    uint8_t mEventAcknowledged[kStations] = {};
    uint8_t mEventArrived[kStations] = {};
    uint8_t mHandedOver[kStations] = {};
    uint8_t mInputLocked[kStations] = {};
    uint8_t mBet[kStations] = {};
    uint8_t mAutoBet[kStations] = {};
    uint8_t mTargetBet[kStations] = {};
    uint8_t mEventTaken = 0;
    uint8_t mRoundState[kStations] = {};
    int32_t mJpStepKind[kStations] = {};
    uint8_t mGameRunning[kStations] = {};
    // 1 from the start of a game until its result is decided, kept with
    // mGameRunning: a resume decides it then instead of showing the stored
    // result, which is the previous game's.
    uint8_t mResultDue[kStations] = {};
    // 1 from the take of a handed jackpot's registration until the switch
    // to its area: a resume hands the event over again, since the queues no
    // longer hold it.
    uint8_t mJpHanded = 0;
    int32_t mDisplayMode = 0;
    float mAttractTimer[kStations] = {};
    int32_t mAttractKind[kStations] = {};
    uint8_t mAttractCount[kStations] = {};
    uint8_t mDemoCount[kStations] = {};
    uint8_t mJpStockShowing[kStations][2] = {};
    uint8_t mBlockedAtSwitch[kStations] = {};
    // 1: the station is left out of the round-ready pair (nothing sets it yet).
    uint8_t mStationExclusion[kStations] = {};

private:
    // The cabinet's view of the area while it is current.
    struct StateView : QdMainAreaState {
        cQdAreaMain* mpArea = nullptr;
        int32_t getPlayPhase(uint32_t s) const override;
        int32_t getBetCount(uint32_t s) const override;
        cUnit* getSubArea(uint32_t s) const override;
        int32_t getJpPayStation() const override;
        bool isAllStationsBlocked() const override;
    };

    void statePreparedBg();       // "準備完了" (waits for the backgrounds)
    void statePreparedGuis();     // "準備完了" (the announcement and attract GUIs)
    void stateSwitch();           // "エリア切替処理"
    void stateEnd();              // "エリア終了処理"
    void stateCleanup1();         // "後始末01"
    void stateCleanup2();

    void registerView(bool on);
    void startBgm();
    void chooseEvent();
    bool stationAllowsEvent(uint32_t s, int32_t jpStation);
    void takeEvent();
    void updateAttractVolume();

    // The play flow (both variants share all but phases 0-4).
    void stepStation(uint32_t s, bool fever);
    void phaseRoundStart(uint32_t s, bool fever);
    void phaseWaiting(uint32_t s, bool fever);
    void phaseBetRunUp(uint32_t s, bool fever);
    void endFinishedGame(uint32_t s);
    void phaseResult(uint32_t s, bool fever);
    void phaseResumed(uint32_t s, bool fever);
    void decideAndShow(uint32_t s, bool fever);
    void phaseShared(uint32_t s, bool fever);
    void phaseAttract(uint32_t s, bool fever);
    void showPrompt(uint32_t s, int32_t kind);
    void playAnnounce(uint32_t s, const char* name);
    void stopAnnounce(uint32_t s);
    void setTowerLamp(uint32_t s, bool fever);
    void chooseNext(uint32_t s, uint32_t code);
    cQdUnitSubAreaReel* reelOf(uint32_t s) const;

    StateView mView;
    uint8_t mBgmLoaded = 0;
};
