// The I/O unit as the cabinet runs it: 30 frames per second in real time,
// its time-outs on, against the simulated board held to the byte rate of
// the 115200-baud line. Payouts run across silences, bursts and split
// frames; hopper and selector errors come and are cleared as the station
// managers would; medals inserted during a 4-second silence come in one
// line each; a station's buttons go on being pressed throughout.
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "sim/ioboard/IoBoardPeer.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kFps = 30;

struct FullSpeed : testing::Test {
    iorig::Utc utc;
    sim::IoBoardPeer board;
    sUnit units{32, 32};
    cQdUnitIo* io = new cQdUnitIo;
    int frameNo = 0;
    timespec next{};   // when the next frame starts (monotonic clock)
    // The station managers' part.
    int32_t taken[4] = {};
    int32_t asked[4] = {};       // medals every payout of the station asked for
    int32_t maxEcho[4] = {};     // the largest count one selector line brought
    int32_t maxRetries = 0;
    bool tapping = true;
    int tapsMade = 0, tapsSeen = 0;
    long repliesAtTap = -1;
    bool watchLink = false;
    bool linkDropped = false;

    void SetUp() override {
        ASSERT_TRUE(board.open());
        setenv("QD7_COM1", board.path().c_str(), 1);
        board.setThrottle(sim::IoBoardPeer::kLineRate115200);
        board.setHopperRate(20);
        board.start();
        ASSERT_TRUE(units.addUnit(1, io, nullptr));
        clock_gettime(CLOCK_MONOTONIC, &next);
        ASSERT_TRUE(run([&] { return io->mpSerial && io->mpSerial->m_bConnected; }, 3 * kFps));
        watchLink = true;
    }
    void TearDown() override {
        units.reset();
        board.stop();
        unsetenv("QD7_COM1");
    }
    QdIoStationRecord& node(uint32_t s) { return io->mpSerial->mNode[s + 1]; }
    qdRs232C& link() { return *io->mpSerial; }

    void pay(uint32_t s, int32_t n) {
        asked[s] += n;
        ASSERT_TRUE(io->requestPayout(s, false, n));
    }
    // What the station managers do each frame: take the medals, clear the
    // errors the board reports and ask again for what a stopped payout left.
    void manage() {
        for (uint32_t s = 0; s < 4; ++s) {
            taken[s] += io->takeInsertedMedals(s);
            const QdIoDeviceBlock& c = node(s).mDevice[QD_IO_SELECTOR];
            if (c.mValue > maxEcho[s]) maxEcho[s] = c.mValue;
            if (link().getDeviceError(s + 1, QD_IO_SELECTOR) && !c.mClearRequest) io->setSelector(s, true, true);
            const QdIoDeviceBlock& h = node(s).mDevice[QD_IO_HOPPER];
            if (link().getDeviceError(s + 1, QD_IO_HOPPER)) {
                if (!h.mClearRequest) io->stopHopper(s, true);
            } else if (!h.mClearRequest && !io->isHopperBusy(s) && node(s).mPaid < asked[s]) {
                io->requestPayout(s, false, asked[s] - node(s).mPaid);
            }
        }
        // Station 3's start button, pressed once the board has answered
        // since the last press, so that every press has a status line.
        tapsSeen += io->mInput[3].edge(QdStationInputs::BUTTON_A);
        const long replies = board.stats().replies;
        if (tapping && frameNo % 3 == 0 && replies > repliesAtTap) {
            board.press(3, sim::Button::A, 0);
            ++tapsMade;
            repliesAtTap = replies;
        }
        if (link().m_nRetryCount > maxRetries) maxRetries = link().m_nRetryCount;
        if (watchLink && !link().m_bConnected) linkDropped = true;
    }
    // Frames at 30 per second until the condition holds, at most maxFrames.
    bool run(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            next.tv_nsec += 1000000000L / kFps;
            if (next.tv_nsec >= 1000000000L) next.tv_sec += 1, next.tv_nsec -= 1000000000L;
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            iorig::frame(units);
            ++frameNo;
            if (io->mpSerial) manage();
            if (done()) return true;
        }
        return false;
    }
    void frames(int n) {
        run([] { return false; }, n);
    }
};

TEST_F(FullSpeed, EveryMedalOnceEveryPayoutPaidAndTheInputsGoOn) {
    // Presses seen by the end of each phase: the buttons of station 3 work
    // through all of them.
    std::vector<int> seenAfter;
    // Payouts with medals coming in, over split and noisy replies.
    pay(0, 25);
    board.insertMedals(1, 5);
    board.misbehave(sim::Misbehaviour::Split, 6);
    frames(20);
    board.insertMedals(2, 7);
    board.misbehave(sim::Misbehaviour::Burst, 4);
    frames(15);
    // The hopper jams mid-payout and the selector of station 1 errs; the PC
    // clears both and the rest of the payout follows.
    ASSERT_TRUE(run([&] { return node(0).mPaid >= 5; }, 3 * kFps));
    board.setHopperError(0, 1);
    board.setSelectorError(1, 1);
    ASSERT_TRUE(run([&] { return link().getDeviceError(1, QD_IO_HOPPER) == 101; }, 2 * kFps));
    ASSERT_TRUE(run([&] { return !link().getDeviceError(1, QD_IO_HOPPER) && !link().getDeviceError(2, QD_IO_SELECTOR); },
                    3 * kFps));
    seenAfter.push_back(tapsSeen);

    // Four seconds of silence: the board takes no request, the PC times out
    // and asks again, a payout under way is stopped, and the medals inserted
    // meanwhile come afterwards, each station's in one line.
    board.setWholeCounts(true);
    pay(2, 30);
    ASSERT_TRUE(run([&] { return node(2).mPaid > 0; }, 3 * kFps));
    board.silenceFor(4.0);
    frames(10);
    board.insertMedals(1, 120);   // more than the 99 of a normal reply
    frames(30);
    board.insertMedals(2, 60);
    frames(30);
    board.insertMedals(3, 50);
    ASSERT_TRUE(run([&] { return taken[1] >= 125 && taken[2] >= 67 && taken[3] >= 50; }, 6 * kFps));
    EXPECT_GE(maxRetries, 3);
    EXPECT_EQ(maxEcho[1], 120);
    EXPECT_EQ(maxEcho[2], 60);
    EXPECT_EQ(maxEcho[3], 50);
    seenAfter.push_back(tapsSeen);

    // An over-paying hopper, then counts that cannot be right, garbage and
    // a reply without its end.
    board.setHopperExtra(3, 2, 4);
    pay(3, 10);
    ASSERT_TRUE(run([&] { return node(3).mOverPaid == 2; }, 4 * kFps));
    board.misbehave(sim::Misbehaviour::BadNumbers, 3);
    board.insertMedals(0, 4);
    frames(10);
    board.misbehave(sim::Misbehaviour::Garbage, 3);
    board.insertMedals(3, 3);
    frames(10);
    board.misbehave(sim::Misbehaviour::NoEtx, 1);
    pay(1, 6);

    auto settled = [&] {
        const sim::IoBoardStats s = board.stats();
        for (uint32_t st = 0; st < 4; ++st) {
            if (taken[st] != s.station[st].counted || node(st).mPaid != asked[st] || io->isHopperBusy(st)) return false;
            if (link().getDeviceError(st + 1, QD_IO_HOPPER) || link().getDeviceError(st + 1, QD_IO_SELECTOR)) return false;
        }
        return true;
    };
    ASSERT_TRUE(run(settled, 15 * kFps));
    seenAfter.push_back(tapsSeen);
    tapping = false;
    frames(kFps);

    const sim::IoBoardStats s = board.stats();
    const int32_t inserted[4] = {4, 125, 67, 53};
    for (uint32_t st = 0; st < 4; ++st) {
        SCOPED_TRACE(st);
        EXPECT_EQ(taken[st], inserted[st]);
        EXPECT_EQ(s.station[st].counted, inserted[st]);
        EXPECT_EQ(s.station[st].acknowledged, inserted[st]);
        EXPECT_EQ(s.station[st].rejected, 0);
        EXPECT_EQ(node(st).mPaid, asked[st]);
        EXPECT_EQ(s.station[st].paidTotal, asked[st] + node(st).mOverPaid);
        EXPECT_EQ(node(st).mPayoutRemaining, 0);
        EXPECT_EQ(node(st).mDevice[QD_IO_SELECTOR].mCountFault, 0);
    }
    EXPECT_EQ(node(3).mOverPaid, 2);
    EXPECT_GE(s.clearLines, 3);
    EXPECT_GT(s.badSeen, 0);
    EXPECT_FALSE(linkDropped);
    EXPECT_TRUE(link().m_bConnected);
    // A press whose status line went out in a reply the line spoiled
    // (garbage, a burst, no end) is lost, as on a real line; no press is
    // seen twice, and presses were seen in every phase.
    constexpr int kSpoiled = 3 + 4 + 1;
    EXPECT_LE(tapsSeen, tapsMade);
    EXPECT_GE(tapsSeen, tapsMade - kSpoiled);
    EXPECT_GT(tapsMade, 20);
    int before = 0;
    for (size_t i = 0; i < seenAfter.size(); ++i) {
        EXPECT_GT(seenAfter[i], before) << "phase " << i;
        before = seenAfter[i];
    }
}

} // namespace
