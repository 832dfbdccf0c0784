// A whole party game on the cabinet: three seated players press their
// button through the game; the area leads the stations through every
// phase, pays each station, records the game once and lowers the pool,
// and the main area comes back.
#include "tests/game/party/PartyRig.h"

#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitStControlPanel.h"

#include <algorithm>

namespace {

using partyrig::Game;
using partyrig::Party;

struct Flow : testing::TestWithParam<Game> {};

TEST_P(Flow, ThreePlayersPlayAPartyThatIsPaidAndRecordedOnceAndTheMainAreaComesBack) {
    Party p(GetParam());
    const float pool = 500.0f;
    p.cab.centre().mMainStock = pool;
    p.cab.centre().mPayoutRate[0] = 90;
    for (uint32_t s : {0u, 1u, 3u}) p.seat(s, 30);
    const uint32_t historyBefore = p.cab.mgr(0).countPhaseHistory();
    p.enter();
    ASSERT_NE(p.area(), nullptr);
    bool pillar = false, prompt = false, timerRan = false;
    ASSERT_TRUE(p.runTo([&] {
        pillar |= p.cab.data(1).mTowerLampRequest == 9;
        prompt |= p.cab.mgr(0).mControlPanel && p.cab.mgr(0).mControlPanel->getMode() != 0;
        timerRan |= p.cab.mgr(0).mTimer && p.cab.mgr(0).mTimer->mRunning && !p.cab.mgr(0).mTimer->mPaused;
        return p.inMain();
    }));
    const std::vector<std::string> phases = {"導入開始", "導入終了", "タイトル開始", "タイトル終了", "説明開始",
                                             "説明終了", "カウントダウン開始", "カウントダウン終了", "ゲーム開始",
                                             "ゲーム終了", "結果開始", "結果終了", "エリア移行開始", "エリア終了"};
    std::vector<std::string> conducted;
    for (const std::string& l : p.areaLabels)
        if (std::find(phases.begin(), phases.end(), l) != phases.end()) conducted.push_back(l);
    EXPECT_EQ(conducted, phases);
    EXPECT_TRUE(pillar);
    EXPECT_TRUE(prompt);
    EXPECT_TRUE(timerRan);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(p.cab.data(s).mTowerLampRequest, 0);

    uint32_t bets = 0, wins = 0, keys[2] = {};
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        const bool seated = s != 2;
        for (uint32_t k = 0; k < 2; ++k) keys[k] += p.loggedKeys(s, k);
        EXPECT_EQ(p.loggedPlays(s), seated ? 1u : 0u);
        if (seated) {
            EXPECT_GT(p.loggedBet(s), 0u);
        }
        // The Pelkwit that is never hit gives the bonus of 10, on top of
        // the rewards; the jump game's coins are the ledger's to check.
        if (GetParam() == partyrig::SHOOTING) {
            EXPECT_EQ(p.loggedWin(s), p.rewardMedals[s] + (seated ? 10u : 0u));
        } else if (!seated) {
            EXPECT_EQ(p.loggedWin(s), 0u);
        }
        bets += p.loggedBet(s);
        wins += p.loggedWin(s);
    }
    p.expectLedger();
    EXPECT_EQ(p.cab.sat().mCredit[2], 0);
    // The pool fell by the party's sums.
    const float k = GetParam() == partyrig::JUMP ? 169.0f : 154.3f, m = GetParam() == partyrig::JUMP ? 92.0f : 93.1f;
    EXPECT_FLOAT_EQ(p.cab.centre().mMainStock, pool - QdPartyArea::poolDrop(keys[0], keys[1], wins, bets, 90, k, m));
    EXPECT_EQ(p.cab.mgr(0).countPhaseHistory(), historyBefore + 1 + p.loggedKeys(0, 0) + p.loggedKeys(0, 1));
    EXPECT_EQ(p.cab.sat().mPhaseHistory[0].value[0], GetParam() == partyrig::JUMP ? 79 : 76);
}

INSTANTIATE_TEST_SUITE_P(Games, Flow, testing::Values(partyrig::JUMP, partyrig::SHOOTING),
                         [](const testing::TestParamInfo<Game>& i) {
                             return std::string(i.param == partyrig::JUMP ? "Jump" : "Shooting");
                         });

} // namespace
