#include "tests/support/ShaderTable.h"
// The watchdog link: its frames (escapes, sum, retransmit requests, other
// nodes), the checked reply read, the link thread's report walk, the
// game side's open sequence and kicks, and the main system's hooks.
#include "engine/app/sApp.h"
#include "game/hardware/Wdt.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "platform/window/Window.h"
#include "sim/watchdog/WatchdogPeer.h"

#include "IoRig.h"
#include "platform/serial/Faults.h"
#include "platform/window/TestDesktop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

uint64_t realNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// While the link thread is still at a request, a game-side wait gives it
// (for real, up to the wait's own length) the time a loaded machine may
// hold it up, so that the wait ends as it would have on an idle machine.
void giveTheLinkItsTime(uint64_t ns) {
    const uint64_t until = realNs() + ns;
    for (;;) {
        const int32_t s = wdtGetState();
        if ((s != WDT_STARTING && s != WDT_POLLING && s != WDT_AWAITING) || realNs() >= until) return;
        usleep(500);
    }
}

// The link's 20 ms reads wait half a second: the watchdog's thread answers
// well within that even on a loaded machine.
constexpr uint32_t kStretch = 25;
constexpr double kStretchedReadSeconds = 0.020 * kStretch;
struct StretchedReads {
    StretchedReads() { plat::serialScaleReadTimeouts(kStretch); }
    ~StretchedReads() { plat::serialScaleReadTimeouts(1); }
};

// Virtual time that also passes a little for real, so that the link
// thread gets through its reads while the game side waits its seconds.
class FastClock final : public plat::ClockSource {
public:
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return 1767225600 + int64_t(mNs.load() / 1000000000ull); }
    void sleepNs(uint64_t ns) override {
        mNs.fetch_add(ns ? ns : 1);
        usleep(useconds_t(ns / 1000 / 20 + 1));
        giveTheLinkItsTime(ns);
    }
    void spinPause() override { mNs.fetch_add(100000); }

private:
    std::atomic<uint64_t> mNs{1000000000ull};
};

// The port of the library bound to COM2, read and written by the test.
struct WatchdogFrames : testing::Test {
    iorig::BoundLine line{2};
    void SetUp() override { ASSERT_TRUE(wdtOpenPort("COM2")); }
    void TearDown() override { wdtShutdown(); }
    Bytes sent(size_t want, int waitMs = 300) { return bytesOf(line.take(want, waitMs)); }
    void queue(uint32_t node, const Bytes& b) { ASSERT_TRUE(wdtQueueCommand(node, b.data(), uint32_t(b.size()))); }
};

TEST_F(WatchdogFrames, RequestsAreFramedEscapedAndSummed) {
    const struct {
        const char* name;
        uint32_t node;
        std::vector<Bytes> commands;
        Bytes frame;
    } cases[] = {
        {"kick", 0, {{0x01, 0x01}, {0x08}}, {0xE0, 0x00, 0x04, 0x01, 0x01, 0x08, 0x0E}},
        {"time-out 3000", 0, {{0x05, 0x0B, 0xB8}}, {0xE0, 0x00, 0x04, 0x05, 0x0B, 0xB8, 0xCC}},
        // 4 + 0xE0 + 0xD0 + 5 = 0x1B9: the sum is over the bytes before escaping.
        {"escapes", 0, {{0xE0, 0xD0, 0x05}}, {0xE0, 0x00, 0x04, 0xD0, 0xDF, 0xD0, 0xCF, 0x05, 0xB9}},
        // 2 + 0xDE = 0xE0: the sum byte is escaped too.
        {"escaped sum", 0, {{0xDE}}, {0xE0, 0x00, 0x02, 0xDE, 0xD0, 0xDF}},
        // Nodes above 1 mean node 1; the node byte is in the sum.
        {"node 1", 7, {{0x04}}, {0xE0, 0x01, 0x02, 0x04, 0x07}},
    };
    for (const auto& c : cases) {
        wdtQueueCommand(c.node, nullptr, 0);
        for (const Bytes& cmd : c.commands) queue(c.node, cmd);
        ASSERT_TRUE(wdtSendRequest(c.node)) << c.name;
        EXPECT_EQ(sent(c.frame.size()), c.frame) << c.name;
    }
    wdtQueueCommand(0, nullptr, 0);
    EXPECT_FALSE(wdtSendRequest(0));   // nothing queued
}

TEST_F(WatchdogFrames, TheQueueHoldsLessThan256BytesAndFramesAtMost253) {
    wdtQueueCommand(1, nullptr, 0);
    EXPECT_FALSE(wdtQueueCommand(1, Bytes{1}.data(), 0));   // an empty command
    const Bytes big(200, 0x07), rest(55, 0x07);
    EXPECT_TRUE(wdtQueueCommand(1, big.data(), 200));
    EXPECT_FALSE(wdtQueueCommand(1, Bytes(56, 7).data(), 56));   // would reach 256
    EXPECT_TRUE(wdtQueueCommand(1, rest.data(), 55));
    EXPECT_FALSE(wdtSendRequest(1));   // 255 bytes: the length byte would be 256
    uint32_t n = 0;
    EXPECT_NE(wdtGetCommand(1, 1, &n), nullptr);
    EXPECT_EQ(n, 55u);
    EXPECT_EQ(wdtGetCommand(1, 2, &n), nullptr);
    EXPECT_EQ(n, 0u);
    wdtQueueCommand(1, nullptr, 0);
    EXPECT_TRUE(wdtQueueCommand(1, Bytes(253, 7).data(), 253));
    EXPECT_TRUE(wdtSendRequest(1));
    EXPECT_EQ(sent(2 + 1 + 253 + 1).size(), 2u + 1 + 253 + 1);
    wdtQueueCommand(1, nullptr, 0);
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(wdtQueueCommand(1, Bytes{1}.data(), 1)) << i;
    EXPECT_FALSE(wdtQueueCommand(1, Bytes{1}.data(), 1));
    wdtQueueCommand(1, nullptr, 0);
    EXPECT_STREQ(wdtGetVersion(), "Wdt Libraly Version 1.05 2010/10/25");
}

TEST_F(WatchdogFrames, RepliesAreCheckedAndAskedAgain) {
    const Bytes retransmit = {0xE0, 0x00, 0x02, 0x2F, 0x31};
    const Bytes good = sim::WatchdogPeer::frame(0, {1, 1, 0x42});
    struct Case {
        const char* name;
        Bytes incoming;
        int32_t result;
        Bytes alsoSent;   // besides the request, what the library wrote
        size_t maximum;
    };
    const Bytes resendThenGood = [&] {
        Bytes b = sim::WatchdogPeer::frame(0, {3});
        b.insert(b.end(), good.begin(), good.end());
        return b;
    }();
    const Bytes otherThenGood = [&] {
        Bytes b = sim::WatchdogPeer::frame(1, {1, 9, 9});
        b.insert(b.end(), good.begin(), good.end());
        return b;
    }();
    const Case cases[] = {
        {"good", good, 3, {}, 258},
        {"status unknown command", sim::WatchdogPeer::frame(0, {2}), 1, {}, 258},
        {"status overflow", sim::WatchdogPeer::frame(0, {4, 1}), 2, {}, 258},
        {"status 5", sim::WatchdogPeer::frame(0, {5}), -1, {}, 258},
        {"escaped data", sim::WatchdogPeer::frame(0, {1, 0xE0, 0xD0}), 3, {}, 258},
        {"junk before the frame", [&] { Bytes b = {0x11, 0xD0, 0x22}; b.insert(b.end(), good.begin(), good.end()); return b; }(), 3, {}, 258},
        {"resend asked", resendThenGood, 3, {0xE0, 0x00, 0x04, 0x01, 0x01, 0x08, 0x0E}, 258},
        {"another node first", otherThenGood, 3, {}, 258},
        {"bad sum", [&] { Bytes b = sim::WatchdogPeer::frame(0, {1, 1, 0}, 1); b.insert(b.end(), good.begin(), good.end()); return b; }(), 3, retransmit, 258},
        {"length 1", [&] { Bytes b = {0xE0, 0x00, 0x01, 0x01}; b.insert(b.end(), good.begin(), good.end()); return b; }(), 3, retransmit, 258},
        {"length 0", [&] { Bytes b = {0xE0, 0x00, 0x00, 0x00}; b.insert(b.end(), good.begin(), good.end()); return b; }(), 3, retransmit, 258},
        {"longer than the buffer", [&] { Bytes b = sim::WatchdogPeer::frame(0, {1, 2, 3, 4, 5}); b.insert(b.end(), good.begin(), good.end()); return b; }(), 3, retransmit, 4},
    };
    for (const Case& c : cases) {
        wdtQueueCommand(0, nullptr, 0);
        queue(0, {0x01, 0x01});
        queue(0, {0x08});
        ASSERT_TRUE(wdtSendRequest(0));
        sent(7);
        line.send(text(c.incoming));
        iorig::settle(2000);
        uint8_t buffer[258] = {};
        const uint32_t failures = wdtGetFailureCount();
        EXPECT_EQ(wdtReadReply(buffer, uint32_t(c.maximum)), c.result) << c.name;
        EXPECT_EQ(sent(c.alsoSent.size(), 30), c.alsoSent) << c.name;
        EXPECT_EQ(wdtGetFailureCount() - failures, c.alsoSent.empty() ? 0u : 1u) << c.name;
        if (std::string(c.name) != "escaped data") {
            if (c.result == 3) {
                EXPECT_EQ(buffer[2], 0x42) << c.name;
            }
        } else {
            EXPECT_EQ(buffer[1], 0xE0);
            EXPECT_EQ(buffer[2], 0xD0);
        }
        line.take(0, 5);
    }
}

TEST_F(WatchdogFrames, SilenceAndFloodsEndTheReadWithinItsAttempts) {
    wdtQueueCommand(0, nullptr, 0);
    queue(0, {0x08});
    ASSERT_TRUE(wdtSendRequest(0));
    sent(5);
    uint8_t buffer[258];
    const uint32_t failures = wdtGetFailureCount();
    EXPECT_EQ(wdtReadReply(buffer, sizeof buffer), -1);
    EXPECT_EQ(wdtGetFailureCount() - failures, 6u);
    const Bytes asked = sent(25, 100);
    EXPECT_EQ(asked.size(), 25u);   // five retransmit requests, then it gives up
    // A reply from another node counts as none.
    line.send(text(sim::WatchdogPeer::frame(1, {1})));
    EXPECT_EQ(wdtReadReply(buffer, sizeof buffer), -1);
    sent(25, 100);
    // Bytes that never make a frame end the read too.
    std::thread flood([&] {
        for (int i = 0; i < 8; ++i) line.send(std::string(512, '\x55'));
    });
    EXPECT_EQ(wdtReadReply(buffer, sizeof buffer), -1);
    flood.join();
}

// Thousands of damaged replies, each followed by a good one: every read
// ends with a result in range and nothing is read or written out of bounds.
TEST_F(WatchdogFrames, DamagedRepliesAreReadSafely) {
    std::mt19937 rng(7);
    const Bytes good = sim::WatchdogPeer::frame(0, {1, 1, 0});
    int accepted = 0, refused = 0;
    for (int i = 0; i < 2000; ++i) {
        Bytes data(1 + rng() % 40);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        data[0] = static_cast<uint8_t>(1 + rng() % 4);
        Bytes f = sim::WatchdogPeer::frame(0, data);
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !f.empty(); ++e) {
            const size_t at = rng() % f.size();
            switch (rng() % 3) {
            case 0: f[at] = static_cast<uint8_t>(rng()); break;
            case 1: f.insert(f.begin() + long(at), static_cast<uint8_t>(rng())); break;
            default: f.erase(f.begin() + long(at)); break;
            }
        }
        f.insert(f.end(), good.begin(), good.end());
        wdtQueueCommand(0, nullptr, 0);
        queue(0, {0x01, 0x01});
        ASSERT_TRUE(wdtSendRequest(0));
        line.send(text(f));
        uint8_t buffer[8];
        const int32_t n = wdtReadReply(buffer, uint32_t(sizeof buffer));
        ASSERT_TRUE(n == -1 || (n >= 1 && n <= int32_t(sizeof buffer))) << i;
        (n > 0 ? accepted : refused)++;
        line.take(0, 0);
    }
    EXPECT_GT(accepted, 1000);
}

// ---- the link thread and the game side ----

struct Walk {
    std::mutex m;
    std::vector<std::pair<uint8_t, uint32_t>> calls;   // command, report bytes available
};
Walk gWalk;

int32_t recordingHandler(uint32_t node, const uint8_t* command, uint32_t length, const uint8_t* report,
                         uint32_t available) {
    {
        std::lock_guard<std::mutex> l(gWalk.m);
        gWalk.calls.push_back({command[0], available});
    }
    return wdtReportCallback(node, command, length, report, available);
}

TEST(WatchdogThread, TheReportWalkStopsAtTheBytesReceived) {
    FastClock clock;
    plat::ScopedClock scoped(&clock);
    iorig::BoundLine line(2);
    ASSERT_TRUE(wdtInit("COM2", &recordingHandler));
    ASSERT_EQ(wdtGetState(), WDT_IDLE);
    EXPECT_FALSE(wdtInit("COM2", &recordingHandler));   // already open
    const struct {
        Bytes reply;
        std::vector<std::pair<uint8_t, uint32_t>> calls;
        int32_t state;
    } cases[] = {
        {{1, 1, 5, 1, 0}, {{0x01, 4}, {0x08, 2}}, WDT_IDLE},
        {{1, 1, 6}, {{0x01, 2}}, WDT_IDLE},          // no report left for the refresh
        {{1, 1}, {{0x01, 1}}, WDT_IDLE},             // too short for the status: stops the walk
        {{3}, {}, WDT_FAILED},                       // asked to resend, then nothing: failed for good
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> l(gWalk.m);
            gWalk.calls.clear();
        }
        wdtQueueCommand(0, nullptr, 0);
        const uint8_t status[] = {0x01, 0x01}, kick[] = {0x08};
        wdtQueueCommand(0, status, 2);
        wdtQueueCommand(0, kick, 1);
        ASSERT_TRUE(wdtPoll());
        EXPECT_FALSE(wdtPoll());   // not idle now
        // The read time-out is real: a test thread held up past it sees
        // retransmit requests (5 bytes each) after the 7-byte request.
        const size_t asked = line.take(7).size();
        EXPECT_GE(asked, 7u);
        EXPECT_EQ((asked - 7) % 5, 0u) << asked;
        line.send(text(sim::WatchdogPeer::frame(0, c.reply)));
        for (int i = 0; i < 3000 && (wdtGetState() == WDT_POLLING || wdtGetState() == WDT_AWAITING); ++i) usleep(200);
        EXPECT_EQ(wdtGetState(), c.state);
        std::lock_guard<std::mutex> l(gWalk.m);
        EXPECT_EQ(gWalk.calls, c.calls);
    }
    EXPECT_FALSE(wdtPoll());
    wdtShutdown();
    EXPECT_EQ(wdtGetState(), WDT_CLOSED);
}

// Waits (for real, with a generous bound) until the condition holds.
bool eventually(const std::function<bool()>& done) {
    const uint64_t until = realNs() + 30000000000ull;
    while (!done()) {
        if (realNs() >= until) return false;
        usleep(200);
    }
    return true;
}

struct GameWatchdog : testing::Test {
    FastClock clock;
    plat::ScopedClock scoped{&clock};
    StretchedReads stretched;
    sim::WatchdogPeer peer;
    std::string link = "/tmp/qd7wdt-" + std::to_string(getpid()) + ".pty";
    uint64_t writtenBefore = 0;
    void SetUp() override {
        ASSERT_TRUE(peer.open(link));
        setenv("QD7_COM2", link.c_str(), 1);
        peer.setLateDelay(2.5 * kStretchedReadSeconds);
        writtenBefore = plat::serialBytesWritten(2);
        peer.start();
    }
    void TearDown() override {
        wdtClose();
        peer.stop();
        unsetenv("QD7_COM2");
    }
    // Until the link is idle again; false at once when it failed.
    bool waitIdle() {
        int32_t s = WDT_CLOSED;
        eventually([&] {
            s = wdtGetState();
            return s != WDT_STARTING && s != WDT_POLLING && s != WDT_AWAITING;
        });
        return s == WDT_IDLE;
    }
    // Until the watchdog has taken, and answered, every byte the PC sent.
    bool peerCaughtUp() {
        return eventually([&] { return uint64_t(peer.stats().bytesAnswered) == plat::serialBytesWritten(2) - writtenBefore; });
    }
};

TEST_F(GameWatchdog, OpenStartsTheWatchdogAndKicksRefreshIt) {
    EXPECT_EQ(wdtGetStatus(), -1);
    EXPECT_FALSE(wdtKick());
    ASSERT_NE(wdtOpen(3000), 0);
    sim::WatchdogStats s = peer.stats();
    EXPECT_EQ(s.timeout, 3000);
    EXPECT_EQ(s.starts, 1);
    EXPECT_GE(s.statusReads, 1);
    EXPECT_EQ(s.lastData, (Bytes{0x04}));
    EXPECT_EQ(wdtGetStatus(), 0);   // read before the start
    ASSERT_TRUE(wdtKick());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(peer.stats().lastData, (Bytes{0x01, 0x01, 0x08}));
    ASSERT_TRUE(wdtKick());   // publishes what the last kick's status read latched
    EXPECT_EQ(wdtGetStatus(), 1);
    EXPECT_TRUE(waitIdle());
    EXPECT_EQ(peer.stats().kicks, 2);
    wdtClose();
    EXPECT_EQ(wdtGetStatus(), -1);
    EXPECT_EQ(wdtGetState(), WDT_CLOSED);
    EXPECT_FALSE(wdtKick());
}

// A second open while the link runs is refused and leaves the link alone.
TEST_F(GameWatchdog, ASecondOpenLeavesTheRunningLinkAlone) {
    ASSERT_NE(wdtOpen(3000), 0);
    EXPECT_EQ(wdtOpen(3000), 0);
    EXPECT_EQ(peer.stats().starts, 1);
    EXPECT_EQ(wdtGetState(), WDT_IDLE);
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(wdtKick());
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_EQ(peer.stats().kicks, 2);
    EXPECT_EQ(wdtGetStatus(), 1);
    EXPECT_EQ(wdtGetNodeEntry(0), uint32_t(WDT_STATUS_NORMAL));   // the status byte of the last reply
}

// A reply that comes after the PC has asked for it again arrives more than
// once; the extra copies must not be taken as the answers to later requests.
TEST_F(GameWatchdog, ALateReplyIsNotTakenForTheNextOne) {
    ASSERT_NE(wdtOpen(3000), 0);
    ASSERT_TRUE(wdtKick());
    ASSERT_TRUE(waitIdle());
    // A loaded machine may leave the link thread asleep past the delay, so
    // that it never asked again: then the late reply comes once; try again.
    for (int k = 0; k < 20 && peer.stats().retransmitRequests == 0; ++k) {
        peer.fault(sim::WatchdogFault::Late, 1);
        ASSERT_TRUE(wdtKick());
        ASSERT_TRUE(waitIdle());
    }
    ASSERT_GE(peer.stats().retransmitRequests, 1);
    ASSERT_TRUE(peerCaughtUp());   // the copies are on the line by now
    // A short time-out lets the watchdog expire: its status turns 2.
    const uint8_t shortTimeOut[] = {0x05, 0x00, 0x32};
    wdtQueueCommand(0, nullptr, 0);
    ASSERT_TRUE(wdtQueueCommand(0, shortTimeOut, sizeof shortTimeOut));
    ASSERT_TRUE(wdtPoll());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(peer.stats().timeout, 0x32);
    ASSERT_TRUE(eventually([&] { return peer.stats().status == 2; }));
    ASSERT_TRUE(wdtKick());   // its status read sees the expiry
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(wdtKick());   // and publishes it
    EXPECT_EQ(wdtGetStatus(), 2);
    EXPECT_TRUE(waitIdle());
}

// Virtual time that moves on at the end of each sleep: the waits of a
// thousand milliseconds pass in a twentieth for real, the 1 ms polls at
// their own pace, so that a request is stamped with the time of the wait
// it was sent before.
class PacedClock final : public plat::ClockSource {
public:
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return 1767225600 + int64_t(mNs.load() / 1000000000ull); }
    void sleepNs(uint64_t ns) override {
        usleep(useconds_t(ns <= 1000000 ? ns / 1000 : ns / 1000 / 20));
        if (ns > 1000000) giveTheLinkItsTime(ns);
        mNs.fetch_add(ns ? ns : 1);
    }
    void spinPause() override { mNs.fetch_add(100000); }
    double seconds() { return double(mNs.load()) / 1e9; }

private:
    std::atomic<uint64_t> mNs{1000000000ull};
};

// Status read, then at once the time-out, then after a wait for idle and a
// thousand milliseconds the start, then a thousand milliseconds more.
TEST(WatchdogOpenSequence, StatusThenTimeOutThenStartWithTheWaitsBetween) {
    PacedClock clock;
    plat::ScopedClock scoped{&clock};
    StretchedReads stretched;
    sim::WatchdogPeer peer;
    const std::string link = "/tmp/qd7wdt-seq-" + std::to_string(getpid()) + ".pty";
    ASSERT_TRUE(peer.open(link));
    setenv("QD7_COM2", link.c_str(), 1);
    peer.setStampClock([&] { return clock.seconds(); });
    peer.start();
    const double begun = clock.seconds();
    ASSERT_NE(wdtOpen(0x1234), 0);
    const double ended = clock.seconds();
    const std::vector<sim::WatchdogRequest> r = peer.stats().requests;
    wdtClose();
    peer.stop();
    unsetenv("QD7_COM2");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].data, (Bytes{0x01, 0x01}));
    EXPECT_EQ(r[1].data, (Bytes{0x05, 0x12, 0x34}));
    EXPECT_EQ(r[2].data, (Bytes{0x04}));
    const double waits = 2.0 - 1e-6;    // two thousand milliseconds, less the stamps' rounding
    EXPECT_GE(r[0].at - begun, waits);  // the start-up wait and the first wait for idle
    EXPECT_LT(r[1].at - r[0].at, 1.0);  // only the 1 ms polls until idle
    EXPECT_GE(r[2].at - r[1].at, waits);  // the wait for idle and the thousand milliseconds
    EXPECT_GE(ended - r[2].at, waits);
}

TEST_F(GameWatchdog, OneResendOnTheWayIsAbsorbed) {
    peer.fault(sim::WatchdogFault::AskResend, 1);
    ASSERT_NE(wdtOpen(3000), 0);
    EXPECT_EQ(peer.stats().starts, 1);
    EXPECT_GE(wdtGetFailureCount(), 1u);
}

TEST_F(GameWatchdog, ASilentWatchdogFailsTheOpen) {
    peer.fault(sim::WatchdogFault::Silent, 1000);
    EXPECT_EQ(wdtOpen(3000), 0);
    EXPECT_EQ(wdtGetState(), WDT_CLOSED);
    EXPECT_EQ(wdtGetStatus(), -1);
    EXPECT_FALSE(wdtKick());
}

TEST_F(GameWatchdog, AFailedLinkRefusesKicksAndKeepsTheLastStatus) {
    ASSERT_NE(wdtOpen(3000), 0);
    ASSERT_TRUE(wdtKick());
    ASSERT_TRUE(waitIdle());
    peer.fault(sim::WatchdogFault::BadSum, 1000);
    ASSERT_TRUE(wdtKick());
    EXPECT_TRUE(eventually([] { return wdtGetState() == WDT_FAILED; }));
    EXPECT_FALSE(wdtKick());
    EXPECT_EQ(wdtGetStatus(), 1);
}

TEST(WatchdogOpen, NoPortNoLink) {
    iorig::NoLine none(2);
    EXPECT_EQ(wdtOpen(3000), 0);
    EXPECT_EQ(wdtGetState(), WDT_CLOSED);
}

// ---- the main system's hooks ----

struct MainWithWatchdog : TempFolderTest {
    void onEnter() override {
        plat::clearMessagesForTest();
        writeSystemShaderTable();
        // The frames run the boot: its I/O link, card and message log stay in this folder.
        for (const char* port : {"QD7_COM1", "QD7_COM3"}) setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
        std::filesystem::create_directories(std::string(dir) + "/d");
        setenv("QD7_DRIVE_D", (std::string(dir) + "/d").c_str(), 1);
        setenv("QD7_CARD", (std::string(dir) + "/card.sram").c_str(), 1);
    }
    void TearDown() override {
        for (const char* v : {"QD7_COM1", "QD7_COM3", "QD7_DRIVE_D", "QD7_CARD"}) unsetenv(v);
        TempFolderTest::TearDown();
    }
};

TEST_F(MainWithWatchdog, OpenedAtStartKickedEveryFrameClosedAtExit) {
    PacedClock clock;   // the start-up's worker threads leave the link thread less time
    plat::ScopedClock scoped(&clock);
    StretchedReads stretched;
    sim::WatchdogPeer peer;
    const std::string link = std::string(dir) + "/wdt.pty";
    ASSERT_TRUE(peer.open(link));
    setenv("QD7_COM2", link.c_str(), 1);
    peer.start();
    {
        sApp app;
        ASSERT_TRUE(app.init("t", "HwVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
        EXPECT_EQ(main->mWatchdogOpen, 1);
        EXPECT_EQ(peer.stats().starts, 1);
        ASSERT_NE(main->mpGameSystem, nullptr);
        EXPECT_EQ(cQdSysSystem::getInstance(), main->mpGameSystem);
        main->setFrameWait(false);
        // A kick goes out in every frame that finds the link idle; a loaded
        // machine may take more frames to see three of them.
        for (int f = 0; f < 2000 && peer.stats().kicks < 3; ++f) {
            main->update();
            usleep(3000);
        }
        EXPECT_GE(peer.stats().kicks, 3);
    }
    EXPECT_EQ(wdtGetState(), WDT_CLOSED);
    EXPECT_EQ(cQdSysSystem::getInstance(), nullptr);
    peer.stop();
    unsetenv("QD7_COM2");
}

// The system lines of the message log that say this.
int logLines(const char* text) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!sys || !sys->mpMessageLog) return -1;
    sys->mpMessageLog->save();
    const KxArray& list = sys->mpMessageLog->mSystemList;
    int n = 0;
    for (uint32_t i = 0; i < list.getLength(); ++i)
        n += std::strcmp(static_cast<const cHvtUnitMessageLog::LogRecord*>(list.getElement(i))->mText, text) == 0;
    return n;
}

// The main system with the watchdog, its reads at their own 20 ms: a
// silence of 0.3 s fails the link for good.
struct MainWatchdogOutage : MainWithWatchdog {
    PacedClock clock;
    std::unique_ptr<plat::ScopedClock> scoped;
    sim::WatchdogPeer peer;
    std::unique_ptr<sApp> app;
    cQdSysMainRenzilDulks* main = nullptr;
    void onEnter() override {
        MainWithWatchdog::onEnter();
        scoped.reset(new plat::ScopedClock(&clock));
        const std::string link = std::string(dir) + "/wdt.pty";
        ASSERT_TRUE(peer.open(link));
        setenv("QD7_COM2", link.c_str(), 1);
        peer.start();
        app.reset(new sApp);
        ASSERT_TRUE(app->init("t", "HwVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        main = static_cast<cQdSysMainRenzilDulks*>(app->getMain());
        ASSERT_EQ(main->mWatchdogOpen, 1);
        main->setFrameWait(false);
    }
    void TearDown() override {
        app.reset();
        peer.stop();
        scoped.reset();
        unsetenv("QD7_COM2");
        MainWithWatchdog::TearDown();
    }
    // Frames (bounded) until the condition holds; the watchdog must not expire meanwhile.
    bool framesUntil(const std::function<bool()>& done) {
        for (int f = 0; f < 20000 && !done(); ++f) {
            main->update();
            if (peer.stats().status == 2) return false;
            usleep(1000);
        }
        return done();
    }
    uint32_t outages() const { return main->watchdogOutages(); }
    uint32_t recoveries() const { return main->watchdogRecoveries(); }
    // Every outage has ended and the frames have logged each start and end.
    bool settled() const {
        const uint32_t o = outages();
        return recoveries() == o && logLines("ウォッチドッグ通信異常") == int(o) &&
               logLines("ウォッチドッグ通信復旧") == int(o);
    }
};

TEST_F(MainWatchdogOutage, AFailedLinkIsOpenedAgainAndTheKicksGoOnWithinTheTimeOut) {
    // A loaded machine may fail a 20 ms read five times over before the
    // silence too: each such outage must end and be logged like this one.
    ASSERT_TRUE(framesUntil([&] { return peer.stats().kicks >= 3 && settled(); }));
    const uint32_t before = outages();
    peer.silenceFor(0.3);
    ASSERT_TRUE(framesUntil([&] { return recoveries() > before; }));
    const long kicks = peer.stats().kicks;
    ASSERT_TRUE(framesUntil([&] { return peer.stats().kicks >= kicks + 5; }));
    // Once per outage, not a line a second: compared once the outages have
    // ended and the frames have logged them (the log lags the counts by a frame).
    ASSERT_TRUE(framesUntil([&] { return settled(); }));
    EXPECT_EQ(peer.stats().status, 1);   // running, never expired
    EXPECT_GT(peer.stats().unheard, 0);
    EXPECT_GT(outages(), before);
    EXPECT_EQ(logLines("ウォッチドッグ通信異常"), int(outages()));
    EXPECT_EQ(logLines("ウォッチドッグ通信復旧"), int(recoveries()));
}

// The update loop holds (the program hangs) while the link has failed:
// the link is opened again, but nothing kicks, and the watchdog expires.
TEST_F(MainWatchdogOutage, AHeldUpdateLoopStopsTheKicksAndTheWatchdogExpires) {
    ASSERT_TRUE(framesUntil([&] { return peer.stats().kicks >= 3; }));
    peer.silenceFor(0.3);
    ASSERT_TRUE(framesUntil([&] { return outages() >= 1; }));
    // No more frames: the link is opened again and waits, idle, for a
    // kick that does not come. A kick of the last frame may still reach a
    // link that a loaded machine opened again during that frame: it only
    // moves the expiry on by one time-out.
    EXPECT_TRUE(eventually([&] { return wdtGetState() == WDT_IDLE; }));
    EXPECT_TRUE(eventually([&] { return peer.stats().status == 2; }));
    // Expired: nothing kicked for a whole time-out with the reopening
    // thread running, and nothing kicks or recovers from here on.
    const long kicks = peer.stats().kicks;
    const uint32_t recovered = recoveries();
    const uint64_t until = realNs() + 500000000ull;
    while (realNs() < until) usleep(1000);
    EXPECT_EQ(peer.stats().kicks, kicks);
    EXPECT_EQ(recoveries(), recovered);
    EXPECT_EQ(wdtGetState(), WDT_IDLE);
}

TEST_F(MainWithWatchdog, WithoutAWatchdogTheFramesRunWithoutKicks) {
    iorig::NoLine none(2);
    sApp app;
    ASSERT_TRUE(app.init("t", "HwVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
    auto* main = static_cast<cQdSysMainRenzilDulks*>(app.getMain());
    EXPECT_EQ(main->mWatchdogOpen, 0);
    main->setFrameWait(false);
    main->update();
    EXPECT_EQ(wdtGetState(), WDT_CLOSED);
}

} // namespace
