// The protocols through packets: the cut-off and drop test, what the
// hybrid stream delivers through loss, duplicates and reordering, its
// acknowledgements, retransmissions and round-trip quartiles, and
// mutated packets into the receive path.
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetRandom.h"
#include "engine/network/KxNetSocket.h"
#include "tests/engine/network/NetTestSupport.h"
#include "tests/engine/network/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using nNetwork::Protocol;
using nNetwork::ProtocolHybrid;
using nNetwork::ProtocolUnrel;
using nettest::CaptureNetwork;
using nettest::pack;
using nettest::unpack;

using nettest::kPacketKey;

struct Probe : ProtocolUnrel {
    using Protocol::cutOff;
    using Protocol::dropTest;
};

std::vector<uint8_t> counterPayload(uint32_t n, uint32_t length) {
    std::vector<uint8_t> p(length < 4 ? 4 : length, uint8_t(n * 7));
    std::memcpy(p.data(), &n, 4);
    return p;
}
uint32_t counterOf(const std::vector<uint8_t>& p) {
    uint32_t n = 0;
    if (p.size() >= 4) std::memcpy(&n, p.data(), 4);
    return n;
}

class Protocols : public testing::Test {
protected:
    void SetUp() override {
        nNetwork::setPacketKey(kPacketKey);
        kxNetSeedRandom(12345);
        KxNetClock::update();   // onto this test's clock before any protocol reads it
    }
    void TearDown() override { nNetwork::setPacketKey(nullptr); }
    // Advances the network clock (the machine's clock) by ms.
    void advance(uint32_t ms) {
        machine.clock().advanceMs(ms);
        KxNetClock::update();
    }
    nettest::NetMachine machine;
    CaptureNetwork net;
};

TEST_F(Protocols, CutOffAndDropTest) {
    uint32_t totals[16] = {};
    totals[14] = 200;
    totals[13] = 200;
    uint32_t cutoff = 99;
    float random = -1.0f;
    Probe::cutOff(300, totals, &cutoff, &random);
    EXPECT_EQ(cutoff, 13u);
    EXPECT_FLOAT_EQ(random, 0.5f);
    Probe::cutOff(400, totals, &cutoff, &random);
    EXPECT_EQ(cutoff, 0u);
    EXPECT_EQ(random, 0.0f);
    int dropped13 = 0;
    for (int i = 0; i < 2000; ++i) {
        EXPECT_TRUE(Probe::dropTest(12, 13, 0.5f));
        EXPECT_FALSE(Probe::dropTest(14, 13, 0.5f));
        EXPECT_FALSE(Probe::dropTest(15, 13, 0.5f));
        EXPECT_FALSE(Probe::dropTest(0x10 | 2, 13, 0.5f));   // the class byte is compared whole
        dropped13 += Probe::dropTest(13, 13, 0.5f);
    }
    EXPECT_GT(dropped13, 850);
    EXPECT_LT(dropped13, 1150);

    // The same through a pass: smoothed space 300, 200 bytes at 14 and at 13.
    ProtocolUnrel p;
    p.mId = 1;
    p.addQueue(0);
    const std::vector<uint8_t> payload(196, 1);
    ASSERT_TRUE(p.send(payload.data(), 196, 0, 2, 14));
    ASSERT_TRUE(p.send(payload.data(), 196, 0, 2, 13));
    p.getQueue(0)->mSmoothedSpace = 300;
    nNetwork::PacketWriter w(320);   // 300 bytes free after the group byte
    w.pushByte(0x80);
    EXPECT_EQ(p.writeMessages(0, &w, 32), 1u);   // the second no longer fits
    EXPECT_EQ(p.getQueue(0)->mCutoff, 13u);
    EXPECT_FLOAT_EQ(p.getQueue(0)->mRandom, 0.5f);
    // An empty queue writes nothing and keeps its cut-off.
    ProtocolUnrel e;
    e.addQueue(0);
    e.getQueue(0)->mCutoff = 5;
    nNetwork::PacketWriter w2(1024);
    EXPECT_EQ(e.writeMessages(0, &w2, 32), 0u);
    EXPECT_EQ(e.getQueue(0)->mCutoff, 5u);
}

TEST_F(Protocols, SendsRefuseWhatNoDatagramCanCarry) {
    ProtocolUnrel u;
    ProtocolHybrid h;
    std::vector<uint8_t> big(1200, 3);
    EXPECT_FALSE(u.send(big.data(), 10, 0, 0, 0));   // no queue
    u.addQueue(0);
    h.addQueue(0);
    EXPECT_FALSE(u.send(big.data(), 1200, 0, 0, 0));
    EXPECT_FALSE(u.send(big.data(), 998, 0, 0, 0));
    EXPECT_FALSE(h.send(big.data(), 993, 0, 0, 0x10));
    EXPECT_FALSE(u.send(big.data(), 4, 0, 16, 0));   // channel past 15
    ASSERT_TRUE(u.send(big.data(), 997, 0, 0, 0));
    ASSERT_TRUE(h.send(big.data(), 992, 0, 0, 0x10));
    // Each fits an empty datagram of 1024 bytes whole.
    Protocol* slots[16] = {&u};
    u.mId = 0;
    std::vector<uint8_t> d = pack(u, 0, 1024, 1);
    ASSERT_FALSE(d.empty());
    EXPECT_LE(d.size(), 1024u);
    ProtocolUnrel r;
    r.mId = 0;
    slots[0] = &r;
    ASSERT_TRUE(unpack(slots, 0, d.data(), uint32_t(d.size())));
    ASSERT_EQ(net.got.size(), 1u);
    EXPECT_EQ(net.got[0].payload.size(), 997u);
    h.mId = 1;
    std::vector<uint8_t> dh = pack(h, 0, 1024, 2);
    ASSERT_FALSE(dh.empty());
    EXPECT_LE(dh.size(), 1024u);
}

TEST_F(Protocols, UnreliablePrioritiesUnderASmallMtu) {
    ProtocolUnrel s, r;
    s.mId = r.mId = 2;
    s.addQueue(3);
    Protocol* slots[16] = {};
    slots[2] = &r;
    // Ten times more than the 200-byte packets carry, in every priority.
    uint32_t n = 0;
    for (int round = 0; round < 40; ++round) {
        for (uint32_t prio = 0; prio < 16; ++prio) {
            const std::vector<uint8_t> p = counterPayload(n++ << 4 | prio, 20);
            ASSERT_TRUE(s.send(p.data(), 20, 3, 1, prio));
        }
        advance(16);
        s.update();
        const std::vector<uint8_t> d = pack(s, 3, 200, uint32_t(round + 1));
        if (!d.empty()) {
            ASSERT_TRUE(unpack(slots, 3, d.data(), uint32_t(d.size())));
        }
    }
    std::map<uint32_t, int> perPriority;
    uint32_t last = 0;
    bool first = true;
    for (const auto& g : net.got) {
        const uint32_t c = counterOf(g.payload);
        EXPECT_TRUE(first || c > last) << "out of order or twice";
        first = false;
        last = c;
        ++perPriority[c & 15];
        EXPECT_EQ(g.index, 3u);
        EXPECT_EQ(g.channel, 1u);
    }
    // Under pressure the low priorities go first: more of 15 than of 14 ... than of 0.
    EXPECT_GT(perPriority[15], perPriority[8]);
    EXPECT_GT(perPriority[8] + perPriority[12], perPriority[0] + perPriority[4]);
    EXPECT_GT(perPriority[15], 0);
}

// Two hybrid ends in memory; packets go through the lambdas.
struct HybridPair {
    ProtocolHybrid a, b;
    Protocol* slotsA[16] = {};
    Protocol* slotsB[16] = {};
    uint32_t seqA = 0, seqB = 0;
    HybridPair() {
        a.mId = b.mId = 0;
        a.addQueue(0);
        b.addQueue(0);
        slotsA[0] = &a;
        slotsB[0] = &b;
    }
    std::vector<uint8_t> fromA(uint32_t mtu = 1024) { return pack(a, 0, mtu, ++seqA); }
    std::vector<uint8_t> fromB(uint32_t mtu = 1024) { return pack(b, 0, mtu, ++seqB); }
    bool toB(const std::vector<uint8_t>& d) { return !d.empty() && unpack(slotsB, 0, d.data(), uint32_t(d.size())); }
    bool toA(const std::vector<uint8_t>& d) { return !d.empty() && unpack(slotsA, 0, d.data(), uint32_t(d.size())); }
    ProtocolHybrid::Queue* qa() { return a.getQueue(0); }
    ProtocolHybrid::Queue* qb() { return b.getQueue(0); }
};

std::vector<uint32_t> counters(const CaptureNetwork& net) {
    std::vector<uint32_t> v;
    for (const auto& g : net.got) v.push_back(counterOf(g.payload));
    return v;
}

TEST_F(Protocols, HybridOrderAroundALostReliableMessage) {
    for (bool loseA : {false, true}) {
        net.got.clear();
        HybridPair p;
        const auto A = counterPayload(1, 8), B = counterPayload(2, 8), C = counterPayload(3, 8);
        // Each in a packet of its own: A, B, C.
        ASSERT_TRUE(p.a.send(A.data(), 8, 0, 0, 0x10));
        std::vector<uint8_t> pa = p.fromA();
        ASSERT_TRUE(p.a.send(B.data(), 8, 0, 0, 0));
        std::vector<uint8_t> pb = p.fromA();
        ASSERT_TRUE(p.a.send(C.data(), 8, 0, 0, 0x10));
        std::vector<uint8_t> pc = p.fromA();
        if (!loseA) {
            ASSERT_TRUE(p.toB(pa));
        }
        ASSERT_TRUE(p.toB(pb));
        ASSERT_TRUE(p.toB(pc));
        if (!loseA) {
            EXPECT_EQ(counters(net), (std::vector<uint32_t>{1, 2, 3}));
            continue;
        }
        EXPECT_TRUE(net.got.empty());   // B behind the missing A is gone; C waits
        // B's acknowledgements stay at 0: after the timeout A and C both go again.
        ASSERT_TRUE(p.toA(p.fromB()));
        EXPECT_EQ(p.qa()->count(), 3u);   // B, sent, stays behind A until A is acknowledged
        advance(130);
        p.a.update();
        std::vector<uint8_t> again = p.fromA();
        ASSERT_FALSE(again.empty());
        nNetwork::PacketReader peek(again.data(), uint32_t(again.size()));
        ASSERT_TRUE(peek.open());
        peek.readByte();
        const uint8_t* h = peek.readHead(10);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h[3] & ProtocolHybrid::kFlagResent, ProtocolHybrid::kFlagResent);
        ASSERT_TRUE(p.toB(again));
        EXPECT_EQ(counters(net), (std::vector<uint32_t>{1, 3}));
        // The acknowledgement of 2 clears the sender's queue.
        ASSERT_TRUE(p.toA(p.fromB()));
        EXPECT_EQ(p.qa()->count(), 0u);
    }
}

TEST_F(Protocols, RetransmissionKeepsTheFirstSendTime) {
    HybridPair p;
    const auto A = counterPayload(1, 8);
    advance(1000);
    p.a.update();
    ASSERT_TRUE(p.a.send(A.data(), 8, 0, 0, 0x10));
    ASSERT_FALSE(p.fromA().empty());
    ProtocolHybrid::Message m;
    ASSERT_TRUE(p.qa()->readRecord(&m, 0));
    const uint64_t first = m.mFirstSend;
    advance(100);   // below the 128 ms timeout
    p.a.update();
    EXPECT_TRUE(p.fromA().empty());
    advance(28);
    p.a.update();
    ASSERT_FALSE(p.fromA().empty());
    ASSERT_TRUE(p.qa()->readRecord(&m, 0));
    EXPECT_TRUE(m.mResent);
    EXPECT_EQ(m.mFirstSend, first);
    EXPECT_EQ(m.mLastSend, first + 128);
}

TEST_F(Protocols, AcknowledgementsSamplesAndWindow) {
    HybridPair p;
    const auto A = counterPayload(1, 8);
    p.a.update();
    ASSERT_TRUE(p.a.send(A.data(), 8, 0, 0, 0x10));
    const std::vector<uint8_t> first = p.fromA();
    advance(25);   // on the way
    ASSERT_TRUE(p.toB(first));
    // Nothing to send but an acknowledgement: one pure acknowledgement, weight 10.
    EXPECT_EQ(p.b.getPendingWeight(0), 10u);
    advance(30);   // held at the receiver: its delay is taken off the sample
    std::vector<uint8_t> ack = p.fromB();
    advance(15);
    ASSERT_EQ(ack.size(), 2u + 24u);   // 10 + group byte + 10, padded to 24
    ASSERT_TRUE(p.toA(ack));
    EXPECT_EQ(p.qa()->count(), 0u);
    EXPECT_TRUE(p.qa()->mSamplePending);
    EXPECT_EQ(p.qa()->mSamples[0], 40u);
    p.a.update();
    EXPECT_EQ(p.qa()->mSampleIndex, 1u);
    EXPECT_EQ(p.qa()->mRtt, (40u + 9u * 128u) / 10u);

    // A duplicate of a delivered reliable message is acknowledged with 0x20,
    // and the sender takes no sample from it.
    ASSERT_TRUE(p.toB(first));
    EXPECT_EQ(net.got.size(), 1u);
    ack = p.fromB();
    nNetwork::PacketReader r(ack.data(), uint32_t(ack.size()));
    ASSERT_TRUE(r.open());
    r.readByte();
    const uint8_t* h = r.readHead(10);
    EXPECT_EQ(h[3], ProtocolHybrid::kFlagAck | ProtocolHybrid::kFlagNoSample);

    // A reliable message without payload is acknowledged like any other.
    HybridPair z;
    ASSERT_TRUE(z.a.send(nullptr, 0, 0, 0, 0x10));
    ASSERT_TRUE(z.toB(z.fromA()));
    ASSERT_TRUE(z.toA(z.fromB()));
    EXPECT_EQ(z.qa()->count(), 0u);

    // An acknowledgement outside the window of queued sequences is ignored.
    HybridPair w;
    const auto X = counterPayload(9, 4);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(w.a.send(X.data(), 4, 0, 0, 0x10));
    for (int i = 0; i < 6; ++i) w.qa()->removeFront();   // sequences 7..9 remain
    ASSERT_EQ(w.qa()->count(), 3u);
    w.qb()->mRecvSequence = 5;
    w.qb()->mAckPending = true;
    ASSERT_TRUE(w.toA(w.fromB()));
    EXPECT_EQ(w.qa()->count(), 3u);
    w.qb()->mRecvSequence = 8;
    w.qb()->mAckPending = true;
    ASSERT_TRUE(w.toA(w.fromB()));
    EXPECT_EQ(w.qa()->count(), 1u);
}

TEST_F(Protocols, RoundTripSamplesAndQuartiles) {
    ProtocolHybrid::Queue q;
    const uint32_t four[] = {20, 40, 60, 80};
    for (uint32_t i = 0; i < 4; ++i) q.mSamples[i] = four[i];
    ProtocolHybrid::updateRttQuartiles(&q);
    EXPECT_EQ(q.mRttQ1, 48u);
    EXPECT_EQ(q.mRttQ2, 64u);
    EXPECT_EQ(q.mRttQ3, 96u);
    ProtocolHybrid::Queue few;
    few.mSamples[0] = 600;
    few.mSamples[1] = 700;
    few.mSamples[2] = 800;
    ProtocolHybrid::updateRttQuartiles(&few);   // fewer than 4: unchanged
    EXPECT_EQ(few.mRttQ3, 128u);
    few.mSamples[3] = 900;
    ProtocolHybrid::updateRttQuartiles(&few);   // 512 ms and more count in the last bin
    EXPECT_EQ(few.mRttQ1, 512u);

    // An acknowledgement whose delay puts the round trip below 0 or past
    // 60 s gives no sample.
    for (uint32_t delay : {500u, 0u}) {
        HybridPair p;
        const auto A = counterPayload(1, 8);
        ASSERT_TRUE(p.a.send(A.data(), 8, 0, 0, 0x10));
        ASSERT_TRUE(p.toB(p.fromA()));
        advance(delay ? 100 : 61000);
        p.qb()->mLastReliableReceive = KxNetClock::now() - delay;
        ASSERT_TRUE(p.toA(p.fromB()));
        EXPECT_EQ(p.qa()->count(), 0u);
        EXPECT_FALSE(p.qa()->mSamplePending) << delay;
    }
}

using nettest::faultFor;

struct End {
    KxNetSocket socket;
    uint16_t port = 0;
    uint32_t lastSequence = 0;
    End() {
        KxNetAddress a{};
        a.setIPv4(nettest::ip("127.0.0.1"));
        a.mPort = 0;
        EXPECT_EQ(socket.bind(&a), 1);
        plat::net::getSocketName(socket.getHandle(), nullptr, &port);
    }
};

TEST_F(Protocols, HybridStreamThroughTheTestNetworksFaults) {
    HybridPair p;
    End ea, eb;
    KxRandom faults(99);
    constexpr uint32_t kMessages = 400;
    uint32_t queued = 0;
    std::vector<bool> reliable;
    auto sendOver = [&](const std::vector<uint8_t>& d, End& to) {
        if (d.empty()) return;
        plat::net::test::setFaults(to.port, faultFor(faults));
        KxNetAddress dst{};
        dst.setIPv4(nettest::ip("127.0.0.1"));
        dst.mPort = to.port;
        EXPECT_GT(ea.socket.send(&dst, d.data(), int32_t(d.size())), 0);
    };
    // The transport takes only packets newer than the last it took: a
    // duplicate or late datagram is a loss to the protocols.
    auto receiveAll = [&](End& at, Protocol* const slots[16], uint32_t* truncated) {
        uint8_t buffer[1500];
        for (int i = 0; i < 64; ++i) {
            KxNetAddress from{};
            const int32_t n = at.socket.receive(&from, buffer, sizeof buffer);
            if (n <= 0) break;
            nNetwork::PacketReader r(buffer, uint32_t(n));
            if (!r.open()) {
                ++*truncated;
                continue;
            }
            if (r.mCheck.mSequence <= at.lastSequence) continue;
            at.lastSequence = r.mCheck.mSequence;
            EXPECT_TRUE(unpack(slots, 0, buffer, uint32_t(n)));
        }
    };
    uint32_t broken = 0;
    for (int round = 0; round < 4000 && (queued < kMessages || p.qa()->count() > 0); ++round) {
        for (int k = 0; k < 3 && queued < kMessages; ++k, ++queued) {
            const bool rel = queued % 3 != 1;
            reliable.push_back(rel);
            const auto payload = counterPayload(queued, 4 + queued % 300);
            ASSERT_TRUE(p.a.send(payload.data(), uint32_t(payload.size()), 0, 1, rel ? 0x10 | 5 : 5 | (queued & 0x20)));
        }
        advance(10);
        p.a.update();
        p.b.update();
        sendOver(p.fromA(), eb);
        sendOver(p.fromB(), ea);
        plat::net::test::clearFaults();
        plat::net::test::flushDelayed();
        receiveAll(eb, p.slotsB, &broken);
        receiveAll(ea, p.slotsA, &broken);
    }
    EXPECT_EQ(p.qa()->count(), 0u) << "every reliable message acknowledged";
    EXPECT_EQ(broken, 0u);   // the socket drops a cut datagram whole: a loss
    // Reliable messages exactly once and in queue order; unreliable ones
    // maybe lost, never twice or out of order.
    std::vector<bool> seen(kMessages, false);
    uint32_t last = 0;
    bool first = true, someUnreliableLost = false;
    for (uint32_t c : counters(net)) {
        ASSERT_LT(c, kMessages);
        EXPECT_TRUE(first || c > last) << c << " after " << last;
        first = false;
        last = c;
        seen[c] = true;
    }
    for (uint32_t i = 0; i < kMessages; ++i) {
        if (reliable[i]) EXPECT_TRUE(seen[i]) << "reliable " << i << " lost";
        else someUnreliableLost |= !seen[i];
    }
    EXPECT_TRUE(someUnreliableLost);
    EXPECT_GT(p.qa()->mRttQ3, 0u);
}

// Mutated datagrams into open and the receive path: each is dropped or
// parsed within its bounds; a dropped one changes no queue and delivers
// nothing. With mode 0 every mutation passes the check and reaches the
// parser.
TEST_F(Protocols, MutatedPacketsIntoTheReceivePath) {
    HybridPair p;
    const auto A = counterPayload(1, 40), B = counterPayload(2, 300);
    ASSERT_TRUE(p.a.send(A.data(), 40, 0, 1, 0x10));
    ASSERT_TRUE(p.a.send(B.data(), 300, 0, 2, 0x20 | 3));
    ASSERT_TRUE(p.a.send(A.data(), 12, 0, 3, 0x10 | 0x20));
    p.qa()->mAckPending = true;
    ProtocolUnrel u;
    u.mId = 1;
    u.addQueue(0);
    ASSERT_TRUE(u.send(B.data(), 100, 0, 4, 0x20));
    ASSERT_TRUE(u.send(A.data(), 20, 0, 4, 0));
    std::vector<uint8_t> packets[2][2];
    for (uint32_t mode : {0u, 2u}) {
        HybridPair copy;
        ASSERT_TRUE(copy.a.send(A.data(), 40, 0, 1, 0x10));
        ASSERT_TRUE(copy.a.send(B.data(), 300, 0, 2, 0x20 | 3));
        ASSERT_TRUE(copy.a.send(A.data(), 12, 0, 3, 0x10 | 0x20));
        packets[mode / 2][0] = pack(copy.a, 0, 1024, 7, mode);
        ProtocolUnrel cu;
        cu.mId = 1;
        cu.addQueue(0);
        cu.send(B.data(), 100, 0, 4, 0x20);
        cu.send(A.data(), 20, 0, 4, 0);
        packets[mode / 2][1] = pack(cu, 0, 1024, 8, mode);
    }
    KxRandom r(7);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t mode = (i & 1) ? 2 : 0;
        std::vector<uint8_t> d = packets[mode / 2][(i >> 1) & 1];
        ASSERT_FALSE(d.empty());
        const uint32_t kind = r.next() % 4;
        if (kind == 0) d.resize(r.next() % d.size());
        const int flips = 1 + int(r.next() % 4);
        for (int f = 0; f < flips && !d.empty(); ++f) {
            const size_t at = kind == 1 ? 2 + r.next() % 20 : r.next() % d.size();   // header and first messages
            if (at < d.size()) d[at] = uint8_t(kind == 2 ? d[at] ^ (1u << (r.next() % 8)) : r.next());
        }
        HybridPair rx;
        ProtocolUnrel ru;
        ru.mId = 1;
        ru.addQueue(0);
        rx.slotsB[1] = &ru;
        ASSERT_TRUE(rx.b.send(A.data(), 8, 0, 0, 0x10));
        const size_t before = net.got.size();
        nNetwork::PacketReader probe(d.data(), uint32_t(d.size()));
        probe.mCheck.mMode = mode;
        const bool opens = probe.open();
        unpack(rx.slotsB, 0, d.data(), uint32_t(d.size()), mode);
        if (!opens) {
            EXPECT_EQ(net.got.size(), before);
            EXPECT_EQ(rx.qb()->count(), 1u);
            EXPECT_EQ(rx.qb()->mRecvSequence, 0u);
            EXPECT_FALSE(rx.qb()->mAckPending);
        }
        EXPECT_LE(rx.qb()->count(), 1u);
        for (size_t g = before; g < net.got.size(); ++g) EXPECT_LE(net.got[g].payload.size(), d.size());
    }
}

} // namespace
