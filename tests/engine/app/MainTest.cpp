/*
 * Checks how sMain paces frames and turns elapsed time into mDeltaTime, spreads queued jobs over
 * threads, runs delay jobs in the background, and passes its settings through property lists and
 * files. Frame tests move a manual clock by hand and read the delta after a second update, because
 * the first one only gives the measurement its starting point. Tests that depend on the thread
 * count override the processor count before building sMain, which derives its counts from it, and
 * put 0 back afterwards. Job functions capture nothing, so their results travel through statics or
 * the object pointer.
 */
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"
#include "platform/base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Integer division drops the fraction: 33333333 ns, a third of a nanosecond short of a true frame.
constexpr uint64_t kFrameNs = 1000000000ull / 30;

// Member order matters: the manual clock is installed before SetUp builds sMain, and destruction
// in reverse order ends sMain while that clock is still in use.
struct PacedMain : testing::Test {
    plat::ManualClock clock{5000000000ull};
    plat::ScopedClock use{&clock};
    std::unique_ptr<sMain> main;
    void SetUp() override {
        main.reset(new sMain);
        main->mFps = 30.0f;
    }
    // Runs one frame and returns the clock time it took to start it.
    uint64_t frame() {
        // The test does not move the clock between the two readings, so the difference is what
        // update itself waited; 0 means the frame ran at once.
        const uint64_t before = clock.monotonicNs();
        main->update();
        return clock.monotonicNs() - before;
    }
};

TEST_F(PacedMain, FrameWaitPacesWholePeriodsAndForgivesAStall) {
    main->setFrameWait(true);
    frame();   // the first frame is due at once
    for (int i = 0; i < 5; ++i) {
        const uint64_t waited = frame();
        EXPECT_NEAR(double(waited), double(kFrameNs), 1.5e6) << i;   // 1 ms sleeps
        EXPECT_EQ(main->mDeltaTime, 1.0f);
    }
    clock.advanceMs(200);   // a stall of six frames
    EXPECT_EQ(frame(), 0u);   // runs at once, with one frame's delta
    EXPECT_EQ(main->mDeltaTime, 1.0f);
    // Only lateness beyond one frame is forgiven: the accumulator is clamped to the next mark, so
    // one frame follows at once and the five other lost frames are never run.
    EXPECT_LT(frame(), 2000000u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(double(frame()), double(kFrameNs), 1.5e6);   // no burst after that
}

TEST_F(PacedMain, FreeRunningClampsLongFramesAndCountsStalls) {
    // Elapsed time becomes a delta in frames. Two frames give 2; twenty are cut to the limit of 16
    // and the other 4 are not recorded; 150 count as a stall, which yields a delta of 1 and books
    // the remaining 149 in mDelayFrame.
    struct Case {
        uint64_t stallFrames;
        float delta;
        float delayGrowth;
    } cases[] = {{2, 2.0f, 0.0f}, {20, 16.0f, 0.0f}, {150, 1.0f, 149.0f}};
    for (const Case& c : cases) {
        // A new object per case lets mDelayFrame be read directly as the growth caused by this one
        // stall.
        main.reset(new sMain);
        main->mFps = 30.0f;
        main->setFrameWait(false);
        frame();
        clock.advanceNs(kFrameNs * c.stallFrames);
        frame();
        EXPECT_NEAR(main->mDeltaTime, c.delta, 0.02f) << c.stallFrames;   // busy waits add a few hundredths
        EXPECT_NEAR(main->mDelayFrame, c.delayGrowth, 0.02f) << c.stallFrames;
    }
}

// Rates and limits come from files and property pages. Bad ones must neither
// hang the frame (the cases run in a child that an alarm ends) nor give a
// delta that is not a plain number.
int runBadRateCases() {
    // The alarm counts real seconds, not the manual clock. Its signal ends the process, so a hung
    // update cannot finish with exit code 0.
    alarm(20);
    plat::ManualClock clock{5000000000ull};
    plat::ScopedClock use{&clock};
    // Bad values should act as if harmless ones were set. After two frames, waiting cases give a
    // delta of 1 and free-running cases 2, except that free-running without a rate gives 0. A NaN
    // or infinite speed leaves the delta as speed 1 would.
    struct Case {
        const char* what;
        bool wait;
        float fps, maxFps, limit, speed;
        float delta;   // expected after a stall of two frames
    } cases[] = {
        {"no rate, waiting", true, 0.0f, 3000.0f, 16.0f, 1.0f, 1.0f},
        {"rate below one a second", true, 1e-9f, 3000.0f, 16.0f, 1.0f, 1.0f},
        {"negative rate, waiting", true, -30.0f, 3000.0f, 16.0f, 1.0f, 1.0f},
        {"NaN rate, waiting", true, NAN, 3000.0f, 16.0f, 1.0f, 1.0f},
        {"infinite rate, waiting", true, INFINITY, 3000.0f, 16.0f, 1.0f, 1.0f},
        {"no cap", false, 30.0f, 0.0f, 16.0f, 1.0f, 2.0f},
        {"negative cap", false, 30.0f, -5.0f, 16.0f, 1.0f, 2.0f},
        {"cap below one a second", false, 30.0f, 1e-30f, 16.0f, 1.0f, 2.0f},
        {"no rate, free-running", false, 0.0f, 3000.0f, 16.0f, 1.0f, 0.0f},
        {"negative limit", false, 30.0f, 3000.0f, -5.0f, 1.0f, 2.0f},
        {"NaN speed", false, 30.0f, 3000.0f, 16.0f, NAN, 2.0f},
        {"infinite speed", true, 30.0f, 3000.0f, 16.0f, INFINITY, 1.0f},
    };
    int failures = 0;
    for (const Case& c : cases) {
        auto m = std::make_unique<sMain>();
        m->mFps = c.fps;
        m->mMaxFps = c.maxFps;
        m->mDeltaTimeLimite = c.limit;
        m->mGlobalSpeed = c.speed;
        m->setFrameWait(c.wait);
        m->update();
        clock.advanceNs(2 * kFrameNs);
        m->update();
        // The finite check is needed on its own: a comparison with NaN is false, so a NaN delta
        // would pass the tolerance test.
        if (!std::isfinite(m->mDeltaTime) || std::fabs(m->mDeltaTime - c.delta) > 0.05f) {
            std::fprintf(stderr, "%s: delta %f\n", c.what, double(m->mDeltaTime));
            ++failures;
        }
    }
    return failures;
}

TEST(PacedMainDeathTest, BadRatesAndLimitsNeitherHangNorPoisonTheDelta) {
    // The statement must end the child process itself, hence std::exit. Any number of failed cases
    // becomes code 3, and only a run with none gives 0.
    EXPECT_EXIT(std::exit(runBadRateCases() == 0 ? 0 : 3), testing::ExitedWithCode(0), "");
}

TEST_F(PacedMain, GlobalSpeedScalesTheDeltaInBothModes) {
    main->mGlobalSpeed = 0.5f;
    main->setFrameWait(true);
    frame();
    frame();
    EXPECT_FLOAT_EQ(main->mDeltaTime, 0.5f);
    // Waiting gave one frame times 0.5. In free-running mode the next frame sets a new starting
    // point, then four elapsed frames times 0.5 give 2.
    main->setFrameWait(false);
    frame();
    clock.advanceNs(kFrameNs * 4);
    frame();
    EXPECT_NEAR(main->mDeltaTime, 2.0f, 0.01f);
}

TEST_F(PacedMain, PauseAndSkipRunExactlyOneFrame) {
    main->mPause = true;
    main->update();
    EXPECT_TRUE(main->isPausedNow());
    // A step count of 2 lets the next update run unpaused, and the one after it is paused again
    // although mPause never changed.
    main->mStepCounter = 2;   // what "Skip" does
    main->update();
    EXPECT_FALSE(main->isPausedNow());
    main->update();
    EXPECT_TRUE(main->isPausedNow());
}

TEST_F(PacedMain, TimersFollowTheCounter) {
    main->resetTimer();
    clock.advanceMs(2500);
    main->update();
    EXPECT_EQ(main->mTimer, 2500u);
    EXPECT_EQ(main->mFrameTimer, 75u);   // 2.5 s at 30 frames per second
}

TEST_F(PacedMain, FrameEntryRunsItsSyncPoint) {
    sSyncPoint sp;
    ASSERT_TRUE(sp.setup(0x6000));
    // Static because the queued function is a plain pointer and cannot capture a local. It is
    // cleared first since a static keeps its value when the test is repeated in one process.
    static int ran;
    ran = 0;
    sp.queue(SP_FRAME_ENTRY, +[](uint32_t v) -> void* {
        ran = static_cast<int>(v);
        return nullptr;
    }, 42);
    main->update();
    EXPECT_EQ(ran, 42);
}

// ---- jobs ----

struct JobCount {
    // One slot per job value, so the largest batch is 4096 jobs. The slots are atomic because jobs
    // run on several threads, and the test stores 0 in them before each batch.
    std::atomic<int> runs[4096];
    std::atomic<int> onOtherThreads{0};
    // Taken when the object is built, so build it on the thread that will call runJobs.
    uint32_t mainThread = plat::currentThreadId();
};

void countJob(void* o, uint32_t v) {
    auto* c = static_cast<JobCount*>(o);
    // The value is used as an index without a check; callers must keep it below 4096.
    c->runs[v]++;
    if (plat::currentThreadId() != c->mainThread) c->onOtherThreads++;
}

// The parameter is the processor count that sMain is made to see.
class Jobs : public testing::TestWithParam<uint32_t> {};

TEST_P(Jobs, EveryJobRunsExactlyOnce) {
    plat::setProcessorCountForTest(GetParam());
    {
        sMain m;
        m.update();
        auto c = std::make_unique<JobCount>();
        for (uint32_t n : {1u, 16u, 256u, 4096u}) {
            for (auto& r : c->runs) r = 0;
            for (uint32_t i = 0; i < n; ++i) m.addJob(c.get(), &countJob, i);
            // The kind given to runJobs has to match the signature of the queued functions:
            // JOB_VALUE for an object and a value, JOB_PLAIN for an object alone, JOB_THREAD_ARG
            // for an object and the thread's argument.
            m.runJobs(sMain::JOB_VALUE);
            EXPECT_EQ(m.getJobCount(), 0u);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(c->runs[i].load(), 1) << n << "/" << i;
            // Slots past the batch must stay at 0, which catches a job called with a wrong value.
            for (uint32_t i = n; i < 4096; ++i) ASSERT_EQ(c->runs[i].load(), 0);
        }
        EXPECT_FALSE(getMultiThreadFlag());
        if (GetParam() == 1) {
            EXPECT_EQ(c->onOtherThreads.load(), 0);
        }
    }
    plat::setProcessorCountForTest(0);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, Jobs, testing::Values(1u, 4u, 16u));

TEST(JobsSetup, ThreadCountsFollowTheProcessors) {
    // Up to three processors the default uses them all; from four on it leaves one out, with 15 as
    // the ceiling. An explicit request is held between 1 and the processor count, at most 16, so
    // 99 on 32 processors gives 16.
    struct Case {
        uint32_t processors, requested;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {8, 7}, {16, 15}, {32, 15}};
    for (const Case& c : cases) {
        plat::setProcessorCountForTest(c.processors);
        sMain m;
        EXPECT_EQ(m.getJobThreadNum(), c.requested) << c.processors;
        m.setJobThreadNum(0);
        EXPECT_EQ(m.getJobThreadNum(), 1u);
        m.setJobThreadNum(99);
        EXPECT_EQ(m.getJobThreadNum(), std::min(c.processors, 16u));
    }
    plat::setProcessorCountForTest(0);
}

TEST(JobsSetup, MultithreadFlagIsRaisedOnlyDuringAParallelRun) {
    plat::setProcessorCountForTest(4);
    sMain m;
    m.update();
    static std::atomic<int> raised;
    raised = 0;
    struct Obj {};
    Obj o;
    for (int i = 0; i < 64; ++i)
        m.addJob(&o, +[](void*) {
            if (getMultiThreadFlag()) raised++;
        });
    m.runJobs(sMain::JOB_PLAIN);
    EXPECT_EQ(raised.load(), 64);
    EXPECT_FALSE(getMultiThreadFlag());
    // With a single thread the jobs still run, but the flag stays down, so code that tests it
    // takes its single-threaded path.
    m.setJobThreadNum(1);
    m.update();
    raised = 0;
    for (int i = 0; i < 64; ++i)
        m.addJob(&o, +[](void*) {
            if (getMultiThreadFlag()) raised++;
        });
    m.runJobs(sMain::JOB_PLAIN);
    EXPECT_EQ(raised.load(), 0);
    plat::setProcessorCountForTest(0);
}

TEST(JobsSetup, ThreadArgumentsReachKindOneJobs) {
    plat::setProcessorCountForTest(4);
    sMain m;
    m.update();
    // Only the addresses matter: each thread record gets a different one, and the integers
    // themselves are never read.
    int args[sMain::kMaxJobThreads];
    for (uint32_t i = 0; i < sMain::kMaxJobThreads; ++i) m.getJobThreadRecord(i)->threadArg = &args[i];
    static std::atomic<int> wrong;
    wrong = 0;
    for (int i = 0; i < 200; ++i)
        m.addJob(&m, +[](void* o, void* arg) {
            auto* main = static_cast<sMain*>(o);
            const int32_t idx = main->getJobThreadIndex();
            // A job must receive the argument stored in the record of the thread it runs on. A
            // negative index has no record and also counts as wrong.
            if (idx < 0 || main->getJobThreadRecord(uint32_t(idx))->threadArg != arg) wrong++;
        });
    m.runJobs(sMain::JOB_THREAD_ARG);
    EXPECT_EQ(wrong.load(), 0);
    // Outside a run the calling thread still reports index 0.
    EXPECT_EQ(m.getJobThreadIndex(), 0);
    plat::setProcessorCountForTest(0);
}

// Runs back to back, with the thread count changing between frames: a
// thread late for one run (woken after its jobs were all taken) must run
// nothing of the next, and only the threads of a run's count take part.
TEST(JobsSetup, BackToBackRunsKeepTheirJobsAndTheirThreads) {
    plat::setProcessorCountForTest(16);
    {
        sMain m;
        struct Record {
            std::atomic<int> runs[64];
            std::atomic<int> outside{0};
            uint32_t active = 1;
            sMain* main = nullptr;
        } rec;
        rec.main = &m;
        // The order makes the count fall and rise between neighbouring rounds, so threads used in
        // one round sit out the next. Over 600 rounds each count is used 120 times.
        const uint32_t counts[] = {16, 3, 8, 1, 12};
        for (uint32_t round = 0; round < 600; ++round) {
            const uint32_t threads = counts[round % 5];
            m.setJobThreadNum(threads);
            m.update();
            // A plain integer is enough because it is written before the jobs are queued and only
            // read while they run.
            rec.active = threads;
            // 63 is a multiple of 7, so the size cycles through nine values: 2, 9, 16 and so on up
            // to 58. That stays within the 64 slots, and nine sizes against five thread counts
            // give 45 combinations.
            const uint32_t jobs = 2 + (round * 7) % 63;
            for (auto& r : rec.runs) r = 0;
            for (uint32_t i = 0; i < jobs; ++i)
                m.addJob(&rec, +[](void* o, uint32_t v) {
                    auto* r = static_cast<Record*>(o);
                    r->runs[v]++;
                    const int32_t idx = r->main->getJobThreadIndex();
                    if (idx < 0 || uint32_t(idx) >= r->active) r->outside++;
                }, i);
            m.runJobs(sMain::JOB_VALUE);
            for (uint32_t i = 0; i < 64; ++i)
                ASSERT_EQ(rec.runs[i].load(), i < jobs ? 1 : 0) << "round " << round << " job " << i;
        }
        EXPECT_EQ(rec.outside.load(), 0);
    }
    plat::setProcessorCountForTest(0);
}

TEST(JobsSetup, AFullListRunsWhatItHoldsAndGoesOn) {
    sMain m;
    static std::atomic<int> count;
    count = 0;
    // Adding to a full list runs the held jobs instead of dropping any, so a caller may see jobs
    // run before it calls runJobs. The last 10 wait for the explicit run.
    for (uint32_t i = 0; i < sMain::kJobCapacity + 10; ++i) m.addJob(&m, +[](void*) { count++; });
    EXPECT_EQ(count.load(), int(sMain::kJobCapacity));   // the first run happened when the list filled
    m.runJobs(sMain::JOB_PLAIN);
    EXPECT_EQ(count.load(), int(sMain::kJobCapacity) + 10);
}

// ---- delay jobs ----

TEST(DelayJobs, RunOnDelayThreadsInPushOrder) {
    plat::setProcessorCountForTest(1);   // one delay-job thread
    {
        sMain m;
        // A plain vector works here because one delay thread does all the writing and the test
        // reads it only after done reaches 50. Each job raises done last, so its other writes are
        // visible by then.
        static std::vector<uint32_t> order;
        static std::atomic<int> done;
        static std::atomic<int> index;
        order.clear();
        done = 0;
        // A value the jobs never store on success, so the later check for 0 proves a job wrote it.
        index = -2;
        for (uint32_t v = 1; v <= 50; ++v) {
            // The result is the running number of the push, starting at 1; 0 is kept for a refused
            // push.
            const uint64_t at = m.pushDelayJob(&m, +[](void* o, uint32_t value) {
                order.push_back(value);
                index = static_cast<sMain*>(o)->getDelayJobThreadIndex();
                done++;
            }, v);
            EXPECT_EQ(at, uint64_t(v));
        }
        // Polls in real time for about five seconds at most, so a lost job fails the test instead
        // of hanging it.
        for (int i = 0; i < 5000 && done.load() < 50; ++i) usleep(1000);
        ASSERT_EQ(done.load(), 50);
        for (uint32_t v = 1; v <= 50; ++v) EXPECT_EQ(order[v - 1], v);
        EXPECT_EQ(index.load(), 0);
        EXPECT_EQ(m.getDelayJobThreadIndex(), 0);   // on the update thread too
    }
    plat::setProcessorCountForTest(0);
}

TEST(DelayJobs, AFullRingRefusesInsteadOfOverwriting) {
    plat::setProcessorCountForTest(1);
    {
        sMain m;
        static plat::Event gate(true, false);
        static std::atomic<int> ran;
        static std::atomic<bool> holding;
        ran = 0;
        holding = false;
        gate.reset();
        // The first job holds the only delay thread until the ring is full;
        // the ring is filled only once that job has left it.
        m.pushDelayJob(nullptr, +[](void*, uint32_t) { holding = true; gate.wait(10000); ran++; }, 0);
        // Filling must wait for this flag: it shows the first job has left the ring, without which
        // one slot fewer would be free.
        for (int i = 0; i < 10000 && !holding.load(); ++i) usleep(1000);
        ASSERT_TRUE(holding.load());
        uint32_t accepted = 0;
        // Tries 100 more pushes than there are slots; those must return 0 while the only delay
        // thread is held.
        for (uint32_t i = 0; i < sMain::kDelayRingSize + 100; ++i)
            if (m.pushDelayJob(nullptr, +[](void*, uint32_t) { ran++; }, i) != 0) ++accepted;
        EXPECT_EQ(accepted, sMain::kDelayRingSize);
        gate.set();
        for (int i = 0; i < 5000 && ran.load() < int(accepted) + 1; ++i) usleep(1000);
        // The extra one is the job that held the thread.
        EXPECT_EQ(ran.load(), int(accepted) + 1);   // nothing lost
    }
    plat::setProcessorCountForTest(0);
}

TEST(MainSystem, PropertyListAndMenuCarryTheirNames) {
    sMain m;
    KxPropertyList l;
    m.createPropertyList(&l);
    for (const char* name : {"mFps", "mActualFps", "mMaxFps", "mFrameWait", "mTimer", "mFrameTimer", "mDeltaTime",
                             "mDeltaTimeLimite", "mDeltaTimeBorder", "mDelayFrame", "mGlobalSpeed", "mPause",
                             "ResetFrame", "ResetTimer", "mJobThreadNum", "mDelayJobThreadNum", "mDelayJobWritePt",
                             "mDelayJobReadPt", "mBuildVersion", "mCPUCaps", "mCPUCoreNum", "mCPULogicalProcessorNum"})
        EXPECT_NE(l.findByName(name), nullptr) << name;
    EXPECT_NE(m.mCPUCaps & 0x8, 0u);   // SSE2 on every x86-64
    KxPropertyNode* wait = l.findByName("mFrameWait");
    // The node writes through to the member, so a property page changes sMain directly.
    wait->setU8(1);
    EXPECT_TRUE(m.mFrameWait);
    KxPropertyList menu;
    m.createSysMenu(&menu);
    menu.findByName("Skip")->fireEvent();
    // The same count that the pause test sets by hand to run one frame.
    EXPECT_EQ(m.mStepCounter, 2u);
    EXPECT_NE(menu.findByTypeAndName(PT_PAGEBEGIN, "App"), nullptr);
    EXPECT_NE(menu.findByName("Exit"), nullptr);
}

} // namespace

#include "engine/core/KxStream.h"

#include <string>

namespace {

TEST(MainFiles, ConfigurationRoundTripsThroughTheXmlForm) {
    sMain a;
    a.mFps = 42.5f;
    a.mGlobalSpeed = 0.25f;
    KxMemoryStream out;
    // Only save set 1 travels in the configuration; the frame values are in set 0.
    ASSERT_TRUE(a.saveScene(&out));
    const auto* text = static_cast<const char*>(out.getBuffer());
    // The length is passed explicitly, so the text need not end in a zero byte; after saving, the
    // stream position is the number of bytes written.
    const std::string doc(text, out.tell());
    EXPECT_NE(doc.find("Orvex Scene 1.0"), std::string::npos);
    EXPECT_NE(doc.find("mFps"), std::string::npos);
    // A separate object, so the values checked below can only have come from the stream. Both 42.5
    // and 0.25 are exact in binary and lose nothing as text.
    sMain b;
    KxMemoryStream in(out.getBuffer(), out.tell(), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(b.loadScene(&in));
    EXPECT_FLOAT_EQ(b.mFps, 42.5f);
    EXPECT_FLOAT_EQ(b.mGlobalSpeed, 0.25f);
    // A stream with no content and a null stream are both reported by returning false.
    KxMemoryStream unreadable;
    EXPECT_FALSE(b.loadConfig(&unreadable));
    EXPECT_FALSE(b.loadScene(nullptr));
}

TEST(MainFiles, AMissingConfigurationFileIsSkipped) {
    sMain m;
    // An absent file is an ordinary result the caller can carry on from, and only the return value
    // tells it nothing was loaded.
    EXPECT_FALSE(m.loadConfigFile("no-such-config.xml"));
}

} // namespace
