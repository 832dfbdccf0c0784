// The monitor's own reading of a card file: the copy it picks and the
// station fields it reads.
#include "sim/monitor/CardMonitor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// Bytes in one copy. A card holds two of them back to back, so copy 1 starts at 16128 and both end
// at 32256.
constexpr size_t kImage = 16128;

// Writes the low n bytes of v, lowest first: 2103 (0x0837) in two bytes becomes 37 08. The buffer
// must already reach to at + n, as nothing here grows it.
void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A copy with a valid CRC (the reflected CRC-32 without its final inversion).
void makeCopy(std::vector<uint8_t>& sram, int copy, uint64_t sequence, int64_t stamp, uint16_t credit) {
    const size_t o = size_t(copy) * kImage;
    // Four bytes, so the string's terminating zero is written too.
    std::memcpy(&sram[o], "IDX", 4);
    put(sram, o + 8, uint64_t(stamp), 8);
    put(sram, o + 120, sequence, 8);
    // The resume record: the area and the stations' sub-areas.
    put(sram, o + 528, 1 + uint64_t(copy), 4);
    // The stations' records lie 64 bytes apart. The values count down and differ between the
    // copies: 16 15 14 13 in copy 0 and 15 14 13 12 in copy 1.
    for (int s = 0; s < 4; ++s) put(sram, o + 528 + 32 + 64 * s, 16 - uint64_t(s) - uint64_t(copy), 4);
    // Each field has its own base value plus the station's index, so a reader using a wrong offset
    // or station gets a wrong number. The meters are grouped by meter first: meter 3 of station 1
    // lies at 5192 + 48 + 4 and holds 3001.
    for (int s = 0; s < 4; ++s) {
        put(sram, o + 3200 + 2 * s, credit + s, 2);
        put(sram, o + 3208 + 2 * s, 10 + s, 2);
        put(sram, o + 4476 + 2 * s, 20 + s, 2);
        sram[o + 4536 + s] = uint8_t(30 + s);
        for (int m = 0; m < 4; ++m) put(sram, o + 5192 + 16 * m + 4 * s, 1000 * m + s, 4);
    }
    // Must come after the other writes, because it covers the bytes from 16 up to the CRC itself
    // at 16120. The mark and the time stamp in the first 16 bytes are outside it. zlib inverts its
    // result at the end, and the XOR takes that back.
    const uint32_t crc = uint32_t(crc32(0, &sram[o + 16], 16104)) ^ 0xFFFFFFFFu;
    put(sram, o + 16120, crc, 4);
}

TEST(CardMonitor, PicksTheCopyTheCabinetWouldLoad) {
    // In order: the higher sequence wins whatever the stamps say, twice; with equal sequences the
    // later stamp wins; with both equal it is copy 0; a broken copy loses even with sequence 9
    // against 1; two broken copies give -1.
    struct Case {
        uint64_t seq0, seq1;
        int64_t stamp0, stamp1;
        bool break0, break1;
        int copy;
    } cases[] = {
        {5, 6, 100, 50, false, false, 1}, {6, 5, 50, 100, false, false, 0}, {0, 0, 100, 200, false, false, 1},
        {3, 3, 7, 7, false, false, 0},    {9, 1, 0, 0, true, false, 1},     {9, 1, 0, 0, true, true, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> sram(2 * kImage);
        makeCopy(sram, 0, c.seq0, c.stamp0, 100);
        makeCopy(sram, 1, c.seq1, c.stamp1, 200);
        // Byte 5000 is under the CRC but in none of the fields filled above, so the flipped bit
        // can be noticed through the CRC alone.
        if (c.break0) sram[5000] ^= 1;
        if (c.break1) sram[kImage + 5000] ^= 1;
        const sim::CardReading r = sim::readCard(sram);
        EXPECT_EQ(r.copy, c.copy);
        EXPECT_EQ(r.ok, c.copy >= 0);
        if (c.copy < 0) continue;
        // The base of 100 or 200 tells which copy the fields came from; station index 2 adds 2.
        EXPECT_EQ(r.station[2].credit, (c.copy ? 200u : 100u) + 2);
        EXPECT_EQ(r.station[3].uncredited, 13u);
        EXPECT_EQ(r.station[1].pendingPayout, 21u);
        EXPECT_EQ(r.station[0].betInsertHold, 30u);
        EXPECT_EQ(r.station[1].meters[3], 3001u);
        EXPECT_EQ(r.area, uint32_t(1 + c.copy));
        EXPECT_EQ(r.subArea[3], uint32_t(13 - c.copy));
        const std::string text = sim::formatReading(r);
        EXPECT_NE(text.find(c.copy ? "area 2, sub-areas 15 14 13 12" : "area 1, sub-areas 16 15 14 13"),
                  std::string::npos)
            << text;
    }
    EXPECT_FALSE(sim::readCard(std::vector<uint8_t>(100)).ok);
}

TEST(CardMonitor, SaysInOneLineWhatACardWithoutAValidCopyHolds) {
    // The size is 32768, a little more than the two copies need. Copy 1 stays all zero here, which
    // does not count as a valid copy.
    std::vector<uint8_t> valid(32768);
    makeCopy(valid, 0, 1, 1, 5);
    std::vector<uint8_t> oneBroken = valid;
    // Copy 1 has the higher sequence and would win if it were whole. Once broken it must be passed
    // over, so the text still says commit 1.
    makeCopy(oneBroken, 1, 2, 2, 5);
    oneBroken[kImage + 5000] ^= 1;
    std::vector<uint8_t> damaged(32768);
    // One non-zero byte, here inside copy 1, is enough to make the card damaged instead of blank.
    damaged[20000] = 7;
    const struct Case {
        const char* what;
        std::vector<uint8_t> sram;
        sim::CardState state;
        const char* line;
    } cases[] = {
        {"no file", {}, sim::CardState::Missing, "card: no card file\n"},
        {"blank", std::vector<uint8_t>(32768), sim::CardState::Blank, "new card: the backup starts empty\n"},
        {"damaged", damaged, sim::CardState::Damaged, "card: both copies of the backup are damaged\n"},
        {"a short file", std::vector<uint8_t>(100, 1), sim::CardState::Damaged,
         "card: both copies of the backup are damaged\n"},
        {"one copy broken", oneBroken, sim::CardState::Valid, nullptr},
        {"valid", valid, sim::CardState::Valid, nullptr},
    };
    for (const Case& c : cases) {
        const sim::CardReading r = sim::readCard(c.sram);
        EXPECT_EQ(r.state, c.state) << c.what;
        EXPECT_EQ(r.ok, c.state == sim::CardState::Valid) << c.what;
        // A null line marks the valid cards, for which just the start of the text is compared:
        // rfind with position 0 can match nowhere but at the beginning.
        if (c.line) EXPECT_EQ(sim::formatReading(r), c.line) << c.what;
        else EXPECT_EQ(sim::formatReading(r).rfind("card copy 0, commit 1,", 0), 0u) << c.what;
    }
}

TEST(CardMonitor, TheStatusLineShowsTheCabinetAsItsLabelsCountTheStations) {
    std::vector<uint8_t> sram(32768);
    makeCopy(sram, 0, 1, 1, 100);   // area 1; credits 100-103; IN meters 0-3, OUT 1000-1003
    const sim::CardReading r = sim::readCard(sram);
    ASSERT_TRUE(r.ok);
    // Four numbers follow each word, one per station in index order, so the fault is at index 2.
    const sim::BoardStatus board = sim::readBoardStatus("paid 5 0 2 0\nfault 0 0 1 0\n");
    ASSERT_TRUE(board.ok);
    EXPECT_TRUE(board.fault[2]);
    EXPECT_FALSE(board.fault[0]);
    const uint32_t errors[4] = {0, 0, 2103, 0};
    // Stations are counted from 1 in the text, so index 2 shows as 3. Bet is meter 0 and win is
    // meter 1, and the error is added just where its code is not zero.
    EXPECT_EQ(sim::formatStatus(r, board, errors),
              "main area | 1: credit 100 bet 0 win 1000 paid 5 | 2: credit 101 bet 1 win 1001 paid 0 | "
              "3: credit 102 bet 2 win 1002 paid 2 error 2103 | 4: credit 103 bet 3 win 1003 paid 0");
    // Without the board's file there is no paid to show.
    const uint32_t none[4] = {};
    EXPECT_EQ(sim::formatStatus(r, sim::readBoardStatus("garbage"), none),
              "main area | 1: credit 100 bet 0 win 1000 | 2: credit 101 bet 1 win 1001 | "
              "3: credit 102 bet 2 win 1002 | 4: credit 103 bet 3 win 1003");
    EXPECT_EQ(sim::areaName(0), "start-up");
    EXPECT_EQ(sim::areaName(5), "party shooting");
    // A number without a name is shown as it is, and so is the sub-area 9 below.
    EXPECT_EQ(sim::areaName(40), "area 40");
    EXPECT_EQ(sim::subAreaName(16), "demo");
    EXPECT_EQ(sim::subAreaName(9), "sub-area 9");
}

} // namespace

namespace {

// A log of the layout the cabinet writes: header, then 52-byte records
// with their text XOR 0x6B; `count` of them are counted in the header.
std::vector<uint8_t> messageLog(size_t count, const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> b(33, 0);
    // Eleven characters without a terminating zero, since the count follows directly at byte 11.
    // The count is passed separately from the records, so a test can make the two disagree.
    std::memcpy(b.data(), "HVT-LOGv004", 11);
    put(b, 11, count, 4);
    b[32] = 0x09;
    for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}
std::vector<uint8_t> logRecord(uint8_t kind, uint16_t code, uint8_t sub, int64_t time, const char* text) {
    // Filling with 0x6B makes the unused text decode to zeros, which end it. The fields below
    // overwrite the first 12 bytes.
    std::vector<uint8_t> r(52, 0x6B);
    r[0] = kind;
    put(r, 1, code, 2);
    r[3] = sub;
    put(r, 4, uint64_t(time), 8);
    // The text starts at byte 12 and is cut at 40 characters, which fills the record to its last
    // byte, 51.
    for (size_t i = 0; text[i] && i < 40; ++i) r[12 + i] = uint8_t(text[i] ^ 0x6B);
    return r;
}

TEST(CardMonitor, ReadsTheCountedRecordsOfTheMessageLog) {
    const auto log = messageLog(3, {logRecord(22, 2103, 1, 100, ""), logRecord(0, 0, 99, 101, "backup ok"),
                                    logRecord(10, 7001, 0, 102, ""), logRecord(21, 9999, 0, 103, "")});
    const std::vector<sim::LogEntry> all = sim::readMessageLog(log);
    ASSERT_EQ(all.size(), 3u);   // the fourth is beyond the count
    // With the error table's names (UTF-8, as the monitor prints them).
    const auto utf8 = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
    // The kind selects the name in front: 22 gives station 3, 10 the centre and 0 the system,
    // which shows its text in place of a code.
    EXPECT_EQ(sim::formatLogEntry(all[0]), utf8(u8"station 3: error 2103-1 メダルホッパーエラー"));
    EXPECT_EQ(all[0].time, 100);
    EXPECT_EQ(sim::formatLogEntry(all[1]), "system: backup ok");
    EXPECT_EQ(sim::formatLogEntry(all[2]), utf8(u8"centre: error 7001-0 I/O基板エラー"));
    // The second argument is the number of records to skip. Of the three counted ones, that leaves
    // the one with code 7001.
    const std::vector<sim::LogEntry> later = sim::readMessageLog(log, 2);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].code, 7001u);
    // A count beyond the file, a short file and another file read as what they hold.
    EXPECT_EQ(sim::readMessageLog(messageLog(9, {logRecord(20, 1101, 0, 1, "")})).size(), 1u);
    EXPECT_TRUE(sim::readMessageLog(std::vector<uint8_t>(20, 0)).empty());
    auto other = log;
    other[3] = 'X';
    EXPECT_TRUE(sim::readMessageLog(other).empty());
}

} // namespace
