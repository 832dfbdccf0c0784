// The game manager's time accounting against an injected clock, and the
// live game log's round trip through the backup record.
#include "CabinetRig.h"
#include "game/testmenu/QdTestMenuStats.h"

namespace {

// The tests set the manager's phase, error, door and test mode flags directly and move the clock
// by hand, so each total is exact to the second.
struct GameLog : testing::Test {
    cabrig::Cabinet cab{false};
    cQdUnitGameManager& gm() { return *cab.sys->mpGameManager; }
    QdGameLogData& log() { return *gm().getGameLog(); }
    uint64_t total(uint32_t s, uint32_t slot) { return log().timeTotal(s, slot); }
    // Seconds of wall clock, one game-manager frame after each.
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the manager does, so each frame finds one more second to
            // account for.
            cab.clock.advanceMs(1000);
            gm().move();
        }
    }
    void SetUp() override { cab.frame(); }
};

TEST_F(GameLog, TheNormalGameIsCountedWhileItPlaysAndAnErrorStopsIt) {
    gm().mPhaseKind[0] = 6;
    // Lets the manager take up the phase before the base is read. The clock stands still here, so
    // the 600 seconds that follow all belong to the normal game.
    gm().move();
    const uint64_t base = total(0, QdGameLogData::TIME_NORMAL);
    seconds(600);
    EXPECT_EQ(total(0, QdGameLogData::TIME_NORMAL) - base, 600u);   // "通常ゲームの時間" while it plays

    gm().mErrorFlag[0] = true;
    // The change is noted without time passing, so no second falls between the two slots: 600 stay
    // with the game, the next 30 go to the error, and 10 more after it clears make 610.
    gm().move();   // the error is seen now
    seconds(30);
    EXPECT_EQ(total(0, QdGameLogData::TIME_NORMAL) - base, 600u);
    EXPECT_EQ(total(0, QdGameLogData::TIME_ERROR), 30u);
    gm().mErrorFlag[0] = false;
    gm().move();
    seconds(10);
    EXPECT_EQ(total(0, QdGameLogData::TIME_NORMAL) - base, 610u);
    EXPECT_EQ(total(0, QdGameLogData::TIME_ERROR), 30u);
}

TEST_F(GameLog, PhasesOutsideTheRunningThreeAreAddedWhenTheyEnd) {
    struct Case {
        int32_t kind;
        uint32_t slot;
    } cases[] = {{13, 24}, {38, QdGameLogData::TIME_OTHER}, {1, QdGameLogData::TIME_OTHER}, {9, QdGameLogData::TIME_FEVER_REEL},
                 {37, 23}, {10, QdGameLogData::TIME_FEVER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const uint64_t before = total(1, c.slot);
        gm().mPhaseKind[1] = c.kind;
        gm().move();
        seconds(45);
        // Kind 10 is left out because its slot already grows while it plays. The others keep their
        // time back and add all 45 seconds at once when the phase changes.
        if (c.kind != 10) { EXPECT_EQ(total(1, c.slot), before); }   // not yet
        gm().mPhaseKind[1] = 0;
        gm().move();
        EXPECT_EQ(total(1, c.slot) - before, 45u);
    }
}

TEST_F(GameLog, TestModeOverAnOpenDoorTakesOverAndTheDoorComesBack) {
    gm().mPhaseKind[2] = 0;
    gm().mDoorFlag[2] = true;
    // No frame runs between setting the flag and the first second, so the door is first noticed
    // after that second has passed, and 19 of the 20 are counted.
    seconds(20);
    EXPECT_EQ(total(2, QdGameLogData::TIME_OTHER), 19u);   // counted from the frame after it began
    gm().mTestModeFlag[2] = true;
    // Here a frame runs before the clock moves, so all 10 seconds that follow go to the test slot.
    // The door flag stays set beneath, which is why state 1 returns when test mode ends.
    gm().move();
    EXPECT_EQ(gm().mStopState[2], 3);
    seconds(10);
    EXPECT_EQ(total(2, QdGameLogData::TIME_TEST), 10u);
    gm().mTestModeFlag[2] = false;
    gm().move();
    EXPECT_EQ(gm().mStopState[2], 1);   // the door again, in the same frame
    const uint64_t other = total(2, QdGameLogData::TIME_OTHER);
    seconds(5);
    EXPECT_EQ(total(2, QdGameLogData::TIME_OTHER) - other, 5u);
}

TEST_F(GameLog, TheLiveCopyGoesToTheBackupRecordEveryFrameAndComesBackAtStart) {
    log().addCounter(3, 0, 41);
    log().mData[QdGameLogData::kCentre] = 9;
    cab.frame();
    const uint8_t* rec = cab.sys->mpBackup->mpGameLog->mData;
    uint32_t v;
    // Counters lie in the record as four raw bytes at the station's block plus their offset, here
    // 3 * kStationBytes + 0. Copying them out avoids reading a byte array through a wider pointer.
    std::memcpy(&v, rec + 3 * QdGameLogData::kStationBytes, 4);
    EXPECT_EQ(v, 41u);
    EXPECT_EQ(rec[QdGameLogData::kCentre], 9);
    // A restart continues from the record.
    auto* again = new cQdUnitGameManager;
    // The new manager never had a counter raised, so the 41 can come from nowhere but the record
    // that start reads.
    again->start();
    EXPECT_EQ(again->getGameLog()->counter(3, 0), 41u);
    delete again;
}

TEST_F(GameLog, TheStatisticsFeedRaisesItsCounters) {
    QdStatisticsHandle& h = *cab.mgr(1).mStatistics;
    ASSERT_EQ(h.log(), &log());
    struct Case {
        uint32_t kind;
        bool flag;
        uint32_t a, b, c;   // raised offsets besides 172 (0: none)
    } cases[] = {{0, false, 268, 288, 0}, {3, true, 268, 288, 292}, {7, false, 272, 280, 0}, {14, true, 276, 284, 292},
                 {9, false, 272, 284, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        uint32_t before[5];
        // Offset 292 stands in where a case has no third counter, so the check below can also
        // prove that it did not rise when the flag is false.
        const uint32_t offs[5] = {172, c.a, c.b, c.c ? c.c : 292, 268};
        for (int i = 0; i < 5; ++i) before[i] = log().counter(1, offs[i]);
        h.countPayoutShow(c.kind, c.flag);
        EXPECT_EQ(log().counter(1, 172), before[0] + 1);
        EXPECT_EQ(log().counter(1, c.a), before[1] + 1);
        EXPECT_EQ(log().counter(1, c.b), before[2] + 1);
        EXPECT_EQ(log().counter(1, 292), before[3] + (c.c ? 1 : 0));
    }
    const uint32_t shows = log().counter(1, 172);
    // Kind 15 is not counted, even with the flag set: the total at 172 stays where it was.
    h.countPayoutShow(15, true);
    EXPECT_EQ(log().counter(1, 172), shows);
    addJpPayoutGameStats(h.log(), h.station, 1, 300, 2);
    addJpPayoutGameStats(h.log(), h.station, 2, 50, 2);
    // Still 300 after both calls, so the second one's 50 did not go to this counter.
    EXPECT_EQ(log().counter(1, 532), 300u);
    EXPECT_EQ(log().counter(1, 436), 0u);
    h.addJpShootingRound2(5, 6, 7, 8, 9, 10);
    // Offset 624 counts the call and the six amounts follow at steps of 4: k = 1 is offset 628
    // with 5, k = 6 is offset 648 with 10.
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(log().counter(1, 624 + 4 * k), k == 0 ? 1u : k + 4) << k;
    EXPECT_EQ(log().counter(0, 624), 0u);
}

} // namespace
