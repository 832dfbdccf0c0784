// The monitor's own reading of a card file: the copy it picks and the
// station fields it reads.
#include "sim/monitor/CardMonitor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kImage = 16128;

void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A copy with a valid CRC (the reflected CRC-32 without its final inversion).
void makeCopy(std::vector<uint8_t>& sram, int copy, uint64_t sequence, int64_t stamp, uint16_t credit) {
    const size_t o = size_t(copy) * kImage;
    std::memcpy(&sram[o], "IDX", 4);
    put(sram, o + 8, uint64_t(stamp), 8);
    put(sram, o + 120, sequence, 8);
    for (int s = 0; s < 4; ++s) {
        put(sram, o + 3200 + 2 * s, credit + s, 2);
        put(sram, o + 3208 + 2 * s, 10 + s, 2);
        put(sram, o + 4476 + 2 * s, 20 + s, 2);
        sram[o + 4536 + s] = uint8_t(30 + s);
        for (int m = 0; m < 4; ++m) put(sram, o + 5192 + 16 * m + 4 * s, 1000 * m + s, 4);
    }
    const uint32_t crc = uint32_t(crc32(0, &sram[o + 16], 16104)) ^ 0xFFFFFFFFu;
    put(sram, o + 16120, crc, 4);
}

TEST(CardMonitor, PicksTheCopyTheCabinetWouldLoad) {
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
        if (c.break0) sram[5000] ^= 1;
        if (c.break1) sram[kImage + 5000] ^= 1;
        const sim::CardReading r = sim::readCard(sram);
        EXPECT_EQ(r.copy, c.copy);
        EXPECT_EQ(r.ok, c.copy >= 0);
        if (c.copy < 0) continue;
        EXPECT_EQ(r.station[2].credit, (c.copy ? 200u : 100u) + 2);
        EXPECT_EQ(r.station[3].uncredited, 13u);
        EXPECT_EQ(r.station[1].pendingPayout, 21u);
        EXPECT_EQ(r.station[0].betInsertHold, 30u);
        EXPECT_EQ(r.station[1].meters[3], 3001u);
    }
    EXPECT_FALSE(sim::readCard(std::vector<uint8_t>(100)).ok);
    EXPECT_NE(sim::formatReading(sim::readCard(std::vector<uint8_t>(100))).find("no valid copy"), std::string::npos);
}

} // namespace
