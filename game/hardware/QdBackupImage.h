// The backup image: everything the cabinet keeps across a power failure,
// 16128 bytes stored twice in the card's SRAM, and the four record objects
// the game reads and writes while it runs. The serialisers move the records
// into the image and back, field by field at the image's fixed offsets.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxString.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kBackupImageSize = 0x3F00;   // 16128
constexpr uint32_t kBackupStations = 4;

// Sections and fixed fields, as image offsets.
namespace qdimage {
constexpr uint32_t kMagic = 0;
constexpr uint32_t kStamp = 8;
constexpr uint32_t kSystem = 16;
constexpr uint32_t kSystemEnd = 120;      // the written part of the system section
// The commit sequence lives in the system section's unwritten bytes and
// is covered by the CRC; 0 means a copy written without one.
constexpr uint32_t kSequence = 120;
constexpr uint32_t kResume = 528;
constexpr uint32_t kResumeSize = 2560;
constexpr uint32_t kStation = 3088;
constexpr uint32_t kStationEnd = 9976;
constexpr uint32_t kGameLog = 9976;
constexpr uint32_t kGameLogBytes = 4776;
constexpr uint32_t kCrc = 16120;
constexpr uint32_t kCrcBegin = 16;
constexpr uint32_t kCrcLength = kCrc - kCrcBegin;   // 16104
} // namespace qdimage

struct alignas(16) QdBackupImage {
    uint8_t mBytes[kBackupImageSize];
};

// The reflected CRC-32 (zlib's table) from 0xFFFFFFFF, not inverted at the
// end, over image bytes 16 to 16119.
uint32_t backupImageCrc(const QdBackupImage* image);

int64_t backupImageStamp(const QdBackupImage* image);
uint64_t backupImageSequence(const QdBackupImage* image);
// "IDX" and NUL, and the CRC matches.
bool isBackupImageValid(const QdBackupImage* image);
bool hasBackupStationTag(const QdBackupImage* image);
// The copy to load from two copies read from the SRAM (null: not read):
// 0, 1, or -1 when neither may be chosen. The valid copy with the greater
// sequence wins, a copy with a sequence beats one without, and between
// copies without one the greater stamp wins when above zero, copy 0 on a tie.
int32_t chooseBackupCopy(const QdBackupImage* copy0, const QdBackupImage* copy1);
// What an image's satellite record keeps for the board link (see
// cQdBackupDataSatellite::getKeptHopperRun and getKeptSelectorCount),
// read before the records are.
struct QdKeptForLink {
    int32_t runCount[kBackupStations] = {};
    int32_t runBooked[kBackupStations] = {};
    int32_t selectorCount[kBackupStations] = {};
};
void readKeptForLink(const QdBackupImage* image, QdKeptForLink* kept);

// ---- per-station blocks of the satellite record ----

// The station's current game result, persisted so that a game interrupted
// by a power failure resumes with the same result.
struct QdGameResult {
    int32_t kind;
    int32_t symbolA, symbolB, symbolC;
    int32_t sub3, sub4, sub14;
    int32_t heldFields[7];
    int32_t presentation;
    int32_t heldPresentation;
    int32_t presentationValue;
    int32_t heldPresentationValue;
    int32_t holdIndex;
    uint16_t forcedPlayed;
    uint16_t forcedCounted;
    uint16_t forcedLeft;
    uint8_t holdLeft;
    uint8_t holdDiscarded;
};

struct QdJpRegistration {
    uint8_t wait;
    int32_t kind;
    uint8_t roulette;
    int32_t result;
    int32_t action;
    int32_t bonus[7];
};

struct QdJpQueue {
    QdJpRegistration entry[4];
    int8_t count;
};

struct QdPartyQueue {
    int8_t wait[10];
    int8_t count;
};

struct QdHandPayQueue {
    int64_t time[10];
    uint16_t amount[10];
    int32_t kind[10];
};

// Four counters (IN, OUT, IN double-up, OUT double-up) since the period
// start, its time and reason, and one word that is not stored.
struct QdRateBlock {
    uint32_t income[4];
    int64_t start;
    int32_t reason;
    uint32_t spare;
};

// A block of five words of which the middle three (a time and a value)
// are stored; the first and the last are not.
#pragma pack(push, 4)
struct QdSectionBlock {
    uint32_t head;
    int64_t start;
    int32_t reason;
    uint32_t tail;
};
#pragma pack(pop)
static_assert(sizeof(QdSectionBlock) == 20);

struct QdDailyIncome {
    uint32_t in[10];
    uint32_t out[10];
    uint32_t inDoubleUp[10];
    uint32_t outDoubleUp[10];
    int64_t stamp[10];
};

struct QdCreditClearHistory {
    int64_t time[10];
    uint16_t amount[10];
    int32_t kind[10];
};

struct QdJpHistory {
    int64_t time[10];
    int32_t kind[10];
    int32_t flag[10];
};

struct QdJpCount {
    uint32_t count[2];
    uint16_t countWithoutFlag[2];
};

struct QdPlayHistory {
    int64_t time[15];
    uint8_t spare[8];
    uint8_t value[15];
    uint16_t amount[15];
};

// ---- the record objects ----

class cQdBackupDataSystem : public KxObject {
    KX_DECLARE_CLASS(cQdBackupDataSystem, KxObject)
public:
    cQdBackupDataSystem();
    void serialize(QdBackupImage* image) const;
    void deserialize(const QdBackupImage* image);

    KxString mTag;
    int32_t mMaxBet = 0;                 // 5 or 3
    int32_t mRenzilJpInitialCode = 0;    // JP level of kind 0
    int32_t mVesnaJpInitialCode = 0;     // JP level of kind 1
    int32_t mRenzilJpMaxCode = 0;        // JP cap index of kind 0
    int32_t mVesnaJpMaxCode = 0;         // JP cap index of kind 1
    int32_t mMaxCreditCode = 0;          // credit ceiling index
    int32_t mContinuousPayoutCode = 0;   // continuous payout limit index
    int32_t mAttendantPayCode = 0;       // attendant pay win limit index
    int32_t mReservedSetting = 0;
    int32_t mMorningService = 0;         // centre boost on
    int32_t mMorningValidBetsCode = 0;   // centre boost length index
    int32_t mMorningRateCode = 0;        // centre boost strength index
    int32_t mWaveValidBetsCode = 0;      // station boost length index
    int32_t mWaveRateCode = 0;           // station boost strength index
    uint8_t mVolume[6] = {};             // BGM, SE, BGM in JP, SE in JP, error, demo
    int32_t mClockBatteryError = 0;
    int64_t mResetTime = 0;
    // Per station: IN normal, OUT normal, IN double-up, OUT double-up.
    uint32_t mTotalIncome[kBackupStations][4] = {};
};

class cQdBackupDataCenter : public KxObject {
    KX_DECLARE_CLASS(cQdBackupDataCenter, KxObject)
public:
    cQdBackupDataCenter();
    void serialize(QdBackupImage* image) const;
    void deserialize(const QdBackupImage* image);

    KxString mTag;
    uint8_t mPayoutRate[kBackupStations] = {};   // percent
    float mRenzilJpAmount = 0;                   // JP meter of kind 0
    float mVesnaJpAmount = 0;                    // JP meter of kind 1
    int32_t mPartyKind = 0;
    uint8_t mPartyRotation = 0;
    uint8_t mJpEventsBeforeParty = 0;
    // The running JP copy: four values, one byte, seven bonus results.
    int32_t mRunningJp[4] = {};
    uint8_t mRunningJpByte = 0;
    int32_t mRunningJpBonus[7] = {};
    float mJpInitialStock = 0;   // centre reserve
    float mMainStock = 0;        // overflow pool
    uint16_t mCenterBoostCount = 0;
    // Spare bytes, kept in memory only (the image has no place for them,
    // so a cut loses them): 0 a JP event has been handed to the lottery and
    // its registrations are still to be taken (lost before the lottery's
    // initState, the event replays); 1 the stations whose lottery result is
    // recorded (bit per station); 2 the stations whose reel game runs (bit
    // per station).
    uint8_t mReserved[10] = {};
    int64_t mLastStartTime = 0;

    uint8_t& jpEntryPending() { return mReserved[0]; }
    bool jpResultRecorded(uint32_t s) const { return (mReserved[1] >> (s & 3)) & 1; }
    void setJpResultRecorded(uint32_t s, bool on) { setBit(mReserved[1], s, on); }
    bool reelActive(uint32_t s) const { return (mReserved[2] >> (s & 3)) & 1; }
    void setReelActive(uint32_t s, bool on) { setBit(mReserved[2], s, on); }

private:
    static void setBit(uint8_t& b, uint32_t s, bool on) {
        b = on ? uint8_t(b | (1u << (s & 3))) : uint8_t(b & ~(1u << (s & 3)));
    }

public:
    uint16_t mPendingCounterIn = 0;
    uint16_t mPendingCounterOut = 0;
    uint16_t mPowerOnDays[10] = {};   // start-up history, entry 0 today
};

class cQdBackupDataSatellite : public KxObject {
    KX_DECLARE_CLASS(cQdBackupDataSatellite, KxObject)
public:
    static constexpr uint32_t N = kBackupStations;

    cQdBackupDataSatellite();
    void serialize(QdBackupImage* image) const;
    void deserialize(const QdBackupImage* image);

    // The main area's seat of a station: whether a player is seated (in
    // play) and the seconds left before an empty seat goes idle. The record
    // has no fields of its own for them; they live in its reserved blocks,
    // which are stored and restored unchanged.
    uint8_t& inPlay(uint32_t s) { return mReserved32[s & 3]; }
    float getIdleTimer(uint32_t s) const;
    void setIdleTimer(uint32_t s, float seconds);
    // The hopper run a station's pending payout is being paid by: its count
    // (the hopper's value on the line; 0 for none) and the medals booked as
    // paid from it, 12 bits each in three reserved bytes a station (4-15 of
    // the 32-byte block). Kept with the pending payout in the same image, so
    // that a restart asks the board for that run instead of paying it again.
    void getKeptHopperRun(uint32_t s, int32_t* count, int32_t* booked) const;
    void setKeptHopperRun(uint32_t s, int32_t count, int32_t booked);
    // The selector count whose medals the station's accounts hold while the
    // board may still report it (its echo not known to be taken): 16 bits
    // in the first two spare bytes of the station's medal history. Kept
    // with the accounts in the same image, so that a restart credits only
    // what the board reports beyond it.
    int32_t getKeptSelectorCount(uint32_t s) const;
    void setKeptSelectorCount(uint32_t s, int32_t count);

    KxString mTag;
    uint8_t mJpWon[N] = {};
    int32_t mLastJpKind[N] = {};
    uint16_t mLastJpMeter[N] = {};
    uint8_t mReserved16[16] = {};
    uint8_t mStationMode[N] = {};
    uint16_t mCredit[N] = {};
    uint8_t mCreditOpen[N] = {};
    uint16_t mUncredited[N] = {};
    uint16_t mJpStepGauge[N] = {};   // gauge
    uint8_t mFlagA[N] = {};
    uint8_t mStock[N] = {};
    uint8_t mFlagB[N] = {};
    uint8_t mKeys[N][2] = {};        // JP steps by kind
    uint8_t mFlagC[N][2] = {};
    uint8_t mReserved4a[4] = {};
    uint8_t mBetInsertHold[N] = {};
    uint8_t mBetsPerMinute[N][15] = {};
    QdGameResult mGameResult[N] = {};
    uint8_t mPayoutShow[N][8] = {};
    uint8_t mReserved4b[4] = {};
    QdHandPayQueue mHandPay[N] = {};
    float mWaveStock[N] = {};        // station balance
    float mShootingStock[N] = {};    // station reserve
    uint32_t mSteeringCount[N] = {};
    uint32_t mBoostCount[N] = {};
    uint8_t mSteeringUp[N] = {};
    uint16_t mPendingPayout[N] = {};
    uint16_t mOverPayCount[N] = {};
    uint16_t mRunawayCount[N] = {};
    uint32_t mSectionIncome[N][4] = {};   // station meters
    QdSectionBlock mSection = {};
    QdRateBlock mRateIncome[N] = {};
    QdDailyIncome mDailyIncome[N] = {};
    QdCreditClearHistory mCreditClearHistory[N] = {};
    QdJpHistory mJpHistory[N] = {};
    QdJpCount mJpCount[N] = {};
    uint8_t mJpDays[N][140] = {};
    QdPlayHistory mPhaseHistory[N] = {};
    QdPlayHistory mMedalHistory[N] = {};
    QdPartyQueue mPartyQueue[N] = {};
    uint8_t mFlagD[N] = {};
    QdJpQueue mJpQueue[N] = {};
    uint8_t mStationMark[N] = {};
    uint8_t mReserved32[32] = {};
    uint8_t mJpGameRecord[N][20] = {};
};

class cQdBackupDataGameLog : public KxObject {
    KX_DECLARE_CLASS(cQdBackupDataGameLog, KxObject)
public:
    cQdBackupDataGameLog() = default;
    void createPropertyList(KxPropertyList* list) override;
    void serialize(QdBackupImage* image) const;
    void deserialize(const QdBackupImage* image);

    // Four station blocks of 1192 bytes and the centre counters.
    uint8_t mData[qdimage::kGameLogBytes] = {};
};
