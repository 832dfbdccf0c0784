// Cabinets of one process on loopback: host, search with quality and
// detail, join, equal member tables, closing, the flag's ordering, leave
// and the election of a new host; the request rules, and the failures of
// a join (no reply, a host that vanishes).
#include "tests/engine/network/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using nettest::Cabinet;

using Sessions = nettest::CabinetsTest;

SearchFilterList filterFor(uint32_t value) {
    SearchFilterList f{};
    f.Num = 1;
    f.Filters[0] = {0, 1, {0, value}};
    return f;
}

TEST_F(Sessions, FindJoinCloseLeaveAndElect) {
    Cabinet& a = add(1001);
    Cabinet& b = add(1002);
    Cabinet& c = add(1003);
    EXPECT_NE(a.session->getPort(1), b.session->getPort(1));
    EXPECT_EQ(a.session->getPort(0), b.session->getPort(0));

    SearchKeyList keys{};
    keys.Num = 1;
    keys.Keys[0].Value = 7;
    SessionBinary binary{};
    std::memcpy(binary.mBuffer, "LANE3", 5);
    binary.mDataLength = 5;
    uint32_t seq = 0;
    a.session->host(&seq, &keys, &binary, 20, 4);
    ASSERT_TRUE(runUntil([&] { return a.saw("hosting 0"); }));
    SessionInfo info{};
    a.session->getSessionInfo(&info);
    EXPECT_EQ(info.mSlot.TotalMax, 16);
    EXPECT_EQ(info.mSlot.PrivateMax, 4);
    EXPECT_EQ(info.mSlot.PublicMax, 12);

    const SearchFilterList match = filterFor(7), other = filterFor(8);
    b.session->search(&seq, &match, 0, 3);
    c.session->search(&seq, &other, 0, 0);
    run(10);
    EXPECT_FALSE(b.saw("searched"));   // the window is 3000 ms
    ASSERT_TRUE(runUntil([&] { return b.saw("searched") && c.saw("searched"); }));
    EXPECT_TRUE(b.saw("results 1"));
    EXPECT_TRUE(b.saw("quality 0 5"));
    EXPECT_TRUE(b.saw("detail 0 5"));
    EXPECT_TRUE(c.saw("results 0"));
    ASSERT_EQ(b.results.size(), 1u);

    b.session->join(&seq, &b.results[0]);
    ASSERT_TRUE(runUntil([&] { return b.saw("joined as 1"); })) << ::testing::PrintToString(b.log);
    c.session->join(&seq, &b.results[0]);
    ASSERT_TRUE(runUntil([&] { return c.saw("joined as 2"); })) << ::testing::PrintToString(c.log);
    run(5);
    EXPECT_EQ(a.members().size(), 3u);
    EXPECT_EQ(a.members(), b.members());
    EXPECT_EQ(a.members(), c.members());
    EXPECT_TRUE(b.saw("joined 2"));
    EXPECT_TRUE(c.saw("joined 0"));

    // setFlag and clearFlag run one after the other, in posting order.
    b.session->setFlag(&seq);
    b.session->clearFlag(&seq);
    run(3);
    const auto set = std::find(b.log.begin(), b.log.end(), "flag set");
    const auto cleared = std::find(b.log.begin(), b.log.end(), "flag cleared");
    ASSERT_NE(set, b.log.end());
    ASSERT_NE(cleared, b.log.end());
    EXPECT_LT(set, cleared);
    EXPECT_FALSE(b.session->getFlag());

    // Only the host closes the session; the members learn of it.
    b.session->setClosed(&seq, true);
    a.session->setClosed(&seq, true);
    run(3);
    EXPECT_TRUE(b.saw("set closed failed 80050032"));
    EXPECT_TRUE(a.saw("set closed 1"));
    EXPECT_TRUE(b.saw("closed-state 1"));
    EXPECT_TRUE(c.session->isClosed());

    // The host leaves: the members elect the lowest number.
    a.session->leave(&seq);
    ASSERT_TRUE(runUntil([&] { return b.session->isHosting() && c.saw("host 1"); }, 400))
        << ::testing::PrintToString(c.log);
    run(5);
    EXPECT_TRUE(a.saw("left session"));
    EXPECT_FALSE(a.session->hasSockets());
    EXPECT_EQ(b.members(), c.members());
    EXPECT_EQ(b.members().size(), 2u);
    EXPECT_TRUE(c.saw("left 0"));
    SessionInfo after{};
    b.session->getSessionInfo(&after);
    EXPECT_NE(after.mNonce, info.mNonce);   // the new host's session key
    SessionInfo seenByC{};
    c.session->getSessionInfo(&seenByC);
    EXPECT_TRUE(b.session->sameSessionKey(&after, &seenByC));
    // A later request on the service that left opens its sockets again.
    a.session->host(&seq, &keys, &binary, 4, 0);
    ASSERT_TRUE(runUntil([&] { return a.saw("hosting 0") && a.session->hasSockets(); }));
}

TEST_F(Sessions, AJoinWithoutAReplyFailsAfterTenSeconds) {
    Cabinet& b = add(1012);
    SessionInfo nowhere{};
    nowhere.mSlot.TotalMax = 4;
    nowhere.mIP[0] = 127, nowhere.mIP[3] = 1;
    nowhere.mPort = uint16_t(base + 23);   // nobody listens there
    uint32_t seq = 0;
    b.session->join(&seq, &nowhere);
    run(490);
    EXPECT_FALSE(b.saw("join failed 80050042"));
    ASSERT_TRUE(runUntil([&] { return b.saw("join failed 80050042"); }, 20));
}

TEST_F(Sessions, AHostThatVanishesMidJoinFailsIt) {
    Cabinet& a = add(1021);
    Cabinet& b = add(1022);
    uint32_t seq = 0;
    hostSession(a);
    b.session->join(&seq, &info);
    run(1);   // the request goes out
    // The host answers, and is gone before its member list reaches the joiner.
    machine.clock().advanceMs(20);
    KxNetClock::update();
    a.update();
    b.update();
    ASSERT_NE(b.session->getHost(), nullptr);   // the reply was taken
    std::erase_if(cabinets, [&](const auto& p) { return p.get() == &a; });
    wire.messages.clear();
    ASSERT_TRUE(runUntil([&] { return b.saw("join failed 80050034"); }, 700)) << ::testing::PrintToString(b.log);
}

TEST_F(Sessions, ALostJoinReplyFailsTheJoin) {
    Cabinet& a = add(1041);
    Cabinet& b = add(1042);
    uint32_t seq = 0;
    hostSession(a);
    plat::net::test::Faults drop;
    drop.drop = true;
    plat::net::test::setFaults(b.session->getPort(1), drop);
    b.session->join(&seq, &info);
    ASSERT_TRUE(runUntil([&] { return b.saw("join failed 80050042"); }, 700)) << ::testing::PrintToString(b.log);
    EXPECT_EQ(a.members().size(), 2u);   // admitted; only the reply was lost
}

TEST_F(Sessions, RequestRulesAndTheFailurePath) {
    Cabinet& a = add(1031);
    uint32_t seq = 0;
    // Without an argument.
    a.session->search(&seq, nullptr, 0, 0);
    a.session->join(&seq, nullptr);
    run(2);
    EXPECT_TRUE(a.saw("search failed 80050002"));
    EXPECT_TRUE(a.saw("join failed 80050002"));
    // A search posted while a join runs waits for it.
    SessionInfo nowhere{};
    nowhere.mIP[0] = 127, nowhere.mIP[3] = 1;
    nowhere.mPort = uint16_t(base + 23);
    const SearchFilterList f = filterFor(1);
    a.session->join(&seq, &nowhere);
    run(1);
    a.session->search(&seq, &f, 0, 0);
    run(200);
    EXPECT_FALSE(a.saw("searched"));
    ASSERT_TRUE(runUntil([&] { return a.saw("searched"); }, 600));
    const auto failed = std::find(a.log.begin(), a.log.end(), "join failed 80050042");
    EXPECT_LT(failed, std::find(a.log.begin(), a.log.end(), "searched"));

    // The owner fails: the session reports it, leaves and closes; a host
    // request is then refused at posting, a leave still accepted.
    context->setFatal(KxNetContext::kFatalMediaLost, 0, kKxNetNoNativeCall);
    run(3);
    EXPECT_TRUE(a.saw("fatal 80000032"));
    EXPECT_TRUE(a.saw("closed"));
    a.session->host(&seq, nullptr, nullptr, 4, 0);
    EXPECT_EQ(seq, 0u);
    EXPECT_TRUE(a.saw("host failed 80000032"));
    a.session->leave(&seq);
    EXPECT_NE(seq, 0u);
}

TEST(SessionsAlone, WithoutAMediatorTheSessionFailsAndOpensNoSocket) {
    nettest::NetMachine machine;
    KxNetWinsockContext context(0);
    Cabinet* none = nullptr;
    (void)none;
    KxNetWinsockSession s(&context);
    EXPECT_FALSE(s.hasSockets());
    s.update();
    EXPECT_EQ(s.getFatalNo(), KxNetSession::kFatalNoOwner);
}

} // namespace

namespace {

// Which requests may start beside a running one: the rule's table.
TEST(SessionRules, CanStartTable) {
    nettest::NetMachine machine;
    KxNetWinsockContext context(0);
    KxNetWinsockSession s(&context);
    struct Row {
        int32_t id;
        std::vector<int32_t> blockedBy;
    };
    const Row table[] = {
        {0x301, {0x304, 0x302, 0x303}},
        {0x302, {0x304, 0x301, 0x303}},
        {0x303, {0x304, 0x301, 0x302}},
        {0x304, {0x301, 0x302, 0x303, 0x305, 0x307, 0x308}},
        {0x305, {0x304}},
        {0x307, {0x304, 0x305, 0x308}},
        {0x308, {0x304, 0x305, 0x307}},
        {0x306, {}},
        {0x399, {}},
    };
    for (const Row& row : table) {
        for (int32_t running = 0x301; running <= 0x308; ++running) {
            uint32_t seq = 0;
            s.getRequestList()->postWords(&seq, running, false, 0);
            ASSERT_NE(seq, 0u);
            KxNetRequest* r = s.getRequestList()->getSlot(0);
            r->mStatus = KxNetRequest::kRunning;
            KxNetRequest candidate(row.id);
            const bool blocked = std::find(row.blockedBy.begin(), row.blockedBy.end(), running) != row.blockedBy.end();
            EXPECT_EQ(s.canStart(&candidate), !blocked) << std::hex << row.id << " beside " << running;
            s.getRequestList()->finishAll();
        }
    }
}

// Keys and drop tests draw from the network's own generator: the game's
// results never shift with traffic.
TEST(SessionRules, NetworkDrawsLeaveTheGamesGeneratorAlone) {
    const KxRandom before = gRandom;
    nettest::NetMachine machine;
    KxNetWinsockContext context(0);
    KxNetWinsockSession s(&context);
    for (int i = 0; i < 100; ++i) EXPECT_NE(s.newKey(), 0u);
    EXPECT_EQ(std::memcmp(&before, &gRandom, sizeof before), 0);
}

} // namespace

namespace {

// The host's connection lost while the join runs: fatal, the join fails.
TEST_F(Sessions, AHostLostDuringTheJoinIsFatal) {
    Cabinet& a = add(1051);
    Cabinet& b = add(1052);
    hostSession(a);
    uint32_t seq = 0;
    b.session->join(&seq, &info);
    run(1);
    machine.clock().advanceMs(20);
    KxNetClock::update();
    a.update();
    b.update();   // the reply is taken; the member list is still on its way
    ASSERT_NE(b.session->getHost(), nullptr);
    wire.messages.clear();
    b.session->onMemberDisconnected(b.connectionTo(a.p2p()), nullptr);
    EXPECT_EQ(b.session->getFatalNo(), KxNetSession::kFatalHostLost);
    run(3);
    EXPECT_TRUE(b.saw("fatal 80050031"));
    EXPECT_TRUE(b.saw("join failed 80050031"));
    EXPECT_TRUE(b.saw("closed"));
}

} // namespace
