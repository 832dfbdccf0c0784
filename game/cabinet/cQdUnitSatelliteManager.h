// One player station of the cabinet. It owns the station's units, holds
// the station's live control record and keeps the station's accounting in
// the satellite backup record: every frame it takes the medals counted at
// the selector, opens or closes the selector against the credit ceiling,
// serves the payout button and watches the hopper. Game areas call its
// credit, bet, input, lamp, registration and history operations.
#pragma once
#include "engine/app/cUnit.h"
#include "game/cabinet/QdSharedRef.h"
#include "game/hardware/QdBackupImage.h"

#include <cstdint>

class cQdSatelliteData;
class cQdCenterData;
class cQdBackupDataSatellite;
class cQdBackupDataCenter;
class cQdBackupDataSystem;
class cQdUnitIo;
class cQdUnitSound;
class cQdUnitTest;
class cQdUnitPayoutSatellite;
class cQdUnitWipeManagerSatellite;
class cQdUnitErrorSatellite;
class cQdUnitAttendantSatellite;
class cQdUnitStFrame;
class cQdUnitStCockpit;
class cQdUnitStControlPanel;
class cQdUnitStNotice;
class cQdUnitStTelop;
class cQdUnitStTimer;
class cQdUnitStScore;
class QdGameLogData;
class cQdUnitSatelliteObject;
class KxDTI;

// The station's share of the game manager's statistics.
struct QdStatisticsHandle {
    int32_t station = 0;
    QdSharedRef ref;

    QdGameLogData* log() const;
    void countPayoutShow(uint32_t kind, bool flag);
    void addJpShootingRound2(uint32_t bet, uint32_t win, uint32_t defeats, uint32_t bossHits, uint32_t bossDefeated,
                             uint32_t bossMedals);
    // A JP pay-out's red coins by JP kind, and its key by key kind (2: none).
    void addJpPayoutWin(uint32_t red, uint32_t kind, uint32_t key);
    // A JP step game's thirteen counters of its mode's block.
    void addJpStepGame(int32_t mode, const uint32_t counters[13]);
};

// The station's play as its reel game keeps it: set when the game
// prepares, the flag cleared when it ends.
struct QdStationPlayRecord {
    uint8_t mActive = 0;
    int32_t mCounter = 0;   // 10 in fever
    uint8_t mByte = 0;
    float mTimer = 0.0f;
};

class cQdUnitSatelliteManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitSatelliteManager, cUnit)
public:
    static constexpr uint16_t kCreditCap = 10998;
    enum MedalState : int32_t {
        MEDAL_FIRST = 0,
        MEDAL_NORMAL = 1,
        MEDAL_TEST = 2,
        MEDAL_ERROR = 3,
        MEDAL_SWITCH_OFF = 4,
        MEDAL_ATTENDANT = 6,
    };

    explicit cQdUnitSatelliteManager(int32_t station = 0);
    ~cQdUnitSatelliteManager() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void moveAfter() override;
    virtual void forwardToErrorUnit(uintptr_t arg);

    // ---- cockpit and telop feed ----
    // The telop message due for the station, shown in turn with its own.
    void chooseTelop();
    // A chance game takes the station screen: the telop stops and its
    // message goes at once.
    void disableTelop();

    // ---- settings of the system record, read through their tables ----
    uint16_t getCreditCeiling() const;
    uint16_t getPayoutLimit() const;
    uint16_t getSingleWinLimit() const;

    // ---- credit ----
    uint16_t getCredit();
    bool setCredit(uint16_t n);
    bool addCredit(uint16_t n);
    bool addCreditFrom(uint16_t n, bool flag);
    // A win credited before a power cut while the credit was closed: the
    // meters and counter pulses it held in memory went with the cut.
    void rebookWin(uint16_t n);
    bool useCredit();
    void clearCredit();
    void showCreditEmpty();
    uint16_t getPendingPayout() const;
    void setPendingPayout(uint32_t n);
    void setBetAccept(bool on);

    // ---- inputs and lamps ----
    // A byte of the station's input block; 0 while the station test mode runs.
    uint8_t inputByte(uint32_t byte) const;
    uint8_t getDownTrigger() const;
    uint8_t getATrigger() const;
    uint8_t getBTrigger() const;
    uint8_t getBHold() const;
    uint8_t isPayoutPressed() const;
    void setStartLamp(int32_t value);
    void setBetLamp(int32_t value);
    void setPayoutLamp(int32_t value);

    // A JP step gauge above 150 or a key count above 16 of record station s
    // written back as its top.
    static void clampPlayStates(cQdBackupDataSatellite* r, uint32_t s);

    // ---- queries ----
    bool isTestRunning() const;
    bool isPlayBlocked() const;
    // The station's in-play byte of the backup data.
    bool isPlayActive() const;
    bool isAttendantActive() const;
    bool isPayoutHeld() const;
    bool isSwitchedOff() const;
    bool isWipeBusy() const;
    cUnit* getCurrentSubArea() const;
    bool isFlashIdle() const;
    uint8_t getStationMode() const;
    void setStationMark(uint8_t value);
    void clearJpGameMark();
    bool setPhaseKind(int32_t kind);
    bool raiseError(int32_t code, int32_t subCode);
    // ---- station errors and the attendant call ----
    void checkHopperErrors();
    void cancelErrorCode(int32_t code);
    void stepAttendantIdle();
    void stepAttendantShown();
    void stepAttendantHidden();
    void setMinuteBets(uint32_t value, uint32_t slot);
    // The station is in a betting phase of the main area below the maximum bet.
    bool isBettingBelowMax() const;

    // ---- JP and party registrations ----
    bool registerJp(int32_t kind);
    bool registerJpRecord(const QdJpRegistration& record);
    bool pushJpRegistration(const QdJpRegistration& record);
    bool pushJpRegistrationFront(const QdJpRegistration& record);
    bool delayJpRegistrations();
    QdJpRegistration popJpRegistration();
    bool registerParty();
    int8_t popPartyRegistration();
    bool isPartyAllowed() const;
    static QdJpRegistration emptyJpRegistration();

    // ---- gauge, JP steps, stock, payout show ----
    bool addGauge(uint8_t n);
    bool takeGauge();
    uint8_t getJpStep(uint32_t kind);
    bool addJpStep(uint32_t kind, uint8_t n, bool animate);
    bool consumeJpStep(uint8_t n, uint32_t kind);
    bool takeStock();
    void setPayoutShowA(uint8_t value);
    void setPayoutShowB(uint8_t value);
    void setPayoutShowSlot();
    void newPayoutShow();

    // ---- pools ----
    void bookJpWin();
    void chargeChanceGameA(uint32_t medals, uint32_t mSteps, uint32_t pSteps);
    void chargeChanceGameB(uint32_t medals, uint32_t mSteps, uint32_t pSteps);

    // ---- histories, meters and hand payments ----
    void addMetersIn(uint32_t kind, uint32_t n);
    void addMetersOut(uint32_t kind, uint32_t n);
    void resetRateMeters();
    void resetStationMeters();
    void setPayoutRate(uint8_t percent);
    void shiftMeterDays();
    void recordCreditClear(int32_t kind, uint16_t amount);
    uint32_t countPendingCreditClear() const;
    void completeHandPayment();
    void addCreditClearHistory(int32_t kind, uint16_t amount);
    uint32_t countCreditClearHistory() const;
    void recordPhaseHistory(uint8_t value, uint16_t amount);
    uint32_t countPhaseHistory() const;
    uint32_t countMedalHistory() const;
    void recordJpHistory(uint32_t kind, int32_t flag, uint16_t amount);
    uint32_t countJpHistory() const;
    void shiftJpDays();

    cQdSatelliteData* getData() const;
    // The station's index into the four-station arrays; false outside 0-3.
    bool hasStation() const { return mStation >= 0 && mStation < 4; }

    int32_t mStation = 0;
    cQdUnitWipeManagerSatellite* mWipeManager = nullptr;
    cQdUnitErrorSatellite* mErrorUnit = nullptr;
    cQdUnitTest* mTestUnit = nullptr;
    QdSharedRef mData;
    QdStatisticsHandle* mStatistics = nullptr;
    cQdUnitStFrame* mFrameUnit = nullptr;
    cQdUnitStCockpit* mCockpit = nullptr;
    cQdUnitStControlPanel* mControlPanel = nullptr;
    cQdUnitStNotice* mNotice = nullptr;
    cQdUnitStTelop* mTelop = nullptr;
    cQdUnitStTimer* mTimer = nullptr;
    cQdUnitStScore* mScore = nullptr;
    cQdUnitPayoutSatellite* mPayoutUnit = nullptr;
    cQdUnitAttendantSatellite* mAttendant = nullptr;
    int32_t mFeedState = 0;
    int32_t mMedalState = 0;
    int32_t mAttendantState = 0;
    QdStationPlayRecord mPlayRecord;
    // The keeper of the station's hopper runs: a run starts only once the
    // record keeping it is on the card, and the board's result of a
    // stopped run is released only once the record booking it is.
    enum KeepState : int32_t { KEEP_IDLE, KEEP_ARMING, KEEP_RUNNING, KEEP_RELEASING };
    int32_t mKeepState = KEEP_IDLE;
    uint64_t mKeepSequence = 0;   // the image that must be on the card first
    // The keeper of the station's selector counts: the board lets medals go
    // (takes their echo) only once the record on the card books them, and
    // only with the selector closed, until the record books the board's
    // answer (see QdIoStationRecord). The selector closes for that once the
    // game closes it anyway, once this many medals are held, or once no
    // medal has come for this many frames.
    enum CountState : int32_t { COUNT_OPEN, COUNT_CLOSING, COUNT_ECHOING, COUNT_SETTLING };
    static constexpr int32_t kEchoAtCount = 30;
    static constexpr int32_t kEchoQuietFrames = 90;
    int32_t mCountState = COUNT_OPEN;
    int32_t mEchoed = 0;           // the count the board may take
    int32_t mCountSeen = 0;        // the link's count last seen
    int32_t mCountQuiet = 0;       // frames since it last changed
    uint64_t mCountSequence = 0;   // the image that books the record's kept count
    uint32_t mTakenSeen = 0;       // the link's counts taken, last seen

private:
    friend class cQdUnitPayoutSatellite;
    uint32_t si() const { return static_cast<uint32_t>(mStation) & 3; }
    cQdBackupDataSatellite* sat() const;
    cQdBackupDataCenter* centre() const;
    cQdBackupDataSystem* system() const;
    cQdCenterData* centreData() const;
    cQdUnitIo* io() const;
    cQdUnitSound* sound() const;
    float frameSeconds() const;
    void playSe(uint32_t bank, int32_t no);
    // A screen unit made through its record, given the station and its
    // view mask, on line 7; null when none could be made or added.
    cQdUnitSatelliteObject* addScreenUnit(KxDTI* type);
    void primeCockpit();
    void startPrompt(const char* name);
    int32_t dueTelopMessage();
    void stopSelector();
    void stopHopperUnlessJammed();
    bool hopperRunning() const;
    int32_t hopperErrorCode() const;
    void medalRoad();
    void bookSoftMeters();
    void passCounters();
    void keepHopperRun();
    void keepSelectorCount();
    void bookPaidMedals();
    void testMedals();
    void tickMinuteBets();
    void stepAttendant();
    void logHopperFault(uint16_t* count, const char* text, const char* hundredth);
    bool addWin(uint16_t n, int32_t handKind);
};
