#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <thread>

namespace {

struct Probe {
    std::atomic<int> ran{0};
    std::atomic<int> loops{0};
    std::atomic<bool> stop{false};
};

uint32_t runOnce(void* p) {
    static_cast<Probe*>(p)->ran++;
    return 42;
}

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

TEST(Thread, WaitsAtItsGateUntilResumed) {
    Probe pr;
    uint32_t id = 0;
    plat::Thread* t = plat::createThread(&runOnce, &pr, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(plat::getThreadId(t), id);
    EXPECT_FALSE(plat::waitThread(t, 50));
    EXPECT_EQ(pr.ran.load(), 0);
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
    EXPECT_EQ(plat::suspendThread(t), 0u);
    usleep(20000);   // let it reach its poll
    const int parked = pr.loops.load();
    usleep(30000);
    EXPECT_LE(pr.loops.load(), parked + 1);
    EXPECT_EQ(plat::resumeThread(t), 1u);
    while (pr.loops.load() < parked + 10) std::this_thread::yield();
    pr.stop = true;
    ASSERT_TRUE(plat::waitThread(t, 5000));
    plat::closeThread(t);
}

TEST(Thread, ClosingARunningThreadDetachesIt) {
    auto* pr = new Probe;
    plat::Thread* t = plat::createThread(&spin, pr);
    plat::resumeThread(t);
    plat::closeThread(t);   // the handle goes; the thread runs on
    while (pr->loops.load() < 5) std::this_thread::yield();
    pr->stop = true;
    usleep(50000);
    delete pr;
}

TEST(Thread, KeepsPriorityAndProcessorHints) {
    Probe pr;
    plat::Thread* t = plat::createThread(&runOnce, &pr);
    EXPECT_TRUE(plat::setThreadPriority(t, plat::kPriorityBelowNormal));
    EXPECT_EQ(plat::getThreadPriority(t), plat::kPriorityBelowNormal);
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
    EXPECT_EQ(plat::currentThread(), nullptr);
}

TEST(System, ProcessorCountIsInjectable) {
    const uint32_t real = plat::processorCount();
    EXPECT_GE(real, 1u);
    plat::setProcessorCountForTest(16);
    EXPECT_EQ(plat::processorCount(), 16u);
    plat::setProcessorCountForTest(0);
    EXPECT_EQ(plat::processorCount(), real);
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
    char tiny[4];
    EXPECT_FALSE(plat::resolveSettingPath("QD7_TEST_SETTING", "long-name", tiny, sizeof tiny));
    unsetenv("QD7_TEST_SETTING");
}

} // namespace
