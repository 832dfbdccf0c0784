// The network session over a scripted session service: which operations
// each state lets start and what they post, the outcomes of the service's
// callbacks, a fatal error while creating, the PIDs of joining members,
// the leave notice's ten frames; and the message layer: routing by target
// code against routing_golden.py, the remote-call handlers and the marks
// that say who may speak for a member slot.
#include "engine/app/sMain.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/RemoteCall.h"
#include "engine/network/system/Session.h"
#include "engine/network/system/Transport.h"
#include "engine/network/system/VoiceChat.h"
#include "platform/audio/TestVoice.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nNetwork {
// Sets the mode of the protocol that is delivering. In these tests 0 means the sender number is a
// connection id and 1 means it is a member slot; -1 is put back after each delivery.
struct TransportTestAccess {
    static void setMode(Transport& t, int32_t mode) { t.mDeliveringMode = mode; }
};
} // namespace nNetwork

namespace {

using nNetwork::Member;
using nNetwork::Session;
using nNetwork::SessionDatabase;

// Records what the session posts and calls; runs nothing by itself.
class ScriptedSessionService : public KxNetSession {
public:
    ScriptedSessionService() : KxNetSession(nullptr) {}
    struct Post {
        int32_t id;
        bool needAnswer;
    };
    // Everything posted since the service was made. hostWithMembers() leaves its host request in
    // here.
    std::vector<Post> posts;
    std::vector<std::string> calls;
    // Member slot to connection id. A slot without an entry answers -1, which the session stores
    // as having no connection.
    std::map<int32_t, int32_t> connectionOf;
    // Opens the base's listener to the tests, which play the service's answers by calling it
    // directly. No outcome arrives unless a test sends it.
    KxNetSessionListener* listener() { return mpListener; }

    bool canStart(KxNetRequest*) override { return false; }
    int32_t onPost(KxNetRequest* r) override {
        posts.push_back({r->mId, r->mIsNeedAnswer});
        return -1;   // finished at once: the slots never fill
    }
    void onFinish(KxNetRequest*) override {}
    void update() override { calls.push_back("update"); }
    bool sameSessionKey(const SessionInfo*, const SessionInfo*) override { return false; }
    bool isInSession() override { return false; }
    void setSearchKeys(const SearchKeyList*) override {}
    void setBinaryData(const SessionBinary*) override {}
    void getSearchResults(SearchResultTable*) override {}
    void getSessionInfo(SessionInfo*) override {}
    void getMembers(int32_t* count, KxNetMemberInfo*) override { *count = 0; }
    void getSearchKeys(SearchKeyList*) override {}
    void getBinaryData(SessionBinary*) override {}
    void getSessionName(char* b, int32_t) override { b[0] = 0; }
    bool isClosed() override { return false; }
    int32_t getMemberConnection(int32_t slot) override {
        auto it = connectionOf.find(slot);
        return it == connectionOf.end() ? -1 : it->second;
    }
    // The key is logged as signed, so the refused key uint32_t(-1) reads "-1".
    void onMemberConnected(uint32_t key, int32_t c) override {
        calls.push_back("connected " + std::to_string(int32_t(key)) + " " + std::to_string(c));
    }
    void onMemberConnectFailed(uint32_t key) override { calls.push_back("connect failed " + std::to_string(key)); }
    void receiveMessage(int32_t c, const void*, uint32_t n) override {
        calls.push_back("message " + std::to_string(c) + " " + std::to_string(n));
    }
    // A missing error is logged as 0; otherwise the error number is logged unsigned, so 0x80040042
    // reads 2147745858.
    void onMemberDisconnected(int32_t c, const KxNetFatal* f) override {
        calls.push_back("disconnected " + std::to_string(c) + " " + std::to_string(f ? uint32_t(f->mNo) : 0u));
    }
    int32_t processHost(KxNetRequest*) override { return 0; }
    int32_t processSearch(KxNetRequest*) override { return 0; }
    int32_t processJoin(KxNetRequest*) override { return 0; }
    int32_t processLeave(KxNetRequest*) override { return 0; }
    int32_t processSetClosed(KxNetRequest*) override { return 0; }
    int32_t process306(KxNetRequest*) override { return 0; }
    int32_t processSetFlag(KxNetRequest*) override { return 0; }
    int32_t processClearFlag(KxNetRequest*) override { return 0; }
};

// A session whose service is the scripted one, or none at all when giveService is cleared before
// init().
class TestSession : public Session {
public:
    bool giveService = true;
    // Borrowed from the session and not cleared when the session drops its service, so after kEnd
    // the tests ask getService() instead.
    ScriptedSessionService* service = nullptr;

protected:
    KxNetSession* createService(KxNetContext*) override {
        if (!giveService) return nullptr;
        service = new ScriptedSessionService;
        return service;
    }
};

// Writes each notice as one line of text. Tests compare the whole log, so an extra notice or a
// changed order fails as surely as a missing one.
struct Heard : nNetwork::SessionListener {
    std::vector<std::string> log;
    void onSessionEnded() override { log.push_back("ended"); }
    // "lost 0" stands for a loss reported without an error, as at the end of a match.
    void onSessionLost(const KxNetFatal* f) override {
        log.push_back("lost " + std::to_string(f ? uint32_t(f->mNo) : 0u));
    }
    void onMemberJoined(int32_t s, const KxNetMemberInfo*) override { log.push_back("joined " + std::to_string(s)); }
    void onMemberLeft(int32_t s, const KxNetMemberInfo*) override { log.push_back("left " + std::to_string(s)); }
    void onEntryChanged(int32_t s, bool f) override {
        log.push_back("entry " + std::to_string(s) + " " + std::to_string(f));
    }
    void onHostFinished(bool ok, const KxNetFatal*) override { log.push_back("host " + std::to_string(ok)); }
    void onSearchFinished(bool ok, const KxNetFatal*) override { log.push_back("search " + std::to_string(ok)); }
    void onJoinFinished(bool ok, const KxNetFatal*) override { log.push_back("join " + std::to_string(ok)); }
    // The first number is the success of the request, the second the closed state it concerned.
    void onCloseFinished(bool ok, bool c, const KxNetFatal*) override {
        log.push_back("close " + std::to_string(ok) + " " + std::to_string(c));
    }
    void onMatchStarted() override { log.push_back("match"); }
    void onTerminateStarted() override { log.push_back("terminate"); }
    void onFlagSet() override { log.push_back("flag set"); }
    void onFlagCleared() override { log.push_back("flag cleared"); }
};

// Records every send a protocol slot is asked for.
class RecordingProtocol : public nNetwork::Protocol {
public:
    struct Sent {
        uint32_t index, channel, cls;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;
    // Copies the bytes, since the pointer need only be good during the call, and reports success
    // so the sender sees a working protocol.
    bool send(const void* d, uint32_t n, uint32_t index, uint32_t channel, uint32_t cls) override {
        const auto* p = static_cast<const uint8_t*>(d);
        sent.push_back({index, channel, cls, std::vector<uint8_t>(p, p + n)});
        return true;
    }
};

// A member with status 1 and a name made from its number, such as "member5"; all other fields are
// zero.
KxNetMemberInfo memberInfo(int32_t n) {
    KxNetMemberInfo m{};
    m.mStatus = 1;
    std::snprintf(m.mName, sizeof m.mName, "member%d", n);
    return m;
}

// Joins a network system, a context and a session by hand. SetUp() does not call init(), so a test
// can still take away the context or the service before the session first runs.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Every update() counts as one whole frame, which the leave notice's count of ten depends
        // on.
        main.mDeltaTime = 1.0f;
        network.mService = 0;   // no connection service from the manager
        context = std::make_unique<KxNetWinsockContext>(0);
        network.mpContext = context.get();
        session = std::make_unique<TestSession>();
        network.mpSession = session.get();
        session->setListener(0, &heard);
    }
    void TearDown() override {
        // The network must not keep pointers to objects the fixture owns: session and context are
        // declared after it and so are destroyed before it. Clearing both pointers keeps its
        // destructor away from them.
        network.mpSession = nullptr;
        session.reset();
        network.mpContext = nullptr;
    }
    // Runs init() and expects the idle state. A failed ASSERT here returns only from this helper,
    // so a caller that cannot go on has to check for the failure itself.
    void start() {
        session->init();
        ASSERT_EQ(session->mCurrentState, Session::kIdle);
        ASSERT_NE(session->service, nullptr);
    }
    // Good only after start() with giveService set; before that the pointer is null.
    ScriptedSessionService& service() { return *session->service; }
    std::vector<int32_t> postedIds() {
        std::vector<int32_t> ids;
        for (auto& p : service().posts) ids.push_back(p.id);
        return ids;
    }
    // Self in slot 3, hosting, members in 0, 3, 5.
    void hostWithMembers() {
        // Takes the same path as a real host: the request first, then the service's answers in
        // order. The database is filled by the session's own callbacks and not written by hand.
        start();
        ASSERT_TRUE(session->requestState(Session::kCreate));
        const KxNetMemberInfo self = memberInfo(3);
        SessionInfo info{};
        service().listener()->onHostAnswer(1, 3, &self, &info);
        service().listener()->onHostChanged(3, &self);
        for (int32_t s : {0, 5}) {
            // The connection has to be recorded before onMemberJoined(), which asks the service
            // for it. Ids are the slot plus 8 (slot 0 has 8, slot 5 has 13), so a mix-up of slot
            // and connection shows.
            service().connectionOf[s] = s + 8;
            const KxNetMemberInfo m = memberInfo(s);
            service().listener()->onMemberJoined(s, &m);
        }
        // Only the listener's log is emptied. The service's posts and calls keep what the set-up
        // caused.
        heard.log.clear();
    }
    // The transport's protocols replaced by recorders: slot 0 by member
    // slots, slot 1 by connections.
    void recordSends() {
        // Needs mpTransport to exist before its slots can be exchanged.
        network.createTransport();
        for (uint32_t s = 0; s < 2; ++s) {
            // The transport owns its protocols, so the old one is deleted here and the recorder
            // passes to the transport. The recorder pointers are good only until the transport is
            // destroyed or this runs again.
            delete network.mpTransport->mpProtocol[s];
            auto* r = new RecordingProtocol;
            r->mId = int32_t(s);
            // Mode 1 addresses by member slot, mode 0 by connection id; the message layer picks
            // the protocol by this.
            r->mMode = s == 0 ? 1 : 0;
            network.mpTransport->mpProtocol[s] = r;
            recorder[s] = r;
        }
    }
    // Packs the call into a frame and hands it to the session as if the protocol of the given mode
    // had just delivered it from the sender. Call recordSends() first, since the mode is kept in
    // the transport.
    void deliverAs(int32_t mode, uint32_t sender, cRemoteCall* call) {
        uint8_t frame[64];
        const uint32_t n = cRemoteCall::writeFrame(call, frame, sizeof frame);
        ASSERT_GT(n, 0u);
        nNetwork::TransportTestAccess::setMode(*network.mpTransport, mode);
        session->receiveRemoteCall(sender, frame, n);
        // Puts back the value for no delivery, so that later calls in the test are not taken for
        // received ones.
        nNetwork::TransportTestAccess::setMode(*network.mpTransport, -1);
    }

    // Members are built in this order and destroyed in reverse: the machine and the manager exist
    // before the network, context and session, and outlast them.
    nettest::NetMachine machine;
    KxNetManager manager;
    sMain main;
    sNetwork network;
    std::unique_ptr<KxNetWinsockContext> context;
    std::unique_ptr<TestSession> session;
    Heard heard;
    // Borrowed from the transport; never delete these.
    RecordingProtocol* recorder[2] = {};
};

using NetSessionStates = SessionFixture;

// Which operation may start from where the session stands, and what each
// posts (every request with its need-answer flag set).
TEST_F(NetSessionStates, EachOperationStartsOnlyFromItsStates) {
    // The requested state is also the state entered when the request is accepted. In the from
    // lists 1 is kIdle and 2 is kInSession.
    struct Row {
        int32_t request;
        std::vector<int32_t> from;   // states it is accepted from
        int32_t posts;               // 0: nothing
    };
    // kLeave and kHold are accepted from every state except kEnd. kLeaveNotify posts nothing on
    // entry, because its leave request follows only on the tenth update.
    const Row rows[] = {
        {Session::kCreate, {1}, KxNetSession::kRequestHost},
        {Session::kSearch, {1, 2}, KxNetSession::kRequestSearch},
        {Session::kJoin, {1}, KxNetSession::kRequestJoin},
        {Session::kLeaveNotify, {2}, 0},
        {Session::kLeave, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}, KxNetSession::kRequestLeave},
        {Session::kSetFlag, {2}, KxNetSession::kRequestSetFlag},
        {Session::kClearFlag, {2}, KxNetSession::kRequestClearFlag},
        {Session::kClose, {2}, KxNetSession::kRequestSetClosed},
        {Session::kOpen, {2}, KxNetSession::kRequestSetClosed},
        {Session::kHold, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}, 0},
    };
    for (const Row& row : rows) {
        for (int32_t from = 0; from < Session::kStates; ++from) {
            // Nothing in the table starts from the end; the way back from there has its own test
            // below.
            if (from == Session::kEnd) continue;
            SCOPED_TRACE("request " + std::to_string(row.request) + " from " + std::to_string(from));
            // Every pair gets a new session, so no post or state carries over. TearDown() also
            // clears the network's context pointer, though the context itself lives on, so both
            // pointers are set again.
            TearDown();
            session = std::make_unique<TestSession>();
            network.mpSession = session.get();
            network.mpContext = context.get();
            start();
            // Without this a failed start() would let the loop go on and use a null service.
            if (::testing::Test::HasFatalFailure()) return;
            // The state is written directly, without walking there, so only the check of the
            // request and its post are under test.
            session->mCurrentState = from;
            const bool allowed = std::find(row.from.begin(), row.from.end(), from) != row.from.end();
            EXPECT_EQ(session->requestState(row.request), allowed);
            // A refused request must leave the state alone, and the next check shows that it posts
            // nothing either.
            EXPECT_EQ(session->mCurrentState, allowed ? row.request : from);
            std::vector<int32_t> expected;
            if (allowed && row.posts) expected.push_back(row.posts);
            EXPECT_EQ(postedIds(), expected);
            for (auto& p : service().posts) EXPECT_TRUE(p.needAnswer);
        }
    }
}

TEST_F(NetSessionStates, SetupWaitsForASignedInContextAndComesBackOnlyAfterTheEnd) {
    // Without a context the session cannot make its service and stays in kSetup; each update()
    // tries again.
    network.mpContext = nullptr;
    session->init();
    EXPECT_EQ(session->mCurrentState, Session::kSetup);
    session->update();
    EXPECT_EQ(session->mCurrentState, Session::kSetup);
    EXPECT_EQ(session->getService(), nullptr);
    // The next update() finds the context, makes the service and the connection object, and moves
    // on to kIdle.
    network.mpContext = context.get();
    session->update();
    EXPECT_EQ(session->mCurrentState, Session::kIdle);
    ASSERT_NE(session->getService(), nullptr);
    EXPECT_NE(network.mpConnect, nullptr);
    EXPECT_FALSE(session->requestState(Session::kSetup));   // only from the end
    // The end drops both the service and the connection object and tells the listeners once.
    EXPECT_TRUE(session->requestState(Session::kEnd));
    EXPECT_EQ(session->getService(), nullptr);
    EXPECT_EQ(network.mpConnect, nullptr);
    EXPECT_EQ(heard.log, std::vector<std::string>{"ended"});
    // The context is still there, so set-up succeeds at once and a new service is made without
    // waiting for an update().
    EXPECT_TRUE(session->requestState(Session::kSetup));
    EXPECT_EQ(session->mCurrentState, Session::kIdle);   // within the same call
    EXPECT_NE(session->getService(), nullptr);
}

TEST_F(NetSessionStates, WithoutAServiceTheOperationsAreRefused) {
    // Must be set before init(), which is where the service is asked for.
    session->giveService = false;
    session->init();
    EXPECT_EQ(session->mCurrentState, Session::kIdle);
    for (int32_t s : {3, 4, 5}) EXPECT_FALSE(session->requestState(s)) << s;
    // Neither hosting nor joining can get here without a service, so the state is set by hand.
    session->mCurrentState = Session::kInSession;
    for (int32_t s : {4, 6, 9, 10, 11, 12, 13}) EXPECT_FALSE(session->requestState(s)) << s;
    // Leaving and ending stay possible, so a session without a service can still be wound down.
    EXPECT_TRUE(session->requestState(Session::kLeave));
    EXPECT_TRUE(session->requestState(Session::kEnd));
}

TEST_F(NetSessionStates, OutcomesReturnToTheirStatesAndReachTheListeners) {
    start();
    KxNetSessionListener* l = service().listener();
    const KxNetFatal failure{int32_t(0x80040036u), 0, 0};
    ASSERT_TRUE(session->requestState(Session::kCreate));
    // A failed host request falls back to kIdle, from where the next operation may start.
    l->onHostFailed(1, &failure);
    EXPECT_EQ(session->mCurrentState, Session::kIdle);
    ASSERT_TRUE(session->requestState(Session::kSearch));
    l->onSearchAnswer(2);
    EXPECT_EQ(session->mCurrentState, Session::kIdle);
    ASSERT_TRUE(session->requestState(Session::kJoin));
    const KxNetMemberInfo self = memberInfo(2);
    SessionInfo info{};
    info.mNonce = 77;
    // Self takes slot 2, and the session information given here is copied into the database, as
    // the nonce 77 shows below.
    l->onJoinAnswer(3, 2, &self, &info);
    EXPECT_EQ(session->mCurrentState, Session::kInSession);
    SessionDatabase* db = session->getDatabase();
    EXPECT_EQ(db->mSelfIndex, 2);
    // Self has no connection, which is written as -1.
    EXPECT_EQ(db->mMembers[2].PID, -1);
    EXPECT_EQ(db->mSession.mNonce, 77u);
    EXPECT_TRUE(db->mState & SessionDatabase::kInSession);
    ASSERT_TRUE(session->requestState(Session::kSearch));
    // The same answer led to kIdle above. Where a search returns to depends on the in-session bit,
    // not on the search.
    l->onSearchAnswer(4);
    EXPECT_EQ(session->mCurrentState, Session::kInSession);   // bit 0x01 still set
    ASSERT_TRUE(session->requestState(Session::kSearch));
    l->onSearchFailed(5, &failure);
    EXPECT_EQ(session->mCurrentState, Session::kInSession);   // a failed search does not leave the session
    EXPECT_FALSE(session->requestState(Session::kCreate));
    ASSERT_TRUE(session->requestState(Session::kClose));
    l->onSetClosedAnswer(6, true);
    // The answer finishes the request and this call reports the changed state. Only the answer
    // reaches the listeners: the log below holds a single close entry.
    l->onClosedChanged(true);
    EXPECT_TRUE(db->mState & SessionDatabase::kClosed);
    ASSERT_TRUE(session->requestState(Session::kSetFlag));
    l->onSetFlagAnswer(7);
    EXPECT_TRUE(db->mState & SessionDatabase::kFlag);
    ASSERT_TRUE(session->requestState(Session::kClearFlag));
    l->onClearFlagAnswer(8);
    // Setting and clearing go through separate states and requests but work on the same bit.
    EXPECT_FALSE(db->mState & SessionDatabase::kFlag);
    EXPECT_EQ(session->mCurrentState, Session::kInSession);
    // One entry per outcome, in order. The join reports its success first and then self as a
    // joined member.
    const std::vector<std::string> expected{"host 0",     "search 1",  "join 1",  "joined 2",  "search 1",
                                            "search 0",   "close 1 1", "flag set", "flag cleared"};
    EXPECT_EQ(heard.log, expected);
}

TEST_F(NetSessionStates, AFatalErrorWhileCreatingLeavesWithoutASecondRequestAndEnds) {
    start();
    ASSERT_TRUE(session->requestState(Session::kCreate));
    const KxNetFatal fatal{int32_t(0x80040042u), 0, 0};
    // The service reports the error by itself, with the host request still unanswered.
    service().listener()->onFatal(&fatal);
    EXPECT_EQ(session->mCurrentState, Session::kLeave);
    // kLeave is entered here without posting a leave request, unlike a kLeave that was asked for.
    // The host request stays the only post.
    EXPECT_EQ(postedIds(), std::vector<int32_t>{KxNetSession::kRequestHost});
    EXPECT_EQ(heard.log, std::vector<std::string>{"lost " + std::to_string(0x80040042u)});
    // The callback does not end the session itself. The next update() does, so the service is not
    // dropped while its own callback is still running.
    service().listener()->onClosed();
    EXPECT_EQ(session->mCurrentState, Session::kLeave);
    session->update();
    EXPECT_EQ(session->mCurrentState, Session::kEnd);
    EXPECT_EQ(session->getService(), nullptr);
    EXPECT_EQ(heard.log.back(), "ended");
}

// A joining member's PID is the connection the service recorded for it,
// not the next id of the ring: an earlier connection that never became a
// member (a failed join) would hand every later member another's.
TEST_F(NetSessionStates, AJoiningMemberGetsTheConnectionOfItsOwnEntry) {
    start();
    KxNetSessionListener* l = service().listener();
    ASSERT_TRUE(session->requestState(Session::kJoin));
    const KxNetMemberInfo self = memberInfo(1);
    SessionInfo info{};
    l->onJoinAnswer(1, 1, &self, &info);
    // The ring now starts with connection 4, which belongs to no member.
    session->onConnected(100, 4);   // its member never arrives
    session->onConnected(101, 6);
    session->onConnected(102, 7);
    // Slot 0 must get 6 and slot 2 must get 7. Taken from the ring in order, they would get 4 and
    // 6, each the connection of someone else.
    service().connectionOf = {{0, 6}, {2, 7}};
    for (int32_t s : {0, 2}) {
        const KxNetMemberInfo m = memberInfo(s);
        l->onMemberJoined(s, &m);
    }
    SessionDatabase* db = session->getDatabase();
    EXPECT_EQ(db->mMembers[0].PID, 6);
    EXPECT_EQ(db->mMembers[2].PID, 7);
    EXPECT_EQ(session->mPidRing[0], 4);   // the ring stays for inspection
    EXPECT_EQ(session->mPidWrite, 3);
    // Each of the two joins moves the read index on by one, although the PID does not come from
    // the ring.
    EXPECT_EQ(session->mPidRead, 2);
    const std::vector<std::string> calls(service().calls.begin(), service().calls.end());
    // Each connection is also passed to the service with its key, which is how the service can
    // match it to a member.
    EXPECT_EQ(calls, (std::vector<std::string>{"connected 100 4", "connected 101 6", "connected 102 7"}));
}

TEST_F(NetSessionStates, ThePidRingWrapsAfterSixteen) {
    start();
    // Connections 16 and 17 land on indices 0 and 1 again, so the next write index is 18 - 16 = 2,
    // while index 15 keeps its entry from the first pass.
    for (uint32_t i = 0; i < 18; ++i) session->onConnected(i, i % 16);
    EXPECT_EQ(session->mPidWrite, 2);
    EXPECT_EQ(session->mPidRing[0], 0);
    EXPECT_EQ(session->mPidRing[1], 1);
    EXPECT_EQ(session->mPidRing[15], 15);
}

TEST_F(NetSessionStates, OurOwnIdIsNeverConnected) {
    start();
    KxNetUniqueId own;
    context->getLocalUniqueId(&own);
    KxNetUniqueIdImage image{};
    // The address is a valid one; only the id decides that no connection is made.
    own.toImage(&image);
    const KxNetMemberAddress address{{127, 0, 0, 1}, 20000, 20001};
    // Starts at a value other than the expected one, so the check sees that the key is written.
    uint32_t key = 5;
    service().listener()->connectMember(&key, &image, &address);
    EXPECT_EQ(key, uint32_t(-1));
    // The service is told at once, with key and connection both -1, so it does not wait for a
    // connection that will never come.
    EXPECT_EQ(service().calls, std::vector<std::string>{"connected -1 -1"});
}

TEST_F(NetSessionStates, TheLeaveNoticeGoesToSevenOnItsTenthFrame) {
    hostWithMembers();
    recordSends();
    // Entering the state sends the notice straight away; the updates that follow only count down
    // before the leave.
    ASSERT_TRUE(session->requestState(Session::kLeaveNotify));
    ASSERT_EQ(recorder[0]->sent.size(), 2u);   // a Leave to slots 0 and 5, priority 4
    EXPECT_EQ(recorder[0]->sent[0].index, 0u);
    EXPECT_EQ(recorder[0]->sent[1].index, 5u);
    EXPECT_EQ(recorder[0]->sent[0].cls, 4u);
    // The state is checked before each update, so nine updates must leave it alone and the tenth
    // must change it.
    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_EQ(session->mCurrentState, Session::kLeaveNotify) << frame;
        session->update();
    }
    EXPECT_EQ(session->mCurrentState, Session::kLeave);
    // The host request from the set-up is still first in the list, so only the last post is
    // compared.
    EXPECT_EQ(postedIds().back(), KxNetSession::kRequestLeave);
}

// ---- the message layer ----

struct RouteRow {
    // One routing case: the slot that sends, the target code, the mode given to protocol 0, and
    // whether a transport exists at all (0 or 1).
    int32_t self, target, mode, transport;
    // Expected receivers as one bit per slot: sends to slots 0 and 5 give 0x21.
    uint32_t sent;
    // How many times the message reaches the sender's own callback.
    int32_t local;
};
const RouteRow kRoutes[] = {
#include "tests/engine/network/routing_golden.inc"
};

// Stands in for a local receiver. The callback gets the sink back as its first argument and keeps
// only the member number given as the sender.
struct LocalSink {
    std::vector<uint32_t> members;
    static void take(void* o, uint32_t member, const void*, uint32_t) {
        static_cast<LocalSink*>(o)->members.push_back(member);
    }
};

using NetSessionMessages = SessionFixture;

TEST_F(NetSessionMessages, TargetCodesReachTheModelsReceivers) {
    session->init();
    SessionDatabase* db = session->getDatabase();
    // Read as bit masks by slot: 3 (0x03) overlaps 0, 5 and 9, slots 5 and 9 share 0x02, and 7
    // (0x80) overlaps none of the others.
    const uint16_t groups[16] = {0x01, 0, 0, 0x03, 0, 0x02, 0, 0x80, 0, 0x02};
    for (int32_t s : {0, 3, 5, 7, 9}) {
        const KxNetMemberInfo m = memberInfo(s);
        db->addMember(s, s, &m);
        db->mMembers[s].GROUP = groups[s];
    }
    // Voice is set on some members and mute on one, so a target that depends on these flags has
    // members on both sides.
    for (int32_t s : {0, 3, 5}) db->mMembers[s].mAttribute |= Member::kVoice;
    db->mMembers[7].mAttribute |= Member::kMute;
    LocalSink sink;
    // Registered on channel 9, the channel the send below uses, so a local delivery ends in the
    // sink.
    network.setCallback(9, &sink, &LocalSink::take, false);
    const uint8_t payload[3] = {1, 2, 3};
    for (const RouteRow& r : kRoutes) {
        SCOPED_TRACE("self " + std::to_string(r.self) + " target " + std::to_string(r.target) + " mode " +
                     std::to_string(r.mode) + " transport " + std::to_string(r.transport));
        db->mSelfIndex = r.self;
        if (r.transport) {
            // New recorders for each row, so sends of an earlier row are not counted again. The
            // row's mode then replaces the default of 1.
            recordSends();
            recorder[0]->mMode = r.mode;
        } else {
            // Without a transport only the local delivery can happen; the row's sent mask is then
            // compared with 0.
            network.destroyTransport();
        }
        sink.members.clear();
        session->send(payload, 3, r.target, 0x13, 9);
        uint32_t sent = 0;
        if (r.transport) {
            for (auto& s : recorder[0]->sent) {
                EXPECT_EQ(s.channel, 9u);
                EXPECT_EQ(s.cls, 0x13u);
                // The slot's bit must still be clear, so a member reached by two rules at once is
                // caught as a double send.
                EXPECT_EQ(sent & (1u << s.index), 0u);   // once each
                sent |= 1u << s.index;
            }
            // Messages to members never go out through the protocol that addresses by connection.
            EXPECT_TRUE(recorder[1]->sent.empty());
        }
        EXPECT_EQ(sent, r.sent);
        EXPECT_EQ(sink.members.size(), size_t(r.local));
        if (r.local) {
            // A local delivery names self as the sender, as a received message would name its
            // member.
            EXPECT_EQ(sink.members[0], uint32_t(r.self));
        }
        network.destroyTransport();
    }
}

TEST_F(NetSessionMessages, EntryCallsChangeTheFlagOnceAndOnlyFromMemberSlots) {
    hostWithMembers();
    recordSends();
    RpcNetSystem_Entry entry;
    entry.mFlag = 1;
    // The number 5 is also a used slot here, so only the delivering mode can tell that the call
    // must be ignored.
    deliverAs(0, 5, &entry);   // a connection id is no member slot
    EXPECT_FALSE(session->getDatabase()->mMembers[5].mAttribute & Member::kEntry);
    deliverAs(1, 5, &entry);
    deliverAs(1, 5, &entry);   // already set: no second notice
    deliverAs(1, 6, &entry);   // an empty slot takes no flag
    EXPECT_TRUE(session->getDatabase()->mMembers[5].mAttribute & Member::kEntry);
    EXPECT_FALSE(session->getDatabase()->mMembers[6].mAttribute & Member::kEntry);
    // Of the four deliveries only one changes a flag, so the listener hears a single notice.
    EXPECT_EQ(heard.log, std::vector<std::string>{"entry 5 1"});
}

TEST_F(NetSessionMessages, MatchAndTerminateRunAndEnd) {
    hostWithMembers();
    recordSends();
    SessionDatabase* db = session->getDatabase();
    RpcNetSystem_Match match;
    // A flag of 0 ends a running match, and 1 starts one for the members in mMask.
    match.mFlag = 0;
    deliverAs(1, 3, &match);   // none runs: nothing
    EXPECT_EQ(db->mState & (SessionDatabase::kMatchRunning | SessionDatabase::kTerminateRunning), 0u);
    RpcNetSystem_Terminate terminate;
    terminate.mFlag = 1;
    // 0x21 has bits 0 and 5 set, which picks slots 0 and 5.
    terminate.mMask = 0x21 | 0xFFFF0000u;   // bits 16-31 name no slot
    deliverAs(1, 3, &terminate);
    // Compared with the whole constant, so every bit of it has to be set.
    EXPECT_EQ(db->mState & SessionDatabase::kTerminateRunning, SessionDatabase::kTerminateRunning);
    EXPECT_TRUE(db->mMembers[0].mAttribute & Member::kTerminate);
    EXPECT_TRUE(db->mMembers[5].mAttribute & Member::kTerminate);
    match.mFlag = 1;
    // 0x9 has bits 0 and 3 set. The start also ends the running terminate: of the two states only
    // the match remains.
    match.mMask = 0x9;
    deliverAs(1, 3, &match);
    EXPECT_EQ(db->mState & (SessionDatabase::kMatchRunning | SessionDatabase::kTerminateRunning),
              SessionDatabase::kMatchRunning);
    EXPECT_TRUE(db->mMembers[0].mAttribute & Member::kMatch);
    EXPECT_TRUE(db->mMembers[3].mAttribute & Member::kMatch);
    EXPECT_FALSE(db->mMembers[5].mAttribute & Member::kMatch);
    deliverAs(1, 3, &match);   // runs already: nothing
    match.mFlag = 0;
    deliverAs(1, 3, &match);
    // Ending the running match takes the session out through the leave notice, and the listeners
    // hear a loss without an error.
    EXPECT_EQ(session->mCurrentState, Session::kLeaveNotify);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"terminate", "match", "lost 0"}));
}

TEST_F(NetSessionMessages, TheHostsPendingMatchReachesEveryoneAndItself) {
    hostWithMembers();
    recordSends();
    SessionDatabase* db = session->getDatabase();
    // Self and slot 5 have entered and slot 0 has not, so the match must take in 3 and 5 but leave
    // out 0.
    db->mMembers[3].mAttribute |= Member::kEntry;
    db->mMembers[5].mAttribute |= Member::kEntry;
    // Only marks the match as wanted; the sending happens in update().
    session->mMatchPending = 1;
    session->update();
    // The Entry change to the others, then the Match to both others.
    std::vector<std::pair<uint32_t, uint32_t>> frames;   // (slot, class id)
    for (auto& s : recorder[0]->sent) {
        uint32_t id;
        // A frame begins with the class id of its call, in the machine's own byte order.
        std::memcpy(&id, s.bytes.data(), 4);
        frames.push_back({s.index, id});
    }
    const uint32_t entryId = RpcNetSystem_Entry::DTI.getClassId(), matchId = RpcNetSystem_Match::DTI.getClassId();
    EXPECT_EQ(frames, (std::vector<std::pair<uint32_t, uint32_t>>{{0, entryId}, {5, entryId}, {0, matchId}, {5, matchId}}));
    // The recorders deliver nothing, so self's state can change only if the host also runs its own
    // call.
    EXPECT_EQ(db->mState & SessionDatabase::kMatchRunning, SessionDatabase::kMatchRunning);   // by loop-back
    EXPECT_TRUE(db->mMembers[5].mAttribute & Member::kMatch);
    // Slot 0 receives the Match message like the others but has no Entry flag, so it is not part
    // of the match.
    EXPECT_FALSE(db->mMembers[0].mAttribute & Member::kMatch);
    EXPECT_EQ(heard.log, std::vector<std::string>{"match"});
}

TEST_F(NetSessionMessages, ALeaveClosesTheSendersOwnConnectionOnly) {
    hostWithMembers();
    // The connection object has to exist for the Leave to have something to close on.
    network.createConnect();
    recordSends();
    SessionDatabase* db = session->getDatabase();
    RpcNetSystem_Leave leave;
    // A Leave from a member without a connection must close nothing, least of all another member's
    // connection.
    db->mMembers[0].PID = -1;   // no connection of its own
    deliverAs(1, 0, &leave);
    deliverAs(0, 5, &leave);    // over connections: not a member's word
    deliverAs(1, 5, &leave);
    // Slot 5 was given connection 5 + 8 = 13. It is closed with the reason kFatalLeft, and of the
    // three Leaves only the last does so.
    const std::vector<std::string> expected{"disconnected 13 " + std::to_string(uint32_t(Session::kFatalLeft))};
    std::vector<std::string> got;
    for (auto& c : service().calls)
        if (c.rfind("disconnected", 0) == 0) got.push_back(c);
    EXPECT_EQ(got, expected);
}

TEST_F(NetSessionMessages, ServiceMessagesCountOnlyFromConnections) {
    start();
    network.createTransport();
    const uint8_t bytes[5] = {};
    nNetwork::TransportTestAccess::setMode(*network.mpTransport, 1);
    // Delivered by member slot, the message must not reach the service, whose messages are
    // identified by connection.
    network.dispatch(Session::kChannelService, 2, bytes, 5);
    nNetwork::TransportTestAccess::setMode(*network.mpTransport, 0);
    network.dispatch(Session::kChannelService, 2, bytes, 5);
    nNetwork::TransportTestAccess::setMode(*network.mpTransport, -1);
    // Sender 2 with 5 bytes, recorded once: only the second dispatch got through.
    EXPECT_EQ(service().calls, std::vector<std::string>{"message 2 5"});
}

// Random frames into the remote-call receiver over connections change
// nothing; over member slots only flags of members in use, never a crash.
TEST_F(NetSessionMessages, MutatedFramesLeaveTheTableSound) {
    hostWithMembers();
    recordSends();
    SessionDatabase* db = session->getDatabase();
    RpcNetSystem_Match match;
    match.mFlag = 1;
    match.mMask = 0x21;
    uint8_t seed[64];
    // A well-formed Match is the base for every frame, so many mutations get past the first checks
    // and reach the handlers.
    const uint32_t n = cRemoteCall::writeFrame(&match, seed, sizeof seed);
    ASSERT_GT(n, 0u);
    // The four calls the session handles and one id given as belonging to none of them.
    const uint32_t ids[] = {RpcNetSystem_Entry::DTI.getClassId(), RpcNetSystem_Match::DTI.getClassId(),
                            RpcNetSystem_Terminate::DTI.getClassId(), RpcNetSystem_Leave::DTI.getClassId(),
                            0x12345678u};
    // A fixed seed, so a failing frame comes up again on every run.
    std::mt19937 rng(120);
    uint16_t before[16];
    for (int i = 0; i < 16; ++i) before[i] = db->mMembers[i].mAttribute;
    const uint32_t stateBefore = db->mState;
    // The first round delivers over connections, the second over member slots.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            uint8_t frame[40];
            std::memcpy(frame, seed, n);
            for (uint32_t k = n; k < sizeof frame; ++k) frame[k] = uint8_t(rng());
            std::memcpy(frame, &ids[rng() % 5], 4);
            // Three single-bit flips anywhere in the frame, which may also hit the class id just
            // written.
            for (int k = 0; k < 3; ++k) frame[rng() % sizeof frame] ^= uint8_t(1u << (rng() % 8));
            // From 0 to 40 bytes, so empty, cut-off and full frames all occur.
            const uint32_t length = rng() % (sizeof frame + 1);
            nNetwork::TransportTestAccess::setMode(*network.mpTransport, round == 0 ? 0 : 1);
            // Senders run from 0 to 19, so some lie past the last of the 16 slots.
            session->receiveRemoteCall(rng() % 20, frame, length);
        }
        nNetwork::TransportTestAccess::setMode(*network.mpTransport, -1);
        if (round == 0) {
            // Compared between the rounds, because the second round is allowed to change the flags
            // of members in use.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(db->mMembers[i].mAttribute, before[i]) << i;
            EXPECT_EQ(db->mState, stateBefore);
        }
    }
    for (int i = 0; i < 16; ++i) {
        if (!db->mMembers[i].isInUse()) {
            // A flag on an empty slot would be there already when a member joins it later.
            EXPECT_EQ(db->mMembers[i].mAttribute, 0) << i;
        }
    }
    // No state bit outside the low five may have appeared.
    EXPECT_EQ(db->mState & ~uint32_t(0x1F), 0u);
}

// ---- voice ----

namespace voice = plat::voice::test;

class NetVoiceFixture : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // The test device is shared by all tests in the process, so its script and its call log
        // are cleared before and after each one.
        voice::reset();
    }
    void TearDown() override {
        // Comes before the second reset, because the shutdown itself makes device calls. It must
        // also bear having no voice chat left, since one test below has already shut it down.
        network.shutdownVoiceChat();
        voice::reset();
        SessionFixture::TearDown();
    }
    // Good only between bootVoiceChat() and shutdownVoiceChat().
    nNetwork::Talker& talker() { return network.mpVoiceChat->mTalker; }
    int captures() {
        int n = 0;
        for (auto& c : voice::calls()) n += c.rfind("capture", 0) == 0;
        return n;
    }
    // Sets the clock to an absolute time and runs one voice update. The time may go backwards,
    // which one test uses.
    void frameAt(uint64_t ms) {
        main.mTimer = ms;
        network.mpVoiceChat->update();
    }
};

using NetVoice = NetVoiceFixture;

TEST_F(NetVoice, VoiceGoesToTheSendListButNeverToSelfOrTheMuted) {
    hostWithMembers();
    const KxNetMemberInfo m7 = memberInfo(7);
    // Connection 15 follows the fixture's rule of slot plus 8.
    session->getDatabase()->addMember(7, 15, &m7);
    session->getDatabase()->mMembers[7].mAttribute |= Member::kMute;
    recordSends();
    network.bootVoiceChat();
    // Without this the device refuses to start and init() leaves mInit false.
    voice::setStartSucceeds(true);
    talker().init();
    ASSERT_TRUE(talker().mInit);
    // Every slot is on the list, so self (3) and the muted member (7) can only be left out by the
    // talker's own rules.
    talker().mSendList = 0xFFFFFFFFu;   // "SENDLIST_ALL"
    voice::queueCapture(std::vector<uint8_t>(20, 0x5A));
    frameAt(100);
    ASSERT_EQ(recorder[0]->sent.size(), 2u);
    EXPECT_EQ(recorder[0]->sent[0].index, 0u);
    EXPECT_EQ(recorder[0]->sent[1].index, 5u);
    for (auto& s : recorder[0]->sent) {
        EXPECT_EQ(s.cls, 0x2Cu);   // priority 12, tail, not reliable
        EXPECT_EQ(s.channel, 2u);
        EXPECT_EQ(s.bytes, std::vector<uint8_t>(20, 0x5A));
    }
    // Counts what was captured, not what was sent: 20 bytes, though two members each received
    // them.
    EXPECT_EQ(talker().mSend, 20u);
    // Only bit 5 is set, so slot 0 no longer receives anything.
    talker().mSendList = 1u << 5;
    voice::queueCapture(std::vector<uint8_t>(600, 1));   // at most 512 are taken
    // 100 ms after the last capture, which is just enough for the next one to be due.
    frameAt(200);
    ASSERT_EQ(recorder[0]->sent.size(), 3u);
    EXPECT_EQ(recorder[0]->sent[2].index, 5u);
    EXPECT_EQ(recorder[0]->sent[2].bytes.size(), 512u);
    // 20 from the first capture plus the 512 taken from the second.
    EXPECT_EQ(talker().mSend, 532u);
}

TEST_F(NetVoice, CapturesKeepTheirIntervalAndFollowAClockThatWentBack) {
    hostWithMembers();
    network.bootVoiceChat();
    voice::setStartSucceeds(true);
    talker().init();
    struct Step {
        // The total since the start of the test, not the captures of this step.
        uint64_t ms;
        int captures;
    };
    // Captures are 100 ms apart. 199 is too early after 100, and 200 is due. At 40 the clock has
    // gone back, so it captures at once and counts from there: 139 is 99 ms later, 140 is 100.
    const Step steps[] = {{50, 0}, {100, 1}, {150, 1}, {199, 1}, {200, 2}, {40, 3}, {139, 3}, {140, 4}};
    for (const Step& s : steps) {
        frameAt(s.ms);
        EXPECT_EQ(captures(), s.captures) << s.ms;
    }
    EXPECT_EQ(talker().mSend, 0u);   // the device gave nothing
}

TEST_F(NetVoice, WithoutADeviceNothingStartsAndNothingIsSent) {
    hostWithMembers();
    recordSends();
    network.bootVoiceChat();
    talker().setLoopback(true);   // not started: unchanged
    EXPECT_FALSE(talker().getLoopback());
    talker().final();             // not started: no device call
    EXPECT_TRUE(voice::calls().empty());
    // The device is not told to succeed, so the start is tried once and the talker stays off.
    talker().init();
    EXPECT_FALSE(talker().mInit);
    // A full send list and waiting data, so only the talker being off can stop the capture.
    talker().mSendList = 0xFFFFFFFFu;
    voice::queueCapture({1, 2, 3});
    frameAt(1000);
    EXPECT_EQ(captures(), 0);
    EXPECT_TRUE(recorder[0]->sent.empty());
    // The failed start is the only device call; neither loop-back nor stop may reach a device that
    // did not start.
    EXPECT_EQ(voice::calls(), std::vector<std::string>{"start 0"});
}

TEST_F(NetVoice, LoopbackFollowsTheDevicesAnswerAndIsTurnedOffOnFinal) {
    network.bootVoiceChat();
    voice::setStartSucceeds(true);
    // init() passes this wish on to the device once it has started, then stores the device's
    // answer in its place.
    talker().mLoopback = true;   // asked for before the start
    talker().init();
    EXPECT_FALSE(talker().getLoopback());   // the device said no
    voice::setLoopbackSucceeds(true);
    talker().setLoopback(true);
    EXPECT_TRUE(talker().getLoopback());
    // Set by hand, because only the talker was initialised here and the chat keeps a flag of its
    // own.
    network.mpVoiceChat->mInit = true;
    network.shutdownVoiceChat();   // final: loop-back off, stop
    // The first "on" comes from init() and is refused, the second is accepted. Loop-back is turned
    // off before the stop.
    const std::vector<std::string> expected{"start 0", "loopback on 0", "loopback on 0", "loopback off 0", "stop 0"};
    EXPECT_EQ(voice::calls(), expected);
}

TEST_F(NetVoice, ReceivedVoiceIsTakenOnlyFromPlainMembersOfASession) {
    hostWithMembers();
    network.bootVoiceChat();
    nNetwork::VoiceChat* chat = network.mpVoiceChat;
    const uint8_t bytes[10] = {};
    // Channel 2 carries voice. Until the chat is active, even a plain member's voice is dropped.
    network.dispatch(2, 0, bytes, 10);   // not active
    EXPECT_EQ(chat->mAccepted, 0u);
    chat->mInit = true;
    session->getDatabase()->mMembers[5].mAttribute |= Member::kVoice;
    network.dispatch(2, 5, bytes, 10);
    network.dispatch(2, 0, bytes, 10);
    network.dispatch(2, 17, bytes, 10);
    // Three packets of 10 bytes and one accepted: slot 5 carries the voice flag, 17 is no slot,
    // and slot 0 is a plain member.
    EXPECT_EQ(chat->mAccepted, 10u);
    // An empty slot counts as muted, so a caller need not check separately whether it is in use.
    EXPECT_TRUE(chat->isMuted(9));   // not in use
    EXPECT_FALSE(chat->isMuted(0));
}

} // namespace

namespace {

// Logs only the end. The log is static and would keep entries from an earlier run in the same
// process, so the test clears it first.
struct Ended : nNetwork::SessionListener {
    static inline std::vector<std::string> log;
    void onSessionEnded() override { log.push_back("ended"); }
};

// A network system that goes with its session in state 2 sends it through
// state 8 first: its listeners hear the end, the service and the
// connection object go before the session does.
TEST(NetSessionEnd, DestructionPassesThroughTheEnd) {
    nettest::NetMachine machine;
    KxNetManager manager;
    // Has to outlive the network, whose destructor still calls it.
    static Ended ended;
    Ended::log.clear();
    // Declared outside the block, so it outlives the network system that points to it.
    KxNetWinsockContext context(0);
    {
        sNetwork network;
        network.mService = 0;
        network.mpContext = &context;
        // Made with new and left in mpSession: unlike in the fixture, the network owns this
        // session and destroys it.
        auto* session = new TestSession;
        network.mpSession = session;
        session->setListener(0, &ended);
        session->init();
        ASSERT_TRUE(session->requestState(Session::kCreate));
        const KxNetMemberInfo self = memberInfo(0);
        SessionInfo info{};
        session->service->listener()->onHostAnswer(1, 0, &self, &info);
        ASSERT_EQ(session->mCurrentState, Session::kInSession);
        // The context lives on the stack, so the network must have let go of it before its
        // destructor runs.
        network.mpContext = nullptr;   // the test's
    }
    // No end was requested, so the single entry can only come from the destruction.
    EXPECT_EQ(Ended::log, std::vector<std::string>{"ended"});
}

} // namespace
