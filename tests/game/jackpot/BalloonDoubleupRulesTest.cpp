// The balloon and double-up chance games' rules against the golden values
// of chance_balloon_golden.py (written from the rules' text): a new balloon
// game's start offset and layout, the double-up deal, the columns under the
// cannon's line and the folded drift; the weights over many draws; the
// stored blocks brought into range; and the double-up books as a table of
// bout sequences.
#include "engine/collision/KxRandom.h"
#include "game/chance/QdBalloonRules.h"
#include "game/chance/QdDoubleupRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace balloonrules {

// A row is the generator's four state words before any draw, then the start offset and layout
// expected from that state. The included rows fill the members by position, so their order here
// has to match the rows.
struct GoldenDraw {
    uint32_t state[4];
    float start;
    uint32_t pattern, tilt, alternate;
};
const GoldenDraw kDraws[] = {
#include "tests/game/jackpot/chance_balloon_draw_golden.inc"
};

struct GoldenDeal {
    uint32_t state[4];
    uint32_t outcomes[5];
};
const GoldenDeal kDeals[] = {
#include "tests/game/jackpot/chance_doubleup_deal_golden.inc"
};

struct GoldenColumns {
    float bx, by;
    uint32_t tilt;
    float x[5];
};
const GoldenColumns kColumns[] = {
#include "tests/game/jackpot/chance_balloon_columns_golden.inc"
};

struct GoldenDrift {
    float x, dx, left, right;
    double folded;
    int32_t odd;
};
const GoldenDrift kDrifts[] = {
#include "tests/game/jackpot/chance_balloon_drift_golden.inc"
};

// Overwriting the four state words after construction makes the generator continue from a recorded
// point, so the seeding has no part in a golden row.
KxRandom at(const uint32_t s[4]) {
    KxRandom r;
    r.x = s[0], r.y = s[1], r.z = s[2], r.w = s[3];
    return r;
}

TEST(BalloonRules, ANewGamesStartOffsetAndLayoutAreTheGoldenDraws) {
    for (const GoldenDraw& g : kDraws) {
        KxRandom r = at(g.state);
        // The draw shift lives outside the generator and carries over from one layout to the next.
        // Without this reset, a row's result would depend on the rows before it.
        chballoon::resetDrawShift();
        // Both draws take from the same generator, so the offset has to be drawn before the layout
        // as in the golden rows. The float is compared exactly, without a tolerance.
        EXPECT_EQ(chballoon::drawStartOffset(r), g.start) << g.state[3];
        const chballoon::Layout l = chballoon::selectPattern({}, true, &r);
        EXPECT_EQ(l.pattern, g.pattern) << g.state[3];
        EXPECT_EQ(l.tilt, g.tilt) << g.state[3];
        EXPECT_EQ(l.alternate ? 1u : 0u, g.alternate) << g.state[3];
        EXPECT_FALSE(l.swap);
    }
}

// The shift runs on across games: 10^5 layouts drawn in a row follow the
// weights (per mille) within five standard deviations; patterns of weight 0
// never come.
TEST(BalloonRules, LayoutsFollowTheirWeightsOverManyDraws) {
    constexpr int32_t kN = 100000;
    // The fixed seed gives the same counts on each run, so the statistical limits below cannot
    // fail by chance now and then.
    KxRandom r(87);
    chballoon::resetDrawShift();
    int32_t seen[chballoon::kPatterns] = {}, tilts[4] = {}, alternates = 0, single = 0;
    for (int32_t i = 0; i < kN; ++i) {
        const chballoon::Layout l = chballoon::selectPattern({}, true, &r);
        // This has to stop the test rather than just report, because the pattern is used as an
        // index into seen on the next line.
        ASSERT_LT(l.pattern, uint32_t(chballoon::kPatterns));
        ++seen[l.pattern];
        // Only patterns 0 to 6, with one balloon per column, enter the tilt and alternate counts.
        // The two-balloon patterns come with their own tilt and no alternation, so counting them
        // would distort the shares.
        if (l.pattern <= 6) {
            ++single;
            ++tilts[l.tilt];
            alternates += l.alternate ? 1 : 0;
        }
    }
    uint32_t sum = 0;
    for (int32_t p = 0; p < chballoon::kPatterns; ++p) {
        const double q = chballoon::pattern(p).weight / 1000.0;
        sum += chballoon::pattern(p).weight;
        // Standard deviation of a binomial count. A weight of 100 gives q = 0.1, a mean of 10000
        // and a deviation of about 95, so the count may be off by about 475. The extra 1 keeps the
        // limit above zero for very small weights.
        const double sd = std::sqrt(kN * q * (1 - q));
        EXPECT_NEAR(seen[p], kN * q, 5 * sd + 1) << p;
        // For q = 0 the limit above still lets one draw pass, so a zero weight needs this exact
        // check.
        if (q == 0) {
            EXPECT_EQ(seen[p], 0) << p;
        }
    }
    EXPECT_EQ(sum, 1000u);
    // The variances per draw are 1/4 * 3/4 = 0.1875 for one tilt in four and 1/2 * 1/2 = 0.25 for
    // the alternate flag. Both are scaled by the single-balloon layouts really drawn, not by kN.
    for (int32_t t : tilts) EXPECT_NEAR(t, single / 4.0, 5 * std::sqrt(single * 0.1875));
    EXPECT_NEAR(alternates, single / 2.0, 5 * std::sqrt(single * 0.25));
}

TEST(BalloonRules, TheTableHoldsItsBalloons) {
    // One row per pattern from 0 to 6, one entry per column. Patterns 0 and 1 hold the same
    // values; from pattern 2 on, one more 2 turns into a 1 from the right, so the total falls from
    // 10 to 5.
    const uint32_t values1to6[7][5] = {{2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, {2, 2, 2, 2, 1}, {2, 2, 2, 1, 1},
                                       {2, 2, 1, 1, 1}, {2, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
    for (int32_t p = 0; p <= 6; ++p)
        for (int32_t c = 0; c < 5; ++c) {
            const chballoon::Pattern& t = chballoon::pattern(p);
            EXPECT_EQ(t.count[c], 1u);
            EXPECT_EQ(t.balloon[c][0].value, values1to6[p][c]) << p << " " << c;
            EXPECT_EQ(t.balloon[c][0].flag, 1u);
            EXPECT_EQ(t.balloon[c][1].offset, 111.0f);
        }
    // The second balloon's offset from patterns 7 to 22 repeats every four patterns: pattern 9
    // gives (9 - 7) % 4 = 2 and so 100.
    const float second[4] = {50, -50, 100, -100};
    for (int32_t p = 7; p <= 22; ++p)
        for (int32_t c = 0; c < 5; ++c) {
            const chballoon::Pattern& t = chballoon::pattern(p);
            EXPECT_EQ(t.count[c], 2u);
            EXPECT_EQ(t.balloon[c][0].value, 2u);
            EXPECT_EQ(t.balloon[c][1].value, 1u);
            EXPECT_EQ(t.balloon[c][1].flag, 0u);
            EXPECT_EQ(t.balloon[c][1].offset, second[(p - 7) % 4]) << p;
        }
}

TEST(BalloonRules, AStoredLayoutIsBroughtIntoWhatTheTableShows) {
    struct Case {
        uint32_t pattern, tilt;
        bool alternate, swap;
        uint32_t wantPattern, wantTilt;
        bool wantAlternate;
    };
    // Pattern 0 and patterns above 22 become 1. Up to pattern 6 a tilt above 3 becomes 0 and the
    // alternate flag is kept. From 7 on the stored tilt is ignored and follows from the pattern,
    // as (17 - 7) / 4 = 2 for pattern 17, and alternate is cleared.
    const Case cases[] = {
        {0, 2, true, true, 1, 2, true},     {23, 1, false, false, 1, 1, false}, {3, 5, true, false, 3, 0, true},
        {7, 3, true, false, 7, 0, false},   {14, 0, false, false, 14, 1, false}, {17, 0, true, true, 17, 2, false},
        {22, 9, false, false, 22, 3, false}, {6, 3, false, true, 6, 3, false},   {~0u, ~0u, true, true, 1, 0, true},
    };
    for (const Case& c : cases) {
        // No generator is passed, since a stored layout is corrected and not drawn again.
        const chballoon::Layout l = chballoon::selectPattern({c.pattern, c.tilt, c.alternate, c.swap}, false, nullptr);
        EXPECT_EQ(l.pattern, c.wantPattern) << c.pattern;
        EXPECT_EQ(l.tilt, c.wantTilt) << c.pattern;
        EXPECT_EQ(l.alternate, c.wantAlternate) << c.pattern;
        EXPECT_FALSE(l.swap);
    }
}

TEST(BalloonRules, ColumnsStandOnTheLineFromTheMuzzleToTheTiltsTop) {
    for (const GoldenColumns& g : kColumns) {
        float x[5];
        chballoon::placeColumns(g.bx, g.by, g.tilt, x);
        for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(x[i], g.x[i], 1e-3f) << g.bx << " " << g.by << " " << g.tilt << " " << i;
    }
    // A muzzle at the top column's height has no line: every column at the top.
    float x[5];
    // A slope taken over the height between muzzle and top would divide by zero here. The muzzle's
    // x of 100 must not show in the result.
    chballoon::placeColumns(100.0f, 370.0f, 1, x);
    for (float v : x) EXPECT_EQ(v, chballoon::kTopX[1]);
}

TEST(BalloonRules, ADriftFoldsIntoItsBoundsAsRepeatedBouncesWould) {
    for (const GoldenDrift& g : kDrifts) {
        const chballoon::Drift d = chballoon::drift(g.x, g.dx, g.left, g.right);
        // The rounding error allowed grows with the number of widths crossed: a step of 100 widths
        // gets 1e-2. Up to two widths the floor of 2e-4 applies.
        const double tol = 1e-4 * std::max(1.0, std::fabs(double(g.dx)) / (double(g.right) - g.left));
        EXPECT_NEAR(d.x, g.folded, std::max(tol, 2e-4)) << g.x << " + " << g.dx;
        // The bounds are checked without tolerance, because a value close to the golden one could
        // still lie just outside them.
        EXPECT_GE(d.x, g.left);
        EXPECT_LE(d.x, g.right);
        // Two bounces cancel each other, so the direction is turned only after an odd number of
        // them.
        EXPECT_EQ(d.flipped ? 1 : 0, g.odd) << g.x << " + " << g.dx;
    }
    // A huge step ends at once inside the bounds; a step that is not a
    // number keeps the balloon where it is; bounds that hold no room pin it.
    const chballoon::Drift far = chballoon::drift(0.0f, 3.0e38f, -230.0f, 230.0f);
    // Neighbouring floats near 3e38 lie much farther apart than the 460 between the bounds, so no
    // exact position can be expected, only one inside.
    EXPECT_TRUE(far.x >= -230.0f && far.x <= 230.0f);
    EXPECT_EQ(chballoon::drift(12.0f, std::numeric_limits<float>::quiet_NaN(), -230.0f, 230.0f).x, 12.0f);
    EXPECT_EQ(chballoon::drift(12.0f, 5.0f, 40.0f, 40.0f).x, 40.0f);
}

TEST(BalloonRules, AStoredBlockIsReadIntoItsRanges) {
    struct Case {
        uint32_t phase, pattern;
        float start;
        uint32_t wantPhase, wantPattern;
        float wantStart;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // A phase above 7 is read as 7, the phase of a game already paid, so a damaged phase cannot
    // lead to another payment. A pattern above 22 becomes 0. A start offset outside 0 <= s < 5, or
    // not finite, becomes 0 instead of moving to the nearest end: 4.999 stays, 5.0 does not.
    const Case cases[] = {
        {0, 1, 0.0f, 0, 1, 0.0f},          {6, 22, 4.999f, 6, 22, 4.999f}, {7, 9, 2.5f, 7, 9, 2.5f},
        {8, 0, 1.0f, 7, 0, 1.0f},           {~0u, 23, 5.0f, 7, 0, 0.0f},    {3, 4000, -0.001f, 3, 0, 0.0f},
        {1, 5, inf, 1, 5, 0.0f},            {2, 5, nan, 2, 5, 0.0f},        {2, 5, 1e30f, 2, 5, 0.0f},
        {2, 5, -inf, 2, 5, 0.0f},
    };
    for (const Case& c : cases) {
        // Phase is at byte 0, pattern at 4, tilt at 8, the alternate and swap flags at 12 and 13,
        // and the start offset at 16. Bytes 14 and 15 get marker values, which have to survive a
        // read followed by a write.
        uint8_t b[20] = {};
        std::memcpy(b, &c.phase, 4);
        std::memcpy(b + 4, &c.pattern, 4);
        b[8] = 2;
        b[12] = 1;
        b[13] = 1;
        b[14] = 0xAB;
        b[15] = 0xCD;
        std::memcpy(b + 16, &c.start, 4);
        const chballoon::Resume r = chballoon::Resume::read(b);
        EXPECT_EQ(r.phase, c.wantPhase);
        EXPECT_EQ(r.pattern, c.wantPattern);
        EXPECT_EQ(r.startOffset, c.wantStart) << c.start;
        EXPECT_EQ(r.tilt, 2u);
        uint8_t out[20] = {};
        r.write(out);
        EXPECT_EQ(out[13], 0);   // the swap flag is stored as 0
        EXPECT_EQ(out[14], 0xAB);
        EXPECT_EQ(out[15], 0xCD);
        // Reading the written block again must change nothing: a corrected start offset is itself
        // in range.
        EXPECT_EQ(chballoon::Resume::read(out).startOffset, r.startOffset);
    }
}

TEST(BalloonRules, ThePaymentChargesThePoolAgainstItsMean) {
    // The last value does not fit in 16 bits: 65539 gives a credit of 3, while win and the pool
    // charge keep the full number. With 0 medals the charge is -5.4, which raises the pool.
    const uint32_t medals[] = {0, 1, 5, 10, 20, 65535, 65536 + 3};
    for (uint32_t m : medals) {
        // The second and third arguments are deliberately no breakdown of m: for 20 they are 6 and
        // 4. They must come back unchanged, and win must come from m alone.
        const chballoon::Award a = chballoon::awardOf(m, m / 3, m / 5);
        EXPECT_EQ(a.credit, uint16_t(m & 0xFFFF));
        EXPECT_FLOAT_EQ(a.poolCharge, float(m) - 5.4f);
        EXPECT_EQ(a.plays, 1u);
        EXPECT_EQ(a.win, m);
        EXPECT_EQ(a.ones, m / 3);
        EXPECT_EQ(a.twos, m / 5);
    }
}

TEST(DoubleupRules, TheDealIsTheGoldenDealAndEachBlockWinsTwoInFive) {
    for (const GoldenDeal& g : kDeals) {
        KxRandom r = at(g.state);
        uint32_t o[5];
        chdouble::deal(r, o);
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(o[i], g.outcomes[i]) << g.state[3] << " " << i;
    }
    constexpr int32_t kN = 100000;
    KxRandom r(12);
    int32_t seen[5][3] = {};
    for (int32_t n = 0; n < kN; ++n) {
        uint32_t o[5];
        chdouble::deal(r, o);
        int32_t count[3] = {};
        for (int32_t i = 0; i < 5; ++i) {
            ASSERT_LT(o[i], 3u);
            ++seen[i][o[i]];
            ++count[o[i]];
        }
        // A deal is an arrangement of the fixed set 0, 0, 1, 2, 2. That fixes the shares within a
        // deal but not per position, which is why seen counts each block separately.
        ASSERT_EQ(count[0], 2);
        ASSERT_EQ(count[1], 1);
        ASSERT_EQ(count[2], 2);
    }
    // Shares of two, one and two in five. For 0.4 the mean is 40000 and five deviations are about
    // 775; for 0.2 they are 20000 and about 632.
    const double p[3] = {0.4, 0.2, 0.4};
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(seen[i][k], kN * p[k], 5 * std::sqrt(kN * p[k] * (1 - p[k]))) << i << k;
}

TEST(DoubleupRules, AStoredBlockIsReadIntoItsRanges) {
    struct Case {
        uint32_t phase;
        uint16_t bout, bet, win;
        uint32_t wantPhase;
        uint16_t wantBout;
    };
    // A phase above 5 is read as 5 and a bout above 4 as 4, while bet and win are taken as stored,
    // even at 0xFFFF.
    const Case cases[] = {{0, 0, 0, 5, 0, 0}, {3, 3, 35, 75, 3, 3},  {4, 4, 75, 155, 4, 4},
                          {6, 9, 1, 2, 5, 4}, {~0u, 0xFFFF, 0xFFFF, 0xFFFF, 5, 4}};
    for (const Case& c : cases) {
        uint8_t b[12] = {};
        std::memcpy(b, &c.phase, 4);
        std::memcpy(b + 4, &c.bout, 2);
        std::memcpy(b + 6, &c.bet, 2);
        std::memcpy(b + 8, &c.win, 2);
        b[10] = 1;
        b[11] = 1;
        const chdouble::Resume r = chdouble::Resume::read(b);
        EXPECT_EQ(r.phase, c.wantPhase);
        EXPECT_EQ(r.bout, c.wantBout);
        EXPECT_EQ(r.bet, c.bet);
        EXPECT_EQ(r.win, c.win);
        // The stake doubles with the bout: 5, 10, 20, 40 and 80 for bouts 0 to 4.
        EXPECT_EQ(chdouble::stakeOf(r.bout), c.wantBout >= 4 ? 80 : 5 << c.wantBout);
    }
}

// Each row plays bouts (W win, D draw, L lose) and then takes ('T') or not;
// the books are the ones the rules' text gives, worked by hand.
TEST(DoubleupRules, BoutSequencesKeepTheirBooks) {
    struct Row {
        const char* bouts;
        uint16_t paid, bet, win;
        uint32_t meterIn, meterWin;
        uint32_t noChallenge;
        uint32_t tries[4], wins[4], losses[4], draws[4];
    };
    // Each bout adds its stake to both bet and win, and a payment adds the paid medals to win, so
    // win = bet + paid. WDWT stakes 5, 10 and 10 because a draw repeats the stake: bet 25, paid
    // 20, win 45. The WIN meter gets win less the payment, here 25. The four-entry arrays are
    // indexed by bout, so the repeated bout gives tries {1, 2}.
    const Row rows[] = {
        {"T", 5, 0, 5, 0, 0, 1, {}, {}, {}, {}},
        {"L", 0, 5, 5, 5, 5, 0, {1}, {}, {1}, {}},
        {"DT", 5, 5, 10, 5, 5, 0, {1}, {}, {}, {1}},
        {"WT", 10, 5, 15, 5, 5, 0, {1}, {1}, {}, {}},
        {"WWL", 0, 35, 35, 35, 35, 0, {1, 1, 1}, {1, 1}, {0, 0, 1}, {}},
        {"WDWT", 20, 25, 45, 25, 25, 0, {1, 2}, {1, 1}, {}, {0, 1}},
        {"WWWW", 80, 75, 155, 75, 75, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, {}, {}},
        {"DDDL", 0, 20, 20, 20, 20, 0, {4}, {}, {1}, {3}},
        {"WWWDW", 80, 115, 195, 115, 115, 0, {1, 1, 1, 2}, {1, 1, 1, 1}, {}, {0, 0, 0, 1}},
    };
    // The rate enters only the pool charge; the other expectations of a row hold for all four
    // rates.
    for (uint8_t rate : {uint8_t(0), uint8_t(85), uint8_t(100), uint8_t(130)}) {
        for (const Row& row : rows) {
            chdouble::Resume r;
            uint32_t tries[4] = {}, wins[4] = {}, losses[4] = {}, draws[4] = {};
            uint32_t meterIn = 0, meterWin = 0, results = 0, stats[4] = {};
            float pool = 0.0f;
            uint16_t paid = 0;
            // Adds up the effects of each call as a caller would book them. Meters, bout and
            // result are marked separately, and a negative boutIndex means that the call played no
            // bout. Column 1 is a win, 2 a loss, and the rest count as draws.
            const auto take = [&](const chdouble::Effects& e) {
                if (e.meters) meterIn += e.meterIn, meterWin += e.meterWin;
                if (e.boutIndex >= 0) {
                    ++tries[e.boutIndex];
                    (e.boutColumn == 1 ? wins : e.boutColumn == 2 ? losses : draws)[e.boutIndex] += 1;
                }
                if (e.result) {
                    ++results;
                    for (int32_t k = 0; k < 4; ++k) stats[k] += e.stats[k];
                    pool -= e.poolCharge;
                }
            };
            for (const char* c = row.bouts; *c; ++c) {
                // Phase 4 or above means that no more bouts or choices are open, so a game that
                // ends before its row does fails here.
                ASSERT_LT(r.phase, 4u) << row.bouts;
                if (*c == 'T') chdouble::stopChoice(r);
                else take(chdouble::recordBout(r, *c == 'W' ? chdouble::kWin : *c == 'D' ? chdouble::kDraw : chdouble::kLose, true, rate));
            }
            // Reached by taking or by a fourth win, which needs no 'T'. A lost game skips this:
            // recordBout has already moved it to phase 5 and booked its result.
            if (r.phase == 4) {
                ASSERT_EQ(r.pay, 1);
                paid = chdouble::stakeOf(r.bout);
                // The stake is owed until finishWithMedals has run and no longer after it, so an
                // abort on either side of the payment cannot pay twice.
                EXPECT_EQ(chdouble::owedOnAbort(r), paid);
                take(chdouble::finishWithMedals(r, paid, true, rate));
            }
            EXPECT_EQ(r.phase, 5u) << row.bouts;
            EXPECT_EQ(r.pay, paid ? 1 : 0) << row.bouts;
            EXPECT_EQ(chdouble::owedOnAbort(r), 0);
            EXPECT_EQ(paid, row.paid) << row.bouts;
            EXPECT_EQ(r.bet, row.bet) << row.bouts;
            EXPECT_EQ(r.win, row.win) << row.bouts;
            EXPECT_EQ(meterIn, row.meterIn) << row.bouts;
            EXPECT_EQ(meterWin, row.meterWin) << row.bouts;
            // Exactly one call of the whole game may carry the result; otherwise the statistics
            // and the pool would be booked twice or not at all.
            EXPECT_EQ(results, 1u) << row.bouts;
            EXPECT_EQ(stats[0], 1u);
            EXPECT_EQ(stats[1], row.bet);
            EXPECT_EQ(stats[2], row.win);
            EXPECT_EQ(stats[3], row.noChallenge) << row.bouts;
            for (int32_t b = 0; b < 4; ++b) {
                EXPECT_EQ(tries[b], row.tries[b]) << row.bouts << b;
                EXPECT_EQ(wins[b], row.wins[b]) << row.bouts << b;
                EXPECT_EQ(losses[b], row.losses[b]) << row.bouts << b;
                EXPECT_EQ(draws[b], row.draws[b]) << row.bouts << b;
            }
            const double k = rate / 100.0;
            // At rate 100, WWWW charges (155 - 75) - (33.4 - 21) = 67.6, and the pool falls by
            // that. WWL charges 0 - 12.4, so the pool rises by 12.4.
            EXPECT_NEAR(pool, -((row.win - row.bet * k) - (33.4 - 21 * k)), 1e-3) << row.bouts;
        }
    }
}

TEST(DoubleupRules, AGameOutOfPlayKeepsItsMetersButRecordsNoResult) {
    chdouble::Resume r;
    // A loss in the first bout ends the game within this one call. The false argument marks it as
    // out of play: the bout and the meters are still reported, but the pool is not charged.
    const chdouble::Effects e = chdouble::recordBout(r, chdouble::kLose, false, 90);
    EXPECT_TRUE(e.meters);
    EXPECT_FALSE(e.result);
    EXPECT_EQ(e.poolCharge, 0.0f);
    EXPECT_EQ(e.boutIndex, 0);
    // A damaged block's WIN below the payment adds nothing to the WIN meter.
    chdouble::Resume d;
    d.phase = 4;
    d.pay = 1;
    d.bout = 4;
    d.bet = 75;
    d.win = 3;
    // Four straight wins would leave win at 155 and add 155 - 80 = 75 to the WIN meter. With 3
    // stored, the unsigned difference would wrap to a huge number, so 0 is expected; the bet of 75
    // is still counted.
    const chdouble::Effects f = chdouble::finishWithMedals(d, 80, true, 90);
    EXPECT_EQ(f.meterIn, 75u);
    EXPECT_EQ(f.meterWin, 0u);
}

TEST(DoubleupRules, OnlyAGameToBePaidOwesItsStakeAtAnAbort) {
    for (uint32_t phase = 0; phase <= 5; ++phase)
        for (uint8_t pay : {uint8_t(0), uint8_t(1)})
            for (uint16_t bout = 0; bout <= 4; ++bout) {
                chdouble::Resume r;
                r.phase = phase;
                r.pay = pay;
                r.bout = bout;
                // The pay flag stays set once a game has been paid, so the flag alone is not
                // enough: phase 5 with pay = 1 must owe nothing. Bout 0 in phase 4 owes the first
                // stake of 5.
                EXPECT_EQ(chdouble::owedOnAbort(r), phase == 4 && pay ? chdouble::stakeOf(bout) : 0);
            }
}

} // namespace balloonrules
