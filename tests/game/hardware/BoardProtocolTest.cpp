// The I/O board protocol: request frames byte for byte, replies parsed and
// applied, time-outs and the link state.
#include "game/hardware/cQdUnitQuorv2IO.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using iorig::frame;

// From request_golden.py.
const char* const kStarted =
    ":01/01/26 00:00:00\r\n/S\r\n"
    "H:1,S,0,0\r\nH:2,S,0,0\r\nH:3,S,0,0\r\nH:4,S,0,0\r\n"
    "C:1,R,0,0\r\nC:2,R,0,0\r\nC:3,R,0,0\r\nC:4,R,0,0\r\n"
    "O:1,S,0,0,0\r\nO:2,S,0,0,0\r\nO:3,S,0,0,0\r\nO:4,S,0,0,0\r\n"
    "L:1,S,0,0\r\nL:2,S,0,0\r\nM:1,S,0,0\r\nM:2,S,0,0\r\n/E\r\n\x03";
const char* const kComplaint =
    ":Data form is BAD.\r\n:01/01/26 00:00:00\r\n/S\r\n"
    "H:1,S,0,0\r\nH:2,S,0,0\r\nH:3,S,0,0\r\nH:4,S,0,0\r\n"
    "C:1,R,0,0\r\nC:2,R,0,0\r\nC:3,R,0,0\r\nC:4,R,0,0\r\n"
    "O:1,S,0,0,0\r\nO:2,S,0,0,0\r\nO:3,S,0,0,0\r\nO:4,S,0,0,0\r\n"
    "L:1,S,0,0\r\nL:2,S,0,0\r\nM:1,S,0,0\r\nM:2,S,0,0\r\n/E\r\n\x03";
const char* const kBusy =
    ":01/01/26 00:00:00\r\n/S\r\n"
    "H:1,R,10,0\r\nH:2,S,0,0\r\nH:3,S,0,0\r\nH:4,S,0,0\r\n"
    "C:1,R,0,0\r\nC:2,R,4,0\r\nC:3,R,0,0\r\nC:4,R,0,0\r\n"
    "O:1,R,1,0,0\r\nO:2,R,0,2,0\r\nO:3,S,0,0,0\r\nO:4,R,0,0,3\r\n"
    "L:1,S,5,0\r\nL:2,S,0,0\r\nM:1,R,3,0\r\nM:2,S,0,0\r\n/E\r\n\x03";
const char* const kClear =
    ":01/01/26 00:00:00\r\n/S\r\n"
    "H:1,S,0,0\r\nH:2,C,0,0\r\nH:3,S,0,0\r\nH:4,S,0,0\r\n"
    "C:1,R,0,0\r\nC:2,R,0,0\r\nC:3,R,0,0\r\nC:4,S,0,0\r\n"
    "O:1,S,0,0,0\r\nO:2,S,0,0,0\r\nO:3,S,0,0,0\r\nO:4,S,0,0,0\r\n"
    "L:1,S,0,0\r\nL:2,S,0,0\r\nM:1,S,0,0\r\nM:2,S,0,0\r\n/E\r\n\x03";

std::string reply(const std::string& lines) { return "/S\r\n" + lines + "/E\r\n\x03"; }

// The board unit on COM1 (a pseudo-terminal), frames stepped by hand.
struct BoardLink : testing::Test {
    iorig::Utc utc;
    plat::ManualClock clock;
    plat::ScopedClock scoped{&clock};
    iorig::BoundLine line{1};
    sUnit units{32, 32};
    cQdUnitQuorv2IO* io = new cQdUnitQuorv2IO;

    void SetUp() override { ASSERT_TRUE(units.addUnit(0, io, nullptr)); }
    void TearDown() override { units.reset(); }

    // Frames until a whole request is on the line (bounded); returns it.
    std::string nextRequest(int maxFrames = 400) {
        std::string got;
        for (int i = 0; i < maxFrames; ++i) {
            frame(units);
            got += line.take(0, 0);
            if (got.find('\x03') != std::string::npos) break;
            iorig::settle(200);
        }
        return got;
    }
    void answer(const std::string& r) {
        line.send(r);
        ASSERT_TRUE(iorig::frameUntilReply(units, *io));
    }
};

TEST_F(BoardLink, RequestFramesCarryEveryDeviceByteForByte) {
    EXPECT_EQ(nextRequest(), kStarted);
    io->m_bRun = false;   // no resend while the test waits on the line

    // A malformed reply: the next request complains first.
    line.send("garbage\x03");
    EXPECT_EQ(nextRequest(), kComplaint);

    // State for the next request, set before the reply it follows.
    io->setHopperPayout(1, 10, false);
    io->mNode[1].mLamp[0] = 1;
    io->mNode[1].mDevice[QD_IO_LAMP].mCommand = 'R';
    io->mNode[2].mLamp[1] = 2;
    io->mNode[2].mDevice[QD_IO_LAMP].mCommand = 'R';
    io->mNode[4].mLamp[2] = 3;
    io->mNode[4].mDevice[QD_IO_LAMP].mCommand = 'R';
    io->mNode[1].mTowerLamp = 5;
    io->mNode[1].mCounterPulses = 3;
    line.send(reply("H:1,S,0,0,0,0\r\nC:2,R,0,4,0,0\r\nM:1,S,0,0,0,0\r\n"));
    EXPECT_EQ(nextRequest(), kBusy);
    EXPECT_EQ(io->mNode[2].mInserted, 4);
    EXPECT_EQ(io->mNode[1].mDevice[QD_IO_HOPPER].mLastSent, 10);

    // Back to idle lines; then an error to clear at station 1, and a clear
    // request without an error that is dropped.
    io->setHopperPayout(1, 0, false);
    line.send(reply("H:1,S,10,0,0,0\r\nC:2,R,4,0,0,0\r\nM:1,S,1,1,0,0\r\n"));
    nextRequest();
    io->mNode[1].mTowerLamp = 0;
    io->mNode[1].mCounterPulses = 0;
    for (uint32_t n : {1u, 2u, 4u}) io->mNode[n].mDevice[QD_IO_LAMP].mCommand = 'S';
    for (uint32_t n : {1u, 2u, 4u}) io->mNode[n].mLamp[0] = io->mNode[n].mLamp[1] = io->mNode[n].mLamp[2] = 0;
    io->mNode[2].mDevice[QD_IO_HOPPER].mClearRequest = 1;
    io->mNode[3].mDevice[QD_IO_SELECTOR].mClearRequest = 1;
    io->mNode[4].mDevice[QD_IO_SELECTOR].mCommand = 'S';
    line.send(reply("H:1,S,0,0,0,0\r\nH:2,E,0,0,4,0\r\nM:1,S,0,0,0,0\r\n"));
    EXPECT_EQ(nextRequest(), kClear);
    EXPECT_EQ(io->mNode[2].mDevice[QD_IO_HOPPER].mClearRequest, 1);    // kept until the error is gone
    EXPECT_EQ(io->mNode[3].mDevice[QD_IO_SELECTOR].mClearRequest, 0);  // no error: dropped
    EXPECT_EQ(io->getDeviceError(2, QD_IO_HOPPER), 104);
    // Once the board reports no error the normal line comes back.
    line.send(reply("H:2,S,0,0,0,0\r\n"));
    const std::string next = nextRequest();
    EXPECT_NE(next.find("H:2,S,0,0\r\n"), std::string::npos);
    EXPECT_EQ(io->mNode[2].mDevice[QD_IO_HOPPER].mClearRequest, 0);
}

// A board that answers before the next frame hears from the cabinet every
// frame: the frame that takes the reply sends the next request, its last
// write done since the frame before.
TEST_F(BoardLink, ABoardThatAnswersAtOnceGetsARequestEveryFrame) {
    nextRequest();
    for (int f = 0; f < 20; ++f) {
        line.send(reply("H:1,S,0,0,0,0\r\n"));
        ASSERT_TRUE(iorig::waitForBytes(*io, 1, 2000, 500));
        const uint32_t before = io->mRequestCount;
        frame(units);
        EXPECT_EQ(io->mRequestCount, before + 1) << "frame " << f;
        std::string asked = line.take(0, 0);
        for (int i = 0; i < 2000 && asked.find('\x03') == std::string::npos; ++i) asked += line.take(1, 1);
        ASSERT_NE(asked.find("/E\r\n\x03"), std::string::npos);
    }
}

// After a restart the run a station kept is asked for with 'S' and its
// count, never 'R' nor 0; the result the board then holds keeps its count
// on the line, also over a clear, until the station releases it.
TEST_F(BoardLink, AResumedRunIsAskedForWithItsCountAndItsResultHeldUntilReleased) {
    ASSERT_TRUE(io->resumeHopperRun(2, 12, 5));
    std::string r = nextRequest();
    EXPECT_NE(r.find("H:2,S,12,0\r\n"), std::string::npos) << r;
    line.send(reply("H:2,E,12,9,4,0\r\n"));   // it paid 9 in all, then over-paid
    r = nextRequest();
    QdIoStationRecord& n2 = io->mNode[2];
    EXPECT_EQ(n2.mPaid, 4);
    EXPECT_EQ(n2.mKeptRun, QdIoStationRecord::KEPT_HELD);
    io->mNode[2].mDevice[QD_IO_HOPPER].mClearRequest = 1;   // the error is cancelled
    line.send(reply("H:2,E,12,9,4,0\r\n"));
    r = nextRequest();
    EXPECT_NE(r.find("H:2,S,12,0\r\n"), std::string::npos) << r;
    EXPECT_EQ(n2.mPaid, 4);   // the repeated result adds nothing
    n2.mReleasePermit = 1;
    line.send(reply("H:2,E,12,9,4,0\r\n"));
    r = nextRequest();
    EXPECT_NE(r.find("H:2,C,0,0\r\n"), std::string::npos) << r;
    EXPECT_EQ(n2.mKeptRun, QdIoStationRecord::KEPT_NONE);
}

// The request after a reply goes out in the reply's own frame (the last
// write is done by then): one request a frame, not one every other frame.
TEST_F(BoardLink, TheNextRequestGoesOutInTheFrameOfTheReply) {
    nextRequest();
    io->m_bRun = false;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        iorig::settle(2000);   // the write has reached the board's side
        const uint32_t sent = io->mRequestCount;
        line.send(reply(""));
        ASSERT_TRUE(iorig::waitForBytes(*io, 1, 1000, 100));
        frame(units);
        EXPECT_EQ(io->mReplyCount, uint32_t(i + 1));
        EXPECT_EQ(io->mRequestCount, sent + 1);
        line.take(1);
    }
}

TEST_F(BoardLink, SilenceResendsEveryThirtyFramesAndTheEighthTimeOutDisconnects) {
    nextRequest();
    io->m_bRun = false;
    // From the frame that sends the next request (the reply's own), the
    // board stays silent.
    const uint32_t answered = io->mRequestCount;
    answer(reply("H:1,R,7,2,0,0\r\n"));
    EXPECT_TRUE(io->m_bConnected);
    while (io->mRequestCount == answered) frame(units);
    io->mNode[1].mDevice[QD_IO_HOPPER].mCommand = 'R';
    io->mNode[1].mDevice[QD_IO_HOPPER].mClearRequest = 1;
    io->m_bRun = true;
    std::string pending = line.take(1);
    while (pending.find('\x03') == std::string::npos) pending += line.take(1);
    std::vector<int> sentAt;
    int disconnectedAt = -1;
    uint32_t requests = io->mRequestCount;
    for (int f = 1; f <= 8 * 30 + 5; ++f) {
        frame(units);
        if (io->mRequestCount != requests) {
            sentAt.push_back(f);
            requests = io->mRequestCount;
            EXPECT_EQ(io->mNode[1].mDevice[QD_IO_HOPPER].mCommand, 'S');   // the time-out stops the hopper
            EXPECT_EQ(io->mNode[1].mDevice[QD_IO_HOPPER].mClearRequest, 0);
        }
        if (!io->m_bConnected && disconnectedAt < 0) disconnectedAt = f;
        EXPECT_EQ(io->mView.mLinkUp, io->m_bConnected);
    }
    ASSERT_EQ(sentAt.size(), 8u);
    for (size_t i = 0; i < sentAt.size(); ++i) EXPECT_EQ(sentAt[i], 30 * int(i + 1));
    EXPECT_EQ(disconnectedAt, 240);
    EXPECT_EQ(io->m_nRetryCount, 8);
    const std::string wire = line.take(8 * 100);
    size_t frames = 0;
    for (size_t at = 0; (at = wire.find("/E\r\n\x03", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 8u);
    // While disconnected every device is armed again each frame.
    io->mNode[3].mDevice[QD_IO_COUNTER].mArmed = 0;
    io->mNode[2].mDevice[QD_IO_SELECTOR].mArmed = 0;
    frame(units);
    EXPECT_EQ(io->mNode[2].mDevice[QD_IO_SELECTOR].mArmed, 1);
    // The next complete reply reconnects.
    answer(reply(""));
    EXPECT_TRUE(io->m_bConnected);
    EXPECT_EQ(io->m_nRetryCount, 0);
}

TEST_F(BoardLink, StartArmsTheStationsAndOpensTheSelectors) {
    io->mNode[2].mInserted = 6;
    io->mNode[3].mPaid = 2;
    frame(units);
    EXPECT_TRUE(io->mView.mStarted);
    EXPECT_EQ(io->mPort, 1);
    EXPECT_EQ(io->mView.mInsertedBefore[1], 6);
    EXPECT_EQ(io->mView.mPaidBefore[2], 2);
    EXPECT_EQ(io->mNode[2].mInserted, 0);
    EXPECT_EQ(io->mNode[3].mPaid, 0);
    EXPECT_EQ(io->mView.mWork, 15u);
    for (uint32_t n = 1; n < 5; ++n)
        for (uint32_t d = 0; d < QD_IO_DEVICE_COUNT; ++d) EXPECT_EQ(io->mNode[n].mDevice[d].mArmed, 1) << n << d;
    for (uint32_t d = 0; d < QD_IO_DEVICE_COUNT; ++d) EXPECT_EQ(io->mNode[0].mDevice[d].mArmed, 0);
    EXPECT_EQ(line.take(1).substr(0, 20), ":01/01/26 00:00:00\r\n");
}

// ---- replies, fed into the line unit's ring without a port ----

struct Replies : testing::Test {
    qdRs232C io;
    void SetUp() override {
        for (uint32_t n = 1; n < 5; ++n) io.setArmed(n, QD_IO_ALL, true);
    }
    void take(const std::string& bytes) {
        iorig::intoRing(io, bytes);
        io.move();
    }
};

TEST_F(Replies, MalformedAndEdgeRepliesTable) {
    struct Case {
        const char* name;
        std::string bytes;
        bool bad;          // the next request complains
        int32_t inserted;  // node 1 afterwards
        int32_t paid;
    };
    const std::string C3 = "C:1,R,0,3,0,0\r\n";
    const Case cases[] = {
        {"good", reply(C3), false, 3, 0},
        {"no /S", C3 + "/E\r\n\x03", true, 0, 0},
        {"third slash", "/S\r\n" + C3 + "X:/\r\n/E\r\n\x03", true, 0, 0},
        {"slashes swapped", "/E\r\n" + C3 + "/S\r\n\x03", true, 0, 0},
        {"/S and /E only", "/S/E\x03", false, 0, 0},
        {"no lines at all", "\x03", true, 0, 0},
        // Counts: up to 9999 in one line (a whole outage's medals); a count
        // that cannot be right is refused for its line, never for the reply.
        {"selector 99", reply("C:1,R,0,99,0,0\r\n"), false, 99, 0},
        {"selector 150 after an outage", reply("C:1,R,0,150,0,0\r\n"), false, 150, 0},
        {"selector 9999", reply("C:1,R,0,9999,0,0\r\n"), false, 9999, 0},
        {"selector 10000", reply("C:1,R,0,10000,0,0\r\n"), false, 0, 0},
        {"selector negative", reply("C:1,R,0,-1,0,0\r\n"), false, 0, 0},
        {"selector past 32 bits", reply("C:1,R,0,4294967299,0,0\r\n"), false, 0, 0},
        {"a bad count spoils only its line", reply(C3 + "C:2,R,0,50000,0,0\r\n"), false, 3, 0},
        {"hopper paid above asked", reply("H:1,R,0,1,0,0\r\n" + C3), false, 3, 0},
        {"hopper paid negative", reply("H:1,S,0,-2,0,0\r\n" + C3), false, 3, 0},
        {"five fields", reply("C:1,R,0,3\r\n"), false, 0, 0},
        {"node 5", reply("C:5,R,0,3,0,0\r\n"), false, 0, 0},
        {"node -1", reply("C:-1,R,0,3,0,0\r\n"), false, 0, 0},
        {"letters O L Z ignored", reply("O:1,R,0,3,0,0\r\nL:1,R,0,3,0,0\r\nZ:1,R,0,3,0,0\r\n"), false, 0, 0},
        {"blanks before numbers", reply("C:1,R, 0, 3,0,0\r\n"), false, 3, 0},
        {"line without CR", reply("C:1,R,0,3,0,0\n"), false, 3, 0},
        {"line before /S", "C:1,R,0,2,0,0\r\n/S\r\n/E\r\n\x03", false, 2, 0},
        {"slash line not data", reply("/:1,R,0,3,0,0\r\n"), true, 0, 0},
        {"absent node 0", reply("C:0,R,0,3,0,0\r\n"), false, 0, 0},
        {"detail missing", reply("C:1,R,0,3,0\r\n"), false, 3, 0},
        {"letter only", reply("C:\r\nC\r\n:\r\n"), false, 0, 0},
    };
    for (const Case& c : cases) {
        qdRs232C fresh;
        for (uint32_t n = 1; n < 5; ++n) fresh.setArmed(n, QD_IO_ALL, true);
        iorig::intoRing(fresh, c.bytes);
        fresh.move();
        EXPECT_TRUE(fresh.m_bTx) << c.name;
        EXPECT_EQ(fresh.mReplyCount, 1u) << c.name;
        EXPECT_TRUE(fresh.m_bConnected) << c.name;
        EXPECT_EQ(fresh.m_bRxBad, c.bad) << c.name;
        EXPECT_EQ(fresh.mNode[1].mInserted, c.inserted) << c.name;
        EXPECT_EQ(fresh.mNode[1].mPaid, c.paid) << c.name;
    }
}

// A selector line's count is its second value; the protocol fixes nothing
// for its first, which is never read: whatever it holds, each reply's count
// is credited and echoed by the next 'C' line, reply after reply.
TEST_F(Replies, ASelectorLinesFirstValueIsNeverRead) {
    const char* const firsts[] = {"0", "-4", "x7", "", "4294967299", "12", "3"};
    for (const char* first : firsts) {
        SCOPED_TRACE(first);
        qdRs232C io;
        for (uint32_t n = 1; n < 5; ++n) io.setArmed(n, QD_IO_ALL, true);
        int32_t credited = 0;
        for (int32_t count : {3, 12, 3, 0, 7}) {
            iorig::intoRing(io, reply("C:2,R," + std::string(first) + "," + std::to_string(count) + ",0,0\r\n"));
            io.move();
            credited += count;
            EXPECT_EQ(io.mNode[2].mInserted, credited);
            EXPECT_EQ(io.mNode[2].mDevice[QD_IO_SELECTOR].mValue, count);
            EXPECT_EQ(io.getDeviceError(2, QD_IO_SELECTOR), 0);
            io.m_bTx = false;
        }
        EXPECT_EQ(io.mNode[2].mDevice[QD_IO_SELECTOR].mRefusedReplies, 0);
    }
}

// One line whose count cannot be right among good ones: that line credits
// nothing and keeps its echo, so the board reports those medals again; the
// other lines, the status line and the bad line's own state and error code
// all apply, and the reply is no malformed one.
TEST_F(Replies, ABadCountIsRefusedForItsOwnLineOnly) {
    const struct {
        const char* name;
        const char* line;   // station 1 (node 2), error code 1
    } cases[] = {
        {"negative", "C:2,E,0,-1,1,0"},
        {"not a number", "C:2,E,0,x7,1,0"},
        {"digits then junk", "C:2,E,0,7x,1,0"},
        {"empty", "C:2,E,0,,1,0"},
        {"past 32 bits", "C:2,E,0,4294967299,1,0"},
        {"more digits than 32 bits hold", "C:2,E,0,00000000000000000000012,1,0"},
        {"above 9999", "C:2,E,0,10000,1,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdRs232C io;
        for (uint32_t n = 1; n < 5; ++n) io.setArmed(n, QD_IO_ALL, true);
        iorig::intoRing(io, reply("C:2,R,0,4,0,0\r\nH:1,S,0,0,0,0\r\n"));
        io.move();
        ASSERT_EQ(io.mNode[2].mInserted, 4);
        io.setHopperPayout(1, 6, false);
        io.prepareCommands();
        ASSERT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mCommand, 'R');
        io.m_bTx = false;
        iorig::intoRing(io, reply("S:3,R,0,0,3,FFDF,0,20\r\nH:1,R,6,2,0,0\r\nC:1,R,0,3,0,0\r\n" + std::string(c.line) +
                                  "\r\nC:3,R,0,9999,0,0\r\nC:4,R,0,150,0,0\r\n"));
        io.move();
        EXPECT_FALSE(io.m_bRxBad);
        EXPECT_EQ(io.mNode[1].mInserted, 3);
        EXPECT_EQ(io.mNode[3].mInserted, 9999);
        EXPECT_EQ(io.mNode[4].mInserted, 150);
        EXPECT_EQ(io.mNode[4].mDevice[QD_IO_SELECTOR].mValue, 150);
        EXPECT_EQ(io.mNode[3].mPressEdge, 0x20u);
        EXPECT_EQ(io.mNode[3].mLevel, 0xFFDFu);
        // The bad line: nothing credited, the echo as it was, its state and error taken.
        EXPECT_EQ(io.mNode[2].mInserted, 4);
        EXPECT_EQ(io.mNode[2].mDevice[QD_IO_SELECTOR].mValue, 4);
        EXPECT_EQ(io.mNode[2].mDevice[QD_IO_SELECTOR].mReplyState, 'E');
        EXPECT_EQ(io.getDeviceError(2, QD_IO_SELECTOR), 106);
        EXPECT_EQ(io.mNode[2].mDevice[QD_IO_SELECTOR].mRefusedReplies, 1);
        // The hopper of another station took its line too.
        EXPECT_EQ(io.mNode[1].mPaid, 2);
        EXPECT_EQ(io.mNode[1].mPayoutReported, 2);
    }
}

// A hopper that reports more paid than it was asked (over-pay, runaway):
// its state and error apply, no more than the count is paid, and the rest
// is recorded once.
TEST_F(Replies, PaidAboveTheCountPaysTheCountAndRecordsTheRest) {
    QdIoStationRecord& r = io.mNode[1];
    io.setHopperPayout(1, 10, false);
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    ASSERT_EQ(r.mDevice[QD_IO_HOPPER].mValue, 10);
    const struct {
        const char* line;
        int32_t paid, overPaid, remaining, error;
    } steps[] = {
        {"H:1,R,10,6,0,0", 6, 0, 10, 0},
        {"H:1,R,10,11,0,0", 10, 1, 10, 0},     // still running, one too many
        {"H:1,E,10,12,4,0", 10, 2, 0, 104},    // over-pay: stopped in error
        {"H:1,E,10,12,4,0", 10, 2, 0, 104},    // the same line again: about the last request
        {"H:1,S,0,0,0,0", 10, 2, 0, 0},        // cleared
        {"H:1,E,0,5,3,0", 10, 7, 0, 103},      // runaway while idle: nothing was asked
        {"H:1,E,0,5,3,0", 10, 7, 0, 103},
        {"H:1,E,0,10000,3,0", 10, 7, 0, 103},  // beyond any over-pay: refused, its error kept
        {"H:1,S,0,0,0,0", 10, 7, 0, 0},
    };
    for (const auto& s : steps) {
        io.m_bTx = false;
        take(reply(std::string(s.line) + "\r\n"));
        EXPECT_EQ(r.mPaid, s.paid) << s.line;
        EXPECT_EQ(r.mOverPaid, s.overPaid) << s.line;
        EXPECT_EQ(r.mPayoutRemaining, s.remaining) << s.line;
        EXPECT_EQ(io.getDeviceError(1, QD_IO_HOPPER), s.error) << s.line;
    }
    EXPECT_EQ(r.mDevice[QD_IO_HOPPER].mCommand, 'S');
    // A payout above 9999 medals (the credit allows 10998) still counts.
    io.setHopperPayout(1, 10500, false);
    io.prepareCommands();
    ASSERT_EQ(r.mDevice[QD_IO_HOPPER].mValue, 10500);
    io.m_bTx = false;
    take(reply("H:1,S,10500,10500,0,0\r\n"));
    EXPECT_EQ(r.mPaid, 10 + 10500);
    EXPECT_EQ(r.mPayoutRemaining, 0);
}

// A count refused reply after reply raises the device's error within the
// limit, while every other line keeps applying; a good count clears it.
TEST_F(Replies, ACountRefusedReplyAfterReplyRaisesTheDeviceError) {
    const struct {
        const char* name;
        uint32_t device;
        const char* bad;
        const char* good;
    } cases[] = {
        {"selector", QD_IO_SELECTOR, "C:3,R,0,-5,0,0", "C:3,R,0,0,0,0"},
        {"hopper", QD_IO_HOPPER, "H:3,S,0,x,0,0", "H:3,S,0,0,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdRs232C io;
        for (uint32_t n = 1; n < 5; ++n) io.setArmed(n, QD_IO_ALL, true);
        auto send = [&](const std::string& lines) {
            io.m_bTx = false;
            iorig::intoRing(io, reply(lines));
            io.move();
        };
        for (int32_t i = 1; i <= qdRs232C::kRefusalLimit; ++i) {
            EXPECT_EQ(io.getDeviceError(3, c.device), 0) << i;
            send(std::string(c.bad) + "\r\nC:1,R,0,1,0,0\r\n");
            if (i == 10) send("C:1,R,0,1,0,0\r\n");   // a reply without the line changes nothing
        }
        EXPECT_EQ(io.getDeviceError(3, c.device), 107);
        EXPECT_EQ(io.mNode[3].mDevice[c.device].mCountFault, 1);
        EXPECT_EQ(io.getDeviceError(3, c.device == QD_IO_HOPPER ? QD_IO_SELECTOR : QD_IO_HOPPER), 0);
        EXPECT_EQ(io.mNode[1].mInserted, qdRs232C::kRefusalLimit + 1);
        EXPECT_FALSE(io.m_bRxBad);
        // The board's own error code goes first while it has one.
        send(std::string(c.bad).replace(std::string(c.bad).size() - 3, 1, "2") + "\r\n");
        EXPECT_EQ(io.getDeviceError(3, c.device), c.device == QD_IO_HOPPER ? 102 : 107);
        send(std::string(c.good) + "\r\n");
        EXPECT_EQ(io.getDeviceError(3, c.device), 0);
        EXPECT_EQ(io.mNode[3].mDevice[c.device].mRefusedReplies, 0);
    }
}

TEST_F(Replies, HopperCountsOnlyRepliesAboutTheCurrentRequest) {
    io.setHopperPayout(1, 10, false);
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    ASSERT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mValue, 10);
    ASSERT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mCommand, 'R');
    struct Step {
        const char* line;
        int32_t paid, remaining, value;
        int32_t command;
    };
    const Step steps[] = {
        {"H:1,R,10,3,0,0", 3, 10, 10, 'R'},
        {"H:1,R,9,6,0,0", 3, 10, 10, 'R'},   // about another request: not counted
        {"H:1,R,10,5,0,0", 5, 10, 10, 'R'},
        {"H:1,R,10,5,0,0", 5, 10, 10, 'R'},  // repeated: nothing more
        {"H:1,S,10,10,0,0", 10, 0, 0, 'S'},
        {"H:1,S,10,10,0,0", 10, 0, 0, 'S'},  // stale once the value is 0
        {"H:1,S,0,0,0,0", 10, 0, 0, 'S'},
    };
    for (const Step& s : steps) {
        io.m_bTx = false;
        take(reply(std::string(s.line) + "\r\n"));
        EXPECT_EQ(io.mNode[1].mPaid, s.paid) << s.line;
        EXPECT_EQ(io.mNode[1].mPayoutRemaining, s.remaining) << s.line;
        EXPECT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mValue, s.value) << s.line;
        EXPECT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mCommand, s.command) << s.line;
    }
    EXPECT_EQ(io.mNode[1].mPayoutReported, 0);
    // A stop with medals left: the rest is asked again once the hopper is idle.
    io.setHopperPayout(1, 8, false);
    io.m_bTx = false;
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    io.m_bTx = false;
    take(reply("H:1,E,8,3,4,0\r\n"));
    EXPECT_EQ(io.mNode[1].mPaid, 13);
    EXPECT_EQ(io.mNode[1].mPayoutRemaining, 5);
    EXPECT_EQ(io.getDeviceError(1, QD_IO_HOPPER), 104);
    io.prepareCommands();
    EXPECT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mCommand, 'S');   // not idle while in error
    io.m_bTx = false;
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    EXPECT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mValue, 5);
    EXPECT_EQ(io.mNode[1].mDevice[QD_IO_HOPPER].mCommand, 'R');
}

// A kept run: it waits for its permit, and the board's result of it keeps
// the count on the line until the station releases it.
TEST_F(Replies, AKeptRunStartsOnItsPermitAndItsResultIsHeldUntilReleased) {
    QdIoStationRecord& r = io.mNode[1];
    QdIoDeviceBlock& h = r.mDevice[QD_IO_HOPPER];
    r.mKeepRuns = 1;
    io.setHopperPayout(1, 5000, false);
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    EXPECT_EQ(r.mKeptRun, QdIoStationRecord::KEPT_ARMED);
    EXPECT_EQ(r.mKeptCount, qdRs232C::kMaxKeptRun);   // the record holds 12 bits
    EXPECT_EQ(h.mValue, 0);
    io.prepareCommands();
    EXPECT_EQ(h.mCommand, 'S');   // no permit, no run
    r.mRunPermit = qdRs232C::kMaxKeptRun;
    io.prepareCommands();
    EXPECT_EQ(r.mKeptRun, QdIoStationRecord::KEPT_RUNNING);
    EXPECT_EQ(h.mValue, 4095);
    EXPECT_EQ(h.mCommand, 'R');
    io.buildRequest();
    struct Step {
        const char* line;
        int32_t paid, remaining, value;
        uint8_t kept;
    };
    const Step steps[] = {
        {"H:1,R,4095,40,0,0", 40, 5000, 4095, QdIoStationRecord::KEPT_RUNNING},
        {"H:1,S,4095,4095,0,0", 4095, 905, 4095, QdIoStationRecord::KEPT_HELD},
        {"H:1,S,4095,4095,0,0", 4095, 905, 4095, QdIoStationRecord::KEPT_HELD},   // again: nothing more
    };
    for (const Step& s : steps) {
        io.m_bTx = false;
        take(reply(std::string(s.line) + "\r\n"));
        EXPECT_EQ(r.mPaid, s.paid) << s.line;
        EXPECT_EQ(r.mPayoutRemaining, s.remaining) << s.line;
        EXPECT_EQ(h.mValue, s.value) << s.line;
        EXPECT_EQ(r.mKeptRun, s.kept) << s.line;
    }
    io.prepareCommands();
    EXPECT_EQ(h.mValue, 4095);   // held
    r.mReleasePermit = 1;
    io.prepareCommands();
    EXPECT_EQ(h.mValue, 0);
    EXPECT_EQ(r.mKeptRun, QdIoStationRecord::KEPT_NONE);
    io.m_bTx = false;
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();   // the rest is the next run, kept again
    EXPECT_EQ(r.mKeptRun, QdIoStationRecord::KEPT_ARMED);
    EXPECT_EQ(r.mKeptCount, 905);
    io.setHopperPayout(1, 0, false);   // stopped before it went out
    io.prepareCommands();
    EXPECT_EQ(r.mKeptRun, QdIoStationRecord::KEPT_NONE);
}

// What a board answers to a run kept over a restart, asked for with 'S'.
TEST_F(Replies, AResumedRunBooksWhatTheBoardPaidSince) {
    const struct {
        const char* line;
        int32_t paid;
        uint8_t kept;
    } cases[] = {
        {"H:1,S,10,10,0,0", 6, QdIoStationRecord::KEPT_HELD},      // it finished while the program was away
        {"H:1,S,10,7,0,0", 3, QdIoStationRecord::KEPT_HELD},       // stopped by the 'S'
        {"H:1,E,10,8,2,0", 4, QdIoStationRecord::KEPT_HELD},       // stopped in error
        {"H:1,S,0,0,0,0", 0, QdIoStationRecord::KEPT_NONE},        // it restarted too: it holds nothing
        {"H:1,R,10,9,0,0", 5, QdIoStationRecord::KEPT_RUNNING},    // still paying
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        qdRs232C link;
        for (uint32_t n = 1; n < 5; ++n) link.setArmed(n, QD_IO_ALL, true);
        ASSERT_TRUE(link.resumeHopperRun(1, 10, 4));
        EXPECT_FALSE(link.resumeHopperRun(0, 10, 4));   // the board's own node has no hopper
        // A reply before the first request says nothing of the run.
        iorig::intoRing(link, reply("H:1,S,0,0,0,0\r\n"));
        link.move();
        ASSERT_EQ(link.mNode[1].mKeptRun, QdIoStationRecord::KEPT_RUNNING);
        link.buildRequest();
        link.m_bTx = false;
        iorig::intoRing(link, reply(std::string(c.line) + "\r\n"));
        link.move();
        EXPECT_EQ(link.mNode[1].mPaid, c.paid);
        EXPECT_EQ(link.mNode[1].mKeptRun, c.kept);
        EXPECT_EQ(link.mNode[1].mPayoutRemaining, 0);
        EXPECT_TRUE(link.isHopperKept(1) == (c.kept != QdIoStationRecord::KEPT_NONE));
    }
}

// An idle line that still names the last payout's count is not applied, so
// the next payout must not count its medals against the last one's total.
TEST_F(Replies, ANewPayoutCountsFromNothingPaid) {
    QdIoStationRecord& r = io.mNode[1];
    io.setHopperPayout(1, 10, false);
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    const char* lines[] = {"H:1,R,10,10,0,0", "H:1,S,10,10,0,0", "H:1,S,10,0,0,0"};
    for (const char* line : lines) {
        io.m_bTx = false;
        take(reply(std::string(line) + "\r\n"));
    }
    ASSERT_EQ(r.mPaid, 10);
    io.setHopperPayout(1, 5, false);
    io.prepareCommands();
    ASSERT_EQ(r.mDevice[QD_IO_HOPPER].mValue, 5);
    ASSERT_EQ(r.mDevice[QD_IO_HOPPER].mCommand, 'R');
    const struct {
        const char* line;
        int32_t paid;
    } steps[] = {{"H:1,R,5,3,0,0", 13}, {"H:1,S,5,5,0,0", 15}};
    for (const auto& s : steps) {
        io.m_bTx = false;
        take(reply(std::string(s.line) + "\r\n"));
        EXPECT_EQ(r.mPaid, s.paid) << s.line;
    }
    EXPECT_EQ(r.mPayoutRemaining, 0);
}

TEST_F(Replies, ReplacingAPayoutWaitsForTheIdleHopper) {
    io.setHopperPayout(2, 4, false);
    EXPECT_EQ(io.mNode[2].mPayoutRemaining, 4);
    io.setHopperPayout(2, 3, false);
    EXPECT_EQ(io.mNode[2].mPayoutRemaining, 7);
    io.mNode[2].mDevice[QD_IO_HOPPER].mCommand = 'R';
    io.setHopperPayout(2, 9, true);
    EXPECT_EQ(io.mNode[2].mPayoutQueued, 9);
    EXPECT_EQ(io.mNode[2].mPayoutRemaining, 0);
    EXPECT_EQ(io.mNode[2].mDevice[QD_IO_HOPPER].mClearRequest, 1);
    EXPECT_EQ(io.mNode[2].mDevice[QD_IO_HOPPER].mCommand, 'S');
    io.prepareCommands();
    EXPECT_EQ(io.mNode[2].mPayoutQueued, 9);   // no idle reply yet
    take(reply("H:2,S,0,0,0,0\r\n"));
    io.prepareCommands();
    EXPECT_EQ(io.mNode[2].mPayoutRemaining, 9);
    EXPECT_EQ(io.mNode[2].mPayoutQueued, 0);
    EXPECT_EQ(io.mNode[2].mDevice[QD_IO_HOPPER].mValue, 9);
    io.setHopperPayout(2, 0, true);
    EXPECT_EQ(io.mNode[2].mPayoutRemaining, 0);
    EXPECT_EQ(io.mNode[2].mDevice[QD_IO_HOPPER].mClearRequest, 1);
    EXPECT_FALSE(io.setHopperPayout(5, 1, false));
    // Unarmed: counts change, commands stay.
    io.setArmed(3, QD_IO_HOPPER, false);
    io.mNode[3].mDevice[QD_IO_HOPPER].mCommand = 'R';
    io.setHopperPayout(3, 0, false);
    EXPECT_EQ(io.mNode[3].mDevice[QD_IO_HOPPER].mCommand, 'R');
}

TEST_F(Replies, SelectorCountsAreEchoedAndTakenOnce) {
    const struct {
        int32_t count;
        int32_t inserted;
    } steps[] = {{4, 4}, {0, 4}, {2, 6}, {99, 105}, {0, 105}};
    for (const auto& s : steps) {
        io.m_bTx = false;
        take(reply("C:1,R,0," + std::to_string(s.count) + ",0,0\r\n"));
        EXPECT_EQ(io.mNode[1].mInserted, s.inserted);
        EXPECT_EQ(io.mNode[1].mDevice[QD_IO_SELECTOR].mValue, s.count);   // the next 'C' line's echo
        EXPECT_EQ(io.mNode[1].mDevice[QD_IO_SELECTOR].mReplyValue2, 0);
        EXPECT_EQ(io.mNode[1].mDevice[QD_IO_SELECTOR].mReplyState, 'R');
    }
    // A reply while a request is still to go out is not taken.
    io.m_bTx = true;
    take(reply("C:1,R,0,7,0,0\r\n"));
    EXPECT_EQ(io.mNode[1].mInserted, 105);
}

// The selector line of node 1 in the request built now (a request is built
// only on an open line: the link is opened on a pseudo-terminal first).
std::string selectorLine(qdRs232C& io) {
    if (!io.isOpen()) {
        EXPECT_TRUE(io.open(1));
    }
    io.mTxQueued = 0;
    io.buildRequest();
    const std::string sent(reinterpret_cast<const char*>(io.mTx), io.mTxQueued);
    io.mTxQueued = 0;
    const size_t at = sent.find("C:1,");
    return at == std::string::npos ? "" : sent.substr(at, sent.find('\r', at) - at);
}

// Kept counts: the board reports its count until an echo takes it, newer
// medals added. Each medal is credited once however often it is reported;
// no count is echoed until it came with the selector closed and the
// station permits exactly it; a line in error and an earlier answer tell
// nothing; a count below the one credited is all new (the board took the
// echo, or forgot).
TEST_F(Replies, AKeptCountIsCreditedOnceAndEchoedOnlyClosedAndPermitted) {
    iorig::BoundLine line{1};
    QdIoStationRecord& r = io.mNode[1];
    r.mKeepCounts = 1;
    r.mDevice[QD_IO_SELECTOR].mCommand = 'R';   // the game has it open
    const struct Step {
        const char* name;
        uint8_t hold;
        int32_t permit;
        const char* sent;    // the selector line of the request before the answer
        const char* answer;  // state, count, error code
        int32_t inserted, counted;
        uint8_t pinned;
    } steps[] = {
        {"first count", 0, 0, "C:1,R,0,0", "R,0,4,0", 4, 4, 0},
        {"reported again", 0, 0, "C:1,R,0,0", "R,0,4,0", 4, 4, 0},
        {"a newer batch adds", 0, 0, "C:1,R,0,0", "R,0,9,0", 9, 9, 0},
        {"permitted but open", 0, 9, "C:1,R,0,0", "R,0,9,0", 9, 9, 0},
        {"closed", 1, 0, "C:1,S,0,0", "S,0,9,0", 9, 9, 1},
        {"closed, not permitted", 1, 0, "C:1,S,0,0", "S,0,9,0", 9, 9, 1},
        {"another count permitted", 1, 8, "C:1,S,0,0", "S,0,9,0", 9, 9, 1},
        {"in error: nothing", 1, 9, "C:1,S,9,0", "E,0,0,1", 9, 9, 0},
        {"closed again", 1, 9, "C:1,S,0,0", "S,0,9,0", 9, 9, 1},
        {"echoed and taken", 1, 9, "C:1,S,9,0", "S,0,0,0", 9, 0, 1},
        {"open again", 0, 0, "C:1,R,0,0", "R,0,2,0", 11, 2, 0},
        {"fewer than credited: all new", 0, 0, "C:1,R,0,0", "R,0,1,0", 12, 1, 0},
        // A board that reports at most 99 of what it holds says 99 again
        // once it took an echo of 99: the answer to the echo is all new.
        {"closed at the limit", 1, 0, "C:1,S,0,0", "S,0,99,0", 110, 99, 1},
        {"echoed, the limit again", 1, 99, "C:1,S,99,0", "S,0,99,0", 209, 99, 1},
        {"not echoed, the limit again", 1, 0, "C:1,S,0,0", "S,0,99,0", 209, 99, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        r.mCountHold = s.hold;
        r.mEchoPermit = s.permit;
        EXPECT_EQ(selectorLine(io), s.sent);
        io.m_bTx = false;
        take(reply(std::string("C:1,") + s.answer + ",0\r\n"));
        EXPECT_EQ(r.mInserted, s.inserted);
        EXPECT_EQ(r.mCounted, s.counted);
        EXPECT_EQ(r.mCountPinned, s.pinned);
    }
    EXPECT_EQ(r.mEchoesTaken, 3u);   // the two counts fewer than credited, the echo at the limit
    // A request that complains echoes nothing: the board takes no echo from it.
    r.mEchoPermit = 99;
    io.m_bRxBad = true;
    EXPECT_EQ(selectorLine(io), "C:1,S,0,0");
    EXPECT_EQ(selectorLine(io), "C:1,S,99,0");
    // Nor does a resend after a time-out: the request it repeats may have
    // been taken (its answer lost), and the board may hold 99 again.
    io.m_bTx = false;
    io.m_bRun = true;
    for (int i = 0; i < 30; ++i) io.move();
    ASSERT_TRUE(io.m_bTx);
    EXPECT_EQ(selectorLine(io), "C:1,S,0,0");
    // An earlier answer, crossed by a resend: its count says nothing more.
    io.m_bTx = false;
    take(reply("C:1,S,0,5,0,0\r\n"));
    EXPECT_EQ(r.mInserted, 209);
    EXPECT_EQ(r.mCounted, 99);
}

// Restarted from a record that kept 7 medals credited: the first request
// closes the selector and echoes nothing; the board's count, reported
// closed, says whether it still holds them.
TEST_F(Replies, AResumedCountIsSettledByTheBoardsClosedCount) {
    iorig::BoundLine line{1};
    const struct {
        const char* answer;
        int32_t inserted, counted;
    } cases[] = {
        {"S,0,7,0", 0, 7},    // it still holds them, nothing newer
        {"S,0,0,0", 0, 0},    // it took their echo before the restart
        {"S,0,12,0", 5, 12},  // it holds them and five more
        {"S,0,3,0", 3, 3},    // it forgot them (it restarted) and counted three
        {"E,0,0,1", 0, 7},    // in error: nothing yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        qdRs232C link;
        for (uint32_t n = 1; n < 5; ++n) link.setArmed(n, QD_IO_ALL, true);
        link.mNode[1].mDevice[QD_IO_SELECTOR].mCommand = 'R';
        ASSERT_TRUE(link.resumeSelectorCount(1, 7, true));
        ASSERT_TRUE(link.resumeSelectorCount(2, 0, true));
        EXPECT_EQ(selectorLine(link), "C:1,S,0,0");
        iorig::intoRing(link, reply(std::string("C:1,") + c.answer + ",0\r\n"));
        link.move();
        EXPECT_EQ(link.mNode[1].mInserted, c.inserted);
        EXPECT_EQ(link.mNode[1].mCounted, c.counted);
        EXPECT_EQ(link.mNode[1].mCountHold, 1);   // until the station opens it
        EXPECT_EQ(link.mNode[2].mCountHold, 0);   // nothing kept: open from the start
        EXPECT_EQ(link.mNode[2].mCountsKept, 1);
    }
}

// Counts the game has not taken yet stop at their limit instead of turning
// negative.
TEST_F(Replies, CountsNearTheirLimitStopThere) {
    QdIoStationRecord& r = io.mNode[1];
    r.mInserted = INT32_MAX - 2;
    take(reply("C:1,R,0,5,0,0\r\n"));
    EXPECT_EQ(r.mInserted, INT32_MAX);

    r.mPayoutRemaining = INT32_MAX - 1;
    io.setHopperPayout(1, 5, false);
    EXPECT_EQ(r.mPayoutRemaining, INT32_MAX);

    r.mPayoutRemaining = 10;
    io.m_bTx = false;
    take(reply("H:1,S,0,0,0,0\r\n"));
    io.prepareCommands();
    ASSERT_EQ(r.mDevice[QD_IO_HOPPER].mValue, 10);
    r.mPaid = INT32_MAX - 1;
    io.m_bTx = false;
    take(reply("H:1,R,10,3,0,0\r\n"));
    EXPECT_EQ(r.mPaid, INT32_MAX);
    EXPECT_EQ(r.mPayoutReported, 3);
}

TEST_F(Replies, CounterPulsesOnePerRunAndRearmsWhenIdle) {
    io.mNode[2].mCounterPulses = 2;
    take(reply("M:2,S,0,0,0,0\r\n"));
    io.prepareCommands();
    QdIoDeviceBlock& m = io.mNode[2].mDevice[QD_IO_COUNTER];
    EXPECT_EQ(m.mCommand, 'R');
    EXPECT_EQ(m.mValue, 2);
    const struct {
        const char* line;
        int32_t pulses, value, command;
    } steps[] = {
        {"M:2,R,2,0,0,0", 1, 1, 'S'},
        {"M:2,R,1,0,0,0", 1, 1, 'S'},   // the command is 'S' now: no second pulse
        {"M:2,S,1,1,0,0", 1, 0, 'S'},
        {"M:2,S,0,0,0,0", 1, 1, 'R'},   // idle again: the last pulse goes out
    };
    for (const auto& s : steps) {
        io.m_bTx = false;
        take(reply(std::string(s.line) + "\r\n"));
        io.prepareCommands();
        EXPECT_EQ(io.mNode[2].mCounterPulses, s.pulses) << s.line;
        EXPECT_EQ(m.mValue, s.value) << s.line;
        EXPECT_EQ(m.mCommand, s.command) << s.line;
    }
}

TEST_F(Replies, StatusLinesGiveTheWordsAndEdgesLastOneFrame) {
    take(reply("S:1,R,0,0,3,FFEF,0,10\r\n"));
    EXPECT_EQ(io.mNode[1].mLevel, 0xFFEFu);
    EXPECT_EQ(io.mNode[1].mPressEdge, 0x10u);
    EXPECT_EQ(io.mNode[1].mReleaseEdge, 0u);
    EXPECT_EQ(io.mNode[1].mPressCount, 1u);
    io.move();   // no reply in this frame
    EXPECT_EQ(io.mNode[1].mPressEdge, 0u);
    EXPECT_EQ(io.mNode[1].mLevel, 0xFFEFu);
    const struct {
        const char* line;
        uint32_t level, release, press, count;
    } cases[] = {
        {"S:2,x,1,2,3,0xFDFF,20,0", 0xFDFF, 0x20, 0, 0},
        {"S:2,x,1,2,20,FFFF,1,2", 0xFFFF, 1, 2, 1},             // more words announced than sent
        {"S:2,x,1,2,3,FFFF,1", 0xFFFFFBFF, 0, 0, 0},            // two words: nothing stored
        {"S:2,x,1,2,2,FFFF,1,2", 0xFFFFFBFF, 0, 0, 0},          // a count below three
        {"S:2,x,1,2,3,1FFFFFFFF,1,2", 0xFFFFFBFF, 0, 0, 0},     // a word past 32 bits
        {"S:2,x,1,2,3,ABCD,0,4,5,6,7", 0xABCD, 0, 4, 1},
        {"S:9,x,1,2,3,1,1,1", 0xFFFFFBFF, 0, 0, 0},
        {"S:2,1,2,3,1,1,1", 0xFFFFFBFF, 0, 0, 0},               // field c missing
    };
    for (const auto& c : cases) {
        qdRs232C fresh;
        iorig::intoRing(fresh, reply(std::string(c.line) + "\r\n"));
        fresh.move();
        EXPECT_FALSE(fresh.m_bRxBad) << c.line;
        EXPECT_EQ(fresh.mNode[2].mLevel, c.level) << c.line;
        EXPECT_EQ(fresh.mNode[2].mReleaseEdge, c.release) << c.line;
        EXPECT_EQ(fresh.mNode[2].mPressEdge, c.press) << c.line;
        EXPECT_EQ(fresh.mNode[2].mPressCount, c.count) << c.line;
    }
}

TEST_F(Replies, DeviceErrorCodesAndHopperErrorWords) {
    const struct {
        const char* line;
        uint32_t node, device;
        int32_t code;
    } cases[] = {
        {"H:1,E,0,0,1,0", 1, QD_IO_HOPPER, 101}, {"H:1,E,0,0,5,0", 1, QD_IO_HOPPER, 105},
        {"H:1,E,0,0,6,0", 1, QD_IO_HOPPER, 107}, {"H:1,E,0,0,0,0", 1, QD_IO_HOPPER, 0},
        {"H:1,S,0,0,3,0", 1, QD_IO_HOPPER, 103}, {"C:2,E,0,0,1,0", 2, QD_IO_SELECTOR, 106},
        {"C:2,E,0,0,2,0", 2, QD_IO_SELECTOR, 107}, {"M:1,E,0,0,9,0", 1, QD_IO_COUNTER, 107},
    };
    for (const auto& c : cases) {
        qdRs232C fresh;
        iorig::intoRing(fresh, reply(std::string(c.line) + "\r\n"));
        fresh.move();
        EXPECT_EQ(fresh.getDeviceError(c.node, c.device), c.code) << c.line;
    }
    qdRs232C io4;
    iorig::intoRing(io4, reply("H:4,E,0,0,2,7\r\n"));
    io4.move();
    EXPECT_EQ(gQdHopperError[3], 2);
    EXPECT_EQ(io4.mNode[4].mDevice[QD_IO_HOPPER].mErrorDetail, 7);
    iorig::intoRing(io4, reply("H:4,S,0,0,0,0\r\n"));
    io4.m_bTx = false;
    io4.move();
    EXPECT_EQ(gQdHopperError[3], 0);
    EXPECT_EQ(io4.mNode[4].mDevice[QD_IO_HOPPER].mErrorDetail, 7);   // the detail stays
    EXPECT_EQ(io4.getDeviceError(5, QD_IO_HOPPER), 0);
    EXPECT_EQ(io4.getDeviceError(1, 6), 0);
    EXPECT_FALSE(io4.setArmed(5, QD_IO_HOPPER, true));
    EXPECT_FALSE(io4.setArmed(1, 7, true));
    EXPECT_TRUE(io4.setArmed(1, QD_IO_ALL, true));
}

TEST(BoardPresence, AbsentDevicesAreNeverCommandedNorApplied) {
    qdRs232C io;
    for (uint32_t d = 1; d < QD_IO_DEVICE_COUNT; ++d) EXPECT_EQ(io.mNode[0].mDevice[d].mAbsent, 1);
    for (uint32_t n = 1; n < 5; ++n)
        for (uint32_t d = 1; d < QD_IO_DEVICE_COUNT; ++d)
            EXPECT_EQ(io.mNode[n].mDevice[d].mAbsent, (n >= 3 && d >= QD_IO_TOWER) ? 1 : 0) << n << d;
    EXPECT_EQ(io.mNode[1].mLevel, 0xFFFFFBFFu);
    iorig::intoRing(io, reply("M:3,R,0,0,0,0\r\nH:0,R,0,0,0,0\r\n"));
    io.mNode[3].mDevice[QD_IO_COUNTER].mCommand = 'R';
    io.mNode[3].mCounterPulses = 2;
    io.move();
    EXPECT_EQ(io.mNode[3].mCounterPulses, 2);
    EXPECT_EQ(io.mNode[3].mDevice[QD_IO_COUNTER].mReplyReceived, 1);   // stored, never applied
}

} // namespace
