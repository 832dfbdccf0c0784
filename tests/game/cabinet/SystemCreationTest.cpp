// The game system's creation operations for the accounting units: their
// move lines, the statistics the managers share, and their departure; the
// generator's seed as the system takes it from the cabinet rig's clock.
#include "CabinetRig.h"

#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/Time.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AccountingCreation, EachUnitOnItsLineOnceAndTheManagersShareTheStatistics) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    sUnit units(32, 32);
    {
        cQdSysSystem sys;
        sys.createSound();
        sys.createGameManager();
        sys.createCenterManager();
        sys.createSatelliteManagers();
        cQdUnitSatelliteManager* first = sys.mpSatelliteManager[0];
        sys.createSatelliteManagers();
        sys.createSound();
        EXPECT_EQ(sys.mpSatelliteManager[0], first);
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(2)), 1u);
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(3)), 1u);
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(4)), 1u);
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(5)), 4u);
        for (uint32_t s = 0; s < 4; ++s) {
            ASSERT_NE(sys.mpSatelliteManager[s], nullptr);
            EXPECT_EQ(sys.mpSatelliteManager[s]->mStation, int32_t(s));
            EXPECT_EQ(sys.mpSatelliteManager[s]->mStatistics->log(), sys.mpGameManager->getGameLog());
            EXPECT_NE(sys.mpSatelliteManager[s]->mUnitFlags & cUnit::FLAG_FIX, 0u);
            EXPECT_TRUE(sys.hasSatelliteManager(s));
            EXPECT_FALSE(sys.isStationTestRunning(s));
        }
        EXPECT_EQ(sys.mpGameManager->mStatsRef.block()->count.load(), 6);
        units.update();
        units.sync();
        units.moveAfter();
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(25)), 4u);   // the payout units
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(26)), 4u);   // the test units
        EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(29)), 8u);   // the error and attendant units
        sys.mpSatelliteManager[2]->mTestUnit->mTestActive = true;
        EXPECT_TRUE(sys.isStationTestRunning(2));
        EXPECT_EQ(sys.mpSatelliteManager[2]->mTestUnit->mMenuLine, 27u);
        KxPropertyList list;
        sys.createPropertyList(&list);
        EXPECT_NE(list.findByTypeAndName(PT_PAGEBEGIN, "データ管理"), nullptr);
        sys.mpSatelliteManager[2]->mTestUnit->mTestActive = false;
    }
    for (uint32_t line : {2u, 3u, 4u, 5u}) EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(line)), 0u) << line;
    for (int f = 0; f < 3; ++f) {   // the killed test and payout units go
        units.update();
        units.sync();
        units.moveAfter();
    }
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(25)), 0u);
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(26)), 0u);
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(29)), 0u);
    unsetenv("QD7_COM1");
}

// The rig's clock moves only by the test's frames: a thread that sleeps on
// it all along (as a stream thread run late by a loaded machine would) moves
// it not at all, so the seeds taken from it at the start (the system's, the
// fresh image's), and every draw after them, are the same in every run.
TEST(AccountingCreation, TheSeedAndTheDrawsRepeatWhateverOtherThreadsSleep) {
    constexpr uint64_t kStart = 1000000000ull;
    std::vector<uint32_t> first;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::atomic<bool> stop{false};
        std::thread sleeper([&] {
            while (!stop) plat::sleepMs(1);
        });
        std::vector<uint32_t> draws;
        {
            cabrig::Cabinet cab(false);
            EXPECT_EQ(cab.clock.monotonicNs(), kStart);
            // The fresh image's seed: the local time of the clock's start
            // (2026-01-01 00:00:00 UTC), then three draws a station.
            plat::LocalTime lt{};
            ASSERT_TRUE(plat::toLocalTime(1767225600, &lt));
            KxRandom seeded(uint32_t((lt.minute + 100) * 100 + lt.second + lt.hour));
            for (int i = 0; i < 12; ++i) seeded.next();
            KxRandom now = gRandom;
            EXPECT_EQ(now.next(), seeded.next());
            cab.frames(40);
            EXPECT_EQ(cab.clock.monotonicNs(), kStart + 40 * 33000000ull);
            for (int i = 0; i < 8; ++i) draws.push_back(gRandom.next());
        }
        stop = true;
        sleeper.join();
        if (run == 0) first = draws;
        else EXPECT_EQ(draws, first);
    }
}

} // namespace
