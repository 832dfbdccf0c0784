// The transport on an injected clock: pacing, the sequence rule and its
// window, meters and loss, the bandwidth control tables, the MTU rule, the
// member-origin rule; and two transports over the test network's faults.
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetRandom.h"
#include "engine/network/KxNetSocket.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/Transport.h"
#include "tests/engine/network/NetTestSupport.h"
#include "tests/engine/network/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using nNetwork::ProtocolHybrid;
using nNetwork::Transport;
using nettest::CaptureNetwork;

// Records what the transport sends; ids in the mask are connected.
struct Wire : Transport::Link {
    uint32_t connected = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
    // The id is a shift count here, so it must stay below 32; with connected = 1 just connection 0
    // counts as up.
    bool isConnected(uint32_t id) override { return (connected >> id) & 1; }
    void send(uint32_t id, const void* data, uint32_t length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        // The bytes are copied, so a test can still read a datagram after the transport's call to
        // send has returned.
        sent.emplace_back(id, std::vector<uint8_t>(p, p + length));
    }
};

// Writes the table directly, without the session's join steps. pid is the connection the member is
// reached over; the tests give the machine's own slot -1.
void seatMember(nNetwork::SessionDatabase& db, int slot, int pid) {
    db.mMembers[slot].mInfo.mStatus = 1;
    db.mMembers[slot].PID = pid;
}

// A sealed datagram of one empty direct group.
std::vector<uint8_t> emptyDatagram(uint32_t sequence, uint8_t loss = 0) {
    // The sequence and the loss byte belong to the check, so they are filled in before seal(). The
    // group byte carries the message count in its low bits, here 0.
    nNetwork::PacketWriter w(1024);
    w.pushByte(Transport::kGroupDirect);
    w.mCheck.mSequence = sequence;
    w.mCheck.mB = loss;
    EXPECT_TRUE(w.seal());
    // The bytes are copied out because the writer and its buffer end with this function.
    return {w.mpData, w.mpData + w.mLength};
}

// Fixture for all the transport tests. The packet key, the random seed and the network clock are
// set outside the transports, so SetUp puts them in a known state before each test and TearDown
// takes the key away again. Deliveries from every transport a test makes are collected in net.
class Transports : public testing::Test {
protected:
    void SetUp() override {
        nNetwork::setPacketKey(nettest::kPacketKey);
        kxNetSeedRandom(4321);
        KxNetClock::update();
        db.mState = nNetwork::SessionDatabase::kInSession;
    }
    void TearDown() override { nNetwork::setPacketKey(nullptr); }
    // The two steps belong together: the machine's clock is moved, then KxNetClock takes a new
    // reading for the transport to work with.
    void advance(uint32_t ms) {
        machine.clock().advanceMs(ms);
        KxNetClock::update();
    }
    // A transport with the system protocol (connections) in slot 1 and the
    // common one (members) in slot 0.
    std::unique_ptr<Transport> make(Transport::Link* wire, nNetwork::SessionDatabase* d) {
        auto t = std::make_unique<Transport>();
        EXPECT_NE(t->addProtocol(&ProtocolHybrid::DTI, 0, 1, "PROTOCOL_COMMON"), nullptr);
        EXPECT_NE(t->addProtocol(&ProtocolHybrid::DTI, 1, 0, "PROTOCOL_SYSTEM"), nullptr);
        // A null link will do for a transport that only receives in its test. The database is
        // passed by pointer, so it has to outlive the transport.
        t->attach(wire, d);
        return t;
    }
    nettest::NetMachine machine;
    CaptureNetwork net;
    nNetwork::SessionDatabase db;
};

// Slots 0 to 7 exist. A slot in use, a slot past the end and a class that is no protocol each give
// null, and asking for slot 8 gives null too. The protocol's id is the slot it was put in.
TEST_F(Transports, ProtocolSlots) {
    Transport t;
    EXPECT_NE(t.addProtocol(&ProtocolHybrid::DTI, 7, 0, "x"), nullptr);
    EXPECT_EQ(t.getProtocol(7)->mId, 7);
    EXPECT_EQ(t.addProtocol(&ProtocolHybrid::DTI, 7, 0, "x"), nullptr) << "slot taken";
    EXPECT_EQ(t.addProtocol(&ProtocolHybrid::DTI, 8, 0, "x"), nullptr) << "slot 8";
    EXPECT_EQ(t.addProtocol(&nNetwork::SessionDatabase::DTI, 2, 0, "x"), nullptr) << "not a protocol";
    EXPECT_EQ(t.getProtocol(8), nullptr);
}

TEST_F(Transports, PacingSendsTheNextDatagramInTheEighthFrame) {
    Wire wire;
    wire.connected = 1;
    auto t = make(&wire, &db);
    t->addConnection(0);
    // Two messages of 900 bytes do not fit into 1024, so each needs a datagram of its own and the
    // second has to wait until the first is paid for.
    const std::vector<uint8_t> big(900, 0x5A);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(t->getProtocol(1)->send(big.data(), 900, 0, 1, 0x10));
    std::vector<int> frames;
    for (int frame = 0; frame < 20; ++frame) {
        advance(16);
        const size_t before = wire.sent.size();
        t->update();
        if (wire.sent.size() > before) frames.push_back(frame);
    }
    // The size bounds are what makes the 8 exact. A frame of 16 ms at bandwidth 65536 pays 128
    // bytes: seven frames pay 896, too little for a datagram above 896, and eight pay 1024, enough
    // for the largest.
    ASSERT_GE(frames.size(), 2u);
    ASSERT_GT(wire.sent[0].second.size(), 896u);
    ASSERT_LE(wire.sent[0].second.size(), 1024u);
    EXPECT_EQ(frames[1] - frames[0], 8) << "128 bytes paid a frame";
    // Numbering starts at 1 and rises by one for each datagram, so this also shows that no frame
    // sent two.
    EXPECT_EQ(t->mConnectConfig[0].mNextSequence, 1 + frames.size());
}

// The expected values are bandwidth times milliseconds over 8192. 1048576 × 5000 is 5242880000,
// above the 32-bit range, and gives 640000; 65536 × 16 / 8192 gives 128.
TEST_F(Transports, ThePacingProductIsSixtyFourBits) {
    EXPECT_EQ(Transport::payment(1048576, 5000), 640000u);
    EXPECT_EQ(Transport::payment(65536, 16), 128u);
    // 4096 ms at the largest bandwidth is 2^32: a 32-bit product pays nothing.
    Wire wire;
    wire.connected = 1;
    auto t = make(&wire, &db);
    t->addConnection(0);
    // This update runs before the values are set, so the next one, 4096 ms later, is the one that
    // pays on them.
    t->update();
    t->mConnectConfig[0].mBandwidth = 1048576;
    t->mConnectConfig[0].mSendWait = 1024;
    advance(4096);
    t->update();
    // The payment is 2^32 / 8192 = 524288 against a wait of 1024: the wait stops at 0 and does not
    // go below it.
    EXPECT_EQ(t->mConnectConfig[0].mSendWait, 0);
}

TEST_F(Transports, SequencesOldRepeatedAndBeyondTheWindow) {
    auto t = make(nullptr, &db);
    t->addConnection(0);
    // Each row is judged against the last accepted sequence. After 7, the older 5 and the repeated
    // 7 are refused and 8 is taken. From 8, a step of 65537 is one too far, a step of 65536 is the
    // largest allowed, and then 9 is old.
    const struct {
        uint32_t sequence;
        bool accepted;
    } rows[] = {{7, true}, {5, false}, {7, false}, {8, true}, {8 + 65537, false}, {8 + 65536, true}, {9, false}};
    uint32_t held = 0;
    for (const auto& r : rows) {
        const auto d = emptyDatagram(r.sequence);
        t->receiveDatagram(0, d.data(), uint32_t(d.size()));
        // An accepted row adds 1 and a refused one 0. The clock stands still here, so the receive
        // meter should hold one entry for each accepted datagram.
        held += r.accepted;
        EXPECT_EQ(t->mConnectConfig[0].mRecv.count(), held) << r.sequence;
    }
    EXPECT_EQ(t->mConnectConfig[0].mLastSequence, 8u + 65536u);
    // A broken check changes nothing.
    auto bad = emptyDatagram(70000);
    // Sequence 70000 is only 4456 above the last one, 65544, and would be accepted by the sequence
    // rule. The flipped bit is therefore the one thing that keeps it out.
    bad.back() ^= 1;
    t->receiveDatagram(0, bad.data(), uint32_t(bad.size()));
    EXPECT_EQ(t->mConnectConfig[0].mLastSequence, 8u + 65536u);
}

// The two directions of loss are kept apart: mSendLoss is what the peer reports about our
// datagrams, mRecvLoss is what we measure on the peer's and report back.
TEST_F(Transports, ReceiveLossIsCarriedInTheNextDatagram) {
    Wire wire;
    wire.connected = 1;
    auto t = make(&wire, &db);
    t->addConnection(0);
    // The numbers 10 to 19 make ten places, of which 13 and 16 are absent: 2 / 10 = 0.2. The gap
    // from 0 up to the first number, 10, does not count as loss.
    for (uint32_t s : {10, 11, 12, 14, 15, 17, 18, 19}) {
        const auto d = emptyDatagram(s, 30);
        t->receiveDatagram(0, d.data(), uint32_t(d.size()));
    }
    // The loss byte is a whole percentage, so 30 reads as 0.3 and the measured 0.2 goes out as 20.
    EXPECT_FLOAT_EQ(t->mConnectConfig[0].mSendLoss, 0.3f);
    const uint8_t m[4] = {1, 2, 3, 4};
    // Something must be queued, so that there is a datagram to carry the byte.
    ASSERT_TRUE(t->getProtocol(1)->send(m, 4, 0, 1, 0x10));
    advance(16);
    t->update();
    EXPECT_FLOAT_EQ(t->mConnectConfig[0].mRecvLoss, 0.2f);
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].second[3], 20) << "byte B";
}

// One row of the table: the entries fed to a receive meter, the time of the update, and the values
// expected afterwards. The included rows are plain initialisers, so the order of these fields must
// match them.
struct MeterCase {
    std::vector<nNetwork::RateMeter::Entry> entries;
    uint32_t now, count, interval, rate;
    float loss;
};
const MeterCase kMeterCases[] = {
#include "tests/engine/network/ratemeter_golden.inc"
};

TEST_F(Transports, MetersAndLossAgreeWithTheScript) {
    for (const MeterCase& m : kMeterCases) {
        SCOPED_TRACE(testing::Message() << m.entries.size() << " entries, now " << m.now);
        // A fresh config for each row keeps entries and bandwidth from leaking into the next one.
        // It works without a transport, since update() is given the time and the bandwidth bounds.
        Transport::ConnectConfig c;
        for (const auto& e : m.entries) c.mRecv.add(e.mTime, e.mSequence, e.mBytes);
        c.update(m.now, 4096, 1048576);
        EXPECT_EQ(c.mRecv.count(), m.count);
        EXPECT_EQ(c.mRecv.mInterval, m.interval);
        EXPECT_EQ(c.mRecv.mRate, m.rate);
        EXPECT_FLOAT_EQ(c.mRecvLoss, m.loss);
    }
}

TEST_F(Transports, BandwidthRaiseAndLowerTables) {
    // A raise needs a send rate above half the bandwidth: 32768 of 65536 gets none. With the rate
    // at 60000, a small spread adds a half, a middle one a quarter, a larger one an eighth, and
    // 129 nothing; at 40000 the limits are tighter. The upper bound cuts the result: 900000 × 1.5
    // = 1350000 becomes 1048576.
    const struct {
        uint32_t bw, rate, iqr, want, hold;
    } raise[] = {
        {65536, 60000, 20, 98304, 8000},   {65536, 60000, 40, 81920, 6000},  {65536, 60000, 100, 73728, 4000},
        {65536, 60000, 129, 65536, 0},     {65536, 40000, 32, 81920, 6000},  {65536, 40000, 64, 73728, 4000},
        {65536, 40000, 65, 65536, 0},      {65536, 32768, 0, 65536, 0},      {1048576, 1048576, 0, 1048576, 0},
        {900000, 900000, 0, 1048576, 8000}, {4096, 4000, 0, 6144, 8000},
    };
    for (const auto& r : raise) {
        Transport::ConnectConfig c;
        c.mBandwidth = r.bw;
        c.mSend.mRate = r.rate;
        c.mIqr = r.iqr;
        // The value 1 is a marker: where no raise is due, it must still be there afterwards.
        c.mHoldTime = 1;
        c.raiseBandwidth(100, 1048576);
        EXPECT_EQ(c.mBandwidth, r.want) << r.bw << " " << r.rate << " " << r.iqr;
        if (r.want != r.bw) {
            EXPECT_EQ(c.mControl, 1u);
            // The hold is stored as an end time, not a length: the time passed in, 100, plus 8000,
            // 6000 or 4000 for the large, middle and small raise.
            EXPECT_EQ(c.mHoldTime, 100 + r.hold);
            // The MTU follows the new bandwidth at a sixteenth, capped at 1024. 6144 gives 384,
            // while 73728 would give 4608 and stays at 1024.
            EXPECT_EQ(c.mMTU, r.want / 16 < 1024 ? r.want / 16 : 1024);
        } else {
            EXPECT_EQ(c.mControl, 0u);
            EXPECT_EQ(c.mHoldTime, 1u);
        }
    }
    // Lowering through the update: loss above the background by 0.05.
    Transport::ConnectConfig c;
    c.mSendLoss = 0.2f;
    c.mBaseLoss = 0.1f;
    // This hold ended at 1000, before the update's time of 5000, so it does not stand in the way.
    c.mHoldTime = 1000;
    c.update(5000, 4096, 1048576);
    // The bandwidth is halved from its starting 65536. A sixteenth of 32768 is 2048, so the MTU
    // stays at its cap of 1024.
    EXPECT_EQ(c.mBandwidth, 32768u);
    EXPECT_EQ(c.mMTU, 1024u);
    EXPECT_EQ(c.mControl, 2u);
    EXPECT_EQ(c.mHoldTime, 5000u + 9000u);
    // At the lower bound nothing is lowered, and the control mark keeps its earlier 1 instead of
    // turning to 2. From 8192 the halving reaches the bound of 4096, whose sixteenth is 256.
    Transport::ConnectConfig low;
    low.mBandwidth = 4096;
    low.mMTU = 256;
    low.mControl = 1;
    low.lowerBandwidth(10, 4096);
    EXPECT_EQ(low.mBandwidth, 4096u);
    EXPECT_EQ(low.mControl, 1u);
    low.mBandwidth = 8192;
    low.lowerBandwidth(10, 4096);
    EXPECT_EQ(low.mMTU, 256u);
}

TEST_F(Transports, AConnectionReportedConnectedStartsAfresh) {
    Transport t;
    Transport::ConnectConfig& c = t.mConnectConfig[3];
    // Values left over from an earlier peer on the same id. If 98 stayed as the last sequence, a
    // new peer that starts at 1 would be refused as old.
    c.mMTU = 256, c.mBandwidth = 4096, c.mNextSequence = 99, c.mLastSequence = 98;
    t.addConnection(3);
    EXPECT_EQ(c.mMTU, 1024u);
    EXPECT_EQ(c.mBandwidth, 65536u);
    EXPECT_EQ(c.mNextSequence, 1u);
    EXPECT_EQ(c.mLastSequence, 0u);
    // Nothing has been received, so the time runs from addConnection(). Without that start, a new
    // connection could look long silent.
    advance(20000);
    EXPECT_EQ(t.timeSinceReceive(3), 20000u);
}

TEST_F(Transports, AFirstMessageAboveASmallMtuLeavesInALargestDatagram) {
    Wire wire;
    wire.connected = 1;
    auto t = make(&wire, &db);
    t->addConnection(0);
    // These come after addConnection(), which would set them back to 65536 and 1024. The pair fits
    // the rule of a sixteenth: 4096 / 16 = 256.
    t->mConnectConfig[0].mBandwidth = 4096;
    t->mConnectConfig[0].mMTU = 256;
    const std::vector<uint8_t> m(600, 7);
    ASSERT_TRUE(t->getProtocol(1)->send(m.data(), 600, 0, 1, 0x10));
    advance(16);
    t->update();
    ASSERT_EQ(wire.sent.size(), 1u);
    // The 600 bytes travel whole in one datagram. If the MTU of 256 were a strict limit, the
    // message could not leave.
    EXPECT_GT(wire.sent[0].second.size(), 600u);
    EXPECT_LE(wire.sent[0].second.size(), 1024u);
    // And it arrives.
    nNetwork::SessionDatabase dbB;
    dbB.mState = 1;
    auto b = make(nullptr, &dbB);
    b->addConnection(0);
    b->receiveDatagram(0, wire.sent[0].second.data(), uint32_t(wire.sent[0].second.size()));
    ASSERT_EQ(net.got.size(), 1u);
    EXPECT_EQ(net.got[0].payload, m);
}

TEST_F(Transports, MembersSpeakOnlyOverTheirOwnConnection) {
    // A: self slot 2, the peer in slot 5 reached over connection 0.
    Wire wire;
    wire.connected = 1;
    db.mSelfIndex = 2;
    seatMember(db, 2, -1);
    seatMember(db, 5, 0);
    auto a = make(&wire, &db);
    a->addConnection(0);
    a->addSessionMember(5);
    const uint8_t m[3] = {9, 8, 7};
    // This protocol addresses a member's slot, 5, and not a connection; the table leads from there
    // to connection 0.
    ASSERT_TRUE(a->getProtocol(0)->send(m, 3, 5, 3, 0x10));
    advance(16);
    a->update();
    ASSERT_EQ(wire.sent.size(), 1u);
    const std::vector<uint8_t> d = wire.sent[0].second;

    // B: slot 2 is reached over connection 0, slot 3 over connection 1.
    nNetwork::SessionDatabase dbB;
    dbB.mState = 1;
    dbB.mSelfIndex = 5;
    seatMember(dbB, 5, -1);
    seatMember(dbB, 2, 0);
    seatMember(dbB, 3, 1);
    auto b = make(nullptr, &dbB);
    b->addConnection(0);
    b->addConnection(1);
    b->addSessionMember(2);
    b->addSessionMember(3);
    // The same datagram is offered on the wrong connection first. Sequences are kept per
    // connection, so accepting 1 here does not make it a repeat on connection 0 below.
    b->receiveDatagram(1, d.data(), uint32_t(d.size()));
    EXPECT_TRUE(net.got.empty()) << "slot 2 spoken for over connection 1";
    EXPECT_EQ(b->mConnectConfig[1].mLastSequence, 1u) << "the datagram itself is accepted";
    b->receiveDatagram(0, d.data(), uint32_t(d.size()));
    ASSERT_EQ(net.got.size(), 1u);
    EXPECT_EQ(net.got[0].channel, 3u);
    // The index delivered is the sender's slot, A's own 2, and not the number of the connection.
    EXPECT_EQ(net.got[0].index, 2u);

    // A member protocol's message in a direct group is no member's, though
    // the connection's id (2) is also the slot of a member with a queue.
    nNetwork::PacketWriter w(1024);
    // The group is built by hand, so the count of 1 in its first byte has to agree with the number
    // of messages that writeMessages() reports.
    w.pushByte(Transport::kGroupDirect | 1);
    ProtocolHybrid& common = *static_cast<ProtocolHybrid*>(a->getProtocol(0));
    ASSERT_TRUE(common.send(m, 3, 5, 3, 0x10));
    ASSERT_EQ(common.writeMessages(5, &w, 32), 1u);
    w.mCheck.mSequence = 2;
    ASSERT_TRUE(w.seal());
    net.got.clear();
    b->receiveDatagram(2, w.mpData, w.mLength);
    EXPECT_TRUE(net.got.empty());
}

// Two transports over loopback sockets of the test network, one
// connection each way.
struct Peer : Transport::Link {
    KxNetSocket socket;
    uint16_t port = 0;
    uint16_t to = 0;
    KxRandom* faults = nullptr;
    Peer() {
        // No port is asked for, so the one given by the network is read back. The other peer needs
        // it as its destination.
        KxNetAddress a{};
        a.setIPv4(nettest::ip("127.0.0.1"));
        EXPECT_EQ(socket.bind(&a), 1);
        plat::net::getSocketName(socket.getHandle(), nullptr, &port);
    }
    bool isConnected(uint32_t id) override { return id == 0; }
    void send(uint32_t, const void* data, uint32_t length) override {
        // Faults are drawn anew for each datagram and set on the destination's port, so they act
        // on this one send.
        plat::net::test::setFaults(to, nettest::faultFor(*faults));
        KxNetAddress dst{};
        dst.setIPv4(nettest::ip("127.0.0.1"));
        dst.mPort = to;
        socket.send(&dst, data, int32_t(length));
        // Replacing the set keeps the datagrams held back; clearing would drop them.
        plat::net::test::setFaults(to, plat::net::test::Faults{});
    }
    void pump(Transport& t) {
        uint8_t buffer[1500];
        // At most 64 datagrams are taken in one call, and an empty socket ends it sooner. Whatever
        // arrives is handed over as connection 0, the only one there is.
        for (int i = 0; i < 64; ++i) {
            KxNetAddress from{};
            const int32_t n = socket.receive(&from, buffer, sizeof buffer);
            if (n <= 0) break;
            t.receiveDatagram(0, buffer, uint32_t(n));
        }
    }
};

TEST_F(Transports, ReliableMessagesArriveOnceAndInOrderThroughTheFaults) {
    KxRandom faults(77);
    // Each peer must be bound before the other can be told its port. Both draw from one seeded
    // generator, so the faults come in the same order on each run.
    Peer pa, pb;
    pa.to = pb.port, pb.to = pa.port;
    pa.faults = pb.faults = &faults;
    auto a = make(&pa, &db);
    nNetwork::SessionDatabase dbB;
    dbB.mState = 1;
    auto b = make(&pb, &dbB);
    a->addConnection(0);
    b->addConnection(0);
    constexpr uint32_t kMessages = 300;
    std::vector<bool> reliable;
    uint32_t queued = 0;
    auto* qa = static_cast<ProtocolHybrid*>(a->getProtocol(1))->getQueue(0);
    // Runs until all messages are queued and A's queue is empty. The 3000 rounds, 30 seconds of
    // test time, end it if an acknowledgement never comes.
    for (int round = 0; round < 3000 && (queued < kMessages || qa->count() > 0); ++round) {
        for (int k = 0; k < 2 && queued < kMessages; ++k, ++queued) {
            // Two of three messages are reliable: 0, 2, 3, 5 and so on, with 1 and 4 between them
            // unreliable. Of 300 that makes 200 and 100.
            const bool rel = queued % 3 != 1;
            reliable.push_back(rel);
            std::vector<uint8_t> payload(4 + queued % 200, uint8_t(queued));
            // The message's number goes in the first four bytes, so the receiving side can tell
            // which message it has; the size varies from 4 to 203.
            std::memcpy(payload.data(), &queued, 4);
            ASSERT_TRUE(a->getProtocol(1)->send(payload.data(), uint32_t(payload.size()), 0, 1, rel ? 0x15 : 0x05));
        }
        advance(10);
        a->update();
        b->update();
        // Datagrams that were held back are let go before the sockets are read, so they can still
        // arrive in this round.
        plat::net::test::flushDelayed();
        pb.pump(*b);
        pa.pump(*a);
    }
    EXPECT_EQ(qa->count(), 0u) << "every reliable message acknowledged";
    std::vector<bool> seen(kMessages, false);
    bool first = true, someLost = false;
    uint32_t last = 0;
    for (const auto& g : net.got) {
        uint32_t c = 0;
        ASSERT_GE(g.payload.size(), 4u);
        std::memcpy(&c, g.payload.data(), 4);
        ASSERT_LT(c, kMessages);
        // Strictly rising numbers rule out both a repeat and a swap, yet leave room for gaps where
        // unreliable messages were lost.
        EXPECT_TRUE(first || c > last) << c << " after " << last << ": twice or out of order";
        first = false;
        last = c;
        seen[c] = true;
    }
    for (uint32_t i = 0; i < kMessages; ++i) {
        if (reliable[i]) EXPECT_TRUE(seen[i]) << "reliable " << i << " lost";
        else someLost |= !seen[i];
    }
    // This also shows that the faults took effect; on a perfect wire the checks above would prove
    // little.
    EXPECT_TRUE(someLost) << "unreliable messages may be lost";
    EXPECT_GT(b->mConnectConfig[0].mRecvLoss, 0.0f);
}

} // namespace

namespace {

// Sealed datagrams of random groups, origins, protocol slots and bytes into
// receiveDatagram on random connections: parsed within bounds or dropped,
// sequences only rise, the member table and the session state stay as
// they are, and whatever is delivered names the connection it came on or
// a member reached through it.
TEST_F(Transports, MutatedDatagramsIntoTheReceivePath) {
    // Slot 0 is the machine's own; members 1, 2 and 9 are reached over connections 0, 1 and 5. On
    // the other connections no member may be spoken for.
    db.mSelfIndex = 0;
    seatMember(db, 0, -1);
    seatMember(db, 1, 0);
    seatMember(db, 2, 1);
    seatMember(db, 9, 5);
    auto t = make(nullptr, &db);
    for (uint32_t id = 0; id < 16; ++id) t->addConnection(id);
    for (int slot : {1, 2, 9}) t->addSessionMember(uint32_t(slot));
    struct Seat {
        int32_t pid;
        uint16_t attribute;
        uint8_t status;
    };
    std::vector<Seat> before;
    for (const auto& m : db.mMembers) before.push_back({m.PID, m.mAttribute, m.mInfo.mStatus});
    const uint32_t stateBefore = db.mState;
    KxRandom r(2024);
    uint32_t lastSeen[16] = {};
    uint32_t delivered = 0;
    for (int n = 0; n < 3000; ++n) {
        nNetwork::PacketWriter w(1024);
        // From none to three groups, each announcing none to two messages. Origins and slots run
        // past their ranges on purpose: up to 19 with sixteen members, up to 9 with eight protocol
        // slots.
        const uint32_t groups = r.next() % 4;
        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t count = r.next() % 3;
            if (r.next() % 2) {
                w.pushByte(uint8_t(Transport::kGroupDirect | count));
            } else {
                w.pushByte(uint8_t(count));
                w.writeVarint(r.next() % 20);
                w.writeVarint(r.next() % 20);
            }
            for (uint32_t m = 0; m < count; ++m) {
                // A message head: its length, the slot nibble, flags, bytes.
                uint8_t h[12];
                for (uint8_t& b : h) b = uint8_t(r.next());
                h[0] = 0;
                // The stated length stays under 24, while the bytes written are chosen separately,
                // so a message may claim more or less than follows it.
                h[1] = uint8_t(r.next() % 24);
                h[2] = uint8_t((r.next() % 10) << 4 | (h[2] & 0x0F));
                w.write(h, 4 + r.next() % 8, false);
                uint8_t tail[16];
                for (uint8_t& b : tail) b = uint8_t(r.next());
                w.write(tail, r.next() % 16, true);
            }
        }
        w.mCheck.mSequence = 1 + r.next() % 5000;
        // The seal makes the datagram pass the check, so that the random content reaches the
        // parser.
        ASSERT_TRUE(w.seal());
        std::vector<uint8_t> d(w.mpData, w.mpData + w.mLength);
        // About one in four is cut short after sealing, down to no bytes at all.
        if (r.next() % 4 == 0 && !d.empty()) d.resize(r.next() % d.size());
        const uint32_t id = r.next() % 16;
        const size_t got = net.got.size();
        t->receiveDatagram(id, d.data(), uint32_t(d.size()));
        const uint32_t last = t->mConnectConfig[id].mLastSequence;
        EXPECT_GE(last, lastSeen[id]);
        lastSeen[id] = last;
        // Looks only at what this datagram delivered. The bound on index is tested before it is
        // used to read the table.
        for (size_t k = got; k < net.got.size(); ++k) {
            const uint32_t index = net.got[k].index;
            ++delivered;
            EXPECT_TRUE(index == id || (index < 16 && db.mMembers[index].PID == int32_t(id)))
                << "delivered as " << index << " over " << id;
        }
    }
    EXPECT_EQ(db.mState, stateBefore);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(db.mMembers[i].PID, before[i].pid);
        EXPECT_EQ(db.mMembers[i].mAttribute, before[i].attribute);
        EXPECT_EQ(db.mMembers[i].mInfo.mStatus, before[i].status);
    }
    (void)delivered;
}

} // namespace
