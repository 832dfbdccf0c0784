// Sessions of one process standing for cabinets on one network: each has
// its ports from the mediator's overrides and a process id of its own, and
// a stand-in for the network system's transport connects members by their
// peer-to-peer ports and carries the session's messages between them.
#pragma once
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetSession.h"
#include "tests/engine/network/NetTestSupport.h"
#include "tests/support/FreePorts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace nettest {

struct Cabinet;

// Connections are numbered per cabinet; a member is reached by its
// peer-to-peer port.
struct Wire {
    // Not owned: a Cabinet adds itself in its constructor and erases itself in its destructor, so
    // each pointer here is to a cabinet that still exists.
    std::vector<Cabinet*> cabinets;
    struct Pending {
        Cabinet* to;
        // Names the sender by port, because its connection number means nothing to the receiver;
        // pump() turns the port into the receiver's own number.
        uint16_t fromPort;
        std::vector<uint8_t> bytes;
    };
    std::deque<Pending> messages;
    bool vanished[65536 / 8] = {};
    Cabinet* byPort(uint16_t p2p);
    void pump();
};

struct Cabinet : KxNetSessionListener {
    // The overrides and the process id are shared by the whole process, so they are set just
    // before the session is built. Index 0 is the same for every cabinet; the other two depend on
    // pid % 50: 1001 gives base + 3 and base + 4, 1002 gives base + 5 and base + 6. Cabinets alive
    // together therefore need pids that differ modulo 50. A current mediator must already exist.
    Cabinet(Wire& w, KxNetContext* context, uint32_t pid, uint16_t base) : wire(w), pid(pid) {
        KxNetMediator* m = KxNetMediator::current();
        m->mPortOverride[0] = base;
        m->mPortOverride[1] = uint16_t(base + 1 + 2 * (pid % 50));
        m->mPortOverride[2] = uint16_t(base + 2 + 2 * (pid % 50));
        plat::net::test::setProcessId(pid);
        session = std::make_unique<KxNetWinsockSession>(context);
        session->setListener(this);
        port = session->getPort(2);
        wire.cabinets.push_back(this);
    }
    ~Cabinet() override {
        std::erase(wire.cabinets, this);
        // Reset here and not left to member destruction: log and links are declared after session
        // and would be gone first, while the session still holds this object as its listener.
        session.reset();
    }
    void update() {
        // Another cabinet may have updated last and left its own pid in place.
        plat::net::test::setProcessId(pid);
        session->update();
        // Connections asked for during session->update() are reported only once it has returned,
        // so the session is not called back from inside connectMember.
        for (auto& [key, conn] : connecting) session->onMemberConnected(key, conn);
        connecting.clear();
    }
    uint16_t p2p() const { return port; }

    // The transport: a connection to a member is made at once.
    void connectMember(uint32_t* outKey, const KxNetUniqueIdImage*, const KxNetMemberAddress* a) override {
        *outKey = nextKey++;
        // The index in links is the connection number. Entries are never removed, so numbers stay
        // valid: the first call gives key 100 and connection 0, the second key 101 and connection
        // 1.
        links.push_back(a->mMemberPort);
        connecting.push_back({*outKey, int32_t(links.size() - 1)});
    }
    void sendToMember(int32_t connection, const void* bytes, uint32_t length) override {
        // A bad number or a port without a cabinet loses the message silently, as a network would;
        // the sender gets no error.
        if (connection < 0 || size_t(connection) >= links.size()) return;
        Cabinet* to = wire.byPort(links[size_t(connection)]);
        if (!to) return;
        const auto* p = static_cast<const uint8_t*>(bytes);
        // The bytes are copied, since delivery waits for pump(), after the caller's buffer may
        // have been reused.
        wire.messages.push_back({to, p2p(), std::vector<uint8_t>(p, p + length)});
    }
    // Only logged: the link stays, so this number can still send and connectionTo() still finds
    // it.
    void disconnectMember(int32_t connection) override { log.push_back("disconnect " + std::to_string(connection)); }
    int32_t connectionTo(uint16_t port) const {
        // Searches from the newest link back, so after a reconnect to the same port the latest
        // number wins.
        for (size_t i = links.size(); i-- > 0;)
            if (links[i] == port) return int32_t(i);
        return -1;
    }

    void onFatal(const KxNetFatal* f) override { log.push_back("fatal " + hex(f->mNo)); }
    void onClosed() override { log.push_back("closed"); }
    void onMemberJoined(int32_t n, const KxNetMemberInfo*) override { log.push_back("joined " + std::to_string(n)); }
    void onMemberLeft(int32_t n, const KxNetMemberInfo*) override { log.push_back("left " + std::to_string(n)); }
    void onHostChanged(int32_t n, const KxNetMemberInfo*) override { log.push_back("host " + std::to_string(n)); }
    void onClosedChanged(bool c) override { log.push_back(c ? "closed-state 1" : "closed-state 0"); }
    void onSearchResults(const SearchResultTable* t) override {
        // Each table replaces the last one; the infos are copied so that a test can pass one to
        // join() later.
        results.clear();
        for (int32_t i = 0; i < t->mCount; ++i) results.push_back(t->mResults[i].mInfo);
        log.push_back("results " + std::to_string(t->mCount));
    }
    void onSearchQuality(int32_t i, const SearchQuality* q) override {
        log.push_back("quality " + std::to_string(i) + " " + std::to_string(q->mLevel));
    }
    void onSearchDetail(int32_t i, const SessionBinary* b) override {
        log.push_back("detail " + std::to_string(i) + " " + std::to_string(b->mDataLength));
    }
    void onHostAnswer(uint32_t, int32_t n, const KxNetMemberInfo*, const SessionInfo*) override {
        log.push_back("hosting " + std::to_string(n));
    }
    void onHostFailed(uint32_t, const KxNetFatal* f) override { log.push_back("host failed " + hex(f->mNo)); }
    void onSearchAnswer(uint32_t) override { log.push_back("searched"); }
    void onSearchFailed(uint32_t, const KxNetFatal* f) override { log.push_back("search failed " + hex(f->mNo)); }
    void onJoinAnswer(uint32_t, int32_t n, const KxNetMemberInfo*, const SessionInfo*) override {
        log.push_back("joined as " + std::to_string(n));
    }
    void onJoinFailed(uint32_t, const KxNetFatal* f) override { log.push_back("join failed " + hex(f->mNo)); }
    void onLeaveAnswer(uint32_t) override { log.push_back("left session"); }
    void onSetClosedAnswer(uint32_t, bool c) override { log.push_back(c ? "set closed 1" : "set closed 0"); }
    void onSetClosedFailed(uint32_t, const KxNetFatal* f) override { log.push_back("set closed failed " + hex(f->mNo)); }
    void onSetFlagAnswer(uint32_t) override { log.push_back("flag set"); }
    void onClearFlagAnswer(uint32_t) override { log.push_back("flag cleared"); }

    static std::string hex(int32_t v) {
        char b[16];
        // The cast keeps codes with the top bit set as eight plain hex digits, such as 80050042,
        // the form the tests compare with.
        std::snprintf(b, sizeof b, "%08X", uint32_t(v));
        return b;
    }
    // Matches a whole line anywhere in the log. The log is not cleared between steps, so a line
    // from an earlier step matches too.
    bool saw(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    std::vector<std::string> members() const {
        int32_t n = 0;
        KxNetMemberInfo info[16];
        session->getMembers(&n, info);
        std::vector<std::string> v;
        for (int32_t i = 0; i < n; ++i) v.push_back(std::string(info[i].mName) + (info[i].mHost ? "*" : ""));
        // Sorted so that tables from different cabinets compare equal whatever their order; the
        // "*" makes the comparison cover who is host as well.
        std::sort(v.begin(), v.end());
        return v;
    }

    Wire& wire;
    uint32_t pid;
    uint16_t port = 0;
    std::unique_ptr<KxNetWinsockSession> session;
    std::vector<uint16_t> links;
    std::vector<std::pair<uint32_t, int32_t>> connecting;
    uint32_t nextKey = 100;
    std::vector<std::string> log;
    std::vector<SessionInfo> results;
};

inline Cabinet* Wire::byPort(uint16_t p2p) {
    for (Cabinet* c : cabinets)
        if (c->p2p() == p2p) return c;
    return nullptr;
}

inline void Wire::pump() {
    // Messages sent in reply during delivery join the queue and are delivered in this same call.
    while (!messages.empty()) {
        // Taken out of the queue before delivery, because receiveMessage can lead to sendToMember,
        // which appends to it.
        Pending m = std::move(messages.front());
        messages.pop_front();
        // The receiver may have been destroyed since the send. Only its address is compared, and
        // the message is dropped before the pointer is followed.
        if (std::find(cabinets.begin(), cabinets.end(), m.to) == cabinets.end()) continue;
        const int32_t c = m.to->connectionTo(m.fromPort);
        // A receiver that has no link to the sender yet does not get the message; it is not kept
        // for later.
        if (c >= 0) m.to->session->receiveMessage(c, m.bytes.data(), uint32_t(m.bytes.size()));
    }
}

// Cabinets of one process on loopback (the host's address 127.0.0.1,
// where replies come from), stepped in rounds of 20 ms.
class CabinetsTest : public testing::Test {
protected:
    CabinetsTest()
        : machine({row(1, {0, 0, 0, 0, 0, 0}, true, "127.0.0.1"),
                   row(kAdapterIndex, {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}, true, "127.0.0.1")},
                  {ip("127.0.0.1")}) {
        // The loopback network's broadcast address, set before the manager is built and removed
        // again in the destructor so that later tests do not inherit it.
        setenv("QD7_NET_BROADCAST", "127.255.255.255", 1);
        manager = std::make_unique<KxNetManager>(&kWindow);
        manager->update();
        KxNetClock::update();
    }
    ~CabinetsTest() override {
        // Sessions were built on the context, so they go first, then the context, then the
        // manager.
        cabinets.clear();
        context.reset();
        manager.reset();
        unsetenv("QD7_NET_BROADCAST");
    }
    Cabinet& add(uint32_t pid) {
        cabinets.push_back(std::make_unique<Cabinet>(wire, context.get(), pid, base));
        // The reference survives later add() calls: the vector moves only its owning pointers, not
        // the cabinets.
        return *cabinets.back();
    }
    // Every cabinet updates, then the transport delivers.
    void run(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            // Time moves once per round, so all cabinets update at the same instant. 490 rounds
            // are 9.8 s, just short of a ten-second timeout.
            machine.clock().advanceMs(20);
            KxNetClock::update();
            for (auto& c : cabinets) c->update();
            wire.pump();
        }
    }
    template <class F>
    bool runUntil(F done, int rounds = 600) {
        // done is tested before each round, so a condition already true costs no time, and once
        // more at the end so that the last round counts. The default 600 rounds are 12 s.
        for (int i = 0; i < rounds && !done(); ++i) run(1);
        return done();
    }
    // a hosts (8 slots, none private); the session's info is kept.
    void hostSession(Cabinet& a) {
        uint32_t seq = 0;
        SearchKeyList keys{};
        a.session->host(&seq, &keys, nullptr, 8, 0);
        // A failure here returns only from this helper; the calling test goes on, with info still
        // zeroed.
        ASSERT_TRUE(runUntil([&] { return a.saw("hosting 0"); }));
        a.session->getSessionInfo(&info);
    }

    static inline int sWindow;
    // Only a non-null address to hand to the manager; no window object lies behind it, so it must
    // not be dereferenced.
    static inline plat::Window* const kWindow = reinterpret_cast<plat::Window*>(&sWindow);
    // Declared first, so it exists before the context is made and outlives the other members.
    NetMachine machine;
    std::unique_ptr<KxNetManager> manager;
    std::unique_ptr<KxNetWinsockContext> context = std::make_unique<KxNetWinsockContext>(0);
    Wire wire;
    // Each test program has ports of its own.
    const uint16_t base = free_ports::block(24);
    std::vector<std::unique_ptr<Cabinet>> cabinets;
    SessionInfo info{};
};

} // namespace nettest
