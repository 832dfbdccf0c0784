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
// A second test kills the lives while medals come in, in batches at random
// stations, during the boot, a station's error and play.
// A few seeds run in make test; QD7_KILL_SEEDS=20 runs twenty per board
// mode (see the README).
#include "CabinetRig.h"

#include "game/cabinet/cQdUnitError.h"
#include "sim/monitor/CardMonitor.h"
#include "tests/game/hardware/BackupRig.h"
#include "tests/support/ShaderTable.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The board's side, shared with the lives: the requests it has dealt
// with so far (answered or dropped), published after each pump.
struct BoardShare {
    std::atomic<long> handled{0};
};

BoardShare* sharedBoard() {
    static BoardShare* share = [] {
        void* p = mmap(nullptr, sizeof(BoardShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : new (p) BoardShare;
    }();
    return share;
}

// Every payout done, and every medal the board counted let go by it.
bool allDone(cQdSysSystem& sys, const cQdBackupDataSatellite& r) {
    for (uint32_t s = 0; s < 4; ++s) {
        if (r.mPendingPayout[s] != 0 || sys.mpIo->isHopperBusy(s)) return false;
        const cQdUnitSatelliteManager& m = *sys.mpSatelliteManager[s];
        if (m.mKeepState != cQdUnitSatelliteManager::KEEP_IDLE) return false;
        const QdIoStationRecord& n = sys.mpIo->mpSerial->mNode[s + 1];
        if (n.mCounted != 0 || n.mInserted != 0 || n.mCountHold || m.mCountState != m.COUNT_OPEN) return false;
    }
    return true;
}

// A life of the program as qd7 boots it: the I/O boot (with its early read
// of the card) before the backup boot; the ceiling at its lowest.
struct LifeRig {
    sim::CardBackup rig;
    cQdSysSystem sys;
    int quiet = 0;
    long handledBefore = 0;   // requests the board had dealt with before this life
    explicit LifeRig(const std::string& link) {
        if (const BoardShare* b = sharedBoard()) handledBefore = b->handled.load();
        setenv("QD7_COM1", link.c_str(), 1);
        sys.createIo();
        sys.mpIo->resumeFromCard();
        if (!rig.boot(true)) _exit(3);
        sys.mpBackup = rig.backup;
        rig.backup->mpSystem->mMaxCreditCode = 0;
    }
    void createManagers() {
        sys.createGameManager();
        sys.createCenterManager();
        sys.createSatelliteManagers();
    }
    // The frame after its syncs, a cut possible after each pass: the
    // requests, the commit, and the board's answer (it answers within the
    // frame; bounded: 2 s). A life that may end does after 60 frames with
    // everything done.
    template <typename Cut> void finishFrame(long f, uint32_t sent, bool mayEnd, Cut cut) {
        cut(f, 1);
        rig.units->moveAfter();
        cut(f, 2);
        cQdUnitBackup::commit(rig.backup);
        cut(f, 3);
        qdRs232C* io = sys.mpIo->mpSerial;
        if (io && io->mRequestCount != sent) sim::waitForReply(io, 20000);
        // An answer still owed is waited for until the board has dealt with
        // every request of this life: the link's time-outs, counted in
        // frames, then lapse only on a board that is silent, not on one the
        // machine has not yet run (frames here go faster than the board may).
        if (io && io->mUnanswered > 0) waitForBoard(io);
        quiet = mayEnd && allDone(sys, *rig.backup->mpSatellite) ? quiet + 1 : 0;
        if (quiet >= 60) {
            sys.mpBackup = nullptr;
            _exit(rig.commitFrame() ? 0 : 5);
        }
    }
    // Bounded: 2 s.
    void waitForBoard(qdRs232C* io) const {
        const BoardShare* b = sharedBoard();
        if (!b) return;
        for (int i = 0; i < 20000 && b->handled.load() - handledBefore < long(io->mRequestCount); ++i) usleep(100);
    }
};

[[noreturn]] void live(const std::string& link, Life life) {
    LifeRig lr(link);
    sim::CardBackup& rig = lr.rig;
    cQdSysSystem& sys = lr.sys;
    lr.createManagers();
    long armed = -1;       // the medals the board was given are on the card from this frame
    uint64_t image = 0;    // the image that holds them
    int taken[4] = {};
    long killAt = -1;
    int steps = 0;
    int32_t was[4] = {};
    const auto cut = [&](long f, int pass) {
        if (f == killAt && pass == life.pass) raise(SIGKILL);
    };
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
        lr.finishFrame(f, sent, life.moment == Life::DONE && f > 60, cut);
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

// The board of one seeded run, on its own card, against the given mode.
bool openSeedBoard(sim::IoBoardPeer& board, const std::string& card, const std::string& link, Mode mode,
                   double hopperRate) {
    setenv("QD7_CARD", card.c_str(), 1);
    plat::card::resetEmulatedCard();
    if (!board.open(link)) return false;
    board.setSelectorEcho(mode == Mode::SelectorEcho);
    board.setHopperRate(hopperRate);
    board.setManualTime(0);
    return true;
}

// Pumps the board in board time (a frame's length per request) until the
// life ends; each pass then calls step with the requests it took. Bounded:
// a life that hangs is killed and gives false.
template <typename Step> bool pumpLife(sim::IoBoardPeer& board, double& t, pid_t pid, int* status, Step step) {
    for (long i = 0; i < 2000000; ++i) {
        const int n = board.pump(2);
        if (n > 0) board.setManualTime(t += n / 30.0);
        if (n > 0)
            if (BoardShare* b = sharedBoard()) b->handled.store(board.stats().handled);
        step(n);
        if (waitpid(pid, status, WNOHANG) == pid) return true;
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

// Before a life starts: the board deals with what the last life sent
// before it died, and publishes the count the next life starts from.
void drainBoard(sim::IoBoardPeer& board, double& t) {
    for (int n; (n = board.pump(0)) > 0;) board.setManualTime(t += n / 30.0);
    if (BoardShare* b = sharedBoard()) b->handled.store(board.stats().handled);
}

std::string boardModeName(const testing::TestParamInfo<Mode>& i) {
    return i.param == Mode::Strict ? "Strict" : "SelectorEcho";
}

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
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    sim::IoBoardPeer board;
    ASSERT_TRUE(openSeedBoard(board, card, link, mode, kRate));
    double t = 0;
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
        drainBoard(board, t);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) live(link, l);
        int status = 0;
        ASSERT_TRUE(pumpLife(board, t, pid, &status, [&](int) {
            if (given) return;
            const sim::IoBoardStats st = board.stats();
            bool open = true;
            for (int s = 0; s < 4; ++s) open = open && st.station[s].selectorCommand == 'R';
            if (open)
                for (int s = 0; s < 4; ++s) board.insertMedals(s, inserted[s]);
            given = open;
        })) << "a life did not end";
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

// ---- kills while medals come in ----

// Where a life is cut while medals come in. The moments a kill could lose
// or double a medal are sought out: a station's link has just credited
// medals the board reported, the echo that lets a count go has just gone
// out, or the board has just taken it; the card writes nothing more from
// there to the kill. Other kills come at a frame of the boot (before the
// stations take medals), of a station's error (it takes none), or of play.
struct InsertLife {
    enum Moment { CREDITED, ECHOED, TAKEN, BOOT, ERROR, FRAME, DONE };
    Moment moment = DONE;
    int nth = 1;        // of the steps of that kind, at any station
    long frames = 0;    // after the step, or the frame of the life
    int pass = 0;       // 0 after the moves, 1 after the syncs, 2 after the requests, 3 after the commit
    long boot = 0;      // frames of the boot before the stations run
    int errorStation = -1;
    long errorFrom = 0, errorFor = 0;   // frames of the life the station is in error
};

[[noreturn]] void liveInserting(const std::string& link, InsertLife life, uint32_t seed) {
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    LifeRig lr(link);
    sim::CardBackup& rig = lr.rig;
    cQdSysSystem& sys = lr.sys;
    long killAt = life.moment == InsertLife::FRAME || life.moment == InsertLife::BOOT ? life.frames : -1;
    if (life.moment == InsertLife::ERROR) killAt = life.boot + life.errorFrom + life.frames;
    const auto cut = [&](long f, int pass) {
        if (f == killAt && pass == life.pass) raise(SIGKILL);
    };
    const auto sought = [&](long f) {
        if (killAt >= 0) return;
        killAt = f + life.frames + (life.pass == 0 ? 1 : 0);   // this frame's moves are done
        plat::card::holdWrites(true);   // the card is slow: nothing more is written before the kill
    };
    int steps = 0;
    int32_t counted[4] = {}, state[4] = {};
    for (long f = 0; f < kMaxFrames; ++f) {
        if (f == life.boot) lr.createManagers();
        qdRs232C* io = sys.mpIo->mpSerial;
        const uint32_t sent = io ? io->mRequestCount : 0;
        rig.units->update();
        cut(f, 0);
        const bool managers = f > life.boot;
        for (int s = 0; s < 4 && io; ++s) {
            const int32_t now = io->mNode[s + 1].mCounted;
            if (life.moment == InsertLife::CREDITED && now > counted[s] && ++steps == life.nth) sought(f);
            counted[s] = now;
        }
        if (managers) {
            cQdUnitSatelliteManager& e = *sys.mpSatelliteManager[life.errorStation < 0 ? 0 : life.errorStation];
            if (life.errorStation >= 0 && f == life.boot + life.errorFrom) e.raiseError(2101 + life.errorStation, 1);
            if (life.errorStation >= 0 && f == life.boot + life.errorFrom + life.errorFor && e.mErrorUnit)
                e.mErrorUnit->clear(uint32_t(2101 + life.errorStation), 1);
            // The players bet and win where the station plays.
            const int s = int(next() % 4);
            cQdUnitSatelliteManager& m = *sys.mpSatelliteManager[s];
            const uint32_t roll = next() % 100;
            const bool plays = m.mMedalState == cQdUnitSatelliteManager::MEDAL_NORMAL && !m.isPlayBlocked() &&
                               !(s == life.errorStation && f + 1 >= life.boot + life.errorFrom);
            if (plays && roll < 10) m.useCredit();
            else if (plays && roll < 12) m.addCredit(uint16_t(1 + next() % 5));
        }
        rig.units->sync();
        for (int s = 0; s < 4 && managers; ++s) {
            const int32_t now = sys.mpSatelliteManager[s]->mCountState;
            const int32_t kind = life.moment == InsertLife::ECHOED  ? cQdUnitSatelliteManager::COUNT_ECHOING
                                 : life.moment == InsertLife::TAKEN ? cQdUnitSatelliteManager::COUNT_SETTLING
                                                                    : -1;
            if (kind >= 0 && now == kind && state[s] != kind && ++steps == life.nth) sought(f);
            state[s] = now;
        }
        // A step that never comes: the kill comes anyway.
        if (killAt < 0 && life.moment != InsertLife::DONE && f == 1500) killAt = f + 1;
        lr.finishFrame(f, sent, life.moment == InsertLife::DONE && managers, cut);
    }
    std::fprintf(stderr, "life never ended: moment %d steps %d killAt %ld\n", int(life.moment), steps, killAt);
    _exit(6);
}

struct KillWhileMedalsComeIn : CardFolderTest, testing::WithParamInterface<Mode> {
    void onCardReady() override { writeSystemShaderTable(); }
};

struct InsertFigures {
    int kills = 0;
    int byMoment[InsertLife::DONE] = {};
    int boardHeldCredited = 0;   // the board still held medals the program had credited
    long medals = 0;
};

// What a station's accounts hold and paid of the medals the board counted:
// credit, uncredited, pending payout, bet hold, bets (the IN meter) less
// wins (the OUT meter), paid.
long ledger(const sim::StationReading& r, const sim::IoStation& b) {
    return long(r.credit + r.uncredited + r.pendingPayout + r.betInsertHold) + long(r.meters[0]) - long(r.meters[1]) +
           b.paidTotal;
}

// One seeded run: medals come in batches at random stations while the
// lives run (never in the last one, which runs until every medal has been
// let go and every payout done); the ledger of each station.
void runInsertSeed(const std::string& dir, uint32_t seed, Mode mode, InsertFigures& fig) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::string card = dir + "/card-in-" + std::to_string(seed) + ".sram";
    const std::string link = dir + "/board-in-" + std::to_string(seed) + ".pty";
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    sim::IoBoardPeer board;
    ASSERT_TRUE(openSeedBoard(board, card, link, mode, 2 * kRate));
    double t = 0;
    for (int life = 0; life <= kKills + 1; ++life) {
        SCOPED_TRACE(testing::Message() << "life " << life);
        const bool last = life == kKills + 1;
        InsertLife l;
        l.boot = long(next() % 40);
        if (next() % 2 == 0) {
            l.errorStation = int(next() % 4);
            l.errorFrom = long(5 + next() % 60);
            l.errorFor = long(20 + next() % 120);
        }
        if (!last) {
            l.moment = InsertLife::Moment(next() % InsertLife::DONE);
            l.nth = 1 + int(next() % 4);
            l.pass = int(next() % 4);
            switch (l.moment) {
            case InsertLife::BOOT: l.boot = 20 + long(next() % 40), l.frames = long(next() % l.boot); break;
            case InsertLife::ERROR:
                if (l.errorStation < 0) l.errorStation = int(next() % 4), l.errorFrom = 5;
                l.errorFor = 150;
                l.frames = long(10 + next() % 100);
                break;
            case InsertLife::FRAME: l.frames = long(l.boot + 20 + next() % 300); break;
            default: l.frames = long(next() % 3); break;
            }
        }
        const uint32_t childSeed = next();
        drainBoard(board, t);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) liveInserting(link, l, childSeed);
        int status = 0;
        long handled = 0, nextBatch = 3;
        ASSERT_TRUE(pumpLife(board, t, pid, &status, [&](int n) {
            handled += n;
            if (last || handled < nextBatch) return;
            const int s = int(next() % 4);
            if (board.stats().station[s].selectorCommand == 'R') {
                const int k = 1 + int(next() % 15);
                board.insertMedals(s, k);
                fig.medals += k;
            }
            nextBatch = handled + 1 + long(next() % 12);
        })) << "a life did not end";
        if (!last) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            ++fig.kills;
            ++fig.byMoment[l.moment];
            // The card's accounts hold more than the board has let go.
            const sim::IoBoardStats st = board.stats();
            const sim::CardReading seen = sim::readCardFile(card);
            for (int s = 0; s < 4 && seen.ok; ++s)
                if (st.station[s].counted - st.station[s].pending < ledger(seen.station[s], st.station[s])) {
                    ++fig.boardHeldCredited;
                    break;
                }
            board.setManualTime(t += double(next() % 40) / 10.0);   // the program is away a while
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
    const sim::CardReading seen = sim::readCardFile(card);
    ASSERT_TRUE(seen.ok);
    const sim::IoBoardStats st = board.stats();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        const sim::IoStation& b = st.station[s];
        const sim::StationReading& r = seen.station[s];
        EXPECT_EQ(b.pending, 0);
        EXPECT_EQ(b.acknowledged, b.counted);
        // Every medal counted is credited once: in the accounts, bet, or paid; wins came on top.
        EXPECT_EQ(b.counted, ledger(r, b));
    }
}

TEST_P(KillWhileMedalsComeIn, EveryMedalIsCreditedOnceAcrossKillsOfTheProgram) {
    int seeds = 2;
    if (const char* n = std::getenv("QD7_KILL_SEEDS")) seeds = std::max(1, std::atoi(n));
    InsertFigures fig;
    for (int k = 0; k < seeds; ++k) {
        runInsertSeed(dir, uint32_t(5000 + 104729 * k), GetParam(), fig);
        if (HasFatalFailure()) return;
    }
    std::printf("kills %d (credited %d, echoed %d, taken %d, boot %d, error %d, frame %d), the board holding credited "
                "medals %d, medals %ld\n",
                fig.kills, fig.byMoment[0], fig.byMoment[1], fig.byMoment[2], fig.byMoment[3], fig.byMoment[4],
                fig.byMoment[5], fig.boardHeldCredited, fig.medals);
    EXPECT_GT(fig.boardHeldCredited, 0);
}

INSTANTIATE_TEST_SUITE_P(BoardModes, KillWhileMedalsComeIn, testing::Values(Mode::Strict, Mode::SelectorEcho),
                         boardModeName);

INSTANTIATE_TEST_SUITE_P(BoardModes, KillDuringPayout, testing::Values(Mode::Strict, Mode::SelectorEcho),
                         boardModeName);

} // namespace
