// One cabinet's network stack in a process of its own, on loopback: the
// context, the LAN session and a stand-in for the network system's
// transport (a datagram socket on the peer-to-peer port that carries the
// session's member messages). It follows a script and logs what its
// listener hears, one line each, to stdout.
//
//   net_cabinet host <index> <base port>   host; leave a second after two members joined
//   net_cabinet join <index> <base port>   search, join the session found, stay
//                                          until a new host is elected, then leave
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetSession.h"
#include "engine/network/KxNetSocket.h"
#include "platform/base/Time.h"
#include "platform/net/TestNet.h"
#include "tests/engine/network/driver/LoopbackMachine.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// The session calls in here, and the callbacks log and set flags; main's loop reads the flags and
// posts the next step. So no host, join or leave is started from within a callback.
struct Cabinet : KxNetSessionListener {
    std::string role;
    int index = 0;
    KxNetWinsockSession* session = nullptr;
    KxNetSocket wire;
    // A connection's number is its index here. Entries are only ever added, so a number given to
    // the session keeps its meaning, even after a disconnect.
    std::vector<uint16_t> links;
    std::vector<std::pair<uint32_t, int32_t>> connecting;
    // A message whose sender has no link yet, with the port it came from and the number of passes
    // it has waited.
    struct Held {
        uint16_t from;
        std::vector<uint8_t> bytes;
        int age;
    };
    std::deque<Held> held;
    uint32_t nextKey = 1;
    int joined = 0;
    bool hosting = false, inSession = false, leaving = false, left = false, elected = false;
    std::vector<SessionInfo> results;

    void say(const std::string& line) {
        std::printf("[%s %d] %s\n", role.c_str(), index, line.c_str());
        // Flushed line by line, so a process reading through a pipe sees each event while the
        // cabinet is still running.
        std::fflush(stdout);
    }
    static std::string hex(int32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", uint32_t(v));
        return b;
    }
    void members() {
        int32_t n = 0;
        KxNetMemberInfo info[16];
        session->getMembers(&n, info);
        std::string s = "members";
        for (int32_t i = 0; i < n; ++i) s += std::string(" ") + info[i].mName + (info[i].mHost ? "*" : "");
        say(s);
    }

    void connectMember(uint32_t* outKey, const KxNetUniqueIdImage*, const KxNetMemberAddress* a) override {
        *outKey = nextKey++;
        // All cabinets share the loopback address, so the port alone tells them apart. The link is
        // usable at once, but the session is told of the connection later, from main's loop.
        links.push_back(a->mMemberPort);
        connecting.push_back({*outKey, int32_t(links.size() - 1)});
    }
    void sendToMember(int32_t connection, const void* bytes, uint32_t length) override {
        // Covers negative numbers before the cast to size_t, which would turn them into huge ones.
        if (connection < 0 || size_t(connection) >= links.size()) return;
        KxNetAddress to{};
        to.setIPv4(netdriver::loopback());
        to.mPort = links[size_t(connection)];
        wire.send(&to, bytes, int32_t(length));
    }
    void disconnectMember(int32_t connection) override { say("disconnect " + std::to_string(connection)); }
    void onFatal(const KxNetFatal* f) override { say("fatal " + hex(f->mNo)); }
    void onMemberJoined(int32_t n, const KxNetMemberInfo* m) override {
        say("member joined " + std::to_string(n) + " " + m->mName);
        ++joined;
    }
    void onMemberLeft(int32_t n, const KxNetMemberInfo* m) override {
        say("member left " + std::to_string(n) + " " + m->mName);
    }
    void onHostChanged(int32_t n, const KxNetMemberInfo* m) override {
        say("host is " + std::to_string(n) + " " + m->mName);
        if (inSession && n != 0) elected = true;   // the first host is member 0
    }
    void onSearchResults(const SearchResultTable* t) override {
        results.clear();
        // The infos are copied, as the join is posted later from main's loop, after this callback
        // has returned.
        for (int32_t i = 0; i < t->mCount; ++i) results.push_back(t->mResults[i].mInfo);
        say("search found " + std::to_string(t->mCount));
    }
    void onSearchQuality(int32_t i, const SearchQuality* q) override {
        say("quality " + std::to_string(i) + " level " + std::to_string(q->mLevel));
    }
    void onHostAnswer(uint32_t, int32_t n, const KxNetMemberInfo*, const SessionInfo*) override {
        say("hosting as " + std::to_string(n));
        hosting = inSession = true;
    }
    void onJoinAnswer(uint32_t, int32_t n, const KxNetMemberInfo*, const SessionInfo*) override {
        say("joined as " + std::to_string(n));
        inSession = true;
        members();
    }
    void onJoinFailed(uint32_t, const KxNetFatal* f) override { say("join failed " + hex(f->mNo)); }
    void onSearchFailed(uint32_t, const KxNetFatal* f) override { say("search failed " + hex(f->mNo)); }
    void onLeaveAnswer(uint32_t) override {
        say("left the session");
        left = true;
    }

    // The transport's receive: a message is delivered once its sender is
    // connected here; until then it waits (two seconds at most).
    void pumpWire() {
        uint8_t buffer[1024];
        for (int i = 0; i < 64; ++i) {
            KxNetAddress from{};
            const int32_t n = wire.receive(&from, buffer, sizeof buffer);
            if (n <= 0) break;
            held.push_back({from.mPort, std::vector<uint8_t>(buffer, buffer + n), 0});
        }
        // The count is taken once at the start. A message put back at the end is therefore not
        // looked at again in this pass, and waiting messages keep their order.
        for (size_t k = held.size(); k-- > 0;) {
            Held& h = held.front();
            int32_t connection = -1;
            // The search goes from the newest link to the oldest, so a port that was linked twice
            // resolves to its latest connection.
            for (size_t i = links.size(); i-- > 0 && connection < 0;)
                if (links[i] == h.from) connection = int32_t(i);
            // The message is moved out first, because pop_front() ends the entry that h refers to.
            Held m = std::move(h);
            held.pop_front();
            if (connection >= 0) session->receiveMessage(connection, m.bytes.data(), uint32_t(m.bytes.size()));
            else if (++m.age < 100) held.push_back(std::move(m));
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: net_cabinet host|join <index> <base port>\n");
        return 2;
    }
    Cabinet cab;
    cab.role = argv[1];
    cab.index = std::atoi(argv[2]);
    const uint16_t base = uint16_t(std::atoi(argv[3]));
    // Set before the manager, the context and the session are made, so that it is in place for any
    // of them that reads it.
    setenv("QD7_NET_BROADCAST", "127.255.255.255", 1);
    // Loopback only: the host's address is 127.0.0.1; each cabinet its own process id.
    netdriver::useLoopbackMachine(uint8_t(0x30 + cab.index), uint32_t(5000 + cab.index));

    // The manager wants a pointer to a window pointer. The address of a static int fills that
    // place; there is no window behind it, so nothing may use it as one.
    static int window;
    static plat::Window* const kWindow = reinterpret_cast<plat::Window*>(&window);
    KxNetManager manager(&kWindow);
    // This also sets the port overrides, so it has to come before the bind below. With base 5000
    // and index 1 the peer-to-peer port is 5000 + 2 + 2 = 5004.
    KxNetMediator* mediator = netdriver::usePorts(manager, base, cab.index);
    if (!mediator) {
        cab.say("no mediator");
        return 1;
    }
    KxNetWinsockContext context(0);
    KxNetAddress p2p{};
    p2p.setIPv4(netdriver::loopback());
    p2p.mPort = mediator->mPortOverride[2];
    if (cab.wire.bind(&p2p) != 1) {
        cab.say("peer-to-peer port taken");
        return 1;
    }
    auto* session = new KxNetWinsockSession(&context);
    cab.session = session;
    session->setListener(&cab);

    uint32_t seq = 0;
    SearchKeyList keys{};
    // The host announces the key value 33 and the search filter below names 33 as well; the two
    // must be changed together.
    keys.Num = 1;
    keys.Keys[0].Value = 33;
    if (cab.role == "host") {
        session->host(&seq, &keys, nullptr, 4, 0);
    } else {
        SearchFilterList f{};
        f.Num = 1;
        f.Filters[0] = {0, 1, {0, 33}};
        session->search(&seq, &f, 0, 2);
    }
    const auto start = std::chrono::steady_clock::now();
    bool joinPosted = false;
    uint64_t fullSince = 0, electedAt = 0;
    bool told = false;
    int afterLeave = 0;
    // Fifteen seconds of real time bound the whole script, so a cabinet whose peers never appear
    // still ends and reports it.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        // The clock is read first, since the waits below compare against KxNetClock::now().
        KxNetClock::update();
        manager.checkMediator(&manager);
        session->update();
        // Connections asked for in connectMember() are reported once update() has returned, and
        // before pumpWire(), so a message from a new member can be delivered in the same pass.
        for (auto& [key, conn] : cab.connecting) session->onMemberConnected(key, conn);
        cab.connecting.clear();
        cab.pumpWire();
        // The host leaves a second after both members are in, once their joins have ended.
        if (cab.role == "host" && cab.hosting && cab.joined >= 3 && fullSince == 0) fullSince = KxNetClock::now();
        // fullSince is 0 until the members are in and then holds that time in milliseconds. The
        // leaving flag keeps the leave from being posted again in later passes.
        if (cab.role == "host" && fullSince && KxNetClock::now() - fullSince > 1000 && !cab.leaving) {
            cab.members();
            cab.say("leaving");
            session->leave(&seq);
            cab.leaving = true;
        }
        // Joins the first session found, and only once, even if more results come in.
        if (cab.role == "join" && !joinPosted && !cab.results.empty()) {
            session->join(&seq, &cab.results[0]);
            joinPosted = true;
        }
        // After the election: the table a moment later, the leave a second after that.
        if (cab.role == "join" && cab.elected && electedAt == 0) electedAt = KxNetClock::now();
        // The 300 ms give the members' table time to settle after the election. The leave at 1300
        // ms counts from the same moment, one second after this report.
        if (electedAt && !told && KxNetClock::now() - electedAt > 300) {
            cab.say(session->isHosting() ? "now hosting" : "now a member");
            cab.members();
            told = true;
        }
        if (told && !cab.leaving && KxNetClock::now() - electedAt > 1300) {
            session->leave(&seq);
            cab.leaving = true;
        }
        // After the leave is answered, the loop goes on for 30 more passes of about 10 ms, so late
        // events are still handled and logged.
        if (cab.left && ++afterLeave > 30) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The session holds pointers to the context and to the listener, both locals of main, so it is
    // deleted while they still exist.
    delete session;
    cab.say(cab.left ? "done" : "timed out");
    // The exit code gives the result to whoever started the process: 0 only after an answered
    // leave, 1 for a time-out or a failed start, 2 for wrong arguments.
    return cab.left ? 0 : 1;
}
