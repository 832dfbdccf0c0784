// The game result decision: golden games from payout_golden.py, the
// decision's edge cases, and the kind frequencies of many games.
#include "CabinetRig.h"

#include "engine/collision/KxRandom.h"

#include <cmath>

namespace {

// One game of a forced run. The rows form one sequence drawn from a single seed, so their order
// matters: each starts from the record and random state the row before it left. The fields of v
// must stay in the order of the got array in the test that reads them.
struct GoldenForced {
    int32_t v[14];   // kind, symbols A-C, subs 3/4/14, presentation, value, hold index, played, counted, left, hold left
    float jp0, overflow;
};
// One independent game: in and fin are loaded into the cabinet before the decision, out and fout
// hold what it should leave behind. Each row carries its own seed, so unlike the forced rows these
// can be reordered or removed singly.
struct GoldenNormal {
    uint32_t in[13];   // seed, bet, rate, steer, up, boost, centre boost, meter in, out, wave len, str, morning str, level
    float fin[5];      // balance, reserve, overflow, centre reserve, JP pool 0
    int32_t out[6];    // P, kind, steer, up, boost, centre boost
    float fout[6];     // F, balance, reserve, overflow, centre reserve, JP pool 0
};
#include "payout_golden.inc"

// Fixture around one station of a fresh cabinet. One frame runs before each test body, and unit()
// follows the station's payout unit pointer unchecked, so it belongs after that frame. Both
// accessors return references to live state: a test sets up the record through result(), lets the
// unit decide, and reads the outcome from the same place.
struct Decision : testing::Test {
    cabrig::Cabinet cab{false};
    static constexpr uint32_t S = 1;
    void SetUp() override { cab.frame(); }
    cQdUnitPayoutSatellite& unit() { return *cab.mgr(S).mPayoutUnit; }
    QdGameResult& result() { return cab.sat().mGameResult[S]; }
    // Pools and corrections idle, the result record fresh.
    void idle(uint8_t rate = 100) {
        cab.centre().mPayoutRate[S] = rate;
        cab.sat().mWaveStock[S] = 0;
        cab.sat().mShootingStock[S] = 0;
        cab.sat().mSteeringCount[S] = 0;
        cab.sat().mBoostCount[S] = 0;
        cab.centre().mCenterBoostCount = 0;
        cab.centre().mMainStock = 0;
        cab.centre().mJpInitialStock = 0;
        cab.centre().mRenzilJpAmount = 0;
        for (uint32_t& m : cab.sat().mRateIncome[S].income) m = 0;
        result() = QdGameResult{};
        // Kind 15 is the loss, so the record looks like the one a lost game leaves.
        result().kind = 15;
    }
    // While a result is held the record shows kind 15 and the kind really drawn waits in the first
    // held field. Reading kind alone would count a held win as a loss.
    int32_t drawnKind() { return result().holdLeft > 0 ? result().heldFields[0] : result().kind; }
};

TEST_F(Decision, ForcedGamesFollowTheGoldenSequence) {
    idle();
    cab.centre().mRenzilJpAmount = 300;
    cab.settings().mRenzilJpMaxCode = 1;
    result().forcedLeft = 12;
    // Seeded once, outside the loop: a decision that takes one random number more or less shifts
    // the games after it as well.
    gRandom.setSeed(2027);
    for (const GoldenForced& g : kGoldenForced) {
        SCOPED_TRACE(testing::Message() << "game left " << g.v[12]);
        unit().decideGameResult(3);
        const QdGameResult& r = result();
        const int32_t got[14] = {r.kind, r.symbolA, r.symbolB, r.symbolC, r.sub3, r.sub4, r.sub14, r.presentation,
                                 r.presentationValue, r.holdIndex, r.forcedPlayed, r.forcedCounted, r.forcedLeft, r.holdLeft};
        for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], g.v[i]) << "field " << i;
        // Compared exactly, not within a tolerance, so even a changed order of float operations in
        // the decision can fail here.
        EXPECT_EQ(cab.centre().mRenzilJpAmount, g.jp0);
        EXPECT_EQ(cab.centre().mMainStock, g.overflow);
    }
}

TEST_F(Decision, NormalGamesFollowTheGoldenSequenceUpToTheKindDraw) {
    for (const GoldenNormal& g : kGoldenNormal) {
        SCOPED_TRACE(testing::Message() << "seed " << g.in[0]);
        // Must come before the row's values are loaded, since it zeroes most of the same fields.
        idle(uint8_t(g.in[2]));
        cab.sat().mSteeringCount[S] = g.in[3];
        cab.sat().mSteeringUp[S] = uint8_t(g.in[4]);
        cab.sat().mBoostCount[S] = g.in[5];
        cab.centre().mCenterBoostCount = uint16_t(g.in[6]);
        cab.sat().mRateIncome[S].income[0] = g.in[7];
        cab.sat().mRateIncome[S].income[1] = g.in[8];
        cab.settings().mWaveValidBetsCode = int32_t(g.in[9]);
        cab.settings().mWaveRateCode = int32_t(g.in[10]);
        cab.settings().mMorningRateCode = int32_t(g.in[11]);
        cab.settings().mRenzilJpInitialCode = int32_t(g.in[12]);
        cab.settings().mRenzilJpMaxCode = 1;
        cab.sat().mWaveStock[S] = g.fin[0];
        cab.sat().mShootingStock[S] = g.fin[1];
        cab.centre().mMainStock = g.fin[2];
        cab.centre().mJpInitialStock = g.fin[3];
        cab.centre().mRenzilJpAmount = g.fin[4];
        gRandom.setSeed(g.in[0]);
        unit().decideGameResult(uint8_t(g.in[1]));
        EXPECT_EQ(drawnKind(), g.out[1]);
        EXPECT_EQ(int32_t(cab.sat().mSteeringCount[S]), g.out[2]);
        EXPECT_EQ(cab.sat().mSteeringUp[S], g.out[3]);
        EXPECT_EQ(int32_t(cab.sat().mBoostCount[S]), g.out[4]);
        EXPECT_EQ(cab.centre().mCenterBoostCount, g.out[5]);
        EXPECT_EQ(cab.sat().mWaveStock[S], g.fout[1]);
        EXPECT_EQ(cab.sat().mShootingStock[S], g.fout[2]);
        EXPECT_EQ(cab.centre().mMainStock, g.fout[3]);
        EXPECT_EQ(cab.centre().mJpInitialStock, g.fout[4]);
        EXPECT_EQ(cab.centre().mRenzilJpAmount, g.fout[5]);
    }
}

TEST_F(Decision, ALosingDrawWithABalanceOfOneHundredBecomesKindElevenAtMinusTwenty) {
    int rescued = 0;
    // A losing draw can't be asked for directly, so seeds are tried until three rescues turn up;
    // 100 less the 120 taken gives the -20 expected below.
    for (uint32_t seed = 1; seed < 400 && rescued < 3; ++seed) {
        idle(60);
        cab.sat().mWaveStock[S] = 100.0f;
        cab.sat().mBoostCount[S] = 1000;   // a boost running: nothing charged for it
        gRandom.setSeed(seed);
        unit().decideGameResult(1);
        if (drawnKind() != 11) continue;
        // Kind 11 can also be drawn: the rescue is the one that took 120.
        if (cab.sat().mWaveStock[S] > 0.0f) continue;
        EXPECT_FLOAT_EQ(cab.sat().mWaveStock[S] - cab.sat().mShootingStock[S] * 0, -20.0f);
        // Kind 11 starts forced mode once it is shown; a held one waits.
        EXPECT_EQ(result().forcedLeft != 0, result().holdLeft == 0);
        ++rescued;
    }
    // Without this the test would also pass if no seed ever led to a rescue.
    EXPECT_EQ(rescued, 3);
}

TEST_F(Decision, ForcedModeDrawsItsKindAtEveryFifthGameAndAtTheLast) {
    struct Case {
        uint16_t left;
        int32_t low, high;   // the kinds the bookkeeping may leave; -1: the row's own
    } cases[] = {{10, -1, -1}, {6, 9, 12}, {1, 5, 8}, {11, 9, 12}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(testing::Message() << "left " << c.left << " seed " << seed);
            idle();
            result().forcedLeft = c.left;
            result().forcedPlayed = 3;
            gRandom.setSeed(seed);
            unit().decideGameResult(2);
            // The kind follows the count left after this game: 6 becomes 5 and 11 becomes 10,
            // multiples of five that give kinds 9 to 12; 1 becomes 0 and gives 5 to 8; 10 becomes
            // 9 and uses the ordinary forced row.
            const uint16_t after = uint16_t(c.left - 1);
            const int32_t k = result().kind;
            if (c.low >= 0) {
                EXPECT_GE(k, c.low);
                EXPECT_LE(k, c.high);
                EXPECT_EQ(result().presentation, k + 11);
                EXPECT_EQ(result().presentationValue, 0);
            } else {
                EXPECT_LT(k, 15);   // forced rows leave nothing to kind 15
            }
            // At 6 and 11 the game yields a kind from 9 to 12, yet the count only drops by one: a
            // running forced mode isn't started afresh.
            if (after == 0) EXPECT_EQ(result().forcedLeft, 0);   // 5-8 start nothing
            else EXPECT_EQ(result().forcedLeft, after);
            EXPECT_EQ(result().forcedPlayed, 4);
            EXPECT_EQ(result().forcedCounted, 1);
            EXPECT_EQ(result().holdLeft, 0);
        }
    }
}

TEST_F(Decision, KindsNineToTwelveStartForcedModeOnlyWhenNoneRuns) {
    int started = 0;
    for (uint32_t seed = 1; seed < 20000 && started < 3; ++seed) {
        idle(150);
        gRandom.setSeed(seed);
        unit().decideGameResult(5);
        const int32_t k = drawnKind();
        // A held kind hasn't started forced mode yet, so only results shown at once are checked.
        if (k < 9 || k > 12 || result().holdLeft != 0) continue;
        const uint16_t left = result().forcedLeft;
        EXPECT_TRUE(left == 5 || left == 10 || left == 15 || left == 20 || left == 25) << left;
        EXPECT_EQ(result().forcedPlayed, 0);
        ++started;
    }
    EXPECT_EQ(started, 3);
}

TEST_F(Decision, AHeldResultShowsTwoLossesThenComesBackWithTheRefundsBooked) {
    idle();
    cab.sat().mBoostCount[S] = 1000;
    QdGameResult& g = result();
    // The hold is planted by hand: the first decision brings it to 1 and shows a loss, the second
    // brings it to 0 and puts the held fields and presentation back in the record.
    g.holdLeft = 2;
    const int32_t held[7] = {7, 1, 1, 1, 0, 0, 0};
    std::memcpy(g.heldFields, held, sizeof held);
    g.heldPresentation = 18;
    g.heldPresentationValue = 31;
    gRandom.setSeed(5);
    unit().decideGameResult(3);
    EXPECT_EQ(g.holdLeft, 1);
    EXPECT_EQ(g.kind, 15);
    EXPECT_EQ(g.presentationValue, 0);
    const float afterFirst = cab.sat().mWaveStock[S];
    EXPECT_GE(afterFirst, 0.0f);   // the thrown-away draw's refund
    unit().decideGameResult(3);
    EXPECT_EQ(g.holdLeft, 0);
    EXPECT_EQ(g.kind, 7);
    EXPECT_EQ(g.presentation, 18);
    EXPECT_EQ(g.presentationValue, 31);
    // The second game's own draw is discarded too, so its refund may raise the balance but nothing
    // may lower it.
    EXPECT_GE(cab.sat().mWaveStock[S], afterFirst);
}

TEST_F(Decision, TheSteeringTermEndsWithMinusATenthAndABadBetIsClamped) {
    idle();
    cab.sat().mSteeringCount[S] = 3;
    cab.sat().mSteeringUp[S] = 1;
    // The bet is taken off the count. 3 can't cover a bet of 5, so the count ends at 0 and the
    // term is -0.1 although the direction is up; the next call finds nothing left and gives 0.
    // Further down, 10 less a bet of 2 leaves 8 and gives +0.1.
    EXPECT_FLOAT_EQ(unit().takeSteeringTerm(5), -0.1f);
    EXPECT_EQ(cab.sat().mSteeringCount[S], 0u);
    EXPECT_FLOAT_EQ(unit().takeSteeringTerm(5), 0.0f);
    cab.sat().mSteeringCount[S] = 10;
    cab.sat().mSteeringUp[S] = 1;
    EXPECT_FLOAT_EQ(unit().takeSteeringTerm(2), 0.1f);
    EXPECT_EQ(cab.sat().mSteeringCount[S], 8u);
    for (uint8_t bet : {0, 6, 255}) {
        idle();
        gRandom.setSeed(bet);
        unit().decideGameResult(bet);
        EXPECT_LE(result().kind, 15);
        // The pool was emptied by idle(), so it holds just this game's share, 0.012 per medal.
        // That reveals the bet really used: 0 counts as 1 and adds 0.012, while 6 and 255 count as
        // 5 and add 0.06.
        EXPECT_FLOAT_EQ(cab.centre().mRenzilJpAmount, (bet == 0 ? 1.0f : 5.0f) * 0.012f) << int(bet);
    }
}

// With every correction idle the kinds come in the proportions of the
// scaled weights of the bet's row (within five standard deviations).
TEST_F(Decision, AMillionGamesAtOneHundredPercentFollowTheScaledWeights) {
    constexpr int kGames = 1000000;
    constexpr uint8_t kBet = 3;
    idle();
    // The payout factor left after the fixed shares are taken off the rate; the 0.012 is the pool
    // share seen in the bet test above. Row index 2 is the bet of 3, here and in the kind rows.
    const float F = qdpayout::kRate[40] - 0.012f - 0.09f - 0.026f - qdpayout::kCentreShare[2][1];
    uint32_t scaled[15], rest = 100000;
    for (int i = 0; i < 15; ++i) {
        // The cast drops the fraction, as a weight of 850.9 becomes 850, and what is dropped falls
        // to kind 15 through rest. The scaled weights must not sum past 100000, or the unsigned
        // rest would wrap.
        scaled[i] = uint32_t(static_cast<long double>(qdpayout::kKindRows[2][i]) * F);
        rest -= scaled[i];
    }
    long counts[16] = {};
    gRandom.setSeed(99);
    QdGameResult fresh{};
    fresh.kind = 15;
    for (int n = 0; n < kGames; ++n) {
        // A fresh record for each game keeps a hold or a forced mode begun by one draw from
        // changing the next, so the games stay independent.
        result() = fresh;
        cab.sat().mWaveStock[S] = -1000.0f;   // no rescue, no boost
        cab.sat().mShootingStock[S] = 0;
        cab.centre().mMainStock = 0;
        cab.centre().mJpInitialStock = 0;
        unit().decideGameResult(kBet);
        ++counts[drawnKind()];
    }
    for (int k = 0; k < 16; ++k) {
        const double p = (k < 15 ? scaled[k] : rest) / 100000.0;
        const double e = p * kGames;
        // The spread is that of a binomial count. For p = 0.01, 10000 games are expected with a
        // deviation of about 99.5, so the limit is about 498.5. The added 1 keeps the limit above
        // zero for a kind whose weight is 0.
        EXPECT_LE(std::fabs(double(counts[k]) - e), 5.0 * std::sqrt(e * (1 - p)) + 1.0) << "kind " << k;
    }
}

} // namespace
