// The connection service on loopback: peers sharing one socket, the
// seventeenth refused, the socket closed with the last peer, unknown
// senders dropped, a flood read in bounded passes, and the failure path.
#include "engine/network/KxNetConnect.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the connection service over loopback sockets and records what its listener hears. connect()
// posts a request and gives it a sequence number; the next update() carries it out and reports the
// result, and datagrams are read in update() too, so the tests follow each connect or send with an
// update. disconnect() acts at once. A peer's number is its slot, and the lowest free one is used
// again.
struct Log : KxNetConnectListener {
    void onFatal(const KxNetFatal* f) override { events.push_back("fatal " + hex(f->mNo)); }
    void onClosed() override { events.push_back("closed"); }
    void onReceive(uint32_t peer, const void* data, int32_t length) override {
        // Built with its length, so zero bytes in a datagram are kept.
        received.push_back({peer, std::string(static_cast<const char*>(data), size_t(length))});
    }
    void onConnected(uint32_t, uint32_t peer) override { events.push_back("connected " + std::to_string(peer)); }
    void onConnectFailed(uint32_t, const KxNetFatal* f) override { events.push_back("failed " + hex(f->mNo)); }
    static std::string hex(int32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", uint32_t(v));
        return b;
    }
    std::vector<std::string> events;
    std::vector<std::pair<uint32_t, std::string>> received;
};

// A local port of 0 leaves the choice of port to the system; the test asks for it afterwards with
// portOf().
KxNetPeerRecord peerAt(uint16_t remotePort, uint16_t localPort = 0) {
    KxNetPeerRecord r{};
    r.mRemote.setIPv4(nettest::ip("127.0.0.1"));
    r.mRemote.mPort = remotePort;
    r.mLocalPort = localPort;
    return r;
}

// Gives 0 without a socket, which no bound socket has as its port.
uint16_t portOf(KxNetSocket* s) {
    uint16_t port = 0;
    if (s) plat::net::getSocketName(s->getHandle(), nullptr, &port);
    return port;
}

class Connect : public testing::Test {
protected:
    // Declared before the owner, so the injected machine is in place when the context is built and
    // still there when it goes.
    nettest::NetMachine machine;
    KxNetWinsockContext owner{0};
};

TEST_F(Connect, PeersShareOneSocketUntilTheLastGoes) {
    Log log;   // outlives the service, which tells it when it goes
    KxNetWinsockConnect c(&owner);
    c.setListener(&log);
    uint32_t seq = 0;
    const KxNetPeerRecord first = peerAt(40001, 0), second = peerAt(40002, 12345);
    c.connect(&seq, &first);
    // A nonzero number means the request was accepted; a refused post writes 0.
    EXPECT_NE(seq, 0u);
    c.update();
    ASSERT_NE(c.getSocket(), nullptr);
    KxNetSocket* shared = c.getSocket();
    c.connect(&seq, &second);   // its local port is not bound: the socket exists
    c.update();
    EXPECT_EQ(c.getSocket(), shared);
    EXPECT_NE(portOf(shared), 12345);
    EXPECT_TRUE(c.isConnected(0));
    EXPECT_TRUE(c.isConnected(1));
    EXPECT_FALSE(c.isConnected(2));
    // 99 lies beyond the sixteen slots and must be answered with false, just as the free slot 2
    // is.
    EXPECT_FALSE(c.isConnected(99));
    c.disconnect(0);
    EXPECT_NE(c.getSocket(), nullptr);
    // The socket goes within this call, with no update between, because no slot is in use any
    // more.
    c.disconnect(1);
    EXPECT_EQ(c.getSocket(), nullptr);
    c.connect(&seq, &first);
    c.update();
    EXPECT_NE(c.getSocket(), nullptr);
    // Disconnecting adds no event. The third entry is 0 again because the new peer took the freed
    // first slot.
    EXPECT_EQ(log.events, (std::vector<std::string>{"connected 0", "connected 1", "connected 0"}));
}

TEST_F(Connect, TheSeventeenthPeerIsRefused) {
    Log log;   // outlives the service, which tells it when it goes
    KxNetWinsockConnect c(&owner);
    c.setListener(&log);
    // Each request is carried out before the next is posted, so event i belongs to peer i: 0 to 15
    // fill the slots and the last one finds none.
    for (uint16_t i = 0; i < 17; ++i) {
        uint32_t seq = 0;
        const KxNetPeerRecord r = peerAt(uint16_t(41000 + i));
        c.connect(&seq, &r);
        c.update();
    }
    ASSERT_EQ(log.events.size(), 17u);
    EXPECT_EQ(log.events[15], "connected 15");
    EXPECT_EQ(log.events[16], "failed 80030001");
}

TEST_F(Connect, DataFromPeersOnlyAndABoundedPass) {
    Log la, lb;
    KxNetWinsockConnect a(&owner), b(&owner);
    a.setListener(&la);
    b.setListener(&lb);
    uint32_t seq = 0;
    // Each side needs the other's port before it can name it as a peer. So a first connects to
    // port 0 just to get a socket, b aims at that socket's port, and a then connects again to b's.
    KxNetPeerRecord toB = peerAt(0);
    a.connect(&seq, &toB);
    a.update();
    const uint16_t portA = portOf(a.getSocket());
    const KxNetPeerRecord toA = peerAt(portA);
    b.connect(&seq, &toA);
    b.update();
    const uint16_t portB = portOf(b.getSocket());
    // Takes a's last peer and so closes its socket, which frees portA for the bind that follows.
    a.disconnect(0);
    toB = peerAt(portB, portA);
    a.connect(&seq, &toB);   // again, now knowing b's port
    a.update();
    // b knows its peer by portA; from another port a's data would be dropped like a stranger's.
    ASSERT_EQ(portOf(a.getSocket()), portA);
    EXPECT_GT(a.send(0, "hello", 5), 0);
    // A single update with no wait: the test counts on loopback having delivered the datagram by
    // the time send() returns.
    b.update();
    ASSERT_EQ(lb.received.size(), 1u);
    EXPECT_EQ(lb.received[0], std::make_pair(0u, std::string("hello")));
    // A stranger's datagram is dropped.
    KxNetSocket stranger;
    KxNetAddress any{};
    any.setIPv4(nettest::ip("127.0.0.1"));
    ASSERT_EQ(stranger.bind(&any), 1);
    KxNetAddress dst{};
    dst.setIPv4(nettest::ip("127.0.0.1"));
    dst.mPort = portB;
    stranger.send(&dst, "who", 3);
    b.update();
    EXPECT_EQ(lb.received.size(), 1u);
    // A flood is read 64 datagrams an update.
    for (int i = 0; i < 150; ++i) a.send(0, "x", 1);
    b.update();
    EXPECT_EQ(lb.received.size(), 1u + 64u);
    // The second pass takes another 64 and the third the remaining 22: 1 + 64 + 64 + 22 = 151.
    b.update();
    b.update();
    EXPECT_EQ(lb.received.size(), 151u);
    // Slot 16 is out of range and slot 5 is empty; both give 0, with no error code.
    EXPECT_EQ(a.send(16, "x", 1), 0);
    EXPECT_EQ(a.send(5, "x", 1), 0);
}

TEST_F(Connect, WithoutAnOwnerItFailsAndCloses) {
    Log log;
    KxNetWinsockConnect c(nullptr);
    c.setListener(&log);
    // Begins at 7 so that the 0 afterwards shows it was written.
    uint32_t seq = 7;
    const KxNetPeerRecord r = peerAt(40001);
    c.connect(&seq, &r);   // refused at posting
    EXPECT_EQ(seq, 0u);
    c.update();
    c.update();
    // The refused request is reported from within connect(); the updates then bring the service's
    // own failure and its closing, once each.
    EXPECT_EQ(log.events, (std::vector<std::string>{"failed 80030008", "fatal 80030008", "closed"}));
    EXPECT_EQ(c.send(0, "x", 1), KxNetConnect::kFatalNoOwner);
    EXPECT_EQ(c.getFailurePhase(), 3);
}

} // namespace
