// The game program alone is killed (SIGKILL) while all four stations pay
// out, again and again, and restarted against the same board, which went
// on paying while the program was away: at the end every medal the board
// counted is in a station's accounts or was paid, and none was paid twice.
//
// The board runs in this process, in board time that moves a frame's
// length per request it answers, and a seeded stretch while the program is
// away. The program's lives run in child processes that boot as the
// program does (the I/O unit and the card's kept runs, then the backup,
// then the managers) and kill themselves at a seeded frame and pass of the
// frame, so that a run cuts the same stretch on a fast or a slow machine.
// The frames count from the image that holds the medals the board was
// given: the kills come while the stations pay them out.
// A few seeds run in make test; QD7_KILL_SEEDS=20 runs twenty per board
// mode (see the README).
#include "CabinetRig.h"

#include "sim/monitor/CardMonitor.h"
#include "tests/game/hardware/BackupRig.h"
#include "tests/support/ShaderTable.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>

namespace {

constexpr int kCeiling = 30;   // the setting 0
constexpr int kKills = 3;
constexpr double kRate = 20;   // medals a second of board time
constexpr long kMaxFrames = 20000;

// Where a life is cut. The moments a kill could pay a run twice are
// sought out: a station has just kept a run it is about to start, or has
// just booked a finished run whose result it is about to release, and
// the card is slow to write meanwhile; other kills come at a frame.
struct Life {
    enum Moment { RUN_KEPT, RESULT_BOOKED, FRAME, DONE };
    Moment moment = DONE;   // DONE: runs until every payout is done
    int nth = 1;            // of the keeper steps of that kind, at any station
    long frames = 0;        // after the step, or (FRAME) after the medals are on the card
    int pass = 0;           // 0 after the moves, 1 after the syncs, 2 after the requests, 3 after the commit
    int expected[4] = {};   // medals the board counts in this life
};

bool allDone(cQdSysSystem& sys, const cQdBackupDataSatellite& r) {
    for (uint32_t s = 0; s < 4; ++s) {
        if (r.mPendingPayout[s] != 0 || sys.mpIo->isHopperBusy(s)) return false;
        if (sys.mpSatelliteManager[s]->mKeepState != cQdUnitSatelliteManager::KEEP_IDLE) return false;
    }
    return true;
}

[[noreturn]] void live(const std::string& link, Life life) {
    setenv("QD7_COM1", link.c_str(), 1);
    sim::CardBackup rig;
    cQdSysSystem sys;
    // The I/O boot comes before the backup boot.
    sys.createIo();
    sys.mpIo->resumeHopperRuns();
    if (!rig.boot(true)) _exit(3);
    sys.mpBackup = rig.backup;
    rig.backup->mpSystem->mMaxCreditCode = 0;
    sys.createGameManager();
    sys.createCenterManager();
    sys.createSatelliteManagers();
    long armed = -1;       // the medals the board was given are on the card from this frame
    uint64_t image = 0;    // the image that holds them
    int taken[4] = {};
    long killAt = -1;
    int steps = 0;
    int32_t was[4] = {};
    const auto cut = [&](long f, int pass) {
        if (f == killAt && pass == life.pass) raise(SIGKILL);
    };
    int quiet = 0;
    for (long f = 0; f < kMaxFrames; ++f) {
        qdRs232C* io = sys.mpIo->mpSerial;
        const uint32_t sent = io ? io->mRequestCount : 0;
        rig.units->update();
        cut(f, 0);
        bool all = true;
        for (int s = 0; s < 4 && io; ++s) all = (taken[s] += io->mNode[s + 1].mInserted) == life.expected[s] && all;
        rig.units->sync();
        if (armed < 0 && image == 0 && all) image = rig.backup->nextSequence();
        if (armed < 0 && image != 0 && rig.backup->isOnCard(image)) {
            armed = f;
            if (life.moment == Life::FRAME) killAt = f + life.frames;
        }
        for (int s = 0; s < 4 && armed >= 0; ++s) {
            const int32_t now = sys.mpSatelliteManager[s]->mKeepState;
            const int32_t sought = life.moment == Life::RUN_KEPT ? cQdUnitSatelliteManager::KEEP_ARMING
                                                                 : cQdUnitSatelliteManager::KEEP_RELEASING;
            if (killAt < 0 && life.moment < Life::FRAME && now == sought && was[s] != sought && ++steps == life.nth) {
                killAt = f + life.frames + (life.pass == 0 ? 1 : 0);   // this frame's moves are done
                // The card is slow: nothing more is written before the kill.
                plat::card::holdWrites(true);
            }
            was[s] = now;
        }
        // A step that never comes: the kill comes anyway.
        if (killAt < 0 && life.moment != Life::DONE && armed >= 0 && f - armed == 900) killAt = f + 1;
        cut(f, 1);
        rig.units->moveAfter();
        cut(f, 2);
        cQdUnitBackup::commit(rig.backup);
        cut(f, 3);
        // The board answers within the frame (bounded: 2 s).
        if (io && io->mRequestCount != sent) sim::waitForReply(io, 20000);
        quiet = life.moment == Life::DONE && f > 60 && allDone(sys, *rig.backup->mpSatellite) ? quiet + 1 : 0;
        if (quiet >= 60) {
            sys.mpBackup = nullptr;
            _exit(rig.commitFrame() ? 0 : 5);
        }
    }
    std::fprintf(stderr, "life never cut: armed %ld image %llu posted %llu written %llu writer %u steps %d killAt %ld moment %d\n", armed,
                 (unsigned long long)image, (unsigned long long)rig.backup->mPostedSequence,
                 (unsigned long long)rig.backup->mWrittenSequence, qdKrdState().mWriterState.load(), steps, killAt, int(life.moment));
    _exit(6);
}

enum class Mode { Strict, SelectorEcho };

struct KillDuringPayout : CardFolderTest, testing::WithParamInterface<Mode> {
    void onCardReady() override { writeSystemShaderTable(); }
};

struct Figures {
    int kills = 0;
    int killedWhilePaying = 0;    // a board hopper was paying when the program died
    int restartedOnAHeldRun = 0;  // a board hopper held a finished run at the restart
};

// One seeded run: lives until every payout is done; the ledger of each station.
void runSeed(const std::string& dir, uint32_t seed, Mode mode, Figures& fig) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::string card = dir + "/card-" + std::to_string(seed) + ".sram";
    const std::string link = dir + "/board-" + std::to_string(seed) + ".pty";
    setenv("QD7_CARD", card.c_str(), 1);
    plat::card::resetEmulatedCard();
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open(link));
    board.setSelectorEcho(mode == Mode::SelectorEcho);
    board.setHopperRate(kRate);
    double t = 0;
    board.setManualTime(t);
    int inserted[4] = {};
    for (int s = 0; s < 4; ++s) inserted[s] = 100 + int(next() % 150);
    bool given = false;
    for (int life = 0; life <= kKills; ++life) {
        SCOPED_TRACE(testing::Message() << "life " << life);
        Life l;
        if (life == 0) std::copy(inserted, inserted + 4, l.expected);
        if (life < kKills) {
            // The first cut comes while the first payouts run (they last
            // at least 105 frames); the others at the moments sought out.
            l.moment = life == 0 ? Life::FRAME : Life::Moment(next() % 3);
            l.nth = 1 + int(next() % 3);
            l.frames = l.moment != Life::FRAME ? long(next() % 3) : life == 0 ? long(10 + next() % 90) : long(10 + next() % 250);
            l.pass = int(next() % 4);
        }
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) live(link, l);
        int status = 0;
        // Bounded: a life that hangs ends the run as a failure.
        for (long i = 0; i < 2000000; ++i) {
            const int n = board.pump(2);
            if (n > 0) board.setManualTime(t += n / 30.0);
            if (!given) {
                const sim::IoBoardStats st = board.stats();
                bool open = true;
                for (int s = 0; s < 4; ++s) open = open && st.station[s].selectorCommand == 'R';
                if (open)
                    for (int s = 0; s < 4; ++s) board.insertMedals(s, inserted[s]);
                given = open;
            }
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (i + 1 == 2000000) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "a life did not end";
            }
        }
        if (life < kKills) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            ++fig.kills;
            const sim::IoBoardStats st = board.stats();
            for (int s = 0; s < 4; ++s)
                if (st.station[s].hopper == sim::IoStation::HOPPER_PAYING) {
                    ++fig.killedWhilePaying;
                    break;
                }
            // The board pays on while the program is away.
            board.setManualTime(t += double(next() % 80) / 10.0);
            const sim::IoBoardStats later = board.stats();
            for (int s = 0; s < 4; ++s) {
                const sim::IoStation& h = later.station[s];
                // A run that has paid its count by now finishes at the next request.
                const bool finished = h.hopper == sim::IoStation::HOPPER_PAYING && (t - h.payStart) * kRate >= h.hopperValue;
                if (finished || h.hopper == sim::IoStation::HOPPER_DONE) {
                    ++fig.restartedOnAHeldRun;
                    break;
                }
            }
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
    ASSERT_TRUE(given) << "the selectors never opened";
    const sim::CardReading seen = sim::readCardFile(card);
    ASSERT_TRUE(seen.ok);
    const sim::IoBoardStats st = board.stats();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        const sim::IoStation& b = st.station[s];
        const sim::StationReading& r = seen.station[s];
        EXPECT_EQ(b.counted, inserted[s]);
        EXPECT_EQ(b.pending, 0);
        EXPECT_EQ(b.acknowledged, b.counted);
        // Every medal counted is in the accounts or was paid, once.
        EXPECT_EQ(b.counted, long(r.credit + r.uncredited + r.pendingPayout + r.betInsertHold) + b.paidTotal);
        EXPECT_EQ(r.credit, uint32_t(kCeiling));
        EXPECT_EQ(b.paidTotal, inserted[s] - kCeiling);
    }
}

TEST_P(KillDuringPayout, NoMedalIsPaidTwiceOrLostAcrossKillsOfTheProgram) {
    int seeds = 2;
    if (const char* n = std::getenv("QD7_KILL_SEEDS")) seeds = std::max(1, std::atoi(n));
    Figures fig;
    for (int k = 0; k < seeds; ++k) {
        runSeed(dir, uint32_t(1000 + 7919 * k), GetParam(), fig);
        if (HasFatalFailure()) return;
    }
    std::printf("kills %d, while a hopper paid %d, restarts on a finished run %d\n", fig.kills, fig.killedWhilePaying,
                fig.restartedOnAHeldRun);
    EXPECT_GT(fig.killedWhilePaying, 0);
    if (seeds >= 2) {
        EXPECT_GT(fig.restartedOnAHeldRun, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BoardModes, KillDuringPayout, testing::Values(Mode::Strict, Mode::SelectorEcho),
                         [](const testing::TestParamInfo<Mode>& i) {
                             return std::string(i.param == Mode::Strict ? "Strict" : "SelectorEcho");
                         });

} // namespace
