// The I/O unit against the simulated board on its own thread: medals in,
// payouts out, errors, inputs, counters and a misbehaving line, with the
// frames stepped here and the board answering in real time.
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "sim/ioboard/IoBoardPeer.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using iorig::frame;

struct BoardPeer : testing::Test {
    iorig::Utc utc;
    sim::IoBoardPeer board;
    std::string link = "/tmp/qd7io-" + std::to_string(getpid()) + ".pty";
    sUnit units{32, 32};
    cQdUnitIo* io = new cQdUnitIo;
    int32_t taken[4] = {};

    void SetUp() override {
        ASSERT_TRUE(board.open(link));
        setenv("QD7_COM1", link.c_str(), 1);
        board.setHopperRate(400);
        board.start();
        ASSERT_TRUE(units.addUnit(1, io, nullptr));
        ASSERT_TRUE(run([&] { return io->mpSerial && io->mpSerial->m_bConnected; }));
    }
    void TearDown() override {
        units.reset();
        board.stop();
        unsetenv("QD7_COM1");
    }
    // Frames (about a millisecond apart) until the condition holds; the
    // station managers' part, taking the inserted medals, runs each frame.
    bool run(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            frame(units);
            for (uint32_t s = 0; s < 4; ++s) taken[s] += io->takeInsertedMedals(s);
            if (done()) return true;
            usleep(1000);
            awaitReply();
        }
        return false;
    }
    // Frames here are 1 ms apart, so the PC's 30-frame time-out is 30 ms: on a
    // loaded machine the board's thread can miss it. A reply still owed gets a
    // few more ms to start arriving, so time-outs stay the board's doing.
    void awaitReply() {
        qdRs232C* s = io->mpSerial;
        if (!s || !s->isOpen() || s->m_bTx) return;
        iorig::waitForBytes(*s, 1, 20, 250);
    }
    void frames(int n) {
        run([] { return false; }, n);
    }
    QdIoStationRecord& node(uint32_t s) { return io->mpSerial->mNode[s + 1]; }
};

TEST_F(BoardPeer, InsertedMedalsArriveOnce) {
    board.insertMedals(1, 3);
    board.insertMedals(2, 150);   // more than one reply can carry
    ASSERT_TRUE(run([&] { return taken[1] == 3 && taken[2] == 150; }));
    frames(60);
    EXPECT_EQ(taken[1], 3);
    EXPECT_EQ(taken[2], 150);
    const sim::IoBoardStats s = board.stats();
    EXPECT_EQ(s.station[1].acknowledged, 3);
    EXPECT_EQ(s.station[2].acknowledged, 150);
    EXPECT_EQ(s.station[2].pending, 0);
    // A closed selector returns the medals.
    io->setSelector(0, false, false);
    ASSERT_TRUE(run([&] { return board.stats().station[0].selectorCommand == 'S'; }));
    ASSERT_TRUE(run([&] { return !io->isSelectorAccepting(0); }));
    board.insertMedals(0, 2);
    frames(30);
    EXPECT_EQ(taken[0], 0);
    EXPECT_EQ(board.stats().station[0].rejected, 2);
}

TEST_F(BoardPeer, APayoutIsPaidOnceMedalByMedal) {
    io->mpSerial->m_bRun = false;   // no time-out stops on a loaded machine: every stop here is the test's
    ASSERT_TRUE(io->requestPayout(0, false, 10));
    EXPECT_TRUE(io->isHopperBusy(0));
    ASSERT_TRUE(run([&] { return node(0).mPaid == 10 && !io->isHopperBusy(0); }));
    frames(100);
    EXPECT_EQ(node(0).mPaid, 10);
    EXPECT_EQ(node(0).mPayoutRemaining, 0);
    const sim::IoBoardStats s = board.stats();
    EXPECT_EQ(s.station[0].paidTotal, 10);
    EXPECT_EQ(s.station[0].payouts, 1);
    // A second payout after the first, and one stopped half-way and finished later.
    board.setHopperRate(40);
    ASSERT_TRUE(io->requestPayout(3, false, 12));
    ASSERT_TRUE(run([&] { return node(3).mPaid >= 3; }));
    io->mpSerial->mNode[4].mDevice[QD_IO_HOPPER].mCommand = 'S';   // as a time-out does
    ASSERT_TRUE(run([&] { return board.stats().station[3].hopper == sim::IoStation::HOPPER_IDLE; }));
    ASSERT_TRUE(run([&] { return node(3).mPaid == 12 && node(3).mPayoutRemaining == 0; }, 6000));
    frames(50);
    EXPECT_EQ(board.stats().station[3].paidTotal, 12);
    EXPECT_EQ(board.stats().station[3].payouts, 2);
}

// Stopped before its first medal, the hopper reads idle to the PC (S with
// nothing paid), which sends the rest at once: it is paid, and only once.
TEST_F(BoardPeer, APayoutStoppedBeforeItsFirstMedalIsPaidLaterExactlyOnce) {
    const struct {
        const char* name;
        bool replace;   // requestPayout with the clear flag instead of a time-out's stop
    } kCases[] = {{"time-out stop", false}, {"replacing request", true}};
    io->mpSerial->m_bRun = false;   // no time-out stops on a loaded machine: every stop here is the test's
    long paidBefore = 0;
    int payoutsBefore = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        board.setHopperRate(0.2);   // the first medal would drop after 5 s
        ASSERT_TRUE(io->requestPayout(1, false, 5));
        ASSERT_TRUE(run([&] { return board.stats().station[1].hopper == sim::IoStation::HOPPER_PAYING; }));
        if (c.replace) ASSERT_TRUE(io->requestPayout(1, true, 5));
        else io->mpSerial->mNode[2].mDevice[QD_IO_HOPPER].mCommand = 'S';   // as a time-out does
        ASSERT_TRUE(run([&] { return board.stats().station[1].hopper != sim::IoStation::HOPPER_PAYING; }));
        EXPECT_EQ(board.stats().station[1].paidTotal, paidBefore);
        board.setHopperRate(400);
        ASSERT_TRUE(run([&] { return node(1).mPaid == paidBefore + 5 && !io->isHopperBusy(1); }));
        ASSERT_TRUE(run([&] { return board.stats().station[1].hopper == sim::IoStation::HOPPER_IDLE; }));
        frames(100);
        const sim::IoStation st = board.stats().station[1];
        EXPECT_EQ(node(1).mPaid, paidBefore + 5);
        EXPECT_EQ(node(1).mPayoutRemaining, 0);
        EXPECT_EQ(st.paidTotal, paidBefore + 5);
        EXPECT_EQ(st.payouts, payoutsBefore + 2);
        EXPECT_EQ(st.hopper, sim::IoStation::HOPPER_IDLE);
        paidBefore = st.paidTotal;
        payoutsBefore = st.payouts;
    }
}

TEST_F(BoardPeer, HopperErrorsAreReportedAndCleared) {
    board.setHopperError(2, 1);
    ASSERT_TRUE(run([&] { return io->mpSerial->getDeviceError(3, QD_IO_HOPPER) == 101; }));
    EXPECT_EQ(gQdHopperError[2], 1);
    ASSERT_TRUE(io->stopHopper(2, true));
    ASSERT_TRUE(run([&] { return io->mpSerial->getDeviceError(3, QD_IO_HOPPER) == 0; }));
    EXPECT_GE(board.stats().clearLines, 1);
    frames(5);
    EXPECT_EQ(node(2).mDevice[QD_IO_HOPPER].mClearRequest, 0);
    board.setSelectorError(1, 1);
    ASSERT_TRUE(run([&] { return io->mpSerial->getDeviceError(2, QD_IO_SELECTOR) == 106; }));
    io->setSelector(1, true, true);
    ASSERT_TRUE(run([&] { return io->mpSerial->getDeviceError(2, QD_IO_SELECTOR) == 0; }));
}

TEST_F(BoardPeer, APressShorterThanAPollIsSeenForOneFrame) {
    board.press(1, sim::Button::B, 0);
    int edges = 0, helds = 0;
    ASSERT_TRUE(run([&] {
        edges += io->mInput[1].edge(QdStationInputs::BUTTON_B);
        helds += io->mInput[1].level(QdStationInputs::BUTTON_B);
        return io->mInput[1].release(QdStationInputs::BUTTON_B) == 1;
    }));
    frames(20);
    EXPECT_EQ(edges, 1);
    EXPECT_EQ(helds, 1);
    board.hold(0, sim::Button::Advance, true);
    ASSERT_TRUE(run([&] { return io->mInput[0].level(QdStationInputs::ADVANCE) == 1; }));
    frames(10);
    EXPECT_EQ(io->mInput[0].level(QdStationInputs::ADVANCE), 1);
    EXPECT_EQ(io->mInput[0].edge(QdStationInputs::ADVANCE), 0);
    board.hold(0, sim::Button::Advance, false);
    ASSERT_TRUE(run([&] { return io->mInput[0].level(QdStationInputs::ADVANCE) == 0; }));
    // The board's idle word: the door closed, the satellite switch on (open
    // for play); the script turns a station's switch off.
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(io->mInput[s].mByte[QdStationInputs::DOOR], 1) << s;
        EXPECT_EQ(io->mInput[s].mByte[QdStationInputs::SATELLITE], 0) << s;
    }
    std::string error;
    ASSERT_TRUE(board.addScript("satellite 2 off; door open at station 3", &error)) << error;
    ASSERT_TRUE(run([&] { return io->mInput[2].mByte[QdStationInputs::SATELLITE] == 1; }));
    ASSERT_TRUE(run([&] { return io->mInput[3].mByte[QdStationInputs::DOOR] == 0; }));
    EXPECT_EQ(io->mInput[1].mByte[QdStationInputs::SATELLITE], 0);
    EXPECT_EQ(io->mInput[2].mByte[QdStationInputs::DOOR], 1);
}

TEST_F(BoardPeer, CounterPulsesAndLampsReachTheBoard) {
    node(0).mCounterPulses = 3;
    node(1).mCounterPulses = 2;
    io->setStartLamp(2, 1);
    io->setPayoutLamp(2, 4);
    node(1).mTowerLamp = 6;
    ASSERT_TRUE(run([&] { return node(0).mCounterPulses == 0 && node(1).mCounterPulses == 0; }));
    frames(30);
    const sim::IoBoardStats s = board.stats();
    EXPECT_EQ(s.station[0].pulses, 3);
    EXPECT_EQ(s.station[1].pulses, 2);
    EXPECT_EQ(s.station[2].lamp[0], 1);
    EXPECT_EQ(s.station[2].lamp[2], 4);
    EXPECT_EQ(s.station[2].lampCommand, 'R');
    EXPECT_EQ(s.station[1].tower, 6);
}

TEST_F(BoardPeer, AMisbehavingLineLosesNoMedalAndCountsNoneTwice) {
    const sim::Misbehaviour modes[] = {sim::Misbehaviour::Silence, sim::Misbehaviour::Garbage,
                                       sim::Misbehaviour::Split,   sim::Misbehaviour::NoEtx,
                                       sim::Misbehaviour::Burst,   sim::Misbehaviour::BadNumbers};
    int inserted = 0;
    ASSERT_TRUE(io->requestPayout(0, false, 20));
    for (int round = 0; round < 3; ++round) {
        for (sim::Misbehaviour m : modes) {
            board.misbehave(m, 2);
            for (int k = 0; k < 4; ++k) {
                board.insertMedals(k % 4, 1 + k);
                inserted += 1 + k;
                frames(8);
            }
            ASSERT_TRUE(run([&] { return io->mpSerial->m_bConnected; }));
        }
    }
    ASSERT_TRUE(run([&] { return taken[0] + taken[1] + taken[2] + taken[3] == inserted && node(0).mPaid == 20; },
                    8000));
    frames(100);
    EXPECT_EQ(taken[0] + taken[1] + taken[2] + taken[3], inserted);
    const sim::IoBoardStats s = board.stats();
    long counted = 0;
    for (const sim::IoStation& st : s.station) counted += st.counted;
    EXPECT_EQ(counted, inserted);
    EXPECT_EQ(s.station[0].paidTotal, 20);
    EXPECT_EQ(node(0).mPaid, 20);
    EXPECT_GT(s.badSeen, 0);
    EXPECT_TRUE(io->mpSerial->m_bConnected);
}

TEST_F(BoardPeer, TheBoardFollowsItsScript) {
    std::string error;
    ASSERT_TRUE(board.addScript("at 20 ms insert 2 at station 3; press start at station 3; hopper error 1 at station 2",
                                &error))
        << error;
    ASSERT_TRUE(run([&] { return taken[3] == 2; }));
    ASSERT_TRUE(run([&] { return io->mpSerial->getDeviceError(3, QD_IO_HOPPER) == 101; }));
    EXPECT_EQ(board.scriptPending(), 0u);
    EXPECT_FALSE(board.addScript("at 1 s juggle", &error));
    EXPECT_NE(error.find("juggle"), std::string::npos);
}

} // namespace
