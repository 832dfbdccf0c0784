// Three cabinets' network stacks in processes of their own on loopback:
// two find the third's session, join it, see the same member table, and
// elect a new host when it leaves. The drivers' logs tell it.
#include "tests/support/ChildProcess.h"
#include "tests/support/FreePorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

pid_t start(const std::string& role, int index, int base, const std::string& log,
            const char* program = QD7_NET_CABINET, const char* mode = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        const std::string i = std::to_string(index), b = std::to_string(base);
        execl(program, program, role.c_str(), i.c_str(), b.c_str(), mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        v.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return v;
}

bool has(const std::vector<std::string>& log, const std::string& part) {
    for (const auto& l : log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The names of a "members" line, sorted: the tables' order may differ.
std::vector<std::string> names(const std::string& line) {
    std::vector<std::string> v;
    size_t at = line.find(' ');
    while (at != std::string::npos) {
        const size_t end = line.find(' ', at + 1);
        v.push_back(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end;
    }
    std::sort(v.begin(), v.end());
    return v;
}

std::string last(const std::vector<std::string>& log, const std::string& part) {
    std::string found;
    for (const auto& l : log)
        if (l.find(part) != std::string::npos) found = l.substr(l.find(part));
    return found;
}

TEST(NetCabinets, FindJoinLeaveAndElectAcrossProcesses) {
    char dir[] = "/tmp/qd7cabinets-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    const int base = free_ports::block(16);
    const pid_t host = start("host", 0, base, d + "/host.log");
    usleep(200000);
    const pid_t j1 = start("join", 1, base, d + "/join1.log");
    const pid_t j2 = start("join", 2, base, d + "/join2.log");
    int s1 = -1, s2 = -1, s0 = -1;
    EXPECT_TRUE(waitBounded(j1, &s1, 20));
    EXPECT_TRUE(waitBounded(j2, &s2, 20));
    EXPECT_TRUE(waitBounded(host, &s0, 20));
    const auto h = lines(readFile(d + "/host.log")), a = lines(readFile(d + "/join1.log")),
               b = lines(readFile(d + "/join2.log"));
    const std::string all = readFile(d + "/host.log") + readFile(d + "/join1.log") + readFile(d + "/join2.log");
    std::printf("%s", all.c_str());
    EXPECT_EQ(WEXITSTATUS(s0), 0);
    EXPECT_EQ(WEXITSTATUS(s1), 0);
    EXPECT_EQ(WEXITSTATUS(s2), 0);
    EXPECT_TRUE(has(h, "hosting as 0"));
    EXPECT_TRUE(has(h, "leaving"));
    EXPECT_TRUE(has(h, "left the session"));
    for (const auto* j : {&a, &b}) {
        EXPECT_TRUE(has(*j, "search found 1"));
        EXPECT_TRUE(has(*j, "quality 0 level"));
        EXPECT_TRUE(has(*j, "host is 1"));
        EXPECT_TRUE(has(*j, "member left 0"));
        EXPECT_TRUE(has(*j, "done"));
    }
    // The host's table before it left holds all three, the members' after
    // the election the two that stayed, the same on both sides.
    EXPECT_EQ(names(last(h, "members")).size(), 3u);
    const auto ma = names(last(a, "members")), mb = names(last(b, "members"));
    EXPECT_EQ(ma, mb);
    EXPECT_EQ(ma.size(), 2u);
    EXPECT_NE(has(a, "now hosting"), has(b, "now hosting"));
    for (const char* f : {"/host.log", "/join1.log", "/join2.log"}) unlink((d + f).c_str());
    rmdir(dir);
}

// A host and a joiner of net_system, in a fresh folder; their logs.
struct Pair {
    std::vector<std::string> host, join;
    int hostStatus = -1, joinStatus = -1;
};

Pair runPair(const char* mode, int base) {
    char dir[] = "/tmp/qd7netsystem-XXXXXX";
    Pair p;
    if (!mkdtemp(dir)) return p;
    const std::string d = dir;
    const pid_t host = start("host", 0, base, d + "/host.log", QD7_NET_SYSTEM, mode);
    usleep(200000);
    const pid_t join = start("join", 1, base, d + "/join.log", QD7_NET_SYSTEM, mode);
    EXPECT_TRUE(waitBounded(join, &p.joinStatus, 20));
    EXPECT_TRUE(waitBounded(host, &p.hostStatus, 20));
    std::printf("%s%s", readFile(d + "/host.log").c_str(), readFile(d + "/join.log").c_str());
    p.host = lines(readFile(d + "/host.log"));
    p.join = lines(readFile(d + "/join.log"));
    for (const char* f : {"/host.log", "/join.log"}) unlink((d + f).c_str());
    rmdir(dir);
    return p;
}

// What both sides must agree on: each other's Entry flag and the Match
// the host started, over both members.
void expectFlagsAgree(const Pair& p) {
    EXPECT_TRUE(has(p.host, "host finished 1"));
    EXPECT_TRUE(has(p.join, "join finished 1 as 1"));
    // Each side's PID of the other is its own connection to it.
    EXPECT_TRUE(has(p.host, "member joined 1 pid 0"));
    EXPECT_TRUE(has(p.join, "member joined 0 pid 0"));
    EXPECT_TRUE(has(p.host, "entry 1 1"));   // the joiner's flag, seen by the host
    EXPECT_TRUE(has(p.join, "entry 0 1"));   // and the host's by the joiner
    EXPECT_TRUE(has(p.host, "match started mask 3"));
    EXPECT_TRUE(has(p.join, "match started mask 3"));
}

// Two whole network systems: the host's session and the joiner's exchange
// Entry flags over the connection objects and transports, the host starts
// a Match both see with the same members, and leaves through its notice;
// the joiner's service loses its host and the session ends there too.
TEST(NetCabinets, TwoNetworkSystemsHostJoinFlagMatchAndLeave) {
    const Pair p = runPair(nullptr, free_ports::block(8));
    EXPECT_EQ(WEXITSTATUS(p.hostStatus), 0);
    EXPECT_EQ(WEXITSTATUS(p.joinStatus), 0);
    expectFlagsAgree(p);
    EXPECT_TRUE(has(p.host, "leaving"));
    EXPECT_TRUE(has(p.host, "session ended"));
    EXPECT_TRUE(has(p.join, "member left 0"));
    EXPECT_TRUE(has(p.join, "session ended"));
}

// The same through drops, duplicates, reordering, truncation and delay of
// every transport datagram: the reliable flag calls arrive and agree; the
// host's leave notice is not reliable and may be lost, so the joiner
// leaves by itself.
TEST(NetCabinets, TheFlagsAgreeThroughInjectedFaults) {
    const Pair p = runPair("faults", free_ports::block(8));
    EXPECT_EQ(WEXITSTATUS(p.hostStatus), 0);
    EXPECT_EQ(WEXITSTATUS(p.joinStatus), 0);
    expectFlagsAgree(p);
    EXPECT_TRUE(has(p.host, "session ended"));
    EXPECT_TRUE(has(p.join, "session ended"));
}

// The joiner vanishes without a word once the Match has started; the host,
// whose injected clock then runs 200 ms a frame, closes the silent
// connection after the unresponsive limit (20 s) and the member leaves its
// table.
TEST(NetCabinets, AVanishedPeerIsClosedAfterTheUnresponsiveLimit) {
    const Pair p = runPair("vanish", free_ports::block(8));
    EXPECT_EQ(WEXITSTATUS(p.hostStatus), 0);
    EXPECT_TRUE(has(p.join, "vanishing"));
    EXPECT_TRUE(has(p.host, "member left 1"));
    const std::string closed = last(p.host, "closed after ");
    ASSERT_FALSE(closed.empty());
    const int seconds = std::atoi(closed.c_str() + std::strlen("closed after "));
    EXPECT_GE(seconds, 20);   // not before the limit
    EXPECT_LE(seconds, 22);   // the health check's second and a frame after it
    EXPECT_TRUE(has(p.host, "session ended"));
}

} // namespace
