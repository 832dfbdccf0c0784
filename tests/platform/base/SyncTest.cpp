/*
 * Checks the locking, event and interlocked primitives from one thread and between several. The
 * critical section is tried for nesting, for shutting out other threads and for guarding a shared
 * counter, the events for their two reset modes and for waking a waiter. Timed waits are measured
 * on the real monotonic clock while a manual clock is injected, and the interlocked calls are
 * checked for both the value returned and the value stored.
 */
#include "platform/base/Sync.h"
#include "platform/base/TestClock.h"
#include "platform/base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, IsRecursiveAndExclusive) {
    static plat::CriticalSection cs;   // constant-initialised, usable at once
    cs.enter();
    cs.enter();
    EXPECT_TRUE(cs.isHeldByCurrentThread());
    std::atomic<bool> got{true};
    // The attempt needs another thread, since the owner's own tryEnter would succeed by recursion.
    // It leaves only if it got in, as it may not release a hold it does not have.
    std::thread other([&] { got = cs.tryEnter(); if (got) cs.leave(); });
    other.join();
    EXPECT_FALSE(got.load());
    cs.leave();
    EXPECT_TRUE(cs.isHeldByCurrentThread());   // still held once
    cs.leave();
    EXPECT_FALSE(cs.isHeldByCurrentThread());
    std::thread again([&] { got = cs.tryEnter(); if (got) cs.leave(); });
    again.join();
    EXPECT_TRUE(got.load());
}

TEST(CriticalSection, GuardsACounterAcrossThreads) {
    plat::CriticalSection cs;
    int counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                plat::ScopedLock l(cs);
                // Releasing the nested lock must leave the outer one held. If either let another
                // thread in too early, increments of the plain int could be lost and the sum fall
                // short of 4 * 20000 = 80000.
                plat::ScopedLock nested(cs);
                ++counter;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(Event, AutoResetReleasesOneWaitAndResets) {
    // The first argument chooses manual reset and the second the initial state, so this event
    // resets itself and starts set.
    plat::Event e(false, true);
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));   // consumed
    e.set();
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.wait(10));
    EXPECT_FALSE(e.isSet());
}

TEST(Event, ManualResetStaysSetUntilReset) {
    plat::Event e(true, false);
    EXPECT_FALSE(e.wait(1));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
    plat::Event e(false, false);
    std::atomic<bool> woke{false};
    std::thread t([&] { woke = e.wait(5000); });
    // It does not matter whether the set comes before or after the wait begins: an event set early
    // stays set until a wait consumes it.
    e.set();
    t.join();
    EXPECT_TRUE(woke.load());
}

// The waits of real threads on each other run on the real clock: an
// injected clock neither cuts them short nor is moved by them.
TEST(Event, TimedWaitsRunInRealTimeUnderAnInjectedClock) {
    plat::ManualClock clock;
    plat::ScopedClock use(&clock);
    const uint64_t before = clock.monotonicNs();
    plat::Event e(false, false);
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    EXPECT_FALSE(e.wait(40));
    clock_gettime(CLOCK_MONOTONIC, &b);
    // The division drops part of a millisecond, so 39 is accepted for a wait of 40.
    EXPECT_GE((b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000, 39);
    EXPECT_EQ(clock.monotonicNs(), before);
}

TEST(Interlocked, ReturnValuesFollowTheirWindowsNamesakes) {
    int32_t v = 5;
    // Increment and decrement return the new value, while exchange, exchange-add and
    // compare-exchange return the old one: adding 10 to 5 returns 5 and leaves 15.
    EXPECT_EQ(plat::interlockedIncrement(v), 6);
    EXPECT_EQ(plat::interlockedDecrement(v), 5);
    EXPECT_EQ(plat::interlockedExchangeAdd(v, 10), 5);
    EXPECT_EQ(v, 15);
    EXPECT_EQ(plat::interlockedExchange(v, 1), 15);
    // The new value comes before the one compared with: v is 1, not 2, so the 7 is not stored and
    // the returned 1 tells the caller so.
    EXPECT_EQ(plat::interlockedCompareExchange(v, 7, 2), 1);   // no match: unchanged
    EXPECT_EQ(v, 1);
    EXPECT_EQ(plat::interlockedCompareExchange(v, 7, 1), 1);
    EXPECT_EQ(v, 7);
    int a = 0, b = 0;
    int* p = &a;
    EXPECT_EQ(plat::interlockedExchangePointer(p, &b), &a);
    EXPECT_EQ(p, &b);
}

} // namespace
