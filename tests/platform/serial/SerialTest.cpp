/*
 * Exercises the serial port layer against pseudo-terminals: a test plays the device on the master
 * side while the layer opens the slave as a COM port. Line creates the pair and publishes the
 * slave's path in the environment, so it has to exist before serialOpen is called and should
 * outlive the port. Bytes sent on the master are awaited with waitWaiting and then read through
 * the port; bytes written by the port are collected with drain. Stalls and line errors are
 * injected by port number, not by handle, so a test that stalls a port has to release it again.
 * Overlapped write time-outs run on an injected clock, while the synchronous calls are measured in
 * real time.
 */
#include "platform/base/TestClock.h"
#include "platform/serial/Faults.h"
#include "platform/serial/Serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace plat;

// Reads the system's monotonic clock directly, so an injected clock has no influence on it. As an
// example, 5 s and 250000000 ns give 5250.0.
double realMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A pseudo-terminal whose slave a COM port opens through QD7_COM<n>.
struct Line {
    int master = -1;
    std::string slave;
    uint32_t com;
    // grantpt and unlockpt have to come before anyone opens the slave, which is refused while the
    // pair is locked. The environment variable is set last, when the path is known.
    explicit Line(uint32_t n) : com(n) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        char name[128];
        ptsname_r(master, name, sizeof name);
        slave = name;
        // The pair shares one set of terminal settings, so making them raw through the master also
        // covers the slave. Otherwise the terminal would echo input and translate line ends, and
        // the byte comparisons would fail.
        termios t;
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        // Without this the read loop in drain would block once the pending bytes are used up,
        // instead of ending.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        setenv(("QD7_COM" + std::to_string(n)).c_str(), slave.c_str(), 1);
    }
    // The variable goes as well, so that a later test cannot open this port number through a stale
    // path.
    ~Line() {
        unsetenv(("QD7_COM" + std::to_string(com)).c_str());
        close(master);
    }
    std::string name() const { return "COM" + std::to_string(com); }
    // A failed assertion leaves only this method, not the calling test, which would then fail on
    // the bytes that did not arrive.
    void send(const std::string& bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Everything the port wrote, waiting a little for it to come through.
    std::string drain(size_t want = 1, int waitMs = 500) const {
        std::string out;
        // waited counts turns of up to 2 ms each, so the default allows 250 of them. Each turn
        // takes whatever is there, so the result can be longer than want; after a time-out it is
        // shorter and the caller's comparison fails.
        for (int waited = 0; waited < waitMs && out.size() < want; waited += 2) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 2);
            char buf[4096];
            ssize_t n;
            while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        }
        return out;
    }
};

// Waits (real time, bounded) until the port reports this many bytes waiting.
uint32_t waitWaiting(SerialPort* p, uint32_t want) {
    SerialStatus st;
    // Gives up after 500 turns of about 1 ms and returns the last count, short or not, so the
    // caller has to check it.
    for (int i = 0; i < 500; ++i) {
        serialClearErrors(p, nullptr, &st);
        if (st.inQueue >= want) return st.inQueue;
        usleep(1000);
    }
    return st.inQueue;
}

TEST(SerialNames, OnlyComOneToEightOpen) {
    // Number 0 means no port. Case is ignored and the device prefix is accepted, but the rest must
    // match in full: "COM10" must not pass as COM1 followed by something, nor "COM1 " with its
    // trailing space.
    const struct {
        const char* name;
        uint32_t number;
    } cases[] = {{"COM1", 1},  {"COM8", 8},      {"com3", 3},    {"\\\\.\\COM2", 2}, {"COM0", 0},
                 {"COM9", 0},  {"COM10", 0},     {"COM", 0},     {"LPT1", 0},        {"/dev/ttyS0", 0},
                 {"COM1 ", 0}, {"..\\COM1", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(serialPortNumber(c.name), c.number) << c.name;
    EXPECT_EQ(serialPortNumber(nullptr), 0u);
    EXPECT_EQ(serialOpen("COM9", 0), nullptr);
    // This device exists and can be opened, so the refusal comes from its name, not from a missing
    // file.
    EXPECT_EQ(serialOpen("/dev/ptmx", 0), nullptr);
}

TEST(SerialOpen, NeedsATerminalAndIsExclusive) {
    setenv("QD7_COM5", "/nonexistent/port", 1);
    EXPECT_EQ(serialOpen("COM5", 0), nullptr);
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char file[] = "/tmp/qd7serialXXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    setenv("QD7_COM5", file, 1);
    EXPECT_EQ(serialOpen("COM5", 0), nullptr);   // a plain file is no line
    close(fd);
    unlink(file);
    unsetenv("QD7_COM5");

    Line line(4);
    SerialPort* p = serialOpen("COM4", kSerialOverlapped);
    ASSERT_NE(p, nullptr);
    // The second open fails while p holds the port, even though it asks for a different mode.
    EXPECT_EQ(serialOpen("COM4", 0), nullptr);
    serialClose(p);
    p = serialOpen("COM4", 0);   // free again once closed
    EXPECT_NE(p, nullptr);
    serialClose(p);
}

// A line whose driver left input parity checking and every kind of flow
// control on: the open keeps them and reports them, and a block that asks
// for none takes each of them off.
TEST(SerialSettings, TheLinesParityCheckAndFlowControlAreReportedKeptAndClearedOnRequest) {
    Line line(2);
    termios dirty;
    ASSERT_EQ(tcgetattr(line.master, &dirty), 0);
    dirty.c_iflag |= INPCK | IXON | IXOFF;
    dirty.c_cflag |= CRTSCTS;
    // Set through the master before the open, so that the port finds these flags already on its
    // line.
    ASSERT_EQ(tcsetattr(line.master, TCSANOW, &dirty), 0);
    SerialPort* p = serialOpen(line.name().c_str(), 0);
    ASSERT_NE(p, nullptr);
    termios t;
    ASSERT_EQ(tcgetattr(line.master, &t), 0);
    EXPECT_EQ(t.c_iflag & (INPCK | IXON | IXOFF), tcflag_t(INPCK | IXON | IXOFF));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);   // raw all the same
    SerialSettings s;
    ASSERT_TRUE(serialGetSettings(p, &s));
    EXPECT_EQ(s.flags & (kSerialParityCheck | kSerialOutX | kSerialInX | kSerialOutxCtsFlow),
              uint32_t(kSerialParityCheck | kSerialOutX | kSerialInX | kSerialOutxCtsFlow));
    // The RTS mode is a field of several bits, not a single flag, so it is masked and shifted down
    // before it is compared. Hardware flow control on the line reads back as the handshake mode.
    EXPECT_EQ((s.flags & kSerialRtsMask) >> kSerialRtsShift, uint32_t(kLineHandshake));
    // Each row names the flags to clear and the terminal bits that must then be gone. CRTSCTS
    // covers both directions with one bit, so the last row clears the CTS flag and the RTS field
    // together.
    const struct {
        uint32_t cleared;
        tcflag_t iflagGone, cflagGone;
    } cases[] = {
        {kSerialParityCheck, INPCK, 0},
        {kSerialOutX, IXON, 0},
        {kSerialInX, IXOFF, 0},
        {kSerialOutxCtsFlow | kSerialRtsMask, 0, CRTSCTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleared);
        // Restoring the full set first makes each row independent: a bit cleared by the previous
        // row would otherwise still be off and hide a mistake.
        ASSERT_TRUE(serialSetSettings(p, s));   // everything back on
        SerialSettings off = s;
        off.flags &= ~c.cleared;
        ASSERT_TRUE(serialSetSettings(p, off));
        ASSERT_EQ(tcgetattr(line.master, &t), 0);
        // The bits outside the row have to survive. Clearing the output X flag, for instance,
        // removes IXON but leaves INPCK and IXOFF.
        EXPECT_EQ(t.c_iflag & (INPCK | IXON | IXOFF), tcflag_t((INPCK | IXON | IXOFF) & ~c.iflagGone));
        EXPECT_EQ(t.c_cflag & CRTSCTS, tcflag_t(CRTSCTS & ~c.cflagGone));
    }
    serialClose(p);
}

TEST(SerialSettings, ShapeOfTheLineIsKeptAndUnknownRatesRefused) {
    Line line(1);
    SerialPort* p = serialOpen(line.name().c_str(), 0);
    ASSERT_NE(p, nullptr);
    SerialSettings s;
    ASSERT_TRUE(serialGetSettings(p, &s));
    EXPECT_EQ(s.flags & (kSerialOutX | kSerialInX | kSerialOutxCtsFlow), 0u);   // raw: no flow control
    s.baudRate = 115200;
    s.byteSize = 8;
    s.parity = kParityNone;
    s.stopBits = kStopBits1;
    ASSERT_TRUE(serialSetSettings(p, s));
    termios t;
    // Read from the master, so this sees what actually reached the terminal and not what the port
    // remembers.
    ASSERT_EQ(tcgetattr(line.master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    SerialSettings back;
    serialGetSettings(p, &back);
    EXPECT_EQ(back.baudRate, 115200u);

    // Each row spoils one field of a block that was accepted above: a rate with no terminal
    // constant, nine data bits, an unknown parity and an unknown stop bit value.
    const struct {
        uint32_t baud;
        uint8_t size, parity, stop;
    } refused[] = {{14400, 8, kParityNone, kStopBits1}, {115200, 9, kParityNone, kStopBits1},
                   {115200, 8, 7, kStopBits1},          {115200, 8, kParityNone, 5}};
    for (const auto& r : refused) {
        // Starting from the accepted block makes the spoiled field the only possible reason for
        // the refusal.
        SerialSettings bad = s;
        bad.baudRate = r.baud;
        bad.byteSize = r.size;
        bad.parity = r.parity;
        bad.stopBits = r.stop;
        EXPECT_FALSE(serialSetSettings(p, bad)) << r.baud << " " << int(r.size);
    }
    serialClose(p);
}

TEST(SerialRead, TakesWhatIsWaitingAndPassesEveryByteUnchanged) {
    Line line(2);
    SerialPort* p = serialOpen(line.name().c_str(), kSerialOverlapped);
    ASSERT_NE(p, nullptr);
    // These include the XON, XOFF, interrupt and delete characters, line ends and a byte with the
    // high bit set, which a terminal that is not raw may act on or alter. The length is passed
    // explicitly.
    const std::string bytes("/S\r\n\x11\x13\x03\n\x7f\xe0", 10);
    line.send(bytes);
    ASSERT_EQ(waitWaiting(p, 10), 10u);
    SerialOverlapped rec;
    char buf[16] = {};
    uint32_t got = 0;
    // A read smaller than the queue takes the first four bytes and leaves the other six for the
    // next call. The count appears both in got and in the record.
    EXPECT_EQ(serialRead(p, buf, 4, &got, &rec), kIoDone);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(rec.transferred, 4u);
    EXPECT_EQ(std::string(buf, 4), bytes.substr(0, 4));
    EXPECT_EQ(serialRead(p, buf, 16, &got, &rec), kIoDone);
    EXPECT_EQ(std::string(buf, got), bytes.substr(4));
    EXPECT_EQ(serialRead(p, buf, 16, &got, &rec), kIoDone);   // nothing waiting: done with none
    EXPECT_EQ(got, 0u);
    serialClose(p);
}

TEST(SerialRead, NulBytesAreDroppedOnlyWhenTheSettingsSaySo) {
    Line line(3);
    SerialPort* p = serialOpen(line.name().c_str(), kSerialOverlapped);
    ASSERT_NE(p, nullptr);
    // The explicit length matters: built from the literal alone, the string would end at the first
    // NUL.
    line.send(std::string("a\0b", 3));
    EXPECT_EQ(waitWaiting(p, 3), 3u);
    // The three bytes from before must go, or the wait for two below would be satisfied by them.
    serialPurge(p, kPurgeRxClear);
    SerialSettings s;
    serialGetSettings(p, &s);
    s.flags |= kSerialDiscardNul;
    ASSERT_TRUE(serialSetSettings(p, s));
    line.send(std::string("a\0\0b", 4));
    // Four bytes were sent but two are counted, so the NULs are already gone from the reported
    // queue length and not just from the read.
    ASSERT_EQ(waitWaiting(p, 2), 2u);
    char buf[8];
    uint32_t got = 0;
    SerialOverlapped rec;
    serialRead(p, buf, sizeof buf, &got, &rec);
    EXPECT_EQ(std::string(buf, got), "ab");
    serialClose(p);
}

TEST(SerialRead, PurgeDropsWhatWaits) {
    Line line(3);
    SerialPort* p = serialOpen(line.name().c_str(), kSerialOverlapped);
    ASSERT_NE(p, nullptr);
    line.send(std::string(300, 'x'));
    ASSERT_EQ(waitWaiting(p, 300), 300u);
    ASSERT_TRUE(serialPurge(p, kPurgeRxAbort | kPurgeRxClear));
    SerialStatus st;
    serialClearErrors(p, nullptr, &st);
    EXPECT_EQ(st.inQueue, 0u);
    serialClose(p);
}

TEST(SerialRead, SynchronousReadWaitsItsTotalTimeOutAndNoLonger) {
    Line line(2);
    SerialPort* p = serialOpen(line.name().c_str(), 0);
    ASSERT_NE(p, nullptr);
    SerialTimeouts t;
    // With no byte arriving, the read has to wait about 20 ms. The bounds of 15 and 500 leave room
    // for coarse timers and a busy machine.
    t.readTotalConstant = 20;
    serialSetTimeouts(p, t);
    char c = 0;
    // Starts at 9 so that the 0 below proves the call wrote the count even when it read nothing.
    uint32_t got = 9;
    double t0 = realMs();
    serialRead(p, &c, 1, &got, nullptr);
    const double ms = (realMs() - t0);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 15.0);
    EXPECT_LT(ms, 500.0);
    // The byte comes about 5 ms into a wait of up to 2000, so the read has to be woken by data and
    // not by its time-out. The thread uses line by reference and is joined before the results are
    // checked.
    std::thread late([&] {
        usleep(5000);
        line.send("Z");
    });
    t.readTotalConstant = 2000;
    serialSetTimeouts(p, t);
    serialRead(p, &c, 1, &got, nullptr);
    late.join();
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(c, 'Z');
    // No total time-out: what is waiting, at once.
    serialSetTimeouts(p, SerialTimeouts{});
    t0 = realMs();
    serialRead(p, &c, 1, &got, nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_LT((realMs() - t0), 200.0);
    serialClose(p);
}

TEST(SerialErrors, InjectedLineErrorsAreReportedOnce) {
    Line line(6);
    SerialPort* p = serialOpen(line.name().c_str(), 0);
    ASSERT_NE(p, nullptr);
    uint32_t e = 1;
    serialClearErrors(p, &e, nullptr);
    EXPECT_EQ(e, 0u);   // a pseudo-terminal counts none
    serialInjectLineErrors(6, kSerialErrFrame | kSerialErrOverrun);
    // Must not show up on port 6: errors are kept per port number.
    serialInjectLineErrors(5, kSerialErrBreak);   // another port
    serialClearErrors(p, &e, nullptr);
    EXPECT_EQ(e, kSerialErrFrame | kSerialErrOverrun);
    // Reporting the errors also clears them, so a caller has to keep the value from the first
    // call.
    serialClearErrors(p, &e, nullptr);
    EXPECT_EQ(e, 0u);
    EXPECT_TRUE(serialEscape(p, kSerialSetRts));   // no modem lines here: ignored
    EXPECT_TRUE(serialEscape(p, kSerialClrDtr));
    serialClose(p);
    serialInjectLineErrors(5, 0);
}

TEST(SerialWrite, OverlappedWriteCompletesOrTimesOutOnTheInjectedClock) {
    // The clock moves only when the test advances it, so the limits can be checked to the
    // millisecond. drain still waits in real time.
    ManualClock clock;
    ScopedClock scoped(&clock);
    Line line(7);
    SerialPort* p = serialOpen(line.name().c_str(), kSerialOverlapped);
    ASSERT_NE(p, nullptr);
    SerialTimeouts t;
    t.writeTotalConstant = 500;
    serialSetTimeouts(p, t);
    SerialOverlapped rec;
    uint32_t n = 0;
    EXPECT_EQ(serialWrite(p, "hello", 5, &n, &rec), kIoDone);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(line.drain(5), "hello");

    serialStallWrites(7, true);
    EXPECT_EQ(serialWrite(p, "stuck", 5, &n, &rec), kIoPending);
    EXPECT_EQ(rec.status.load(), kIoPending);
    SerialOverlapped other;
    // A port takes one write at a time. While rec is pending, another is refused with or without a
    // record, and the pending one is not disturbed.
    EXPECT_EQ(serialWrite(p, "x", 1, &n, &other), kIoFailed);   // one write in flight
    EXPECT_EQ(serialWrite(p, "x", 1, &n, nullptr), kIoFailed);
    clock.advanceMs(499);
    EXPECT_EQ(serialPoll(&rec), kIoPending);
    clock.advanceMs(1);
    // An overlapped write that reaches its time-out at 500 ms ends as done with 0 bytes, not as
    // failed. A caller has to look at transferred to know whether anything left.
    EXPECT_EQ(serialPoll(&rec), kIoDone);
    EXPECT_EQ(rec.transferred, 0u);
    serialStallWrites(7, false);

    // A pending write is finished by the line taking the bytes.
    serialStallWrites(7, true);
    EXPECT_EQ(serialWrite(p, "later", 5, &n, &rec), kIoPending);
    serialStallWrites(7, false);
    // The clock has not moved since the write, so this completion comes from the bytes going out
    // and not from the time-out.
    EXPECT_EQ(serialPoll(&rec), kIoDone);
    EXPECT_EQ(rec.transferred, 5u);
    EXPECT_EQ(line.drain(5), "later");

    // Closing the port ends a write in flight; its record stays readable.
    serialStallWrites(7, true);
    EXPECT_EQ(serialWrite(p, "gone", 4, &n, &rec), kIoPending);
    serialClose(p);
    // The record belongs to the caller and outlives the port, so polling it after the close gives
    // a failure instead of staying pending.
    EXPECT_EQ(serialPoll(&rec), kIoFailed);
    // The stall sticks to the port number after the handle is closed, so it still has to be lifted
    // for whoever opens the port next.
    serialStallWrites(7, false);
}

// Without a write time-out an overlapped write on a stalled line still ends:
// after a second in which the line took no byte, as a synchronous one does.
TEST(SerialWrite, OverlappedWriteWithoutATimeOutEndsOnAStalledLine) {
    ManualClock clock;
    ScopedClock scoped(&clock);
    Line line(6);
    SerialPort* p = serialOpen(line.name().c_str(), kSerialOverlapped);
    ASSERT_NE(p, nullptr);
    serialSetTimeouts(p, SerialTimeouts{});
    serialStallWrites(6, true);
    SerialOverlapped rec;
    uint32_t n = 0;
    EXPECT_EQ(serialWrite(p, "stuck", 5, &n, &rec), kIoPending);
    clock.advanceMs(999);
    EXPECT_EQ(serialPoll(&rec), kIoPending);
    clock.advanceMs(1);
    // Here the end is a failure, unlike the configured time-out above, which ends as done. The
    // limit is again inclusive: pending at 999 ms, over at 1000.
    EXPECT_EQ(serialPoll(&rec), kIoFailed);
    EXPECT_EQ(rec.transferred, 0u);
    serialStallWrites(6, false);
    // The failed write has released the port, so the same record can be used again. Draining
    // exactly "free" shows that nothing of "stuck" was left to go out later.
    EXPECT_EQ(serialWrite(p, "free", 4, &n, &rec), kIoDone);
    EXPECT_EQ(line.drain(4), "free");
    serialClose(p);
}

TEST(SerialWrite, SynchronousWriteGivesUpOnAStalledLine) {
    Line line(8);
    SerialPort* p = serialOpen(line.name().c_str(), 0);
    ASSERT_NE(p, nullptr);
    SerialTimeouts t;
    t.writeTotalConstant = 30;
    serialSetTimeouts(p, t);
    serialStallWrites(8, true);
    uint32_t n = 9;
    double t0 = realMs();
    // A synchronous write that runs out of time fails, where an overlapped one with a time-out
    // reports done with 0 bytes.
    EXPECT_EQ(serialWrite(p, "abc", 3, &n, nullptr), kIoFailed);
    EXPECT_EQ(n, 0u);
    EXPECT_LT((realMs() - t0), 500.0);
    // Without a time-out the line gets a second to take a byte.
    serialSetTimeouts(p, SerialTimeouts{});
    t0 = realMs();
    EXPECT_EQ(serialWrite(p, "abc", 3, &n, nullptr), kIoFailed);
    const double ms = (realMs() - t0);
    // The one-second limit is checked in real time, with slack below for timer rounding and above
    // for a loaded machine.
    EXPECT_GE(ms, 900.0);
    EXPECT_LT(ms, 3000.0);
    serialStallWrites(8, false);
    // Once the stall is lifted the same port works again, and a single "abc" arrives: the two
    // failed attempts queued nothing.
    EXPECT_EQ(serialWrite(p, "abc", 3, &n, nullptr), kIoDone);
    EXPECT_EQ(line.drain(3), "abc");
    serialClose(p);
}

} // namespace
