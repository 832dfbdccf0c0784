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
// the board answers no more. What must be on the card is reckoned from
// the times the program's frames really ended and its writes really
// took, so that a loaded machine, which slows the program and its
// writer, does not pass for a lag of the medal road. And to the medal:
// before each commit that stamps an image the program notes the image's
// sequence and what the board link had reported paid by then; the card's
// image, found by its sequence, books exactly that.
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/hardware/qdRs232C.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Faults.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "tests/support/CardFolder.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Where the frames' stamps go (none: -1), and each station's paid medals
// the link reported in the runs before the current one, and in it.
int gStampFd = -1;
long gReportedBefore[4] = {};
long gReportedInRun[4] = {};
} // namespace

// The game's main system under a name of its own (the program's
// one-instance lock is taken by name). Before the frame's commit, which
// stamps an image unless the writer still holds the last one, it notes
// the sequence that image will carry, the link's reported paid medals and
// the accounts that keep medals back (in the image as they are now: the
// records were serialised in the move-after pass, this frame's bookings
// made in the sync pass before it).
class cQdSysMainCutTest : public cQdSysMainRenzilDulks {
    KX_DECLARE_CLASS(cQdSysMainCutTest, cQdSysMainRenzilDulks)
public:
    void commitBackup() override {
        cQdSysSystem* sys = cQdSysSystem::getInstance();
        cQdUnitBackup* backup = sys ? sys->mpBackup : nullptr;
        qdRs232C* link = sys && sys->mpIo ? sys->mpIo->mpSerial : nullptr;
        if (gStampFd >= 0 && link) {
            for (int s = 0; s < 4; ++s) {
                const long v = link->mNode[s + 1].mPayoutReported;
                // A new run counts from nothing; any other step back would
                // book again what was booked.
                if (v < gReportedInRun[s] && v != 0) _exit(6);
                if (v < gReportedInRun[s]) gReportedBefore[s] += gReportedInRun[s];
                gReportedInRun[s] = v;
            }
            if (backup && backup->mSerializing && !backup->mPending && backup->mpImage && backup->mpTransfer &&
                backup->mpSatellite) {
                const cQdBackupDataSatellite& r = *backup->mpSatellite;
                char text[256];
                int n = std::snprintf(text, sizeof text, "%llu", (unsigned long long)backup->nextSequence());
                for (int s = 0; s < 4; ++s) {
                    const QdIoStationRecord& node = link->mNode[s + 1];
                    const long held = long(r.mCredit[s]) + r.mUncredited[s] + r.mPendingPayout[s] + r.mBetInsertHold[s];
                    n += std::snprintf(text + n, sizeof text - size_t(n), " %ld %ld %d",
                                       gReportedBefore[s] + gReportedInRun[s], held, node.mPaid);
                }
                text[n++] = '\n';
                // Written before the image can go: a stamp the card holds is in the file.
                if (::write(gStampFd, text, size_t(n)) != n) _exit(4);
            }
        }
        cQdSysMainRenzilDulks::commitBackup();
    }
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

// What the board reported in one reply: the medals each hopper had paid,
// and when (the clock both processes read).
struct CutReply {
    double at = 0;
    long paid[4] = {};
};

// The first frame end at or after t (none: infinity).
double frameEndAfter(const std::vector<double>& ends, double t) {
    const auto i = std::lower_bound(ends.begin(), ends.end(), t);
    return i == ends.end() ? INFINITY : *i;
}

// The medals the card must have booked at the cut. The frame that sent a
// request (it came to the board at reply j) ended at or before the first
// frame end after it; it had taken reply j - 1 and the frame before it
// reply j - 2, whose image it committed. An image committed while the
// writer is busy goes to it at the first frame end after that write: so
// reply j - 2 is on the card a write, a frame end and a write after the
// end of the frame that sent request j.
long mustBeBooked(const std::vector<CutReply>& replies, const std::vector<double>& ends, int s, double cut,
                  double longestWrite) {
    for (size_t j = replies.size(); j-- > 2;) {
        const double sent = frameEndAfter(ends, replies[j].at);
        if (frameEndAfter(ends, sent + longestWrite) + longestWrite <= cut) return replies[j - 2].paid[s];
    }
    return 0;
}

std::atomic<long> gPresentsLetGo{0};

double realSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The write under way since then (negative: none).
std::atomic<double> gWritingSince{-1};

// A line per frame: its number, when it ended, the longest write so far
// and the one under way, the presents let go.
void line(int fd, long frame, double longestWrite) {
    char text[128];
    const double end = realSeconds(), since = gWritingSince.load();
    const int n = std::snprintf(text, sizeof text, "%ld %.6f %.6f %.6f %ld\n", frame, end, longestWrite,
                                since < 0 ? 0.0 : end - since, gPresentsLetGo.load());
    if (::write(fd, text, size_t(n)) != n) _exit(4);
}

[[noreturn]] void cabinet(int fd, int stamps) {
    gStampFd = stamps;
    plat::gfx::holdPresents(true);
    std::thread([] {
        // Slept to a deadline: a signal that cuts a sleep short lets no present go early.
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        for (;;) {
            at.tv_nsec += long(kPresentGapMs) * 1000000L;
            at.tv_sec += at.tv_nsec / 1000000000L;
            at.tv_nsec %= 1000000000L;
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            // Late (the thread was starved): the next gap counts from now, with no catching up.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > at.tv_sec + 1 || (now.tv_sec - at.tv_sec) * 1000000000L + (now.tv_nsec - at.tv_nsec) >
                                                  long(kPresentGapMs) * 1000000L)
                at = now;
            plat::gfx::holdPresents(false);
            ++gPresentsLetGo;
            usleep(2000);
            plat::gfx::holdPresents(true);
        }
    }).detach();
    sApp app;
    if (!app.init("t", "CutVelkor", &cQdSysMainCutTest::DTI, nullptr, "", 1)) _exit(2);
    auto* main = static_cast<cQdSysMainCutTest*>(app.getMain());
    // The game's main system without its boot: the test makes the accounting
    // units in the boot's order itself. The boot is asked for while the main
    // system is constructed (no override can stop it there), so its request
    // is dropped before the first frame; left, it would come to the I/O
    // step some frames into the payout and resume the card's kept run over
    // the live one, rewinding what the link has booked.
    if (sArea* areas = IArea()) areas->setNextArea(nullptr);
    // As the cabinet runs: the game's rate, and frames skipped while drawing is behind.
    main->mFps = 30.0f;
    main->setFrameWait(true);
    if (sRender* r = IRender()) r->mFrameSkip = true;
    cQdSysSystem* sys = main->mpGameSystem;
    sys->createIo();
    sys->mpIo->resumeFromCard();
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
            if (busy && since < 0) gWritingSince.store(since = now);
            if (!busy && since >= 0) {
                gWritingSince.store(-1);
                if (now - since > longest.load()) longest.store(now - since);
                since = -1;
            }
            usleep(200);
        }
    }).detach();
    for (long f = 0;; ++f) {
        main->update();
        // No boot step may run beside the test's own: exit, and the round fails.
        if (IArea() && IArea()->getDepth() != 0) _exit(5);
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

// Registered on its own (tests/CMakeLists.txt) to run alone: it measures
// real-time pacing, which other tests running beside it would disturb.
TEST_F(WholeCabinetCut, DISABLED_MedalsPaidTwiceAreAtMostThoseOfOneReplyAndOneImageWrite) {
    const std::string link = std::string(dir) + "/board.pty";
    const std::string progress = std::string(dir) + "/progress.txt";
    const std::string stampsPath = std::string(dir) + "/stamps.txt";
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
        const int stamps = ::open(stampsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ASSERT_GE(stamps, 0);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) cabinet(fd, stamps);
        ::close(fd);
        ::close(stamps);
        // The last whole line of the child's progress (only the file's tail is read).
        const int in = ::open(progress.c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        const auto lastLine = [&](long* frame, long* presents) {
            char tail[512];
            const off_t size = ::lseek(in, 0, SEEK_END);
            const off_t from = size > off_t(sizeof tail) ? size - off_t(sizeof tail) : 0;
            const ssize_t n = ::pread(in, tail, sizeof tail, from);
            if (n <= 0) return false;
            const std::string r(tail, size_t(n));
            const size_t end = r.rfind('\n');
            if (end == std::string::npos) return false;
            const size_t begin = r.rfind('\n', end - 1);
            double ended = 0, longest = 0, writing = 0;
            return std::sscanf(r.c_str() + (begin == std::string::npos ? 0 : begin + 1), "%ld %lf %lf %lf %ld", frame,
                               &ended, &longest, &writing, presents) == 5;
        };
        int inserted[4] = {};
        bool given = false;
        long cutAt = -1, frame = 0, firstFrame = -1, presents = 0, firstPresents = 0;
        // The board's replies while the stations pay; its longest reply
        // interval and the program's frames a second (figures only).
        std::vector<CutReply> replies;
        double longestInterval = 0;
        // Bounded: a cabinet that never pays ends the round as a failure.
        for (int i = 0; i < 600000; ++i) {
            if (int status = 0; waitpid(pid, &status, WNOHANG) == pid)
                FAIL() << "the cabinet ended by itself"
                       << (WIFEXITED(status) && WEXITSTATUS(status) == 5   ? ": a boot step ran beside the test's"
                           : WIFEXITED(status) && WEXITSTATUS(status) == 6 ? ": the link's reported paid went back"
                                                                           : "");
            lastLine(&frame, &presents);
            if (!given) {
                const sim::IoBoardStats st = board.stats();
                bool open = true;
                for (int s = 0; s < 4; ++s) open = open && st.station[s].selectorCommand == 'R';
                if (open)
                    for (int s = 0; s < 4; ++s) board.insertMedals(s, inserted[s] = 150 + int(next() % 100));
                given = open;
            } else if (cutAt < 0) {
                // The stations let the board keep what it counted until the
                // card books it: the cut comes once the board let all go,
                // so that the card's accounts hold every medal counted.
                const sim::IoBoardStats st = board.stats();
                bool all = true;
                for (int s = 0; s < 4; ++s) all = all && st.station[s].acknowledged == inserted[s];
                if (all) cutAt = frame + 20 + long(next() % 40);
                if (!all && firstFrame >= 0 && frame - firstFrame > 900) {
                    for (int s = 0; s < 4; ++s)
                        ADD_FAILURE() << "station " << s << ": " << st.station[s].acknowledged << " of "
                                      << inserted[s] << " let go, " << st.station[s].pending << " pending, selector "
                                      << char(st.station[s].selectorCommand);
                    break;
                }
            } else if (frame >= cutAt) {
                break;
            }
            // Pumped here, not on a thread of its own: the child is forked
            // from a process with no other threads.
            if (board.pump(1) > 0 && given) {
                CutReply got;
                got.at = realSeconds();
                const sim::IoBoardStats st = board.stats();
                for (int s = 0; s < 4; ++s) got.paid[s] = st.station[s].paidTotal;
                if (replies.empty()) firstFrame = frame, firstPresents = presents;
                else longestInterval = std::max(longestInterval, got.at - replies.back().at);
                replies.push_back(got);
            }
        }
        ::close(in);
        if (cutAt < 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "the cut never came";
        }
        // The power goes: the program and the board at once.
        ::kill(pid, SIGKILL);
        const double cutAtReal = realSeconds();
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        const double at = board.now();
        // Every frame's end, and the longest write, with one under way at the cut.
        std::vector<double> ends;
        double longest = 0;
        {
            FILE* f = std::fopen(progress.c_str(), "r");
            ASSERT_NE(f, nullptr);
            long n = 0, p = 0;
            double end = 0, l = 0, writing = 0;
            while (std::fscanf(f, "%ld %lf %lf %lf %ld", &n, &end, &l, &writing, &p) == 5) {
                ends.push_back(end);
                longest = std::max(longest, l);
            }
            std::fclose(f);
            if (writing > 0) longest = std::max(longest, writing + (cutAtReal - end));
        }
        const sim::IoBoardStats st = board.stats();
        // What the records on the card booked.
        sim::CardBackup rig;
        ASSERT_TRUE(rig.boot(true));
        const cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
        // The frame whose image is on the card, by the sequence it stamped:
        // what the link had reported paid then, the accounts that kept
        // medals back, and the paid medals it had not handed on.
        const uint64_t onCard = backupImageSequence(rig.backup->mpImage);
        long reported[4] = {}, heldThen[4] = {};
        int unbooked[4] = {};
        bool stamped = false;
        {
            FILE* f = std::fopen(stampsPath.c_str(), "r");
            ASSERT_NE(f, nullptr);
            char text[256];
            while (std::fgets(text, sizeof text, f)) {
                unsigned long long seq = 0;
                long rp[4] = {}, h[4] = {};
                int u[4] = {};
                if (std::sscanf(text, "%llu %ld %ld %d %ld %ld %d %ld %ld %d %ld %ld %d", &seq, &rp[0], &h[0], &u[0],
                                &rp[1], &h[1], &u[1], &rp[2], &h[2], &u[2], &rp[3], &h[3], &u[3]) != 13 ||
                    seq != onCard)
                    continue;
                stamped = true;
                for (int s = 0; s < 4; ++s) reported[s] = rp[s], heldThen[s] = h[s], unbooked[s] = u[s];
            }
            std::fclose(f);
        }
        ASSERT_TRUE(stamped) << "no frame stamped the card's image " << onCard;
        const int bound = doublePaidBound(longest);
        ASSERT_GT(replies.size(), 1u);
        const double span = replies.back().at - replies.front().at;
        const long frames = frame - firstFrame, requests = long(replies.size()) - 1;
        std::printf("cut %d: %ld requests in %ld frames, %.1f frames a second, %ld presents, longest reply interval "
                    "%.3f s\n",
                    cut, requests, frames, double(frames) / span, presents - firstPresents, longestInterval);
        // The update keeps its pace while drawing is slow: several frames to
        // each present (without frame skip, about one). Requests a frame
        // are a figure here: a starved board answers late (the link's own
        // test holds the request to the reply's frame).
        EXPECT_GE(frames, 2 * (presents - firstPresents));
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
            EXPECT_EQ(r.getKeptSelectorCount(s), 0);   // no count the board may still report
            const long held = long(r.mCredit[s]) + r.mUncredited[s] + r.mPendingPayout[s] + r.mBetInsertHold[s];
            const long booked = b.acknowledged - held;
            const long must = mustBeBooked(replies, ends, s, cutAtReal, longest);
            std::printf("cut %d station %d: paid %ld, booked %ld, paid twice %ld (one reply and one write at 30 a "
                        "second: %d; paid since the last reply that must be on the card: %ld)\n",
                        cut, s, paid, booked, paid - booked, bound, paid - must);
            std::printf("cut %d station %d: image %llu: link reported %ld, not handed on %d\n", cut, s,
                        (unsigned long long)onCard, reported[s], unbooked[s]);
            EXPECT_GE(paid - booked, 0);
            EXPECT_GE(booked, must);
            // The image is that frame's, and books every medal the link reported by then.
            EXPECT_EQ(held, heldThen[s]);
            EXPECT_EQ(unbooked[s], 0);
            EXPECT_EQ(booked, reported[s]);
        }
        EXPECT_GT(paying, 0) << "the cut came after the payouts";
        rig.stop();
    }
}

} // namespace
