/*
 * Tests the engine's thread class and its performance timers, using real threads and an injectable
 * clock. A test picks a slot of the shared probe array through the thread parameter, starts a
 * TestThread whose body reports into that slot, and watches the slot and the thread's state from
 * outside. Waits for another thread use real sleeps in eventually, while stopAndWait polls through
 * the manual clock the fixture installs. The timer tests also use a manual clock, except for one
 * check on the system clock, so tick counts can be compared exactly.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPerformance.h"
#include "engine/core/KxThread.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// What a test body reports. Bodies reach it through their parameter and use
// only KxThread's members, which stay valid until KxThread's destructor has
// waited for them.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<uint64_t> count{0};
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> param{0};
    std::atomic<bool> release{false};
};

// Shared by the tests and the threads they start, hence the atomics. Bodies index it with param &
// 3, so 0 to 3 are the distinct slots and a parameter of 4 would land in slot 0 again.
Probe gProbes[4];

// Polling isStopRequested is both how the body learns to end and where a suspension takes hold.
// finished is set after the loop, so a test that sees it true knows the body left by itself.
void countUntilStopped(KxThread* self, uint32_t param) {
    Probe& p = gProbes[param & 3];
    p.param = param;
    p.runs++;
    while (!self->isStopRequested()) {
        p.count++;
        std::this_thread::yield();
    }
    p.finished = true;
}

// Ignores the stop flag until the test releases it.
void waitForRelease(KxThread*, uint32_t param) {
    Probe& p = gProbes[param & 3];
    p.runs++;
    while (!p.release) usleep(1000);
    p.finished = true;
}

void returnAtOnce(KxThread*, uint32_t param) {
    gProbes[param & 3].runs++;
    gProbes[param & 3].finished = true;
}

class TestThread : public KxThread {
public:
    using Body = void (*)(KxThread*, uint32_t);
    TestThread(Body body, uint32_t param, const char* name = "TestThread")
        : KxThread(4096, param, name), mBody(body) {}
    void run(uint32_t param) override {
        // The body pointer is taken out of the object before the call, so no member of TestThread
        // is read while the body loops, even if destruction has begun by then.
        Body body = mBody;
        body(this, param);
    }

private:
    Body mBody;
};

// Polls for real, with a bound, for a condition another thread brings about.
template <class F>
bool eventually(F f) {
    // Up to 5000 polls at least 1 ms apart, so a condition that does not come true costs 5 s or
    // more of real time. The look after the loop catches a change made during the last sleep.
    for (int ms = 0; ms < 5000; ++ms) {
        if (f()) return true;
        usleep(1000);
    }
    return f();
}

class ThreadTest : public testing::Test {
protected:
    // The probes outlive a test, so what the previous one left has to be cleared before a new
    // thread reports into them.
    void SetUp() override {
        for (Probe& p : gProbes) {
            p.runs = 0;
            p.count = 0;
            p.finished = false;
            p.param = 0;
            p.release = false;
        }
    }
    // stopAndWait polls through the injectable clock.
    plat::ManualClock mClock;
    // Declared after mClock so that it is destroyed first: the clock stays in place until the
    // scope has let go of it.
    plat::ScopedClock mScope{&mClock};
};

} // namespace

TEST_F(ThreadTest, NeverStartedThreadRunsNoBody) {
    // Stopped directly: the subclass is still whole, so only the start
    // routine's check of the flag keeps the body from running.
    TestThread stopped(&countUntilStopped, 0);
    EXPECT_EQ(stopped.getState(), uint32_t(KxThread::STATE_SUSPENDED));
    usleep(5000);
    EXPECT_EQ(gProbes[0].runs, 0);
    EXPECT_EQ(stopped.stopAndWait(), 1u);   // the exit-code query succeeded
    EXPECT_EQ(stopped.stopAndWait(), 0u);   // already stopped: at once
    EXPECT_EQ(stopped.getState(), uint32_t(KxThread::STATE_FINISHED));
    EXPECT_EQ(gProbes[0].runs, 0);

    auto* destroyed = new TestThread(&countUntilStopped, 1);
    delete destroyed;
    EXPECT_EQ(gProbes[1].runs, 0);
}

TEST_F(ThreadTest, StartTwiceRunsTheBodyOnce) {
    TestThread t(&countUntilStopped, 1);
    t.start();
    t.start();
    EXPECT_EQ(t.getState(), uint32_t(KxThread::STATE_RUNNING));
    // A rising count proves that the body is inside its loop before the stop is asked for. Without
    // this wait the stop could come before the body was entered, and runs would be 0.
    ASSERT_TRUE(eventually([] { return gProbes[1].count > 0; }));
    EXPECT_EQ(t.stopAndWait(), 1u);
    EXPECT_EQ(t.getState(), uint32_t(KxThread::STATE_FINISHED));
    EXPECT_EQ(gProbes[1].runs, 1);
    EXPECT_EQ(gProbes[1].param, 1u);
    EXPECT_TRUE(gProbes[1].finished);
    t.start();   // nothing after the end
    EXPECT_EQ(t.getState(), uint32_t(KxThread::STATE_FINISHED));
}

TEST_F(ThreadTest, SecondStopReturnsAtOnce) {
    TestThread t(&waitForRelease, 2);
    t.start();
    ASSERT_TRUE(eventually([] { return gProbes[2].runs > 0; }));
    std::atomic<bool> firstReturned{false};
    std::thread first([&] {
        t.stopAndWait();
        firstReturned = true;
    });
    // Once the flag is seen, the helper thread is inside stopAndWait, so the call below is certain
    // to be the second one.
    ASSERT_TRUE(eventually([&] { return t.isStopRequested(); }));
    // The body still runs, yet the second call does not wait for it.
    EXPECT_EQ(t.stopAndWait(), 0u);
    EXPECT_FALSE(gProbes[2].finished);
    EXPECT_FALSE(firstReturned);
    gProbes[2].release = true;
    first.join();
    EXPECT_TRUE(gProbes[2].finished);
    EXPECT_EQ(t.getState(), uint32_t(KxThread::STATE_FINISHED));
}

TEST_F(ThreadTest, StopOfAFinishedThreadDoesNotSleep) {
    TestThread t(&returnAtOnce, 3);
    t.start();
    ASSERT_TRUE(eventually([&] { return t.getState() == KxThread::STATE_FINISHED; }));
    // The finished state alone is not enough here: the exit code must be readable too, or
    // stopAndWait could find a thread that is still ending and sleep on the clock.
    ASSERT_TRUE(eventually([&] { return plat::getThreadExitCode(t.getHandle(), nullptr); }));
    const uint64_t before = mClock.monotonicNs();
    EXPECT_EQ(t.stopAndWait(), 1u);
    EXPECT_EQ(mClock.monotonicNs(), before);
    EXPECT_EQ(gProbes[3].runs, 1);
}

TEST_F(ThreadTest, SuspendedBodyStopsCountingUntilStarted) {
    TestThread t(&countUntilStopped, 0);
    t.start();
    ASSERT_TRUE(eventually([] { return gProbes[0].count > 0; }));
    t.suspend();
    EXPECT_EQ(t.getState(), uint32_t(KxThread::STATE_SUSPENDED));
    t.suspend();   // already suspended: nothing
    // The body parks at its next poll of the stop flag (a loaded machine may
    // take a while to get it there).
    uint64_t parked = gProbes[0].count;
    // Samples 5 ms apart until two agree, for about 2 s (400 x 5 ms). The 30 ms wait afterwards
    // tests that the count really stands still and was not just slow between two samples.
    for (int i = 0; i < 400; ++i) {
        usleep(5000);
        const uint64_t now = gProbes[0].count;
        if (now == parked) break;
        parked = now;
    }
    usleep(30000);
    EXPECT_EQ(gProbes[0].count, parked);
    t.start();
    EXPECT_EQ(t.getState(), uint32_t(KxThread::STATE_RUNNING));
    ASSERT_TRUE(eventually([&] { return gProbes[0].count > parked; }));
    // Stopping a suspended thread resumes it to let it end.
    t.suspend();
    EXPECT_EQ(t.stopAndWait(), 1u);
    EXPECT_TRUE(gProbes[0].finished);
    EXPECT_EQ(gProbes[0].runs, 1);
}

TEST_F(ThreadTest, DestructionStopsAndWaitsForTheBody) {
    auto* t = new TestThread(&countUntilStopped, 1);
    t->start();
    ASSERT_TRUE(eventually([] { return gProbes[1].count > 0; }));
    delete t;
    EXPECT_TRUE(gProbes[1].finished);
    EXPECT_EQ(gProbes[1].runs, 1);
}

TEST_F(ThreadTest, PrioritiesAreAccepted) {
    TestThread t(&countUntilStopped, 2);
    const int levels[] = {plat::kPriorityIdle,        plat::kPriorityLowest,  plat::kPriorityBelowNormal,
                          plat::kPriorityNormal,      plat::kPriorityAboveNormal, plat::kPriorityHighest,
                          plat::kPriorityTimeCritical};
    for (int level : levels) {
        EXPECT_TRUE(t.setPriority(level)) << level;
        EXPECT_EQ(plat::getThreadPriority(t.getHandle()), level);
    }
    t.start();
    EXPECT_TRUE(t.setPriority(plat::kPriorityBelowNormal));
    ASSERT_TRUE(eventually([] { return gProbes[2].count > 0; }));
}

TEST_F(ThreadTest, NamesAndTheTypeRecordForm) {
    TestThread unnamed(&countUntilStopped, 0, nullptr);
    EXPECT_STREQ(unnamed.getName(), "KxThread");
    TestThread named(&countUntilStopped, 0, "Stream");
    EXPECT_STREQ(named.getName(), "Stream");
    const std::string longName(80, 'n');
    TestThread cut(&countUntilStopped, 0, longName.c_str());
    EXPECT_EQ(std::string(cut.getName()), longName.substr(0, KxThread::kNameLength));

    // Builds the thread through its type record, which is given no arguments, so the defaults
    // show: the class name as the thread's name, parameter 0 and the suspended state.
    KxObject* o = KxThread::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    KxThread* t = kxCast<KxThread>(o);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getName(), "KxThread");
    EXPECT_EQ(t->getParam(), 0u);
    EXPECT_EQ(t->getState(), uint32_t(KxThread::STATE_SUSPENDED));
    delete o;
    EXPECT_STREQ(KxThread::DTI.getParent()->getName(), "KxObject");
}

TEST_F(ThreadTest, DeallocateGivesMemoryBackToTheThreadAllocator) {
    KxAllocator* a = KxThread::DTI.getAllocator();
    ASSERT_NE(a, nullptr);
    const uint32_t before = a->getUsedSize();
    void* block = kxAllocInstance(KxThread::DTI, sizeof(KxThread));
    ASSERT_NE(block, nullptr);
    EXPECT_GT(a->getUsedSize(), before);
    KxThread::deallocate(block);
    EXPECT_EQ(a->getUsedSize(), before);
    KxThread::deallocate(nullptr);
}

TEST(Performance, UpdateMeasuresFromTheReset) {
    // One tick is 100 ns at 10 MHz, so 2,000,000,000 ns read as 20,000,000 ticks, and the 250 ms
    // step further down adds 2,500,000.
    plat::ManualClock clock(2000000000ull);   // 2 s
    plat::ScopedClock scope(&clock);
    KxPerformance p;
    p.reset();
    EXPECT_EQ(p.mFrequency, 10000000u);
    EXPECT_DOUBLE_EQ(p.mSecondsPerTick, 1e-7);
    EXPECT_EQ(p.mCounter.mStart, 20000000u);
    EXPECT_EQ(p.mCounter.mCurrent, 20000000u);
    EXPECT_EQ(p.mCounter.mStartCopy1, 20000000u);
    EXPECT_EQ(p.mCounter.mStartCopy2, 20000000u);
    EXPECT_DOUBLE_EQ(p.mStartTime, 2.0);
    EXPECT_DOUBLE_EQ(p.mCurrentTime, 2.0);

    p.update();
    EXPECT_EQ(p.mCounter.mTicks, 0u);
    EXPECT_DOUBLE_EQ(p.mElapsedTime, 0.0);

    clock.advanceMs(250);
    p.update();
    EXPECT_EQ(p.mCounter.mTicks, 2500000u);
    EXPECT_NEAR(p.mElapsedTime, 0.25, 1e-9);
    EXPECT_NEAR(p.mCurrentTime, 2.25, 1e-9);
    EXPECT_EQ(p.mCounter.mStart, 20000000u);

    clock.advanceNs(100);   // one tick
    p.update();
    EXPECT_EQ(p.mCounter.mTicks, 2500001u);

    p.reset();
    p.update();
    EXPECT_DOUBLE_EQ(p.mElapsedTime, 0.0);
}

TEST(Performance, UpdateRightAfterResetIsCloseToZeroOnTheSystemClock) {
    KxPerformance p;
    p.reset();
    p.update();
    EXPECT_GE(p.mElapsedTime, 0.0);
    EXPECT_LT(p.mElapsedTime, 1.0);
}

TEST(Performance, TimerResetReadsTheMillisecondTimer) {
    plat::ManualClock clock(3000000000ull);
    plat::ScopedClock scope(&clock);
    KxPerformanceTimer t;
    t.mFlag = 1;
    t.reset();
    // Milliseconds: 3,000,000,000 ns / 1,000,000 = 3000, and 3040 after the 40 ms step.
    EXPECT_EQ(t.mStart, 3000u);
    EXPECT_EQ(t.mLast, 3000u);
    EXPECT_EQ(t.mTime1, 3000u);
    EXPECT_EQ(t.mTime2, 3000u);
    EXPECT_FALSE(t.getFlag());
    clock.advanceMs(40);
    t.reset();
    EXPECT_EQ(t.mStart, 3040u);
}
