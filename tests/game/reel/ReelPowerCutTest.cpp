// The reel games are killed with the cabinet at random moments; a cabinet
// started again on the same card shows every station's reels on the
// symbols they stood on.
#include "engine/collision/KxRandom.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "tests/game/hardware/BackupRig.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using reelrig::ReelRig;

// One line: the three positions and fifteen symbols of each station.
std::string shown(ReelRig& r) {
    std::ostringstream o;
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaReel* reel = r.reel(s);
        if (!reel) return "";
        for (int32_t k = 0; k < 3; ++k) o << reel->m_iReelPos[k] << ' ';
        for (const auto& row : reel->m_pReelPic)
            for (const qdUnitReelPicture* p : row) o << (p ? p->m_iPictureNo : -1) << ' ';
        o << "| ";
    }
    return o.str();
}

void report(int fd, const std::string& line) {
    const std::string l = line + "\n";
    if (::write(fd, l.data(), l.size()) != ssize_t(l.size())) _exit(4);
}

// The resume record between the card's image and the cabinet's.
void copyResume(QdBackupImage* from, QdBackupImage* to) {
    std::memcpy(to->mBytes + qdimage::kResume, from->mBytes + qdimage::kResume, qdimage::kResumeSize);
}

// The main area on the record the card holds (a fresh one on a blank
// card), its reel games under the seed, until they all run.
bool startOnCard(sim::CardBackup& card, ReelRig& r, uint32_t seed) {
    copyResume(card.backup->mpImage, r.rig.cab.sys->mpBackup->mpImage);
    gRandom.setSeed(seed);
    const bool blank = getAreaRecordCode(currentAreaRecord(gameResumeRecord())) == 0;
    r.rig.enter(&cQdAreaMain::DTI, blank ? 1 : 0);
    return r.rig.runTo([&] { return r.rig.allOnReel(); });
}

// Plays on the card, committing every frame and reporting what it shows
// once that frame's image is on the card, until it is killed.
[[noreturn]] void childPlays(int fd, uint32_t seed) {
    sim::CardBackup card;
    if (!card.boot(true)) _exit(2);
    ReelRig r;
    if (!startOnCard(card, r, seed)) _exit(3);
    for (int frame = 0; frame < 100000; ++frame) {
        r.rig.frame();
        if (!card.settle()) _exit(5);
        copyResume(r.rig.cab.sys->mpBackup->mpImage, card.backup->mpImage);
        cQdUnitBackup::commit(card.backup);
        if (!card.settle()) _exit(5);
        report(fd, shown(r));
    }
    _exit(6);
}

// Starts again on the card and reports what the reels show.
[[noreturn]] void childRestarts(int fd, uint32_t seed) {
    sim::CardBackup card;
    if (!card.boot(true)) _exit(2);
    ReelRig r;
    if (!startOnCard(card, r, seed)) _exit(3);
    report(fd, shown(r));
    _exit(0);
}

struct ReelPowerCut : CardFolderTest {
    void onCardReady() override { writeSystemShaderTable(); }
    std::string reportPath() const { return std::string(dir) + "/report.txt"; }
    pid_t start(void (*child)(int, uint32_t), uint32_t seed) {
        const int fd = ::open(reportPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        EXPECT_GE(fd, 0);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) child(fd, seed);
        ::close(fd);
        return pid;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(reportPath()));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_F(ReelPowerCut, TheReelsComeBackOnTheirSymbolsAfterAKill) {
    uint32_t seed = 53;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    std::string before;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const pid_t pid = start(childPlays, 1000 + uint32_t(round));
        ASSERT_GT(pid, 0);
        // The cut comes after a random count of committed frames.
        const size_t cutAfter = 1 + next() % 30;
        int ended = -1;
        waitWhileRunning(pid, [&] { return lines().size() >= cutAfter; }, 120, &ended);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the game ended by itself: " << ended;
        const std::vector<std::string> played = lines();
        ASSERT_FALSE(played.empty());
        const std::string last = played.back();
        ASSERT_FALSE(last.empty());
        // A game that stood before the cut stands on the same symbols.
        if (!before.empty()) {
            EXPECT_EQ(played.front(), before);
        }

        const pid_t again = start(childRestarts, 2000 + uint32_t(round));
        ASSERT_GT(again, 0);
        ASSERT_EQ(waitpid(again, &status, 0), again);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const std::vector<std::string> restarted = lines();
        ASSERT_EQ(restarted.size(), 1u);
        EXPECT_EQ(restarted[0], last);
        before = last;
    }
}

} // namespace
