// The station test rig as a tester runs it: the scenario at station 1 up
// to a payout held mid-way, kill -9, a restart on the same card, and what
// the monitor prints of the card at each point.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

std::string readAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Starts a program with its output in a file.
pid_t start(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits (bounded, generously: the machine may be loaded) for the program to
// end; -1 if it did not, and then it is killed.
int finish(pid_t pid, int seconds = 240) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(10000);
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

struct Station {
    bool found = false;
    unsigned credit = 0, uncredited = 0, pending = 0, hold = 0;
};

// Station 1's line of the monitor's print.
Station station1(const std::string& print) {
    Station s;
    const size_t at = print.find("station 1: ");
    if (at == std::string::npos) return s;
    s.found = std::sscanf(print.c_str() + at, "station 1: credit %u, uncredited %u, pending payout %u, bet hold %u",
                          &s.credit, &s.uncredited, &s.pending, &s.hold) == 4;
    return s;
}

struct StationRig : TempFolderTest {
    std::string path(const char* name) const { return std::string(dir) + "/" + name; }
    std::string monitor(const char* name) {
        const pid_t pid = start({QD7_MONITOR_SIM, "--card", path("card.sram"), "--once"}, path(name));
        EXPECT_GT(pid, 0);
        EXPECT_EQ(finish(pid), 0);
        return readAll(path(name));
    }
    std::vector<std::string> rig(std::vector<std::string> extra) {
        std::vector<std::string> a = {QD7_STATION_RIG, "--card", path("card.sram"), "--link", path("board.pty"), "--fast"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

TEST_F(StationRig, TheScenarioAKillAndARestartShowThePendingPayoutBackInTheCredit) {
    const pid_t first = start(rig({"--hold-at", "20"}), path("rig1.out"));
    ASSERT_GT(first, 0);
    bool held = false;
    for (int i = 0; i < 24000 && !held; ++i) {
        held = readAll(path("rig1.out")).find("holding with") != std::string::npos;
        if (held) break;
        int status = 0;
        if (waitpid(first, &status, WNOHANG) == first) break;
        usleep(10000);
    }
    if (!held) ::kill(first, SIGKILL);
    const std::string run1 = readAll(path("rig1.out"));
    ASSERT_TRUE(held) << run1 << readAll(path("rig1.out.err"));
    // What a tester sees the rig do at station 1.
    for (const char* line : {"inserting 30 medals", "credit 30; inserting 25 more medals (ceiling 50)",
                             "ceiling reached: credit 50, selector closed, the hopper paid the excess 5",
                             "payout button pressed at station 1 (credit 50)", "hopper paying: paid 10"})
        EXPECT_NE(run1.find(line), std::string::npos) << line << "\n" << run1;

    // Held mid-payout: the credit went to the hopper, part of it is still owed.
    const Station during = station1(monitor("mon1.out"));
    ASSERT_TRUE(during.found) << readAll(path("mon1.out"));
    EXPECT_EQ(during.credit, 0u);
    EXPECT_EQ(during.uncredited, 0u);
    EXPECT_GT(during.pending, 0u);
    EXPECT_LE(during.pending, 30u);   // at least 20 of the 50 were paid

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFSIGNALED(status));
    const Station killed = station1(monitor("mon2.out"));
    ASSERT_TRUE(killed.found) << readAll(path("mon2.out"));
    EXPECT_EQ(killed.credit, during.credit);
    EXPECT_EQ(killed.pending, during.pending);

    // The restart on the same card: the pending payout is back in the credit.
    const pid_t second = start(rig({"--resume", "--frames", "60"}), path("rig2.out"));
    ASSERT_GT(second, 0);
    ASSERT_EQ(finish(second), 0) << readAll(path("rig2.out")) << readAll(path("rig2.out.err"));
    const std::string run2 = readAll(path("rig2.out"));
    const std::string back = "the pending payout of " + std::to_string(killed.pending) + " is back in the credit";
    EXPECT_NE(run2.find(back), std::string::npos) << run2;
    const Station after = station1(monitor("mon3.out"));
    ASSERT_TRUE(after.found) << readAll(path("mon3.out"));
    EXPECT_EQ(after.credit, killed.credit + killed.pending);
    EXPECT_EQ(after.pending, 0u);
    EXPECT_EQ(after.uncredited, 0u);
}

} // namespace
