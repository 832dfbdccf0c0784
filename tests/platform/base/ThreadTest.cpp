/*
 * Runs real threads through creation, suspension, closing, timed waits and priority changes, then
 * checks the processor count, the processor identification and the setting paths. Thread bodies
 * report through a shared probe of atomics, which the test polls and uses to stop them. A created
 * thread does not run until it is resumed, so a test can set it up or time a wait on it first. The
 * priority test works in a child process, because it gives up rights that it could not get back.
 */
#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"
#include "platform/base/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sched.h>
#include <thread>

// Stands in for the C library's clock so that a test can make the wall
// clock that the code reads differ from the one the kernel waits on, as a
// step of the system time between the two does.
static std::atomic<long> gWallClockShiftSec{0};

// A definition in the program takes the place of the dynamic C library's function. It asks the
// kernel directly, since calling clock_gettime by name would come back here. Only successful reads
// of the wall clock are shifted; the monotonic clock stays true.
extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
    const int rc = static_cast<int>(syscall(SYS_clock_gettime, clock, ts));
    if (rc == 0 && clock == CLOCK_REALTIME) ts->tv_sec += gWallClockShiftSec.load();
    return rc;
}

namespace {

// Shared between a test and its thread, so every field is atomic. The test must keep it alive
// until the thread has touched it for the last time.
struct Probe {
    std::atomic<int> ran{0};
    std::atomic<int> loops{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> left{false};
};

uint32_t runOnce(void* p) {
    static_cast<Probe*>(p)->ran++;
    return 42;
}

// The thread can park only inside pollSuspend, which comes before the count. A parked thread
// therefore stops adding to loops, and the test sees the suspension as a counter that stands
// still.
uint32_t spin(void* p) {
    auto* pr = static_cast<Probe*>(p);
    pr->ran++;
    while (!pr->stop.load()) {
        plat::pollSuspend();
        pr->loops++;
        std::this_thread::yield();
    }
    return 7;
}

// After left is set the thread no longer uses the probe, so whoever reads true may delete it.
// Setting it any earlier would let the probe be freed while spin still reads it.
uint32_t spinThenLeave(void* p) {
    const uint32_t code = spin(p);
    static_cast<Probe*>(p)->left.store(true);   // its last touch of the probe
    return code;
}

// Reads the kernel's clock directly, so the measured time does not depend on the replaced
// clock_gettime.
long monotonicMs() {
    timespec ts;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TEST(Thread, WaitsAtItsGateUntilResumed) {
    Probe pr;
    uint32_t id = 0;
    plat::Thread* t = plat::createThread(&runOnce, &pr, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(plat::getThreadId(t), id);
    // The thread has not been resumed, so this wait has to run out, and the probe must show that
    // the body has not begun.
    EXPECT_FALSE(plat::waitThread(t, 50));
    EXPECT_EQ(pr.ran.load(), 0);
    // Resuming returns the suspend count from before the call: 1 for a thread still at its gate.
    EXPECT_EQ(plat::resumeThread(t), 1u);
    ASSERT_TRUE(plat::waitThread(t, 5000));
    uint32_t code = 0;
    EXPECT_TRUE(plat::getThreadExitCode(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(pr.ran.load(), 1);
    plat::closeThread(t);
}

TEST(Thread, SuspendParksAtTheNextPoll) {
    Probe pr;
    plat::Thread* t = plat::createThread(&spin, &pr);
    plat::resumeThread(t);
    while (pr.loops.load() < 10) std::this_thread::yield();
    // The count before the call is 0, as the thread was running. The call only asks for the
    // suspension; the thread stops when it next polls, hence the sleep below.
    EXPECT_EQ(plat::suspendThread(t), 0u);
    usleep(20000);   // let it reach its poll
    const int parked = pr.loops.load();
    usleep(30000);
    // One more pass is allowed for, in case the thread was just between its poll and its count
    // when the sample was taken.
    EXPECT_LE(pr.loops.load(), parked + 1);
    EXPECT_EQ(plat::resumeThread(t), 1u);
    while (pr.loops.load() < parked + 10) std::this_thread::yield();
    pr.stop = true;
    ASSERT_TRUE(plat::waitThread(t, 5000));
    plat::closeThread(t);
}

TEST(Thread, ClosingARunningThreadDetachesIt) {
    // The probe is on the heap because the thread outlives its handle, and would outlive a local
    // too if the test gave up early.
    auto* pr = new Probe;
    plat::Thread* t = plat::createThread(&spinThenLeave, pr);
    plat::resumeThread(t);
    plat::closeThread(t);   // the handle goes; the thread runs on
    while (pr->loops.load() < 5) std::this_thread::yield();
    pr->stop = true;
    // With the handle closed there is nothing left to wait on, so the flag is polled, 10000 times
    // at 1 ms or about ten seconds at the least.
    for (int i = 0; i < 10000 && !pr->left.load(); ++i) usleep(1000);
    ASSERT_TRUE(pr->left.load());   // else the probe is leaked, not freed under the thread
    delete pr;
}

TEST(Thread, TimedWaitKeepsItsLengthWhenTheWallClockSteps) {
    Probe pr;
    plat::Thread* t = plat::createThread(&runOnce, &pr);   // stays at its gate
    ASSERT_NE(t, nullptr);
    // With the wall clock read an hour early, a deadline worked out from it would already be past
    // for the kernel, and a wait of 300 ms would end at once.
    gWallClockShiftSec = -3600;
    const long start = monotonicMs();
    EXPECT_FALSE(plat::waitThread(t, 300));
    const long waited = monotonicMs() - start;
    // The shift is global, so it is taken back before any check that could end the test.
    gWallClockShiftSec = 0;
    EXPECT_GE(waited, 290);
    plat::resumeThread(t);
    ASSERT_TRUE(plat::waitThread(t, 5000));
    plat::closeThread(t);
}

// A thread that tells its kernel id and then waits to be stopped.
struct Parked {
    // Zero means not yet known; the test spins until the thread has stored its id.
    std::atomic<long> tid{0};
    plat::Event stop{true, false};
};

uint32_t parkUntilStopped(void* p) {
    auto* k = static_cast<Parked*>(p);
    // Linux keeps a nice value per thread, and getpriority finds it by this kernel id, not by the
    // id the thread library gives out.
    k->tid = syscall(SYS_gettid);
    k->stop.wait();
    return 0;
}

// A capability in this process's effective set (23 raises priorities,
// 24 raises resource limits).
bool hasCapability(int bit) {
    // The CapEff line holds the set as a hexadecimal mask. The text after its seven-character
    // label is parsed, and the wanted bit is shifted down to the lowest place. Without such a line
    // the answer is no.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> bit) & 1;
    return false;
}

// Every level is reachable from every other, with or without the right to
// raise priorities: the thread's nice value goes as far as the process may
// undo, and the level is kept in any case.
TEST(ThreadDeathTest, EveryPriorityLevelIsReachableFromEveryOther) {
    struct Row {
        const char* who;
        bool unprivileged;
        int niceLimit;   // RLIMIT_NICE to set first, or -1
        int floor;       // the lowest nice value the thread may be given
    };
    rlimit nice;
    getrlimit(RLIMIT_NICE, &nice);
    const bool mayRaise = hasCapability(23);
    // Anyone may lower a hard limit, so 25 can be set if the present one is at least that high;
    // raising it takes capability 24.
    const bool limitSettable = nice.rlim_max >= 25 || hasCapability(24);
    // The kernel allows nice values down to 20 minus the limit. A limit of 25 gives 20 - 25 = -5,
    // and a limit of 0 gives 20, which is above the highest nice value, 19, so nothing may be
    // raised back.
    const Row rows[] = {
        {"with the right to raise priorities", false, -1, -20},
        {"an ordinary user without a nice limit", true, 0, 20},
        {"an ordinary user allowed down to nice -5", true, 25, -5},
    };
    const int levels[] = {plat::kPriorityIdle,        plat::kPriorityNormal,   plat::kPriorityIdle,
                          plat::kPriorityLowest,      plat::kPriorityBelowNormal, plat::kPriorityNormal,
                          plat::kPriorityAboveNormal, plat::kPriorityHighest,  plat::kPriorityTimeCritical,
                          plat::kPriorityIdle,        plat::kPriorityTimeCritical, plat::kPriorityNormal};
    // The nice offset for each entry of levels, in the same order; both arrays must change
    // together. The sequence goes down and up again, since a level that can't be left would show
    // only on the way back.
    const int offsets[] = {19, 0, 19, 10, 5, 0, -5, -10, -20, 19, -20, 0};
    for (const Row& row : rows) {
        if ((!row.unprivileged && !mayRaise) || (row.niceLimit > 0 && !limitSettable))
            continue;   // this row needs rights the suite runs without
        SCOPED_TRACE(row.who);
        // The statement runs in a child process, so the lowered limit, the changed user and the
        // thread disappear with it, and the suite goes on with its own rights. The child reports
        // through its exit code: 0 for success, 1 for a wrong level and 3 for a setup that failed.
        EXPECT_EXIT(
            {
                if (row.niceLimit >= 0) {
                    rlimit r;
                    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(row.niceLimit);
                    // The limit is set before the user changes, because raising it may need the
                    // rights that the change gives up.
                    if (setrlimit(RLIMIT_NICE, &r) != 0) _exit(3);
                }
                if (row.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
                Parked k;
                plat::Thread* t = plat::createThread(&parkUntilStopped, &k);
                plat::resumeThread(t);
                while (!k.tid.load()) plat::yieldThread();
                const id_t tid = static_cast<id_t>(k.tid.load());
                const int base = getpriority(PRIO_PROCESS, tid);
                bool ok = true;
                for (size_t i = 0; i < std::size(levels); ++i) {
                    int expected = base;
                    // With base 0 and floor -5, the highest level asks for -10 and gets -5, and
                    // idle gets 19. With floor 20 the base is below it, so the nice value must not
                    // move at all: once lowered it could not be brought back. The test also keeps
                    // clamp from being called with a lower bound above 19.
                    if (base >= row.floor) expected = std::clamp(base + offsets[i], row.floor, 19);
                    const bool set = plat::setThreadPriority(t, levels[i]);
                    const int now = getpriority(PRIO_PROCESS, tid);
                    // The level must read back as set even where the nice value was held at the
                    // floor or left alone.
                    if (!set || plat::getThreadPriority(t) != levels[i] || now != expected) {
                        std::fprintf(stderr, "step %zu: level %d set %d, nice %d, expected %d\n", i, levels[i], set,
                                     now, expected);
                        ok = false;
                    }
                }
                k.stop.set();
                plat::waitThread(t, plat::kInfinite);
                ok = ok && plat::setThreadPriority(t, plat::kPriorityIdle);   // ended: kept, nothing applied
                plat::closeThread(t);
                _exit(ok ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(Thread, KeepsPriorityAndProcessorHints) {
    Probe pr;
    plat::Thread* t = plat::createThread(&runOnce, &pr);
    EXPECT_TRUE(plat::setThreadPriority(t, plat::kPriorityBelowNormal));
    EXPECT_EQ(plat::getThreadPriority(t), plat::kPriorityBelowNormal);
    // Setting the ideal processor returns the previous one, which is 0 for a new thread.
    EXPECT_EQ(plat::setThreadIdealProcessor(t, 3), 0u);
    EXPECT_EQ(plat::getThreadIdealProcessor(t), 3u);
    plat::resumeThread(t);
    plat::waitThread(t, plat::kInfinite);
    plat::closeThread(t);
}

TEST(Thread, IdsAreDistinctAndStable) {
    const uint32_t me = plat::currentThreadId();
    EXPECT_NE(me, 0u);
    EXPECT_EQ(plat::currentThreadId(), me);
    uint32_t other = 0;
    std::thread([&] { other = plat::currentThreadId(); }).join();
    EXPECT_NE(other, me);
    // A thread that createThread did not make has an id but no Thread object.
    EXPECT_EQ(plat::currentThread(), nullptr);
}

TEST(System, ProcessorCountIsInjectable) {
    const uint32_t real = plat::processorCount();
    EXPECT_GE(real, 1u);
    plat::setProcessorCountForTest(16);
    EXPECT_EQ(plat::processorCount(), 16u);
    // Zero takes the injected count away, so the real one is read again.
    plat::setProcessorCountForTest(0);
    EXPECT_EQ(plat::processorCount(), real);
}

// Under a taskset of fewer processors the count is the taskset's.
TEST(System, ProcessorCountIsWhatTheProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(plat::processorCount(), uint32_t(CPU_COUNT(&all)));
    // Processor 0 need not be in the set this process was given, so the first allowed one is
    // searched for.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The count is only stored here and checked after the full set is back; otherwise a failure
    // could leave the later tests on one processor.
    const uint32_t counted = plat::processorCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(counted, 1u);
}

TEST(System, ProcessorIdReadsLeavesUpToTheHighestOfTheirRange) {
    plat::ProcessorId id;
    ASSERT_TRUE(plat::readProcessorId(0, 0, &id));
    // Leaf 0 returns the highest basic leaf in eax, and leaf 0x80000000 does the same for the
    // extended range.
    const uint32_t highest = id.eax;
    EXPECT_GE(highest, 1u);
    ASSERT_TRUE(plat::readProcessorId(1, 0, &id));
    EXPECT_NE(id.edx & (1u << 26), 0u);   // SSE2: every x86-64 processor has it
    ASSERT_TRUE(plat::readProcessorId(0x80000000u, 0, &id));
    const uint32_t highestExtended = id.eax;
    ASSERT_GE(highestExtended, 0x80000001u);
    ASSERT_TRUE(plat::readProcessorId(0x80000001u, 0, &id));
    EXPECT_NE(id.edx & (1u << 29), 0u);   // long mode
    for (const uint32_t beyond : {highest + 1, highestExtended + 1}) {
        // Filled with nonzero values first, so the zeros afterwards show that a refused read
        // clears all four registers.
        id = {1, 2, 3, 4};
        EXPECT_FALSE(plat::readProcessorId(beyond, 0, &id)) << std::hex << beyond;
        EXPECT_EQ(id.eax | id.ebx | id.ecx | id.edx, 0u);
    }
}

TEST(System, SettingPathsResolveAgainstTheStartDirectory) {
    char out[4096];
    unsetenv("QD7_TEST_SETTING");
    ASSERT_TRUE(plat::resolveSettingPath("QD7_TEST_SETTING", "card.sram", out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(plat::startDirectory()) + "/card.sram");
    setenv("QD7_TEST_SETTING", "/abs/x", 1);
    ASSERT_TRUE(plat::resolveSettingPath("QD7_TEST_SETTING", "card.sram", out, sizeof out));
    EXPECT_STREQ(out, "/abs/x");
    setenv("QD7_TEST_SETTING", "", 1);   // empty counts as unset
    ASSERT_TRUE(plat::resolveSettingPath("QD7_TEST_SETTING", "d", out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(plat::startDirectory()) + "/d");
    // Four bytes can't hold the default name, let alone with the directory before it. The call
    // must report that instead of giving a shortened path.
    char tiny[4];
    EXPECT_FALSE(plat::resolveSettingPath("QD7_TEST_SETTING", "long-name", tiny, sizeof tiny));
    unsetenv("QD7_TEST_SETTING");
}

} // namespace
