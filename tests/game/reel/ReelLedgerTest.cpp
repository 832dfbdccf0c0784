// Reel rounds played through the simulated board: medals inserted at its
// selectors, BET and the lever pressed on its buttons, five rounds at each
// of the four stations at once. The card's image, read as the monitor
// reads it, keeps every medal the board counted: in the credit, the
// uncredited, the pending payout, the bet hold, the bets less the wins,
// or paid by the hopper. The reel pictures move while a reel spins and
// stand still once it stopped.
#include "game/hardware/cQdUnitBackup.h"
#include "sim/monitor/CardMonitor.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using reelrig::ReelRig;

// The image of the records as they stand, read by the monitor.
sim::CardReading readRecords(cQdUnitBackup& backup) {
    backup.serializeRecords();
    cQdUnitBackup::stampImage(backup.mpImage);
    const uint8_t* b = backup.mpImage->mBytes;
    return sim::readCard(std::vector<uint8_t>(b, b + kBackupImageSize));
}

// Medals in = what the accounts hold + bets − wins + paid out.
long held(const sim::StationReading& r, const sim::IoStation& b) {
    return long(r.credit + r.uncredited + r.pendingPayout + r.betInsertHold) + long(r.meters[0]) - long(r.meters[1]) +
           b.paidTotal;
}

// Where the pictures of a station's window stand, and which they are.
std::vector<float> window(const cQdUnitSubAreaReel& g) {
    std::vector<float> out;
    for (const auto& row : g.m_pReelPic)
        for (const qdUnitReelPicture* p : row)
            if (p) out.insert(out.end(), {p->m_fPosY, float(p->m_iPictureNo)});
    return out;
}

// What each station is at, for a round that does not end.
std::string where(ReelRig& r) {
    std::ostringstream o;
    const cQdAreaMain* main = r.rig.main();
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSubAreaReel* g = r.reel(s);
        o << "station " << s + 1 << ": phase " << int(r.rig.phase(s)) << " code "
          << (main ? main->mSubAreaCode[s] : 0u) << " flow " << (g ? g->m_iFlowNo : -99) << "; ";
    }
    return o.str();
}

// The board's replies come over a pseudo-terminal, which hands them over
// when the machine gets to it, so the frames they land in, and with them
// the results drawn, differ from run to run (more so on a loaded machine):
// the rounds may enter a fever, leave the reel for an event mid-award, or
// pay nothing. The books hold for any of them.
TEST(ReelLedger, FiveRoundsAtEveryStationKeepEveryMedalAndPayEachWinOnce) {
    ReelRig r(true);
    mainrig::MainRig& rig = r.rig;
    cabrig::Cabinet& cab = rig.cab;
    sim::IoBoardPeer& board = *cab.board;
    ASSERT_TRUE(cab.connect());
    ASSERT_TRUE(rig.play());
    const auto st = [&](uint32_t s) { return board.stats().station[s]; };
    ASSERT_TRUE(rig.runTo([&] {
        for (uint32_t s = 0; s < 4; ++s)
            if (st(s).selectorCommand != 'R') return false;
        return true;
    }));
    // Medals inserted at no credit go to the bets first, up to the most.
    const int inserted[4] = {24, 21, 27, 23};
    for (uint32_t s = 0; s < 4; ++s) board.insertMedals(int(s), inserted[s]);
    ASSERT_TRUE(rig.runTo([&] {
        for (uint32_t s = 0; s < 4; ++s)
            if (st(s).acknowledged != inserted[s]) return false;
        return true;
    }));
    const auto ready = [&](uint32_t s) {
        const cQdUnitSubAreaReel* g = r.reel(s);
        const cQdAreaMain* main = rig.main();
        return main && rig.phase(s) == 1 && g && g->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle &&
               main->mReelStatus[s] == cQdAreaMain::kReelIdle && !main->mGameRunning[s] &&
               cab.sat().mBetInsertHold[s] == 0;
    };
    const int most = cQdAreaMain::maxBet();
    long betsPlaced[4] = {}, wins = 0;
    bool moved[4] = {}, stood[4] = {true, true, true, true};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(rig.runTo([&] { return ready(0) && ready(1) && ready(2) && ready(3); }, 20000));
        const sim::CardReading before = readRecords(*cab.sys->mpBackup);
        long paidBefore[4];
        for (uint32_t s = 0; s < 4; ++s) paidBefore[s] = st(s).paidTotal;
        int bets[4], already[4];
        cQdAreaMain* main = rig.main();
        for (uint32_t s = 0; s < 4; ++s) {
            already[s] = main->mBet[s];
            bets[s] = std::max(already[s], std::min(most, 1 + (round + int(s)) % 3));
        }
        // BET one press at a time, each seen by the area before the next.
        for (int n = 1; n <= most; ++n) {
            for (uint32_t s = 0; s < 4; ++s)
                if (n > already[s] && n <= bets[s]) board.press(int(s), sim::Button::B, 0.1);
            ASSERT_TRUE(rig.runTo([&] {
                for (uint32_t s = 0; s < 4; ++s)
                    if (main->mBet[s] != std::max(already[s], std::min(n, bets[s]))) return false;
                return true;
            }, 60)) << "BET " << n;
            rig.frames(4);
        }
        for (uint32_t s = 0; s < 4; ++s) board.press(int(s), sim::Button::Down, 0.1);
        ASSERT_TRUE(rig.runTo([&] {
            for (uint32_t s = 0; s < 4; ++s)
                if (!main->mGameRunning[s]) return false;
            return true;
        }, 60)) << "the lever";
        // The round runs out at every station; the reel window is watched.
        // A result may start an event, which takes the station from its
        // reel game for a while (the board's replies come in real time, so
        // a loaded machine may draw other results).
        std::vector<float> last[4];
        for (int f = 0; f < 20000 && !(ready(0) && ready(1) && ready(2) && ready(3)); ++f) {
            rig.frame();
            for (uint32_t s = 0; s < 4; ++s) {
                const cQdUnitSubAreaReel* g = r.reel(s);
                if (!g) {
                    last[s].clear();
                    continue;
                }
                const std::vector<float> now = window(*g);
                const bool spinning = g->m_bSpinning[0] && g->m_bSpinning[1] && g->m_bSpinning[2];
                if (spinning && !last[s].empty() && now != last[s]) moved[s] = true;
                last[s] = spinning ? now : std::vector<float>();
            }
        }
        ASSERT_TRUE(ready(0) && ready(1) && ready(2) && ready(3)) << "the round did not end: " << where(r);
        // At rest the window stands still.
        std::vector<float> rest[4];
        for (uint32_t s = 0; s < 4; ++s) rest[s] = window(*r.reel(s));
        rig.frames(10);
        for (uint32_t s = 0; s < 4; ++s)
            if (ready(s)) stood[s] = stood[s] && window(*r.reel(s)) == rest[s];

        const sim::CardReading after = readRecords(*cab.sys->mpBackup);
        ASSERT_TRUE(before.ok && after.ok);
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s + 1);
            const sim::StationReading &a = before.station[s], &b = after.station[s];
            // The bets were taken once, the win booked once, and the credit
            // moved by exactly these, less what went to the hopper.
            EXPECT_EQ(long(b.meters[0]) - long(a.meters[0]), bets[s] - already[s]);
            const long win = long(b.meters[1]) - long(a.meters[1]);
            EXPECT_GE(win, 0);
            EXPECT_EQ(long(b.credit) + long(b.pendingPayout) + st(s).paidTotal - paidBefore[s],
                      long(a.credit) + long(a.pendingPayout) - (bets[s] - already[s]) + win);
            betsPlaced[s] += bets[s];
            wins += win;
        }
    }
    // The payouts the wins called for are paid out, then the books close.
    ASSERT_TRUE(rig.runTo([&] {
        for (uint32_t s = 0; s < 4; ++s)
            if (cab.sat().mPendingPayout[s] || cab.sys->mpIo->isHopperBusy(s)) return false;
        return true;
    }, 3000));
    const sim::CardReading end = readRecords(*cab.sys->mpBackup);
    ASSERT_TRUE(end.ok);
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s + 1);
        EXPECT_EQ(st(s).counted, inserted[s]);
        EXPECT_EQ(st(s).acknowledged, inserted[s]);
        EXPECT_EQ(long(end.station[s].meters[0]), betsPlaced[s]);
        EXPECT_EQ(held(end.station[s], st(s)), inserted[s]);
        EXPECT_TRUE(moved[s]) << "the pictures never moved while spinning";
        EXPECT_TRUE(stood[s]) << "the pictures moved at rest";
    }
    std::printf("bets %ld %ld %ld %ld, wins %ld in all, paid out %ld %ld %ld %ld\n", betsPlaced[0], betsPlaced[1],
                betsPlaced[2], betsPlaced[3], wins, st(0).paidTotal, st(1).paidTotal, st(2).paidTotal, st(3).paidTotal);
    // The rounds did not all lose: a win was paid somewhere.
    EXPECT_GT(wins, 0);
}

} // namespace
