// The speed and roulette chance games' rules against the golden values of
// chance_speed_golden.py (written from the rules' text): the speed game's
// opening stream, its pool charge and the roulette's waits; the hit choice
// and the counters as tables; the stored blocks brought into their ranges,
// also for random blocks; and the books of both games kept across power
// cuts at seeded frames.
#include "engine/collision/KxRandom.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/QdRouletteRules.h"
#include "game/chance/QdSpeedRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// One generator state and what the opening of a game must draw from it: the spawn index first,
// then the items. The 125 items must cover chspeed::kItems, because the test indexes this array by
// that constant.
struct GoldenStream {
    uint32_t state[4];
    int32_t start;
    int32_t items[125];
};
const GoldenStream kStreams[] = {
#include "tests/game/jackpot/chance_speed_stream_golden.inc"
};

// Input and expected result of one poolCharge call. The rate is held as int32_t and narrowed to
// uint8_t at the call, so rows must stay within 0 to 255.
struct GoldenCharge {
    uint32_t won, spent;
    int32_t rate;
    float charge;
};
const GoldenCharge kCharges[] = {
#include "tests/game/jackpot/chance_speed_pool_golden.inc"
};

// Six waits drawn one after another from a single state, so a draw that consumes too many or too
// few random numbers shows up in the waits after it.
struct GoldenWaits {
    uint32_t state[4];
    float waits[6];
};
const GoldenWaits kWaits[] = {
#include "tests/game/jackpot/chance_roulette_wait_golden.inc"
};

// Sets the four state words directly instead of seeding, so the next draw continues from exactly
// the recorded state, in the order x, y, z, w.
KxRandom at(const uint32_t s[4]) {
    KxRandom r;
    r.x = s[0], r.y = s[1], r.z = s[2], r.w = s[3];
    return r;
}

} // namespace

TEST(ChanceSpeedRules, TheOpeningStreamIsTheGoldenStreamOfTheGeneratorsState) {
    // Counts items shifted by one, because a gap is -1: gaps land in seen[0], type 0 in seen[1],
    // type 3 in seen[4]. The nine slots hold items from -1 to 7.
    int32_t seen[9] = {};
    for (const GoldenStream& g : kStreams) {
        KxRandom r = at(g.state);
        // The spawn index has to be drawn before the items. Both take from the same generator, so
        // swapping the two calls would change both results.
        EXPECT_EQ(chspeed::drawSpawnIndex(r), g.start) << g.state[3];
        int32_t items[chspeed::kItems];
        chspeed::fillItems(r, items);
        for (int32_t i = 0; i < chspeed::kItems; ++i) {
            EXPECT_EQ(items[i], g.items[i]) << "item " << i << " of " << g.state[3];
            ++seen[items[i] + 1];
        }
    }
    // Gaps and all three brick types occur; empty bricks and 4-5 never.
    EXPECT_GT(seen[0], 0);
    for (int32_t t = 1; t <= 3; ++t) EXPECT_GT(seen[t + 1], 0) << t;
    EXPECT_EQ(seen[1] + seen[5] + seen[6], 0);
}

TEST(ChanceSpeedRules, TwoContactsInOneFrameGoToTheRightBlock) {
    // Two contacts as item type and depth; want is the index of the chosen one, 0 or 1. Types -1
    // and 8 lose to a solid block whatever their depth, while type 0 counts as solid: {0, 0.2}
    // beats {7, 0.1} by depth.
    struct Case {
        int32_t a;
        float da;
        int32_t b;
        float db;
        int32_t want;
    } const cases[] = {
        {-1, 9.0f, 1, 0.1f, 1}, {8, 9.0f, 3, 0.1f, 1}, {-1, 1.0f, 8, 5.0f, 1},   // empty first, other second
        {2, 0.1f, -1, 9.0f, 0}, {7, 0.1f, 8, 9.0f, 0},                          // empty second
        {-1, 0.1f, -1, 9.0f, 0}, {8, 0.1f, 8, 9.0f, 0},                         // both the same empty kind
        {1, 0.5f, 2, 0.7f, 1}, {3, 0.7f, 1, 0.5f, 0}, {2, 0.5f, 2, 0.5f, 0},     // deeper wins, first on a tie
        {0, 0.2f, 7, 0.1f, 0}, {7, 0.0f, 0, 1e-3f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chspeed::chooseHit({c.a, c.da}, {c.b, c.db}), c.want) << c.a << " " << c.b;
}

TEST(ChanceSpeedRules, AHitMovesTheCountersAndTheLooks) {
    // Expected outcome of one hit. The balloon shows the threshold minus the new count: with 5, a
    // count going from 2 to 3 gives 2. In the last row 5 becomes 6 and the balloon -1, which as an
    // unsigned number is far above 2, so the npc keeps command 2 instead of 3.
    struct Case {
        int32_t type, medals;
        uint32_t sinceBefore;
        bool stop, hold, counted;
        int32_t balloon, npc;
        uint32_t won, chanceHit, brickHits;
    } const cases[] = {
        {1, 1, 0, false, false, true, 4, 2, 1, 0, 0},
        {3, 3, 2, true, true, true, 2, 3, 3, 0, 0},    // 5 / 2 = 2: excited from 2 down to 0
        {2, 2, 4, true, true, true, 0, 3, 2, 0, 0},
        {0, 0, 1, false, false, true, 3, 2, 0, 0, 1},  // an empty brick counts and pays nothing
        {7, 5, 3, true, false, false, 0, 0, 5, 1, 0},  // a chance block stops the rail, holds nobody
        {8, 0, 3, false, false, false, 0, 0, 0, 0, 0}, // a used block
        {1, 1, 5, false, false, true, -1, 2, 1, 0, 0}, // past the threshold: unsigned, the normal look
    };
    for (const Case& c : cases) {
        chspeed::Tally t;
        t.sinceChance = c.sinceBefore;
        const chspeed::HitOutcome o = chspeed::applyHit(t, c.type, c.medals, chspeed::kHitThreshold);
        EXPECT_EQ(o.stopRail, c.stop) << c.type;
        EXPECT_EQ(o.holdPlayer, c.hold) << c.type;
        EXPECT_EQ(o.counted, c.counted) << c.type;
        // Types 7 and 8 are not counted towards the next chance block, so their balloon and npc
        // columns are fillers that are not compared. The totals after this branch are checked for
        // both kinds of hit.
        if (c.counted) {
            EXPECT_EQ(o.balloon, c.balloon) << c.type;
            EXPECT_EQ(o.npcCommand, c.npc) << c.type << " " << c.balloon;
            EXPECT_EQ(t.sinceChance, c.sinceBefore + 1);
            EXPECT_EQ(t.medalHits, 1u);
        } else {
            EXPECT_EQ(t.sinceChance, c.sinceBefore);
            EXPECT_EQ(t.medalHits, 0u);
        }
        EXPECT_EQ(t.won, c.won);
        EXPECT_EQ(t.chanceHit, c.chanceHit);
        EXPECT_EQ(t.brickHits, c.brickHits);
    }
}

TEST(ChanceSpeedRules, AChanceBlockComesAfterTheFifthHitAndCarriesTheRest) {
    // The refused calls must leave the tally alone: after two refusals at 7 the accepted call
    // still finds 7, takes off the threshold of 5 and leaves 2, with one block spawned.
    chspeed::Tally t;
    t.sinceChance = 4;
    EXPECT_FALSE(chspeed::takeChance(t, 5, false, 1));
    t.sinceChance = 7;
    EXPECT_FALSE(chspeed::takeChance(t, 5, true, 1));             // a hit is being resolved
    EXPECT_FALSE(chspeed::takeChance(t, 5, false, chspeed::kGap)); // the next item is a gap
    EXPECT_TRUE(chspeed::takeChance(t, 5, false, 2));
    EXPECT_EQ(t.sinceChance, 2u);
    EXPECT_EQ(t.chanceSpawned, 1u);
    // The count is 2 here, so a bare "count >= threshold" comparison would accept a threshold of
    // 0. Zero has to be treated as switched off.
    EXPECT_FALSE(chspeed::takeChance(t, 0, false, 2));            // no threshold, no chance block
}

TEST(ChanceSpeedRules, ThePoolChargeIsTheGoldenSinglePrecisionValue) {
    // Compared without a tolerance, so the order and precision of the float operations in
    // poolCharge are part of what is being tested.
    for (const GoldenCharge& g : kCharges)
        EXPECT_EQ(chspeed::poolCharge(g.won, g.spent, uint8_t(g.rate)), g.charge) << g.won << " " << g.spent << " " << g.rate;
    chspeed::Resume r;
    r.won = 0, r.spent = 12;
    const chspeed::Settlement s = chspeed::settle(r, 100);
    EXPECT_EQ(s.stats[0], 1u);   // a game without wins is still a play
    EXPECT_EQ(s.poolCharge, chspeed::poolCharge(0, 12, 100));
}

TEST(ChanceSpeedRules, StoredBlocksAreBroughtIntoWhatAGameCanReach) {
    struct Case {
        // Fields in stored order: phase, spent, won, medalHits, brickHits, chanceSpawned,
        // chanceHit. medalHits is capped by spent, brickHits by medalHits, chanceSpawned by
        // medalHits / 5 and chanceHit by chanceSpawned. won is capped at 3 for each hit on a
        // paying brick plus 5 for each chance hit: the last row gives 3 x (10 - 10) + 5 x 2 = 10.
        // A stored -1 reads as a huge unsigned count and stops at 65535, hence 65535 / 5 = 13107
        // chances.
        int32_t in[7];
        int32_t out[7];
    } const cases[] = {
        {{5, 40, 20, 10, 2, 2, 1}, {5, 40, 20, 10, 2, 2, 1}},
        {{8, 1, 0, 0, 0, 0, 0}, {7, 1, 0, 0, 0, 0, 0}},                 // phase above 7
        {{-3, 1, 0, 0, 0, 0, 0}, {7, 1, 0, 0, 0, 0, 0}},                // negative phase
        {{6, 3, 99, 9, 0, 0, 0}, {6, 3, 9, 3, 0, 0, 0}},                // hits at most the jumps, wins what they hold
        {{6, -1, -1, -1, -1, -1, -1}, {6, 65535, 65535, 65535, 65535, 13107, 13107}},
        {{6, 20, 20, 10, 12, 3, 5}, {6, 20, 10, 10, 10, 2, 2}},
    };
    for (const Case& c : cases) {
        uint8_t b[chspeed::Resume::kSize];
        std::memcpy(b, c.in, sizeof b);
        const chspeed::Resume r = chspeed::Resume::read(b);
        const int32_t got[7] = {r.phase, int32_t(r.spent), int32_t(r.won), int32_t(r.medalHits),
                                int32_t(r.brickHits), int32_t(r.chanceSpawned), int32_t(r.chanceHit)};
        for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(got[i], c.out[i]) << "field " << i << " of phase " << c.in[0];
        // Writing the block back must give the corrected values in the same layout, so a bad block
        // is repaired by the next store.
        uint8_t again[chspeed::Resume::kSize];
        r.write(again);
        EXPECT_EQ(std::memcmp(again, c.out, sizeof again), 0);
    }
}

TEST(ChanceRouletteRules, TheWaitsAreTheGoldenWaitsOfTheGeneratorsState) {
    for (const GoldenWaits& g : kWaits) {
        KxRandom r = at(g.state);
        // Exact float comparison, draw by draw; the generator is not reset between the waits of a
        // row.
        for (float w : g.waits) EXPECT_EQ(chzorpa::drawWait(r), w) << g.state[3];
    }
}

// A turn without a fruit is worth -1 even if the kind is valid, and so is a kind other than 1 or
// 2. finish() takes that -1 as the end of the game.
TEST(ChanceRouletteRules, TurnsPayTheirFruitUntilABossMarkOrSixFruits) {
    struct Case {
        bool has;
        int32_t kind, want;
    } const values[] = {{false, 2, -1}, {true, 0, -1}, {true, -4, -1}, {true, 1, 1}, {true, 2, 2}, {true, 3, -1}};
    for (const Case& c : values)
        EXPECT_EQ(chzorpa::turnValue(c.has, c.kind, chzorpa::kValue1, chzorpa::kValue2), c.want) << c.kind;

    // A miss on the first turn ends the game with nothing paid, and last keeps the -1 rather than
    // the 0 that finish() returns.
    chzorpa::Turns miss;
    EXPECT_EQ(miss.finish(-1), 0);
    EXPECT_TRUE(miss.over);
    EXPECT_EQ(miss.total, 0);
    EXPECT_EQ(miss.last, -1);

    // Three of each: the most a game can pay, and the game ends by itself.
    chzorpa::Turns best;
    // Five fruits make 2 + 1 + 2 + 1 + 2 = 8 and leave the game open. The sixth brings the total
    // to 9 and closes it without a miss.
    for (int32_t v : {2, 1, 2, 1, 2}) {
        EXPECT_EQ(best.finish(v), v);
        EXPECT_FALSE(best.over);
    }
    EXPECT_EQ(best.finish(1), 1);
    EXPECT_TRUE(best.over);
    EXPECT_EQ(best.total, chzorpa::kMaxMedals);
    EXPECT_EQ(best.eats, 6u);
    EXPECT_EQ(best.finish(2), 0);   // nothing after the end
    EXPECT_EQ(best.total, chzorpa::kMaxMedals);
}

TEST(ChanceRouletteRules, StoredBlocksAreClampedAndPickUpWhereTheyMust) {
    struct Case {
        // Phase, medals and eats are clamped separately to 0..7, 0..9 and 0..6. A negative phase
        // becomes 0 and replays the intro, unlike the speed game, where a phase out of range
        // becomes 7 and counts as finished.
        int32_t in[3], out[3];
        chzorpa::Entry entry;
    } const cases[] = {
        {{3, 4, 2}, {3, 4, 2}, chzorpa::ENTRY_INTRO}, {{6, 9, 6}, {6, 9, 6}, chzorpa::ENTRY_RESULT},
        {{7, 5, 3}, {7, 5, 3}, chzorpa::ENTRY_DONE},  {{99, 10, 7}, {7, 9, 6}, chzorpa::ENTRY_DONE},
        {{-1, -5, -2}, {0, 0, 0}, chzorpa::ENTRY_INTRO},
    };
    for (const Case& c : cases) {
        uint8_t b[chzorpa::Resume::kSize];
        std::memcpy(b, c.in, sizeof b);
        const chzorpa::Resume r = chzorpa::Resume::read(b);
        EXPECT_EQ(r.phase, c.out[0]);
        EXPECT_EQ(r.medals, c.out[1]);
        EXPECT_EQ(r.eats, c.out[2]);
        EXPECT_EQ(chzorpa::entryOf(r.phase), c.entry) << c.in[0];
    }
    // The charge is the medals paid less 5.5, and the books subtract it from the pool: a game that
    // pays nothing adds 5.5, a full win of 9 takes 3.5.
    EXPECT_EQ(chzorpa::poolCharge(0), -5.5f);
    EXPECT_EQ(chzorpa::poolCharge(9), 3.5f);
    // Only a known, unpaid result is owed on an abort.
    for (int32_t phase = 0; phase <= 7; ++phase) EXPECT_EQ(chzorpa::owedOnAbort(phase, 4), phase == 6 ? 4 : 0) << phase;
}

namespace {

// The station's backed-up books: a frame's changes and the block stored in
// it survive a cut together, a cut frame leaves nothing.
struct Card {
    // These four must satisfy credit = inserted - spent + paid at the end. spent and paid run on
    // over all lives, while the tally in the block starts again with each replay.
    int64_t inserted = 0, credit = 0, paid = 0, spent = 0;
    float pool = 0.0f;
    int32_t plays = 0;
    uint32_t statSpent = 0, statWon = 0;
    int32_t historyRows = 0;
    // Cleared only when a life reaches its last frame, so a cut leaves it set and the caller
    // powers on again.
    bool live = false;
    uint8_t block[chspeed::Resume::kSize] = {};
};

// One life of a speed game from the card's block, frame by frame, in the
// order the sub-area and its blocks do things; false when cut at the frame.
bool speedLife(Card& c, std::mt19937& rng, int32_t& frame, int32_t killAt) {
    // Counts a frame and returns false on the one where the power fails. The count only goes up
    // from the caller's 0, so a killAt of -1 means no cut.
    auto tick = [&] { return ++frame != killAt; };
    auto store = [&](const chspeed::Resume& r) { r.write(c.block); };
    const chspeed::Resume got = chspeed::Resume::read(c.block);
    if (got.phase < 6) {
        // A resumed game goes on from its stored phase, one frame for each phase. The earlier
        // results are stored along with it until the clear below. A block already in phase 5 skips
        // this loop.
        for (int32_t phase = got.phase < 1 ? 1 : got.phase; phase <= 4; ++phase) {
            if (!tick()) return false;
            chspeed::Resume r = got;
            r.phase = phase;
            store(r);
        }
        chspeed::Tally t;   // the results are cleared before the game
        if (!tick()) return false;
        // Nothing is stored again until the results, so a cut during play resumes in phase 5 and
        // the next life plays from an empty tally.
        store(chspeed::resultsOf(5, t));
        int32_t owed = 0;     // bumps of a multi-medal brick still to pay
        int32_t chances = 0;  // chance blocks on the rail
        for (int32_t f = 0; f < 60; ++f) {
            // Copy of the books before this frame changes them. If the cut falls on this frame,
            // the copy is put back, so a medal cannot be taken or paid by half a frame.
            Card before = c;
            chspeed::Tally tallyBefore = t;
            const int32_t owedBefore = owed, chancesBefore = chances;
            // The next item is given as an ordinary brick, so only the count and an unfinished
            // payout can hold the chance block back.
            if (chspeed::takeChance(t, chspeed::kHitThreshold, owed > 0, 1)) ++chances;
            if (owed > 0) {
                --owed, ++c.credit, ++c.paid;
            } else if (rng() % 3 == 0 && c.credit > 0) {
                --c.credit, ++c.spent, ++t.spent;
                // Of ten rolls, two meet a gap, three type 1, two type 2, one type 3, one a chance
                // block and one an empty brick.
                const int32_t roll = int32_t(rng() % 10);
                int32_t type = roll < 2 ? chspeed::kGap : roll < 5 ? 1 : roll < 7 ? 2 : roll < 8 ? 3 : roll < 9 ? 7 : 0;
                // A chance block can only be hit if one is on the rail. With none left the test
                // has already lowered chances to -1, so the hit becomes a type 1 brick and the
                // count is set back to 0.
                if (type == 7 && chances-- <= 0) type = 1, chances = 0;
                const int32_t medals = type == 7 ? chspeed::kChanceMedals : type > 0 ? type : 0;
                chspeed::applyHit(t, type, medals, chspeed::kHitThreshold);
                // A chance block pays all its medals in this frame. A brick pays one now and owes
                // the rest, one a frame: type 3 pays 1 and leaves 2 owed, and no new jump starts
                // meanwhile.
                if (type == 7) c.credit += medals, c.paid += medals;
                else if (medals > 0) ++c.credit, ++c.paid, owed = medals - 1;
            }
            if (!tick()) {
                c = before, t = tallyBefore, owed = owedBefore, chances = chancesBefore;
                return false;
            }
        }
        if (!tick()) return false;
        // Pool, statistics, history and the phase 6 block all change in this one frame. A cut
        // before it replays the game with nothing booked; a cut after it finds phase 6 and skips
        // the booking. This is what keeps plays at 1.
        const chspeed::Resume result = chspeed::resultsOf(6, t);
        const chspeed::Settlement s = chspeed::settle(result, 90);
        c.pool -= s.poolCharge;
        ++c.plays, c.statSpent += s.stats[1], c.statWon += s.stats[2], ++c.historyRows;
        store(result);
        if (!tick()) return false;
        chspeed::Resume done = result;
        done.phase = 7;
        store(done);
    }
    // A block resumed in phase 6 or 7 comes straight here and ends after one frame.
    if (!tick()) return false;
    c.live = false;
    return true;
}

} // namespace

TEST(ChanceSpeedRules, TheBooksBalanceAcrossCutsAtEverySeventhFrame) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        Card c;
        c.inserted = c.credit = 30 + seed;
        c.live = true;
        int32_t frame = 0, lives = 0;
        // The cut has to move later with each life. A game resumed in phase 5 needs 64 frames: 1
        // to clear, 60 to play and 3 to close. With a fixed cut at frame 8 it would start over for
        // ever. The seed shifts the first cut so that different frames are hit.
        for (int32_t killAt = 7 + int32_t(seed % 7); c.live; killAt += 7) {
            ASSERT_LT(++lives, 200) << "the game never ends";
            frame = 0;
            if (speedLife(c, rng, frame, killAt)) break;
        }
        // Every jump took one medal, every medal paid reached the credit.
        EXPECT_EQ(c.credit, c.inserted - c.spent + c.paid) << seed;
        EXPECT_GE(c.credit, 0);
        // The results of exactly one game reached the statistics and pool.
        EXPECT_EQ(c.plays, 1) << seed;
        EXPECT_EQ(c.historyRows, 1) << seed;
        // A game resumed in phase 6 ends without storing phase 7.
        const chspeed::Resume last = chspeed::Resume::read(c.block);
        EXPECT_GE(last.phase, 6);
        // Compared with the stored block and not with c.spent, which also holds the jumps of lives
        // that were cut before their results were booked.
        EXPECT_EQ(c.statSpent, last.spent);
        EXPECT_EQ(c.statWon, last.won);
        // Exact equality works because the pool starts at 0 and is charged a single time.
        EXPECT_EQ(c.pool, -chspeed::poolCharge(last.won, last.spent, 90)) << seed;
        EXPECT_GT(lives, 1) << "no cut landed in the game";
    }
}

namespace {

// payouts counts the payments themselves, also one of zero medals, so paying twice shows up even
// when the credit would not change.
struct ZorpaCard {
    int64_t credit = 0;
    float pool = 0.0f;
    int32_t payouts = 0, paidMedals = 0;
    bool live = true;
    uint8_t block[chzorpa::Resume::kSize] = {};
};

// One life of a roulette game; abortAt ends it as the area switching away
// does. False when cut.
bool zorpaLife(ZorpaCard& c, std::mt19937& rng, int32_t killAt, int32_t abortAt) {
    int32_t frame = 0;
    auto tick = [&] { return ++frame != killAt; };
    chzorpa::Resume r = chzorpa::Resume::read(c.block);
    // Credit and phase 7 change with no frame between them, so a cut leaves either an unpaid phase
    // 6 or a paid phase 7.
    auto pay = [&] {
        const chzorpa::Payout p = chzorpa::payoutOf(r);
        c.credit += p.credit, c.paidMedals += p.credit, ++c.payouts;
        r.phase = 7;
        r.write(c.block);
    };
    // Asked after tick(), so it sees the phase stored by the frame before. An abort in phase 6
    // pays what is owed; in an earlier phase it ends the game without payment.
    auto aborted = [&] {
        if (frame != abortAt) return false;
        if (chzorpa::owedOnAbort(r.phase, r.medals) > 0) pay();
        c.live = false;
        return true;
    };
    if (chzorpa::entryOf(r.phase) == chzorpa::ENTRY_INTRO) {
        for (int32_t phase = r.phase < 1 ? 1 : r.phase; phase <= 5; ++phase) {
            if (!tick()) return false;
            if (aborted()) return true;
            // Phase 5 drops old results before the turns. A game cut during its turns is still in
            // phase 5, comes through here again and starts with a full wheel.
            if (phase == 5) r.medals = r.eats = 0;
            r.phase = phase;
            r.write(c.block);
        }
        int32_t wheel[6] = {1, 2, 1, 2, 1, 2};
        chzorpa::Turns turns;
        while (!turns.over) {
            if (!tick()) return false;
            if (aborted()) return true;
            // An eaten fruit leaves 0 behind, and landing there again is a miss. The loop
            // therefore ends after six turns at the latest.
            int32_t& slot = wheel[rng() % 6];
            turns.finish(chzorpa::turnValue(true, slot, chzorpa::kValue1, chzorpa::kValue2));
            slot = 0;
        }
        if (!tick()) return false;
        if (aborted()) return true;
        // The result is stored and the pool charged in the same frame, so a resumed phase 6 pays
        // the medals without charging the pool again.
        r.phase = 6, r.medals = turns.total, r.eats = int32_t(turns.eats);
        c.pool -= chzorpa::poolCharge(r.medals);
        r.write(c.block);
    }
    // Not an else: a game that has just stored its result carries on here, and a resumed phase 6
    // block enters here directly.
    if (chzorpa::entryOf(r.phase) == chzorpa::ENTRY_RESULT) {
        if (!tick()) return false;
        if (aborted()) return true;
        pay();
    }
    if (!tick()) return false;
    c.live = false;
    return true;
}

} // namespace

TEST(ChanceRouletteRules, CutsInEveryPhaseCreditTheMedalsOnceAndAnAbortInPhaseSixPays) {
    int32_t abortsPaid = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The longest game takes 14 frames: 5 phases, 6 turns and 3 to store, pay and end. Cuts
        // from 1 to 14 can therefore reach each of its frames, and the last two cuts let it finish
        // undisturbed.
        for (int32_t cut = 1; cut <= 16; ++cut) {
            std::mt19937 rng(seed);
            ZorpaCard c;
            // Every other seed: the restarted game is aborted in its first frame.
            const bool abort = seed % 2 == 0;
            zorpaLife(c, rng, cut, -1);
            int32_t lives = 1;
            while (c.live) {
                ASSERT_LT(++lives, 4);
                // The second life is never cut, so it ends the game. With an even seed it is
                // aborted in its first frame, while the block is still as the cut left it.
                zorpaLife(c, rng, -1, abort && lives == 2 ? 1 : -1);
            }
            const chzorpa::Resume last = chzorpa::Resume::read(c.block);
            EXPECT_EQ(c.credit, c.paidMedals);
            EXPECT_LE(c.payouts, 1) << seed << " cut " << cut;
            if (last.phase >= 6) {
                // A known result is paid exactly once, also after an abort.
                EXPECT_EQ(c.payouts, 1) << seed << " cut " << cut;
                EXPECT_EQ(c.credit, last.medals);
                EXPECT_EQ(last.phase, 7);
                EXPECT_EQ(c.pool, -chzorpa::poolCharge(last.medals));
                if (abort && lives == 2) abortsPaid += c.payouts;
            } else {
                // Reached when the abort came before a result was known: nothing may have been
                // paid.
                EXPECT_EQ(c.payouts, 0);
                EXPECT_EQ(c.credit, 0);
            }
            EXPECT_LE(c.credit, chzorpa::kMaxMedals);
        }
    }
    EXPECT_GT(abortsPaid, 0) << "no abort met a known result";
}

TEST(ChanceMiniRulesMutation, RandomStoredBlocksReadIntoRangeAndEveryGameEnds) {
    std::mt19937 rng(86);
    for (int32_t i = 0; i < 3000; ++i) {
        Card c;
        for (uint8_t& b : c.block) b = uint8_t(rng());
        // Four random bytes rarely make a valid phase, so most blocks would skip the play. Every
        // third block gets a small phase, 0 to 8 on a little-endian machine, where 8 still needs
        // correcting.
        if (i % 3 == 0) c.block[0] = uint8_t(rng() % 9), c.block[1] = c.block[2] = c.block[3] = 0;
        const chspeed::Resume s = chspeed::Resume::read(c.block);
        ASSERT_GE(s.phase, 0);
        ASSERT_LE(s.phase, 7);
        ASSERT_LE(s.won, 0xFFFFu);
        ASSERT_LE(s.chanceHit, s.chanceSpawned);
        // The credit may be 0. Such a game makes no jump but still has to run to its end.
        c.inserted = c.credit = rng() % 20;
        c.live = true;
        int32_t frame = 0;
        ASSERT_TRUE(speedLife(c, rng, frame, -1));
        EXPECT_GE(chspeed::Resume::read(c.block).phase, 6);
        // A block that starts in phase 6 or 7 books no play, so 0 is valid as well as 1.
        EXPECT_LE(c.plays, 1);

        ZorpaCard z;
        for (uint8_t& b : z.block) b = uint8_t(rng());
        if (i % 3 == 0) z.block[0] = uint8_t(rng() % 9), z.block[1] = z.block[2] = z.block[3] = 0;
        const chzorpa::Resume r = chzorpa::Resume::read(z.block);
        ASSERT_TRUE(r.phase >= 0 && r.phase <= 7 && r.medals >= 0 && r.medals <= 9 && r.eats >= 0 && r.eats <= 6);
        ASSERT_TRUE(zorpaLife(z, rng, -1, -1));
        EXPECT_LE(z.credit, chzorpa::kMaxMedals);
        EXPECT_LE(z.payouts, 1);
    }
}

TEST(ChanceMiniRules, TheSubAreasKeepTheirRestoredBlockForTheNextStore) {
    const int32_t speed[7] = {9, 40, 99, 10, 2, 2, 1};
    const int32_t zorpa[3] = {6, 12, 3};
    // The blocks use only the front of these buffers: 28 bytes for the speed game, 12 for the
    // roulette.
    uint8_t in[59] = {}, out[59] = {};
    std::memcpy(in, speed, sizeof speed);
    cQdUnitSubAreaBase* s = restoreChanceSubArea(10, 1, in);
    ASSERT_NE(s, nullptr);
    s->saveState(out);
    const int32_t speedWant[7] = {7, 40, 29, 10, 2, 2, 1};   // 3 x 8 bricks + 5
    EXPECT_EQ(std::memcmp(out, speedWant, sizeof speedWant), 0);
    delete s;
    // Overwrites the first 12 bytes only; the rest of the speed block stays behind in the buffer
    // and must not affect the roulette.
    std::memcpy(in, zorpa, sizeof zorpa);
    cQdUnitSubAreaBase* z = restoreChanceSubArea(11, 1, in);
    ASSERT_NE(z, nullptr);
    z->saveState(out);
    // The medals are cut from 12 to 9 on their own range; they are not checked against the 3
    // fruits eaten.
    const int32_t zorpaWant[3] = {6, 9, 3};
    EXPECT_EQ(std::memcmp(out, zorpaWant, sizeof zorpaWant), 0);
    delete z;
    cQdUnitSubAreaBase* fresh = createChanceSubArea(11, 2);
    ASSERT_NE(fresh, nullptr);
    // out still holds the 6, 9, 3 of the last store, so the comparison also shows that a new area
    // really writes its zeros.
    fresh->saveState(out);
    const int32_t zero[3] = {};
    EXPECT_EQ(std::memcmp(out, zero, sizeof zero), 0);
    delete fresh;
}
