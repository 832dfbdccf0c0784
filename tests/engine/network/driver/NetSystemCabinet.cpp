// One cabinet's whole network system in a process of its own, on
// loopback: sNetwork boots the context and the session, whose connection
// object and transport carry everything between the two processes. It
// follows a script and logs what the session tells, one line each.
//
//   net_system host <index> <base port>   host; when the member flags Entry, flag it too and
//                                          start a Match; leave through the notice after it
//   net_system join <index> <base port>   search, join, flag Entry; leave through the notice
//                                          once the host has gone
//   ... faults                             both sides' transport datagrams meet the injected
//                                          faults (drops, duplicates, reordering, truncation,
//                                          delay); the joiner leaves by itself after the Match
//   ... vanish                             the joiner exits without a word once the Match has
//                                          started; the host, on an injected clock that then
//                                          runs 200 ms a frame, waits for its connection to close
#include "engine/app/sMain.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/Session.h"
#include "platform/base/TestClock.h"
#include "platform/net/TestNet.h"
#include "tests/engine/network/driver/LoopbackMachine.h"
#include "tests/engine/network/ProtocolTestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using nNetwork::Member;
using nNetwork::Session;
using nNetwork::SessionDatabase;

struct Script : nNetwork::SessionListener {
    std::string role;
    int index = 0;
    Session* session = nullptr;
    bool hosted = false, joined = false, searched = false, otherEntry = false, match = false, hostGone = false;
    bool ended = false, vanish = false;
    int results = 0;
    uint64_t matchClock = 0;

    void say(const std::string& line) {
        std::printf("[%s %d] %s\n", role.c_str(), index, line.c_str());
        std::fflush(stdout);
    }
    SessionDatabase* db() { return session->getDatabase(); }
    void onSessionEnded() override {
        say("session ended");
        ended = true;
    }
    void onSessionLost(const KxNetFatal* f) override {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", f ? uint32_t(f->mNo) : 0u);
        say(std::string("session lost ") + b);
    }
    void onMemberJoined(int32_t s, const KxNetMemberInfo*) override {
        say("member joined " + std::to_string(s) + " pid " + std::to_string(db()->getPid(s)));
    }
    void onMemberLeft(int32_t s, const KxNetMemberInfo*) override {
        say("member left " + std::to_string(s));
        if (vanish && role == "host")
            say("closed after " + std::to_string((KxNetClock::now() - matchClock) / 1000) + " s");
        if (role == "join" && s != db()->mSelfIndex) hostGone = true;
    }
    void onEntryChanged(int32_t s, bool f) override {
        say("entry " + std::to_string(s) + " " + std::to_string(f));
        if (s != db()->mSelfIndex && f) otherEntry = true;
    }
    void onHostChanged(int32_t s, const KxNetMemberInfo*) override { say("host is " + std::to_string(s)); }
    void onHostFinished(bool ok, const KxNetFatal*) override {
        say(std::string("host finished ") + (ok ? "1" : "0"));
        hosted = ok;
    }
    void onSearchFinished(bool ok, const KxNetFatal*) override {
        results = ok ? db()->mResults.mCount : 0;
        say("search found " + std::to_string(results));
    }
    void onJoinFinished(bool ok, const KxNetFatal* f) override {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", f ? uint32_t(f->mNo) : 0u);
        say(std::string("join finished ") + (ok ? "1" : "0") + " as " + std::to_string(db()->mSelfIndex) + " " + b);
        joined = ok;
    }
    void onMatchStarted() override {
        uint32_t mask = 0;
        for (int i = 0; i < 16; ++i)
            if (db()->mMembers[i].mAttribute & Member::kMatch) mask |= 1u << i;
        char b[16];
        std::snprintf(b, sizeof b, "%X", mask);
        say(std::string("match started mask ") + b);
        match = true;
        matchClock = KxNetClock::now();
        if (vanish && role == "join") {
            say("vanishing");
            std::_Exit(0);
        }
    }
    void flagEntry() {
        const int32_t self = db()->mSelfIndex;
        if (self < 0) return;
        db()->mMembers[self].mAttribute |= Member::kEntry;
        say("flagging entry");
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: net_system host|join <index> <base port>\n");
        return 2;
    }
    Script s;
    s.role = argv[1];
    s.index = std::atoi(argv[2]);
    const uint16_t base = uint16_t(std::atoi(argv[3]));
    s.vanish = argc > 4 && std::string(argv[4]) == "vanish";
    const bool faults = argc > 4 && std::string(argv[4]) == "faults";
    KxRandom faultRandom(uint32_t(1200 + s.index));
    // The other cabinet's peer-to-peer port (the host is 0, the joiner 1).
    const uint16_t peerPort = uint16_t(base + 2 + 2 * (1 - s.index));
    // The host's clock follows the real one until the Match, then runs ahead.
    plat::ManualClock clock(uint64_t(5000) * 1000000ull);
    std::optional<plat::ScopedClock> useClock;
    if (s.vanish && s.role == "host") useClock.emplace(&clock);
    setenv("QD7_NET_BROADCAST", "127.255.255.255", 1);
    // An installation's packet key, the same on both cabinets.
    setenv("QD7_NET_PACKET_KEY", "CABINETKEY", 0);
    netdriver::useLoopbackMachine(uint8_t(0x40 + s.index), uint32_t(6000 + s.index));

    static int window;
    static plat::Window* const kWindow = reinterpret_cast<plat::Window*>(&window);
    KxNetManager manager(&kWindow);
    KxNetMediator* mediator = netdriver::usePorts(manager, base, s.index);
    if (!mediator) {
        s.say("no mediator");
        return 1;
    }

    sMain main;
    main.mDeltaTime = 1.0f;
    int code = 1;
    {
        sNetwork network;
        network.bootContext(0);
        network.createSession(&Session::DTI);
        Session* session = network.mpSession;
        if (!network.mpContext || !session) {
            s.say("no session");
            return 1;
        }
        s.session = session;
        session->setListener(0, &s);
        session->mCreateKeys.Num = 1;
        session->mCreateKeys.Keys[0].Value = 33;
        session->mJoinNumMax = 4;
        session->mPrivateNumMax = 0;
        session->mSearchFilters.Num = 1;
        session->mSearchFilters.Filters[0] = {0, 1, {0, 33}};
        session->mSearchOption = 0;

        const auto start = std::chrono::steady_clock::now();
        auto ms = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        };
        long long matchAt = -1, goneAt = -1, nextSearch = 0;
        bool flagged = false, leaving = false, matchAsked = false;
        auto last = std::chrono::steady_clock::now();
        while (ms() < 15000 && !s.ended) {
            if (s.vanish && s.role == "host") {
                const auto now = std::chrono::steady_clock::now();
                if (s.match) clock.advanceMs(200);
                else clock.advanceNs(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count()));
                last = now;
            }
            // A new fault for the datagrams of this frame.
            if (faults) plat::net::test::setFaults(peerPort, nettest::faultFor(faultRandom));
            network.update();
            session->lateUpdate();
            const int32_t state = session->mCurrentState;
            if (s.role == "host") {
                if (state == Session::kIdle && !s.hosted && !leaving) {
                    if (session->requestState(Session::kCreate)) s.say("hosting");
                }
                if (s.otherEntry && !flagged) {
                    s.flagEntry();
                    flagged = true;
                }
                // A frame after our own Entry went out, the Match.
                if (flagged && !matchAsked && session->mLastEntrySent) {
                    session->mMatchPending = 1;
                    matchAsked = true;
                }
                if (s.match && matchAt < 0) matchAt = ms();
                const bool peerGone = !s.vanish || session->getDatabase()->mMembers[1].isInUse() == false;
                if (matchAt >= 0 && !leaving && ms() - matchAt > 800 && peerGone) {
                    if (session->requestState(Session::kLeaveNotify)) {
                        s.say("leaving");
                        leaving = true;
                    }
                }
            } else {
                if (state == Session::kIdle && !s.joined && s.results > 0) {
                    session->mJoinTarget = session->getDatabase()->mResults.mResults[0].mInfo;
                    s.results = 0;
                    if (session->requestState(Session::kJoin)) s.say("joining");
                } else if (state == Session::kIdle && !s.joined && ms() >= nextSearch) {
                    if (session->requestState(Session::kSearch)) nextSearch = ms() + 4000;
                }
                if (s.joined && !flagged) {
                    s.flagEntry();
                    flagged = true;
                }
                // Under faults the host's notice (not reliable) may be lost: leave after the Match.
                if ((s.hostGone || (faults && s.match)) && goneAt < 0) goneAt = ms();
                if (goneAt >= 0 && !leaving && ms() - goneAt > 300 && state == Session::kInSession) {
                    if (session->requestState(Session::kLeaveNotify)) {
                        s.say("leaving");
                        leaving = true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        code = s.ended && s.match ? 0 : 1;
        s.say(code == 0 ? "done" : "timed out");
    }
    return code;
}
