// The I/O board protocol on COM1: the PC sends one request frame with the
// command state of every device, the board answers with one reply frame
// carrying the devices' states and each node's input status words. Node 0
// is the board, nodes 1-4 are the stations 0-3.
#pragma once
#include "game/hardware/cRs232C.h"

#include <cstdint>

enum QdIoDevice : uint32_t {
    QD_IO_NONE = 0,
    QD_IO_HOPPER = 1,     // 'H'
    QD_IO_SELECTOR = 2,   // 'C'
    QD_IO_LAMP = 3,       // 'O'
    QD_IO_TOWER = 4,      // 'L'
    QD_IO_COUNTER = 5,    // 'M'
    QD_IO_DEVICE_COUNT = 6,
    QD_IO_ALL = 6,        // setArmed: every device of the node
};

struct QdIoDeviceBlock {
    uint8_t mAbsent = 0;
    uint8_t mArmed = 0;
    uint8_t mClearRequest = 0;
    int32_t mCommand = 0;   // 'R' or 'S'; 0 is sent as 'S'
    int32_t mValue = 0;
    int32_t mLastSent = 0;
    uint8_t mReplyReceived = 0;
    int32_t mReplyState = 0;
    int32_t mReplyValue1 = 0;
    int32_t mReplyValue2 = 0;
    int32_t mErrorCode = 0;
    int32_t mErrorDetail = 0;
    int32_t mPrevValue1 = 0;
    int32_t mPrevValue2 = 0;
    // Replies in a row whose line for this device carried a count that
    // cannot be right; at the limit the device reads as in error (107).
    int32_t mRefusedReplies = 0;
    uint8_t mCountFault = 0;
};

struct QdIoStationRecord {
    int32_t mInserted = 0;
    int32_t mPaid = 0;
    int32_t mPayoutRemaining = 0;   // "ホッパーREQ"
    int32_t mPayoutReported = 0;    // "ホッパーOUT"
    int32_t mPayoutQueued = 0;
    int32_t mLamp[3] = {};          // start, BET and payout button lamps
    int32_t mCounterPulses = 0;
    int32_t mTowerLamp = 0;
    uint32_t mLevel = 0xFFFFFBFFu;  // active low except bit 10
    uint32_t mReleaseEdge = 0;      // "unHigh"
    uint32_t mPressEdge = 0;        // "unLow"
    uint32_t mPressCount = 0;       // "countLow"
    QdIoDeviceBlock mDevice[QD_IO_DEVICE_COUNT];
    // Medals the hopper reported paid beyond the count asked (over-pay and
    // runaway), kept for the station's statistics; and the excess of the
    // line last applied, so that a repeated line adds nothing.
    int32_t mOverPaid = 0;
    int32_t mOverPaidReported = 0;
    // A kept payout: one whose run the station keeps in its backup record,
    // so that a restart of the program neither pays it twice nor loses it.
    // While the station asks for kept runs, a run waits at its count until
    // the station permits that count (its record holds it), the board's
    // result of a stopped run is held until the station releases it (its
    // record has booked it), and after a restart the run the record kept
    // is asked for with 'S' and its count, which a board holding it
    // answers with what it paid.
    enum KeptRun : uint8_t { KEPT_NONE, KEPT_ARMED, KEPT_RUNNING, KEPT_HELD };
    uint8_t mKeepRuns = 0;       // set by the station
    uint8_t mKeptRun = KEPT_NONE;
    uint8_t mKeptSent = 0;       // a request with the run's count went out
    uint8_t mReleasePermit = 0;  // set by the station for a held result
    int32_t mKeptCount = 0;      // the run's count (the hopper's value)
    int32_t mRunPermit = 0;      // set by the station: the count that may start
    // Kept selector counts: the board reports its count again, newer medals
    // added, until an echo takes it. While the station keeps counts (its
    // record is written to a card) the link credits only what a count
    // adds to the one credited before, and echoes nothing: the board keeps
    // the medals until the station's record on the card books them. An
    // echo goes out only for a count reported while the selector was
    // closed (nothing can join it), once the station permits exactly that
    // count; the station holds the selector closed until the board has
    // answered the echo and its record books the answer. Restarted, the
    // link starts from the count the record kept, with the selector closed.
    uint8_t mKeepCounts = 0;     // set by the station (at first by the I/O boot)
    uint8_t mCountsKept = 0;     // the rule in force, taken up at a current reply
    uint8_t mCountHold = 0;      // set by the station: the selector is sent 'S'
    uint8_t mCountPinned = 0;    // the last count came with the selector closed
    uint8_t mSelectorSent = 0;   // the selector line last sent: 'R', 'S', or 'C' (a clear)
    int32_t mCounted = 0;        // the board's count last taken, all of it credited
    int32_t mEchoPermit = 0;     // set by the station: the count that may be echoed
    // A board may report only part of what it holds, so the same number can
    // come again after an echo took it: the echo counts as taken when the
    // current answer is to the very request that carried it.
    int32_t mEchoSent = 0;       // the echo the last request carried
    uint32_t mEchoesTaken = 0;   // counts the board was seen to let go
    // A request that echoed a count and went unanswered until a resend:
    // once every request since is answered, the board had it and took the
    // echo, though its answer came too late to say so.
    int32_t mEchoCrossed = 0;
};

// The stations' hopper error codes, for the debug view ("ホッパーErr(1)" ...).
extern int32_t gQdHopperError[4];

class qdRs232C : public cRs232C {
    KX_DECLARE_CLASS(qdRs232C, cRs232C)
public:
    static constexpr uint32_t kNodeCount = 5;
    static constexpr int32_t kTimeoutFrames = 30;
    static constexpr int32_t kRetryLimit = 7;
    // The most medals one reply can count: a selector after a long outage
    // stays far below it, and a hopper line may report this many beyond the
    // count the PC asked. A larger count cannot be right.
    static constexpr int32_t kMaxReplyCount = 9999;
    // Replies in a row with a refused count before the device reads as in error.
    static constexpr int32_t kRefusalLimit = 30;
    // The largest kept run: the station's record holds a run's count and
    // its paid medals in 12 bits each; a larger payout goes in runs.
    static constexpr int32_t kMaxKeptRun = 4095;

    qdRs232C();

    void createPropertyList(KxPropertyList* list) override;
    void move() override;        // read, receive step, apply
    void moveAfter() override;   // prepare, build, flush

    bool setArmed(uint32_t node, uint32_t device, bool flag);
    bool setHopperPayout(uint32_t node, int32_t count, bool replace);
    int32_t getDeviceError(uint32_t node, uint32_t device) const;
    // After a restart: the run a station's record kept, with the medals it
    // had booked as paid; the next requests ask the board for it.
    bool resumeHopperRun(uint32_t node, int32_t count, int32_t reported);
    // A kept run is armed, running, or its result not yet released.
    bool isHopperKept(uint32_t node) const;
    // After a restart: the selector count a station's record kept (credited,
    // perhaps not yet taken by the board); keep: counts are kept from the
    // first request on.
    bool resumeSelectorCount(uint32_t node, int32_t counted, bool keep);

    // The I/O board's line: 115200 baud, 8N1, no flow control.
    void setBoardSettings();

    void receiveStep();
    void applyReplies();
    void prepareCommands();
    void buildRequest();

    static char deviceLetter(uint32_t device);

    bool m_bTx = false;
    bool m_bRxBad = false;
    int32_t m_nTimeout = 0;
    int32_t m_nRetryCount = 0;
    uint32_t mReplyCount = 0;
    uint32_t mRequestCount = 0;
    bool m_bRun = false;
    bool m_bConnected = false;
    QdIoStationRecord mNode[kNodeCount];
    int32_t mSimTick = 0;
    // Requests sent that the board may still answer: a time-out resends
    // while the first answer may only be late, and the board answers both.
    // A reply that leaves some unanswered is not the answer to the latest
    // request: its lines apply, its selector counts only when the echo
    // already sent takes them, and the next request waits for the answer
    // still owed (or a time-out's length of silence, which means it was lost).
    int32_t mUnanswered = 0;
    bool mDraining = false;
    bool mReplyCurrent = true;   // the reply being applied answers the latest request
    bool mEchoCrossedTaken = false;   // this frame's reply ends a crossing: every request answered

private:
    void parseReply();
    void parseDeviceLine(const char* p, const char* end);
    void parseStatusLine(const char* p, const char* end);
    void timeoutAction();
    void prepareHopper(QdIoStationRecord& r, QdIoDeviceBlock& h);
    static void startRun(QdIoStationRecord& r, QdIoDeviceBlock& h, int32_t count);
    static void endKeptRun(QdIoStationRecord& r);
    void takeKeptCount(QdIoStationRecord& r, int32_t count);
};
