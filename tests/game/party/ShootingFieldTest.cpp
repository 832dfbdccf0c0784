// The shooting game's hits on a rigged field, through the real contact
// pass: a station's game runs, the spawner's own enemies are sent away,
// and the test puts its enemies on the upper right floor, in the way of
// the player's fireball (or of a bomb's blast). Each row is a hit kind
// (ball, blast, bump) on an enemy with its hit points, and the outcome:
// the state, the hit points left, the rewards made (each paid once, in
// the frame that made it) and the sub-area's counters.
#include "game/party/shooting/cQdModelPtStgBolter.h"
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"
#include "game/party/shooting/cQdModelPtStgFireBall.h"
#include "game/party/shooting/cQdModelPtStgFuzebo.h"
#include "game/party/shooting/cQdModelPtStgGrumb.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitPtStgScheduler.h"
#include "engine/model/uMaterialControl.h"
#include "tests/game/party/PartyRig.h"

#include <functional>
#include <iterator>
#include <set>

namespace {

#include "tests/game/party/shooting_enemy_golden.inc"

using partyrig::Party;
using Sub = cQdUnitSubAreaPtStg;
using Enemy = cQdModelPtStgEnemy;

struct StgField {
    Party p{partyrig::SHOOTING};
    bool fire = false;
    std::set<const cUnit*> ours, rewards;
    int32_t rewardMedals = 0, rewardGauges = 0;
    cQdUnitSubAreaPtStg* sub = nullptr;

    StgField() {
        p.timeLimit = 60;
        p.seat(0, 40);
        p.presses = [this](uint32_t s, uint32_t) { return s == 0 && fire; };
        p.enter();
        for (int i = 0; i < 3000 && !(p.gameRunning() && p.shootingSub(0) && p.shootingSub(0)->mpEnemyCtrl &&
                                      p.shootingSub(0)->isGameRunning());
             ++i)
            p.frame();
        sub = p.shootingSub(0);
    }
    float x0() const { return sub->getFieldCentreX(); }
    template <class T>
    T* place(T* e, float x, float y) {
        e->mPos = {x, y, 300.0f, 0.0f};
        EXPECT_TRUE(sub->addOwnedUnit(e, Sub::kFlashLine));
        ours.insert(e);
        return e;
    }
    // One frame; the spawner's enemies leave, rewards are seen as they come.
    void frame() {
        const uint32_t win0 = sub->mWin;
        p.frame();
        fire = false;
        int32_t made = 0;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) {
                    if (auto* e = kxCast<Enemy>(u); e && !ours.count(e) && e->mState != Enemy::FINISH) e->leave();
                    if (auto* g = kxCast<cQdUnitPtStgGetItem>(u); g && rewards.insert(g).second) {
                        EXPECT_EQ(g->mPaid, 1u);
                        if (g->mMedals > 0) made += g->mMedals;
                        else ++rewardGauges;
                    }
                }
        rewardMedals += made;
        EXPECT_EQ(int32_t(sub->mWin - win0), made) << "frame " << p.frameCount;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void shoot() {
        fire = true;
        frame();
    }
};

struct StgHitCase {
    const char* name;
    std::function<void(StgField&)> run;
};

const StgHitCase kStgHitCases[] = {
    {"a ball lights a bomb, which explodes 120 frames later and pays once",
     [](StgField& f) {
         auto* b = f.place(new cQdModelPtStgFuzebo(0, 2), f.x0() + 110.0f, 178.0f);
         f.frame();
         b->mMedalValue = 3;
         f.shoot();
         f.frames(30);
         EXPECT_EQ(b->mState, int32_t(Enemy::FUSE));
         EXPECT_EQ(b->mLit, 1u);
         EXPECT_EQ(f.rewardMedals, 0);
         // It flashes while lit: a bomb player of the pool, its material control aimed at it.
         ASSERT_NE(f.sub->mpFlashPool, nullptr);
         EXPECT_TRUE(f.sub->mpFlashPool->isFlashAssigned(b));
         EXPECT_EQ(f.sub->mpFlashPool->mBomb[0].found, 1u);
         if (uMaterialControl* mc = f.sub->mpFlashPool->mBomb[0].control) {
             EXPECT_EQ(mc->mpTarget, static_cast<uBaseModel*>(b));
         }
         f.frames(130);
         EXPECT_EQ(b->mExploded + (b->mState == Enemy::FINISH ? 1 : 0), 1);
         EXPECT_EQ(f.rewardMedals, 3);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_FUZEBO], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_FUZEBO], 3u);
         f.frames(60);
         EXPECT_EQ(f.rewardMedals, 3) << "paid once";
     }},
    {"a ball takes one of the big mushroom's four points and pays that hit's medals",
     [](StgField& f) {
         auto* d = f.place(new cQdModelPtStgDekagrumb(0, 2), f.x0() + 120.0f, 178.0f);
         f.frame();
         d->mHitMedalValue[0] = 2;
         d->mFinalMedalValue = 9;
         f.shoot();
         f.frames(30);
         EXPECT_EQ(d->mHitPoint, 3);
         EXPECT_EQ(f.rewardMedals, 2);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_DEKAGRUMB], 0u);
     }},
    {"a ball on the big mushroom's last point knocks it out for the final medals",
     [](StgField& f) {
         auto* d = f.place(new cQdModelPtStgDekagrumb(0, 2), f.x0() + 120.0f, 178.0f);
         f.frame();
         d->mHitPoint = 1;
         d->mFinalMedalValue = 9;
         f.shoot();
         f.frames(30);
         EXPECT_EQ(d->mHitPoint, 0);
         EXPECT_TRUE(d->mState == Enemy::KNOCKED || d->mState == Enemy::FINISH) << d->mState;
         EXPECT_EQ(f.rewardMedals, 9);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_DEKAGRUMB], 1u);
     }},
    {"a ball clangs off a bullet, which flies on unharmed",
     [](StgField& f) {
         auto* b = f.place(new cQdModelPtStgBolter(0, 1), f.x0() + 60.0f, 184.0f);
         f.frame();
         f.shoot();
         bool burst = false;
         for (int i = 0; i < 20; ++i) {
             f.frame();
             for (uint32_t line = 0; line < 32; ++line)
                 if (sUnit::MoveLine* l = f.p.cab.units.getMoveLine(line))
                     for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                         if (auto* ball = kxCast<cQdModelPtStgFireBall>(u); ball && ball->mHit) burst = true;
         }
         EXPECT_TRUE(burst) << "the ball hit the bullet";
         EXPECT_EQ(b->mHitPoint, 1);
         EXPECT_EQ(b->mState, int32_t(Enemy::WALK));
         EXPECT_EQ(f.rewardMedals + f.rewardGauges, 0);
     }},
    {"a bomb's blast takes all four points of a big mushroom, which pays only its final medals",
     [](StgField& f) {
         auto* b = f.place(new cQdModelPtStgFuzebo(0, 2), f.x0() + 110.0f, 178.0f);
         auto* d = f.place(new cQdModelPtStgDekagrumb(0, 2), f.x0() + 150.0f, 178.0f);
         f.frame();
         b->mMedalValue = 1;
         d->mHitMedalValue[0] = d->mHitMedalValue[1] = d->mHitMedalValue[2] = 5;
         d->mFinalMedalValue = 7;
         b->hit(1, 0);   // lit where it stands
         f.frames(150);
         EXPECT_EQ(d->mHitPoint, 0);
         EXPECT_EQ(f.rewardMedals, 1 + 7);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_DEKAGRUMB], 1u);
     }},
    {"a blast blows away an unlit bomb, which pays its own medals; a lit one pays nothing more",
     [](StgField& f) {
         auto* a = f.place(new cQdModelPtStgFuzebo(0, 2), f.x0() + 110.0f, 178.0f);
         f.frame();
         a->mMedalValue = 2;
         a->hit(1, 0);
         // The second comes up beside it just before it explodes.
         f.frames(112);
         auto* b = f.place(new cQdModelPtStgFuzebo(0, 1), a->mPos.x + 14.0f, 178.0f);
         f.frame();
         b->mMedalValue = 4;
         f.frames(40);
         EXPECT_EQ(b->mHitPoint, 0);
         EXPECT_EQ(f.rewardMedals, 2 + 4);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_FUZEBO], 2u);
     }},
    {"two walkers meeting head on both turn",
     [](StgField& f) {
         auto* a = f.place(new cQdModelPtStgFuzebo(0, 1), f.x0() + 100.0f, 178.0f);
         auto* b = f.place(new cQdModelPtStgFuzebo(0, 2), f.x0() + 140.0f, 178.0f);
         bool aTurned = false, bTurned = false;
         for (int i = 0; i < 60; ++i) {
             f.frame();
             aTurned |= a->mState == Enemy::TURN;
             bTurned |= b->mState == Enemy::TURN;
         }
         EXPECT_TRUE(aTurned);
         EXPECT_TRUE(bTurned);
         EXPECT_EQ(a->mDirection, 2);
         EXPECT_EQ(b->mDirection, 1);
         EXPECT_EQ(f.rewardMedals + f.rewardGauges, 0);
     }},
    {"a ball knocks a small mushroom out: it flies off as the script says and pays its medals once",
     [](StgField& f) {
         auto* g = f.place(new cQdModelPtStgGrumb(0, 2), f.x0() + 110.0f, 178.0f);
         f.frame();
         g->mMedalValue = 4;
         f.shoot();
         vector3 at = {};
         int since = -1, compared = 0;
         for (int i = 0; i < 60 && g->mState != Enemy::FINISH; ++i) {
             f.frame();
             if (g->mState != Enemy::KNOCKED) continue;
             if (since < 0) {
                 at = g->mPos;
                 since = 0;
                 EXPECT_EQ(g->mHitPoint, 0);
                 EXPECT_FLOAT_EQ(g->mPos.z, 700.0f);
                 EXPECT_EQ(f.rewardMedals, 4) << "booked in the frame of the hit";
                 EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_GRUMB], 1u);
                 EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_GRUMB], 4u);
                 continue;
             }
             ASSERT_LT(size_t(since), std::size(kStgGrumbKnock));
             EXPECT_NEAR((g->mPos.x - at.x) * g->facing(), kStgGrumbKnock[since][0], 1e-3f) << "frame " << since;
             EXPECT_NEAR(g->mPos.y - at.y, kStgGrumbKnock[since][1], 1e-3f) << "frame " << since;
             ++since;
             ++compared;
         }
         EXPECT_GE(compared, 6) << "the flight was seen";
         EXPECT_EQ(g->mState, int32_t(Enemy::FINISH)) << "it left the field";
         f.frames(60);
         EXPECT_EQ(f.rewardMedals, 4) << "paid once";
         EXPECT_EQ(f.rewardGauges, 0);
     }},
    {"a small mushroom with no medals drawn pays one gauge point, and a second hit nothing",
     [](StgField& f) {
         auto* g = f.place(new cQdModelPtStgGrumb(0, 2), f.x0() + 110.0f, 178.0f);
         f.frame();
         g->mMedalValue = 0;
         f.shoot();
         for (int i = 0; i < 30 && g->mState == Enemy::WALK; ++i) f.frame();
         ASSERT_EQ(g->mState, int32_t(Enemy::KNOCKED));
         cQdUnitPtStgGetItem* first = g->mGetItem;
         g->hit(1, 0);
         EXPECT_EQ(g->mGetItem, first);
         f.frames(40);
         EXPECT_EQ(f.rewardGauges, 1);
         EXPECT_EQ(f.rewardMedals, 0);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_GRUMB], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_NO_MEDAL_GRUMB], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_GRUMB], 0u);
     }},
    {"a small mushroom falling onto the lower floor lands where the script says and walks on",
     [](StgField& f) {
         auto* g = f.place(new cQdModelPtStgGrumb(0, 1), f.x0() + 150.0f, 120.0f);
         for (int i = 0; i < 3 && g->mState != Enemy::FALL; ++i) f.frame();
         ASSERT_EQ(g->mState, int32_t(Enemy::FALL));
         ASSERT_FLOAT_EQ(g->mPos.y, 120.0f);
         ASSERT_FLOAT_EQ(g->mDeltaTime, 1.0f);
         const float x = g->mPos.x;
         for (int k = 1; k <= kStgGrumbFallFrames; ++k) {
             f.frame();
             EXPECT_NEAR(g->mPos.x - x, 0.6f * float(k), 1e-3f) << "frame " << k;
             if (k < kStgGrumbFallFrames) {
                 EXPECT_EQ(g->mState, int32_t(Enemy::FALL)) << "frame " << k;
                 EXPECT_NEAR(g->mPos.y, kStgGrumbFallY[k - 1], 1e-3f) << "frame " << k;
             } else {
                 EXPECT_EQ(g->mState, int32_t(Enemy::WALK)) << "landed";
                 EXPECT_FLOAT_EQ(g->mPos.y, 98.0f);
             }
         }
         f.frames(5);
         EXPECT_EQ(g->mState, int32_t(Enemy::WALK));
         EXPECT_FLOAT_EQ(g->mPos.y, 98.0f);
     }},
    {"a small mushroom walks 0.6 a frame, walks off the floor's inner end, falls and leaves unpaid",
     [](StgField& f) {
         auto* g = f.place(new cQdModelPtStgGrumb(0, 2), f.x0() + 100.0f, 178.0f);
         f.frames(2);
         ASSERT_EQ(g->mState, int32_t(Enemy::WALK));
         EXPECT_FLOAT_EQ(g->mYaw, -60.0f);
         const float x = g->mPos.x;
         f.frames(10);
         EXPECT_NEAR(x - g->mPos.x, 6.0f, 1e-3f);
         EXPECT_FLOAT_EQ(g->mPos.y, 178.0f);
         const float end = f.sub->getFloorMinCorner(2).x;
         for (int i = 0; i < 200 && g->mState == Enemy::WALK; ++i) f.frame();
         ASSERT_EQ(g->mState, int32_t(Enemy::FALL));
         EXPECT_LE(g->mPos.x + 4.0f, end);
         EXPECT_GT(g->mPos.x + 4.0f, end - 0.61f) << "it falls as soon as its feet leave the floor";
         for (int i = 0; i < 120 && g->mState == Enemy::FALL; ++i) f.frame();
         EXPECT_EQ(g->mState, int32_t(Enemy::FINISH));
         f.frames(5);
         EXPECT_EQ(f.rewardMedals + f.rewardGauges, 0);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_GRUMB], 0u);
     }},
    {"a ball knocks a shelled walker out: its looks switch in the flight's first frame and stay; it pays once",
     [](StgField& f) {
         using T = cQdModelPtStgTarpo;
         auto* t = f.place(new T(0, 2), f.x0() + 110.0f, 178.0f);
         f.frame();
         const uint32_t hidden = 1u | (1u << 17) | T::kShellBit | (1u << 19);
         EXPECT_EQ(t->mSeqMask[0] & hidden, hidden);
         EXPECT_EQ(t->mSeqValue[0] & hidden, 0u) << "walking looks only";
         t->mMedalValue = 2;
         f.shoot();
         for (int i = 0; i < 30 && t->mState == Enemy::WALK; ++i) f.frame();
         ASSERT_EQ(t->mState, int32_t(Enemy::KNOCKED));
         EXPECT_EQ(t->mSeqValue[0] & T::kShellBit, 0u) << "not yet in the frame of the hit";
         EXPECT_EQ(f.rewardMedals, 2);
         for (int i = 0; i < 8 && t->mState == Enemy::KNOCKED; ++i) {
             f.frame();
             EXPECT_EQ(t->mSeqMask[0] & (T::kWalkerBit | T::kShellBit), T::kWalkerBit | T::kShellBit);
             EXPECT_EQ(t->mSeqValue[0] & (T::kWalkerBit | T::kShellBit), T::kShellBit) << "frame " << i;
         }
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_TARPO], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_TARPO], 2u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_GRUMB], 0u);
         f.frames(60);
         EXPECT_EQ(f.rewardMedals, 2) << "paid once";
     }},
};

TEST(ShootingField, HitsOnARiggedFieldThroughTheContactPass) {
    for (const StgHitCase& c : kStgHitCases) {
        SCOPED_TRACE(c.name);
        StgField f;
        ASSERT_NE(f.sub, nullptr);
        ASSERT_NE(f.sub->mpPlayer, nullptr);
        c.run(f);
    }
}

} // namespace
