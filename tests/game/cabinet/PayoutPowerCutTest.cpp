// A cabinet paying out through the simulated board is killed at random
// moments; after the restart the payout it left pending is back in the
// station's credit.
#include "CabinetRig.h"

#include "tests/game/hardware/BackupRig.h"
#include "sim/monitor/CardMonitor.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>

namespace {

constexpr uint32_t kStation = 1;

void report(int fd, uint32_t credit, uint32_t pending) {
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%u %u\n", credit, pending);
    if (::write(fd, line, size_t(n)) != n) _exit(4);
}

// The whole cabinet of the accounting in one process: boots from the
// card (paying out what the last run left), takes 400 medals at a ceiling
// of 30 once the selector opens and pays the rest out, one committed frame
// after another, until it is killed.
[[noreturn]] void childPays(int fd, const std::string& link) {
    sim::IoBoardPeer board;
    if (!board.open(link)) _exit(2);
    board.setManualTime(0);
    board.setHopperRate(20);
    setenv("QD7_COM1", link.c_str(), 1);
    BackupRig rig;
    if (!rig.boot(true)) _exit(3);
    cQdSysSystem sys;
    sys.mpBackup = rig.backup;
    rig.backup->mpSystem->mMaxCreditCode = 0;
    sim::createAccountingUnits(sys);
    sim::BoardPump pump(board);
    bool inserted = false;
    for (int frame = 0; frame < 100000; ++frame) {
        if (!rig.commitFrame()) _exit(5);
        pump(sys.mpIo->mpSerial);
        const cQdBackupDataSatellite& s = *rig.backup->mpSatellite;
        if (!inserted && sys.mpIo->isSelectorAccepting(kStation)) {
            board.insertMedals(int(kStation), 400);
            inserted = true;
        }
        report(fd, s.mCredit[kStation], s.mPendingPayout[kStation]);
    }
    _exit(6);
}

struct PayoutPowerCut : CardFolderTest {
    void onCardReady() override { writeSystemShaderTable(); }
};

TEST_F(PayoutPowerCut, APendingPayoutIsBackInTheCreditAfterAKill) {
    const std::string reportPath = std::string(dir) + "/report.txt";
    const std::string link = std::string(dir) + "/board.pty";
    uint32_t seed = 77;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int cutMidPayout = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int fd = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) childPays(fd, link);
        ::close(fd);
        // The cut comes after a random count of the child's frames, not of
        // wall time, so that a faster or slower machine cuts the same
        // stretch of the payout (it lasts about 600 frames from the insert).
        const size_t cutAfter = 1 + next() % 640;
        const auto frames = [&] {
            const std::string r = readFile(reportPath);
            return size_t(std::count(r.begin(), r.end(), '\n'));
        };
        // Bounded: a child that never pays ends the round as a failure.
        int ended = -1;
        for (int i = 0; i < 60000 && frames() < cutAfter; ++i) {
            siginfo_t info{};
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
                ended = info.si_status;
                break;
            }
            usleep(1000);
        }
        ::kill(pid, SIGKILL);
        ASSERT_NE(readFile(reportPath).find('\n'), std::string::npos) << "the child never took its medals: " << ended;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;

        // The restart: the records as the card left them, then the managers,
        // against a board that was cut with the cabinet: it pays nothing of
        // the run the record kept.
        sim::IoBoardPeer board;
        ASSERT_TRUE(board.open(link));
        board.setManualTime(0);
        setenv("QD7_COM1", link.c_str(), 1);
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        {
            cQdSysSystem sys;
            sys.mpBackup = rig.backup;
            const cQdBackupDataSatellite& s = *rig.backup->mpSatellite;
            const uint32_t credit = s.mCredit[kStation], pending = s.mPendingPayout[kStation];
            if (pending != 0) ++cutMidPayout;
            // The monitor reads the same accounting from the card on its own.
            const sim::CardReading seen = sim::readCardFile(sramPath());
            ASSERT_TRUE(seen.ok);
            for (uint32_t st = 0; st < 4; ++st) {
                EXPECT_EQ(seen.station[st].credit, s.mCredit[st]);
                EXPECT_EQ(seen.station[st].uncredited, s.mUncredited[st]);
                EXPECT_EQ(seen.station[st].pendingPayout, s.mPendingPayout[st]);
                EXPECT_EQ(seen.station[st].betInsertHold, s.mBetInsertHold[st]);
                for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(seen.station[st].meters[m], s.mSectionIncome[st][m]);
            }
            EXPECT_EQ(seen.sequence, backupImageSequence(rig.backup->mpImage));
            EXPECT_LE(credit + pending, 400u * (round + 1));
            sim::createAccountingUnits(sys, false);
            rig.units->update();   // the managers start
            // Once the board has answered that it holds no run, the payout
            // the last image kept pending is all back in the credit.
            sim::BoardPump pump(board);
            for (int f = 0; f < 300 && (s.mPendingPayout[kStation] != 0 || sys.mpIo->isHopperBusy(kStation)); ++f) {
                rig.frame();
                pump(sys.mpIo->mpSerial);
            }
            EXPECT_EQ(s.mPendingPayout[kStation], 0);
            EXPECT_EQ(s.mCredit[kStation], credit + pending);
            EXPECT_EQ(board.stats().station[kStation].paidTotal, 0);
            sys.mpBackup = nullptr;
        }
        rig.stop();
        rig.units->reset();   // the test and payout units the managers left
        unsetenv("QD7_COM1");
    }
    EXPECT_GT(cutMidPayout, 0);
}

} // namespace
