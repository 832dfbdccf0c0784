// Normal games played at station 2 (the code's station 1): medals at its
// selector, BET and the lever through its node record as the board
// reports them. The operator's normal-game page then shows, in station 2's
// column, the games the test finished by their bets: the game counted
// them, the test only tallies what it played.
#include "tests/game/reel/ReelRig.h"
#include "tests/game/testmenu/StatsPageRig.h"

#include <gtest/gtest.h>


namespace {

TEST(ReelStatsPage, TheNormalGamePageShowsTheGamesPlayedAtStationTwo) {
    reelrig::ReelRig r;
    mainrig::MainRig& rig = r.rig;
    cabrig::Cabinet& cab = rig.cab;
    ASSERT_TRUE(rig.play());
    constexpr uint32_t s = 1;
    cab.node(s).mInserted = 20;
    const auto ready = [&] {
        const cQdUnitSubAreaReel* g = r.reel(s);
        const cQdAreaMain* main = rig.main();
        return main && rig.phase(s) == 1 && g && g->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle &&
               main->mReelStatus[s] == cQdAreaMain::kReelIdle && !main->mGameRunning[s] &&
               cab.sat().mBetInsertHold[s] == 0;
    };
    ASSERT_TRUE(rig.runTo([&] { return ready() && cab.sat().mCredit[s] > 0; }, 3000));
    const int bets[4] = {1, 2, 1, 3};
    uint32_t played[6] = {};
    for (int b : bets) {
        SCOPED_TRACE(testing::Message() << "BET " << b);
        ASSERT_TRUE(rig.runTo(ready, 20000));
        cQdAreaMain* main = rig.main();
        const int most = cQdAreaMain::maxBet();
        const int bet = b < most ? b : most;
        while (main->mBet[s] < bet) {
            const int before = main->mBet[s];
            rig.press(s, mainrig::B);
            ASSERT_TRUE(rig.runTo([&] { return main->mBet[s] > before; }, 30));
        }
        // The bet the lever starts (medals inserted at no credit may
        // have bet more already).
        const int placed = main->mBet[s];
        ASSERT_TRUE(placed >= 1 && placed <= 5);
        rig.press(s, mainrig::A);
        ASSERT_TRUE(rig.runTo([&] { return main->mGameRunning[s] != 0; }, 60)) << "the lever";
        ASSERT_TRUE(rig.runTo(ready, 20000)) << "the game did not end";
        ++played[placed];
    }
    EXPECT_EQ(statsrig::normalBetCells(*cab.sys, s), statsrig::betCellsOf(played));
}

} // namespace
