// The reel games are killed with the cabinet at random moments; a cabinet
// started again on the same card shows every station's reels on the
// symbols they stood on.
#include "engine/collision/KxRandom.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "tests/game/hardware/BackupRig.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/game/testmenu/StatsPageRig.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShaderTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

namespace {

// ---- power cuts during the rounds ----
//
// A life of the program plays a round at all four stations on the card,
// each frame's image written whole before the next, and is killed
// (SIGKILL, by itself) at a seeded point: a frame after the results are
// decided, the frame after a station's award was stored, or a pay frame
// of an award. The next life starts from the card's image and plays on.
// Once a life ends by itself, the card, read by the monitor, holds what a
// life that was never cut leaves: no bet or win booked twice or lost.

constexpr uint16_t kCutCredit[4] = {9, 12, 7, 10};
constexpr int kCutBets[4] = {1, 3, 2, 3};
// Three stations win with it.
constexpr uint32_t kRoundSeed = 15;

struct RoundCut {
    enum Kind { NONE, FRAME, STORED, PAID };
    Kind kind = NONE;
    uint32_t station = 0;
    int nth = 1;      // PAID: the station's pay steps seen in this life
    int frames = 0;   // FRAME: frames after the point; else frames after the event
};

// Everything of the image but the card's own sequence goes to the card's
// image, which is committed and written whole.
bool commitToCard(sim::CardBackup& card, cQdUnitBackup& backup) {
    backup.serializeRecords();
    uint8_t* to = card.backup->mpImage->mBytes;
    const uint8_t* from = backup.mpImage->mBytes;
    std::memcpy(to + qdimage::kSystem, from + qdimage::kSystem, qdimage::kSequence - qdimage::kSystem);
    std::memcpy(to + qdimage::kSequence + 8, from + qdimage::kSequence + 8, qdimage::kCrc - qdimage::kSequence - 8);
    cQdUnitBackup::commit(card.backup);
    return card.settle();
}

uint8_t storedPaidSteps(uint32_t s) {
    return stationBlock(currentAreaRecord(gameResumeRecord()), s)[qdresume::kBlockState +
                                                                   cQdUnitSubAreaReel::kPaidStepsByte];
}

[[noreturn]] void roundLife(RoundCut cut, uint32_t seed) {
    sim::CardBackup card;
    if (!card.boot(true)) _exit(2);
    ReelRig r(false, card.backup->mpImage);
    mainrig::MainRig& g = r.rig;
    gRandom.setSeed(seed);
    const bool blank = getAreaRecordCode(currentAreaRecord(gameResumeRecord())) == 0;
    g.enter(&cQdAreaMain::DTI, blank ? 1 : 0);
    cQdUnitBackup& backup = *g.cab.sys->mpBackup;
    long frame = 0, killAt = -1;
    int paidSeen = 0;
    // A frame of play, on the card when it returns; the kill comes after
    // the frame it is due at.
    const auto step = [&] {
        const int32_t flowWas = r.reel(cut.station) ? r.reel(cut.station)->m_iFlowNo : 0;
        const uint8_t paidWas = storedPaidSteps(cut.station);
        g.frame();
        if (!commitToCard(card, backup)) _exit(5);
        const int32_t flow = r.reel(cut.station) ? r.reel(cut.station)->m_iFlowNo : 0;
        if (killAt < 0 && cut.kind == RoundCut::STORED && flowWas == cQdUnitSubAreaReel::kFlowAward && flow != flowWas)
            killAt = frame + cut.frames;
        if (killAt < 0 && cut.kind == RoundCut::PAID && storedPaidSteps(cut.station) > paidWas && ++paidSeen == cut.nth)
            killAt = frame + cut.frames;
        if (frame == killAt) raise(SIGKILL);
        ++frame;
    };
    const auto ready = [&](uint32_t s) {
        const cQdAreaMain* m = g.main();
        const cQdUnitSubAreaReel* reel = r.reel(s);
        return m && reel && g.phase(s) == 1 && reel->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle &&
               m->mReelStatus[s] == cQdAreaMain::kReelIdle && !m->mGameRunning[s];
    };
    const auto allReady = [&] { return ready(0) && ready(1) && ready(2) && ready(3); };
    for (int f = 0; f < 600 && !g.allOnReel(); ++f) step();
    if (blank) {
        // The first life: the credit given (the medals in), the bets and
        // the lever at every station at once.
        for (uint32_t s = 0; s < 4; ++s) g.cab.sat().mCredit[s] = kCutCredit[s];
        for (int f = 0; f < 600 && !allReady(); ++f) step();
        if (!allReady()) _exit(7);
        const auto pressAll = [&](mainrig::Bit b, auto which) {
            for (uint32_t s = 0; s < 4; ++s)
                if (which(s)) {
                    g.hold(s, {b});
                    g.edges->mPress[s] |= 1u << b;
                }
            step();
            for (uint32_t s = 0; s < 4; ++s)
                if (which(s)) {
                    g.hold(s, {});
                    g.edges->mRelease[s] |= 1u << b;
                }
            step();
        };
        for (int n = 1; n <= 3; ++n) {
            pressAll(mainrig::B, [&](uint32_t s) { return n <= kCutBets[s]; });
            step();
        }
        pressAll(mainrig::A, [](uint32_t) { return true; });
        // Every result decided: from here a cut replays the stored ones.
        for (int f = 0; f < 300; ++f) {
            bool decided = true;
            for (uint32_t s = 0; s < 4; ++s) decided = decided && g.phase(s) == 3;
            if (decided) break;
            step();
        }
    }
    if (killAt < 0 && cut.kind == RoundCut::FRAME) killAt = frame + cut.frames;
    for (int f = 0; f < 6000 && !allReady(); ++f) step();
    if (!allReady()) _exit(8);
    for (int f = 0; f < 30; ++f) step();
    _exit(0);   // a cut due after the round's end never comes
}

struct RoundPowerCut : CardFolderTest {
    void onCardReady() override { writeSystemShaderTable(); }
    // Lives on a card of its own until one ends by itself; the kills seen.
    int play(const std::string& cardFile, const std::vector<RoundCut>& cuts, uint32_t seed) {
        setenv("QD7_CARD", cardFile.c_str(), 1);
        int kills = 0;
        for (size_t life = 0; life <= cuts.size(); ++life) {
            SCOPED_TRACE(testing::Message() << "life " << life);
            const RoundCut c = life < cuts.size() ? cuts[life] : RoundCut{};
            fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) roundLife(c, seed + uint32_t(life));
            int status = 0;
            EXPECT_TRUE(waitBounded(pid, &status, 240)) << "a life hung";
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
                ++kills;
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            break;
        }
        return kills;
    }
};

// Credit, pending payout and the bet and win meters of each station.
std::string books(const sim::CardReading& r) {
    std::ostringstream o;
    for (const sim::StationReading& s : r.station)
        o << s.credit << '+' << s.pendingPayout << '+' << s.uncredited << '+' << s.betInsertHold << " in "
          << s.meters[0] << " out " << s.meters[1] << " | ";
    return o.str();
}

// The normal-game page of a cabinet started on the card's image: each
// station's BET cells, as the stored game log counts them.
std::string storedBetCells(const std::string& file) {
    const sim::CardReading r = sim::readCardFile(file);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!r.ok || bytes.size() < size_t(r.copy + 1) * kBackupImageSize) return "no image";
    static QdBackupImage image;
    std::memcpy(image.mBytes, bytes.data() + size_t(r.copy) * kBackupImageSize, kBackupImageSize);
    mainrig::MainRig cabinet(false, false, &image);
    cabinet.frame();   // the game manager starts on the stored log
    std::ostringstream o;
    for (uint32_t s = 0; s < 4; ++s) {
        for (const auto& [row, text] : statsrig::normalBetCells(*cabinet.cab.sys, s)) o << text << ' ';
        o << "| ";
    }
    return o.str();
}

// What the page shows for one game at each station with its bet.
std::string playedBetCells() {
    std::ostringstream o;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t played[6] = {};
        played[kCutBets[s]] = 1;
        for (const auto& [row, text] : statsrig::betCellsOf(played)) o << text << ' ';
        o << "| ";
    }
    return o.str();
}

TEST_F(RoundPowerCut, ACutAnywhereInTheRoundsBooksEveryBetAndWinOnce) {
    const std::string whole = std::string(dir) + "/whole.sram";
    ASSERT_EQ(play(whole, {}, kRoundSeed), 0);
    const sim::CardReading want = sim::readCardFile(whole);
    ASSERT_TRUE(want.ok);
    std::vector<uint32_t> winners;
    for (uint32_t s = 0; s < 4; ++s) {
        const sim::StationReading& st = want.station[s];
        EXPECT_EQ(long(st.meters[0]), kCutBets[s]);
        // Medals in = credit + what is held + bets − wins.
        EXPECT_EQ(long(st.credit + st.pendingPayout + st.uncredited + st.betInsertHold) + long(st.meters[0]) -
                      long(st.meters[1]),
                  long(kCutCredit[s]));
        if (st.meters[1]) winners.push_back(s);
    }
    ASSERT_FALSE(winners.empty()) << "no station won: the awards' pay frames go untested";
    EXPECT_EQ(storedBetCells(whole), playedBetCells());

    uint32_t seed = 541;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int kills = 0;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        // Four cuts a run (16 in all): the frame of an award's store or the
        // one after, or a pay frame of a winning station; then three frames
        // of the lives that play the rounds on from the card.
        std::vector<RoundCut> cuts(4);
        cuts[0].kind = run % 2 ? RoundCut::PAID : RoundCut::STORED;
        cuts[0].station = run % 2 ? winners[next() % winners.size()] : next() % 4;
        cuts[0].frames = int(next() % 2);
        for (int k = 1; k < 4; ++k) {
            cuts[k].kind = RoundCut::FRAME;
            cuts[k].frames = int(next() % 120);
        }
        const std::string file = std::string(dir) + "/cut-" + std::to_string(run) + ".sram";
        kills += play(file, cuts, kRoundSeed);
        const sim::CardReading got = sim::readCardFile(file);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(books(got), books(want));
        // The games counted once in the stored game log, as the page shows it.
        EXPECT_EQ(storedBetCells(file), playedBetCells());
    }
    std::printf("kills %d\n", kills);
    EXPECT_GE(kills, 8);
}

} // namespace
