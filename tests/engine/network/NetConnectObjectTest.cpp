// The connection object over a scripted connection service: events reach
// the transport and the session, health checks leave once a second, a
// silent connection is closed after the unresponsive limit, and a peer's
// close (0x80010038) is acted on before the session hears of it.
#include "engine/network/KxNetManager.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/NetConnect.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/RemoteCall.h"
#include "tests/engine/network/NetTestSupport.h"
#include "tests/engine/network/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nNetwork::ProtocolHybrid;
using nNetwork::Transport;

// Plays the network for nNetwork::Connect. The tests call the listener that Connect has set on a
// scripted service, and Connect answers through that service, the transport's queues and the
// session. The service and the session write to one shared log, so comparing the log checks the
// order of calls across both. A connection comes up by setting its bit in the service and then
// telling the listener. Time is the machine's manual clock, and KxNetClock must be updated after
// each step before Connect can see it.
class ScriptedService : public KxNetConnect {
public:
    void update() override { ++updates; }
    // One bit for each peer, so the number must stay below 32, where the shift is still defined.
    // With connected = 2, peer 1 gives (2 >> 1) & 1 = 1 and peer 0 gives 0.
    bool isConnected(uint32_t peer) override { return (connected >> peer) & 1; }
    int32_t send(uint32_t peer, const void* data, int32_t length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        // The bytes are copied, so the test can look at them after the caller's buffer has gone.
        sent.emplace_back(peer, std::vector<uint8_t>(p, p + length));
        return length;
    }
    void disconnect(uint32_t peer) override {
        connected &= ~(1u << peer);
        log.push_back("disconnect " + std::to_string(peer));
    }
    int32_t onConnectRequest(KxNetRequest*) override { return 0; }
    KxNetConnectListener* listener() { return mpListener; }

    uint32_t connected = 0;
    int updates = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
    std::vector<std::string>& log;
    explicit ScriptedService(std::vector<std::string>& l) : KxNetConnect(nullptr), log(l) {}
};

struct SessionLog : nNetwork::Connect::SessionSide {
    std::vector<std::string>& log;
    explicit SessionLog(std::vector<std::string>& l) : log(l) {}
    // The fatal must not be null. The cast prints the negative number as the eight digits the
    // tests compare, such as 80030032.
    void dropConnection(uint32_t id, const KxNetFatal* f) override {
        char b[64];
        std::snprintf(b, sizeof b, "drop %u %08X", id, uint32_t(f->mNo));
        log.push_back(b);
    }
    void onConnected(uint32_t key, uint32_t id) override { log.push_back("connected " + std::to_string(key) + " " + std::to_string(id)); }
    void onConnectFailed(uint32_t key, const KxNetFatal*) override { log.push_back("failed " + std::to_string(key)); }
};

class ConnectObject : public testing::Test {
protected:
    void SetUp() override {
        nNetwork::setPacketKey(nettest::kPacketKey);
        // KxNetClock keeps its last reading until updated, so without this Connect and the
        // transport would begin with the time of an earlier clock.
        KxNetClock::update();
        db.mState = nNetwork::SessionDatabase::kInSession;
        transport.addProtocol(&ProtocolHybrid::DTI, 0, 1, "PROTOCOL_COMMON");
        transport.addProtocol(&ProtocolHybrid::DTI, 1, 0, "PROTOCOL_SYSTEM");
        service = new ScriptedService(log);
        connect = std::make_unique<nNetwork::Connect>(&transport, service);
        connect->setSession(&session);
        // The transport sends through the link, so Connect has to exist before this.
        transport.attach(connect->link(), &db);
    }
    void TearDown() override { nNetwork::setPacketKey(nullptr); }
    void advance(uint32_t ms) {
        machine.clock().advanceMs(ms);
        KxNetClock::update();
    }
    // The bit is set first, so a handler that asks isConnected() during onConnected already gets
    // true.
    void bring(uint32_t key, uint32_t id) {
        service->connected |= 1u << id;
        service->listener()->onConnected(key, id);
    }
    nettest::NetMachine machine;
    nettest::CaptureNetwork net;
    nNetwork::SessionDatabase db;
    Transport transport;
    std::vector<std::string> log;
    SessionLog session{log};
    ScriptedService* service = nullptr;
    // Declared last and so destroyed first, while the transport, the session and the log it works
    // with still exist.
    std::unique_ptr<nNetwork::Connect> connect;
};

TEST_F(ConnectObject, HealthChecksOnceASecondAndASilentPeerIsClosed) {
    bring(7, 0);
    bring(8, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"connected 7 0", "connected 8 1"}));
    log.clear();
    auto* system = static_cast<ProtocolHybrid*>(transport.getProtocol(1));
    // Ten steps of 100 ms end at exactly 1000 ms, which is not yet more than a second, so no check
    // may be queued.
    for (int i = 0; i < 10; ++i) {
        advance(100);
        connect->update();
    }
    // One health check per connection in the first second (at 1001 ms).
    EXPECT_EQ(system->getQueue(0)->count(), 0u);
    advance(1);
    connect->update();
    EXPECT_EQ(system->getQueue(0)->count(), 1u);
    EXPECT_EQ(system->getQueue(1)->count(), 1u);
    // Connect's update has put the checks into the queues; the transport's update turns them into
    // datagrams.
    transport.update();
    ASSERT_EQ(service->sent.size(), 2u) << "one datagram to each connection";

    // Connection 1 keeps answering; connection 0 stays silent.
    uint32_t seq = 0;
    // Ends at the first log entry. The limit of 40 rounds makes a close that does not come a
    // failed comparison instead of an endless loop.
    while (log.empty() && seq < 40) {
        advance(1000);
        nNetwork::PacketWriter w(1024);
        // A packet with the group byte and no call in it is enough to count as a sign of life for
        // connection 1. It is sealed with the key from SetUp().
        w.pushByte(Transport::kGroupDirect);
        w.mCheck.mSequence = ++seq;
        ASSERT_TRUE(w.seal());
        service->listener()->onReceive(1, w.mpData, int32_t(w.mLength));
        connect->update();
    }
    // Here the session is told first and the service disconnects after it, the reverse of what
    // happens on a peer's close.
    EXPECT_EQ(log, (std::vector<std::string>{"drop 0 80030032", "disconnect 0"}));
    // Counted from its start, connection 0's silence is 1001 + 1000n ms after n rounds. Nineteen
    // rounds make 20001, and the upper bound leaves room for one more, 21001.
    EXPECT_GE(transport.timeSinceReceive(0), 20000u);
    EXPECT_LT(transport.timeSinceReceive(0), 21002u);
    EXPECT_EQ(system->getQueue(0), nullptr) << "the connection's queue is gone";
    EXPECT_NE(system->getQueue(1), nullptr);
    EXPECT_TRUE(service->isConnected(1));
}

TEST_F(ConnectObject, APeersCloseIsActedOnBeforeTheSessionHears) {
    bring(1, 4);
    log.clear();
    const KxNetFatal other{int32_t(0x80010001u), 0, 0};
    // Any other error goes to the session alone; the service is not asked to disconnect.
    service->listener()->onError(4, &other);
    EXPECT_EQ(log, (std::vector<std::string>{"drop 4 80010001"}));
    log.clear();
    const KxNetFatal closed{nNetwork::Connect::kFatalPeerClosed, 0, 0};
    service->listener()->onError(4, &closed);
    EXPECT_EQ(log, (std::vector<std::string>{"disconnect 4", "drop 4 80010038"}));
    log.clear();
    // A failed attempt has no connection number, so the session hears of it under the key of its
    // request, 9.
    service->listener()->onConnectFailed(9, &other);
    EXPECT_EQ(log, (std::vector<std::string>{"failed 9"}));
}

TEST(ConnectObjectAlone, WithoutAServiceNothingIsDoneOrSent) {
    nettest::NetMachine machine;
    Transport transport;
    transport.addProtocol(&ProtocolHybrid::DTI, 1, 0, "PROTOCOL_SYSTEM");
    nNetwork::Connect c(&transport, nullptr);
    // Five seconds are well past the time of a health check, so one would be due if there were a
    // connection to check.
    machine.clock().advanceMs(5000);
    KxNetClock::update();
    c.update();
    c.disconnect(0);
    c.send(0, "x", 1);
    EXPECT_FALSE(c.link()->isConnected(0));
    EXPECT_EQ(static_cast<ProtocolHybrid*>(transport.getProtocol(1))->getQueue(0), nullptr);
}

} // namespace
