// What the session believes of a datagram or transport message: answers
// go to the source, a join reply counts only from the join target, the
// member table's messages only from the host (or about their sender); and
// a few thousand mutated messages into both receive paths.
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetSessionMessage.h"
#include "engine/network/KxNetSocket.h"
#include "tests/engine/network/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

using nettest::Cabinet;

class SessionTrust : public nettest::CabinetsTest {
protected:
    SessionTrust() {
        stranger.bind(&anyLocal);
        plat::net::getSocketName(stranger.getHandle(), nullptr, &strangerPort);
    }
    void hostAndJoin(Cabinet& a, Cabinet& b) {
        hostSession(a);
        uint32_t seq = 0;
        b.session->join(&seq, &info);
        ASSERT_TRUE(runUntil([&] { return b.saw("joined as 1"); }));
    }
    void fromStranger(const kxsession::Writer& w, uint16_t port) {
        KxNetAddress to{};
        to.setIPv4(nettest::ip("127.0.0.1"));
        to.mPort = port;
        stranger.send(&to, w.data(), int32_t(w.size()));
    }
    std::vector<uint8_t> strangerReceives() {
        uint8_t buffer[1024];
        KxNetAddress from{};
        const int32_t n = stranger.receive(&from, buffer, sizeof buffer);
        return n > 0 ? std::vector<uint8_t>(buffer, buffer + n) : std::vector<uint8_t>{};
    }

    KxNetAddress anyLocal = [] {
        KxNetAddress a{};
        a.setIPv4(nettest::ip("127.0.0.1"));
        return a;
    }();
    KxNetSocket stranger;
    uint16_t strangerPort = 0;
};

kxsession::Writer searchNaming(uint16_t port) {
    kxsession::Writer w(kxsession::kSearch);
    w.u32(77);
    w.u8(1);
    w.u8(1);
    const uint8_t a[6] = {127, 0, 0, 1, uint8_t(port), uint8_t(port >> 8)};
    w.blob(a, 6);
    const uint8_t p[2] = {uint8_t(port), uint8_t(port >> 8)};
    w.blob(p, 2);
    return w;
}

TEST_F(SessionTrust, AnswersGoToTheSourceAndRepliesCountOnlyFromTheTarget) {
    Cabinet& a = add(2001);
    uint32_t seq = 0;
    hostSession(a);
    // A search naming another address is answered at its source.
    fromStranger(searchNaming(uint16_t(base + 20)), a.session->getPort(0));
    run(1);
    const std::vector<uint8_t> answer = strangerReceives();
    ASSERT_EQ(answer.size(), 184u);
    EXPECT_EQ(answer[5], kxsession::kSessionAnswer);

    // A join reply from anyone but the join target is not taken.
    Cabinet& b = add(2002);
    info.mPort = uint16_t(base + 21);   // a target that never answers
    b.session->join(&seq, &info);
    run(1);
    kxsession::Writer reply(kxsession::kJoinReply);
    reply.u32(0);
    reply.u32(1);
    reply.u32(5);
    fromStranger(reply, b.session->getPort(1));
    run(2);
    EXPECT_EQ(b.session->getHost(), nullptr);
}

// A flood of datagrams is read 64 a socket an update.
TEST_F(SessionTrust, AFloodIsReadInBoundedPasses) {
    Cabinet& a = add(2031);
    hostSession(a);
    for (int i = 0; i < 100; ++i) fromStranger(searchNaming(strangerPort), a.session->getPort(0));
    run(1);
    int answers = 0;
    while (!strangerReceives().empty()) ++answers;
    EXPECT_EQ(answers, 64);
    run(1);
    while (!strangerReceives().empty()) ++answers;
    EXPECT_EQ(answers, 100);
    KxPropertyList list;
    a.session->createPropertyList(&list);
    const KxPropertyNode* n = list.findByName("mAddressPublic.mPort.mData");
    ASSERT_NE(n, nullptr);
}

TEST_F(SessionTrust, TheMemberTablesMessagesComeFromTheHost) {
    Cabinet& a = add(2011);
    Cabinet& b = add(2012);
    Cabinet& c = add(2013);
    hostAndJoin(a, b);
    uint32_t seq = 0;
    c.session->join(&seq, &info);
    ASSERT_TRUE(runUntil([&] { return c.saw("joined as 2"); }));
    run(3);
    const int32_t fromC = b.connectionTo(c.p2p()), fromA = b.connectionTo(a.p2p());
    ASSERT_GE(fromC, 0);
    ASSERT_GE(fromA, 0);
    kxsession::Writer closed(kxsession::kClosedState);
    closed.u8(1);
    b.session->receiveMessage(fromC, closed.data(), closed.size());
    EXPECT_FALSE(b.session->isClosed());
    b.session->receiveMessage(fromA, closed.data(), closed.size());
    EXPECT_TRUE(b.session->isClosed());
    // C cannot tell B that the host left, nor claim another's host change.
    kxsession::Writer left(kxsession::kMemberLeft);
    left.u32(0);
    b.session->receiveMessage(fromC, left.data(), left.size());
    EXPECT_NE(b.session->getHost(), nullptr);
    EXPECT_EQ(b.members().size(), 3u);
    kxsession::Writer change(kxsession::kHostChange);
    change.u8(1);
    change.u32(0);
    b.session->receiveMessage(fromC, change.data(), change.size());
    EXPECT_EQ(b.session->getEntry(0)->mRecord.mAnnounced.mNonce, info.mNonce);
    // A short message with the right hash, or a longer one, is not read.
    kxsession::Writer open(kxsession::kClosedState);
    open.u8(0);
    b.session->receiveMessage(fromA, open.data(), open.size() - 1);
    EXPECT_TRUE(b.session->isClosed());
    // Member numbers outside 0-15 are dropped.
    kxsession::Writer info5(kxsession::kMemberInfo);
    info5.u8(1);
    info5.u32(99);
    b.session->receiveMessage(fromA, info5.data(), info5.size());
    EXPECT_EQ(b.members().size(), 3u);
}

// Mutations keep the table's shape; one that breaks a header changes nothing.
TEST_F(SessionTrust, MutatedMessagesIntoBothReceivePaths) {
    Cabinet& a = add(2021);
    Cabinet& b = add(2022);
    hostAndJoin(a, b);
    const int32_t fromA = b.connectionTo(a.p2p()), fromB = a.connectionTo(b.p2p());
    std::vector<std::vector<uint8_t>> samples;
    for (uint32_t t = kxsession::kFirstType; t <= kxsession::kLastType; ++t) {
        const kxsession::Descriptor* d = kxsession::descriptor(t);
        kxsession::Writer w(t);
        for (uint32_t k = 0; k < d->mCount; ++k) {
            const auto bytes = nettest::lcgBytes(t * 100 + k, 256);
            const kxsession::Field& f = d->mFields[k];
            if (f.mBlob) w.blob(bytes.data(), f.mSize - 2u);
            else if (f.mSize == 64) w.id(bytes.data());
            else if (f.mSize == 4) w.u32(k < 3 ? k : bytes[0]);
            else w.u8(bytes[1] & 1);
        }
        samples.emplace_back(w.data(), w.data() + w.size());
    }
    // A total below the header would never move the parse on.
    const uint8_t zero[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 3};
    b.session->receiveDatagram(zero, sizeof zero, nettest::ip("127.0.0.9"), 999);
    KxRandom r(3);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> d = samples[r.next() % samples.size()];
        if (r.next() % 3 == 0) {
            const auto& more = samples[r.next() % samples.size()];
            d.insert(d.end(), more.begin(), more.end());   // two in one datagram
        }
        const uint32_t kind = r.next() % 3;
        if (kind == 0) d.resize(r.next() % (d.size() + 1));
        const bool header = kind == 1;
        for (int f = 0, n = 1 + int(r.next() % 3); f < n && !d.empty(); ++f) {
            const size_t at = header ? r.next() % 8 : r.next() % d.size();
            if (at < d.size()) d[at] = uint8_t(r.next());
        }
        b.session->receiveDatagram(d.data(), uint32_t(d.size()), nettest::ip("127.0.0.9"), 999);
        a.session->receiveDatagram(d.data(), uint32_t(d.size()), nettest::ip("127.0.0.9"), 999);
        b.session->receiveMessage(fromA, d.data(), uint32_t(d.size()));
        a.session->receiveMessage(fromB, d.data(), uint32_t(d.size()));
        for (Cabinet* c : {&a, &b}) {
            // A join request that survives its mutation is admitted, within the session's size.
            ASSERT_LE(c->members().size(), 8u);
            for (int32_t e = 0; e < 16; ++e) {
                const auto* entry = c->session->getEntry(e);
                if (!entry->mUsed) continue;
                ASSERT_GE(entry->mRecord.mNumber, 0);
                ASSERT_LT(entry->mRecord.mNumber, 16);
                ASSERT_EQ(entry->mRecord.mName[31], 0);
            }
        }
        // The host's self and the joiner's host stay.
        ASSERT_NE(a.session->getSelf(), nullptr);
        ASSERT_NE(b.session->getSelf(), nullptr);
    }
}

} // namespace
