// The network system: callbacks at once or held behind earlier messages,
// the flush, booting the context once, the guide's listeners, the
// transport of service kind 3 and the "net" settings file.
#include "engine/core/KxStream.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/KxNetRanking.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/Ranking.h"
#include "engine/network/system/Transport.h"
#include "engine/network/system/rNetwork.h"
#include "engine/network/system/sGuide.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One delivery as the callback saw it. The defaulted equality lets a test compare whole vectors,
// so channel, member, payload and order are all checked at once.
struct Taken {
    uint32_t channel, member;
    std::vector<uint8_t> bytes;
    bool operator==(const Taken&) const = default;
};

// Each slot stores this object's address and is itself the context pointer given to setCallback. A
// copied or moved object would carry slots that still point at the old one, so it has to stay in
// place while registered.
struct Receivers {
    std::vector<Taken> got;
    struct Slot {
        Receivers* owner;
        uint32_t channel;
    } slots[16];
    Receivers() {
        for (uint32_t i = 0; i < 16; ++i) slots[i] = {this, i};
    }
    // The callback is not told its channel, so the slot supplies it. The bytes are copied because
    // the log is compared long after the sender's buffer has gone.
    static void take(void* o, uint32_t member, const void* d, uint32_t n) {
        auto* s = static_cast<Slot*>(o);
        const auto* p = static_cast<const uint8_t*>(d);
        s->owner->got.push_back({s->channel, member, std::vector<uint8_t>(p, p + n)});
    }
    // The channel indexes slots directly, so it must be below 16.
    void on(sNetwork& n, uint32_t channel, bool buffering) { n.setCallback(channel, &slots[channel], &take, buffering); }
};

class NetSystemFixture : public ::testing::Test {
protected:
    // Declared before the network so that the injected interfaces and clock are in place when the
    // network is constructed, and are put back only after it is destroyed.
    nettest::NetMachine machine;
    sNetwork network;
    Receivers r;
    // The vector is taken by value and dies on return. A message delivered later by a flush
    // therefore has to come from the network's own copy of the bytes.
    bool send(uint32_t channel, uint32_t member, std::vector<uint8_t> bytes) {
        return network.dispatch(channel, member, bytes.data(), uint32_t(bytes.size()));
    }
};

using NetSystemCallbacks = NetSystemFixture;

// Two conditions hold back a buffered channel: mBuffering being set, or earlier messages still
// waiting. A channel registered without buffering ignores both and may overtake the held ones.
TEST_F(NetSystemCallbacks, HeldMessagesWaitForTheFlushAndKeepTheirOrder) {
    r.on(network, 1, true);
    r.on(network, 2, true);
    r.on(network, 3, true);
    r.on(network, 4, false);
    EXPECT_TRUE(send(3, 7, {1}));   // nothing held: at once
    EXPECT_EQ(r.got, (std::vector<Taken>{{3, 7, {1}}}));
    network.mBuffering = true;
    EXPECT_TRUE(send(1, 2, {10, 11}));
    EXPECT_TRUE(send(4, 5, {40}));   // an unbuffered channel: at once
    EXPECT_TRUE(send(2, 3, {20}));
    network.mBuffering = false;
    EXPECT_TRUE(send(3, 1, {30}));   // behind the held ones
    // Only channel 3's first message and channel 4's have arrived. Channel 3's second one waits
    // although mBuffering is already false, since delivering it now would put it ahead of channels
    // 1 and 2.
    EXPECT_EQ(r.got.size(), 2u);
    network.update();
    const std::vector<Taken> expected{{3, 7, {1}}, {4, 5, {40}}, {1, 2, {10, 11}}, {2, 3, {20}}, {3, 1, {30}}};
    EXPECT_EQ(r.got, expected);
    EXPECT_EQ(network.receiveBuffer()->count(), 0u);
}

TEST_F(NetSystemCallbacks, WhatCannotBeTakenOrHeldAnswersFalse) {
    r.on(network, 5, true);
    EXPECT_FALSE(send(16, 0, {1}));   // no such channel
    EXPECT_FALSE(send(200, 0, {1}));
    EXPECT_FALSE(send(6, 0, {1}));    // no callback
    network.mBuffering = true;
    // The limit is inclusive: kWorkArea bytes are held, one more is refused. The refused message
    // leaves no record behind, which is why the flush below delivers exactly one.
    EXPECT_FALSE(send(5, 0, std::vector<uint8_t>(sNetwork::kWorkArea + 1, 9)));   // beyond the work area
    EXPECT_TRUE(send(5, 0, std::vector<uint8_t>(sNetwork::kWorkArea, 9)));
    network.mBuffering = false;
    network.flushReceiveBuffer();
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].bytes.size(), sNetwork::kWorkArea);
    network.clearCallback(5);
    EXPECT_FALSE(send(5, 0, {1}));
}

// A held message without payload is a record like any other: the flush
// takes it even when no payload bytes are held.
TEST_F(NetSystemCallbacks, AHeldMessageWithoutPayloadIsDeliveredInOrder) {
    r.on(network, 1, true);
    r.on(network, 2, true);
    network.mBuffering = true;
    EXPECT_TRUE(send(1, 4, {}));
    network.mBuffering = false;
    // Whether something is waiting has to be judged by records, not by payload bytes: the held
    // message has zero bytes, yet this one must still queue behind it.
    EXPECT_TRUE(send(2, 8, {}));
    EXPECT_TRUE(r.got.empty());
    network.flushReceiveBuffer();
    EXPECT_EQ(r.got, (std::vector<Taken>{{1, 4, {}}, {2, 8, {}}}));
    // Leaves one known entry, so the size check before the second flush shows that none of the
    // four new messages was delivered early.
    r.got.erase(r.got.begin() + 1);
    network.mBuffering = true;
    EXPECT_TRUE(send(2, 1, {}));
    EXPECT_TRUE(send(1, 2, {5, 6}));
    EXPECT_TRUE(send(2, 3, {}));
    network.mBuffering = false;
    EXPECT_TRUE(send(1, 9, {7}));   // behind an empty held one too
    EXPECT_EQ(r.got.size(), 1u);
    network.flushReceiveBuffer();
    const std::vector<Taken> expected{{1, 4, {}}, {2, 1, {}}, {1, 2, {5, 6}}, {2, 3, {}}, {1, 9, {7}}};
    EXPECT_EQ(r.got, expected);
}

TEST_F(NetSystemCallbacks, AHeldMessageWhoseCallbackWentIsDropped) {
    r.on(network, 1, true);
    r.on(network, 2, true);
    network.mBuffering = true;
    EXPECT_TRUE(send(1, 0, {1}));
    EXPECT_TRUE(send(2, 0, {2}));
    // The callback is looked up when the message is flushed, not when it is sent. The send for
    // channel 1 has already answered true, but its message is dropped and the flush goes on to
    // channel 2.
    network.clearCallback(1);
    network.mBuffering = false;
    network.update();
    EXPECT_EQ(r.got, (std::vector<Taken>{{2, 0, {2}}}));
}

using NetSystemBoot = NetSystemFixture;

TEST_F(NetSystemBoot, TheContextBootsOnceAndStartsAtTheSignInLevel) {
    ASSERT_NE(KxNetManager::current(), nullptr);   // the system made one
    network.bootContext(0);
    KxNetContext* first = network.mpContext;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(network.mpContextDatabase, nullptr);
    // A second boot must keep the existing context, because other code may hold the pointer. Only
    // shutdownContext clears it, together with the database.
    network.bootContext(0);
    EXPECT_EQ(network.mpContext, first);
    network.update();
    EXPECT_EQ(first->getStartValue(), 2);   // "mSignInLevel"
    network.shutdownContext();
    EXPECT_EQ(network.mpContext, nullptr);
    EXPECT_EQ(network.mpContextDatabase, nullptr);
    network.mService = 0;   // no context of another kind
    network.bootContext(0);
    EXPECT_EQ(network.mpContext, nullptr);
}

TEST_F(NetSystemBoot, KindThreeFixesTheBandwidth) {
    network.mService = 3;
    network.createTransport();
    ASSERT_NE(network.mpTransport, nullptr);
    // Equal minimum and maximum leave no range to adapt within. The transport is created here
    // without booting a context first.
    EXPECT_EQ(network.mpTransport->mMinBandwidth, 65536u);
    EXPECT_EQ(network.mpTransport->mMaxBandwidth, 65536u);
    EXPECT_NE(network.mpTransport->getProtocol(0), nullptr);
    EXPECT_EQ(network.mpTransport->getProtocol(1)->mMode, 0);
    EXPECT_EQ(network.mpTransport->getProtocol(0)->mMode, 1);
}

// Both listeners write to one shared log, so the order of its entries proves which was called
// first. An entry reads name, signal number, values, as in "a 6 4 5".
struct Signals : sGuide::Listener {
    std::vector<std::string>* log;
    const char* name;
    Signals(std::vector<std::string>* l, const char* n) : log(l), name(n) {}
    void onSignal1(int32_t v) override { log->push_back(std::string(name) + " 1 " + std::to_string(v)); }
    void onSignal5(int32_t v) override { log->push_back(std::string(name) + " 5 " + std::to_string(v)); }
    void onSignal6(int32_t a, int32_t b) override {
        log->push_back(std::string(name) + " 6 " + std::to_string(a) + " " + std::to_string(b));
    }
};

TEST(NetGuide, SignalsReachTheFirstListenerThenTheSecond) {
    sGuide guide;
    guide.signal1(1);   // nobody: nothing
    guide.signal6(1, 2);
    std::vector<std::string> log;
    Signals a(&log, "a"), b(&log, "b");
    guide.mpFirst = &a;
    guide.mpSecond = &b;
    guide.signal1(7);
    guide.signal5(-3);
    guide.signal6(4, 5);
    // The two listener pointers are independent: with the first one empty, the second still hears
    // the signal, giving "b 1 8".
    guide.mpFirst = nullptr;
    guide.signal1(8);
    const std::vector<std::string> expected{"a 1 7", "b 1 7", "a 5 -3", "b 5 -3", "a 6 4 5", "b 6 4 5", "b 1 8"};
    EXPECT_EQ(log, expected);
}

TEST(NetGuide, TheNetworkSystemIsTheGuidesFirstListenerOnlyWhenThereIsAGuide) {
    nettest::NetMachine machine;
    {
        sNetwork alone;
        alone.bootContext(3);   // no guide: no boot parameter anywhere, no crash
        EXPECT_NE(alone.mpContext, nullptr);
    }
    // The guide must exist before the network, which registers itself during construction and
    // takes itself out again on destruction. The inner scope ends the network first so that the
    // latter can be checked.
    sGuide guide;
    {
        sNetwork network;
        EXPECT_NE(guide.mpFirst, nullptr);
        network.bootContext(3);
        EXPECT_EQ(guide.mBootParameter, 3);
    }
    EXPECT_EQ(guide.mpFirst, nullptr);
}

// ---- rankings ----

struct RankingHeard : nNetwork::RankingCallback {
    std::vector<std::string> log;
    // Formats the number as eight hex digits. A null pointer gives 00000000, the same text as a
    // number of zero, so the log cannot tell these two apart.
    static std::string code(const KxNetFatal* f) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", f ? uint32_t(f->mNo) : 0u);
        return b;
    }
    void onFatal(const KxNetFatal* f) override { log.push_back("fatal " + code(f)); }
    void onUpdateFinished(const KxNetFatal* f) override { log.push_back("update " + code(f)); }
    void onScores(const KxNetRanking::ScoreList* list, const KxNetFatal* f) override {
        // "cleared" means a list was passed and the checked fields of its scores are all zero. A
        // null list, or one with any of those fields set, is logged as "none".
        bool cleared = list != nullptr;
        for (int i = 0; list && i < KxNetRanking::ScoreList::kScores; ++i) {
            const KxNetRanking::Score& s = list->mScores[i];
            cleared = cleared && s.Rank == 0 && s.ScoreValue == 0 && s.OptionNum == 0 && s.UniqueId.getKind() == 0;
        }
        log.push_back(std::string("scores ") + (cleared ? "cleared " : "none ") + code(f));
    }
};

using NetRankingFront = NetSystemFixture;

TEST_F(NetRankingFront, EventsPostOnlyWhenTheStateChangesAndAnswersAreForwarded) {
    network.bootRanking();
    nNetwork::Ranking* ranking = network.mpRanking;
    ASSERT_NE(ranking, nullptr);
    EXPECT_EQ(ranking->getService(), nullptr);   // no context yet: state 0 waits
    EXPECT_TRUE(ranking->requestState(nNetwork::Ranking::kByRange));
    network.bootContext(0);
    // The ranking was booted before the context and so has no service. Asking for the setup state
    // again, now that a context exists, creates it.
    ASSERT_TRUE(ranking->requestState(nNetwork::Ranking::kSetup));
    ASSERT_NE(ranking->getService(), nullptr);
    RankingHeard heard;
    ranking->setUserListener(&heard);
    struct Step {
        int32_t state;
        uint32_t a, b;
    };
    // Six steps give three answers. The update with first argument 0 adds nothing, the first range
    // query answers, its repeat is no state change, attach is silent but makes the next range
    // query a change, and the update with 3 answers.
    const Step steps[] = {{nNetwork::Ranking::kUpdate, 0, 7},  {nNetwork::Ranking::kByRange, 0, 0},
                          {nNetwork::Ranking::kByRange, 0, 0}, {nNetwork::Ranking::kAttach, 0, 0},
                          {nNetwork::Ranking::kByRange, 0, 0}, {nNetwork::Ranking::kUpdate, 3, 7}};
    for (const Step& s : steps) {
        // The arguments are set before the state is requested, since entering a state can post its
        // request at once.
        ranking->mUpdateArgs[0] = s.a;
        ranking->mUpdateArgs[1] = s.b;
        ranking->requestState(s.state);
        network.update();
    }
    const std::vector<std::string> expected{"scores cleared 00000000", "scores cleared 00000000",
                                            "update 00000000"};
    EXPECT_EQ(heard.log, expected);
}

TEST_F(NetRankingFront, FriendQueriesAskForAtMostEightFriends) {
    network.bootContext(0);
    network.bootRanking();
    nNetwork::Ranking* ranking = network.mpRanking;
    ASSERT_NE(ranking->getService(), nullptr);
    // The three counts give 5, 8 and 0: below the limit, cut to it, and empty.
    for (int32_t friends : {5, 12, 0}) {
        KxNetUniqueIdList& list = network.mpContextDatabase->mFriendList;
        list.mCount = friends;
        for (int32_t i = 0; i < friends; ++i) {
            const uint64_t n = 1000 + uint64_t(i);
            list.mIds[i].setNumber(&n);
        }
        // Leaves the friend state first. Without this the second and third rounds would request
        // the state already held and post nothing.
        ranking->requestState(nNetwork::Ranking::kAttach);
        ranking->requestState(nNetwork::Ranking::kByFriend);
        // Read before update(), which answers the request and frees slot 0 for the next round.
        KxNetRequest* r = ranking->getService()->getRequestList()->getSlot(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mId, KxNetRanking::kRequestByFriend);
        EXPECT_EQ(r->mArguments[2], KxNetWord(friends < 8 ? friends : 8)) << friends;
        if (friends > 0) {
            EXPECT_EQ(reinterpret_cast<KxNetUniqueId*>(r->mArguments[1])[0].getNumber(), 1000u);
        }
        network.update();
    }
}

struct ServiceHeard : KxNetRankingListener {
    // Not owned. The ranking still reports while it is being destroyed, so both the log and this
    // listener have to outlive it.
    std::vector<std::string>* log;
    explicit ServiceHeard(std::vector<std::string>* l) : log(l) {}
    void onDetached() override { log->push_back("detached"); }
    void onClosed() override { log->push_back("closed"); }
    void onFatal(const KxNetFatal* f) override { log->push_back("fatal " + RankingHeard::code(f)); }
    void onUpdateDone(uint32_t) override { log->push_back("update done"); }
    void onUpdateFailed(uint32_t, const KxNetFatal* f) override { log->push_back("update failed " + RankingHeard::code(f)); }
    void onScoresDone(uint32_t, const KxNetRanking::ScoreList*) override { log->push_back("scores done"); }
    void onScoresFailed(uint32_t, const KxNetFatal* f) override { log->push_back("scores failed " + RankingHeard::code(f)); }
};

TEST(NetRankingService, WithoutAContextItFailsAndEveryLaterRequestFailsAtOnce) {
    std::vector<std::string> log;
    ServiceHeard heard(&log);
    {
        KxNetRanking ranking(nullptr);
        ranking.setListener(&heard);
        ranking.update();
        ranking.update();
        EXPECT_EQ(ranking.getPhase(), 3);
        // In phase 3 a post is answered inside the call with the stored fatal number, 80090008,
        // and never enters the request list.
        ranking.postUpdate(nullptr, 1, 2);
        ranking.postGetByRange(nullptr, 0, 1, 100);
        EXPECT_FALSE(ranking.getRequestList()->hasRequests());
    }
    const std::vector<std::string> expected{"fatal 80090008", "closed", "update failed 80090008",
                                            "scores failed 80090008", "detached"};
    EXPECT_EQ(log, expected);
}

TEST(NetRankingService, DestroyedWithRequestsItDrainsThemFirst) {
    nettest::NetMachine machine;
    KxNetManager manager;
    KxNetWinsockContext context(0);
    std::vector<std::string> log;
    ServiceHeard heard(&log);
    {
        // No update() is called here, so the whole log comes from the destructor. It answers both
        // requests in posting order before it closes and detaches, and reports them as done
        // despite the fatal.
        KxNetRanking ranking(&context);
        ranking.setListener(&heard);
        ranking.postGetByFriend(nullptr, 0, nullptr, 0);
        ranking.postUpdate(nullptr, 1, 2);
    }
    const std::vector<std::string> expected{"fatal 80090006", "scores done", "update done", "closed", "detached"};
    EXPECT_EQ(log, expected);
}

// ---- the settings file ----

bool loads(rNetwork& r, std::vector<uint8_t> bytes) {
    // The stream reads straight from the parameter, which is gone after the return, so a block
    // examined later must be the resource's own copy.
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

TEST(NetSettings, OnlyTheHeaderAndVersionAreChecked) {
    struct Row {
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const Row rows[] = {
        {{'N', 'E', 'T', 0, 57, 0}, true},
        {{'N', 'E', 'T', 0, 57, 0, 0xFF, 0xFF}, true},
        {{'N', 'E', 'T', 0, 56, 0}, false},
        {{'N', 'E', 'T', 0, 57, 1}, false},   // 313
        {{'N', 'E', 'T', 0, 57}, false},
        {{'N', 'E', 'T', 1, 57, 0}, false},
        {{'n', 'E', 'T', 0, 57, 0}, false},
        {{}, false},
    };
    for (const Row& row : rows) {
        // A new object for each row, so a refused file must leave the block null rather than an
        // earlier row's data.
        rNetwork r;
        EXPECT_EQ(loads(r, row.bytes), row.ok) << row.bytes.size();
        EXPECT_EQ(r.getBlock() != nullptr, row.ok);
        if (row.ok) {
            // The kept block is the whole file, header and trailing bytes included.
            EXPECT_EQ(r.getBlockSize(), row.bytes.size());
            EXPECT_EQ(std::vector<uint8_t>(r.getBlock(), r.getBlock() + r.getBlockSize()), row.bytes);
        }
    }
    rNetwork r;
    EXPECT_STREQ(r.getExtension(), "net");
    EXPECT_EQ(r.mAttr, 18u);
}

TEST(NetSettings, MutatedFilesAreKeptOnlyWithTheirHeader) {
    // The fixed seed repeats the same 2000 files on each run, so a failure can be reproduced.
    std::mt19937 rng(57);
    const std::vector<uint8_t> good{'N', 'E', 'T', 0, 57, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    rNetwork r;
    ASSERT_TRUE(loads(r, good));
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes = good;
        // Lengths run from 0 to 16 for a 14-byte original: short ones cut into the header, long
        // ones gain zero bytes at the end.
        bytes.resize(rng() % (good.size() + 3));
        for (uint8_t& b : bytes)
            if (rng() % 6 == 0) b = uint8_t(rng());
        // Worked out from the final bytes, because a mutation may miss the header or write the
        // value already there. The length test comes first to guard the indexing.
        const bool header = bytes.size() >= 6 && bytes[0] == 'N' && bytes[1] == 'E' && bytes[2] == 'T' &&
                            bytes[3] == 0 && bytes[4] == 57 && bytes[5] == 0;
        // Copied before the load, which may replace the block. The load asserted above ensures
        // there is one from the first round on.
        const std::vector<uint8_t> before(r.getBlock(), r.getBlock() + r.getBlockSize());
        EXPECT_EQ(loads(r, bytes), header);
        const std::vector<uint8_t> after(r.getBlock(), r.getBlock() + r.getBlockSize());
        EXPECT_EQ(after, header ? bytes : before);   // a refused file leaves the kept one
    }
}

} // namespace
