// A whole 60-second party shooting game at four stations with a scripted
// player, kept by a ledger of the test's own: each frame a station's credit
// moves by its own shots and rewards only, every reward is in the WIN of
// the frame that made it, and the centre's medals in and out are the sums
// of the shots and of the rewards (a gauge point counting a half). Played
// through, and again with the game program killed at a seeded frame and
// started on the same records. The content the game loads is checked
// through the game's own loaders first.
#include "content/PartyShootingContent.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"
#include "game/party/shooting/cQdModelPtStgFireBall.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/shell/cHvtSysUtility.h"
#include "tests/game/party/PartyRig.h"

#include <set>

namespace {

using partyrig::Party;

struct StgBook {
    Party p{partyrig::SHOOTING};
    std::set<const cUnit*> seenRewards, seenBalls, seenEnemies;
    uint32_t medals[4] = {}, gauges[4] = {}, balls = 0, enemies = 0;
    bool centreChecked = false;
    bool checkTotals = true;   // the centre's totals start anew with a restart

    StgBook() {
        p.timeLimit = 60;
        for (uint32_t s = 0; s < 4; ++s) p.seat(s, uint16_t(38 + 2 * s));
        // Shots at each station's own pace, about one a second, with a
        // burst now and then.
        p.presses = [](uint32_t s, uint32_t f) { return f % (37 + 2 * s) == 0 || (f % 311 < 40 && f % 7 == 0); };
        p.enter();
    }
    uint32_t subBet(uint32_t s) {
        cQdUnitSubAreaPtStg* sub = p.shootingSub(s);
        return sub ? sub->mBet : 0;
    }
    uint32_t subWin(uint32_t s) {
        cQdUnitSubAreaPtStg* sub = p.shootingSub(s);
        return sub ? sub->mWin : 0;
    }
    // One frame, checked: a credit moves by the frame's bets and wins
    // alone, and the medals of every reward made in the frame are in its wins.
    void frame() {
        uint32_t credit[4], bet0[4], win0[4], paid0[4];
        const cQdUnitSubAreaPtStg* sub0[4];
        for (uint32_t s = 0; s < 4; ++s) {
            sub0[s] = p.shootingSub(s);
            paid0[s] = sub0[s] ? sub0[s]->mCredited : 0;
            credit[s] = p.cab.sat().mCredit[s];
            bet0[s] = subBet(s);
            win0[s] = subWin(s);
        }
        p.frame();
        uint32_t made[4] = {};
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) {
                    if (auto* g = kxCast<cQdUnitPtStgGetItem>(u); g && seenRewards.insert(g).second) {
                        EXPECT_EQ(g->mPaid, 1u) << "a reward is paid when it is made";
                        if (g->mMedals > 0) {
                            made[g->mStation & 3] += uint32_t(g->mMedals);
                            medals[g->mStation & 3] += uint32_t(g->mMedals);
                        } else {
                            ++gauges[g->mStation & 3];
                        }
                    }
                    if (kxCast<cQdModelPtStgFireBall>(u) && seenBalls.insert(u).second) ++balls;
                    if (kxCast<cQdModelPtStgEnemy>(u) && seenEnemies.insert(u).second) ++enemies;
                }
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s << " frame " << p.frameCount);
            const uint32_t bet = subBet(s), win = subWin(s);
            if (!p.shootingSub(s) || p.shootingSub(s) != sub0[s] || bet < bet0[s] || win < win0[s]) continue;
            EXPECT_EQ(win - win0[s], made[s]) << "medals booked in the frame of the defeat";
            EXPECT_LE(bet - bet0[s], 1u) << "one shot a frame at most";
            const uint32_t expected = credit[s] + (win - win0[s]) - (bet - bet0[s]);
            // The result's bonus is the one other credit of the game.
            if (expected < 45 && credit[s] < 45 && p.shootingSub(s)->mCredited == paid0[s]) {
                EXPECT_EQ(p.cab.sat().mCredit[s], expected);
            }
        }
        if (checkTotals) checkCentre();
        // The stations share the centre, the generator and the passes: their lines are serial.
        if (p.gameRunning())
            for (uint32_t line = cQdUnitPtStgCenterCtrl::kFirstLine; line <= cQdUnitPtStgCenterCtrl::kLastLine; ++line)
                if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line)) {
                    EXPECT_FALSE(l->isParallel()) << "line " << line;
                }
    }
    // The centre's totals are those of this life of the game program.
    void checkCentre() {
        cQdAreaPtShooting* a = p.shooting();
        const cQdUnitPtStgCenterCtrl* c = a ? a->mpCenterCtrl : nullptr;
        if (!c) return;
        float in = 0.0f, out = 0.0f;
        for (uint32_t s = 0; s < 4; ++s)
            if (!p.shootingSub(s)) return;   // the area is closing
        for (uint32_t s = 0; s < 4; ++s) {
            in += float(subBet(s));
            out += float(medals[s]) + 0.5f * float(gauges[s]);
        }
        EXPECT_EQ(c->mMedalsIn, in) << "frame " << p.frameCount;
        EXPECT_EQ(c->mMedalsOut, out) << "frame " << p.frameCount;
        centreChecked = true;
    }
    bool toMain() {
        for (int i = 0; i < 6000 && !p.inMain(); ++i) frame();
        return p.inMain();
    }
    void expectBalanced() {
        p.expectLedger();
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s);
            EXPECT_EQ(p.loggedPlays(s), 1u);
            EXPECT_GT(p.loggedBet(s), 0u) << "shots were paid";
        }
    }
};

TEST(ShootingLedger, TheGamesContentLoadsThroughTheGamesLoaders) {
    Party p{partyrig::SHOOTING};
    for (const content::PartyResource& r : content::shootingResources()) {
        if (r.type == &rMaterial::DTI) continue;
        cResource* res = cHvtSysUtility::loadResource(r.path.c_str(), const_cast<KxDTI*>(r.type));
        ASSERT_NE(res, nullptr) << r.path;
        EXPECT_TRUE(res->isLoaded()) << r.path;
        res->release();
    }
    for (const auto& [path, bytes] : content::shootingSchedules()) {
        cResource* res = cHvtSysUtility::loadResource(path.c_str(), &rScheduler::DTI);
        ASSERT_NE(res, nullptr) << path;
        EXPECT_TRUE(res->isLoaded()) << path;
        res->release();
    }
    for (const auto& [path, bytes] : content::shootingEffects()) {
        cResource* res = cHvtSysUtility::loadResource(path.c_str(), &rEffectList::DTI);
        ASSERT_NE(res, nullptr) << path;
        EXPECT_TRUE(res->isLoaded()) << path;
        res->release();
    }
}

TEST(ShootingLedger, AFullGameAtFourStationsBooksEveryRewardOnce) {
    StgBook b;
    ASSERT_TRUE(b.toMain());
    b.expectBalanced();
    EXPECT_TRUE(b.centreChecked);
    if (sUnit::MoveLine* l = b.p.cab.units.getMoveLine(13)) {
        EXPECT_TRUE(l->isParallel()) << "the lines are given back with the game";
    }
    EXPECT_GT(b.balls, 0u) << "fireballs were thrown";
    EXPECT_GT(b.enemies, 0u) << "enemies came";
}

TEST(ShootingLedger, AGameCutAtASeededFrameAndRestartedBooksEveryRewardOnce) {
    uint32_t seed = 91u;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int cut = 0; cut < 2; ++cut) {
        const uint32_t at = 500 + next() % 1600;
        SCOPED_TRACE(testing::Message() << "cut after frame " << at);
        StgBook b;
        for (uint32_t f = 0; f < at && !b.p.inMain(); ++f) b.frame();
        b.p.killAndRestart();
        b.checkTotals = false;
        ASSERT_TRUE(b.toMain());
        b.expectBalanced();
    }
}

} // namespace
