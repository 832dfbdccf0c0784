#include "platform/base/TestClock.h"
#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(Clock, CounterRunsAtTenMegahertzAndIsMonotonic) {
    EXPECT_EQ(plat::kPerformanceFrequency, 10000000u);
    const uint64_t a = plat::queryPerformanceCounter();
    const uint64_t b = plat::queryPerformanceCounter();
    EXPECT_LE(a, b);
}

TEST(Clock, ManualClockDrivesEveryReading) {
    plat::ManualClock clock(5000000000ull, 1000);
    plat::ScopedClock use(&clock);
    EXPECT_EQ(plat::queryPerformanceCounter(), 50000000u);
    EXPECT_EQ(plat::tickCountMs(), 5000u);
    plat::sleepMs(1500);   // returns at once, moving the clock
    EXPECT_EQ(plat::tickCountMs(), 6500u);
    EXPECT_EQ(plat::queryPerformanceCounter(), 65000000u);
    EXPECT_EQ(plat::wallClockSeconds(), 1001);
    clock.advanceMs(250);
    EXPECT_EQ(plat::tickCountMs(), 6750u);
}

TEST(Clock, TickCountWrapsAt32Bits) {
    plat::ManualClock clock((uint64_t(1) << 32) * 1000000ull - 1000000ull);
    plat::ScopedClock use(&clock);
    EXPECT_EQ(plat::tickCountMs(), 0xFFFFFFFFu);
    clock.advanceMs(2);
    EXPECT_EQ(plat::tickCountMs(), 1u);
}

TEST(Clock, ScopedClockRestoresTheSystemClock) {
    plat::ClockSource* before = plat::getClockSource();
    {
        plat::ManualClock clock;
        plat::ScopedClock use(&clock);
        EXPECT_EQ(plat::getClockSource(), &clock);
    }
    EXPECT_EQ(plat::getClockSource(), before);
}

TEST(LocalTime, RoundTripsInAFixedZone) {
    setenv("TZ", "JST-9", 1);
    tzset();
    plat::LocalTime lt{};
    lt.year = 110;
    lt.month = 0;
    lt.day = 1;
    lt.isDst = 0;
    const int64_t t = plat::fromLocalTime(lt);
    EXPECT_EQ(t, 1262271600);   // 2010-01-01 00:00 JST
    plat::LocalTime back{};
    ASSERT_TRUE(plat::toLocalTime(t + 3661, &back));
    EXPECT_EQ(back.hour, 1);
    EXPECT_EQ(back.minute, 1);
    EXPECT_EQ(back.second, 1);
    EXPECT_EQ(back.weekday, 5);   // a Friday
    unsetenv("TZ");
    tzset();
}

} // namespace
