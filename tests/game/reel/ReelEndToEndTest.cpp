// The reel game's presentations through the main area: games decided just
// before a power cut come back at power-on as chance rounds of each kind,
// played with the buttons; a power cut in the middle of a chance round's
// award; then a notice with its push jumps and a fever game's coin block.
// The books: each station's credit is what it held, less its bet, plus
// exactly the wins the rounds showed, each paid once.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"

namespace {

using reelrig::ReelRig;

QdGameResult lineOfTwos(int32_t presentationValue, int32_t notice = 0) {
    QdGameResult g{};
    g.kind = 5;
    g.presentationValue = presentationValue;
    g.holdIndex = notice;   // the notice row
    return g;
}

TEST(ReelEndToEnd, ChanceRoundsANoticeAndAFeverPayEachWinOnceAcrossAPowerCut) {
    ReelRig r;
    mainrig::MainRig& rig = r.rig;
    ASSERT_TRUE(rig.play());
    cQdBackupDataSatellite& sat = rig.cab.sat();
    ASSERT_TRUE(rig.runTo([&] {
        for (uint32_t s = 0; s < 4; ++s)
            if (!r.reel(s) || r.reel(s)->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle) return false;
        return true;
    }));

    // The power goes just after stations 1-3 took one BET each and their
    // games were decided: a fire reach, an ice chance, a propeller reach.
    r.powerCut();
    uint8_t* state = currentAreaRecord(gameResumeRecord()) + qdresume::kAreaState;
    int32_t credit[4];
    for (uint32_t s = 0; s < 3; ++s) {
        state[s] = 1;       // the bet
        state[4 + s] = 1;   // a round under way
        state[9 + s] = 1;   // its game running
        sat.mGameResult[s] = lineOfTwos(30 + int32_t(s));
        sat.mCredit[s] = 19;   // 20 in, 1 bet
        credit[s] = 19;
    }
    sat.mCredit[3] = credit[3] = 20;
    state[13] = 0;
    rig.enter(&cQdAreaMain::DTI, 0);

    // The player: A at the fire and propeller reaches, B at each ice try.
    // The fire reach runs its time out (its last second cut short here).
    bool cut = false;
    int32_t paidBeforeCut = -1;
    uint8_t won[3] = {};
    bool seenChance[3] = {};
    bool timeCut = false;
    for (int n = 0; n < 6000; ++n) {
        bool busy = false;
        for (uint32_t s = 0; s < 3; ++s) {
            const cQdUnitSubAreaReel* g = r.reel(s);
            if (!g) {
                busy = true;
                continue;
            }
            if (g->m_iFlowNo >= 133 && g->m_iFlowNo <= 143) seenChance[s] = true;
            if (g->m_iFlowNo == 143) won[s] = g->m_bChanceWon;
            busy |= seenChance[s] ? g->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle : true;
        }
        if (!busy) break;
        // Pressed only in the chance: in an idle game A and B would bet.
        for (uint32_t s = 0; s < 3; ++s) {
            const cQdUnitSubAreaReel* g = r.reel(s);
            // Once the fire reach's time is short, no more fireballs: it
            // ends with none in flight.
            const bool inChance = g && g->m_iFlowNo >= 59 && g->m_iFlowNo <= 143 && !(s == 0 && timeCut);
            const mainrig::Bit b = s == 1 ? mainrig::B : mainrig::A;
            if (inChance && n % 6 == 0) {
                rig.hold(s, {b});
                rig.edges->mPress[s] |= 1u << b;
            } else if (n % 6 == 1) {
                rig.hold(s, {});
                rig.edges->mRelease[s] |= 1u << b;
            }
        }
        // The fire reach's fifteen seconds: the last one runs here.
        if (const cQdUnitSubAreaReel* g = r.reel(0); g && g->m_pFireRch && g->m_iFlowNo == 134 &&
                                                     g->m_pFireRch->m_iState == 5 && !timeCut) {
            if (cQdUnitStTimer* t = rig.cab.mgr(0).mTimer) t->mTime = 1;
            timeCut = true;
        }
        // The draws follow the generator's seed: so that one award pays and
        // the cut below comes whatever draws a change of the game brings,
        // the propeller reach hides a kept symbol above the player's column.
        if (cQdUnitSubAreaReel* g = r.reel(2); g && g->m_pPropeRch && g->m_pPropeRch->m_pPlayer &&
                                               g->m_pPropeRch->m_iState <= 1 && !g->m_pPropeRch->m_pPictures[0]) {
            cQdUnitPropeRchManager& p = *g->m_pPropeRch;
            int32_t* content = p.m_iContent;
            const uint16_t at = p.m_pPlayer->m_uColumn;
            for (int32_t c = 0; c < cQdUnitPropeRchManager::kColumns; ++c)
                if (content[c] == cQdUnitPropeRchManager::CONTENT_WIN) std::swap(content[c], content[at]);
        }
        // The event notices close as a player waits them out.
        for (uint32_t s = 0; s < 3; ++s)
            if (cQdUnitStNotice* note = rig.cab.mgr(s).mNotice; note && note->mpCurrent && n % 40 == 39)
                note->closeNotice(true);
        rig.frame();
        // The first award that has paid is cut by a power failure.
        for (uint32_t s = 0; s < 3 && !cut; ++s) {
            const cQdUnitSubAreaReel* g = r.reel(s);
            if (!g || g->m_iFlowNo <= cQdUnitSubAreaReel::kFlowAward || g->m_iFlowNo >= 178 || !g->m_uPaidSteps)
                continue;
            paidBeforeCut = int32_t(sat.mCredit[s]) - credit[s];
            r.powerCut();
            rig.enter(&cQdAreaMain::DTI, 0);
            cut = true;
        }
    }
    for (uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(seenChance[s]);
        ASSERT_TRUE(r.reel(s));
        EXPECT_EQ(r.reel(s)->m_iFlowNo, cQdUnitSubAreaReel::kFlowIdle);
        // A kept symbol pays its line of 2s, a lost chance nothing.
        EXPECT_EQ(int32_t(sat.mCredit[s]), credit[s] + (won[s] ? 2 : 0));
    }
    // The ice chance was won or lost; its win, paid before the cut, came once.
    // A kept symbol's award was cut once it had paid: its win came once.
    EXPECT_TRUE(won[2]);
    EXPECT_TRUE(cut);
    EXPECT_EQ(paidBeforeCut, 2);

    // Station 1: a round with the five push jumps, each push a medal.
    for (uint32_t s = 0; s < 3; ++s) credit[s] = int32_t(sat.mCredit[s]);
    cQdUnitSubAreaReel* g0 = r.reel(0);
    g0->raiseBet();
    g0->applyGameResult(lineOfTwos(0, 4), false);
    int32_t pushes = 0;
    for (int n = 0; n < 4000 && !(n > 10 && g0->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle); ++n) {
        if (g0->m_iFlowNo == 28 && g0->m_iFlowCount >= 5) {
            rig.press(0, mainrig::A);
            ++pushes;
        } else {
            rig.frame();
        }
    }
    EXPECT_EQ(pushes, 5);
    EXPECT_EQ(int32_t(sat.mCredit[0]), credit[0] + 5 + 2);

    // Station 4 in the fever form: its fourth game's coin block credits one medal.
    cQdUnitSubAreaReel* g3 = r.reel(3);
    const int32_t pattern = 0;
    std::memcpy(sat.mPayoutShow[3], &pattern, 4);
    sat.mPayoutShow[3][6] = 4;
    g3->m_bVariant = 1;
    g3->raiseBet();
    QdGameResult loss{};
    loss.kind = 15;
    g3->applyGameResult(loss, false);
    bool coinBlock = false;
    for (int n = 0; n < 4000 && !(n > 10 && g3->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle); ++n) {
        coinBlock |= g3->m_iFlowNo == 78;
        rig.frame();
    }
    EXPECT_TRUE(coinBlock);
    EXPECT_EQ(int32_t(sat.mCredit[3]), credit[3] + 1);
}

// A fever game whose bet was taken and whose result was decided just before
// the power went: at power-on the fever reel plays its title first, then the
// game itself, with its coin block's medal. Nothing of the bet is lost.
TEST(ReelEndToEnd, AFeverGameRunningAtAPowerCutPlaysAfterTheTitle) {
    ReelRig r;
    mainrig::MainRig& rig = r.rig;
    ASSERT_TRUE(rig.play());
    cQdBackupDataSatellite& sat = rig.cab.sat();
    r.powerCut();

    // Station 4's block: a fresh fever reel, as a fever's games leave it.
    constexpr uint32_t s = 3, kFeverReel = 3;
    uint8_t* record = currentAreaRecord(gameResumeRecord());
    {
        std::unique_ptr<cQdUnitSubAreaReel> fresh(cQdUnitSubAreaReel::create(int32_t(s)));
        ASSERT_TRUE(fresh);
        fresh->packResume();
        uint8_t* block = stationBlock(record, s);
        std::memset(block, 0, kStationBlockSize);
        std::memcpy(block + qdresume::kBlockCode, &kFeverReel, 4);
        fresh->saveState(block + qdresume::kBlockState);
        block[qdresume::kBlockCreated] = 1;
    }
    uint8_t* state = record + qdresume::kAreaState;
    state[s] = 1;        // the bet
    state[4 + s] = 1;    // a round under way
    state[9 + s] = 1;    // its game running
    state[13] = 0;       // decided
    // The fourth game of its row of five: level 4, pattern 0, the coin block.
    QdGameResult loss{};
    loss.kind = 15;
    loss.forcedPlayed = 3;
    loss.forcedCounted = 3;
    loss.forcedLeft = 9;
    sat.mGameResult[s] = loss;
    const int32_t pattern = 0;
    std::memcpy(sat.mPayoutShow[s], &pattern, 4);
    sat.mPayoutShow[s][5] = 1;
    sat.mPayoutShow[s][6] = 4;
    constexpr int32_t kIn = 20;
    sat.mCredit[s] = kIn - 1;
    rig.enter(&cQdAreaMain::DTI, 0);
    ASSERT_TRUE(rig.runTo([&] { return r.reel(s) != nullptr; }));
    ASSERT_EQ(rig.main()->mSubAreaCode[s], kFeverReel);

    bool title = false, coinBlock = false;
    for (int n = 0; n < 3000; ++n) {
        const cQdUnitSubAreaReel* g = r.reel(s);
        ASSERT_TRUE(g);
        title |= g->m_iFlowNo == 174 || g->m_iFlowNo == 175;
        coinBlock |= g->m_iFlowNo == 78;
        // While the game runs, what came in is credit and bet held, with
        // the coin block's one medal once it has been paid.
        const cQdAreaMain* main = rig.main();
        ASSERT_TRUE(main);
        const int32_t held = int32_t(sat.mCredit[s]) + main->mBet[s];
        if (main->mGameRunning[s]) {
            ASSERT_TRUE(held == kIn || held == kIn + 1) << n << ": " << held;
        }
        if (coinBlock && !main->mGameRunning[s] && g->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle) break;
        rig.frame();
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(coinBlock);
    EXPECT_EQ(rig.main()->mGameRunning[s], 0);
    EXPECT_EQ(rig.main()->mBet[s], 0);
    // In, less the bet played, plus the medal won once.
    EXPECT_EQ(int32_t(sat.mCredit[s]), kIn - 1 + 1);
}

// A game whose reels spin again after the first stop (a redraw): the award
// begins while they come to rest, and the power goes in one of those frames.
// The image on the card then has the game either still running, to be shown
// again, or decided with its award stored; never ended with the award not
// yet stored, which a restart would leave unpaid.
TEST(ReelEndToEnd, APowerCutAsTheAwardBeginsPaysTheWinOnce) {
    constexpr uint32_t s = 1;
    constexpr int32_t kIn = 20;
    static QdBackupImage image;
    int32_t settling = 0;
    {
        ReelRig r;
        mainrig::MainRig& rig = r.rig;
        ASSERT_TRUE(rig.play());
        cQdBackupDataSatellite& sat = rig.cab.sat();
        r.powerCut();
        // One BET taken and a line of 2s decided with the redraw.
        uint8_t* state = currentAreaRecord(gameResumeRecord()) + qdresume::kAreaState;
        state[s] = 1;
        state[4 + s] = 1;
        state[9 + s] = 1;
        state[13] = 0;
        sat.mGameResult[s] = lineOfTwos(2);
        sat.mCredit[s] = kIn - 1;
        rig.enter(&cQdAreaMain::DTI, 0);
        bool cut = false;
        for (int n = 0; n < 3000 && !cut; ++n) {
            rig.frame();
            const cQdUnitSubAreaReel* g = r.reel(s);
            const cQdAreaMain* main = rig.main();
            ASSERT_TRUE(main);
            if (main->mGameRunning[s]) {
                ASSERT_EQ(int32_t(sat.mCredit[s]) + main->mBet[s], kIn) << n;
            }
            if (!g || g->m_iFlowNo != cQdUnitSubAreaReel::kFlowAward) continue;
            // The last frame of the award's beginning with a reel still moving.
            if (g->isReelBusy()) {
                ++settling;
                continue;
            }
            ASSERT_GT(settling, 0) << "no reel moved as the award began";
            cQdUnitBackup& backup = *rig.cab.sys->mpBackup;
            backup.serializeRecords();
            std::memcpy(image.mBytes, backup.mpImage->mBytes, kBackupImageSize);
            cut = true;
        }
        ASSERT_TRUE(cut);
        EXPECT_EQ(int32_t(sat.mCredit[s]), kIn - 1);
    }

    // The next power-on, from the image.
    ReelRig r(false, &image);
    mainrig::MainRig& rig = r.rig;
    cQdBackupDataSatellite& sat = rig.cab.sat();
    rig.enter(&cQdAreaMain::DTI, 0);
    bool played = false;
    for (int n = 0; n < 3000; ++n) {
        const cQdUnitSubAreaReel* g = r.reel(s);
        const cQdAreaMain* main = rig.main();
        ASSERT_TRUE(main);
        // Between the bet held back and the win paid, never more.
        const int32_t held = int32_t(sat.mCredit[s]) + main->mBet[s];
        ASSERT_TRUE(held >= kIn - 1 && held <= kIn - 1 + 2) << n << ": " << held;
        played |= g && g->m_iFlowNo > cQdUnitSubAreaReel::kFlowAward && g->m_iFlowNo < 178;
        if (played && g->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && !main->mGameRunning[s]) break;
        rig.frame();
    }
    EXPECT_TRUE(played);
    EXPECT_EQ(rig.main()->mGameRunning[s], 0);
    EXPECT_EQ(rig.main()->mBet[s], 0);
    // In, less the bet, plus the win of 2, once.
    EXPECT_EQ(int32_t(sat.mCredit[s]), kIn - 1 + 2);
}

// A notice with push jumps pays each medal in the frame its medal is
// spawned. The program is killed just after the first one: the game comes
// back at power-on with its stored result, without the notice, so the
// medal already in the credit is not paid a second time. The bet and the
// line of 2s are paid once, and the books hold at every frame.
TEST(ReelEndToEnd, AKillAfterAPushMedalPaysEachMedalOnce) {
    constexpr uint32_t s = 2;
    constexpr int32_t kIn = 20;
    static QdBackupImage image;
    {
        ReelRig r;
        mainrig::MainRig& rig = r.rig;
        ASSERT_TRUE(rig.play());
        cQdBackupDataSatellite& sat = rig.cab.sat();
        sat.mCredit[s] = kIn;
        ASSERT_TRUE(rig.runTo([&] { return rig.phase(s) == 1 && r.reel(s)->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
        rig.press(s, mainrig::B);
        rig.press(s, mainrig::A);
        ASSERT_TRUE(rig.runTo([&] { return rig.phase(s) == 3; }));
        ASSERT_EQ(rig.main()->mBet[s], 1);
        // The decision drew a line of 2s with the notice of five push jumps.
        sat.mGameResult[s] = lineOfTwos(0, 4);
        r.reel(s)->applyGameResult(sat.mGameResult[s], false);
        bool cut = false;
        for (int n = 0; n < 3000 && !cut; ++n) {
            const cQdUnitSubAreaReel* g = r.reel(s);
            ASSERT_TRUE(g);
            if (g->m_iFlowNo == 28 && g->m_iFlowCount >= 5) rig.press(s, mainrig::A);
            else rig.frame();
            const cQdAreaMain* main = rig.main();
            ASSERT_TRUE(main && main->mGameRunning[s]) << n;
            const int32_t held = int32_t(sat.mCredit[s]) + main->mBet[s];
            ASSERT_LE(held, kIn + 1) << n;
            if (held < kIn + 1) continue;
            // The first medal is in the credit: the image of this frame.
            cQdUnitBackup& backup = *rig.cab.sys->mpBackup;
            backup.serializeRecords();
            std::memcpy(image.mBytes, backup.mpImage->mBytes, kBackupImageSize);
            cut = true;
        }
        ASSERT_TRUE(cut) << "no push medal was paid";
    }

    ReelRig r(false, &image);
    mainrig::MainRig& rig = r.rig;
    cQdBackupDataSatellite& sat = rig.cab.sat();
    EXPECT_EQ(int32_t(sat.mCredit[s]), kIn - 1 + 1);
    rig.enter(&cQdAreaMain::DTI, 0);
    bool played = false, notice = false;
    for (int n = 0; n < 4000; ++n) {
        const cQdUnitSubAreaReel* g = r.reel(s);
        const cQdAreaMain* main = rig.main();
        ASSERT_TRUE(main);
        // Bet, medal and win: never more than once each.
        const int32_t held = int32_t(sat.mCredit[s]) + main->mBet[s];
        ASSERT_TRUE(held >= kIn && held <= kIn + 2) << n << ": " << held;
        if (!g) {
            rig.frame();
            continue;
        }
        notice |= g->m_iFlowNo >= 25 && g->m_iFlowNo <= 53;
        played |= g->m_iFlowNo > cQdUnitSubAreaReel::kFlowAward && g->m_iFlowNo < 178;
        if (played && g->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && !main->mGameRunning[s]) break;
        // The player goes on pressing at every push the reel asks for.
        if (g->m_iFlowNo == 28 && g->m_iFlowCount >= 5) rig.press(s, mainrig::A);
        else rig.frame();
    }
    EXPECT_TRUE(played);
    EXPECT_FALSE(notice);
    EXPECT_EQ(rig.main()->mGameRunning[s], 0);
    EXPECT_EQ(rig.main()->mBet[s], 0);
    // In, less the bet, plus the one medal, plus the line's 2.
    EXPECT_EQ(int32_t(sat.mCredit[s]), kIn - 1 + 1 + 2);
}

} // namespace
