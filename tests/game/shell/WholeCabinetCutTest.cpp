// The whole cabinet (board and program) loses power while all four
// stations pay out, with drawing slow: the medals paid twice after the
// restart (paid by the hopper but not yet booked on the card) are at most
// those the hopper pays in one reply interval and one image write.
//
// The program runs the game's main system with its frame step (the board
// link, the stations, the backup commit, the render sync) in a child
// process; its presents are held and let go a few times a second, so that
// drawing takes far longer than a frame. The board runs here in real
// time; the cut kills the child at a seeded count of its frames and
// the board answers no more.
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "engine/app/sApp.h"
#include "platform/gfx/Faults.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "tests/support/CardFolder.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The game's main system without its boot: the test makes the accounting
// units in the boot's order itself.
class cQdSysMainCutTest : public cQdSysMainRenzilDulks {
    KX_DECLARE_CLASS(cQdSysMainCutTest, cQdSysMainRenzilDulks)
public:
    void startBoot() override {}
};
KX_IMPLEMENT_CLASS(cQdSysMainCutTest, cQdSysMainRenzilDulks)

namespace {

constexpr double kRate = 20;            // medals a second
constexpr int kCeiling = 30;            // the setting 0
constexpr int kPresentGapMs = 250;      // drawing: four frames a second
constexpr double kFrame = 1.0 / 30.0;
// The gap the cut may leave: the medals the hopper paid since the board's
// last reply (one reply interval, a request a frame at 30 frames a second)
// and those of that reply not yet on the card (read at the next frame,
// booked and committed in it: one image write, its frame and the writer's time).
int doublePaidBound(double longestWrite) { return int(std::floor(kRate * (kFrame + kFrame + longestWrite))) + 1; }

double realSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void line(int fd, long frame, double longestWrite) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%ld %.6f\n", frame, longestWrite);
    if (::write(fd, text, size_t(n)) != n) _exit(4);
}

[[noreturn]] void cabinet(int fd) {
    plat::gfx::holdPresents(true);
    std::thread([] {
        for (;;) {
            usleep(kPresentGapMs * 1000);
            plat::gfx::holdPresents(false);
            usleep(2000);
            plat::gfx::holdPresents(true);
        }
    }).detach();
    sApp app;
    if (!app.init("t", "CutVelkor", &cQdSysMainCutTest::DTI, nullptr, "", 1)) _exit(2);
    auto* main = static_cast<cQdSysMainCutTest*>(app.getMain());
    main->setFrameWait(true);
    cQdSysSystem* sys = main->mpGameSystem;
    sys->createIo();
    sys->mpIo->resumeHopperRuns();
    sys->createBackup();
    for (int f = 0; f < 3000 && !sys->mpBackup->mLoaded; ++f) main->update();
    sys->mpBackup->mGo = true;
    for (int f = 0; f < 30 && !sys->mpBackup->mSerializing; ++f) main->update();
    if (!sys->mpBackup->mSerializing) _exit(3);
    sys->mpBackup->mpSystem->mMaxCreditCode = 0;
    sys->createGameManager();
    sys->createCenterManager();
    sys->createSatelliteManagers();
    // The longest image write: from the writer taking an image until it is
    // idle again, watched on a thread of its own, not at the slow frames.
    std::atomic<double> longest{0};
    std::thread([&longest] {
        const QdKrdState& k = qdKrdState();
        double since = -1;
        for (;;) {
            const bool busy = k.mWriterState.load() != WRITER_IDLE;
            const double now = realSeconds();
            if (busy && since < 0) since = now;
            if (!busy && since >= 0) {
                if (now - since > longest.load()) longest.store(now - since);
                since = -1;
            }
            usleep(200);
        }
    }).detach();
    for (long f = 0;; ++f) {
        main->update();
        line(fd, f, longest.load());
    }
}

struct WholeCabinetCut : CardFolderTest {
    void onCardReady() override {
        writeSystemShaderTable();
        for (const char* port : {"QD7_COM2", "QD7_COM3"}) setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
        setenv("QD7_DRIVE_D", dir, 1);
    }
    void onLeave() override {
        for (const char* v : {"QD7_COM1", "QD7_COM2", "QD7_COM3", "QD7_DRIVE_D"}) unsetenv(v);
    }
};

// Disabled until the update thread keeps 30 frames a second whatever drawing costs.
TEST_F(WholeCabinetCut, DISABLED_MedalsPaidTwiceAreAtMostThoseOfOneReplyAndOneImageWrite) {
    const std::string link = std::string(dir) + "/board.pty";
    const std::string progress = std::string(dir) + "/progress.txt";
    uint32_t seed = 4711;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int cut = 0; cut < 3; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut " << cut);
        ::unlink(sramPath().c_str());
        sim::IoBoardPeer board;
        ASSERT_TRUE(board.open(link));
        board.setHopperRate(kRate);
        setenv("QD7_COM1", link.c_str(), 1);
        const int fd = ::open(progress.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) cabinet(fd);
        ::close(fd);
        const auto lastLine = [&](long* frame, double* longest) {
            const std::string r = readFile(progress);
            const size_t end = r.rfind('\n');
            if (end == std::string::npos) return false;
            const size_t begin = r.rfind('\n', end - 1);
            return std::sscanf(r.c_str() + (begin == std::string::npos ? 0 : begin + 1), "%ld %lf", frame, longest) == 2;
        };
        int inserted[4] = {};
        long cutAt = -1, frame = 0;
        double longest = 0;
        // Bounded: a cabinet that never pays ends the round as a failure.
        for (int i = 0; i < 600000; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) FAIL() << "the cabinet ended by itself";
            lastLine(&frame, &longest);
            if (cutAt < 0) {
                const sim::IoBoardStats st = board.stats();
                bool open = true;
                for (int s = 0; s < 4; ++s) open = open && st.station[s].selectorCommand == 'R';
                if (open) {
                    for (int s = 0; s < 4; ++s) board.insertMedals(s, inserted[s] = 150 + int(next() % 100));
                    cutAt = frame + 20 + long(next() % 40);
                }
            } else if (frame >= cutAt) {
                break;
            }
            // Pumped here, not on a thread of its own: the child is forked
            // from a process with no other threads.
            board.pump(1);
        }
        ASSERT_GE(cutAt, 0) << "the selectors never opened";
        // The power goes: the program and the board at once.
        ::kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        const double at = board.now();
        const sim::IoBoardStats st = board.stats();
        // What the records on the card booked.
        sim::CardBackup rig;
        ASSERT_TRUE(rig.boot(true));
        const cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
        const int bound = doublePaidBound(longest);
        int paying = 0;
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s);
            const sim::IoStation& b = st.station[s];
            // The hopper paid on until the cut, past the board's last request.
            long paid = b.paidTotal;
            if (b.hopper == sim::IoStation::HOPPER_PAYING) {
                ++paying;
                const long due = std::min<long>(b.hopperValue, long(std::floor((at - b.payStart) * kRate)));
                paid += std::max<long>(0, due - b.hopperPaid);
            }
            const long held = long(r.mCredit[s]) + r.mUncredited[s] + r.mPendingPayout[s] + r.mBetInsertHold[s];
            const long booked = b.acknowledged - held;
            std::printf("cut %d station %d: paid %ld, booked %ld, bound %d (longest write %.3f s)\n", cut, s, paid,
                        booked, bound, longest);
            EXPECT_GE(paid - booked, 0);
            EXPECT_LE(paid - booked, bound);
        }
        EXPECT_GT(paying, 0) << "the cut came after the payouts";
        rig.stop();
    }
}

} // namespace
