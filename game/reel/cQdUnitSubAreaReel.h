// One station's reel game: the reel window of three reels shown by fifteen
// symbol pictures, its GUI overlays and models, created when the sub-area
// starts and killed at its clean-up; the 48-byte state record kept in the
// station's resume block, so that a power failure brings the reels back on
// the same symbols; the station's blocked play freezing it; the round
// status published to the main area every frame. Bets and results still
// take their short form: a handed result is shown for a fixed time, the
// join and the fever title end after a fixed time; the rounds' presentation
// comes with the reel rounds.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "game/hardware/QdBackupImage.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class qdUnitReelPicture;
class cQdUnitGuiBetLine;
class cQdUnitGuiReelChance;
class cQdUnitGuiReelChanceLR;
class cQdUnitGuiReelChanceNavi;
class cQdUnitGuiReelObj;
class cQdUnitGuiReelFeverInfo;
class cQdUnitGuiReelEnemyRoulette;
class cQdUnitGuiReelInstructionPengin;
class cQdUnitModelReelDokan;
class cQdUnitModelReelPlayerBase;
class cQdUnitReelFade;
class cQdUnitMobReelBase;
class cUnitGuiEx;
class cQdUnitSatelliteManager;
class cQdUnitFireRchManager;
class cQdUnitPropeRchManager;
class cQdUnitReelPengin;
class uEffect;

class cQdUnitSubAreaReel : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaReel, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kStateSize = 48;
    static constexpr int32_t kReels = 3;
    static constexpr int32_t kRows = 5;       // pictures per reel in the window
    static constexpr int32_t kStripRows = 24;
    static constexpr int32_t kMobs = 18;
    static constexpr int32_t kReelObjs = 6;
    static constexpr int32_t kFlowNew = -2;
    static constexpr int32_t kFlowIdle = -1;
    static constexpr int32_t kFlowResult = 0;
    static constexpr int32_t kFlowClose = 149;      // round decided, stored
    static constexpr int32_t kFlowJoin = 168;       // join request accepted
    static constexpr int32_t kFlowFeverTitle = 174;
    static constexpr int32_t kFlowAward = 148;      // the award begins
    static constexpr int32_t kCells = kRows * kReels;
    // The reserved byte of the state record that counts the award's pay
    // steps already done, so that a replayed award pays only the rest.
    static constexpr uint32_t kPaidStepsByte = 35;
    static constexpr float kScale = 0.24074074f;
    static constexpr const char* kWindowLayout = "QD/reel/gui/ch_window";
    // Music layers the game asks for: the normal and the fever form.
    static constexpr uint32_t kLayerNormal = 0, kLayerFever = 2;
    // The symbols of the strips, by reel and row (the same at every station).
    static const int8_t kStrip[kReels][kStripRows];

    cQdUnitSubAreaReel() = default;
    cQdUnitSubAreaReel(int32_t station, const uint8_t* state);
    ~cQdUnitSubAreaReel() override;

    // A fresh game: reels at random rows, nothing shown yet. Null without memory.
    static cQdUnitSubAreaReel* create(int32_t station);
    // The game of a stored state record (48 bytes). Null without memory.
    static cQdUnitSubAreaReel* createFromState(int32_t station, const uint8_t* state);
    // The station's sub-area in the current area; null without one.
    static cQdUnitSubAreaBase* stationSubArea(int32_t station);
    // The station's reel game has its play blocked this frame.
    static bool isStationBlocked(int32_t station);

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void sync() override;
    void saveState(uint8_t* bytes) override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void wipeCloseHook() override;
    void mainHook() override;
    bool canRun() override;

    // One bet step more (the 3-BET setting steps 1, 3, 5).
    void raiseBet();
    // The round's settings from the payout decision's result; the copy is kept.
    void applyGameResult(const QdGameResult& result, bool autoBet);
    // The round into the station's phase history and daily statistics.
    void recordRoundHistory();

    // ---- stop targets and reel motion ----
    void setStopTargetBySymbol(int32_t reel, int32_t symbol);   // reel 1-3, or 0 for all
    void setLineStopTargets(int32_t symbol, int32_t line);
    int32_t placeOnLine(int32_t line);
    int32_t chooseLineShift(int32_t line);
    void chooseStopTargets();
    void shiftStopTarget(int32_t reel, int32_t delta);
    void setReelPosition(int32_t reel, int32_t position);
    void setReelMotion(int32_t code);
    bool isReelBusy() const;
    void updateReelSpeed(int32_t reel);
    void stepReels();
    uint32_t nextRandom();

    // ---- reach marks and line effects ----
    bool checkBetLineHit(int32_t action);
    bool startHitPresentation();
    void startLineEffects();
    bool playSettingLineEffect(int32_t action);

    // ---- the presentation flow ----
    void updateFlow();
    int32_t getNoticeFlow() const;
    void updateNoticeFlow();
    void updateStopWait();
    void updateChanceFlow();
    void updateIceSetUp();
    void updateFeverFlow();
    // The first usable middle-strip symbol two rows past the hit's, never the hit.
    static int32_t chooseMissSymbol(int32_t hit);
    void cycleHeldPicture();
    void showHeld(int32_t symbol);
    bool iceShotInFlight() const;
    bool heldAlive(const cUnit* u) const;
    template <class T>
    void killHeld(T*& u) {
        if (heldAlive(u)) u->kill();
        u = nullptr;
    }
    void updateRoundClose();
    void updateAward();
    void spawnMedalMob(int32_t value, float x, float y, int32_t mode);
    void spawnMedalMarker(float x, float y);
    void spawnJumpMedal(int32_t value);
    int32_t usableNoticeKind() const;

    // ---- presentation helpers ----
    void requestCameraMove(int32_t request);
    void updateCameraMove();
    void setSymbolPulseMode(int32_t mode);
    void clearSymbolFlash();
    void resetSymbolPulse();
    void updateSymbolPulse();
    void updateWindow();
    void updateIdle();
    // The other stations are ready to join: only while idle, false otherwise.
    bool requestJoin(int32_t joinValue);
    // -1 idle, 148 round finished, 178 busy.
    int32_t getStatus() const;
    void publishRoundState();
    void packResume();
    // The fifteen pictures at the reels' positions and scroll.
    void layoutReelPictures();
    // Four of the six round-ready bytes always, the flag C pair unless the
    // area excludes the station.
    void setRoundReadyBytes();

    // Restored values bounded where they index tables: out of range they
    // read as a fresh game's.
    int32_t usableEggKind() const { return m_iEggKind >= 0 && m_iEggKind <= 9 ? m_iEggKind : -1; }
    int32_t usableQBlockKind() const { return m_iQBlockKind >= 0 && m_iQBlockKind <= 4 ? m_iQBlockKind : -1; }
    int32_t usableReelShift(int32_t i) const;
    int32_t usableJpSide() const { return m_iJpSide == 0 || m_iJpSide == 1 ? m_iJpSide : 0; }
    int32_t usableExtraKind() const { return m_iExtraKind >= 0 && m_iExtraKind <= 3 ? m_iExtraKind : 0; }
    int32_t usableSymbolKind() const { return m_iSymbolKind >= 0 && m_iSymbolKind <= 12 ? m_iSymbolKind : 0; }
    int32_t usableLineSetting() const { return m_iLineSetting >= 0 && m_iLineSetting <= 4 ? m_iLineSetting : -1; }

    // What the fever scene is on a restart: the player's form and the
    // fever enemy, by the flow, the fever pattern and the fever level.
    enum FeverForm : int32_t { FORM_KEEP = 0, FORM_POWERED = 1, FORM_STAR = 2, FORM_NONE = -1 };
    struct FeverScene {
        int32_t form = FORM_NONE;   // none: the player is left as it is
        int32_t enemyMob = -1;      // index into the mobs, -1 none
        int32_t enemyAction = 0;
    };
    static FeverScene feverSceneOf(int32_t flow, int32_t pattern, int32_t level);
    static constexpr int32_t kMobGrumb = 4, kMobDulkes = 7, kMobDraxuJr = 8;

    int32_t m_iStationNo = 0;
    int32_t m_iVariant = 0;   // 0 normal, 1 fever: set by the area
    uint8_t m_bVariant = 0;
    int32_t m_iStartStep = 0;
    uint8_t m_bBlocked = 0;
    uint8_t m_bAborted = 0;
    uint8_t m_bPause = 0;
    uint8_t m_State[kStateSize] = {};

    qdUnitReelPicture* m_pReelPic[kRows][kReels] = {};
    qdUnitReelPicture* m_pReelPicExtra[kReels] = {};
    int32_t m_iReelPos[kReels] = {};
    float m_fReelScroll[kReels] = {};
    int32_t m_iStopPos[kReels] = {};
    int32_t m_iStopPosSaved[kReels] = {};
    int32_t m_iReelPosInit[kReels] = {};
    uint8_t m_bReelStepped[kReels] = {};
    uint8_t m_bReelRun[kReels] = {};
    int32_t m_iReelDelay[kReels] = {};
    uint8_t m_bSpinning[kReels] = {};
    uint8_t m_bStopApproach[kReels] = {};
    uint8_t m_iReelDir[kReels] = {};
    float m_fReelSpeed[kReels] = {};
    float m_fReelAccel[kReels] = {};
    float m_fReelJerk[kReels] = {};
    float m_fReelLimit[kReels] = {};
    int32_t m_iReelMode[kReels] = {};
    uint8_t m_bReelLimitReached[kReels] = {};
    uint8_t m_bReelStartPic[kReels] = {};
    int32_t m_iReelAction = -1;

    uint8_t m_bHitLine = 0, m_bHitLine2 = 0, m_bHitLine3 = 0, m_bHitLine4 = 0;
    int32_t m_iJpSide = 0;
    bool m_bQBlockWin = false;
    int32_t m_iQBlockKind = -1;
    uint32_t m_uCoinNum = 0;
    bool m_bEggWin = false;
    int32_t m_iEggKind = -1;
    int32_t m_iBonusSub = -1;
    int32_t m_iReelShift[kReels] = {};   // left, right, centre
    int32_t m_iBonusValue[kReels] = {};
    int32_t m_iAwardAnim = 0;
    int32_t m_iRespinRepeat = 0;
    uint8_t m_bAutoFlag = 0;
    int32_t m_iNoticeMedals = 0;
    int32_t m_iJumpCount = 0;
    int32_t m_iCoinWait[5] = {-1, -1, -1, -1, -1};
    uint8_t m_bJoinReq = 0;
    int32_t m_iJoinMode = 1;
    uint8_t m_bReqParty = 0, m_bReqJp0 = 0, m_bReqJp1 = 0;
    int32_t m_iFlowNo = kFlowNew;
    int32_t m_iFlowOnPush = -1;
    int32_t m_iFlowAfterWait = -1;
    int32_t m_iBetLineNum = 0;
    float m_fScale = kScale;
    uint32_t m_uStopCount = 45;
    float m_fPulseLen = 30.0f;

    // The local debug settings of the round.
    int32_t m_iLineSetting = -1;
    bool m_bReachEnable = false;
    int32_t m_iReachKind = 0;
    bool m_bHitEnable = false;
    int32_t m_iHitKind = 0;
    bool m_bReviveHitEnable = false;
    int32_t m_iReviveKind = 0;
    bool m_bRedrawHitEnable = false;
    int32_t m_iRedrawKind = 0;
    int32_t m_iNoticeKind = 0;
    int32_t m_iSymbolKind = 0;
    int32_t m_iLineSettingUsed = -1;
    int32_t m_iReelSymbol[kReels] = {};
    int32_t m_iExtraKind = 0;
    uint8_t m_bChanceWon = 0;

    vector4 m_vCameraPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 m_vCameraTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fCameraView = 0.0f;   // the station camera's view height at the start
    float m_fSizeX = 0.0f, m_fSizeY = 0.0f;
    float m_fOffsetX = 0.0f, m_fOffsetY = 0.0f;
    float m_fCellScaleX = 1.0f, m_fCellScaleY = 1.0f;
    int32_t m_iMoveLine = 12;
    int32_t m_iMoveLine2 = 21;
    uint8_t m_bTimerRunning = 0;    // a presentation left the station timer running
    uint8_t m_bCockpitClosed = 0;   // the round close closed the station cockpit

    // The flow's own state.
    int32_t m_iFlowCount = 0;
    int32_t m_iFlowSubStep = 0;
    int32_t m_iFlowStep = 0;
    bool m_bSkipEnable = false;
    bool m_bSkipLocked = false;
    int32_t m_iSkipHold = 0;
    bool m_bStopSePlayed[kReels] = {};
    bool m_bReachShown = false;
    int32_t m_iNudgeCount = 0;
    int32_t m_iReviveWait = 0;
    uint16_t m_uMissedPushes = 0;
    bool m_bChanceSymbolFixed = false;
    // The chance round: the held picture's cycle, the result while it
    // plays, the reach managers and the ice chance's units.
    int32_t m_iMissSymbol = 0;
    int32_t m_iCycleRow = 1;
    int32_t m_iCycleTick = 0;
    bool m_bChanceWonWork = false;
    bool m_bTimerExpired = false;
    float m_fChanceTime = 0.0f;
    int32_t m_iIceTries = 0;
    int32_t m_iIceTarget = 2;
    cQdUnitFireRchManager* m_pFireRch = nullptr;
    cQdUnitPropeRchManager* m_pPropeRch = nullptr;
    cQdUnitReelPengin* m_pIceReel = nullptr;
    cQdUnitGuiReelInstructionPengin* m_pIceInstruction = nullptr;
    cUnitGuiEx* m_pIceCount = nullptr;
    cUnitGuiEx* m_pIceWindow[4] = {};
    uEffect* m_pIceEffect = nullptr;
    float m_fFeverTime = 0.0f;
    float m_fAwardTime = 0.0f;
    int32_t m_iJpBoxWin = 0;
    int32_t m_iJpSelect = 0;
    cUnitGuiEx* m_pSelectGui = nullptr;
    cUnit* m_pJpStock = nullptr;
    cUnit* m_pStationWipe = nullptr;
    // Pay steps of the award done so far (stored in the record's byte 35)
    // and the steps this run of the award has reached.
    uint8_t m_uPaidSteps = 0;
    uint8_t m_uPayStep = 0;

    // Presentation helpers.
    int32_t m_iWindowText = 0;
    int32_t m_iWindowState = 0;
    int32_t m_iPulseMode = 0;
    float m_fPulseBase = 1.0f, m_fPulsePeak = 1.2f;
    bool m_bPulse[kCells] = {};
    float m_fPulseTime[kCells] = {};
    int32_t m_iPulseState[kCells] = {};
    float m_fPulseScale[kCells] = {};
    int32_t m_iCameraMode = 0;
    int32_t m_iCameraRequest = 0;
    float m_fCameraTime = 0.0f, m_fCameraLen = 0.0f;
    vector4 m_vCamWorkPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 m_vCamWorkTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fCamWorkSize = 0.0f;
    bool m_bIdleActionWait = false;
    int64_t m_tIdleActionDue = 0;
    bool m_bCallVoiceActive = false;
    bool m_bCallVoiceDone = false;
    int64_t m_tCallVoiceStart = 0;

    cQdUnitGuiBetLine* m_pBetLineGui = nullptr;
    cQdUnitGuiReelChance* m_pChanceGui = nullptr;
    cQdUnitGuiReelChanceLR* m_pChanceLRGui = nullptr;
    cQdUnitGuiReelChanceNavi* m_pChanceNaviGui = nullptr;
    cQdUnitGuiReelObj* m_pReelObjGui[kReelObjs] = {};
    cQdUnitModelReelDokan* m_pDokan = nullptr;
    cQdUnitModelReelPlayerBase* m_pPlayer = nullptr;
    cUnit* m_pMob[kMobs] = {};
    cQdUnitReelFade* m_pReelFade = nullptr;
    cUnitGuiEx* m_pWindowGui = nullptr;
    cQdUnitGuiReelFeverInfo* m_pFeverInfoGui = nullptr;
    cQdUnitGuiReelEnemyRoulette* m_pEnemyRouletteGui = nullptr;
    KxArray m_UnitList;

    uint8_t mResultShown = 0;   // the round's award has been reached (read by the main area)
    QdGameResult mResult = {};  // the handed result's copy

    // A pay step of the award: true when this run of the award should pay
    // it (not already paid before a restart); the count is stored.
    bool payStep();
    // A credit pay step; paid before a restart, only its meters come again.
    void payCredit(cQdUnitSatelliteManager* m, int32_t n);
    // Player model actions and waits: an absent player counts as done.
    void playerAction(int32_t kind);
    bool playerDone() const;
    bool noticeIdle() const;
    void playSe(uint32_t bank, int32_t request);
    void setLamps(int32_t on);
    void lightUpReel(int32_t reel);
    void putNearTarget(int32_t reel, int32_t rows, bool alongDirection);
    void missLayout();
    void eggShiftFor(int32_t reel, int32_t lines);
    void setPlayMode(int32_t normal, int32_t fever);
    void setFlow(int32_t flow) {
        m_iFlowNo = flow;
        m_iFlowCount = 0;
    }
    void spawnEffect(const char* list, float x, float y, float z);
    uEffect* spawnTrackedEffect(const char* list, float x, float y, float z);
    cQdUnitMobReelBase* noticeMob(int32_t index) const;
    void mobAction(int32_t index, int32_t request);
    bool mobDone(int32_t index) const;
    void openWindowText(int32_t text);
    bool promptPushed() const;
    void effectAtPicture(const char* list, int32_t row, int32_t reel, float dz);
    void stopStationSounds();
    void finalStopTargets();
    void restAllReels();
    void updateQBlock();
    void updateEggAward();
    void updateCompanionEgg();
    void updateJpSelect();
    void updateLineAward(int32_t paySymbols, int32_t next);
    int32_t feverLevel() const;
    uint32_t maxBetSetting() const;

private:
    template <class T>
    T* adopt(T* unit);
    void setBetVariables();
    void endTelop();
    uint32_t mRaisedLayer = 0xFFFFFFFFu;   // the music layer start asked for
};
