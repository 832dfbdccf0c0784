#include "tests/support/ShaderTable.h"
// Power cuts: the card loses power after every single word of several
// commits, and a child process committing every frame is killed at random
// moments; every restart loads an image that was committed whole.
#include "tests/game/hardware/BackupRig.h"
#include "platform/card/Faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kImageBytes = kBackupImageSize;
constexpr int kCommits = 5;

std::string bytesOf(const QdBackupImage* im) { return std::string(reinterpret_cast<const char*>(im->mBytes), kImageBytes); }

struct PowerCut : CardFolderTest {
    void onCardReady() override { writeSystemShaderTable(); }
    // The same frames every run: record changes and one second per frame.
    static void change(cQdUnitBackup* b, int frame) {
        b->mpSatellite->mCredit[frame % 4] = static_cast<uint16_t>(100 + frame);
        b->mpSystem->mTotalIncome[0][0] = 1000u + static_cast<uint32_t>(frame);
        if (frame % 2) b->mpGameLog->mData[frame * 8] = static_cast<uint8_t>(frame);
    }

    struct Run {
        std::vector<std::string> images;   // each commit's image
        std::vector<uint64_t> wordsAfter;  // words on the card once it completed
    };

    // Boots on the given card and commits frames first .. first + count - 1;
    // cutAt arms the cut.
    Run commitFrames(const std::string& card, int64_t startTime, int first, int count, uint32_t cutAt) {
        Run run;
        writeFile(sramPath(), card);
        plat::ManualClock clock(1000000000ull, startTime);
        plat::ScopedClock use(&clock);
        BackupRig rig;
        EXPECT_TRUE(rig.boot(true));
        const uint64_t start = plat::card::sramWordsWritten();
        if (cutAt) plat::card::cutAfterWord(cutAt);
        for (int f = first; f < first + count; ++f) {
            clock.advanceMs(1000);
            change(rig.backup, f);
            rig.frame();
            EXPECT_TRUE(rig.settle());
            run.images.push_back(bytesOf(rig.backup->mpTransfer));
            run.wordsAfter.push_back(plat::card::sramWordsWritten() - start);
        }
        return run;
    }
    // Boots on an empty card and commits kCommits images.
    Run commitAll(uint32_t cutAt) { return commitFrames(std::string(32768, 0), 1767225600, 0, kCommits, cutAt); }

    std::string restartImage() {
        plat::card::clearFaults();
        plat::ManualClock clock(1000000000ull, 1767225600 + 100000);
        plat::ScopedClock use(&clock);
        BackupRig rig;
        EXPECT_TRUE(rig.boot(false));
        return bytesOf(rig.backup->mpImage);
    }
};

// Everything but the time fields and the random fields of a reset image.
bool sameButTimeAndRandom(const std::string& a, const std::string& b) {
    std::vector<bool> skip(kImageBytes, false);
    auto span = [&](uint32_t at, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) skip[at + i] = true;
    };
    span(8, 8);
    span(48, 8);
    span(3176, 8);
    span(5256, 8);
    for (uint32_t i = 0; i < 4; ++i) {
        span(5336 + 8 * i, 8);
        span(6024 + 80 * i, 8);
        span(3220 + i, 1);
        span(3236 + 2 * i, 2);
    }
    span(16120, 4);
    for (uint32_t i = 0; i < kImageBytes; ++i)
        if (!skip[i] && a[i] != b[i]) return false;
    return true;
}

TEST_F(PowerCut, ACutAfterAnyWordLeavesTheNewestWholeCommit) {
    const Run reference = commitAll(0);
    plat::card::clearFaults();
    const uint64_t total = reference.wordsAfter.back();
    ASSERT_GT(total, 200u);   // both copies written in full, then steady state
    // What a card without a whole copy loads.
    writeFile(sramPath(), std::string(32768, 0));
    const std::string freshReset = restartImage();
    for (uint64_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(testing::Message() << "cut after word " << k);
        const Run run = commitAll(static_cast<uint32_t>(k));
        // The same frames write the same words up to the cut.
        for (int j = 0; j < kCommits; ++j) {
            if (run.wordsAfter[j] < k) {
                ASSERT_EQ(run.images[j], reference.images[j]);
            }
        }
        int complete = 0;
        while (complete < kCommits && reference.wordsAfter[complete] <= k) ++complete;
        const std::string loaded = restartImage();
        if (complete == 0) {
            ASSERT_TRUE(sameButTimeAndRandom(loaded, freshReset));
            continue;
        }
        // Never a mix: the last whole commit or the one before; with the
        // sequence, the last whole one.
        const bool lastOrBefore = loaded == reference.images[complete - 1] ||
                                  (complete >= 2 && loaded == reference.images[complete - 2]);
        ASSERT_TRUE(lastOrBefore) << complete << " commits complete";
        ASSERT_EQ(loaded, reference.images[complete - 1]);
    }
}

// The first commits after a restart: after 2 and after 3 commits (the
// newest image in copy 1, then in copy 0) the card restarts, and the power
// goes after each word of the next two commits.
TEST_F(PowerCut, ACutDuringTheFirstCommitsAfterARestartLeavesTheNewestWholeCommit) {
    constexpr int kAfter = 2;
    for (int before : {2, 3}) {
        SCOPED_TRACE(testing::Message() << before << " commits before the restart");
        std::string card(32768, 0), newest;
        {
            writeFile(sramPath(), card);
            plat::ManualClock clock(1000000000ull, 1767225600);
            plat::ScopedClock use(&clock);
            BackupRig rig;
            ASSERT_TRUE(rig.boot(true));
            for (int f = 0; f < before; ++f) {
                clock.advanceMs(1000);
                change(rig.backup, f);
                ASSERT_TRUE(rig.commitFrame());
            }
            newest = bytesOf(rig.backup->mpTransfer);
        }
        card = readFile(sramPath());
        // Boots from that card and commits kAfter more frames, cut after word cutAt.
        auto resume = [&](uint32_t cutAt) { return commitFrames(card, 1767225600 + 50000, before, kAfter, cutAt); };
        const Run reference = resume(0);
        plat::card::clearFaults();
        const uint64_t total = reference.wordsAfter.back();
        ASSERT_GT(reference.wordsAfter[0], 0u);
        for (uint64_t k = 1; k <= total; ++k) {
            SCOPED_TRACE(testing::Message() << "cut after word " << k);
            resume(static_cast<uint32_t>(k));
            int complete = 0;
            while (complete < kAfter && reference.wordsAfter[complete] <= k) ++complete;
            const std::string loaded = restartImage();
            ASSERT_EQ(loaded, complete ? reference.images[complete - 1] : newest);
        }
    }
}

// ---- a child process killed while it commits ----

void appendLine(int fd, uint64_t value) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%llu\n", static_cast<unsigned long long>(value));
    if (::write(fd, line, static_cast<size_t>(n)) != n) _exit(4);
}

// Commits a changing image every frame and reports each sequence once its
// image is on the card; runs until killed (or gives up after 30 s).
[[noreturn]] void childCommits(int reportFd) {
    BackupRig rig;
    if (!rig.boot(true)) _exit(3);
    for (int frame = 0; frame < 1000000; ++frame) {
        const uint64_t next = backupImageSequence(rig.backup->mpImage) + 1;
        rig.backup->mpSystem->mTotalIncome[0][0] = static_cast<uint32_t>(next);
        rig.backup->mpSatellite->mCredit[frame % 4] = static_cast<uint16_t>(frame);
        rig.backup->mpSatellite->mDailyIncome[frame % 4].in[frame % 10] = static_cast<uint32_t>(frame * 7);
        if (!rig.commitFrame()) _exit(5);
        appendLine(reportFd, backupImageSequence(rig.backup->mpTransfer));
    }
    _exit(6);
}

uint64_t lastReported(const std::string& text) {
    uint64_t last = 0;
    size_t pos = 0;
    for (;;) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        last = std::strtoull(text.substr(pos, nl - pos).c_str(), nullptr, 10);
        pos = nl + 1;
    }
    return last;
}

// Every other child is killed at a random moment after its start (while
// booting or committing); the rest at a random moment after their first
// commit is on the card, so that every round proves something however
// slowly a loaded machine runs the child.
TEST_F(PowerCut, AChildKilledAtRandomMomentsAlwaysRestartsFromAWholeCommit) {
    const std::string report = std::string(dir) + "/report.txt";
    uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    uint64_t known = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) childCommits(fd);
        ::close(fd);
        if (round % 2) {
            // Bounded: a child that never commits ends the wait, and the
            // round, as a failure below.
            for (int i = 0; i < 60000 && readFile(report).find('\n') == std::string::npos; ++i) {
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    break;
                usleep(1000);
            }
            ASSERT_NE(readFile(report).find('\n'), std::string::npos) << "the child never committed";
            usleep(next() % 20000);
        } else {
            usleep(2000 + next() % 40000);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
        const uint64_t reported = lastReported(readFile(report));
        if (reported > known) known = reported;
        // The parent restarts from whatever the child left on the card.
        BackupRig rig;
        ASSERT_TRUE(rig.boot(false));
        const QdBackupImage* im = rig.backup->mpImage;
        if (known == 0) continue;
        ASSERT_TRUE(isBackupImageValid(im));
        const uint64_t seq = backupImageSequence(im);
        ASSERT_GE(seq, known);
        uint32_t meter = 0;
        std::memcpy(&meter, im->mBytes + 56, 4);
        ASSERT_EQ(meter, static_cast<uint32_t>(seq));   // the image of that very commit
    }
    EXPECT_GT(known, 0u);
}

} // namespace
