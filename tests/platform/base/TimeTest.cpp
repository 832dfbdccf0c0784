/*
 * Checks the clock readings and the conversion between local time and seconds, mostly on a manual
 * clock whose time moves only when told to. Scoped clocks put the injected source in place and
 * take it out again, so the system clock is back for the next test. The tests of setting the clock
 * fix the time zone, move the wall clock by an offset and check that the source underneath is
 * untouched. Zone, environment and offset belong to the whole process and have to be reset after
 * each of these tests.
 */
#include "platform/base/TestClock.h"
#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

TEST(Clock, CounterRunsAtTenMegahertzAndIsMonotonic) {
    EXPECT_EQ(plat::kPerformanceFrequency, 10000000u);
    const uint64_t a = plat::queryPerformanceCounter();
    const uint64_t b = plat::queryPerformanceCounter();
    // Two readings can fall into the same tick of 100 ns, so equal values are allowed.
    EXPECT_LE(a, b);
}

TEST(Clock, ManualClockDrivesEveryReading) {
    // The arguments are monotonic nanoseconds and wall seconds. Five billion nanoseconds make
    // 50,000,000 ticks of 100 ns, or 5000 ms.
    plat::ManualClock clock(5000000000ull, 1000);
    plat::ScopedClock use(&clock);
    EXPECT_EQ(plat::queryPerformanceCounter(), 50000000u);
    EXPECT_EQ(plat::tickCountMs(), 5000u);
    plat::sleepMs(1500);   // returns at once, moving the clock
    EXPECT_EQ(plat::tickCountMs(), 6500u);
    EXPECT_EQ(plat::queryPerformanceCounter(), 65000000u);
    // The wall clock moved by 1.5 s along with the sleep, from 1000 to 1001.5, and is read in
    // whole seconds.
    EXPECT_EQ(plat::wallClockSeconds(), 1001);
    clock.advanceMs(250);
    EXPECT_EQ(plat::tickCountMs(), 6750u);
}

TEST(Clock, TickCountWrapsAt32Bits) {
    // One millisecond short of 2^32 ms. Two more make 2^32 + 1, of which the low 32 bits are 1.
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
    // In this notation the offset counts westwards, so -9 means nine hours ahead of UTC. tzset
    // makes the C library take up the changed variable.
    setenv("TZ", "JST-9", 1);
    tzset();
    plat::LocalTime lt{};
    // Years count from 1900 and months from 0, so this is January 2010.
    lt.year = 110;
    lt.month = 0;
    lt.day = 1;
    lt.isDst = 0;
    const int64_t t = plat::fromLocalTime(lt);
    EXPECT_EQ(t, 1262271600);   // 2010-01-01 00:00 JST
    plat::LocalTime back{};
    // 3661 seconds are one hour, one minute and one second, so every field of the time differs
    // from midnight.
    ASSERT_TRUE(plat::toLocalTime(t + 3661, &back));
    EXPECT_EQ(back.hour, 1);
    EXPECT_EQ(back.minute, 1);
    EXPECT_EQ(back.second, 1);
    EXPECT_EQ(back.weekday, 5);   // a Friday
    unsetenv("TZ");
    tzset();
}

// Setting the local clock (the offset form): the wall clock reads the set
// minute and runs on with its source; a date or time that does not exist
// is refused and moves nothing; the system form fails without the
// privilege. The host clock is never touched.
struct SetClock : testing::Test {
    // It starts 17 seconds into a minute, so a set time that reads second 0 shows that the seconds
    // were reset and not carried over. It stands before use, which holds its address and has to be
    // destroyed first.
    plat::ManualClock clock{5000000000ull, 1767225600 + 17};   // 2026-01-01 00:00:17 UTC
    plat::ScopedClock use{&clock};
    void SetUp() override {
        setenv("TZ", "JST-9", 1);
        tzset();
        // A value inherited from the caller's environment could choose the system form, so the
        // variable is cleared before each test.
        unsetenv("QD7_SET_CLOCK");
    }
    void TearDown() override {
        // The offset lives outside the fixture and would otherwise shift the wall clock of later
        // tests.
        plat::resetLocalTimeOffsetForTest();
        unsetenv("QD7_SET_CLOCK");
        unsetenv("TZ");
        tzset();
    }
    static plat::LocalTime now() {
        plat::LocalTime lt{};
        EXPECT_TRUE(plat::toLocalTime(plat::wallClockSeconds(), &lt));
        return lt;
    }
};

TEST_F(SetClock, TheClockReadsTheSetMinuteAndRunsOn) {
    struct Row {
        int year, month, day, hour, minute, weekday;
    } const rows[] = {
        {2010, 1, 1, 0, 0, 5},      // the page's lowest year
        {2100, 12, 31, 23, 59, 5},  // its highest, the last minute
        {2024, 2, 29, 12, 30, 4},   // a leap day
        {2000, 2, 29, 6, 5, 2},     // a leap day of a century divisible by 400
    };
    // The rows share one clock and are not reset between them, so each set has to replace the
    // offset of the row before.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.year << "/" << r.month << "/" << r.day << " " << r.hour << ":" << r.minute);
        ASSERT_TRUE(plat::setLocalTime(r.year, r.month, r.day, r.hour, r.minute));
        plat::LocalTime lt = now();
        EXPECT_EQ(lt.year + 1900, r.year);
        EXPECT_EQ(lt.month + 1, r.month);
        EXPECT_EQ(lt.day, r.day);
        EXPECT_EQ(lt.hour, r.hour);
        EXPECT_EQ(lt.minute, r.minute);
        EXPECT_EQ(lt.second, 0);
        EXPECT_EQ(lt.weekday, r.weekday);
        // 61 seconds lead to second 1 of the next minute. For 23:59 the expected minute wraps to
        // 0, and the time passes into the next year.
        clock.advanceMs(61000);
        lt = now();
        EXPECT_EQ(lt.minute, (r.minute + 1) % 60);
        EXPECT_EQ(lt.second, 1);
    }
    // Four rows of 61 s add 244 s to the start. Nothing else was added, so the set dates exist
    // only in the offset.
    EXPECT_EQ(clock.wallSeconds(), 1767225600 + 17 + 4 * 61);   // the source itself never moved
}

TEST_F(SetClock, ADateOrTimeThatDoesNotExistIsRefusedAndMovesNothing) {
    // A valid time is set first, so a refusal has to keep an offset already in force, not just
    // leave an unset clock alone.
    ASSERT_TRUE(plat::setLocalTime(2030, 6, 15, 10, 20));
    const int64_t before = plat::wallClockSeconds();
    struct Row {
        const char* name;
        int year, month, day, hour, minute;
    } const rows[] = {
        {"31 April", 2024, 4, 31, 0, 0},      {"29 February of a common year", 2023, 2, 29, 0, 0},
        {"29 February of 2100", 2100, 2, 29, 0, 0}, {"month 13", 2024, 13, 1, 0, 0},
        {"month 0", 2024, 0, 10, 0, 0},       {"day 0", 2024, 5, 0, 0, 0},
        {"hour 24", 2024, 5, 1, 24, 0},       {"minute 60", 2024, 5, 1, 0, 60},
        {"a negative hour", 2024, 5, 1, -1, 0}, {"before 1970", 1969, 12, 31, 23, 59},
    };
    for (const Row& r : rows) {
        // A date must not be carried over into a valid one, as mktime would do by turning 31 April
        // into 1 May.
        EXPECT_FALSE(plat::setLocalTime(r.year, r.month, r.day, r.hour, r.minute)) << r.name;
        EXPECT_EQ(plat::wallClockSeconds(), before) << r.name;
    }
    const plat::LocalTime lt = now();
    EXPECT_EQ(lt.year + 1900, 2030);
    EXPECT_EQ(lt.month + 1, 6);
    EXPECT_EQ(lt.day, 15);
}

TEST_F(SetClock, TheSystemFormFailsWithoutThePrivilege) {
    if (geteuid() == 0) GTEST_SKIP() << "as root it would set the host clock";
    setenv("QD7_SET_CLOCK", "system", 1);
    const int64_t before = plat::wallClockSeconds();
    EXPECT_FALSE(plat::setLocalTime(2030, 6, 15, 10, 20));
    // The failed call must not fall back to the offset form, so the wall clock still reads as
    // before.
    EXPECT_EQ(plat::wallClockSeconds(), before);
}

} // namespace
