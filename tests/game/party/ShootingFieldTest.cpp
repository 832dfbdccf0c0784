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
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgPlotto.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdModelPtStgVellu.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitPtStgScheduler.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/model/uMaterialControl.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "tests/game/party/PartyRig.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>

namespace {

#include "tests/game/party/shooting_enemy_golden.inc"

using partyrig::Party;
using Sub = cQdUnitSubAreaPtStg;
using Enemy = cQdModelPtStgEnemy;

// Brings station 0 of a party into the running shooting game and steps it frame by frame while
// keeping the books. A case places its enemies with place(), fires with shoot() or hits an enemy
// directly, and reads the totals that frame() gathers. The set ours protects the placed enemies
// from being sent away, and rewards makes each reward count once. The medals of new rewards must
// equal the rise of the sub-area's win in the same frame, so a case that causes a payment outside
// frame() has to enter it in rewards and rewardMedals itself.
struct StgField {
    Party p{partyrig::SHOOTING};
    bool fire = false;
    std::set<const cUnit*> ours, rewards;
    int32_t rewardMedals = 0, rewardGauges = 0;
    cQdUnitSubAreaPtStg* sub = nullptr;

    StgField() {
        p.timeLimit = 60;
        p.seat(0, 40);
        // The button counts as pressed for station 0 only, and only while fire is set; the
        // callback reads the flag anew each time it is asked.
        p.presses = [this](uint32_t s, uint32_t) { return s == 0 && fire; };
        p.enter();
        // Waits until the party game, the station's sub-area, its enemy control and the sub-area's
        // own game are all up. The pointers are tested before they are used, and the wait ends
        // after 3000 frames, so sub can still be null or not yet running; the test checks it for
        // null.
        for (int i = 0; i < 3000 && !(p.gameRunning() && p.shootingSub(0) && p.shootingSub(0)->mpEnemyCtrl &&
                                      p.shootingSub(0)->isGameRunning());
             ++i)
            p.frame();
        sub = p.shootingSub(0);
    }
    float x0() const { return sub->getFieldCentreX(); }
    template <class T>
    T* place(T* e, float x, float y) {
        // The position is set before the unit is added, so its first frame already starts from
        // there. The cases keep the plain pointer and never delete the unit.
        e->mPos = {x, y, 300.0f, 0.0f};
        EXPECT_TRUE(sub->addOwnedUnit(e, Sub::kFlashLine));
        // Without this entry frame() would send the enemy away like one of the spawner's.
        ours.insert(e);
        return e;
    }
    // One frame; the spawner's enemies leave, rewards are seen as they come.
    void frame() {
        // Taken before the step, so only what this frame books is compared with the rewards first
        // seen in it.
        const uint32_t win0 = sub->mWin;
        p.frame();
        // A press lasts one frame; it must be set again for another shot.
        fire = false;
        int32_t made = 0;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) {
                    // An enemy already in FINISH is on its way out and is not told to leave again.
                    if (auto* e = kxCast<Enemy>(u); e && !ours.count(e) && e->mState != Enemy::FINISH) e->leave();
                    // The insert succeeds only the first time a reward is met, so one that stays
                    // for many frames is still counted once.
                    if (auto* g = kxCast<cQdUnitPtStgGetItem>(u); g && rewards.insert(g).second) {
                        EXPECT_EQ(g->mPaid, 1u);
                        // A reward without medals stands for a gauge point: it raises rewardGauges
                        // and must leave the win unchanged.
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
    template <class T>
    std::vector<T*> live() {
        // Walks the 32 move lines and keeps the units that are of type T and still alive. The
        // cases use it to ask whether a unit is still there by comparing pointers, without reading
        // through one that may have been freed.
        std::vector<T*> out;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if (auto* t = kxCast<T>(u); t && nQdParty::alive(t)) out.push_back(t);
        return out;
    }
};

// The Pelkwit's stage held with its right end at r, moving the way
// given; the plants measure it against their pipes.
struct StgStage {
    // Only the constructor acts: it changes the field's stage once and nothing is put back
    // afterwards, so the setting outlasts this object.
    cQdModelPtStgPelkwitStage* stage;
    StgStage(StgField& f, float r, int32_t direction) : stage(f.sub->mpPelkwit ? f.sub->mpPelkwit->stage() : nullptr) {
        EXPECT_NE(stage, nullptr);
        // A field without a Pelkwit or stage is recorded as a failure above and then left alone.
        if (!stage) return;
        // With no speed the stage stays at the distance the case needs.
        stage->mSpeed = 0.0f;
        // The left position lies half a block inside the left end, so the full width is taken off
        // r and half a block added back. The right end then falls on r.
        stage->mLeftPos.x = r - cQdModelPtStgPelkwitStage::kWidth + cQdModelPtStgPelkwitStage::kHalfBlock;
        stage->mDirection = direction;
    }
};

// A plant in the +x pipe, made ready by the stage and watched until it
// has come up (its rise is over at once without motions).
cQdModelPtStgVellu* risenPlant(StgField& f) {
    auto* v = f.place(new cQdModelPtStgVellu(0, 2), f.x0() + 138.0f, 30.0f);
    // The wait ends after 80 frames even if the plant stays down, so callers must check the phase.
    // The stage has to be in reach before this is called.
    for (int i = 0; i < 80 && v->mPhase == cQdModelPtStgVellu::HIDDEN; ++i) f.frame();
    return v;
}

// One scenario: the name appears in the failure trace, and run gets a field of its own.
struct StgHitCase {
    const char* name;
    std::function<void(StgField&)> run;
};

// In these cases direction 1 is toward +x and 2 toward -x; walkers stand at height 178 on the
// upper floor and 98 on the lower one. Medal values are mostly set after the enemy's first frame,
// so that nothing done in that frame can replace them. Most waits are loops with an upper limit,
// so a missing event ends in a failed check and not in a hang.
const StgHitCase kStgHitCases[] = {
    {"a ball lights a bomb, which explodes 120 frames later and pays once",
     [](StgField& f) {
         auto* b = f.place(new cQdModelPtStgFuzebo(0, 2), f.x0() + 110.0f, 178.0f);
         f.frame();
         b->mMedalValue = 3;
         f.shoot();
         // Long enough for the ball to arrive but well short of the 120 frames of the fuse, so the
         // bomb must be lit and nothing paid yet.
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
         // With the 30 frames before, this passes the end of the fuse wherever in that time the
         // ball struck.
         f.frames(130);
         // The bomb may still be marked as exploded or may already have finished; the sum accepts
         // either one, but not neither and not both.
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
         // Different values for the first hit and the final one show which was paid: 2 is right
         // here, 9 would mean a knock-out.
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
         // Within the 30 frames it may already have flown off the field, so both states count as
         // knocked out.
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
             // The balls are looked for after every frame, since one that has burst may be gone
             // later. The lists are walked directly because live() would leave out a ball that is
             // no longer alive.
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
         // Had the blast paid the single hits too, the total would be 1 + 3 * 5 + 7 = 23 and not
         // 8.
         d->mHitMedalValue[0] = d->mHitMedalValue[1] = d->mHitMedalValue[2] = 5;
         d->mFinalMedalValue = 7;
         b->hit(1, 0);   // lit where it stands
         // Covers the 120 frames of the fuse and leaves about 30 for the blast to do its work.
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
         // Forty frames are too few for a fuse of its own, so the second bomb's 4 medals can only
         // have come from being blown away at once.
         f.frames(40);
         EXPECT_EQ(b->mHitPoint, 0);
         EXPECT_EQ(f.rewardMedals, 2 + 4);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_FUZEBO], 2u);
     }},
    {"two walkers meeting head on both turn",
     [](StgField& f) {
         auto* a = f.place(new cQdModelPtStgFuzebo(0, 1), f.x0() + 100.0f, 178.0f);
         auto* b = f.place(new cQdModelPtStgFuzebo(0, 2), f.x0() + 140.0f, 178.0f);
         // Turning is a passing state, so it is noted in each frame; the directions checked at the
         // end show that both turns were completed.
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
         // The counter since is -1 until the hit is seen; after that it is the index of the next
         // row of the script.
         int since = -1, compared = 0;
         for (int i = 0; i < 60 && g->mState != Enemy::FINISH; ++i) {
             f.frame();
             if (g->mState != Enemy::KNOCKED) continue;
             if (since < 0) {
                 // The script's offsets are measured from the position in the frame of the hit.
                 // That frame has no row of its own, hence the continue.
                 at = g->mPos;
                 since = 0;
                 EXPECT_EQ(g->mHitPoint, 0);
                 EXPECT_FLOAT_EQ(g->mPos.z, 700.0f);
                 EXPECT_EQ(f.rewardMedals, 4) << "booked in the frame of the hit";
                 EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_GRUMB], 1u);
                 EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_GRUMB], 4u);
                 continue;
             }
             // Stops this case before it reads past the end of the script, should the flight last
             // longer than the table.
             ASSERT_LT(size_t(since), std::size(kStgGrumbKnock));
             // Multiplying by facing() turns the movement into one relative to the way it faces,
             // so one script serves both directions.
             EXPECT_NEAR((g->mPos.x - at.x) * g->facing(), kStgGrumbKnock[since][0], 1e-3f) << "frame " << since;
             EXPECT_NEAR(g->mPos.y - at.y, kStgGrumbKnock[since][1], 1e-3f) << "frame " << since;
             ++since;
             ++compared;
         }
         // Without this count the case could pass with no row compared, for example if the
         // mushroom finished at once.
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
         // Zero medals is what turns the reward into a gauge point and raises the no-medal
         // counter.
         g->mMedalValue = 0;
         f.shoot();
         for (int i = 0; i < 30 && g->mState == Enemy::WALK; ++i) f.frame();
         ASSERT_EQ(g->mState, int32_t(Enemy::KNOCKED));
         cQdUnitPtStgGetItem* first = g->mGetItem;
         // It is already knocked out, so this hit must leave the same reward in place, and the
         // totals below must show only one.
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
         // It is placed in the air beside the floors, so it should start to fall within a frame or
         // two.
         for (int i = 0; i < 3 && g->mState != Enemy::FALL; ++i) f.frame();
         ASSERT_EQ(g->mState, int32_t(Enemy::FALL));
         // The frame that starts the fall must not have lowered it yet, or the script below would
         // be one row off.
         ASSERT_FLOAT_EQ(g->mPos.y, 120.0f);
         // The script is worked out per frame, so it only fits a time step of exactly 1.
         ASSERT_FLOAT_EQ(g->mDeltaTime, 1.0f);
         const float x = g->mPos.x;
         // Here k counts the frames since the fall began and the row for frame k is k - 1. The
         // last frame has no height in the comparison with the script: there it must be walking at
         // 98, the lower floor. It drifts 0.6 a frame all the way, which makes 6 after ten frames.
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
         // Ten frames at 0.6 make 6, toward -x as its direction is 2.
         EXPECT_NEAR(x - g->mPos.x, 6.0f, 1e-3f);
         EXPECT_FLOAT_EQ(g->mPos.y, 178.0f);
         const float end = f.sub->getFloorMinCorner(2).x;
         for (int i = 0; i < 200 && g->mState == Enemy::WALK; ++i) f.frame();
         ASSERT_EQ(g->mState, int32_t(Enemy::FALL));
         EXPECT_LE(g->mPos.x + 4.0f, end);
         // One frame earlier x + 4 was still beyond the floor's end, and a step is 0.6, so it can
         // have gone past by no more than that; the extra 0.01 is for rounding.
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
         // A bit set in mSeqMask and clear in mSeqValue means that this part is switched off, so
         // the two checks belong together: the first shows that the bits are controlled, the
         // second that they are off.
         const uint32_t hidden = 1u | (1u << 17) | T::kShellBit | (1u << 19);
         EXPECT_EQ(t->mSeqMask[0] & hidden, hidden);
         EXPECT_EQ(t->mSeqValue[0] & hidden, 0u) << "walking looks only";
         t->mMedalValue = 2;
         f.shoot();
         for (int i = 0; i < 30 && t->mState == Enemy::WALK; ++i) f.frame();
         ASSERT_EQ(t->mState, int32_t(Enemy::KNOCKED));
         // Read before the next frame is run: the looks change with the first frame of the flight,
         // not with the hit.
         EXPECT_EQ(t->mSeqValue[0] & T::kShellBit, 0u) << "not yet in the frame of the hit";
         EXPECT_EQ(f.rewardMedals, 2);
         for (int i = 0; i < 8 && t->mState == Enemy::KNOCKED; ++i) {
             f.frame();
             EXPECT_EQ(t->mSeqMask[0] & (T::kWalkerBit | T::kShellBit), T::kWalkerBit | T::kShellBit);
             // Of the two looks only the shell may be on, in every frame of the flight that is
             // seen.
             EXPECT_EQ(t->mSeqValue[0] & (T::kWalkerBit | T::kShellBit), T::kShellBit) << "frame " << i;
         }
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_TARPO], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_TARPO], 2u);
         // The shelled walker has counters of its own, and the small mushroom's must stay
         // untouched.
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_GRUMB], 0u);
         f.frames(60);
         EXPECT_EQ(f.rewardMedals, 2) << "paid once";
     }},
    {"a winged walker hops as the script says: its head bumps the upper floor, it lands below and hops on",
     [](StgField& f) {
         using P = cQdModelPtStgPlotto;
         auto* w = f.place(new P(0, 1), f.x0() + 100.0f, 120.0f);
         f.frame();
         ASSERT_EQ(w->mState, int32_t(Enemy::HOP));
         ASSERT_FLOAT_EQ(w->mDeltaTime, 1.0f);
         // Position, speed and falling flag are all put back to the start of a hop, so that the
         // next frame is row 0 of the script, whatever the first frame did.
         w->mPos = {f.x0() + 100.0f, 120.0f, 300.0f, 0.0f};
         w->mHopSpeed = P::kHopSpeed;
         w->mFalling = 0;
         int bumps = 0, landings = 0;
         for (size_t k = 0; k < std::size(kStgPlottoHop); ++k) {
             f.frame();
             // A row holds the x offset from the field's centre, the height, the hop speed and a
             // mark: 1 for a bump of the head, 2 for a landing.
             const float* g = kStgPlottoHop[k];
             EXPECT_NEAR(w->mPos.x - f.x0(), g[0], 1e-3f) << "frame " << k;
             EXPECT_NEAR(w->mPos.y, g[1], 1e-3f) << "frame " << k;
             EXPECT_FLOAT_EQ(w->mHopSpeed, g[2]) << "frame " << k;
             bumps += g[3] == 1.0f;
             landings += g[3] == 2.0f;
         }
         // Both counts come from the script's marks, so they show that the run covers one bump and
         // at least two landings; the comparisons in each frame tie the walker to them.
         EXPECT_EQ(bumps, 1);
         EXPECT_GE(landings, 2) << "every landing starts the next hop";
         EXPECT_EQ(w->mState, int32_t(Enemy::HOP));
         EXPECT_EQ(f.rewardMedals + f.rewardGauges, 0);
     }},
    {"a ball's hit knocks a winged walker out: wings and walker off, rim on at once; it pays once 28 up",
     [](StgField& f) {
         using P = cQdModelPtStgPlotto;
         using T = cQdModelPtStgTarpo;
         auto* w = f.place(new P(0, 2), f.x0() + 110.0f, 98.0f);
         f.frame();
         const uint32_t hidden = (1u << 17) | T::kShellBit | (1u << 19);
         EXPECT_EQ(w->mSeqMask[0] & hidden, hidden);
         EXPECT_EQ(w->mSeqValue[0] & hidden, 0u);
         w->mMedalValue = 3;
         // Taken before the hit, so that the hit cannot shift the expected place. The fraction is
         // dropped before the 28 is added: a height of 98.7 would give 98 + 28 = 126.
         const int32_t x = int32_t(w->mPos.x), y = int32_t(w->mPos.y) + 28;
         const uint32_t win0 = f.sub->mWin;
         w->hit(1, 1);
         ASSERT_NE(w->mGetItem, nullptr);
         EXPECT_EQ(int32_t(f.sub->mWin - win0), 3) << "booked with the hit";
         // The hit was made between two frames, so the win has already risen when frame() takes
         // its starting value. If the reward were not entered here, frame() would find it as new
         // and miss a rise to match it.
         f.rewards.insert(w->mGetItem);
         f.rewardMedals += 3;
         EXPECT_EQ(w->mGetItem->mStartX, x);
         EXPECT_EQ(w->mGetItem->mStartY, y);
         w->hit(1, 1);
         EXPECT_EQ(w->mState, int32_t(Enemy::KNOCKED));
         // It was walking with direction 2, so the hit has turned it round.
         EXPECT_EQ(w->mDirection, 1) << "pushed toward +x";
         const uint32_t look = 1u | T::kWalkerBit | T::kShellBit;
         for (int i = 0; i < 6 && w->mState == Enemy::KNOCKED; ++i) {
             f.frame();
             EXPECT_EQ(w->mSeqMask[0] & look, look);
             // Of the three looks only the shell is left on.
             EXPECT_EQ(w->mSeqValue[0] & look, T::kShellBit) << "frame " << i;
         }
         f.frames(60);
         EXPECT_EQ(f.rewardMedals, 3) << "paid once";
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_PLOTTO], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_PLOTTO], 3u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_TARPO], 0u);
     }},
    {"a plant waits hidden, undrawn, until the stage comes near its pipe moving its way",
     [](StgField& f) {
         using V = cQdModelPtStgVellu;
         ASSERT_NE(f.sub->mpPelkwit, nullptr);
         const float x = f.x0() + 138.0f;
         // The wrong way, then too far, then too near: it stays down.
         for (const auto& [r, dir] : {std::pair{x - 80.0f, 2}, std::pair{x - 101.0f, 1}, std::pair{x - 60.0f, 1}}) {
             StgStage stage(f, r, dir);
             auto* v = f.place(new V(0, 2), x, 30.0f);
             f.frames(70);
             EXPECT_EQ(v->mPhase, int32_t(V::HIDDEN)) << "stage end " << r - x << ", way " << dir;
             EXPECT_EQ(v->mDrawCount, 0u);
             EXPECT_EQ(v->mSoundPlayed, 0u);
             // The plant is sent away and given three frames to go, so that the next row starts
             // with a new one alone in the pipe.
             v->leave();
             f.frames(3);
         }
         // One unit nearer than the row that was too far, and moving the right way.
         StgStage stage(f, x - 100.0f, 1);
         auto* v = risenPlant(f);
         EXPECT_NE(v->mPhase, int32_t(V::HIDDEN)) << "in reach at 100 to the left";
         EXPECT_EQ(v->mSoundPlayed, 1u);
     }},
    {"a risen plant watches a high player with its head up, fires one steep shot and sinks unpaid",
     [](StgField& f) {
         using V = cQdModelPtStgVellu;
         StgStage stage(f, f.x0() + 138.0f - 80.0f, 1);
         // The plant's raised head depends on a high player, so the case is only meaningful if the
         // player stands at 120 or more.
         ASSERT_GE(f.sub->mpPlayer->mPos.y, 120.0f);
         auto* v = risenPlant(f);
         ASSERT_NE(v->mPhase, int32_t(V::HIDDEN));
         int watched = 0;
         for (int i = 0; i < 100 && v->mPhase != V::FIRED; ++i) {
             f.frame();
             // Counts the frames spent watching. About 65 are expected, with one either way for
             // the frame in which the phase changes.
             watched += v->mPhase == V::WATCHING;
         }
         ASSERT_EQ(v->mPhase, int32_t(V::FIRED));
         EXPECT_GE(watched, 64);
         EXPECT_LE(watched, 66);
         EXPECT_EQ(v->mLookingUp, 1u) << "the head came up for the high player";
         auto present = [&] {
             const auto all = f.live<cQdModelPtStgVellu>();
             // Only the pointers are compared, as the plant may already have been freed.
             return std::find(all.begin(), all.end(), v) != all.end();
         };
         for (int i = 0; i < 60 && present(); ++i) f.frame();
         EXPECT_FALSE(present()) << "it sank and went";
         EXPECT_EQ(f.rewardMedals + f.rewardGauges, 0);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_VELLU], 0u);
     }},
    {"a plant hit while it shows pays its medals once at its head; one still hidden is not in the contact pass",
     [](StgField& f) {
         using V = cQdModelPtStgVellu;
         StgStage stage(f, f.x0() + 138.0f - 80.0f, 1);
         auto* v = risenPlant(f);
         ASSERT_NE(v->mPhase, int32_t(V::HIDDEN));
         f.frame();
         v->mMedalValue = 2;
         const uint32_t win0 = f.sub->mWin;
         // A direct hit between frames, so its payment is checked here and entered in the field's
         // books by hand, or frame() would miss the matching rise of the win.
         v->hit(1, 0);
         ASSERT_NE(v->mGetItem, nullptr);
         EXPECT_EQ(int32_t(f.sub->mWin - win0), 2) << "booked with the hit";
         f.rewards.insert(v->mGetItem);
         f.rewardMedals += 2;
         // A second hit in the same frame must add no medals; the total below stays at 2.
         v->hit(1, 0);
         EXPECT_EQ(v->mState, int32_t(Enemy::FALL)) << "the defeat effect's state";
         auto present = [&] {
             const auto all = f.live<cQdModelPtStgVellu>();
             return std::find(all.begin(), all.end(), v) != all.end();
         };
         for (int i = 0; i < 40; ++i) {
             // The phase may be read only while the plant is still in the lists; after that the
             // pointer must not be followed.
             if (present()) {
                 EXPECT_NE(v->mPhase, int32_t(cQdModelPtStgVellu::FIRED)) << "it fires nothing";
             }
             f.frame();
         }
         EXPECT_EQ(f.rewardMedals, 2);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_DEFEAT_VELLU], 1u);
         EXPECT_EQ(f.sub->mEventCounters[Sub::CNT_MEDALS_VELLU], 2u);
     }},
    {"the plant's shot flies 1.2 a frame toward -x, rising 0.6, and bursts on the player's body",
     [](StgField& f) {
         using F = cQdModelPtStgVelluFire;
         const cQdModelPtStgPlayer* pl = f.sub->mpPlayer;
         F* shot = F::create(0, {pl->mPos.x + 40.0f, pl->mPos.y + 4.0f, 600.0f, 0.0f});
         ASSERT_NE(shot, nullptr);
         // The flags are set before the shot is added, so its first frame already flies the right
         // way.
         shot->mLeftward = 1;
         shot->mShallow = 1;
         ASSERT_TRUE(f.sub->addOwnedUnit(shot, nQdPtStg::kEffectLine));
         f.frame();
         ASSERT_EQ(shot->mState, int32_t(F::FLYING));
         const vector3 at = shot->mFlightPos;
         f.frames(5);
         // Five frames at 1.2 make 6 toward -x, and at 0.6 they make 3 upward.
         EXPECT_NEAR(shot->mFlightPos.x - at.x, -6.0f, 1e-3f);
         EXPECT_NEAR(shot->mFlightPos.y - at.y, 3.0f, 1e-3f);
         int flown = 0;
         for (; flown < 60 && shot->mState == F::FLYING; ++flown) f.frame();
         EXPECT_NE(shot->mState, int32_t(F::FLYING)) << "it met the player";
         // The shot starts 40 away and covers 1.2 a frame, which is about 33 frames with the ones
         // already flown, so fewer than 50 leaves room but rules out a shot that passes the player
         // and just runs out.
         EXPECT_LT(flown, 50);
         auto present = [&] {
             const auto all = f.live<F>();
             return std::find(all.begin(), all.end(), shot) != all.end();
         };
         // The player's hit holds the field still; then the burst ends in a few frames.
         int held = 0, after = 0;
         for (int i = 0; i < 200 && present(); ++i) {
             // Frames in which the field is held are counted apart from those after it, so the
             // length of the freeze does not enter the limit for the burst.
             if (nQdPtStg::paused(f.sub)) ++held;
             else if (held) ++after;
             f.frame();
         }
         EXPECT_GT(held, 0) << "the touch hit the player";
         EXPECT_LE(after, 4);
         EXPECT_FALSE(present()) << "gone three frames after the burst";
     }},
    {"a shot that meets nothing ends after its 192 frames without a burst",
     [](StgField& f) {
         using F = cQdModelPtStgVelluFire;
         F* shot = F::create(0, {f.x0() + 150.0f, 20.0f, 600.0f, 0.0f});
         ASSERT_NE(shot, nullptr);
         ASSERT_TRUE(f.sub->addOwnedUnit(shot, nQdPtStg::kEffectLine));
         f.frame();
         const vector3 at = shot->mFlightPos;
         f.frames(10);
         // Neither flag is set on this shot, so both ways go at 1.2 a frame: 12 to the right and
         // 12 up in ten frames.
         EXPECT_NEAR(shot->mFlightPos.x - at.x, 12.0f, 1e-3f) << "toward +x when not leftward";
         EXPECT_NEAR(shot->mFlightPos.y - at.y, 12.0f, 1e-3f) << "rising 1.2 when not shallow";
         // With the 11 frames already run this reaches 201, just past the 192 the shot may live,
         // so only a shot that ends in time leaves the loop early.
         for (int i = 0; i < 190 && shot->mState == F::FLYING; ++i) f.frame();
         EXPECT_EQ(shot->mState, int32_t(F::ENDING));
         EXPECT_GT(shot->mAge, 192.0f);
         // The age passes 192 in the frame that ends the shot; the upper bound shows that it did
         // not fly on.
         EXPECT_LT(shot->mAge, 194.0f);
     }},
    {"the Pelkwit's stage travels to its right limit, waits 75 frames, turns; the Pelkwit rides it and turns before its end",
     [](StgField& f) {
         using S = cQdModelPtStgPelkwitStage;
         cQdModelPtStgPelkwit* pk = f.sub->mpPelkwit;
         ASSERT_NE(pk, nullptr);
         S* st = pk->stage();
         ASSERT_NE(st, nullptr);
         ASSERT_FLOAT_EQ(st->mDeltaTime, 1.0f);
         const float x0 = f.x0();
         // Position, wait and direction are all set, so that the next frame is row 0 of the
         // script. A row holds the stage's offset from the field's centre and its direction.
         st->mLeftPos.x = x0 + 50.0f;
         st->mWait = 0.0f;
         st->mDirection = 1;
         int turns = 0;
         float lastFacing = float(pk->mFacing);
         for (size_t k = 0; k < std::size(kStgStageTravel); ++k) {
             f.frame();
             EXPECT_NEAR(st->mLeftPos.x - x0, kStgStageTravel[k][0], 1e-3f) << "frame " << k;
             EXPECT_EQ(st->mDirection, int32_t(kStgStageTravel[k][1])) << "frame " << k;
             // The box spans the stage; the Pelkwit keeps on it, 8 inside either end.
             EXPECT_GE(pk->mPos.x, st->leftEnd()) << "frame " << k;
             EXPECT_LE(pk->mPos.x, st->leftEnd() + S::kWidth) << "frame " << k;
             // Counts each change of the facing from another value to 0, so staying at 0 for many
             // frames is one turn.
             if (pk->mFacing == 0 && lastFacing != 0.0f) ++turns;
             lastFacing = float(pk->mFacing);
         }
         EXPECT_GE(turns, 1) << "it turned on the stage";
         EXPECT_EQ(pk->mHitCount, 0u);
     }},
    {"a first touch freezes the field 32 frames and shrinks the Pelkwit; a second knocks it off the stage",
     [](StgField& f) {
         using K = cQdModelPtStgPelkwit;
         K* pk = f.sub->mpPelkwit;
         ASSERT_NE(pk, nullptr);
         ASSERT_NE(pk->mBodyNode, nullptr);
         // Set by hand between frames, this is read in the next one, with no enemy needed on the
         // field.
         pk->mBodyNode->setUserDataU32(1);   // an enemy's touch, as the contact leaves it
         f.frame();
         EXPECT_EQ(pk->mHitCount, 1u);
         EXPECT_EQ(pk->mState, int32_t(K::HIT));
         int frozen = 0;
         // The loop counts the frames for which the field is held: 32, with one either way for the
         // frames at its edges.
         for (int i = 0; i < 60 && nQdPtStg::paused(f.sub); ++i, ++frozen) f.frame();
         EXPECT_GE(frozen, 31);
         EXPECT_LE(frozen, 33);
         EXPECT_EQ(pk->mSmall, 1u) << "small after the freeze";
         // The second touch must wait until the first is over: damage level 1 and walking again,
         // now with the smaller body.
         for (int i = 0; i < 80 && pk->mDamageLevel == 0; ++i) f.frame();
         EXPECT_EQ(pk->mDamageLevel, 1u);
         EXPECT_EQ(pk->mState, int32_t(K::WALKING));
         EXPECT_FLOAT_EQ(pk->mBodyRadius, 4.0f);
         pk->mBodyNode->setUserDataU32(1);
         f.frame();
         EXPECT_EQ(pk->mHitCount, 2u);
         EXPECT_EQ(pk->mState, int32_t(K::KNOCKED_OUT));
         // The saved position is the base from which the jump's height is measured; top follows
         // the highest point until the Pelkwit has dropped below -100.
         const float y = pk->mSavedPos.y;
         float top = y;
         for (int i = 0; i < 120 && pk->mPos.y > -100.0f; ++i) {
             f.frame();
             top = std::max(top, pk->mPos.y);
         }
         EXPECT_GT(top, y + 25.0f) << "a jump of about 30";
         EXPECT_LE(pk->mPos.y, -100.0f) << "then off the bottom";
         EXPECT_EQ(pk->mHitCount, 2u);
     }},
    {"a small mushroom landing on the stage rides it and hurts the Pelkwit when it walks into it",
     [](StgField& f) {
         cQdModelPtStgPelkwit* pk = f.sub->mpPelkwit;
         ASSERT_NE(pk, nullptr);
         cQdModelPtStgPelkwitStage* st = pk->stage();
         ASSERT_NE(st, nullptr);
         // The mushroom starts at the end away from the Pelkwit and walks toward it: with the
         // Pelkwit right of the middle, taken as 32 from the left end, it starts at 4 going +x,
         // otherwise at 60 going -x. It is dropped from 6 above the stage so that it lands first.
         auto* g = f.place(new cQdModelPtStgGrumb(0, pk->mPos.x > st->leftEnd() + 32.0f ? 1 : 2),
                           st->leftEnd() + (pk->mPos.x > st->leftEnd() + 32.0f ? 4.0f : 60.0f), st->top() + 6.0f);
         g->mMedalValue = 0;
         bool rode = false;
         for (int i = 0; i < 120 && pk->mHitCount == 0; ++i) {
             f.frame();
             const auto all = f.live<cQdModelPtStgGrumb>();
             // The mushroom may leave the field during the wait, so its flag is read only while it
             // is still in the lists.
             if (std::find(all.begin(), all.end(), g) != all.end()) rode |= g->mOnStage != 0;
         }
         EXPECT_TRUE(rode);
         EXPECT_EQ(pk->mHitCount, 1u);
     }},
    {"a bomb lit on the stage hurts the Pelkwit with its blast, once",
     [](StgField& f) {
         cQdModelPtStgPelkwit* pk = f.sub->mpPelkwit;
         ASSERT_NE(pk, nullptr);
         cQdModelPtStgPelkwitStage* st = pk->stage();
         ASSERT_NE(st, nullptr);
         // Stage and Pelkwit are both stopped, so the distance between the Pelkwit and the bomb
         // does not change through their own movement.
         st->mSpeed = 0.0f;
         pk->mWalkSpeed = 0.0f;
         // The bomb goes on the side with more room, 14 from the Pelkwit, and faces away from it.
         // It should therefore not touch the Pelkwit by walking before the blast does.
         const float side = pk->mPos.x > st->leftEnd() + 32.0f ? -14.0f : 14.0f;
         auto* b = f.place(new cQdModelPtStgFuzebo(0, side < 0.0f ? 2 : 1), pk->mPos.x + side, st->top() + 3.0f);
         // It is lit only once it has landed, so that it goes off on the stage and not in the
         // fall.
         for (int i = 0; i < 10 && !b->mOnStage; ++i) f.frame();
         ASSERT_EQ(b->mOnStage, 1u) << "it landed on the stage";
         b->mMedalValue = 0;
         b->hit(1, 0);
         for (int i = 0; i < 160 && pk->mHitCount == 0; ++i) f.frame();
         EXPECT_EQ(pk->mHitCount, 1u);
         EXPECT_EQ(pk->mBlasted, 0u);
         // The blast may last for more than one frame; the hits must still be one when it is over.
         f.frames(40);
         EXPECT_EQ(pk->mHitCount, 1u) << "one blast, one hit";
     }},
};

TEST(ShootingField, HitsOnARiggedFieldThroughTheContactPass) {
    for (const StgHitCase& c : kStgHitCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new field, so no enemy, counter or stage setting carries over. A failed
        // ASSERT inside a case returns from that case only, and the loop goes on with the next;
        // one of the two below ends the whole test, since no case could run without them.
        StgField f;
        ASSERT_NE(f.sub, nullptr);
        ASSERT_NE(f.sub->mpPlayer, nullptr);
        c.run(f);
    }
}

} // namespace
