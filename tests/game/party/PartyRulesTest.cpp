// The party games' rules against values worked out from their description
// alone by party_golden.py (beside this file): the generator, the jump
// conveyor, the wizard's turn walk, the medal tables, the weight
// thresholds, the payout level and the pool correction.
#include "engine/collision/KxRandom.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/party/QdPartyArea.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdSysSystem.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// One row of the generator check: steps holds the first eight values that next() must return after
// the seed, in order.
struct SeedSteps {
    uint32_t seed;
    uint32_t steps[8];
};
struct JumpLayout {
    uint32_t seed;
    int players, direction;
    int8_t layout[48];
    int start, upgrades;
};
// The draw is the value the generator is made to give. The next field is compared even when ok is
// false, so a row also fixes what a failed pick leaves in mTurnStation.
struct TurnWalk {
    int mask, turn;
    uint32_t draw;
    bool ok;
    int next;
};
// The draw itself is the index into values, so one row covers the draws 0 to 99 for one set of
// kind, flag, level and mode.
struct TableRow {
    int kind, flag, level, mode;
    int values[100];
};
// When written is false the list must be refused: the test then ignores the row's thresholds and
// expects zeros.
struct WeightCase {
    int count;
    float weights[9];
    bool written;
    uint32_t thresholds[9];
};
struct LevelCase {
    float in, out;
    int entries, mode, level;
};
struct PoolCase {
    int keyA, keyB, win, bet, rate;
    float k, m, drop;
};

#include "party_golden.inc"

// The generator whose next step gives r (x 0 makes the step w ^ w >> 21).
KxRandom givingNext(uint32_t r) {
    KxRandom g;
    g.x = 0;
    // Shifting this w right by 21 gives r >> 21 again, since r >> 42 has no bits left in 32, so
    // the step's two shifted terms cancel and leave r. For r = 33554432 the shifted part is 16: w
    // becomes 33554448, w >> 21 is 16, and the step returns 33554432.
    g.w = r ^ (r >> 21);
    return g;
}

// A game system whose satellite record seats the first n stations.
struct Seats {
    std::unique_ptr<cQdSysSystem> sys{new cQdSysSystem};
    // The order matters: the image is reset, the records are read from it, and only then are the
    // in-play flags set, so the reading cannot overwrite them. With n = 2 the four stations get 1,
    // 1, 0, 0.
    explicit Seats(int n) {
        sys->mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys->mpBackup->mpImage);
        sys->mpBackup->deserializeRecords();
        for (int s = 0; s < 4; ++s) sys->mpBackup->mpSatellite->inPlay(uint32_t(s)) = s < n ? 1 : 0;
    }
    ~Seats() {
        // This body runs before the member sys is destroyed, so the system goes away holding a
        // null backup and not a pointer to freed memory.
        delete sys->mpBackup;
        sys->mpBackup = nullptr;
    }
};

TEST(PartyRules, TheGeneratorStepsFromItsSeedAsWorkedOut) {
    for (const SeedSteps& c : kSeedSteps) {
        SCOPED_TRACE(c.seed);
        KxRandom g(c.seed);
        for (uint32_t v : c.steps) EXPECT_EQ(g.next(), v);
    }
}

TEST(PartyRules, TheJumpConveyorAndItsStartFollowTheSeedAndThePlayers) {
    // The controller draws from the global generator. Putting the saved copy back at the end keeps
    // this test's seeds from reaching the tests that run after it.
    const KxRandom saved = gRandom;
    for (const JumpLayout& c : kJumpLayouts) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", players " << c.players);
        // The seats must stand and the seed must be set before the controller is made: no other
        // call is made on it, so its constructor alone has to count the entries and draw the
        // layout, direction, start and upgrades.
        Seats seats(c.players);
        gRandom.setSeed(c.seed);
        cQdUnitPtJmpCenterCtrl ctrl;
        EXPECT_EQ(ctrl.mEntryCount, c.players);
        EXPECT_EQ(ctrl.mDirection, c.direction);
        EXPECT_EQ(std::memcmp(ctrl.mLayout, c.layout, sizeof c.layout), 0);
        EXPECT_EQ(ctrl.mStartIndex, c.start);
        EXPECT_EQ(ctrl.mUpgradeCount, c.upgrades);
    }
    gRandom = saved;
}

TEST(PartyRules, TheWizardsTurnWalksOverTheStationsThatTakePart) {
    const KxRandom saved = gRandom;
    for (const TurnWalk& c : kTurnWalks) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << ", turn " << c.turn << ", draw " << c.draw);
        cQdUnitPtStgCenterCtrl ctrl;
        ctrl.mExclusion = uint16_t(c.mask);
        // The station is input and output at once: it holds the row's turn before the call and the
        // picked station after it.
        ctrl.mTurnStation = uint32_t(c.turn);
        gRandom = givingNext(c.draw);
        EXPECT_EQ(ctrl.pickStartStation(), c.ok);
        EXPECT_EQ(ctrl.mTurnStation, uint32_t(c.next));
    }
    gRandom = saved;
}

TEST(PartyRules, EveryMedalTableGivesTheWorkedOutValueForEveryDraw) {
    for (const TableRow& r : kTableRows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << ", flag " << r.flag << ", level " << r.level
                                        << ", mode " << r.mode);
        for (uint32_t d = 0; d < 100; ++d)
            ASSERT_EQ(cQdUnitSubAreaPtStg::tableValue(uint32_t(r.kind), uint32_t(r.flag), uint32_t(r.level),
                                                      uint32_t(r.mode), d),
                      r.values[d])
                << "draw " << d;
    }
}

// A draw is taken for every kind, also one above the tables; a low-bet
// station reads level 3 whatever the payout level.
TEST(PartyRules, DrawTableTakesOneDrawAndALowBetStationReadsLevelThree) {
    const KxRandom saved = gRandom;
    cQdUnitSubAreaPtStg sub(0, QdPtStgResumeBlock{});
    sub.mLowBet = 1;
    for (uint32_t kind = 0; kind < 10; ++kind)
        for (uint32_t d : {0u, 31u, 99u}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", draw " << d);
            gRandom = givingNext(d);
            // This twin starts equal to gRandom and is stepped once. Comparing the whole state
            // afterwards shows that exactly one draw was taken, which the returned value alone
            // could not tell.
            KxRandom after = givingNext(d);
            after.next();
            EXPECT_EQ(sub.drawTable(kind, 0), cQdUnitSubAreaPtStg::tableValue(kind, 0, 3, 0, d));
            EXPECT_EQ(std::memcmp(&gRandom, &after, sizeof after), 0);
        }
    gRandom = saved;
}

TEST(PartyRules, WeightThresholdsAreWrittenOnlyForListsSummingToAHundred) {
    for (const WeightCase& c : kWeightCases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", first " << c.weights[0]);
        // The zeros are what a refused list must leave behind. Entries from count upward are not
        // looked at.
        uint32_t t[9] = {};
        float scratch[9] = {};
        cQdUnitSubAreaPtStg::buildWeightThresholds(uint8_t(c.count), c.weights, t, scratch);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(t[i], c.written ? c.thresholds[i] : 0u) << "index " << i;
    }
}

// Zeroed thresholds of a list that was refused pick the last index; a
// draw above every other threshold picks the last one too.
TEST(PartyRules, AWeightedPickTakesTheFirstThresholdAboveTheDraw) {
    const KxRandom saved = gRandom;
    // Four equal shares of 2^27: the first bound is 2^25 and the last is 2^27 - 1. A draw equal to
    // a bound belongs to the next index, so 33554431 gives 0 and 33554432 gives 1. The draw
    // 0xF8000001 must give 0, since its low 27 bits are just 1.
    const uint32_t quarters[4] = {33554432u, 67108864u, 100663296u, 0x7FFFFFFu};
    const uint32_t zero[4] = {};
    struct Case {
        const uint32_t* thresholds;
        uint32_t draw, index;
    } cases[] = {{quarters, 0, 0},          {quarters, 33554431u, 0}, {quarters, 33554432u, 1},
                 {quarters, 100663296u, 3}, {quarters, 0x7FFFFFEu, 3}, {quarters, 0xF8000001u, 0},
                 {zero, 5, 3},              {zero, 0x7FFFFFFu, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        gRandom = givingNext(c.draw);
        EXPECT_EQ(cQdUnitSubAreaPtStg::pickWeighted(c.thresholds, 4), c.index);
    }
    gRandom = saved;
}

TEST(PartyRules, ThePayoutLevelFollowsTheBalanceOfTheGame) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out, " << c.entries << " entries, mode "
                                        << c.mode);
        EXPECT_EQ(cQdUnitPtStgCenterCtrl::payoutLevel(c.in, c.out, uint32_t(c.entries), uint32_t(c.mode)),
                  uint32_t(c.level));
    }
}

TEST(PartyRules, ThePoolFallsByTheKeysAndWinsLessTheBetsAtTheRate) {
    for (const PoolCase& c : kPoolCases) {
        SCOPED_TRACE(testing::Message() << c.keyA << " " << c.keyB << " " << c.win << " " << c.bet << " " << c.rate);
        // The golden drops must be met exactly, while the worked example after the loop allows a
        // difference of 1e-4.
        EXPECT_EQ(QdPartyArea::poolDrop(uint32_t(c.keyA), uint32_t(c.keyB), uint32_t(c.win), uint32_t(c.bet),
                                        uint8_t(c.rate), c.k, c.m),
                  c.drop);
    }
    // The jump game's example: the pool rises by 14.4.
    EXPECT_NEAR(QdPartyArea::poolDrop(2, 1, 30, 40, 100, 169.0f, 92.0f), -14.4f, 1e-4f);
}

} // namespace

namespace {

// The shooting game draws anew from the local time: (minute + 100) x 100
// + hour + second, read through the platform's clock.
TEST(PartyRules, TheShootingGameReseedsTheGeneratorFromTheLocalTime) {
    const KxRandom saved = gRandom;
    const char* tz = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. Later tz only
    // tells whether the variable was set at all, so that an unset one is removed again and not
    // left empty.
    const std::string oldTz = tz ? tz : "";
    // Hour and minute depend on the process's time zone. With UTC the seconds added to midnight
    // below are the local time itself, and tzset makes the C library take the change up.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        int64_t wall;
        uint32_t seed;
    } cases[] = {
        {1767225600 + 13 * 3600 + 47 * 60 + 29, (47 + 100) * 100 + 13 + 29},   // 2026-01-01 13:47:29
        {1767225600 + 23 * 3600 + 59 * 60 + 59, (59 + 100) * 100 + 23 + 59},
        {1767225600, 100 * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        plat::ManualClock clock(1000000000ull, c.wall);
        plat::ScopedClock use(&clock);
        // Seed 1 is none of the expected ones, so a match can only come from start(). As the whole
        // state is compared with a freshly seeded generator, start() must also draw nothing after
        // it reseeds.
        gRandom.setSeed(1);
        auto* sub = new cQdUnitSubAreaPtStg(0, QdPtStgResumeBlock{});
        sub->start();
        const KxRandom expected(c.seed);
        EXPECT_EQ(std::memcmp(&gRandom, &expected, sizeof expected), 0);
        // Without a unit manager the units it made are only in its list.
        for (uint32_t i = 0; i < sub->mTrackedUnits.getLength(); ++i)
            delete static_cast<cUnit*>(sub->mTrackedUnits.getElement(i));
        // The list is emptied before the sub-area is deleted, so that its destructor finds no
        // pointers to the units just freed.
        sub->mTrackedUnits.setLength(0);
        delete sub;
    }
    if (tz) setenv("TZ", oldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    gRandom = saved;
}

} // namespace
