// The centre's operation test against the simulated board: the side LEDs
// (the tower lamps of nodes 1 and 2) step red, green, blue while the
// cursor is on their line and go off when it leaves; each decide on a
// counter line pulses that electromagnetic counter three times, none while
// the counters are switched off, and the books stay as they were.
#include "TestMenuRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using menurig::Button;

// The stations' books as bytes: section meters, sections, rates, days.
std::string booksOf(const cQdBackupDataSatellite& r) {
    std::string b;
    const auto add = [&](const auto& field) { b.append(reinterpret_cast<const char*>(&field), sizeof field); };
    add(r.mSectionIncome);
    add(r.mSection);
    add(r.mRateIncome);
    add(r.mDailyIncome);
    return b;
}

struct Operation : testing::Test {
    menurig::MenuCabinet rig{true};
    cabrig::Cabinet& cab = rig.cab;
    sim::IoBoardPeer& board = *cab.board;
    cQdUnitTestMenuCenterCheck* check = nullptr;

    // Node n's tower lamp as the board last took it (nodes 1, 2 are the
    // board's stations 0, 1).
    int tower(uint32_t node) { return board.stats().station[node - 1].tower; }
    long pulses(uint32_t node) { return board.stats().station[node - 1].pulses; }

    // The game's tower lamps of nodes 1 and 2 before the test mode.
    int gameTower[2] = {};

    void SetUp() override {
        ASSERT_TRUE(cab.connect());
        rig.frames(10);
        gameTower[0] = tower(1);
        gameTower[1] = tower(2);
        ASSERT_NE(gameTower[0], 0);   // lit, so that the test's colours differ
        rig.enter(0);
        rig.press(0, Button::Down);
        rig.press(0, Button::B);   // "センターテストモード"
        rig.frame();
        for (int i = 0; i < 4; ++i) rig.press(0, Button::Down);
        rig.press(0, Button::B);   // "動作テスト"
        rig.frame();
        check = rig.topAs<cQdUnitTestMenuCenterCheck>(0);
        ASSERT_NE(check, nullptr);
    }
    // The tower lamp the link sends a node.
    int sent(uint32_t node) { return cab.serial()->mNode[node].mTowerLamp; }
    // A node's tower lamp over some frames: as sent, as the board took it.
    struct Trace {
        std::vector<int> sent, taken;
    };
    Trace trace(uint32_t node, int frames) {
        Trace t;
        for (int f = 0; f < frames; ++f) {
            rig.frame();
            t.sent.push_back(sent(node));
            t.taken.push_back(tower(node));
        }
        return t;
    }
};

TEST_F(Operation, TheSideLedsStepRedGreenBlueOnTheirLineAndGoOffWhenItIsLeft) {
    EXPECT_TRUE(cab.centreData().mLampTest);
    struct Led {
        uint32_t node;
        uint32_t item;
    };
    for (const Led led : {Led{1, 2}, Led{2, 3}}) {
        SCOPED_TRACE(led.node);
        rig.press(0, Button::Down);
        ASSERT_EQ(check->mCursor, led.item);
        ASSERT_TRUE(cab.until([&] { return tower(led.node) == 1; }, 10));
        const uint32_t other = 3 - led.node;
        EXPECT_EQ(tower(other), 0);
        // Each colour is sent for 15 frames; the board takes every step
        // in order, within the link's round of a frame or two.
        const Trace t = trace(led.node, 61);
        std::vector<size_t> changes;
        for (size_t f = 1; f < t.sent.size(); ++f)
            if (t.sent[f] != t.sent[f - 1]) changes.push_back(f);
        ASSERT_EQ(changes.size(), 4u);
        for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i] - changes[i - 1], 15u) << i;
        std::vector<int> sentSteps, takenSteps;
        for (size_t f : changes) {
            sentSteps.push_back(t.sent[f]);
            EXPECT_EQ(t.taken[std::min(f + 2, t.taken.size() - 1)], t.sent[f]) << f;
        }
        EXPECT_EQ(sentSteps, (std::vector<int>{2, 4, 1, 2}));
        for (size_t f = 1; f < t.taken.size(); ++f)
            if (t.taken[f] != t.taken[f - 1]) takenSteps.push_back(t.taken[f]);
        EXPECT_EQ(takenSteps, sentSteps);
        EXPECT_EQ(tower(other), 0);
    }
    // Leaving the lower LED's line switches it off.
    rig.press(0, Button::Down);
    ASSERT_TRUE(cab.until([&] { return tower(2) == 0; }, 10));
    const Trace after = trace(2, 40);
    EXPECT_EQ(after.taken, std::vector<int>(40, 0));
    EXPECT_EQ(tower(1), 0);
}

TEST_F(Operation, LeavingWithTheLedRunningGivesTheGameItsLampsBack) {
    rig.press(0, Button::Down);   // the upper LED runs
    ASSERT_TRUE(cab.until([&] { return tower(1) == 1; }, 10));
    rig.press(0, Button::Cancel);   // straight back to the game from its line
    ASSERT_TRUE(cab.until([&] { return !rig.unit(0).isRunning(); }, 30));
    EXPECT_FALSE(cab.centreData().mLampTest);
    // The game has its lamps again: the ones it showed before, held.
    ASSERT_TRUE(cab.until([&] { return tower(1) == gameTower[0] && tower(2) == gameTower[1]; }, 10));
    EXPECT_EQ(trace(1, 40).taken, std::vector<int>(40, gameTower[0]));
}

TEST_F(Operation, EachDecideOnACounterLinePulsesItThreeTimesAndTheBooksStay) {
    const std::string before = booksOf(cab.sat());
    struct Row {
        uint32_t downs;   // from the line before
        uint32_t item;
        uint32_t node;
    };
    for (const Row row : {Row{3, 5, 1}, Row{1, 7, 2}}) {
        SCOPED_TRACE(row.node);
        for (uint32_t i = 0; i < row.downs; ++i) rig.press(0, Button::Down);
        ASSERT_EQ(check->mCursor, row.item);
        const long start = pulses(row.node);
        rig.press(0, Button::B);
        rig.press(0, Button::A);
        ASSERT_TRUE(cab.until([&] { return pulses(row.node) >= start + 6; }, 200));
        rig.frames(30);
        EXPECT_EQ(pulses(row.node), start + 6);
        EXPECT_EQ(pulses(3 - row.node), row.node == 1 ? 0 : 6);
    }
    EXPECT_EQ(booksOf(cab.sat()), before);
    // Switched off, the counters are left alone.
    cab.centreData().mCounterOff = true;
    rig.press(0, Button::B);
    rig.frames(60);
    EXPECT_EQ(pulses(2), 6);
    EXPECT_EQ(pulses(1), 6);
}

} // namespace
