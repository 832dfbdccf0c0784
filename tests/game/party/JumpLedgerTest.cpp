// A whole 90-second jump game at four stations with a scripted player,
// enemies coming in waves, kept by a ledger of the test's own: each frame
// a station's credit moves by its own bets and wins only; every enemy's
// medals are in the WIN of the frame that made them; the gauge grows by
// the gauge trails made; keys are stepped once. Played through, and again
// with the game program killed at a seeded frame and started on the same
// records.
#include "game/party/jump/cQdGuiPtJmpInstruction.h"
#include "game/party/jump/cQdGuiPtJmpResult.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitPtJmpGauge.h"
#include "tests/game/party/PartyRig.h"

#include <set>

namespace {

using partyrig::Party;

struct JumpBook {
    Party p{partyrig::JUMP};
    std::set<const cUnit*> seenMedals, seenGauges;
    uint32_t enemyMedals[4] = {}, gaugeTrails[4] = {}, gaugeStart[4] = {}, stepsStart[4][2] = {};
    uint32_t enemiesSeen = 0;
    // The screens seen at their own times: the title's loop, the last rules
    // page, the result with its medals beside the station's WIN.
    bool titleLooped[4] = {}, rulesEnded[4] = {};
    int32_t resultMedals[4] = {-1, -1, -1, -1}, resultWin[4] = {-1, -1, -1, -1};

    explicit JumpBook(bool screens = false) {
        p.playScreens = screens;
        p.timeLimit = 90;
        for (uint32_t s = 0; s < 4; ++s) {
            p.seat(s, uint16_t(12 + 3 * s));
            gaugeStart[s] = p.cab.sat().mJpStepGauge[s] & 0xFFu;
            for (uint32_t k = 0; k < 2; ++k) stepsStart[s][k] = p.jpSteps(s, k);
        }
        // Jumps at each station's own pace, with a pause now and then.
        p.presses = [](uint32_t s, uint32_t f) { return f % (5 + s) == 0 && f % 97 > 8; };
        p.enter();
    }
    // One frame, checked: a credit moves by the frame's bets and wins alone,
    // and the medals of every trail made in the frame are in its wins.
    void frame() {
        uint32_t credit[4], bet0[4], win0[4];
        const cQdUnitSubAreaPtJmp* sub0[4];
        for (uint32_t s = 0; s < 4; ++s) {
            sub0[s] = p.jumpSub(s);
            credit[s] = p.cab.sat().mCredit[s];
            bet0[s] = subBet(s);
            win0[s] = subWin(s);
        }
        p.frame();
        for (uint32_t s = 0; s < 4; ++s)
            if (const cQdUnitSubAreaPtJmp* sub = p.jumpSub(s)) {
                titleLooped[s] |= sub->mpTitleGui && sub->mpTitleGui->mState == 2;
                rulesEnded[s] |= sub->mpInstructionGui && sub->mpInstructionGui->mState == 7;
                if (sub->mpResultGui && sub->mpResultGui->mState == 2) {
                    resultMedals[s] = sub->mpResultGui->mMedal;
                    resultWin[s] = sub->mWin;
                }
            }
        // Waves keep coming: the test asks for one more whenever none is due.
        if (cQdUnitPtJmpCenterCtrl* c = p.jump() ? p.jump()->mpCenterCtrl : nullptr; c && c->mPendingEnemies == 0)
            c->mPendingEnemies = 1;
        uint32_t made[4] = {};
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) {
                    if (auto* m = kxCast<cQdUnitPtJmpEnemyMedal>(u); m && seenMedals.insert(m).second) {
                        made[m->mStation & 3] += uint32_t(m->mMedal);
                        enemyMedals[m->mStation & 3] += uint32_t(m->mMedal);
                    }
                    if (auto* g = kxCast<cQdUnitPtJmpGauge>(u); g && seenGauges.insert(g).second) ++gaugeTrails[g->mStation & 3];
                    if (kxCast<cQdModelPtJmpEnemy>(u)) ++enemiesSeen;
                }
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s << " frame " << p.frameCount);
            const uint32_t bet = subBet(s), win = subWin(s);
            if (!p.jumpSub(s) || p.jumpSub(s) != sub0[s] || bet < bet0[s] || win < win0[s]) continue;   // a sub-area came or went
            EXPECT_GE(win - win0[s], made[s]) << "medals booked in the frame of the defeat";
            // Below the credit's ceiling the credit moves by the frame's bets and wins alone.
            const uint32_t expected = credit[s] + (win - win0[s]) - (bet - bet0[s]);
            if (expected < 45 && credit[s] < 45) {
                EXPECT_EQ(p.cab.sat().mCredit[s], expected);
            }
        }
    }
    uint32_t subBet(uint32_t s) {
        cQdUnitSubAreaPtJmp* sub = p.jumpSub(s);
        return sub ? sub->mBet : 0;
    }
    uint32_t subWin(uint32_t s) {
        cQdUnitSubAreaPtJmp* sub = p.jumpSub(s);
        return sub ? sub->mWin : 0;
    }
    bool toMain() {
        for (int i = 0; i < 9000 && !p.inMain(); ++i) frame();
        return p.inMain();
    }
    void expectBalanced() {
        p.expectLedger();
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s);
            EXPECT_EQ(p.loggedPlays(s), 1u);
            for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(p.jpSteps(s, k), stepsStart[s][k] + p.loggedKeys(s, k)) << "key kind " << k;
            const uint32_t gauge = p.cab.sat().mJpStepGauge[s] & 0xFFu;
            EXPECT_EQ(gauge, std::min(150u, gaugeStart[s] + gaugeTrails[s]));
        }
    }
};

// Played through its title, rules and result screens at their own times.
TEST(JumpLedger, AFullGameAtFourStationsBooksEveryMedalOnce) {
    JumpBook b(true);
    ASSERT_TRUE(b.toMain());
    b.expectBalanced();
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        EXPECT_TRUE(b.titleLooped[s]);
        EXPECT_TRUE(b.rulesEnded[s]);
        EXPECT_GE(b.resultMedals[s], 0) << "its result shown";
        EXPECT_EQ(b.resultMedals[s], b.resultWin[s]) << "the result shows the medals the station won";
    }
    uint32_t medals = 0;
    for (uint32_t s = 0; s < 4; ++s) medals += b.enemyMedals[s];
    EXPECT_GT(b.enemiesSeen, 0u) << "enemies came";
    EXPECT_GT(medals, 0u) << "enemies were defeated";
}

TEST(JumpLedger, AGameCutAtASeededFrameAndRestartedBooksEveryMedalOnce) {
    uint32_t seed = 90u;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    const uint32_t at = 600 + next() % 2000;
    SCOPED_TRACE(testing::Message() << "cut after frame " << at);
    JumpBook b;
    for (uint32_t f = 0; f < at && !b.p.inMain(); ++f) b.frame();
    b.p.killAndRestart();
    ASSERT_TRUE(b.toMain());
    b.expectBalanced();
}

} // namespace
