// The I/O unit against the simulated board on its own thread: medals in,
// payouts out, errors, inputs, counters and a misbehaving line, with the
// frames stepped here and the board answering in real time.
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "sim/ioboard/IoBoardPeer.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
            awaitBoard();
        }
        return false;
    }
    // Frames here are 1 ms apart, so the PC's 30-frame time-out is 30 ms: on a
    // loaded machine the board's thread can miss it. Each frame waits (with a
    // generous bound) until the board has dealt with every request sent, so
    // that time-outs stay the board's doing.
    void awaitBoard() {
        qdRs232C* s = io->mpSerial;
        if (!s || !s->isOpen()) return;
        const long sent = long(s->mRequestCount);
        for (int i = 0; i < 100000 && board.stats().handled < sent; ++i) usleep(100);
    }
    // The same, looking once the board has dealt with the frame's request
    // and before the next frame sends another: a board state that lasts
    // one request (the hopper idle between a stop's answer and the start of
    // the rest) is seen however the threads run.
    bool runUntilBoard(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            frame(units);
            for (uint32_t s = 0; s < 4; ++s) taken[s] += io->takeInsertedMedals(s);
            usleep(1000);
            awaitBoard();
            if (done()) return true;
        }
        return false;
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
    // The board's clock is held so that the stop lands after the third medal
    // however late the test's frames run.
    board.setHopperRate(40);
    double t = board.now();
    board.setManualTime(t);
    ASSERT_TRUE(io->requestPayout(3, false, 12));
    ASSERT_TRUE(run([&] { return board.stats().station[3].hopper == sim::IoStation::HOPPER_PAYING; }));
    board.setManualTime(t += 3.5 / 40);
    ASSERT_TRUE(run([&] { return node(3).mPaid == 3; }));
    io->mpSerial->mNode[4].mDevice[QD_IO_HOPPER].mCommand = 'S';   // as a time-out does
    ASSERT_TRUE(runUntilBoard([&] { return board.stats().station[3].hopper == sim::IoStation::HOPPER_IDLE; }));
    EXPECT_EQ(board.stats().station[3].paidTotal, 3);
    ASSERT_TRUE(run([&] {
        board.setManualTime(t += 0.01);
        return node(3).mPaid == 12 && node(3).mPayoutRemaining == 0;
    }, 6000));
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
        // Not paying for one request only: the PC sends the rest at once.
        ASSERT_TRUE(runUntilBoard([&] { return board.stats().station[1].hopper != sim::IoStation::HOPPER_PAYING; }));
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
    // for play); the script turns a station's switch off (stations 1-4 in a
    // script, as on the cabinet).
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(io->mInput[s].mByte[QdStationInputs::DOOR], 1) << s;
        EXPECT_EQ(io->mInput[s].mByte[QdStationInputs::SATELLITE], 0) << s;
    }
    std::string error;
    ASSERT_TRUE(board.addScript("satellite 3 off; door open at station 4", &error)) << error;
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
    ASSERT_TRUE(board.addScript("at 20 ms insert 2 at station 4; press start at station 4; hopper error 1 at station 3",
                                &error))
        << error;
    ASSERT_TRUE(run([&] { return taken[3] == 2; }));
    ASSERT_TRUE(run([&] { return io->mpSerial->getDeviceError(3, QD_IO_HOPPER) == 101; }));
    EXPECT_EQ(board.scriptPending(), 0u);
    EXPECT_FALSE(board.addScript("at 1 s juggle", &error));
    EXPECT_NE(error.find("juggle"), std::string::npos);
}

// ---- a late reply crossing the resend ----

// The board pumped on the test's thread behind a line the test holds: each
// request reaches the board, and each reply the PC, when the test says, so
// that the board can be late with a reply until the PC has asked again.
struct CrossedReplies : testing::Test {
    iorig::Utc utc;
    plat::ManualClock clock;
    plat::ScopedClock scoped{&clock};
    iorig::BoundLine pc{1};
    sim::IoBoardPeer board;
    int boardLine = -1;   // the board's line, as the PC's end would hold it
    sUnit units{32, 32};
    cQdUnitQuorv2IO* io = new cQdUnitQuorv2IO;
    std::string fromPc;

    void SetUp() override {
        ASSERT_TRUE(board.open());
        boardLine = ::open(board.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(boardLine, 0);
        ASSERT_TRUE(units.addUnit(0, io, nullptr));
    }
    void TearDown() override {
        units.reset();
        if (boardLine >= 0) ::close(boardLine);
    }
    QdIoStationRecord& node(uint32_t s) { return io->mNode[s + 1]; }

    // The requests the PC has put whole on its line since the last call.
    std::vector<std::string> requests() {
        fromPc += pc.take(0, 0);
        std::vector<std::string> out;
        size_t etx;
        while ((etx = fromPc.find('\x03')) != std::string::npos) {
            out.push_back(fromPc.substr(0, etx + 1));
            fromPc.erase(0, etx + 1);
        }
        return out;
    }
    // Frames until the PC has sent a request (bounded); returns it.
    std::string nextRequest() {
        for (int i = 0; i < 400; ++i) {
            frame(units);
            const std::vector<std::string> r = requests();
            if (!r.empty()) {
                EXPECT_EQ(r.size(), 1u);
                return r.back();
            }
            iorig::settle(200);
        }
        ADD_FAILURE() << "no request";
        return {};
    }
    // The board's whole reply to one request.
    std::string boardAnswers(const std::string& request) {
        EXPECT_TRUE(sim::writeAll(boardLine, request.data(), request.size()));
        std::string reply;
        for (int i = 0; i < 2000 && reply.find('\x03') == std::string::npos; ++i) {
            board.pump(5);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(boardLine, buf, sizeof buf)) > 0) reply.append(buf, size_t(n));
        }
        EXPECT_NE(reply.find('\x03'), std::string::npos);
        return reply;
    }
    void deliver(const std::string& reply) {
        pc.send(reply);
        ASSERT_TRUE(iorig::frameUntilReply(units, *io));
    }
    // The board answers the next request and the line runs plain a while.
    void answerAndSettle() {
        deliver(boardAnswers(nextRequest()));
        plainFrames(5);
    }
    // No reply for a time-out's length: the PC asks again; that request.
    std::string resendAfterTimeOut() {
        for (int f = 0; f < 2 * qdRs232C::kTimeoutFrames; ++f) {
            frame(units);
            const std::vector<std::string> r = requests();
            if (!r.empty()) return r.back();
        }
        return {};
    }
    // The late answer and the resend's, apart or in one read.
    void deliverBoth(const std::string& late, const std::string& second, bool oneRead) {
        if (oneRead) {
            deliver(late + second);
        } else {
            if (!late.empty()) deliver(late);
            deliver(second);
        }
    }
    // Frames with a plain line: every request goes straight to the board,
    // and its reply straight back.
    void plainFrames(int n) {
        for (int i = 0; i < n; ++i) {
            frame(units);
            for (const std::string& r : requests()) pc.send(boardAnswers(r));
            iorig::settle(200);
        }
    }
};

// How the board's answer to a request crosses the PC's resend of it.
const struct Crossing {
    const char* name;
    bool lateAnswer;   // the board answers the first request too (else it lost it)
    bool oneRead;      // both answers reach the PC in one read
} kCrossings[] = {
    {"late answer, then the resend's", true, false},
    {"both answers in one read", true, true},
    {"first request lost", false, false},
};

// The board answers a request once the PC has already sent it again, and
// two more medals come between its two answers: the PC must credit the
// six medals once, and the board see them acknowledged once.
TEST_F(CrossedReplies, ALateReplyCrossingTheResendIsCreditedOnce) {
    int32_t credited = 0;
    long acknowledged = 0;
    for (const auto& c : kCrossings) {
        SCOPED_TRACE(c.name);
        answerAndSettle();
        if (HasFatalFailure()) return;
        ASSERT_EQ(node(1).mInserted, credited);
        board.insertMedals(1, 4);
        const std::string first = nextRequest();
        const std::string again = resendAfterTimeOut();
        ASSERT_FALSE(again.empty());
        ASSERT_GE(io->m_nRetryCount, 1);
        std::string late;
        if (c.lateAnswer) {
            late = boardAnswers(first);
            ASSERT_NE(late.find("C:2,R,0,4,"), std::string::npos) << late;
        }
        board.insertMedals(1, 2);
        const std::string second = boardAnswers(again);
        ASSERT_NE(second.find(",6,0,0\r\n"), std::string::npos) << second;   // nothing acknowledged yet
        deliverBoth(late, second, c.oneRead);
        plainFrames(3 * qdRs232C::kTimeoutFrames);
        credited += 6;
        acknowledged += 6;
        const sim::IoStation st = board.stats().station[1];
        EXPECT_EQ(node(1).mInserted, credited);
        EXPECT_EQ(st.counted, acknowledged);
        EXPECT_EQ(st.acknowledged, acknowledged);
        EXPECT_EQ(st.pending, 0);
        EXPECT_TRUE(io->m_bConnected);
        // Counted once by the board too: nothing was refused for good.
        EXPECT_EQ(node(1).mDevice[QD_IO_SELECTOR].mCountFault, 0);
    }
}

// The late answer counts as many medals as the answer before it, so the
// resend's echo (still that count) acknowledges it at the board: the PC
// must credit it, once.
TEST_F(CrossedReplies, ALateReplyWhoseCountTheResendEchoesIsCreditedOnce) {
    const struct {
        const char* name;
        bool oneRead;   // both answers reach the PC in one read
    } cases[] = {{"late answer, then the resend's", false}, {"both answers in one read", true}};
    int32_t credited = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerAndSettle();
        if (HasFatalFailure()) return;
        ASSERT_EQ(node(1).mInserted, credited);
        board.insertMedals(1, 4);
        deliver(boardAnswers(nextRequest()));   // counts 4: the next 'C' line echoes 4
        board.insertMedals(1, 4);
        const std::string first = nextRequest();
        ASSERT_NE(first.find("C:2,R,4,0\r\n"), std::string::npos) << first;
        const std::string again = resendAfterTimeOut();
        ASSERT_FALSE(again.empty());
        ASSERT_NE(again.find("C:2,R,4,0\r\n"), std::string::npos) << again;
        const std::string late = boardAnswers(first);
        ASSERT_NE(late.find("C:2,R,0,4,"), std::string::npos) << late;   // the first 4 taken, the next 4 reported
        board.insertMedals(1, 2);
        const std::string second = boardAnswers(again);
        ASSERT_NE(second.find("C:2,R,0,2,"), std::string::npos) << second;   // the echo took the late 4
        deliverBoth(late, second, c.oneRead);
        plainFrames(3 * qdRs232C::kTimeoutFrames);
        credited += 10;
        const sim::IoStation st = board.stats().station[1];
        EXPECT_EQ(node(1).mInserted, credited);
        EXPECT_EQ(st.acknowledged, st.counted);
        EXPECT_EQ(st.acknowledged, long(credited));
        EXPECT_EQ(st.pending, 0);
    }
}

// Kept counts (the station books medals on its card before their echo),
// and more medals on the board than one reply reports: the board reports
// as many again once the echo takes the first ones. The echoing request's
// answer comes late, after the resend, which echoes nothing: the
// resend's answer reports the same number, the next medals. The PC must
// take them as new when the late answer came, and must not when the
// board never had the echoing request.
TEST_F(CrossedReplies, AKeptCountAtTheReportLimitCrossedByAResendIsCreditedOnce) {
    node(1).mKeepCounts = 1;
    int32_t credited = 0;
    // The station's part: it lets the count echo once its record books it.
    const auto echoUntilTaken = [&] {
        for (int i = 0; i < 20 && node(1).mCounted > 0; ++i) {
            node(1).mEchoPermit = node(1).mCounted;
            plainFrames(3);
        }
        EXPECT_EQ(node(1).mCounted, 0);
    };
    for (const auto& c : kCrossings) {
        SCOPED_TRACE(c.name);
        node(1).mCountHold = 0;
        answerAndSettle();
        if (HasFatalFailure()) return;
        board.insertMedals(1, 250);
        plainFrames(3);
        ASSERT_EQ(node(1).mInserted, credited + 99);   // one reply reports at most 99
        // Closed, so that nothing joins the count, and the count let go.
        node(1).mCountHold = 1;
        plainFrames(3);
        ASSERT_TRUE(node(1).mCountPinned);
        node(1).mEchoPermit = node(1).mCounted;
        const std::string first = nextRequest();
        ASSERT_NE(first.find("C:2,S,99,0\r\n"), std::string::npos) << first;
        node(1).mEchoPermit = 0;   // the station waits for the board's answer to its echo
        const std::string again = resendAfterTimeOut();
        ASSERT_FALSE(again.empty());
        ASSERT_NE(again.find("C:2,S,0,0\r\n"), std::string::npos) << again;   // a resend echoes nothing
        std::string late;
        if (c.lateAnswer) {
            late = boardAnswers(first);
            ASSERT_NE(late.find("C:2,S,0,99,"), std::string::npos) << late;   // the first 99 taken
        }
        const std::string second = boardAnswers(again);
        ASSERT_NE(second.find("C:2,S,0,99,"), std::string::npos) << second;
        deliverBoth(late, second, c.oneRead);
        plainFrames(2 * qdRs232C::kTimeoutFrames);
        EXPECT_EQ(node(1).mInserted, credited + (c.lateAnswer ? 198 : 99));
        echoUntilTaken();
        credited += 250;
        const sim::IoStation st = board.stats().station[1];
        EXPECT_EQ(node(1).mInserted, credited);
        EXPECT_EQ(st.acknowledged, long(credited));
        EXPECT_EQ(st.pending, 0);
    }
}

} // namespace
