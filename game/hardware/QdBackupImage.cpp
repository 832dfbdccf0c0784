/*
 * Turns the backup records into one byte image of fixed layout and back, builds the default image,
 * and picks which of two stored copies to use. The record classes write and read at the same
 * offsets, so serialize and deserialize must change together. stampImage has to come after all
 * other writes, because it raises the sequence and then computes the CRC that isBackupImageValid
 * checks. chooseBackupCopy weighs validity first, then the sequence, then the time. A few small
 * per-station values live in reserved or spare bytes of the station records, and readKeptForLink
 * reads some of them straight from an image.
 */
#include "game/hardware/QdBackupImage.h"

#include "engine/collision/KxRandom.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/QdResumeRecord.h"
#include "platform/base/Time.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdBackupDataSystem, KxObject)
KX_IMPLEMENT_CLASS(cQdBackupDataCenter, KxObject)
KX_IMPLEMENT_CLASS(cQdBackupDataSatellite, KxObject)
KX_IMPLEMENT_CLASS(cQdBackupDataGameLog, KxObject)

using namespace qdimage;

namespace {

// The layout itself is built for four stations: kCredit to kUncredited is 8 bytes, room for four
// 16-bit values. Station masks of 3 and copies of 4 bytes rely on it too, so another count needs
// new offsets.
constexpr uint32_t N = kBackupStations;

// ---- little-endian field access at fixed image offsets ----

struct Out {
    // A borrowed pointer to the start of the image; nothing is freed and no offset is checked
    // against the size. The methods can be const because they change the bytes pointed to, not the
    // pointer.
    uint8_t* b;
    // Keeps only the low 8 bits: 300 is stored as 44 and -1 as 255. Callers must pass values that
    // fit.
    void u8(uint32_t o, uint32_t v) const { b[o] = static_cast<uint8_t>(v); }
    void u16(uint32_t o, uint32_t v) const { storeLE(b + o, static_cast<uint16_t>(v)); }
    void u32(uint32_t o, uint32_t v) const { storeLE(b + o, v); }
    void s64(uint32_t o, int64_t v) const { storeLE(b + o, v); }
    void f32(uint32_t o, float v) const { storeLE(b + o, v); }
    void bytes(uint32_t o, const void* p, uint32_t n) const { std::memcpy(b + o, p, n); }
    void zero(uint32_t o, uint32_t n) const { std::memset(b + o, 0, n); }
};

// The reading side of Out, with the same offsets and byte order. Values are assembled from
// little-endian bytes, so the image does not depend on the machine's own order.
struct In {
    const uint8_t* b;
    uint8_t u8(uint32_t o) const { return b[o]; }
    uint16_t u16(uint32_t o) const { return loadLE<uint16_t>(b + o); }
    uint32_t u32(uint32_t o) const { return loadLE<uint32_t>(b + o); }
    // Goes through the unsigned read, so a stored 0xFFFFFFFF comes back as -1.
    int32_t s32(uint32_t o) const { return static_cast<int32_t>(u32(o)); }
    int64_t s64(uint32_t o) const { return loadLE<int64_t>(b + o); }
    float f32(uint32_t o) const { return loadLE<float>(b + o); }
    void bytes(uint32_t o, void* p, uint32_t n) const { std::memcpy(p, b + o, n); }
};

// Centre and station offsets.
enum : uint32_t {
    // Offsets count from the start of the image, not of a section. These first ones belong to data
    // shared by all stations and end with the ten bytes at kStartHistory, 3184 to 3193.
    kPayoutRate = 3128, kPartyKind = 3132, kPartyRotation = 3133, kJpEventsBeforeParty = 3134,
    kRunningJp = 3135, kRunningJpBonus = 3139, kRunningJpByte = 3146, kJpMeters = 3148,
    kCentreReserve = 3156, kOverflowPool = 3160, kCentreBoost = 3164, kPendingCounters = 3166,
    kLastStart = 3176, kStartHistory = 3184,
    // From here on the fields are mostly per station: base plus element size times station. The
    // credit of station 3 is at 3200 + 2 * 3 = 3206, and kUncredited follows at 3208.
    kCredit = 3200, kUncredited = 3208, kCreditOpen = 3216, kGauge = 3220, kFlagA = 3224, kStock = 3228,
    kFlagB = 3232, kJpSteps = 3236, kFlagC = 3244, kPartyQueue = 3252, kFlagD = 3296, kJpQueue = 3300,
    // The blocks touch each other: kJpQueue 3300 plus four stations of 196 bytes is 4084, and
    // kGameResult 4088 plus four of 84 is 4424. Making an element larger would run into the next
    // field.
    kStationMark = 4084, kGameResult = 4088, kStationBalance = 4424, kStationReserve = 4440,
    kSteeringCount = 4456, kSteeringUp = 4464, kBoostCount = 4468, kPendingPayout = 4476, kOverPay = 4484,
    kRunaway = 4492, kJpWon = 4500, kLastJpKind = 4504, kLastJpMeter = 4508, kReserved16 = 4516,
    kStationMode = 4532, kBetInsertHold = 4536, kBetsPerMinute = 4540, kPayoutShow = 4600,
    kHandPayTime = 4632, kHandPayAmount = 4952, kHandPayKind = 5032, kStationMeters = 5192,
    kSectionTime = 5256, kSectionValue = 5264, kSectionZero = 5268, kRateMeters = 5272, kRateTime = 5336,
    kRateValue = 5368, kDaily = 5384, kDailyStamp = 6024, kClearTime = 6344, kClearAmount = 6664,
    kClearKind = 6744, kJpHistTime = 6904, kJpHistKind = 7224, kJpHistFlag = 7264, kJpTotals = 7304,
    // Each history has three parallel tables with 16 slots per station: 128 bytes of times, 16 of
    // values and 32 of amounts. So the values start 512 bytes after the times, at 8424.
    kJpTotalsNoFlag = 7336, kJpDaily = 7352, kPhaseTime = 7912, kPhaseValue = 8424, kPhaseAmount = 8488,
    kMedalTime = 8616, kMedalValue = 9128, kMedalAmount = 9192, kReserved32 = 9320, kJpGameRecord = 9352,
};

// Four bytes including the closing 0, all of which are written and compared.
const char kMagicText[4] = {'I', 'D', 'X', 0};
// Seven characters and the terminator fill the 8 bytes exactly; a longer tag would not fit the
// fixed copy of 8.
const char kSystemTag[8] = "QD7S000";
const char kStationTag[8] = "QD7M000";

// Fills exactly 84 bytes: nineteen 32-bit values up to 76, three 16-bit values up to 82 and two
// single bytes. There is no padding, so a new field changes the stride used at kGameResult.
void writeResult(const Out& o, uint32_t at, const QdGameResult& r) {
    o.u32(at + 0, static_cast<uint32_t>(r.kind));
    o.u32(at + 4, static_cast<uint32_t>(r.symbolA));
    o.u32(at + 8, static_cast<uint32_t>(r.symbolB));
    o.u32(at + 12, static_cast<uint32_t>(r.symbolC));
    o.u32(at + 16, static_cast<uint32_t>(r.sub3));
    o.u32(at + 20, static_cast<uint32_t>(r.sub4));
    o.u32(at + 24, static_cast<uint32_t>(r.sub14));
    for (uint32_t k = 0; k < 7; ++k) o.u32(at + 28 + 4 * k, static_cast<uint32_t>(r.heldFields[k]));
    o.u32(at + 56, static_cast<uint32_t>(r.presentation));
    o.u32(at + 60, static_cast<uint32_t>(r.heldPresentation));
    o.u32(at + 64, static_cast<uint32_t>(r.presentationValue));
    o.u32(at + 68, static_cast<uint32_t>(r.heldPresentationValue));
    o.u32(at + 72, static_cast<uint32_t>(r.holdIndex));
    o.u16(at + 76, r.forcedPlayed);
    o.u16(at + 78, r.forcedCounted);
    o.u16(at + 80, r.forcedLeft);
    o.u8(at + 82, r.holdLeft);
    o.u8(at + 83, r.holdDiscarded);
}

// Mirror of writeResult. The 32-bit fields are read as signed, so negative values survive the
// round trip.
void readResult(const In& in, uint32_t at, QdGameResult& r) {
    r.kind = in.s32(at + 0);
    r.symbolA = in.s32(at + 4);
    r.symbolB = in.s32(at + 8);
    r.symbolC = in.s32(at + 12);
    r.sub3 = in.s32(at + 16);
    r.sub4 = in.s32(at + 20);
    r.sub14 = in.s32(at + 24);
    for (uint32_t k = 0; k < 7; ++k) r.heldFields[k] = in.s32(at + 28 + 4 * k);
    r.presentation = in.s32(at + 56);
    r.heldPresentation = in.s32(at + 60);
    r.presentationValue = in.s32(at + 64);
    r.heldPresentationValue = in.s32(at + 68);
    r.holdIndex = in.s32(at + 72);
    r.forcedPlayed = in.u16(at + 76);
    r.forcedCounted = in.u16(at + 78);
    r.forcedLeft = in.u16(at + 80);
    r.holdLeft = in.u8(at + 82);
    r.holdDiscarded = in.u8(at + 83);
}

void writeRegistration(const Out& o, uint32_t at, const QdJpRegistration& e) {
    // Bytes 1 to 3 and 9 to 11 belong to no field. Clearing the whole entry first keeps old
    // contents out of them, so equal registrations always give equal bytes.
    o.zero(at, 48);
    o.u8(at + 0, e.wait);
    o.u32(at + 4, static_cast<uint32_t>(e.kind));
    o.u8(at + 8, e.roulette);
    o.u32(at + 12, static_cast<uint32_t>(e.result));
    o.u32(at + 16, static_cast<uint32_t>(e.action));
    // The seven values take bytes 20 to 47, which completes the 48-byte entry.
    for (uint32_t k = 0; k < 7; ++k) o.u32(at + 20 + 4 * k, static_cast<uint32_t>(e.bonus[k]));
}

void readRegistration(const In& in, uint32_t at, QdJpRegistration& e) {
    e.wait = in.u8(at + 0);
    e.kind = in.s32(at + 4);
    e.roulette = in.u8(at + 8);
    e.result = in.s32(at + 12);
    e.action = in.s32(at + 16);
    for (uint32_t k = 0; k < 7; ++k) e.bonus[k] = in.s32(at + 20 + 4 * k);
}

// Stores 15 entries in rows of 16 slots. For station 1, entry 2 has its time at timeAt + 128 + 16,
// its value at valueAt + 16 + 2 and its amount at amountAt + 32 + 4.
void writeHistory(const Out& o, uint32_t timeAt, uint32_t valueAt, uint32_t amountAt, uint32_t i,
                  const QdPlayHistory& h) {
    for (uint32_t e = 0; e < 15; ++e) o.s64(timeAt + 128 * i + 8 * e, h.time[e]);
    // The sixteenth time slot holds the 8 spare bytes, not a time. For the medal history they
    // carry the kept selector count, so they must be written and read back.
    o.bytes(timeAt + 128 * i + 120, h.spare, 8);
    o.bytes(valueAt + 16 * i, h.value, 15);
    o.u8(valueAt + 16 * i + 15, 0);
    for (uint32_t e = 0; e < 15; ++e) o.u16(amountAt + 32 * i + 2 * e, h.amount[e]);
    o.u16(amountAt + 32 * i + 30, 0);
}

// Leaves out the sixteenth value and amount, which writeHistory always sets to 0.
void readHistory(const In& in, uint32_t timeAt, uint32_t valueAt, uint32_t amountAt, uint32_t i, QdPlayHistory& h) {
    for (uint32_t e = 0; e < 15; ++e) h.time[e] = in.s64(timeAt + 128 * i + 8 * e);
    in.bytes(timeAt + 128 * i + 120, h.spare, 8);
    in.bytes(valueAt + 16 * i, h.value, 15);
    for (uint32_t e = 0; e < 15; ++e) h.amount[e] = in.u16(amountAt + 32 * i + 2 * e);
}

// Whole seconds, so two images stamped within one second carry the same time.
int64_t now() { return plat::wallClockSeconds(); }

} // namespace

// ---- CRC, validity and the choice of copy ----

uint32_t backupImageCrc(const QdBackupImage* image) {
    // Storing and checking both come through here, so range and start value always agree. The CRC
    // field has to stay outside the range, since storing the result would otherwise change it.
    return crc32UpdateBytes(image->mBytes + kCrcBegin, kCrcLength, 0xFFFFFFFFu);
}

int64_t backupImageStamp(const QdBackupImage* image) { return In{image->mBytes}.s64(kStamp); }

// Held as a signed field but compared as unsigned; 0 stands for an image without a sequence.
uint64_t backupImageSequence(const QdBackupImage* image) {
    return static_cast<uint64_t>(In{image->mBytes}.s64(kSequence));
}

bool isBackupImageValid(const QdBackupImage* image) {
    // The magic is tested first, so an all-zero image is rejected without computing a CRC. The
    // image must not be null; chooseBackupCopy tests that before it calls.
    return std::memcmp(image->mBytes + kMagic, kMagicText, 4) == 0 &&
           In{image->mBytes}.u32(kCrc) == backupImageCrc(image);
}

bool hasBackupStationTag(const QdBackupImage* image) {
    return std::memcmp(image->mBytes + kStation, kStationTag, 8) == 0;
}

// Returns 0 or 1 for the copy to use, or -1 when neither will do. Sequences 7 and 8 give copy 1,
// while 8 and 8 give copy 0.
int32_t chooseBackupCopy(const QdBackupImage* copy0, const QdBackupImage* copy1) {
    const QdBackupImage* c[2] = {copy0, copy1};
    bool valid[2];
    for (int i = 0; i < 2; ++i) valid[i] = c[i] && isBackupImageValid(c[i]);
    // A missing or damaged copy counts as sequence 0, so it loses to any valid copy that has a
    // number.
    const uint64_t s0 = valid[0] ? backupImageSequence(c[0]) : 0;
    const uint64_t s1 = valid[1] ? backupImageSequence(c[1]) : 0;
    // One numbered copy is enough to decide here, and the time stamps are then ignored. A clock
    // that was set back therefore cannot make the older image win.
    if (s0 || s1) return s1 > s0 ? 1 : 0;
    // Reached when no valid copy has a sequence. The strict comparison starting from 0 means that
    // a stamp must be positive to count and that equal stamps keep copy 0.
    int32_t best = -1;
    int64_t bestStamp = 0;
    for (int i = 0; i < 2; ++i) {
        if (!valid[i]) continue;
        const int64_t t = backupImageStamp(c[i]);
        if (t > bestStamp) {
            best = i;
            bestStamp = t;
        }
    }
    return best;
}

// ---- image operations of the backup unit ----

void cQdUnitBackup::initImage(QdBackupImage* image) {
    // Gives an empty image with only the magic set. The CRC is not computed here; that is left to
    // stampImage.
    std::memset(image->mBytes, 0, kBackupImageSize);
    std::memcpy(image->mBytes + kMagic, kMagicText, 4);
}

// Puts every section back to its defaults but does not renew the CRC, so stampImage has to follow
// before the image is stored.
void cQdUnitBackup::resetImage(QdBackupImage* image) {
    resetSystemSection(image);
    // A cleared image keeps no state bytes of the areas either.
    std::memset(image->mBytes + kResume, 0, kResumeSize);
    // Must come after the clear above, which would otherwise wipe whatever this call writes into
    // the area.
    resetResumeRecord(image->mBytes + kResume);
    resetStationSection(image);
    std::memset(image->mBytes + kGameLog, 0, kGameLogBytes);
}

// The commit sequence at 120 is left alone: a cleared backup must still
// win over the copies written before it.
void cQdUnitBackup::resetSystemSection(QdBackupImage* image) {
    const Out o{image->mBytes};
    // Everything not set below stays 0, among it the income totals at 56 to 119, which end right
    // before the sequence.
    o.zero(kSystem, kSystemEnd - kSystem);
    o.bytes(16, kSystemTag, 8);
    // Same order as the settings array in cQdBackupDataSystem::serialize: the first byte, 5, is
    // mMaxBet at 24, the second 5 is mAttendantPayCode at 31, and the last byte is mWaveRateCode
    // at 37.
    const uint8_t settings[14] = {5, 1, 0, 1, 1, 1, 0, 5, 0, 0, 0, 0, 0, 1};
    o.bytes(24, settings, 14);
    const uint8_t volumes[6] = {12, 14, 12, 14, 8, 1};
    o.bytes(38, volumes, 6);
    // deserialize loads this byte into mClockBatteryError, so a reset image starts with that field
    // at 1.
    o.u8(44, 1);
    o.s64(48, now());
}

void cQdUnitBackup::resetStationSection(QdBackupImage* image) {
    const Out o{image->mBytes};
    // Read once, so all times in the section are equal even if the second changes during the
    // reset.
    const int64_t t = now();
    o.zero(kStation, kStationEnd - kStation);
    o.bytes(kStation, kStationTag, 8);
    for (uint32_t i = 0; i < N; ++i) o.u8(kPayoutRate + i, 84);
    for (uint32_t k = 0; k < 7; ++k) o.u8(kRunningJpBonus + k, 2);
    // The first meter is loaded as mRenzilJpAmount and the second, 4 bytes on, as mVesnaJpAmount.
    o.f32(kJpMeters, 300.0f);
    o.f32(kJpMeters + 4, 200.0f);
    o.f32(kCentreReserve, 500.0f);
    o.f32(kOverflowPool, 300.0f);
    o.s64(kLastStart, t);
    for (uint32_t i = 0; i < N; ++i) {
        o.u8(kCreditOpen + i, 1);
        o.u8(kFlagA + i, 1);
        o.u8(kFlagB + i, 1);
        o.u8(kFlagC + 2 * i, 1);
        o.u8(kFlagC + 2 * i + 1, 1);
        // Each queue is ten slots and a count. It starts with its own station number as the single
        // entry: station 2 gets 2, then nine bytes of 255 for empty slots, then the count 1.
        o.u8(kPartyQueue + 11 * i, i);
        for (uint32_t k = 1; k < 10; ++k) o.u8(kPartyQueue + 11 * i + k, 255);
        o.u8(kPartyQueue + 11 * i + 10, 1);
        o.u8(kFlagD + i, 1);
        // An unused registration is not all zero: wait is 255 and each bonus is 2. The count byte
        // behind the four entries stays 0 from the clear, so the queue is empty.
        QdJpRegistration empty{};
        empty.wait = 255;
        for (int32_t& b : empty.bonus) b = 2;
        for (uint32_t e = 0; e < 4; ++e) writeRegistration(o, kJpQueue + 196 * i + 48 * e, empty);
        o.u8(kStationMark + i, 1);
        const uint32_t r = kGameResult + 84 * i;
        // Offset 0 is kind and offset 28 is heldFields[0]; the line below sets the three symbols
        // and heldFields[1] to [3]. The held half thus starts with the same values as the current
        // one.
        for (uint32_t off : {0u, 28u}) o.u32(r + off, 15);
        for (uint32_t off : {4u, 8u, 12u, 32u, 36u, 40u}) o.u32(r + off, 1);
        o.f32(kStationReserve + 4 * i, 100.0f);
        o.s64(kRateTime + 8 * i, t);
        // Only the first of the ten daily entries gets a time; the other nine keep 0.
        o.s64(kDailyStamp + 80 * i, t);
    }
    o.s64(kSectionTime, t);
    plat::LocalTime lt{};
    plat::toLocalTime(t, &lt);
    // The seed comes from the time of day alone: 12:34:56 gives (34 + 100) * 100 + 56 + 12 =
    // 13468. It also reseeds the shared gRandom, so later draws elsewhere continue from this
    // point.
    gRandom.setSeed(static_cast<uint32_t>((lt.minute + 100) * 100 + lt.second + lt.hour));
    for (uint32_t i = 0; i < N; ++i) {
        // Three draws per station in a fixed order; adding or moving one changes the values of all
        // stations after it.
        const uint32_t r1 = gRandom.next(), r2 = gRandom.next(), r3 = gRandom.next();
        // Gives 40 to 80: a draw of 100 leaves 18 after the division by 41, so the gauge starts at
        // 58. The two steps below start at 1 to 3 and at 1 or 2.
        o.u8(kGauge + i, 40 + r1 % 41);
        o.u8(kJpSteps + 2 * i, 1 + r2 % 3);
        o.u8(kJpSteps + 2 * i + 1, 1 + r3 % 2);
    }
}

void cQdUnitBackup::stampImage(QdBackupImage* image) {
    const Out o{image->mBytes};
    // Time and sequence are set before the CRC. Any later write inside the checked range would
    // make the image fail isBackupImageValid.
    o.s64(kStamp, now());
    const uint64_t seq = backupImageSequence(image);
    // The sequence never wraps to 0, which would mean "none".
    if (seq != ~uint64_t(0)) o.s64(kSequence, static_cast<int64_t>(seq + 1));
    o.u32(kCrc, backupImageCrc(image));
}

// ---- the record objects ----

cQdBackupDataSystem::cQdBackupDataSystem() : mTag("QD7S000") {}

// Leaves the tag at 16 as it is; resetSystemSection is what puts it there.
void cQdBackupDataSystem::serialize(QdBackupImage* image) const {
    const Out o{image->mBytes};
    // The position in this array is the byte position from 24 on. deserialize lists the same
    // members in the same order, and swapping two in only one of them would exchange settings on
    // the next load.
    const int32_t settings[14] = {mMaxBet, mRenzilJpInitialCode, mVesnaJpInitialCode, mRenzilJpMaxCode,
                                  mVesnaJpMaxCode, mMaxCreditCode, mContinuousPayoutCode, mAttendantPayCode,
                                  mReservedSetting, mMorningService, mMorningValidBetsCode, mMorningRateCode,
                                  mWaveValidBetsCode, mWaveRateCode};
    // One byte per setting, so only 0 to 255 survive the round trip.
    for (uint32_t k = 0; k < 14; ++k) o.u8(24 + k, static_cast<uint32_t>(settings[k]));
    o.bytes(38, mVolume, 6);
    o.u8(44, static_cast<uint32_t>(mClockBatteryError));
    o.s64(48, mResetTime);
    // The image orders the totals by meter first and station second, the reverse of the array in
    // memory. mTotalIncome[2][1] lies at 56 + 16 + 8 = 80.
    for (uint32_t m = 0; m < 4; ++m)
        for (uint32_t s = 0; s < N; ++s) o.u32(56 + 16 * m + 4 * s, mTotalIncome[s][m]);
}

// Makes no check of its own and takes the bytes as they are; testing the image is the task of
// isBackupImageValid.
void cQdBackupDataSystem::deserialize(const QdBackupImage* image) {
    const In in{image->mBytes};
    int32_t* settings[14] = {&mMaxBet, &mRenzilJpInitialCode, &mVesnaJpInitialCode, &mRenzilJpMaxCode,
                             &mVesnaJpMaxCode, &mMaxCreditCode, &mContinuousPayoutCode, &mAttendantPayCode,
                             &mReservedSetting, &mMorningService, &mMorningValidBetsCode, &mMorningRateCode,
                             &mWaveValidBetsCode, &mWaveRateCode};
    for (uint32_t k = 0; k < 14; ++k) *settings[k] = in.u8(24 + k);
    in.bytes(38, mVolume, 6);
    mClockBatteryError = in.u8(44);
    mResetTime = in.s64(48);
    for (uint32_t m = 0; m < 4; ++m)
        for (uint32_t s = 0; s < N; ++s) mTotalIncome[s][m] = in.u32(56 + 16 * m + 4 * s);
}

cQdBackupDataCenter::cQdBackupDataCenter() : mTag("HVTC000") {}

// Covers only the shared part of the station section, from 3128 to 3193. The per-station part
// belongs to cQdBackupDataSatellite, and the two can be written in either order.
void cQdBackupDataCenter::serialize(QdBackupImage* image) const {
    const Out o{image->mBytes};
    o.bytes(kPayoutRate, mPayoutRate, 4);
    o.u8(kPartyKind, static_cast<uint32_t>(mPartyKind));
    o.u8(kPartyRotation, mPartyRotation);
    o.u8(kJpEventsBeforeParty, mJpEventsBeforeParty);
    for (uint32_t k = 0; k < 4; ++k) o.u8(kRunningJp + k, static_cast<uint32_t>(mRunningJp[k]));
    // Seven bytes from 3139 to 3145; kRunningJpByte follows directly at 3146.
    for (uint32_t k = 0; k < 7; ++k) o.u8(kRunningJpBonus + k, static_cast<uint32_t>(mRunningJpBonus[k]));
    o.u8(kRunningJpByte, mRunningJpByte);
    o.f32(kJpMeters, mRenzilJpAmount);
    o.f32(kJpMeters + 4, mVesnaJpAmount);
    o.f32(kCentreReserve, mJpInitialStock);
    o.f32(kOverflowPool, mMainStock);
    o.u16(kCentreBoost, mCenterBoostCount);
    o.u16(kPendingCounters, mPendingCounterIn);
    o.u16(kPendingCounters + 2, mPendingCounterOut);
    o.s64(kLastStart, mLastStartTime);
    for (uint32_t d = 0; d < 10; ++d) o.u8(kStartHistory + d, mPowerOnDays[d]);
}

// Signed members stored as one byte come back as 0 to 255, so a -1 in memory would return as 255.
void cQdBackupDataCenter::deserialize(const QdBackupImage* image) {
    const In in{image->mBytes};
    in.bytes(kPayoutRate, mPayoutRate, 4);
    mPartyKind = in.u8(kPartyKind);
    mPartyRotation = in.u8(kPartyRotation);
    mJpEventsBeforeParty = in.u8(kJpEventsBeforeParty);
    for (uint32_t k = 0; k < 4; ++k) mRunningJp[k] = in.u8(kRunningJp + k);
    for (uint32_t k = 0; k < 7; ++k) mRunningJpBonus[k] = in.u8(kRunningJpBonus + k);
    mRunningJpByte = in.u8(kRunningJpByte);
    mRenzilJpAmount = in.f32(kJpMeters);
    mVesnaJpAmount = in.f32(kJpMeters + 4);
    mJpInitialStock = in.f32(kCentreReserve);
    mMainStock = in.f32(kOverflowPool);
    mCenterBoostCount = in.u16(kCentreBoost);
    mPendingCounterIn = in.u16(kPendingCounters);
    mPendingCounterOut = in.u16(kPendingCounters + 2);
    mLastStartTime = in.s64(kLastStart);
    for (uint32_t d = 0; d < 10; ++d) mPowerOnDays[d] = in.u8(kStartHistory + d);
}

cQdBackupDataSatellite::cQdBackupDataSatellite() : mTag("HVTS000") {}

// The timers have no field of their own: four floats share the 16 reserved bytes. memcpy avoids an
// unaligned or wrongly typed access, and the mask maps station 5 to 1 instead of reading past the
// block.
float cQdBackupDataSatellite::getIdleTimer(uint32_t s) const {
    float t;
    std::memcpy(&t, mReserved16 + 4 * (s & 3), 4);
    return t;
}

// serialize copies the block unchanged, so a timer set here is saved with the image. Its bytes are
// in the machine's own order, unlike the fields written through Out.
void cQdBackupDataSatellite::setIdleTimer(uint32_t s, float seconds) { std::memcpy(mReserved16 + 4 * (s & 3), &seconds, 4); }

namespace {

// Four stations of 3 bytes take bytes 4 to 15 of the block.
constexpr uint32_t kKeptRunsAt = 4;   // in the 32-byte reserved block
// The largest number that fits in 12 bits, 4095.
constexpr int32_t kKeptRunMax = 0xFFF;

// Three little-endian bytes hold two 12-bit numbers, the count in the low half. Bytes 34 12 05 in
// hex make 0x051234, so the count is 0x234 = 564 and booked is 0x051 = 81. Either pointer may be
// null if that half is not wanted.
void unpackKeptRun(const uint8_t* b, int32_t* count, int32_t* booked) {
    const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    if (count) *count = int32_t(v & 0xFFF);
    if (booked) *booked = int32_t(v >> 12);
}

} // namespace

void cQdBackupDataSatellite::getKeptHopperRun(uint32_t s, int32_t* count, int32_t* booked) const {
    unpackKeptRun(mReserved32 + kKeptRunsAt + 3 * (s & 3), count, booked);
}

void cQdBackupDataSatellite::setKeptHopperRun(uint32_t s, int32_t count, int32_t booked) {
    // Negative values become 0 and larger ones 4095. Without the limit a count of 4096 would spill
    // into the booked half.
    const auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > kKeptRunMax ? kKeptRunMax : v); };
    // A count of 300 and a booked value of 2 give 0x212C, stored as the bytes 2C 21 00.
    const uint32_t v = clamp(count) | clamp(booked) << 12;
    uint8_t* b = mReserved32 + kKeptRunsAt + 3 * (s & 3);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
}

// Taken from the first two spare bytes of the medal history, low byte first. writeHistory and
// readHistory carry them along, so no separate field is needed.
int32_t cQdBackupDataSatellite::getKeptSelectorCount(uint32_t s) const {
    const uint8_t* b = mMedalHistory[s & 3].spare;
    return int32_t(b[0] | b[1] << 8);
}

// Limits the count to what two bytes hold, so 70000 is kept as 65535. The other spare bytes are
// not touched.
void cQdBackupDataSatellite::setKeptSelectorCount(uint32_t s, int32_t count) {
    const uint32_t v = uint32_t(count < 0 ? 0 : count > 0xFFFF ? 0xFFFF : count);
    uint8_t* b = mMedalHistory[s & 3].spare;
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

// Gives the same values as the two getters above, but from a raw image, with no record object
// needed. If the packing or the place of these bytes changes, it must follow.
void readKeptForLink(const QdBackupImage* image, QdKeptForLink* kept) {
    for (uint32_t s = 0; s < kBackupStations; ++s) {
        // For station 2 the run lies at 9320 + 4 + 6 = 9330, and its selector count at 8616 + 256
        // + 120 = 8992.
        unpackKeptRun(image->mBytes + kReserved32 + kKeptRunsAt + 3 * s, &kept->runCount[s], &kept->runBooked[s]);
        // Where the medal history's spare bytes lie: after its 15 times.
        const uint8_t* b = image->mBytes + kMedalTime + 128 * s + 120;
        kept->selectorCount[s] = int32_t(b[0] | b[1] << 8);
    }
}

// Writes the per-station part field by field, so the image does not depend on how the compiler
// lays out the members. Each offset and stride here has its counterpart in deserialize.
void cQdBackupDataSatellite::serialize(QdBackupImage* image) const {
    const Out o{image->mBytes};
    for (uint32_t i = 0; i < N; ++i) {
        o.u16(kCredit + 2 * i, mCredit[i]);
        o.u16(kUncredited + 2 * i, mUncredited[i]);
        o.u8(kCreditOpen + i, mCreditOpen[i]);
        o.u8(kGauge + i, mJpStepGauge[i]);
        o.u8(kFlagA + i, mFlagA[i]);
        o.u8(kStock + i, mStock[i]);
        o.u8(kFlagB + i, mFlagB[i]);
        o.bytes(kJpSteps + 2 * i, mKeys[i], 2);
        o.bytes(kFlagC + 2 * i, mFlagC[i], 2);
        o.bytes(kPartyQueue + 11 * i, mPartyQueue[i].wait, 10);
        // The cast keeps the bit pattern of the signed count, and the int8_t cast on loading
        // restores it: -1 is stored as 255 and comes back as -1.
        o.u8(kPartyQueue + 11 * i + 10, static_cast<uint8_t>(mPartyQueue[i].count));
        o.u8(kFlagD + i, mFlagD[i]);
        for (uint32_t e = 0; e < 4; ++e) writeRegistration(o, kJpQueue + 196 * i + 48 * e, mJpQueue[i].entry[e]);
        o.u8(kJpQueue + 196 * i + 192, static_cast<uint8_t>(mJpQueue[i].count));
        // Four entries of 48 bytes and the count take 193 bytes; these three zeros complete the
        // stride of 196.
        o.zero(kJpQueue + 196 * i + 193, 3);
        o.u8(kStationMark + i, mStationMark[i]);
        writeResult(o, kGameResult + 84 * i, mGameResult[i]);
        o.f32(kStationBalance + 4 * i, mWaveStock[i]);
        o.f32(kStationReserve + 4 * i, mShootingStock[i]);
        o.u16(kSteeringCount + 2 * i, mSteeringCount[i]);
        o.u8(kSteeringUp + i, mSteeringUp[i]);
        o.u16(kBoostCount + 2 * i, mBoostCount[i]);
        o.u16(kPendingPayout + 2 * i, mPendingPayout[i]);
        o.u16(kOverPay + 2 * i, mOverPayCount[i]);
        o.u16(kRunaway + 2 * i, mRunawayCount[i]);
        o.u8(kJpWon + i, mJpWon[i]);
        o.u8(kLastJpKind + i, static_cast<uint32_t>(mLastJpKind[i]));
        o.u16(kLastJpMeter + 2 * i, mLastJpMeter[i]);
        o.u8(kStationMode + i, mStationMode[i]);
        o.u8(kBetInsertHold + i, mBetInsertHold[i]);
        o.bytes(kBetsPerMinute + 15 * i, mBetsPerMinute[i], 15);
        o.bytes(kPayoutShow + 8 * i, mPayoutShow[i], 8);
        // Only the first two hand payments of a station are kept.
        for (uint32_t e = 0; e < 10; ++e) {
            // The image has ten slots per station. Slots 2 to 9 are overwritten with zeros, so
            // nothing old stays there, and mHandPay is read only at 0 and 1.
            const bool kept = e < 2;
            o.s64(kHandPayTime + 80 * i + 8 * e, kept ? mHandPay[i].time[e] : 0);
            o.u16(kHandPayAmount + 20 * i + 2 * e, kept ? mHandPay[i].amount[e] : 0);
            o.u32(kHandPayKind + 40 * i + 4 * e, kept ? static_cast<uint32_t>(mHandPay[i].kind[e]) : 0);
        }
        // Both tables are ordered by meter first: meter 2 of station 1 in the section table is at
        // 5192 + 32 + 4 = 5228.
        for (uint32_t m = 0; m < 4; ++m) {
            o.u32(kStationMeters + 16 * m + 4 * i, mSectionIncome[i][m]);
            o.u32(kRateMeters + 16 * m + 4 * i, mRateIncome[i].income[m]);
        }
        o.s64(kRateTime + 8 * i, mRateIncome[i].start);
        o.u32(kRateValue + 4 * i, static_cast<uint32_t>(mRateIncome[i].reason));
        const QdDailyIncome& d = mDailyIncome[i];
        // Four tables of 160 bytes follow each other, one per kind of income, with 40 bytes per
        // station. Entry 3 of out for station 1 is at 5384 + 160 + 40 + 12 = 5596.
        for (uint32_t e = 0; e < 10; ++e) {
            o.u32(kDaily + 0 * 160 + 40 * i + 4 * e, d.in[e]);
            o.u32(kDaily + 1 * 160 + 40 * i + 4 * e, d.out[e]);
            o.u32(kDaily + 2 * 160 + 40 * i + 4 * e, d.inDoubleUp[e]);
            o.u32(kDaily + 3 * 160 + 40 * i + 4 * e, d.outDoubleUp[e]);
            o.s64(kDailyStamp + 80 * i + 8 * e, d.stamp[e]);
            const QdCreditClearHistory& c = mCreditClearHistory[i];
            o.s64(kClearTime + 80 * i + 8 * e, c.time[e]);
            o.u16(kClearAmount + 20 * i + 2 * e, c.amount[e]);
            o.u32(kClearKind + 40 * i + 4 * e, static_cast<uint32_t>(c.kind[e]));
            const QdJpHistory& h = mJpHistory[i];
            o.s64(kJpHistTime + 80 * i + 8 * e, h.time[e]);
            o.u8(kJpHistKind + 10 * i + e, static_cast<uint32_t>(h.kind[e]));
            o.u8(kJpHistFlag + 10 * i + e, static_cast<uint32_t>(h.flag[e]));
        }
        for (uint32_t k = 0; k < 2; ++k) {
            o.u32(kJpTotals + 8 * i + 4 * k, mJpCount[i].count[k]);
            o.u16(kJpTotalsNoFlag + 4 * i + 2 * k, mJpCount[i].countWithoutFlag[k]);
        }
        o.bytes(kJpDaily + 140 * i, mJpDays[i], 140);
        writeHistory(o, kPhaseTime, kPhaseValue, kPhaseAmount, i, mPhaseHistory[i]);
        writeHistory(o, kMedalTime, kMedalValue, kMedalAmount, i, mMedalHistory[i]);
        o.bytes(kJpGameRecord + 20 * i, mJpGameRecord[i], 20);
    }
    // These blocks hold data of all four stations at once, the idle timers here and the kept runs
    // in mReserved32, so they are written once, outside the loop.
    o.bytes(kReserved16, mReserved16, 16);
    o.s64(kSectionTime, mSection.start);
    o.u32(kSectionValue, static_cast<uint32_t>(mSection.reason));
    // Fills the 4 bytes between the reason and the rate meters; deserialize does not read them.
    o.u32(kSectionZero, 0);
    o.bytes(kReserved32, mReserved32, 32);
}

// Reads back what serialize wrote, except for the opening marks and flags, which are set at the
// end of each pass instead. The image is not checked here.
void cQdBackupDataSatellite::deserialize(const QdBackupImage* image) {
    const In in{image->mBytes};
    for (uint32_t i = 0; i < N; ++i) {
        mCredit[i] = in.u16(kCredit + 2 * i);
        mUncredited[i] = in.u16(kUncredited + 2 * i);
        mJpStepGauge[i] = in.u8(kGauge + i);
        mStock[i] = in.u8(kStock + i);
        in.bytes(kJpSteps + 2 * i, mKeys[i], 2);
        in.bytes(kPartyQueue + 11 * i, mPartyQueue[i].wait, 10);
        mPartyQueue[i].count = static_cast<int8_t>(in.u8(kPartyQueue + 11 * i + 10));
        for (uint32_t e = 0; e < 4; ++e) readRegistration(in, kJpQueue + 196 * i + 48 * e, mJpQueue[i].entry[e]);
        mJpQueue[i].count = static_cast<int8_t>(in.u8(kJpQueue + 196 * i + 192));
        readResult(in, kGameResult + 84 * i, mGameResult[i]);
        mWaveStock[i] = in.f32(kStationBalance + 4 * i);
        mShootingStock[i] = in.f32(kStationReserve + 4 * i);
        mSteeringCount[i] = in.u16(kSteeringCount + 2 * i);
        mSteeringUp[i] = in.u8(kSteeringUp + i);
        mBoostCount[i] = in.u16(kBoostCount + 2 * i);
        mPendingPayout[i] = in.u16(kPendingPayout + 2 * i);
        mOverPayCount[i] = in.u16(kOverPay + 2 * i);
        mRunawayCount[i] = in.u16(kRunaway + 2 * i);
        mJpWon[i] = in.u8(kJpWon + i);
        mLastJpKind[i] = in.u8(kLastJpKind + i);
        mLastJpMeter[i] = in.u16(kLastJpMeter + 2 * i);
        mStationMode[i] = in.u8(kStationMode + i);
        mBetInsertHold[i] = in.u8(kBetInsertHold + i);
        in.bytes(kBetsPerMinute + 15 * i, mBetsPerMinute[i], 15);
        in.bytes(kPayoutShow + 8 * i, mPayoutShow[i], 8);
        // Only the two payments that serialize keeps are read; the remaining slots in the image
        // are zeros.
        for (uint32_t e = 0; e < 2; ++e) {
            mHandPay[i].time[e] = in.s64(kHandPayTime + 80 * i + 8 * e);
            mHandPay[i].amount[e] = in.u16(kHandPayAmount + 20 * i + 2 * e);
            mHandPay[i].kind[e] = in.s32(kHandPayKind + 40 * i + 4 * e);
        }
        for (uint32_t m = 0; m < 4; ++m) {
            mSectionIncome[i][m] = in.u32(kStationMeters + 16 * m + 4 * i);
            mRateIncome[i].income[m] = in.u32(kRateMeters + 16 * m + 4 * i);
        }
        mRateIncome[i].start = in.s64(kRateTime + 8 * i);
        mRateIncome[i].reason = in.s32(kRateValue + 4 * i);
        QdDailyIncome& d = mDailyIncome[i];
        for (uint32_t e = 0; e < 10; ++e) {
            d.in[e] = in.u32(kDaily + 0 * 160 + 40 * i + 4 * e);
            d.out[e] = in.u32(kDaily + 1 * 160 + 40 * i + 4 * e);
            d.inDoubleUp[e] = in.u32(kDaily + 2 * 160 + 40 * i + 4 * e);
            d.outDoubleUp[e] = in.u32(kDaily + 3 * 160 + 40 * i + 4 * e);
            d.stamp[e] = in.s64(kDailyStamp + 80 * i + 8 * e);
            QdCreditClearHistory& c = mCreditClearHistory[i];
            c.time[e] = in.s64(kClearTime + 80 * i + 8 * e);
            c.amount[e] = in.u16(kClearAmount + 20 * i + 2 * e);
            c.kind[e] = in.s32(kClearKind + 40 * i + 4 * e);
            QdJpHistory& h = mJpHistory[i];
            h.time[e] = in.s64(kJpHistTime + 80 * i + 8 * e);
            h.kind[e] = in.u8(kJpHistKind + 10 * i + e);
            h.flag[e] = in.u8(kJpHistFlag + 10 * i + e);
        }
        for (uint32_t k = 0; k < 2; ++k) {
            mJpCount[i].count[k] = in.u32(kJpTotals + 8 * i + 4 * k);
            mJpCount[i].countWithoutFlag[k] = in.u16(kJpTotalsNoFlag + 4 * i + 2 * k);
        }
        in.bytes(kJpDaily + 140 * i, mJpDays[i], 140);
        readHistory(in, kPhaseTime, kPhaseValue, kPhaseAmount, i, mPhaseHistory[i]);
        // Also brings back the spare bytes, and with them the kept selector count.
        readHistory(in, kMedalTime, kMedalValue, kMedalAmount, i, mMedalHistory[i]);
        in.bytes(kJpGameRecord + 20 * i, mJpGameRecord[i], 20);
        // These always start at 1, whatever the image holds.
        mCreditOpen[i] = mFlagA[i] = mFlagB[i] = mFlagD[i] = mStationMark[i] = 1;
        mFlagC[i][0] = mFlagC[i][1] = 1;
    }
    // Restores the idle timers, as the copy of mReserved32 below restores the kept runs.
    in.bytes(kReserved16, mReserved16, 16);
    mSection.start = in.s64(kSectionTime);
    mSection.reason = in.s32(kSectionValue);
    in.bytes(kReserved32, mReserved32, 32);
}

// Adds just an opening and a closing group marker, so the list shows the group without entries.
// The two must stay paired, and properties added later belong between them.
void cQdBackupDataGameLog::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "ゲームログデータ");
    list->addMarker(PT_GROUPEND, nullptr);
}

// The log is copied as one opaque block, with no conversion of byte order. mData must hold at
// least kGameLogBytes.
void cQdBackupDataGameLog::serialize(QdBackupImage* image) const {
    std::memcpy(image->mBytes + kGameLog, mData, kGameLogBytes);
}

void cQdBackupDataGameLog::deserialize(const QdBackupImage* image) {
    std::memcpy(mData, image->mBytes + kGameLog, kGameLogBytes);
}
