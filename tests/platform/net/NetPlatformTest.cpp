// The network platform layer on loopback: start and clean-up, the
// broadcast setting, error mapping, cut datagrams, the interface table and
// host stand-ins, and the datagram faults' bookkeeping.
#include "platform/base/TestClock.h"
#include "platform/net/Net.h"
#include "platform/net/TestNet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace pn = plat::net;

// The address comes back in network byte order, the form the platform calls here take. Text that
// does not parse leaves the zeroed value, which is the any-address 0.0.0.0.
uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Port 0 lets the system pick one, and chosen receives it in the same form that port takes, so it
// can go straight into a second bind. A failed expectation here does not stop the helper: the
// caller gets the handle regardless and has to close it.
pn::Socket boundDatagram(uint32_t address, uint16_t port, uint16_t* chosen) {
    const pn::Socket s = pn::openSocket(false);
    EXPECT_NE(s, pn::kInvalidSocket);
    EXPECT_EQ(pn::setOption(s, pn::kNonBlocking, 1), 0);
    EXPECT_EQ(pn::setOption(s, pn::kReuseAddress, 1), 0);
    EXPECT_EQ(pn::setOption(s, pn::kBroadcast, 1), 0);
    EXPECT_EQ(pn::bindSocket(s, address, port), 0);
    pn::getSocketName(s, nullptr, chosen);
    return s;
}

// Waits up to two real seconds for a datagram.
int32_t receiveWithin(pn::Socket s, char* buffer, int32_t capacity, bool* truncated = nullptr) {
    // Real time on purpose. A test may have a ManualClock installed, which stands still while this
    // loop sleeps, so a deadline taken from it would not arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool t = false;
    for (;;) {
        const int32_t n = pn::receiveDatagram(s, buffer, capacity, nullptr, nullptr, &t);
        // Would-block is the only error that is retried. Another one, such as a reset, returns at
        // once with lastError still set for the caller, and a length of 0 counts as a datagram.
        if (n >= 0 || pn::lastError() != pn::kErrorWouldBlock || std::chrono::steady_clock::now() > deadline) {
            if (truncated) *truncated = t;
            return n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(NetPlatform, StartupCountsAndServesVersionTwoTwo) {
    // Starts are counted across the whole process, so the test compares with the count it found
    // instead of assuming 0.
    const int32_t before = pn::test::startedCount();
    uint16_t served = 0;
    EXPECT_EQ(pn::startup(pn::kVersion, &served), 0);
    EXPECT_EQ(served, 0x0202);
    EXPECT_EQ(pn::test::startedCount(), before + 1);
    // A lower served version is still a successful start: the call returns 0, reports 0x0101 and
    // needs its own clean-up.
    pn::test::serveVersion(0x0101);
    EXPECT_EQ(pn::startup(pn::kVersion, &served), 0);
    EXPECT_EQ(served, 0x0101);
    pn::test::serveVersion(0);
    pn::test::failStartup(true);
    EXPECT_EQ(pn::startup(pn::kVersion, &served), -1);
    EXPECT_EQ(pn::lastError(), pn::kErrorNotStarted);
    pn::test::failStartup(false);
    // Two starts succeeded and the failed one did not count, so two clean-ups bring the count back
    // to before.
    EXPECT_EQ(pn::cleanup(), 0);
    EXPECT_EQ(pn::cleanup(), 0);
    EXPECT_EQ(pn::test::startedCount(), before);
    // One clean-up too many fails, but that can only be tried when nobody else holds a start.
    // Otherwise the extra call would take theirs away.
    if (before == 0) {
        EXPECT_EQ(pn::cleanup(), -1);
    }
}

TEST(NetPlatform, BroadcastGoesToTheSettingsAddressAndReachesEverySocketOnThePort) {
    setenv("QD7_NET_BROADCAST", "127.255.255.255", 1);
    uint16_t served = 0;
    ASSERT_EQ(pn::startup(pn::kVersion, &served), 0);
    uint16_t port = 0, same = 0;
    const pn::Socket a = boundDatagram(0, 0, &port);
    // Binding a second socket to the port that a was given works because boundDatagram turns on
    // address reuse for both.
    const pn::Socket b = boundDatagram(0, port, &same);
    ASSERT_EQ(same, port);
    const pn::Socket sender = boundDatagram(ip("127.0.0.1"), 0, &same);
    EXPECT_EQ(pn::sendDatagram(sender, 0xFFFFFFFFu, port, "all", 3), 3);
    char buffer[8];
    EXPECT_EQ(receiveWithin(a, buffer, 8), 3);
    EXPECT_EQ(receiveWithin(b, buffer, 8), 3);
    // The second receive overwrote the buffer, so this checks the copy that b got.
    EXPECT_EQ(std::string(buffer, 3), "all");
    pn::closeSocket(a);
    pn::closeSocket(b);
    pn::closeSocket(sender);
    pn::cleanup();
    unsetenv("QD7_NET_BROADCAST");
}

TEST(NetPlatform, ARefusedDatagramIsAResetAndACutOneIsMarked) {
    uint16_t closed = 0;
    // Binding and closing at once yields a port number that was free a moment ago, so nothing
    // should be listening there.
    pn::closeSocket(boundDatagram(ip("127.0.0.1"), 0, &closed));
    uint16_t mine = 0;
    const pn::Socket s = boundDatagram(ip("127.0.0.1"), 0, &mine);
    // Connected to a closed port: the refusal comes back on a receive.
    EXPECT_EQ(pn::connectSocket(s, ip("127.0.0.1"), closed), 0);
    // The refusal arrives after the send, as a pending error on the connected socket, so the
    // receive is where it is checked.
    pn::sendDatagram(s, ip("127.0.0.1"), closed, "x", 1);
    char buffer[16];
    EXPECT_EQ(receiveWithin(s, buffer, 16), -1);
    EXPECT_EQ(pn::lastError(), pn::kErrorConnectionReset);
    pn::closeSocket(s);

    uint16_t port = 0;
    const pn::Socket r = boundDatagram(ip("127.0.0.1"), 0, &port);
    const pn::Socket w = boundDatagram(ip("127.0.0.1"), 0, &mine);
    pn::sendDatagram(w, ip("127.0.0.1"), port, "0123456789", 10);
    bool truncated = false;
    // Of the ten bytes four are kept and the rest are lost with the datagram: the next receive
    // starts at the next datagram, not at "4567".
    EXPECT_EQ(receiveWithin(r, buffer, 4, &truncated), 4);
    EXPECT_TRUE(truncated);
    pn::sendDatagram(w, ip("127.0.0.1"), port, "0123", 4);
    // Four bytes into room for four fill the buffer exactly and are not marked. The mark means
    // lost bytes, not a full buffer.
    EXPECT_EQ(receiveWithin(r, buffer, 4, &truncated), 4);
    EXPECT_FALSE(truncated);
    // The queue of r is empty by now, so the error code matters: it tells a rejected argument from
    // a plain would-block.
    EXPECT_EQ(pn::receiveDatagram(r, nullptr, 4, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(pn::lastError(), pn::kErrorBadArgument);
    EXPECT_EQ(pn::sendDatagram(w, ip("127.0.0.1"), port, nullptr, 3), -1);
    pn::closeSocket(r);
    pn::closeSocket(w);
}

TEST(NetPlatform, AStreamThatNeverConnectedCountsAsFailedWhenPolled) {
    const pn::Socket s = pn::openSocket(true);
    // writable starts as true so that the check below proves the call cleared it.
    bool writable = true, failed = false;
    int32_t pending = 0;
    pn::setOption(s, pn::kNonBlocking, 1);
    const int32_t n = pn::pollWriteOrError(s, &writable, &failed, &pending);
    // A poll may report nothing or flag the socket. Both pass, but a flagged socket must come back
    // as failed, and writable must be false either way.
    EXPECT_GE(n, 0);
    EXPECT_FALSE(writable);
    if (n > 0) {
        EXPECT_TRUE(failed);
    }
    pn::closeSocket(s);
}

TEST(NetPlatform, TheSystemsInterfaceTableReads) {
    // A null array with no room only asks for the row count, which sizes the array for the second
    // call.
    const int32_t n = pn::interfaceTable(nullptr, 0);
    ASSERT_GE(n, 0);
    // The spare row keeps data() pointing at real storage even when the system lists no interface.
    std::vector<pn::Interface> rows(size_t(n) + 1);
    EXPECT_EQ(pn::interfaceTable(rows.data(), n), n);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_LE(rows[size_t(i)].physicalLength, 8u);
        pn::Interface again;
        EXPECT_EQ(pn::interfaceEntry(rows[size_t(i)].index, &again), 0);
        EXPECT_EQ(again.index, rows[size_t(i)].index);
    }
}

TEST(NetPlatform, StandInsForTheTableTheHostAndTheProcess) {
    pn::Interface rows[2];
    // Indices 1 and 9 differ from the row positions 0 and 1, so a lookup that mixed up the two
    // would be caught.
    rows[0].index = 1;
    rows[1].index = 9;
    rows[1].physicalLength = 6;
    rows[1].physicalAddress[0] = 0x02;
    rows[1].operational = true;
    pn::test::setInterfaces(rows, 2);
    pn::Interface out[4];
    EXPECT_EQ(pn::interfaceTable(out, 1), 2);   // the whole count, one row filled
    EXPECT_EQ(out[0].index, 1u);
    pn::Interface e;
    ASSERT_EQ(pn::interfaceEntry(9, &e), 0);
    EXPECT_TRUE(e.operational);
    // Changes the one row in place; the next lookup by index sees it without the table being set
    // again.
    pn::test::setInterfaceOperational(9, false);
    pn::interfaceEntry(9, &e);
    EXPECT_FALSE(e.operational);
    EXPECT_EQ(pn::interfaceEntry(3, &e), -1);
    pn::test::failInterfaceTable(true);
    EXPECT_EQ(pn::interfaceTable(nullptr, 0), -1);
    pn::test::failInterfaceTable(false);
    pn::test::setInterfaces(nullptr, 0);

    const uint32_t addresses[] = {ip("127.0.1.1"), ip("10.0.0.4")};
    pn::test::setHost("cabinet-7", addresses, 2);
    char name[64];
    ASSERT_EQ(pn::hostName(name, sizeof name), 0);
    EXPECT_STREQ(name, "cabinet-7");
    // The name needs nine characters and a terminator, ten bytes in all.
    EXPECT_EQ(pn::hostName(name, 4), -1);   // does not fit
    uint32_t got[4] = {};
    EXPECT_EQ(pn::hostAddresses(name, got, 4), 2);
    EXPECT_EQ(got[1], ip("10.0.0.4"));
    // Unlike interfaceTable, which returned the whole count of 2 with room for one row, this
    // returns the number of addresses it stored.
    EXPECT_EQ(pn::hostAddresses(name, got, 1), 1);
    // A count of -1 makes the address lookup fail while a host name is still set, which is a
    // different case from failHostName.
    pn::test::setHost("cabinet-7", nullptr, -1);
    EXPECT_EQ(pn::hostAddresses(name, got, 4), -1);
    pn::test::failHostName(true);
    EXPECT_EQ(pn::hostName(name, sizeof name), -1);
    pn::test::failHostName(false);
    pn::test::setHost(nullptr, nullptr, 0);
    EXPECT_EQ(pn::hostName(name, sizeof name), 0);   // the system's again

    // Only the address of this int is used, as a handle that is not null. It is no Window and must
    // not be read as one.
    int windowStandIn = 0;
    auto* w = reinterpret_cast<const plat::Window*>(&windowStandIn);
    EXPECT_EQ(pn::windowThreadProcessId(nullptr), 0u);
    EXPECT_EQ(pn::windowThreadProcessId(w), uint32_t(getpid()));
    pn::test::setProcessId(77);
    EXPECT_EQ(pn::windowThreadProcessId(w), 77u);
    pn::test::setProcessId(0);
}

TEST(NetPlatform, TimeFollowsTheInjectedClock) {
    // The clock counts nanoseconds, so this start is 0xFFFFFFFF milliseconds, the last value 32
    // bits can hold. Two more wrap it to 1, and an unsigned difference still gives 1 - 0xFFFFFFFF
    // = 2.
    plat::ManualClock c(0xFFFFFFFFull * 1000000ull);
    plat::ScopedClock use(&c);
    EXPECT_EQ(pn::timeMs(), 0xFFFFFFFFu);
    c.advanceMs(2);
    EXPECT_EQ(pn::timeMs(), 1u);
}

TEST(NetPlatform, HeldDatagramsLeaveWithTheirSocketOrTheirTime) {
    plat::ManualClock c;
    plat::ScopedClock use(&c);
    uint16_t port = 0, mine = 0;
    const pn::Socket r = boundDatagram(ip("127.0.0.1"), 0, &port);
    const pn::Socket w = boundDatagram(ip("127.0.0.1"), 0, &mine);
    pn::test::Faults late;
    late.delayMs = 100;
    // Faults are keyed by the destination port. The sender still sees its byte count returned, and
    // only heldCount shows that the datagram has not left.
    pn::test::setFaults(port, late);
    EXPECT_EQ(pn::sendDatagram(w, ip("127.0.0.1"), port, "a", 1), 1);
    EXPECT_EQ(pn::test::heldCount(), 1);
    pn::closeSocket(w);   // its held datagram goes with it
    EXPECT_EQ(pn::test::heldCount(), 0);
    const pn::Socket w2 = boundDatagram(ip("127.0.0.1"), 0, &mine);
    pn::sendDatagram(w2, ip("127.0.0.1"), port, "b", 1);
    // The delay is inclusive: a datagram held for 100 ms is due at exactly 100. Reading 'b' first
    // also proves that 'a' was discarded on close and not sent.
    c.advanceMs(100);
    pn::test::flushDelayed();
    EXPECT_EQ(pn::test::heldCount(), 0);
    char buffer[4];
    EXPECT_EQ(receiveWithin(r, buffer, 4), 1);
    EXPECT_EQ(buffer[0], 'b');
    pn::test::Faults swap;
    swap.reorder = true;
    pn::test::setFaults(port, swap);
    // A lone datagram has no successor to change places with, so it stays held until the faults
    // are cleared.
    pn::sendDatagram(w2, ip("127.0.0.1"), port, "1", 1);
    EXPECT_EQ(pn::test::heldCount(), 1);
    pn::test::clearFaults();
    EXPECT_EQ(pn::test::heldCount(), 0);
    // A vanished port: the sockets on it keep a handle that is bound nowhere.
    pn::test::vanish(port);
    // Starts at 1 so that the 0 below must have been written by the call.
    uint16_t now = 1;
    pn::getSocketName(r, nullptr, &now);
    EXPECT_EQ(now, 0);
    // The handle stays usable after its port is gone: a receive finds nothing waiting instead of
    // reporting a broken socket.
    EXPECT_EQ(pn::receiveDatagram(r, buffer, 4, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(pn::lastError(), pn::kErrorWouldBlock);
    pn::closeSocket(r);
    pn::closeSocket(w2);
}

} // namespace
