// The serial line units: opening the port, the receive ring and the reply
// assembly, the transmit buffer with its one write in flight, line errors.
#include "game/hardware/Wdt.h"
#include "game/hardware/cRs232C.h"
#include "game/hardware/qdRs232C.h"
#include "platform/serial/Faults.h"
#include "platform/serial/Serial.h"
#include "tools/PushRom/PushRom.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <termios.h>

namespace {

bool waitWaiting(const cRs232C& u, uint32_t n) { return iorig::waitForBytes(u, n, 5000, 1000); }

std::string lineText(const cRs232C& u, int32_t end) {
    return std::string(reinterpret_cast<const char*>(u.mLine), size_t(end));
}

TEST(LineOpen, PortNumbersOutsideOneToEightAndMissingDevicesFail) {
    iorig::NoLine none(2);
    for (uint32_t n : {0u, 9u, 2u}) {
        cRs232C u;
        EXPECT_FALSE(u.open(n)) << n;
        EXPECT_EQ(u.mErrorState, uRs232CBase::ERROR_OPEN) << n;
        EXPECT_EQ(u.mPort, 0);
        EXPECT_FALSE(u.isOpen());
    }
}

TEST(LineOpen, TheConfiguredShapeReachesTheLine) {
    iorig::BoundLine line(3);
    cRs232C u;
    u.mConfigured.baudRate = 115200;
    u.mConfigured.byteSize = 7;
    u.mConfigured.parity = plat::kParityEven;
    u.mConfigured.stopBits = plat::kStopBits2;
    u.mConfigured.flags = plat::kSerialParityCheck | plat::kSerialOutX;   // the parity check and the flow control are taken
    ASSERT_TRUE(u.open(3));
    EXPECT_EQ(u.mPort, 3);
    EXPECT_EQ(u.mErrorState, 0);
    termios t;
    ASSERT_EQ(tcgetattr(line.pty.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    // A pseudo-terminal keeps 8N1 whatever it is told: the port's block says what was applied.
    plat::SerialSettings applied;
    ASSERT_TRUE(plat::serialGetSettings(u.mpHandle, &applied));
    EXPECT_EQ(applied.byteSize, 7);
    EXPECT_EQ(applied.parity, plat::kParityEven);
    EXPECT_EQ(applied.stopBits, plat::kStopBits2);
    EXPECT_EQ(applied.flags & plat::kSerialOutX, uint32_t(plat::kSerialOutX));
    EXPECT_EQ(u.mTimeouts.writeTotalConstant, 500u);
    u.close();
    EXPECT_EQ(u.mPort, 0);
    u.mConfigured.baudRate = 12345;   // no such rate: the open fails and closes
    EXPECT_FALSE(u.open(3));
    EXPECT_EQ(u.mErrorState, uRs232CBase::ERROR_OPEN);
    EXPECT_FALSE(u.isOpen());
}

// Each opener of a line the driver left with input parity checking and
// all flow control on: the firmware sender turns the parity check off and
// leaves the flow control as it was; the I/O board's and the watchdog's
// lines end with none of them.
TEST(LineOpen, DirtyLinesEndAsEachOpenerAsks) {
    std::unique_ptr<qdRs232C> board;
    const struct {
        const char* who;
        uint32_t com;
        std::function<bool()> open;
        std::function<void()> close;
        bool keepsFlowControl;
    } cases[] = {
        {"PushRom", 1,
         [] {
             plat::SerialPort* p = pushRomOpenPort("COM1");
             if (p) plat::serialClose(p);
             return p != nullptr;
         },
         [] {}, true},
        {"the I/O board's line", 1,
         [&] {
             board.reset(new qdRs232C);
             board->setBoardSettings();
             return board->open(1);
         },
         [&] { board.reset(); }, false},
        {"the watchdog's line", 2, [] { return wdtOpenPort("COM2"); }, [] { wdtShutdown(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        iorig::BoundLine line(c.com);
        termios t;
        ASSERT_EQ(tcgetattr(line.pty.master(), &t), 0);
        t.c_iflag |= INPCK | IXON | IXOFF;
        t.c_cflag |= CRTSCTS;
        ASSERT_EQ(tcsetattr(line.pty.master(), TCSANOW, &t), 0);
        ASSERT_TRUE(c.open());
        ASSERT_EQ(tcgetattr(line.pty.master(), &t), 0);
        c.close();
        EXPECT_EQ(t.c_iflag & INPCK, 0u);
        const tcflag_t flow = c.keepsFlowControl ? IXON | IXOFF : 0;
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), flow);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.keepsFlowControl);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    }
}

TEST(LineSend, TheTransmitBufferTakesWhatFitsAndOneWriteAtATime) {
    plat::ManualClock clock;
    plat::ScopedClock scoped(&clock);
    iorig::BoundLine line(4);
    cRs232C u;
    const std::string k1000(1000, 'a'), k100(100, 'b');
    EXPECT_FALSE(u.queueSend(k100.data(), 100));   // closed
    ASSERT_TRUE(u.open(4));
    EXPECT_TRUE(u.queueSend(k1000.data(), 1000));
    EXPECT_FALSE(u.queueSend(k100.data(), 100));
    EXPECT_TRUE(u.queueSend(k100.data(), 24));
    EXPECT_EQ(u.mTxState, uRs232CBase::TX_QUEUED);
    u.flushSend();
    EXPECT_EQ(u.mTxState, uRs232CBase::TX_IN_FLIGHT);
    EXPECT_EQ(u.mTxDone, 1024u);
    EXPECT_FALSE(u.queueSend("x", 1));   // in flight until the next pass sees it done
    u.flushSend();
    EXPECT_EQ(u.mTxState, uRs232CBase::TX_IDLE);
    EXPECT_EQ(u.mTxQueued, 0u);
    EXPECT_EQ(line.take(1024).size(), 1024u);

    // A line that takes nothing: the write ends at its 500 ms time-out.
    plat::serialStallWrites(4, true);
    ASSERT_TRUE(u.queueSend("stalled", 7));
    u.flushSend();
    EXPECT_EQ(u.mTxState, uRs232CBase::TX_IN_FLIGHT);
    clock.advanceMs(499);
    u.flushSend();
    EXPECT_EQ(u.mTxState, uRs232CBase::TX_IN_FLIGHT);
    EXPECT_FALSE(u.queueSend("x", 1));
    clock.advanceMs(1);
    u.flushSend();
    EXPECT_EQ(u.mTxState, uRs232CBase::TX_IDLE);
    EXPECT_TRUE(u.queueSend("x", 1));
    plat::serialStallWrites(4, false);
}

TEST(LineReceive, ASplitReplyIsCompleteOnlyInTheFrameOfItsEtx) {
    iorig::BoundLine line(5);
    cRs232C u;
    ASSERT_TRUE(u.open(5));
    const std::string reply = "/S\r\nC:1,R,0,3,0,0\r\n/E\r\n\x03";
    auto frameUntilBytes = [&](uint32_t total) {
        for (int i = 0; i < 500 && u.mReceivedBytes < total; ++i) {
            u.move();
            if (u.mReceivedBytes < total) iorig::settle(200);
        }
        return u.mReceivedBytes;
    };
    line.send(reply.substr(0, 7));
    ASSERT_EQ(frameUntilBytes(7), 7u);
    EXPECT_FALSE(u.m_bRx);
    EXPECT_EQ(u.m_nRxData, 7u);
    line.send(reply.substr(7, 10));
    ASSERT_EQ(frameUntilBytes(17), 17u);
    EXPECT_FALSE(u.m_bRx);
    line.send(reply.substr(17));
    ASSERT_EQ(frameUntilBytes(uint32_t(reply.size())), reply.size());
    EXPECT_TRUE(u.m_bRx);
    EXPECT_EQ(u.m_nRxIndex, int32_t(reply.size() - 1));
    EXPECT_EQ(lineText(u, u.m_nRxIndex), reply.substr(0, reply.size() - 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.mRxData), 16), reply.substr(0, 16));
    EXPECT_EQ(u.m_nRxData, 0u);
    u.move();
    EXPECT_FALSE(u.m_bRx);   // one frame only
    EXPECT_GE(u.mReadPasses, 3u);
}

TEST(LineReceive, FramingIsCheckedOnTheReply) {
    const struct {
        const char* name;
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"plain", "/S\r\n/E\r\n\x03", true},
        {"third slash", "/S\r\nX/\r\n/E\r\n\x03", false},
        {"one slash", "/S\r\n\x03", false},
        {"E first", "/E\r\n/S\r\n\x03", false},
        {"slash at the end", "/S/\x03", false},
        // A late reply and the answer to the resend: each framed on its own.
        {"two frames at once", "/S\r\n/E\r\n\x03/S\r\n/E\r\n\x03", true},
        {"two frames, the second with a third slash", "/S\r\n/E\r\n\x03/S\r\nX/\r\n/E\r\n\x03", false},
        {"two frames, the first without its end", "/S\r\n\x03/S\r\n/E\r\n\x03", false},
        {"junk after the frame", "/S\r\n/E\r\n\x03zz", true},
    };
    for (const auto& c : cases) {
        cRs232C u;
        iorig::intoRing(u, c.bytes);
        u.move();
        EXPECT_TRUE(u.m_bRx) << c.name;
        EXPECT_EQ(u.m_nRxIndex >= 0, c.wellFormed) << c.name;
    }
}

TEST(LineReceive, AFullLineBufferIsDroppedAndTheNextReplyTaken) {
    cRs232C u;
    iorig::intoRing(u, std::string(1000, 'x'));
    u.move();
    EXPECT_EQ(u.m_nRxData, 1000u);
    iorig::intoRing(u, std::string(24, 'y') + "/");
    u.move();
    EXPECT_FALSE(u.m_bRx);
    EXPECT_EQ(u.m_nRxData, 0u);   // 1025 bytes without an end: dropped
    EXPECT_EQ(u.mResync, 1);
    // The '/' that ended the overflow and the 'S' of the next read begin a reply.
    iorig::intoRing(u, "S\r\nC:1,R,0,2,0,0\r\n/E\r\n\x03");
    u.move();
    ASSERT_TRUE(u.m_bRx);
    EXPECT_GE(u.m_nRxIndex, 0);
    EXPECT_EQ(lineText(u, 4), "/S\r\n");

    // Junk up to an ETX while dropping: answered as one malformed reply.
    iorig::intoRing(u, std::string(1000, 'z'));
    u.move();
    iorig::intoRing(u, std::string(600, 'z'));
    u.move();
    u.move();
    EXPECT_EQ(u.mResync, 1);
    iorig::intoRing(u, "zz\x03/S\r\n/E\r\n\x03");
    u.move();
    EXPECT_TRUE(u.m_bRx);
    EXPECT_EQ(u.m_nRxIndex, -1);
    EXPECT_EQ(u.mResync, 0);
    // Never wedged: the next reply is taken whole.
    iorig::intoRing(u, "/S\r\n/E\r\n\x03");
    u.move();
    EXPECT_TRUE(u.m_bRx);
    EXPECT_GE(u.m_nRxIndex, 0);
}

TEST(LineReceive, NulBytesAreDroppedAndBurstsPurged) {
    iorig::BoundLine line(6);
    cRs232C u;
    ASSERT_TRUE(u.open(6));
    std::string withNul = "/S\r\nC:1,R,0,";
    withNul += '\0';
    withNul += "3,0,0\r\n/E\r\n\x03";
    line.send(withNul);
    for (int i = 0; i < 500 && !u.m_bRx; ++i) {
        u.move();
        if (!u.m_bRx) iorig::settle(200);
    }
    ASSERT_TRUE(u.m_bRx);
    EXPECT_EQ(lineText(u, u.m_nRxIndex), "/S\r\nC:1,R,0,3,0,0\r\n/E\r\n");
    EXPECT_EQ(u.mReceivedBytes, 25u);

    // More than 1024 bytes waiting at once are purged, not read.
    line.send(std::string(1500, 'q'));
    ASSERT_TRUE(waitWaiting(u, 1500));
    u.move();
    EXPECT_EQ(u.mReceivedBytes, 25u);
    EXPECT_EQ(u.ringCount(), 0u);
    EXPECT_EQ(u.m_nRxData, 0u);
    u.move();
    EXPECT_EQ(u.mReceivedBytes, 25u);
}

// A purge drops bytes from the middle of the reply being collected: the
// head already taken must not be joined to whatever tail comes next.
TEST(LineReceive, APurgedBurstDropsTheReplyBeingCollected) {
    iorig::BoundLine line(6);
    cRs232C u;
    ASSERT_TRUE(u.open(6));
    line.send("/S\r\nC:1,R,0,");
    for (int i = 0; i < 500 && u.mReceivedBytes < 12; ++i) {
        u.move();
        if (u.mReceivedBytes < 12) iorig::settle(200);
    }
    ASSERT_EQ(u.m_nRxData, 12u);
    line.send(std::string(1500, 'q'));
    ASSERT_TRUE(waitWaiting(u, 1500));
    u.move();   // purged
    EXPECT_FALSE(u.m_bRx);
    line.send("5,0,0\r\n/E\r\n\x03");
    for (int i = 0; i < 500 && !u.m_bRx; ++i) {
        u.move();
        if (!u.m_bRx) iorig::settle(200);
    }
    ASSERT_TRUE(u.m_bRx);
    EXPECT_EQ(u.m_nRxIndex, -1);
    // The next whole reply is taken.
    line.send("/S\r\nC:1,R,0,2,0,0\r\n/E\r\n\x03");
    u.move();
    for (int i = 0; i < 500 && !u.m_bRx; ++i) {
        iorig::settle(200);
        u.move();
    }
    ASSERT_TRUE(u.m_bRx);
    EXPECT_GE(u.m_nRxIndex, 0);
}

TEST(LineReceive, AFullRingDropsTheReplyItHoldsAndResynchronises) {
    iorig::BoundLine line(7);
    cRs232C u;
    ASSERT_TRUE(u.open(7));
    iorig::intoRing(u, std::string(1000, 'r'));   // a ring nobody has emptied
    line.send("/S\r\nC:1,R,0,1,0,0\r\n/E\r\n\x03");
    ASSERT_TRUE(waitWaiting(u, 24));
    u.readPort();
    EXPECT_EQ(u.mRingLost, 1);
    EXPECT_EQ(u.ringCount(), uRs232CBase::kRingSize - 1);
    u.assembleReply();
    EXPECT_FALSE(u.m_bRx);
    EXPECT_EQ(u.ringCount(), 0u);
    EXPECT_EQ(u.mResync, 1);
    line.send("xx/S\r\n/E\r\n\x03");
    for (int i = 0; i < 500 && !u.m_bRx; ++i) {
        u.move();
        if (!u.m_bRx) iorig::settle(200);
    }
    EXPECT_TRUE(u.m_bRx);
    EXPECT_GE(u.m_nRxIndex, 0);
}

TEST(LineErrors, EachReportedErrorIsCountedAndSetsTheState) {
    iorig::BoundLine line(8);
    using LE = uRs232CBase::LineError;
    const struct {
        uint32_t errors;
        std::vector<LE> counted;
        int32_t state;
    } cases[] = {
        {plat::kSerialErrBreak, {uRs232CBase::LE_BREAK}, 10},
        {plat::kSerialErrRxParity, {uRs232CBase::LE_RXPARITY}, 11},
        {plat::kSerialErrFrame, {uRs232CBase::LE_FRAME}, 12},
        {plat::kSerialErrRxParity | plat::kSerialErrFrame, {uRs232CBase::LE_RXPARITY}, 11},
        {plat::kSerialErrOverrun | plat::kSerialErrFrame, {uRs232CBase::LE_OVERRUN}, 10},
        {plat::kSerialErrIoe | plat::kSerialErrMode | plat::kSerialErrRxOver | plat::kSerialErrTxFull,
         {uRs232CBase::LE_IOE, uRs232CBase::LE_MODE, uRs232CBase::LE_RXOVER, uRs232CBase::LE_TXFULL},
         10},
    };
    for (const auto& c : cases) {
        cRs232C u;
        ASSERT_TRUE(u.open(8));
        u.readPort();
        EXPECT_EQ(u.m_uiErrorCount, 0u);
        plat::serialInjectLineErrors(8, c.errors);
        u.readPort();
        EXPECT_EQ(u.m_uiErrorCount, 1u);
        EXPECT_EQ(u.mErrorState, c.state);
        uint32_t total = 0;
        for (uint32_t k = 0; k < uRs232CBase::LE_COUNT; ++k) total += u.mLineErrors[k];
        EXPECT_EQ(total, c.counted.size());
        for (LE k : c.counted) EXPECT_EQ(u.mLineErrors[k], 1u);
        u.readPort();
        EXPECT_EQ(u.mErrorState, c.state);   // never reset by the line
        EXPECT_EQ(u.m_uiErrorCount, 1u);
    }
}

} // namespace
