// Sockets on loopback: datagrams both ways, what never blocks, what is
// dropped whole, the reset that is ignored, stream connections, and the
// sticky fatal record; with injected faults every loss is no data, never a
// part of a datagram.
#include "engine/network/KxNetSocket.h"
#include "platform/net/Net.h"
#include "platform/net/TestNet.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nettest::ip;

// Runs KxNetSocket over loopback, with system sockets as the far end where the test needs full
// control of it. Most tests bind two datagram sockets to ports chosen by the system, send from one
// to the other and collect what arrives up to an "end" marker, so a lost datagram shows as a gap
// and not as a timeout. Receiving never blocks: 0 means no data and a negative value is the
// recorded failure. Faults are set by destination port and have to be cleared again, because they
// are not tied to a socket.
KxNetAddress addressOf(const char* text, uint16_t port) {
    KxNetAddress a{};
    a.setIPv4(ip(text));
    a.mPort = port;
    return a;
}

// Asks the system through the handle, because after binding to port 0 the socket's own local
// address still says 0.
uint16_t boundPort(KxNetSocket& s) {
    uint16_t port = 0;
    plat::net::getSocketName(s.getHandle(), nullptr, &port);
    return port;
}

// A datagram socket bound to 127.0.0.1 on a port the system picks.
struct Bound {
    KxNetSocket socket;
    uint16_t port = 0;
    Bound() {
        KxNetAddress a = addressOf("127.0.0.1", 0);
        // Port 0 leaves the choice to the system, so tests do not collide over fixed numbers.
        EXPECT_EQ(socket.bind(&a), 1);
        port = boundPort(socket);
    }
    KxNetAddress address() const { return addressOf("127.0.0.1", port); }
};

// What arrives within a real second, until the marker "end" has come.
std::vector<std::string> receiveUntilEnd(KxNetSocket& s, int32_t capacity = 1024) {
    std::vector<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The capacity passed in must not exceed these 2048 bytes.
    char buffer[2048];
    while (std::chrono::steady_clock::now() < deadline) {
        KxNetAddress from{};
        const int32_t n = s.receive(&from, buffer, capacity);
        // A failure stays on the socket, so further receives would only repeat it.
        if (n < 0) {
            got.push_back("fatal");
            break;
        }
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::string text(buffer, size_t(n));
        // The marker ends the wait early and is not part of the result.
        if (text == "end") break;
        got.push_back(text);
    }
    return got;
}

// Receives for a few real milliseconds, expecting nothing each time.
void expectNothingFor(KxNetSocket& s, int ms) {
    char buffer[16];
    KxNetAddress from{};
    for (int i = 0; i < ms; ++i) {
        EXPECT_EQ(s.receive(&from, buffer, 16), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Address helpers work on a socket that was never bound. Null is answered with false or null by
// the queries and ignored by the setters, and none of it makes the socket ready or fatal.
TEST(NetSocket, AddressRecords) {
    KxNetSocket s;
    KxNetAddress a = addressOf("10.1.2.3", 7);
    EXPECT_FALSE(s.isAnyAddress(nullptr));
    EXPECT_FALSE(s.isBroadcastAddress(nullptr));
    EXPECT_FALSE(s.isAnyAddress(&a));
    s.setAnyAddress(&a);
    EXPECT_TRUE(s.isAnyAddress(&a));
    EXPECT_EQ(a.mPort, 7);   // the port is left alone
    s.setBroadcastAddress(&a);
    EXPECT_TRUE(s.isBroadcastAddress(&a));
    EXPECT_EQ(a.mAddress[0], 0xFF);
    s.setAnyAddress(nullptr);
    s.setBroadcastAddress(nullptr);
    EXPECT_EQ(s.getLocalAddress(nullptr), nullptr);
    EXPECT_EQ(s.getType(), KxNetSocket::kDatagram);
    EXPECT_FALSE(s.isReady());
    EXPECT_FALSE(s.isFatal());
}

TEST(NetSocket, DatagramsGoBothWays) {
    Bound a, b;
    EXPECT_TRUE(a.socket.isReady());
    KxNetAddress local{};
    a.socket.getLocalAddress(&local);
    EXPECT_EQ(local.mPort, 0) << "the chosen port is not read back";
    char buffer[64];
    KxNetAddress from{};
    EXPECT_EQ(a.socket.receive(&from, buffer, 64), 0);   // idle
    EXPECT_FALSE(a.socket.isFatal());
    const KxNetAddress toB = b.address(), toA = a.address();
    // A successful send returns the number of bytes taken.
    EXPECT_EQ(a.socket.send(&toB, "hello", 5), 5);
    EXPECT_EQ(a.socket.send(&toB, "end", 3), 3);
    EXPECT_EQ(receiveUntilEnd(b.socket), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(b.socket.send(&toA, "back", 4), 4);
    EXPECT_EQ(b.socket.send(&toA, "end", 3), 3);
    // The sender's address comes with the data.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int32_t n = 0;
    while (n == 0 && std::chrono::steady_clock::now() < deadline) n = a.socket.receive(&from, buffer, 64);
    // The port and address come from the datagram itself, so b can be recognised by them.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(from.mPort, b.port);
    EXPECT_EQ(from.getIPv4(), ip("127.0.0.1"));
}

TEST(NetSocket, ADatagramLongerThanTheCapacityIsDroppedWhole) {
    Bound a, b;
    const KxNetAddress to = b.address();
    const std::string twenty(20, 't'), big(2000, 'b'), full(1460, 'f');
    a.socket.send(&to, twenty.data(), 20);
    a.socket.send(&to, "short", 5);
    a.socket.send(&to, big.data(), int32_t(big.size()));   // above the socket's own 1460
    a.socket.send(&to, full.data(), int32_t(full.size()));
    a.socket.send(&to, "end", 3);
    // With a capacity of 10 only "short" and the marker fit. The datagrams of 20, 1460 and 2000
    // bytes are dropped whole, with no shortened part delivered and no failure recorded.
    const auto got = receiveUntilEnd(b.socket, 10);
    EXPECT_EQ(got, (std::vector<std::string>{"short"}));
    EXPECT_FALSE(b.socket.isFatal());
    a.socket.send(&to, full.data(), int32_t(full.size()));
    a.socket.send(&to, big.data(), int32_t(big.size()));
    a.socket.send(&to, "end", 3);
    // Now the caller has room for both, yet only the 1460 bytes arrive: the socket's own limit
    // drops the 2000 whatever the capacity.
    EXPECT_EQ(receiveUntilEnd(b.socket, 2048), (std::vector<std::string>{full}));
}

TEST(NetSocket, AFullSendBufferLosesTheDatagramOnly) {
    nettest::NetMachine m;
    Bound a, b;
    const KxNetAddress to = b.address();
    plat::net::test::Faults full;
    full.sendBufferFull = true;
    // The fault belongs to the destination port, so it acts on what a sends to b.
    plat::net::test::setFaults(b.port, full);
    // 0 says that nothing was sent. It is not a failure, so the same socket can send again as soon
    // as the buffer has room.
    EXPECT_EQ(a.socket.send(&to, "lost", 4), 0);
    EXPECT_FALSE(a.socket.isFatal());
    plat::net::test::clearFaults();
    a.socket.send(&to, "kept", 4);
    a.socket.send(&to, "end", 3);
    EXPECT_EQ(receiveUntilEnd(b.socket), (std::vector<std::string>{"kept"}));
}

TEST(NetSocket, TheRefusalAfterADatagramToAClosedPortIsIgnored) {
    uint16_t closed;
    {
        // Binding and closing at the end of the scope gives a port number that was free a moment
        // ago and has no receiver now.
        Bound gone;
        closed = gone.port;
    }
    Bound a;
    // Connected, the system reports the refusal on the next receive.
    const sockaddr_in sa{AF_INET, htons(closed), {ip("127.0.0.1")}, {}};
    // Done on the raw handle, because connect on a datagram KxNetSocket is itself a failure. An
    // unconnected UDP socket would normally not be told of the refusal, and the test would show
    // nothing.
    ASSERT_EQ(::connect(a.socket.getHandle(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    const KxNetAddress to = addressOf("127.0.0.1", closed);
    a.socket.send(&to, "x", 1);
    expectNothingFor(a.socket, 50);
    EXPECT_FALSE(a.socket.isFatal());
}

// Each row provokes one failure on a freshly bound datagram socket and gives its code. Every later
// call must answer with that first code, even when its own arguments are in order.
TEST(NetSocket, FailuresStickAndReceiveAnswersWithThem) {
    struct Row {
        const char* what;
        int32_t (*act)(KxNetSocket&);
        uint32_t code;
    } rows[] = {
        {"connect on a datagram socket", [](KxNetSocket& s) { return s.connect(nullptr); }, 0x80010003u},
        {"poll on a datagram socket", [](KxNetSocket& s) { return s.pollConnect(); }, 0x80010003u},
        {"accept on a datagram socket", [](KxNetSocket& s) { return s.accept(nullptr); }, 0x80010003u},
        {"bind without an address", [](KxNetSocket& s) { return s.bind(nullptr); }, 0x80010002u},
        {"send without a destination", [](KxNetSocket& s) { return s.send(nullptr, "x", 1); }, 0x80010002u},
        {"receive without a source", [](KxNetSocket& s) {
             // A datagram waits; without a place for its sender it is lost.
             KxNetAddress self = addressOf("127.0.0.1", boundPort(s));
             // The socket sends to itself, so there is a datagram waiting when receive is called
             // without a source address.
             s.send(&self, "x", 1);
             int32_t r = 0;
             char b[4];
             for (int i = 0; i < 2000 && r == 0; ++i) {
                 r = s.receive(nullptr, b, 4);
                 if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             return r;
         }, 0x80010002u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bound b;
        EXPECT_EQ(uint32_t(r.act(b.socket)), r.code);
        EXPECT_EQ(uint32_t(b.socket.getFatalNo()), r.code);
        char buffer[8];
        KxNetAddress from{};
        EXPECT_EQ(uint32_t(b.socket.receive(&from, buffer, 8)), r.code);
        EXPECT_EQ(uint32_t(b.socket.bind(&from)), r.code);
        // On a healthy datagram socket connect gives 0x80010003. After the row "bind without an
        // address" it gives 0x80010002, which shows that the first failure is not overwritten.
        EXPECT_EQ(uint32_t(b.socket.connect(&from)), r.code);
    }
    // Binding a port another socket holds without sharing it fails.
    const int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in sa{AF_INET, 0, {ip("127.0.0.1")}, {}};
    ASSERT_EQ(::bind(raw, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    sockaddr_in got{};
    socklen_t len = sizeof got;
    getsockname(raw, reinterpret_cast<sockaddr*>(&got), &len);
    KxNetSocket s;
    KxNetAddress taken = addressOf("127.0.0.1", ntohs(got.sin_port));
    EXPECT_EQ(uint32_t(s.bind(&taken)), 0x80010035u);
    KxNetFatal f{};
    s.getFatal(&f);
    // The failed system call's -1 is kept next to its cause, so the reason can still be read after
    // the code has been returned.
    EXPECT_EQ(f.mNative, -1);
    EXPECT_NE(f.mCause, 0);
    EXPECT_FALSE(s.isReady());
    ::close(raw);
}

// For a stream, bind also starts listening. The client connects without anyone accepting, because
// the system completes connections that wait in the listener's backlog.
TEST(NetSocket, StreamsConnectPollAndListen) {
    KxNetSocket listener(KxNetSocket::kStream, 0);
    EXPECT_EQ(listener.getType(), KxNetSocket::kStream);
    KxNetAddress any = addressOf("127.0.0.1", 0);
    EXPECT_EQ(listener.bind(&any), 1);
    EXPECT_FALSE(listener.isReady());   // listening is not connected
    const uint16_t port = boundPort(listener);
    // This failure stays on the listener object, but its system socket goes on listening, so the
    // client below can still connect.
    EXPECT_EQ(uint32_t(listener.accept(nullptr)), 0x80010002u);

    KxNetSocket client(KxNetSocket::kStream, KxNetSocket::kOptionNoDelay);
    KxNetAddress to = addressOf("127.0.0.1", port);
    // 1 means that connecting has begun or is done. Only pollConnect tells when the connection
    // stands, and until then it returns 0.
    EXPECT_EQ(client.connect(&to), 1);
    KxNetAddress local{}, remote{};
    client.getLocalAddress(&local);
    client.getRemoteAddress(&remote);
    EXPECT_NE(local.mPort, 0);   // read back after connecting
    EXPECT_EQ(remote.mPort, port);
    int32_t r = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (r == 0 && std::chrono::steady_clock::now() < deadline) r = client.pollConnect();
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(client.isReady());
    EXPECT_EQ(client.connect(&to), 1);   // already connected is no failure
    char buffer[16];
    KxNetAddress from{};
    EXPECT_EQ(client.receive(&from, buffer, 16), 0);   // nothing yet
}

TEST(NetSocket, AStreamPeerThatClosesEndsTheConnection) {
    // The far end is a plain socket that accepts, sends and closes.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in sa{AF_INET, 0, {ip("127.0.0.1")}, {}};
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    sockaddr_in got{};
    socklen_t len = sizeof got;
    getsockname(server, reinterpret_cast<sockaddr*>(&got), &len);
    KxNetSocket client(KxNetSocket::kStream, 0);
    KxNetAddress to = addressOf("127.0.0.1", ntohs(got.sin_port));
    ASSERT_EQ(client.connect(&to), 1);
    // Blocks until the client's connection is there, so no polling is needed on this side.
    const int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const std::string data(3000, 'd');
    // All 3000 bytes are with the system before the peer closes, so the client must still receive
    // them in full before it hears of the end.
    ASSERT_EQ(::send(peer, data.data(), data.size(), 0), ssize_t(data.size()));
    ::close(peer);
    std::string read;
    int32_t r = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[1024];
        KxNetAddress from{};
        // The capacity of 1000 is below the 3000 sent, so at least three receives are needed. On a
        // stream the rest stays for the next call, whereas a datagram would be dropped.
        r = client.receive(&from, buffer, 1000);
        if (r < 0) break;
        if (r > 0) {
            EXPECT_LE(r, 1000);
            // A stream fills in the source too, with the address it is connected to.
            EXPECT_EQ(from.mPort, to.mPort);
            read.append(buffer, size_t(r));
        }
    }
    EXPECT_EQ(read, data) << "no byte of the stream is lost to a small capacity";
    // An orderly close by the peer is reported as a failure with its own code, and only after the
    // last byte has been read.
    EXPECT_EQ(uint32_t(r), 0x8001003Cu);
    ::close(server);
}

TEST(NetSocket, AStreamResetIsAFailure) {
    uint16_t closed;
    {
        Bound gone;
        closed = gone.port;
    }
    KxNetSocket client(KxNetSocket::kStream, 0);
    KxNetAddress to = addressOf("127.0.0.1", closed);
    // The refusal may come at once or while polling.
    int32_t r = client.connect(&to);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The 1 from connect may only mean that the attempt has begun, so it is turned into 0 to let
    // the polling loop wait for the outcome. A refusal that came at once is negative and skips the
    // loop.
    if (r == 1) r = 0;
    while (r == 0 && std::chrono::steady_clock::now() < deadline) r = client.pollConnect();
    EXPECT_EQ(uint32_t(r), 0x80010034u);
    KxNetFatal f{};
    client.getFatal(&f);
    EXPECT_NE(f.mCause, 0);
    EXPECT_FALSE(client.isReady());
}

TEST(NetSocket, InjectedFaultsLoseWholeDatagramsOnly) {
    nettest::NetMachine m;
    // Faults of the sender act when sending and are lifted before the end
    // marker; truncation acts when receiving and stays (the marker fits).
    struct Row {
        const char* what;
        // The initializers give, in order, drop, duplicate, reorder, the length to truncate to (-1
        // for none) and the delay in milliseconds.
        plat::net::test::Faults faults;
        std::vector<std::string> got;
        bool receiving;
    } rows[] = {
        {"drop", {true, false, false, -1, 0}, {}, false},
        {"duplicate", {false, true, false, -1, 0}, {"one", "one", "two", "two"}, false},
        {"reorder", {false, false, true, -1, 0}, {"two", "one"}, false},
        {"truncate to the length", {false, false, false, 3, 0}, {"one", "two"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bound a, b;
        const KxNetAddress to = b.address();
        plat::net::test::setFaults(b.port, r.faults);
        a.socket.send(&to, "one", 3);
        a.socket.send(&to, "two", 3);
        // receiving marks the truncation row, whose fault has to be in place when b reads and so
        // is not lifted here.
        if (!r.receiving) plat::net::test::setFaults(b.port, {});
        a.socket.send(&to, "end", 3);
        EXPECT_EQ(receiveUntilEnd(b.socket), r.got);
        EXPECT_FALSE(b.socket.isFatal());
        plat::net::test::clearFaults();
    }
    {
        SCOPED_TRACE("truncate with a longer datagram");
        Bound a, b;
        const KxNetAddress to = b.address();
        // "longer" has six bytes and is cut at four. It must be lost as a whole and never arrive
        // as "long", while the three bytes of "end" pass.
        plat::net::test::setFaults(b.port, {false, false, false, 4, 0});
        a.socket.send(&to, "longer", 6);
        a.socket.send(&to, "end", 3);
        EXPECT_EQ(receiveUntilEnd(b.socket), (std::vector<std::string>{}));
        plat::net::test::clearFaults();
    }
    {
        SCOPED_TRACE("delay on the injected clock");
        Bound a, b;
        const KxNetAddress to = b.address();
        plat::net::test::setFaults(b.port, {false, false, false, -1, 50});
        a.socket.send(&to, "late", 4);
        // Lifting the fault affects later sends only; "late" is already held back and keeps its 50
        // ms.
        plat::net::test::setFaults(b.port, {});
        a.socket.send(&to, "end", 3);
        EXPECT_EQ(receiveUntilEnd(b.socket), (std::vector<std::string>{}));
        // The marker has overtaken "late", which is still held.
        EXPECT_EQ(plat::net::test::heldCount(), 1);
        // One millisecond short of the delay, so flushing must leave the datagram where it is.
        m.clock().advanceMs(49);
        plat::net::test::flushDelayed();
        EXPECT_EQ(plat::net::test::heldCount(), 1);
        // The full 50 ms are reached, and no real waiting was needed because the delay runs on the
        // test's clock.
        m.clock().advanceMs(1);
        a.socket.send(&to, "end", 3);   // a send lets the due datagram go first
        EXPECT_EQ(receiveUntilEnd(b.socket), (std::vector<std::string>{"late"}));
        plat::net::test::clearFaults();
    }
    {
        SCOPED_TRACE("a peer that vanishes");
        Bound a, b;
        const KxNetAddress to = b.address();
        plat::net::test::vanish(b.port);
        a.socket.send(&to, "gone", 4);
        // Neither side learns of the loss: the receiver sees no data and no failure is recorded on
        // either socket.
        expectNothingFor(b.socket, 20);
        EXPECT_FALSE(a.socket.isFatal());
        EXPECT_FALSE(b.socket.isFatal());
    }
}

} // namespace
