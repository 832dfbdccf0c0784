// The backup image: reset values and field offsets against the layout
// tables, the CRC against zlib's, validity and the choice between copies,
// and the serialisers' round trip.
#include "engine/collision/KxRandom.h"
#include "engine/core/KxCrc.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>
#include <zlib.h>

namespace {

// A stretch of bytes the reset is expected to leave at an image offset. Only the first size bytes
// count; the longest run used has 28, so a longer one than 32 would need a larger array.
struct ResetRun {
    uint32_t offset, size;
    uint8_t bytes[32];
};

// From backup_reset_golden.py, written from the image's layout tables.
const ResetRun kResetRuns[] = {
    {16, 8, {0x51, 0x44, 0x37, 0x53, 0x30, 0x30, 0x30, 0x00}},
    {24, 14, {0x05, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
    {38, 6, {0x0C, 0x0E, 0x0C, 0x0E, 0x08, 0x01}},
    {44, 1, {0x01}},
    {3088, 8, {0x51, 0x44, 0x37, 0x4D, 0x30, 0x30, 0x30, 0x00}},
    {3128, 4, {0x54, 0x54, 0x54, 0x54}},
    {3139, 7, {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}},
    {3148, 8, {0x00, 0x00, 0x96, 0x43, 0x00, 0x00, 0x48, 0x43}},
    {3156, 4, {0x00, 0x00, 0xFA, 0x43}},
    {3160, 4, {0x00, 0x00, 0x96, 0x43}},
    {3216, 4, {0x01, 0x01, 0x01, 0x01}},
    {3224, 4, {0x01, 0x01, 0x01, 0x01}},
    {3232, 4, {0x01, 0x01, 0x01, 0x01}},
    {3244, 8, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}},
    {3252, 11, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    {3263, 11, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    {3274, 11, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    {3285, 11, {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    {3296, 4, {0x01, 0x01, 0x01, 0x01}},
    {3300, 1, {0xFF}},
    {3320, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3348, 1, {0xFF}},
    {3368, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3396, 1, {0xFF}},
    {3416, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3444, 1, {0xFF}},
    {3464, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3496, 1, {0xFF}},
    {3516, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3544, 1, {0xFF}},
    {3564, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3592, 1, {0xFF}},
    {3612, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3640, 1, {0xFF}},
    {3660, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3692, 1, {0xFF}},
    {3712, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3740, 1, {0xFF}},
    {3760, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3788, 1, {0xFF}},
    {3808, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3836, 1, {0xFF}},
    {3856, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3888, 1, {0xFF}},
    {3908, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3936, 1, {0xFF}},
    {3956, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {3984, 1, {0xFF}},
    {4004, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {4032, 1, {0xFF}},
    {4052, 28, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {4084, 4, {0x01, 0x01, 0x01, 0x01}},
    {4088, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4092, 4, {0x01, 0x00, 0x00, 0x00}},
    {4096, 4, {0x01, 0x00, 0x00, 0x00}},
    {4100, 4, {0x01, 0x00, 0x00, 0x00}},
    {4116, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4120, 4, {0x01, 0x00, 0x00, 0x00}},
    {4124, 4, {0x01, 0x00, 0x00, 0x00}},
    {4128, 4, {0x01, 0x00, 0x00, 0x00}},
    {4172, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4176, 4, {0x01, 0x00, 0x00, 0x00}},
    {4180, 4, {0x01, 0x00, 0x00, 0x00}},
    {4184, 4, {0x01, 0x00, 0x00, 0x00}},
    {4200, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4204, 4, {0x01, 0x00, 0x00, 0x00}},
    {4208, 4, {0x01, 0x00, 0x00, 0x00}},
    {4212, 4, {0x01, 0x00, 0x00, 0x00}},
    {4256, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4260, 4, {0x01, 0x00, 0x00, 0x00}},
    {4264, 4, {0x01, 0x00, 0x00, 0x00}},
    {4268, 4, {0x01, 0x00, 0x00, 0x00}},
    {4284, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4288, 4, {0x01, 0x00, 0x00, 0x00}},
    {4292, 4, {0x01, 0x00, 0x00, 0x00}},
    {4296, 4, {0x01, 0x00, 0x00, 0x00}},
    {4340, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4344, 4, {0x01, 0x00, 0x00, 0x00}},
    {4348, 4, {0x01, 0x00, 0x00, 0x00}},
    {4352, 4, {0x01, 0x00, 0x00, 0x00}},
    {4368, 4, {0x0F, 0x00, 0x00, 0x00}},
    {4372, 4, {0x01, 0x00, 0x00, 0x00}},
    {4376, 4, {0x01, 0x00, 0x00, 0x00}},
    {4380, 4, {0x01, 0x00, 0x00, 0x00}},
    {4440, 16, {0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC8, 0x42}},
};
// Offsets of the eight-byte times that the reset sets to the current wall clock. They cannot stand
// in the table of fixed bytes, as their value depends on the clock.
const uint32_t kResetTimes[] = {48, 3176, 5256, 5336, 5344, 5352, 5360, 6024, 6104, 6184, 6264};
// The next three lists hold the bytes filled from random draws, one per station; index i of each
// belongs to the same station and to the same group of three draws.
const uint32_t kResetGauges[] = {3220, 3221, 3222, 3223};
const uint32_t kResetSteps0[] = {3236, 3238, 3240, 3242};
const uint32_t kResetSteps1[] = {3237, 3239, 3241, 3243};

// Hour, minute and second are all different from zero, so each one has a share in the seed. With
// UTC as local time the seed is (25 + 100) * 100 + 47 + 3 = 12550.
constexpr int64_t kNow = 1767225600 + 3 * 3600 + 25 * 60 + 47;   // a fixed wall clock

// Gives each test an image of its own on the heap. b is initialised from img and must therefore
// stay declared after it.
struct Image : testing::Test {
    std::unique_ptr<QdBackupImage> img = std::make_unique<QdBackupImage>();
    uint8_t* b = img->mBytes;
    // The copy through memcpy avoids reading an int64_t through a byte pointer, which could break
    // alignment and aliasing rules. Values are in the machine's own byte order.
    int64_t s64(uint32_t at) const {
        int64_t v;
        std::memcpy(&v, b + at, 8);
        return v;
    }
    void putS64(uint32_t at, int64_t v) { std::memcpy(b + at, &v, 8); }
};

// Builds a map of what each byte should be and compares the whole image with it. Zero ranges are
// laid down first, then the fixed runs, then the marks for times and random bytes; later entries
// replace earlier ones, so the order matters.
TEST_F(Image, ResetWritesTheTablesValuesAndLeavesTheSequence) {
    plat::ManualClock clock(1000000000ull, kNow);
    plat::ScopedClock use(&clock);
    // A filler that is not zero shows up any byte the reset should have cleared but did not touch.
    std::memset(b, 0xEE, kBackupImageSize);
    // The sequence must survive a reset: if it fell back, an older copy with a greater sequence
    // would win the choice between the copies.
    putS64(qdimage::kSequence, 4242);
    cQdUnitBackup::resetImage(img.get());

    // Values from 0 up are compared byte for byte. -2 marks a time and -3 a random byte, which are
    // checked on their own further down.
    std::vector<int> expected(kBackupImageSize, -1);   // -1: not checked here
    // Stops at 120, where the sequence lies, since the reset must not clear that.
    for (uint32_t i = 16; i < 120; ++i) expected[i] = 0;
    for (uint32_t i = 3088; i < 9976; ++i) expected[i] = 0;
    for (uint32_t i = 528; i < 3088; ++i) expected[i] = 0;            // resume record cleared
    for (uint32_t i = 9976; i < 9976 + 4776; ++i) expected[i] = 0;    // game log cleared
    for (const ResetRun& r : kResetRuns)
        for (uint32_t k = 0; k < r.size; ++k) expected[r.offset + k] = r.bytes[k];
    for (uint32_t t : kResetTimes)
        for (uint32_t k = 0; k < 8; ++k) expected[t + k] = -2;
    for (uint32_t g : kResetGauges) expected[g] = -3;
    for (uint32_t g : kResetSteps0) expected[g] = -3;
    for (uint32_t g : kResetSteps1) expected[g] = -3;
    // A byte marked negative is skipped here, so bytes left at -1 are not covered by this test at
    // all, apart from the two looked at below.
    for (uint32_t i = 0; i < kBackupImageSize; ++i) {
        if (expected[i] >= 0) {
            ASSERT_EQ(b[i], expected[i]) << "offset " << i;
        }
    }
    for (uint32_t t : kResetTimes) EXPECT_EQ(s64(t), kNow) << "time at " << t;
    EXPECT_EQ(s64(qdimage::kSequence), 4242);
    EXPECT_EQ(b[9976 + 4776], 0xEE);   // the game log's unwritten tail is left

    // The random fields: the game's generator seeded from the local time.
    const time_t t = kNow;
    tm lt;
    localtime_r(&t, &lt);
    // This repeats the seed formula of the reset and must change together with it. It uses local
    // time, so the seed depends on the machine's time zone, but both sides see the same zone.
    KxRandom r(static_cast<uint32_t>((lt.tm_min + 100) * 100 + lt.tm_sec + lt.tm_hour));
    for (uint32_t i = 0; i < 4; ++i) {
        // Three draws per station in this order: gauge, first step, second step. Drawing all the
        // gauges first would use the same numbers for other fields and fail.
        const uint32_t r1 = r.next(), r2 = r.next(), r3 = r.next();
        // The ranges are 40 to 80 for the gauge, 1 to 3 for the first step and 1 to 2 for the
        // second. A draw of 100, for example, gives 40 + 100 % 41 = 58.
        EXPECT_EQ(b[kResetGauges[i]], 40 + r1 % 41);
        EXPECT_EQ(b[kResetSteps0[i]], 1 + r2 % 3);
        EXPECT_EQ(b[kResetSteps1[i]], 1 + r3 % 2);
    }
    EXPECT_EQ(gRandom.w, r.w);   // the reset leaves the generator where its draws ended
}

TEST_F(Image, InitWritesTheMagicAndZeroes) {
    std::memset(b, 0xEE, kBackupImageSize);
    cQdUnitBackup::initImage(img.get());
    // Four bytes are compared, so the zero after the three letters is part of the magic.
    EXPECT_EQ(std::memcmp(b, "IDX\0", 4), 0);
    for (uint32_t i = 4; i < kBackupImageSize; ++i) ASSERT_EQ(b[i], 0) << i;
}

// zlib inverts its result at the end and the image's CRC does not, so each comparison inverts
// zlib's value once more to undo that.
TEST_F(Image, CrcIsZlibsWithoutTheFinalInversion) {
    uint32_t x = 99;
    // A simple generator fills the image with mixed bytes; the top byte of its state is used, as
    // the low bits of such a generator repeat quickly. The overflow of the unsigned product is
    // intended.
    for (uint32_t i = 0; i < kBackupImageSize; ++i) b[i] = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    // The CRC covers 16104 bytes from offset 16, that is up to and including 16119. The magic and
    // the stamp lie before this range and the stored CRC right after it.
    EXPECT_EQ(backupImageCrc(img.get()), ~static_cast<uint32_t>(crc32(0, b + 16, 16104)));
    // The lengths lie on both sides of 8 and 16 and the starts are partly unaligned, to catch
    // mistakes at the edges of blocks. With length 0 zlib gives 0, whose inverse 0xFFFFFFFF is
    // just the start value handed back unchanged.
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u, 16104u}) {
        for (uint32_t start : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << n << " from " << start);
            const uint32_t z = ~static_cast<uint32_t>(crc32(0, b + start, n));
            EXPECT_EQ(crc32UpdateBytes(b + start, n, 0xFFFFFFFFu), z);
        }
    }
}

// Each byte is damaged, checked and repaired again before the next, so a failure names the one
// offset that is to blame.
TEST_F(Image, EveryCoveredByteCountsAndTheStampDoesNot) {
    cQdUnitBackup::initImage(img.get());
    cQdUnitBackup::resetImage(img.get());
    // The stamp must come last: it stores the CRC over everything written before, and a later
    // change to a covered byte makes the image invalid.
    cQdUnitBackup::stampImage(img.get());
    ASSERT_TRUE(isBackupImageValid(img.get()));
    for (uint32_t i = 16; i < 16120; ++i) {
        // The bit changes with the offset, so all eight positions get their turn: byte 21 has bit
        // 5 flipped, which is 0x20. The second XOR with the same bit restores the byte.
        const uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
        b[i] ^= bit;
        ASSERT_FALSE(isBackupImageValid(img.get())) << i;
        b[i] ^= bit;
    }
    // The stamp in bytes 8 to 15 lies outside the CRC, so a damaged time goes unnoticed. That is
    // one more reason for the choice between copies to look at the sequence first.
    for (uint32_t i = 8; i < 16; ++i) {
        b[i] ^= 0x10;
        EXPECT_TRUE(isBackupImageValid(img.get())) << i;
        b[i] ^= 0x10;
    }
    // The first three offsets belong to the magic and the last two to the stored CRC; a change in
    // either makes the image invalid although the covered data is intact.
    for (uint32_t i : {0u, 2u, 3u, 16120u, 16123u}) {
        b[i] ^= 1;
        EXPECT_FALSE(isBackupImageValid(img.get())) << i;
        b[i] ^= 1;
    }
    for (uint32_t i : {4u, 16124u}) {   // outside the CRC and the magic
        b[i] ^= 1;
        EXPECT_TRUE(isBackupImageValid(img.get())) << i;
        b[i] ^= 1;
    }
}

// Each stamp takes the sequence already in the image and adds one, so after initImage, which
// leaves 0, the first stamp writes 1.
TEST_F(Image, StampWritesTimeNextSequenceAndCrc) {
    plat::ManualClock clock(1000000000ull, kNow);
    plat::ScopedClock use(&clock);
    cQdUnitBackup::initImage(img.get());
    cQdUnitBackup::stampImage(img.get());
    EXPECT_EQ(s64(8), kNow);
    EXPECT_EQ(backupImageSequence(img.get()), 1u);
    clock.advanceMs(2000);
    // The stamp counts whole seconds of the wall clock, so the 2000 ms show up as 2.
    cQdUnitBackup::stampImage(img.get());
    EXPECT_EQ(s64(8), kNow + 2);
    EXPECT_EQ(backupImageSequence(img.get()), 2u);
    EXPECT_TRUE(isBackupImageValid(img.get()));
    // As an unsigned number -1 is the greatest sequence there is. Adding one would give 0, which
    // the choice treats as no sequence, and the newest copy would then lose to the other.
    putS64(qdimage::kSequence, -1);   // the greatest value stays, never wraps to "none"
    cQdUnitBackup::stampImage(img.get());
    EXPECT_EQ(backupImageSequence(img.get()), ~uint64_t(0));
}

// A copy: 'x' invalid, otherwise valid with the stamp and sequence given.
struct CopyParams {
    // The stamp is signed and may be negative; the sequence is unsigned, and 0 means that the copy
    // has none.
    bool valid;
    int64_t stamp;
    uint64_t sequence;
};

// One pair of copies and the index that should be chosen, or -1 for neither. With read0 or read1
// false a null pointer is passed, so that copy's parameters have no influence.
struct ChoiceCase {
    const char* what;
    bool read0;
    CopyParams c0;
    bool read1;
    CopyParams c1;
    int32_t expected;
};

// Writes the fields directly instead of using stampImage, which would set its own time and
// sequence and could not produce an invalid copy.
std::unique_ptr<QdBackupImage> makeCopy(const CopyParams& s) {
    auto im = std::make_unique<QdBackupImage>();
    cQdUnitBackup::initImage(im.get());
    // The sequence lies inside the CRC's range and must be written before the CRC is taken. The
    // stamp lies outside and can follow afterwards.
    std::memcpy(im->mBytes + 120, &s.sequence, 8);
    // Flipping one bit of the right CRC is sure to make the copy invalid, whatever its contents
    // are.
    const uint32_t crc = backupImageCrc(im.get()) ^ (s.valid ? 0u : 1u);
    std::memcpy(im->mBytes + 8, &s.stamp, 8);
    std::memcpy(im->mBytes + 16120, &crc, 4);
    return im;
}

// The rules in order: unread and invalid copies are out; a greater sequence decides, and any
// sequence beats none; without sequences the later stamp decides, but it has to be above 0. Copy 0
// wins a tie in either comparison.
TEST(BackupChoice, RulesOverPairsOfCopies) {
    // Used against 0xFFFFFFFF, which is smaller although its low word is greater. A comparison of
    // the low words alone, 0 against 0xFFFFFFFF, would pick the wrong copy.
    const int64_t old = 0x100000000ll;   // high word 1
    const ChoiceCase cases[] = {
        {"both invalid", true, {false, 5, 0}, true, {false, 6, 0}, -1},
        {"neither read", false, {true, 5, 0}, false, {true, 6, 0}, -1},
        {"only copy 0 valid", true, {true, 5, 0}, true, {false, 9, 0}, 0},
        {"only copy 1 valid", true, {false, 9, 0}, true, {true, 5, 0}, 1},
        {"later stamp wins", true, {true, 5, 0}, true, {true, 6, 0}, 1},
        {"earlier copy 1 loses", true, {true, 6, 0}, true, {true, 5, 0}, 0},
        {"equal stamps: copy 0", true, {true, 7, 0}, true, {true, 7, 0}, 0},
        {"high word decides, signed", true, {true, old, 0}, true, {true, 0xFFFFFFFFll, 0}, 0},
        {"negative stamp loses", true, {true, -5, 0}, true, {true, 3, 0}, 1},
        {"stamp 0 never chosen", true, {true, 0, 0}, true, {false, 3, 0}, -1},
        {"negative alone never chosen", true, {true, -1, 0}, false, {true, 3, 0}, -1},
        {"copy 1 unread", true, {true, 4, 0}, false, {true, 9, 0}, 0},
        {"greater sequence wins over a later stamp", true, {true, 100, 8}, true, {true, 50, 9}, 1},
        {"greater sequence in copy 0", true, {true, 50, 12}, true, {true, 100, 11}, 0},
        {"a sequence beats none", true, {true, 1, 1}, true, {true, 999, 0}, 0},
        {"a sequence beats none, copy 1", true, {true, 999, 0}, true, {true, 1, 1}, 1},
        {"an invalid copy's sequence counts for nothing", true, {false, 9, 50}, true, {true, 1, 0}, 1},
        {"equal sequences: copy 0", true, {true, 3, 4}, true, {true, 9, 4}, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The copies must outlive the call, since chooseBackupCopy gets plain pointers to them.
        auto a = makeCopy(c.c0), b = makeCopy(c.c1);
        EXPECT_EQ(chooseBackupCopy(c.read0 ? a.get() : nullptr, c.read1 ? b.get() : nullptr), c.expected);
    }
}

// ---- serialisers ----

struct Records {
    // The four records that share one image. They sit in a single struct so that the golden field
    // test can describe any member by its distance from the struct's start.
    cQdBackupDataSystem sys;
    cQdBackupDataCenter cen;
    cQdBackupDataSatellite sat;
    cQdBackupDataGameLog log;
    // Each record writes its own part of the same image. The callers clear the image first, so
    // that bytes belonging to no record can be compared too.
    void serialize(QdBackupImage* im) const {
        cen.serialize(im);
        sat.serialize(im);
        log.serialize(im);
        sys.serialize(im);
    }
    void deserialize(const QdBackupImage* im) {
        cen.deserialize(im);
        sat.deserialize(im);
        log.deserialize(im);
        sys.deserialize(im);
    }
};

// set takes a plain number and converts it to the member's type, so one loop can handle members of
// every type. width is the stored width, which can be smaller than the member: mMaxBet is an
// int32_t but takes one byte.
struct FieldRow {
    const char* name;
    std::function<void(Records&, uint64_t)> set;
    uint32_t offset, width;   // image offset and stored width
};

// Offsets from the image layout tables.
const std::vector<FieldRow>& fieldRows() {
    // Some offsets are left as sums to show their parts. In the JP queue 3300 is the start, 196
    // the size of one station and 48 that of an entry, so entry 2 of station 1 with its action at
    // 16 is at 3300 + 196 + 96 + 16 = 3608.
    static const std::vector<FieldRow> rows = {
        {"max bet", [](Records& r, uint64_t v) { r.sys.mMaxBet = int32_t(v); }, 24, 1},
        {"JP level 1", [](Records& r, uint64_t v) { r.sys.mVesnaJpInitialCode = int32_t(v); }, 26, 1},
        {"station boost strength", [](Records& r, uint64_t v) { r.sys.mWaveRateCode = int32_t(v); }, 37, 1},
        {"volume demo", [](Records& r, uint64_t v) { r.sys.mVolume[5] = uint8_t(v); }, 43, 1},
        {"clock battery", [](Records& r, uint64_t v) { r.sys.mClockBatteryError = int32_t(v); }, 44, 1},
        {"reset time", [](Records& r, uint64_t v) { r.sys.mResetTime = int64_t(v); }, 48, 8},
        {"IN normal st2", [](Records& r, uint64_t v) { r.sys.mTotalIncome[2][0] = uint32_t(v); }, 64, 4},
        {"OUT dbl st3", [](Records& r, uint64_t v) { r.sys.mTotalIncome[3][3] = uint32_t(v); }, 116, 4},
        {"payout rate st1", [](Records& r, uint64_t v) { r.cen.mPayoutRate[1] = uint8_t(v); }, 3129, 1},
        {"party kind", [](Records& r, uint64_t v) { r.cen.mPartyKind = int32_t(v); }, 3132, 1},
        {"party rotation", [](Records& r, uint64_t v) { r.cen.mPartyRotation = uint8_t(v); }, 3133, 1},
        {"JP before party", [](Records& r, uint64_t v) { r.cen.mJpEventsBeforeParty = uint8_t(v); }, 3134, 1},
        {"running JP 3", [](Records& r, uint64_t v) { r.cen.mRunningJp[3] = int32_t(v); }, 3138, 1},
        {"running JP bonus 6", [](Records& r, uint64_t v) { r.cen.mRunningJpBonus[6] = int32_t(v); }, 3145, 1},
        {"running JP byte", [](Records& r, uint64_t v) { r.cen.mRunningJpByte = uint8_t(v); }, 3146, 1},
        {"JP meter 1", [](Records& r, uint64_t v) { r.cen.mVesnaJpAmount = float(v & 0xFFFF); }, 3152, 4},
        {"centre reserve", [](Records& r, uint64_t v) { r.cen.mJpInitialStock = float(v & 0xFFFF); }, 3156, 4},
        {"overflow pool", [](Records& r, uint64_t v) { r.cen.mMainStock = float(v & 0xFFFF); }, 3160, 4},
        {"centre boost", [](Records& r, uint64_t v) { r.cen.mCenterBoostCount = uint16_t(v); }, 3164, 2},
        {"pending OUT", [](Records& r, uint64_t v) { r.cen.mPendingCounterOut = uint16_t(v); }, 3168, 2},
        {"last start", [](Records& r, uint64_t v) { r.cen.mLastStartTime = int64_t(v); }, 3176, 8},
        {"start history 9", [](Records& r, uint64_t v) { r.cen.mPowerOnDays[9] = uint16_t(v); }, 3193, 1},
        {"credit st3", [](Records& r, uint64_t v) { r.sat.mCredit[3] = uint16_t(v); }, 3206, 2},
        {"uncredited st0", [](Records& r, uint64_t v) { r.sat.mUncredited[0] = uint16_t(v); }, 3208, 2},
        {"gauge st1", [](Records& r, uint64_t v) { r.sat.mJpStepGauge[1] = uint16_t(v); }, 3221, 1},
        {"stock st2", [](Records& r, uint64_t v) { r.sat.mStock[2] = uint8_t(v); }, 3230, 1},
        {"JP steps st2 kind1", [](Records& r, uint64_t v) { r.sat.mKeys[2][1] = uint8_t(v); }, 3241, 1},
        {"party queue st1 count", [](Records& r, uint64_t v) { r.sat.mPartyQueue[1].count = int8_t(v); }, 3273, 1},
        {"JP queue st1 e2 action",
         [](Records& r, uint64_t v) { r.sat.mJpQueue[1].entry[2].action = int32_t(v); }, 3300 + 196 + 96 + 16, 4},
        {"JP queue st3 count", [](Records& r, uint64_t v) { r.sat.mJpQueue[3].count = int8_t(v); }, 3300 + 588 + 192, 1},
        {"result st2 holdIndex", [](Records& r, uint64_t v) { r.sat.mGameResult[2].holdIndex = int32_t(v); },
         4088 + 168 + 72, 4},
        {"result st0 holdDiscarded", [](Records& r, uint64_t v) { r.sat.mGameResult[0].holdDiscarded = uint8_t(v); },
         4088 + 83, 1},
        {"balance st3", [](Records& r, uint64_t v) { r.sat.mWaveStock[3] = float(v & 0xFFFF); }, 4436, 4},
        {"steering count st1", [](Records& r, uint64_t v) { r.sat.mSteeringCount[1] = uint32_t(v); }, 4458, 2},
        {"steering up st3", [](Records& r, uint64_t v) { r.sat.mSteeringUp[3] = uint8_t(v); }, 4467, 1},
        {"boost count st0", [](Records& r, uint64_t v) { r.sat.mBoostCount[0] = uint32_t(v); }, 4468, 2},
        {"pending payout st2", [](Records& r, uint64_t v) { r.sat.mPendingPayout[2] = uint16_t(v); }, 4480, 2},
        {"over-pay st1", [](Records& r, uint64_t v) { r.sat.mOverPayCount[1] = uint16_t(v); }, 4486, 2},
        {"runaway st3", [](Records& r, uint64_t v) { r.sat.mRunawayCount[3] = uint16_t(v); }, 4498, 2},
        {"JP won st2", [](Records& r, uint64_t v) { r.sat.mJpWon[2] = uint8_t(v); }, 4502, 1},
        {"last JP kind st1", [](Records& r, uint64_t v) { r.sat.mLastJpKind[1] = int32_t(v); }, 4505, 1},
        {"last JP meter st3", [](Records& r, uint64_t v) { r.sat.mLastJpMeter[3] = uint16_t(v); }, 4514, 2},
        {"reserved 16 last", [](Records& r, uint64_t v) { r.sat.mReserved16[15] = uint8_t(v); }, 4531, 1},
        {"station mode st1", [](Records& r, uint64_t v) { r.sat.mStationMode[1] = uint8_t(v); }, 4533, 1},
        {"bet-insert hold st3", [](Records& r, uint64_t v) { r.sat.mBetInsertHold[3] = uint8_t(v); }, 4539, 1},
        {"bets per minute st1 slot 14", [](Records& r, uint64_t v) { r.sat.mBetsPerMinute[1][14] = uint8_t(v); }, 4569, 1},
        {"payout show st3 byte 7", [](Records& r, uint64_t v) { r.sat.mPayoutShow[3][7] = uint8_t(v); }, 4631, 1},
        {"hand pay st1 e1 time", [](Records& r, uint64_t v) { r.sat.mHandPay[1].time[1] = int64_t(v); }, 4720, 8},
        {"hand pay st2 e0 amount", [](Records& r, uint64_t v) { r.sat.mHandPay[2].amount[0] = uint16_t(v); }, 4992, 2},
        {"hand pay st3 e1 kind", [](Records& r, uint64_t v) { r.sat.mHandPay[3].kind[1] = int32_t(v); }, 5156, 4},
        {"station meter OUT normal st1", [](Records& r, uint64_t v) { r.sat.mSectionIncome[1][1] = uint32_t(v); }, 5212, 4},
        {"section time", [](Records& r, uint64_t v) { r.sat.mSection.start = int64_t(v); }, 5256, 8},
        {"section value", [](Records& r, uint64_t v) { r.sat.mSection.reason = int32_t(v); }, 5264, 4},
        {"rate IN dbl st2", [](Records& r, uint64_t v) { r.sat.mRateIncome[2].income[2] = uint32_t(v); }, 5312, 4},
        {"rate time st3", [](Records& r, uint64_t v) { r.sat.mRateIncome[3].start = int64_t(v); }, 5360, 8},
        {"rate value st1", [](Records& r, uint64_t v) { r.sat.mRateIncome[1].reason = int32_t(v); }, 5372, 4},
        {"daily OUT dbl st2 day 9", [](Records& r, uint64_t v) { r.sat.mDailyIncome[2].outDoubleUp[9] = uint32_t(v); },
         5384 + 480 + 80 + 36, 4},
        {"daily stamp st1 day 3", [](Records& r, uint64_t v) { r.sat.mDailyIncome[1].stamp[3] = int64_t(v); }, 6128, 8},
        {"clear time st2 e9", [](Records& r, uint64_t v) { r.sat.mCreditClearHistory[2].time[9] = int64_t(v); }, 6576, 8},
        {"clear amount st3 e0", [](Records& r, uint64_t v) { r.sat.mCreditClearHistory[3].amount[0] = uint16_t(v); }, 6724, 2},
        {"clear kind st1 e5", [](Records& r, uint64_t v) { r.sat.mCreditClearHistory[1].kind[5] = int32_t(v); }, 6804, 4},
        {"JP time st0 e1", [](Records& r, uint64_t v) { r.sat.mJpHistory[0].time[1] = int64_t(v); }, 6912, 8},
        {"JP kind st3 e9", [](Records& r, uint64_t v) { r.sat.mJpHistory[3].kind[9] = int32_t(v); }, 7263, 1},
        {"JP flag st1 e0", [](Records& r, uint64_t v) { r.sat.mJpHistory[1].flag[0] = int32_t(v); }, 7274, 1},
        {"JP totals st2 k1", [](Records& r, uint64_t v) { r.sat.mJpCount[2].count[1] = uint32_t(v); }, 7324, 4},
        {"JP totals no flag st3 k0", [](Records& r, uint64_t v) { r.sat.mJpCount[3].countWithoutFlag[0] = uint16_t(v); },
         7348, 2},
        {"JP daily st1 byte 139", [](Records& r, uint64_t v) { r.sat.mJpDays[1][139] = uint8_t(v); }, 7631, 1},
        {"phase time st1 e14", [](Records& r, uint64_t v) { r.sat.mPhaseHistory[1].time[14] = int64_t(v); }, 8152, 8},
        {"phase spare st0 7", [](Records& r, uint64_t v) { r.sat.mPhaseHistory[0].spare[7] = uint8_t(v); }, 8039, 1},
        {"phase value st2 e14", [](Records& r, uint64_t v) { r.sat.mPhaseHistory[2].value[14] = uint8_t(v); }, 8470, 1},
        {"phase amount st3 e0", [](Records& r, uint64_t v) { r.sat.mPhaseHistory[3].amount[0] = uint16_t(v); }, 8584, 2},
        {"medal time st0 e0", [](Records& r, uint64_t v) { r.sat.mMedalHistory[0].time[0] = int64_t(v); }, 8616, 8},
        {"medal value st1 e1", [](Records& r, uint64_t v) { r.sat.mMedalHistory[1].value[1] = uint8_t(v); }, 9145, 1},
        {"medal amount st3 e14", [](Records& r, uint64_t v) { r.sat.mMedalHistory[3].amount[14] = uint16_t(v); }, 9316, 2},
        // The kept selector counts: the first two spare bytes of each medal history.
        {"kept selector count st0", [](Records& r, uint64_t v) { r.sat.setKeptSelectorCount(0, int32_t(v)); }, 8736, 2},
        {"kept selector count st3", [](Records& r, uint64_t v) { r.sat.setKeptSelectorCount(3, int32_t(v)); }, 9120, 2},
        {"reserved 32 first", [](Records& r, uint64_t v) { r.sat.mReserved32[0] = uint8_t(v); }, 9320, 1},
        {"jackpot game record st3 last", [](Records& r, uint64_t v) { r.sat.mJpGameRecord[3][19] = uint8_t(v); }, 9431, 1},
        {"game log first", [](Records& r, uint64_t v) { r.log.mData[0] = uint8_t(v); }, 9976, 1},
        {"game log last", [](Records& r, uint64_t v) { r.log.mData[4775] = uint8_t(v); }, 9976 + 4775, 1},
    };
    return rows;
}

// Sets one field at a time and compares the image with that of untouched records, so both a wrong
// offset and a write that spills into a neighbour are caught.
TEST(BackupSerialise, EachFieldLandsAtItsOffsetAndNowhereElse) {
    auto base = std::make_unique<QdBackupImage>();
    auto im = std::make_unique<QdBackupImage>();
    Records zero;
    std::memset(base->mBytes, 0, kBackupImageSize);
    // The comparison is made with this image and not with zeros, because untouched records may
    // themselves write values other than zero.
    zero.serialize(base.get());
    for (const FieldRow& row : fieldRows()) {
        SCOPED_TRACE(row.name);
        // Fresh records for each row, so that no value from an earlier row is left to look like a
        // stray byte.
        Records r;
        // The product is 0x8877665544332211, cut to the stored width: 0x11 for one byte, 0x2211
        // for two and 0x44332211 for four. All bytes differ, so swapped or missing ones are
        // noticed. Width 8 is handled apart, because shifting a 64-bit value by 64 is undefined.
        const uint64_t value = 0x0807060504030201ull * 0x11 & (row.width == 8 ? ~0ull : ((1ull << (8 * row.width)) - 1));
        row.set(r, value);
        std::memset(im->mBytes, 0, kBackupImageSize);
        r.serialize(im.get());
        uint64_t stored = 0;
        // Copies only the field's width into a cleared variable. The low bytes come first in
        // memory, so on a little-endian machine the result can be compared as a number.
        std::memcpy(&stored, im->mBytes + row.offset, row.width);
        uint64_t expect = value;
        // A float is stored by its bit pattern, so the expected bits are made from the same number
        // its setter used: 0x2211, or 8721.0. Sixteen bits fit a float exactly, so nothing is
        // rounded.
        if (row.offset >= 3148 && row.offset < 3164) {   // floats
            float f = float(value & 0xFFFF);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            expect = bits;
        }
        // The second stretch of floats in the image, treated in the same way. A new float row
        // outside both ranges would be compared as an integer and fail.
        if (row.offset >= 4424 && row.offset < 4456) {
            float f = float(value & 0xFFFF);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            expect = bits;
        }
        EXPECT_EQ(stored, expect);
        for (uint32_t i = 0; i < kBackupImageSize; ++i) {
            if (i >= row.offset && i < row.offset + row.width) continue;
            ASSERT_EQ(im->mBytes[i], base->mBytes[i]) << "stray byte at " << i;
        }
    }
}

// Every field of the layout tables (rows from backup_field_golden.py): a
// value written into the member lands at its golden offset and nowhere
// else, and reads back; a member that is not stored leaves the image alone.
struct GoldenField {
    // The member's path as text, used in failure messages and to recognise members that are not
    // restored as written.
    const char* member;
    // size can exceed width when a member is stored in fewer bytes than it has in memory. A width
    // of 0 marks a member that is not stored at all.
    size_t at, size;   // place in Records and width of the member
    bool isFloat;
    uint32_t offset, width;
};

const std::vector<GoldenField>& goldenFields() {
    // Serves only as something to measure on: its members give addresses, types and sizes, while
    // their values are never used.
    static const Records r0;
    // The distance in bytes from the start of Records, taken from real addresses. It is the same
    // for every Records object, so the test can add it to the address of another one.
    auto place = [](const void* m) {
        return static_cast<size_t>(static_cast<const uint8_t*>(m) - reinterpret_cast<const uint8_t*>(&r0));
    };
// Makes one row from a member path. For an array element decltype yields a const reference, which
// is no floating-point type, so remove_cvref_t has to strip it before the question is asked. The
// trailing comma is part of the macro, as the rows are listed without separators.
#define QD_FIELD_N(m, bytes, offset, width) \
    GoldenField{#m, place(&r0.m), bytes, std::is_floating_point_v<std::remove_cvref_t<decltype(r0.m)>>, offset, width},
// The usual form, with the member's own size. QD_FIELD_N is for rows that have to state the number
// of bytes themselves.
#define QD_FIELD(m, offset, width) QD_FIELD_N(m, sizeof(r0.m), offset, width)
    static const std::vector<GoldenField> rows = {
#include "tests/game/hardware/BackupFieldGolden.inc"
    };
#undef QD_FIELD
#undef QD_FIELD_N
    return rows;
}

TEST(BackupSerialise, EveryFieldOfTheLayoutTablesIsAtItsGoldenOffset) {
    auto base = std::make_unique<QdBackupImage>();
    auto im = std::make_unique<QdBackupImage>();
    std::memset(base->mBytes, 0, kBackupImageSize);
    Records().serialize(base.get());
    // Restored as 1 whatever the image holds.
    const char* const forced[] = {"mCreditOpen", "mFlagA", "mFlagB", "mFlagC", "mFlagD", "mStationMark"};
    // Guards against an include that is empty or cut short, with which the loop below would pass
    // without testing much.
    ASSERT_GT(goldenFields().size(), 2900u);
    uint32_t n = 0;
    for (const GoldenField& g : goldenFields()) {
        SCOPED_TRACE(g.member);
        ++n;
        auto r = std::make_unique<Records>();
        // The member is written through its bytes, because the row knows its place and size but
        // not its type.
        uint8_t* p = reinterpret_cast<uint8_t*>(r.get()) + g.at;
        if (g.isFloat) {
            // A proper number instead of arbitrary bytes, which could form a NaN. The quarter is
            // exact in a float and shows if the value is turned into an integer on the way.
            const float v = static_cast<float>(n) + 0.25f;
            std::memcpy(p, &v, sizeof v);
        } else {
            // The result is between 1 and 255, never 0, so each byte differs from the cleared
            // image. For n = 1 the bytes are 2, 39, 76 and 113; n gives neighbouring fields
            // different patterns.
            for (size_t b = 0; b < g.size; ++b) p[b] = static_cast<uint8_t>((n + 37 * b) % 255 + 1);
        }
        std::memset(im->mBytes, 0, kBackupImageSize);
        r->serialize(im.get());
        if (g.width) {
            // A stored width above the member's size would make the comparison read beyond the
            // member.
            ASSERT_LE(g.width, g.size);
            // Compares the first width bytes of the member, which are its low bytes on a
            // little-endian machine; the bytes that are not stored are left out.
            EXPECT_EQ(std::memcmp(im->mBytes + g.offset, p, g.width), 0) << "not at " << g.offset;
        }
        for (uint32_t i = 0; i < kBackupImageSize; ++i) {
            // For a member that is not stored nothing is skipped, so here the whole image has to
            // equal the base.
            if (g.width && i >= g.offset && i < g.offset + g.width) continue;
            ASSERT_EQ(im->mBytes[i], base->mBytes[i]) << "stray byte at " << i;
        }
        if (!g.width) continue;
        bool isForced = false;
        // Searches within the path, since the golden names also carry the record and possibly an
        // index.
        for (const char* f : forced) isForced = isForced || std::strstr(g.member, f);
        // These come back as 1 and not as the pattern, so only their place in the image can be
        // checked, which has been done above.
        if (isForced) continue;
        auto back = std::make_unique<Records>();
        back->deserialize(im.get());
        const uint8_t* q = reinterpret_cast<const uint8_t*>(back.get()) + g.at;
        // Only the stored width is compared: in a wider member the remaining bytes of the pattern
        // never reached the image and cannot come back.
        EXPECT_EQ(std::memcmp(q, p, g.width), 0) << "does not read back";
    }
}

// Fills every member byte of the records with a pattern.
template <class T>
void scribble(T& object, uint32_t seed) {
    // Starts behind the KxObject part and the KxString, assuming that both lie at the front of
    // each record. Arbitrary bytes there would destroy the object's own pointers, and using or
    // destroying it would then fail.
    uint8_t* p = reinterpret_cast<uint8_t*>(&object) + sizeof(KxObject) + sizeof(KxString);
    uint8_t* end = reinterpret_cast<uint8_t*>(&object) + sizeof(T);
    for (; p < end; ++p) *p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
}

// The records start with arbitrary bytes, so wide members hold values that do not fit their stored
// width. The first image has cut them down already, which is why the two images are compared and
// not the two sets of records.
TEST(BackupSerialise, ImageToRecordsToImageKeepsEveryStoredByte) {
    Records a;
    scribble(a.sys, 1);
    scribble(a.cen, 2);
    scribble(a.sat, 3);
    for (uint32_t i = 0; i < 4776; ++i) a.log.mData[i] = static_cast<uint8_t>(i * 13);
    auto first = std::make_unique<QdBackupImage>();
    auto second = std::make_unique<QdBackupImage>();
    // Both images start from zero, so a byte that no record writes is equal in both and cannot
    // fail the final comparison.
    std::memset(first->mBytes, 0, kBackupImageSize);
    std::memset(second->mBytes, 0, kBackupImageSize);
    a.serialize(first.get());
    Records b;
    b.deserialize(first.get());
    b.serialize(second.get());
    // The members restored as 1 whatever the image held.
    const uint32_t forced[] = {3216, 3217, 3218, 3219, 3224, 3225, 3226, 3227, 3232, 3233, 3234, 3235,
                               3244, 3245, 3246, 3247, 3248, 3249, 3250, 3251, 3296, 3297, 3298, 3299,
                               4084, 4085, 4086, 4087};
    // The second image must hold 1 at these offsets. The byte is then copied from the first image,
    // so that the full comparison below needs no exceptions.
    for (uint32_t f : forced) {
        EXPECT_EQ(second->mBytes[f], 1) << f;
        second->mBytes[f] = first->mBytes[f];
    }
    for (uint32_t i = 0; i < kBackupImageSize; ++i) ASSERT_EQ(second->mBytes[i], first->mBytes[i]) << i;
    // Hand payments 2-9 are written as zero and not restored.
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t e = 2; e < 10; ++e) {
            // Times start at 4632 with ten of eight bytes per station, so entry 2 of station 1
            // lies at 4632 + 80 + 16 = 4728. The source records had arbitrary bytes in these
            // entries, so the zeros show that serialize() does not pass them on.
            uint64_t t = 0;
            std::memcpy(&t, first->mBytes + 4632 + 80 * s + 8 * e, 8);
            EXPECT_EQ(t, 0u);
            EXPECT_EQ(b.sat.mHandPay[s].time[e], 0);
            EXPECT_EQ(b.sat.mHandPay[s].amount[e], 0);
        }
    // The source held arbitrary bytes here, so a zero shows that this member does not survive the
    // round trip.
    EXPECT_EQ(b.sat.mRateIncome[1].spare, 0u);
    // Bytes are zero-extended into wider members.
    EXPECT_GE(b.sys.mMaxBet, 0);
    // The member was filled with 32 arbitrary bits but stored in one byte, so it returns as 0 to
    // 255. With sign extension a byte of 0x80 or more would come back negative.
    EXPECT_LT(b.sys.mMaxBet, 256);
    EXPECT_LT(b.sat.mLastJpKind[3], 256);
}

// Nothing is read from an image here, so the tags have to come from the records' construction.
TEST(BackupSerialise, RecordsCarryTheirTags) {
    Records r;
    EXPECT_STREQ(r.sys.mTag.c_str(), "QD7S000");
    EXPECT_STREQ(r.cen.mTag.c_str(), "HVTC000");
    EXPECT_STREQ(r.sat.mTag.c_str(), "HVTS000");
}

} // namespace
