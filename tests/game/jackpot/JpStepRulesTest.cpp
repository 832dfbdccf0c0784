// The JP step game's rules against the golden values of jpstep_golden.py
// (written from the rules' text): the wall a new game draws from given
// generator states, the worth of finished games, and the stored block
// brought into its ranges, also for random blocks.
#include "engine/collision/KxRandom.h"
#include "game/chance/QdJpStepRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// The rows of the included list fill these fields by position, so their order and array sizes have
// to change together with that list. The four state words are x, y, z and w of the generator.
struct GoldenWall {
    uint32_t state[4];
    int32_t mode, row;
    int32_t cells[16];
    int32_t count;
    int32_t opened[3];
};
const GoldenWall kGoldenWalls[] = {
#include "tests/game/jackpot/jpstep_layout_golden.inc"
};

// Filled by position from the included list too. Each history entry is a code followed by its
// value, and only the first historyCount of the 16 are compared.
struct GoldenWorth {
    int32_t mode, ending;
    int32_t counters[13];
    int32_t medals, consolation;
    uint16_t history[16][2];
    uint32_t historyCount;
    uint32_t stats[13];
    float charge;
};
const GoldenWorth kGoldenWorths[] = {
#include "tests/game/jackpot/jpstep_settle_golden.inc"
};

} // namespace

TEST(JpStepRules, TheNewWallIsTheGoldenWallOfTheGeneratorsState) {
    for (const GoldenWall& g : kGoldenWalls) {
        KxRandom r;
        // The whole state is set for each row, so no wall depends on the draws of the one before
        // it.
        r.x = g.state[0], r.y = g.state[1], r.z = g.state[2], r.w = g.state[3];
        jpstep::Resume b;
        const int32_t row = jpstep::drawLayout(r, g.mode, b);
        EXPECT_EQ(row, g.row) << g.state[0] << " mode " << g.mode;
        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(b.kinds[i], g.cells[i]) << "cell " << i << " of " << g.state[3];
        EXPECT_EQ(b.openCount, g.count) << g.state[3];
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(b.openCells[i], g.opened[i]) << g.state[3];
    }
}

TEST(JpStepRules, TableBsWeightsFallShortOfOneSoTheHighestFractionKeepsRowZero) {
    int32_t rows = 0;
    const jpstep::LayoutRow* t = jpstep::layoutTable(1, &rows);
    float sum = 0.0f;
    for (int32_t i = 0; i < rows; ++i) sum += t[i].weight;
    EXPECT_LT(sum, 1.0f);
    // x 0 and this w make the next word all ones: the fraction 1.0.
    KxRandom r;
    r.x = 0, r.y = 7, r.z = 9, r.w = 0xFFFFF800u;
    // The check draws from a copy, because next() advances the state and drawLayout has to meet
    // the all-ones word itself.
    KxRandom probe = r;
    EXPECT_EQ(probe.next(), 0xFFFFFFFFu);
    jpstep::Resume b;
    // With the weights summing to less than 1.0, a fraction of 1.0 lies beyond the last row's
    // share, and the draw then has to give row 0.
    EXPECT_EQ(jpstep::drawLayout(r, 1, b), 0);
    int32_t n[13] = {};
    for (int8_t k : b.kinds) ++n[k];
    // A row's counts are cells per kind, so the tally of the drawn wall must equal them for all 13
    // kinds.
    for (int32_t k = 0; k < 13; ++k) EXPECT_EQ(n[k], t[0].counts[k]) << k;
}

TEST(JpStepRules, OpeningsAreOfDistinctPayingKindsAndModeZeroNeverOpensThree) {
    // One generator runs through all 400 draws, even rounds in mode 0 and odd rounds in mode 1, so
    // each mode gets 200 walls.
    KxRandom r(85);
    int32_t modeZeroNone = 0;
    for (int32_t i = 0; i < 400; ++i) {
        const int32_t mode = i & 1;
        jpstep::Resume b;
        jpstep::drawLayout(r, mode, b);
        if (mode == 0) {
            EXPECT_LE(b.openCount, 2);
            modeZeroNone += b.openCount == 0;
        } else {
            EXPECT_GE(b.openCount, 2);
        }
        // One bit for each kind already opened: a cell of kind 6 sets 0x40, and a second opened
        // cell of kind 6 would find that bit set and fail.
        uint32_t kinds = 0;
        for (int32_t j = 0; j < b.openCount; ++j) {
            const int32_t k = b.kinds[b.openCells[j]];
            EXPECT_TRUE(k != 2 && k != 3) << k;
            EXPECT_FALSE(kinds >> k & 1) << "kind twice " << k;
            kinds |= 1u << k;
        }
    }
    // Out of 200 mode 0 walls. The count follows from seed 85 and the order of the draws, so a
    // change in how many words drawLayout takes can move it.
    EXPECT_GT(modeZeroNone, 170);
}

TEST(JpStepRules, AFinishedGameIsWorthTheGoldenSettlement) {
    for (const GoldenWorth& g : kGoldenWorths) {
        const jpstep::Settlement s = jpstep::settle(g.mode, g.counters, g.ending);
        EXPECT_EQ(s.medals, g.medals);
        EXPECT_EQ(s.consolation, g.consolation);
        // An assertion that ends the test, since the loop below trusts this count for both
        // histories.
        ASSERT_EQ(s.historyCount, g.historyCount) << "mode " << g.mode << " medals " << g.medals;
        for (uint32_t i = 0; i < g.historyCount; ++i) {
            EXPECT_EQ(s.historyCode[i], g.history[i][0]) << i;
            EXPECT_EQ(s.historyValue[i], g.history[i][1]) << i;
        }
        for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(s.stats[i], g.stats[i]) << "counter " << i;
        EXPECT_FLOAT_EQ(s.poolCharge, g.charge);
    }
}

TEST(JpStepRules, AStoredBlockIsBroughtIntoItsRanges) {
    struct Case {
        const char* what;
        // Spoil changes the written bytes of a good block, and check sees what read makes of them.
        void (*spoil)(uint8_t*);
        void (*check)(const jpstep::Resume&);
    };
    // The offsets are those of the written block: the phase at 0, the kinds from 4, the opening
    // cells from 0x15 and the counters from 0x1c, indexed by kind.
    const Case cases[] = {
        {"a kind outside 0-12 is 0", [](uint8_t* b) { b[4] = 13, b[5] = uint8_t(-1), b[6] = 0x7F; },
         [](const jpstep::Resume& r) { EXPECT_TRUE(r.kinds[0] == 0 && r.kinds[1] == 0 && r.kinds[2] == 0); }},
        {"a counter is at most the cells of its kind",
         [](uint8_t* b) { b[0x1c + 2] = 9, b[0x1c + 7] = 3, b[0x1c + 4] = 1, b[0x1c + 5] = uint8_t(-4); },
         [](const jpstep::Resume& r) {
             EXPECT_EQ(r.counters[2], 2);   // the wall holds two bosses
             EXPECT_EQ(r.counters[7], 2);
             // The stored 1 drops to 0, as the limit is the number of cells the wall has of that
             // kind.
             EXPECT_EQ(r.counters[4], 0);   // no cell of kind 4
             EXPECT_EQ(r.counters[5], 0);
         }},
        {"opening cells outside 0-15 are unused", [](uint8_t* b) { b[0x15] = 16, b[0x16] = uint8_t(-7), b[0x17] = 3; },
         [](const jpstep::Resume& r) { EXPECT_TRUE(r.openCells[0] == -1 && r.openCells[1] == -1 && r.openCells[2] == 3); }},
        {"a phase outside 0-5 is finished",
         [](uint8_t* b) {
             const int32_t p = 6;
             std::memcpy(b, &p, 4);
         },
         [](const jpstep::Resume& r) { EXPECT_EQ(r.phase, 5); }},
        {"a negative phase is finished",
         [](uint8_t* b) {
             // A value below the range also becomes 5, the finished phase, and not the nearest
             // valid phase, 0.
             const int32_t p = -1;
             std::memcpy(b, &p, 4);
         },
         [](const jpstep::Resume& r) { EXPECT_EQ(r.phase, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jpstep::Resume good;
        good.phase = 2;
        // Kind 6 has four cells, kinds 2, 3, 7, 8, 11 and 12 have two each, and 4 and 5 have none;
        // the counter case rests on these numbers.
        const int8_t wall[16] = {2, 2, 3, 3, 6, 6, 7, 7, 8, 8, 11, 11, 12, 12, 6, 6};
        std::memcpy(good.kinds, wall, 16);
        uint8_t bytes[jpstep::Resume::kSize];
        good.write(bytes);
        c.spoil(bytes);
        c.check(jpstep::Resume::read(bytes));
    }
}

// Random blocks under the sanitizers: every field in range, and a block
// read back is written as it was read.
TEST(JpStepRules, RandomBlocksReadIntoRangesAndKeepThemWhenWritten) {
    std::mt19937 rng(8501);
    for (int32_t n = 0; n < 3000; ++n) {
        uint8_t bytes[jpstep::Resume::kSize];
        for (uint8_t& b : bytes) b = uint8_t(rng());
        // Four random bytes hardly ever make a phase of 0-5, so odd rounds store 0-6 with the low
        // byte first: mostly valid phases, and 6 as the first one outside.
        if (n & 1) bytes[0] = uint8_t(rng() % 7), bytes[1] = bytes[2] = bytes[3] = 0;
        const jpstep::Resume r = jpstep::Resume::read(bytes);
        ASSERT_TRUE(r.phase >= 0 && r.phase <= 5);
        int32_t cells[13] = {};
        for (int8_t k : r.kinds) {
            // Checked before the kind is used as an index into cells.
            ASSERT_TRUE(k >= 0 && k < 13);
            ++cells[k];
        }
        for (int32_t k = 0; k < 13; ++k) ASSERT_TRUE(r.counters[k] >= 0 && r.counters[k] <= cells[k]);
        for (int8_t c : r.openCells) ASSERT_TRUE(c >= -1 && c < 16);
        ASSERT_TRUE(r.openCount >= 0 && r.openCount <= 3);
        // The random bytes can't be compared with what is written, as read may have corrected
        // them. The first written form is compared with the second instead: once corrected, a
        // block must no longer change. Both buffers start uninitialised and are compared in full,
        // so write has to set every one of the kSize bytes.
        uint8_t again[jpstep::Resume::kSize];
        r.write(again);
        const jpstep::Resume r2 = jpstep::Resume::read(again);
        uint8_t third[jpstep::Resume::kSize];
        r2.write(third);
        ASSERT_EQ(std::memcmp(again, third, sizeof again), 0);
    }
}
