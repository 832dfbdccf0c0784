// The resume record in the backup image: the fields its operations touch,
// at offsets from resume_offsets_golden.py; the pushes and pops of area
// records and station blocks with their refusals; depth words the SRAM
// image got wrong.
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

#include "resume_offsets_golden.inc"

struct Resume : testing::Test {
    std::unique_ptr<QdBackupImage> img = std::make_unique<QdBackupImage>();
    uint8_t* b = img->mBytes;
    uint8_t* resume = b + qdimage::kResume;
    void SetUp() override {
        for (uint32_t i = 0; i < kBackupImageSize; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3) | 1;   // never 0
        putU32(kGoldenAreaDepth, 0);
        for (uint32_t s = 0; s < 4; ++s) putU32(kGoldenStationStack[s] + 128, 0);
    }
    uint32_t u32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, b + at, 4);
        return v;
    }
    void putU32(uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
    std::vector<uint8_t> bytes(uint32_t at, uint32_t n) const { return {b + at, b + at + n}; }
    std::vector<uint8_t> all() const { return bytes(0, kBackupImageSize); }
};

TEST_F(Resume, AResetClearsCodesCreatedBytesAndDepthsOnly) {
    const std::vector<uint8_t> before = all();
    resetResumeRecord(resume);
    std::vector<uint8_t> expected = before;
    for (const auto& f : kGoldenResetFields)
        for (uint32_t k = 0; k < f[1]; ++k) expected[f[0] + k] = 0;
    EXPECT_EQ(all(), expected);   // the state bytes and everything outside stay
}

TEST_F(Resume, SetAreaRecordCodeLeavesACleanRecordWithTheCode) {
    putU32(kGoldenAreaDepth, 1);
    const std::vector<uint8_t> before = all();
    setAreaRecordCode(resume, QD_AREA_JACKPOT);
    std::vector<uint8_t> expected = before;
    std::fill(expected.begin() + 528, expected.begin() + 528 + 816, 0);
    expected[528] = 2;
    EXPECT_EQ(all(), expected);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(b[kGoldenStationBlock[s] + 4], 0);   // every station starts fresh
}

TEST_F(Resume, AreaRecordsPushAndPopWithinTwoSlots) {
    setAreaRecordCode(resume, QD_AREA_MAIN);
    b[528 + 4] = 1;
    b[528 + 5] = 0x55;   // a state byte
    ASSERT_TRUE(pushAreaRecord(resume));
    EXPECT_EQ(u32(kGoldenAreaDepth), 1u);
    EXPECT_EQ(bytes(kGoldenSavedArea[0], 816), bytes(528, 816));
    setAreaRecordCode(resume, QD_AREA_PARTY_JUMP);
    ASSERT_TRUE(pushAreaRecord(resume));
    EXPECT_EQ(u32(kGoldenAreaDepth), 2u);
    EXPECT_EQ(u32(kGoldenSavedArea[1]), 6u);

    // A third push would write over the depth and into the station section.
    setAreaRecordCode(resume, QD_AREA_JACKPOT);
    const std::vector<uint8_t> full = all();
    EXPECT_FALSE(pushAreaRecord(resume));
    EXPECT_EQ(all(), full);

    popAreaRecord(resume);
    EXPECT_EQ(getAreaRecordCode(resume), 6u);
    EXPECT_EQ(u32(kGoldenAreaDepth), 1u);
    popAreaRecord(resume);
    EXPECT_EQ(getAreaRecordCode(resume), 1u);
    EXPECT_EQ(b[528 + 4], 1);
    EXPECT_EQ(b[528 + 5], 0x55);   // restored from its saved state
    EXPECT_EQ(u32(kGoldenAreaDepth), 0u);
    // Nothing saved: the record is cleared to code 0.
    popAreaRecord(resume);
    EXPECT_EQ(bytes(528, 816), std::vector<uint8_t>(816, 0));
    EXPECT_EQ(u32(kGoldenAreaDepth), 0u);
}

TEST_F(Resume, StationBlocksStackTwoDeep) {
    uint8_t* area = currentAreaRecord(resume);
    const uint32_t s = 2;
    const uint32_t block = kGoldenStationBlock[s], stack = kGoldenStationStack[s];
    putU32(block, 1);   // the reel game
    b[block + 4] = 1;
    b[block + 10] = 0x21;
    ASSERT_TRUE(pushStationBlock(s, area));
    EXPECT_EQ(bytes(stack, 64), bytes(block, 64));
    EXPECT_EQ(peekStationStackCode(s, area), 1u);
    putU32(block, 7);   // a chance game from the reel
    ASSERT_TRUE(pushStationBlock(s, area));
    EXPECT_EQ(u32(stack + 64), 7u);
    EXPECT_EQ(u32(stack + 128), 2u);
    putU32(block, 6);   // then a JP pay-out: no third slot
    const std::vector<uint8_t> full = all();
    EXPECT_FALSE(pushStationBlock(s, area));
    EXPECT_EQ(all(), full);
    EXPECT_EQ(peekStationStackCode(s, area), 7u);

    ASSERT_TRUE(popStationBlock(s, area));
    EXPECT_EQ(u32(block), 7u);
    EXPECT_EQ(u32(stack + 64), 0u);   // the freed slot's code and created byte
    EXPECT_EQ(b[stack + 68], 0);
    ASSERT_TRUE(popStationBlock(s, area));
    EXPECT_EQ(u32(block), 1u);
    EXPECT_EQ(b[block + 10], 0x21);
    EXPECT_EQ(peekStationStackCode(s, area), 0u);
    EXPECT_FALSE(popStationBlock(s, area));
    // The other stations' stacks never moved.
    for (uint32_t other : {0u, 1u, 3u}) EXPECT_EQ(u32(kGoldenStationStack[other] + 128), 0u);
    EXPECT_FALSE(pushStationBlock(4, area));
    EXPECT_EQ(peekStationStackCode(4, area), 0u);
}

// Depth words come from the SRAM image: one beyond the two slots counts as
// empty and is stored back as 0, so nothing reads or writes outside.
TEST_F(Resume, DepthsOutsideTheSlotsCountAsEmpty) {
    uint8_t* area = currentAreaRecord(resume);
    for (uint32_t bad : {3u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        putU32(kGoldenAreaDepth, bad);
        popAreaRecord(resume);
        EXPECT_EQ(getAreaRecordCode(resume), 0u);
        EXPECT_EQ(u32(kGoldenAreaDepth), 0u);
        putU32(kGoldenAreaDepth, bad);
        setAreaRecordCode(resume, QD_AREA_MAIN);
        EXPECT_TRUE(pushAreaRecord(resume));   // into slot 0
        EXPECT_EQ(u32(kGoldenAreaDepth), 1u);
        EXPECT_EQ(u32(kGoldenSavedArea[0]), 1u);
        putU32(kGoldenAreaDepth, 0);

        const uint32_t stack = kGoldenStationStack[1];
        putU32(stack + 128, bad);
        EXPECT_EQ(peekStationStackCode(1, area), 0u);
        EXPECT_EQ(u32(stack + 128), 0u);
        putU32(stack + 128, bad);
        EXPECT_FALSE(popStationBlock(1, area));
        EXPECT_EQ(u32(stack + 128), 0u);
    }
    // The bytes after the record are never touched.
    EXPECT_EQ(b[3088], static_cast<uint8_t>(3088 * 7 + 3) | 1);
}

TEST(ResumeOnTheGameImage, TheShortFormsReachTheBackupUnitsImage) {
    EXPECT_EQ(gameResumeRecord(), nullptr);
    EXPECT_FALSE(pushAreaRecord());   // no system: nothing happens
    popAreaRecord();
    setAreaRecordCode(1);
    cQdSysSystem sys;
    sys.mpBackup = new cQdUnitBackup;
    uint8_t* r = gameResumeRecord();
    ASSERT_EQ(r, sys.mpBackup->mpImage->mBytes + 528);
    setAreaRecordCode(QD_AREA_MAIN);
    EXPECT_TRUE(pushAreaRecord());
    setAreaRecordCode(QD_AREA_JACKPOT);
    EXPECT_EQ(getAreaRecordCode(r), 2u);
    popAreaRecord();
    EXPECT_EQ(getAreaRecordCode(r), 1u);
}

} // namespace
