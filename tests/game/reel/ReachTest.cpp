// The two reach games on a station of the cabinet, on a stand-in for the
// station's reel game (its blocked flag set by the test), with the board's
// A, B and lever played frame by frame: the golden draws, paths, turns and
// flights of reach_golden.py, the edge cases of both games, the mends, and
// whole games won and lost, with nothing left alive after the kill.
#include "content/ReachContent.h"
#include "content/SampleEffects.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "game/cabinet/QdMainAreaState.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/QdUnitLists.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdGuiReach.h"
#include "game/reel/reach/cQdModelFireRchEnemy.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"
#include "game/reel/reach/cQdModelPropeRchPlayer.h"
#include "game/reel/reach/cQdModelPropeRchReelPic.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

struct DrawRow {
    uint32_t seed;
    uint32_t draws[14];
    int32_t hidden[8];
};
struct WalkStep {
    float yaw;
    int32_t column;
    float x;
};
#include "reach_golden.inc"

// The station's reel game as the reach games see it: only its blocked flag.
struct ReachArea : QdMainAreaState {
    cUnit* sub[4] = {};
    int32_t getPlayPhase(uint32_t) const override { return 0; }
    int32_t getBetCount(uint32_t) const override { return 0; }
    cUnit* getSubArea(uint32_t s) const override { return sub[s & 3]; }
    int32_t getJpPayStation() const override { return -1; }
    bool isAllStationsBlocked() const override { return false; }
};

float reachYaw(const quaternion& q) { return 2.0f * std::atan2(q.y, q.w); }

struct Reach : testing::Test {
    std::unique_ptr<sRender> render = [] {
        plat::gfx::resetAdapter();
        return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                         0x23E);
    }();
    mainrig::MainRig rig{false};
    std::unique_ptr<sCollision> collision{new sCollision};
    ReachArea area;
    cQdUnitSubAreaReel* sub[4] = {};

    Reach() {
        rig.cab.collision = collision.get();
        for (int32_t s = 0; s < 4; ++s) {
            sub[s] = new cQdUnitSubAreaReel;
            sub[s]->mStation = s;
            area.sub[s] = sub[s];
        }
        rig.cab.sys->mpMainArea = &area;
        gRandom = KxRandom(4357);
    }
    ~Reach() override {
        killReachUnits();
        frames(3);
        rig.cab.sys->mpMainArea = nullptr;
        rig.cab.collision = nullptr;
        for (cQdUnitSubAreaReel* s : sub) delete s;
    }
    // The stand-in's lists are pruned every frame, as a sub-area's step does.
    void frame() {
        rig.frame();
        for (cQdUnitSubAreaReel* r : sub) {
            pruneUnits(r->mTrackedUnits);
            pruneUnits(r->mOwnedUnits);
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool runTo(const std::function<bool()>& done, int n = 1200) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    // A press of A as the board reports it: the frame of its edge, released after.
    void pressA(uint32_t s) {
        rig.hold(s, {mainrig::A});
        rig.edges->mPress[s] |= 1u << mainrig::A;
        frame();
        rig.hold(s, {});
        rig.edges->mRelease[s] |= 1u << mainrig::A;
        frame();
    }
    // The lever held right (+1), left (-1) or let go.
    void lever(uint32_t s, int v) {
        uint32_t& level = rig.cab.node(s).mLevel;
        level |= 3u;
        if (v < 0) level &= ~1u;
        if (v > 0) level &= ~2u;
    }
    void block(uint32_t s, bool on) { sub[s]->m_bBlocked = on ? 1 : 0; }
    cQdUnitStTimer* timer(uint32_t s) { return rig.cab.mgr(s).mTimer; }
    cQdUnitStNotice* notice(uint32_t s) { return rig.cab.mgr(s).mNotice; }
    // The managers' and the games' lines: every unit there is the test's.
    static constexpr uint32_t kLines[] = {12, 13, 14, 15, 21};
    void killReachUnits() {
        for (uint32_t line : kLines) {
            sUnit::MoveLine* l = rig.cab.units.getMoveLine(line);
            for (uint32_t k = 0; k < rig.cab.units.getLineUnitCount(l); ++k)
                if (cUnit* u = rig.cab.units.getLineUnit(l, k); nQdReach::alive(u)) u->kill();
        }
    }
    // Every enemy of the stage defeated at once.
    void defeatEnemies() {
        sUnit::MoveLine* l = rig.cab.units.getMoveLine(nQdReach::kStageLine);
        for (uint32_t k = 0; k < rig.cab.units.getLineUnitCount(l); ++k)
            if (auto* e = kxCast<cQdModelFireRchEnemy>(rig.cab.units.getLineUnit(l, k)); e && nQdReach::alive(e))
                e->onHit(4);
    }
    // The reach is over, and so is the station's reel game: the one-shot
    // effects it owns go with it (without content they never end alone).
    void endReel(uint32_t s) {
        releaseUnits(sub[s]->mOwnedUnits, true);
        releaseUnits(sub[s]->mTrackedUnits, false);
    }
    // Live units on the reach games' lines.
    uint32_t liveReachUnits() {
        uint32_t n = 0;
        for (uint32_t line : {nQdReach::kPlayerLine, nQdReach::kStageLine, nQdReach::kEffectLine}) {
            sUnit::MoveLine* l = rig.cab.units.getMoveLine(line);
            for (uint32_t k = 0; k < rig.cab.units.getLineUnitCount(l); ++k)
                if (nQdReach::alive(rig.cab.units.getLineUnit(l, k))) ++n;
        }
        return n;
    }
    template <class T>
    T* add(T* unit, uint32_t line = 12) {
        EXPECT_TRUE(rig.cab.units.addUnit(line, unit, nullptr));
        return unit;
    }
    // The result's notice played out, the game finished and killed with
    // the reel game: nothing of it is left alive.
    template <class M>
    void finishAndKill(M* m, uint32_t s, uint8_t result, const std::function<void()>& atFinish = {}) {
        closeNotices(s);
        ASSERT_TRUE(runTo([&] { return m->m_iState == 8; }));
        EXPECT_EQ(m->m_bResult, result);
        closeNotices(s);
        ASSERT_TRUE(runTo([&] { return m->isFinished(); }));
        if (atFinish) atFinish();
        m->kill();
        endReel(s);
        frames(4);
        EXPECT_EQ(liveReachUnits(), 0u);
    }
    // Closes whatever notice is up at once, as if it had played out.
    void closeNotices(uint32_t s) {
        if (notice(s)) notice(s)->closeNotice(true);
    }
};

// ---- golden values ----

TEST_F(Reach, FormationAndRefillDrawsFollowTheThresholdsOfTheSeededGenerator) {
    for (const DrawRow& row : kDraws) {
        SCOPED_TRACE(row.seed);
        KxRandom g(row.seed);
        uint32_t got[14];
        got[0] = nQdReach::weightedDraw(g, 50, 30, 20);
        for (int i = 0; i < 10; ++i) {
            const uint8_t* w = cQdUnitFireRchManager::kSmallRefill[i];
            got[1 + i] = nQdReach::weightedDraw(g, w[0], w[1], w[2]);
            // Waves 0-4 never draw "none".
            if (i < 5) {
                EXPECT_NE(got[1 + i], 0u);
            }
        }
        for (int i = 0; i < 3; ++i) {
            const uint8_t* w = cQdUnitFireRchManager::kBigRefill[i];
            got[11 + i] = nQdReach::weightedDraw(g, w[0], w[1], w[2]);
        }
        for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], row.draws[i]) << i;
    }
}

TEST_F(Reach, ThePicturesHideInTheColumnsOfTheSeededGenerator) {
    for (const DrawRow& row : kDraws) {
        SCOPED_TRACE(row.seed);
        gRandom = KxRandom(row.seed);
        auto* m = add(new cQdUnitPropeRchManager(nullptr, 1, 3, 0));
        frame();
        int32_t counts[3] = {};
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(m->m_iContent[c], row.hidden[c]) << c;
            ++counts[m->m_iContent[c]];
        }
        EXPECT_EQ(counts[0], 3);
        EXPECT_EQ(counts[1], 1);
        EXPECT_EQ(counts[2], 4);
        m->kill();
        frames(3);
    }
}

TEST_F(Reach, TheFireballDropsAndHopsAlongItsPath) {
    cQdUnitFireRchManager manager(nullptr, 0, 1);   // alive, never started
    auto* fx = nQdReach::newEffect<cQdEffectFireRchFireBall>(0, &manager);
    fx->mPos = {-80.0f, 0.0f, 480.0f, 0.0f};
    fx->setOfs({-16.0f, 15.0f, 0.0f, 0.0f});
    add(fx, nQdReach::kEffectLine);
    float top = -1e9f;
    for (int i = 0; i < 32; ++i) {
        frame();
        SCOPED_TRACE(i);
        ASSERT_EQ(fx->m_iState, cQdEffectFireRchFireBall::STATE_FLY);
        EXPECT_NEAR(fx->m_vPos.x, kFireballPath[i][0], 1e-3);
        EXPECT_NEAR(fx->m_vPos.y, kFireballPath[i][1], 1e-3);
        if (!fx->m_bFirstDrop) top = std::fmax(top, fx->m_vPos.y - fx->m_vBase.y);
    }
    // Hops about 13 high; after its 32 frames it vanishes.
    EXPECT_NEAR(top, 13.0f, 0.05f);
    frame();
    EXPECT_EQ(fx->m_iState, cQdEffectFireRchFireBall::STATE_VANISH);
    // Its trail ends with the presentation.
    manager.m_iState = 9;
    frames(6);
    EXPECT_EQ(liveReachUnits(), 0u);
}

TEST_F(Reach, AFireballStandsStillWhileFrozenOrBlockedAndFliesOnAfter) {
    cQdUnitFireRchManager manager(nullptr, 1, 1);   // alive, never started
    manager.m_iState = 5;
    auto* fx = nQdReach::newEffect<cQdEffectFireRchFireBall>(1, &manager);
    fx->mPos = {80.0f, 0.0f, 480.0f, 0.0f};
    fx->setOfs({10.0f, 13.0f, 0.0f, 0.0f});
    add(fx, nQdReach::kEffectLine);
    frames(3);
    for (const char* why : {"frozen", "blocked"}) {
        SCOPED_TRACE(why);
        const bool frozen = why[0] == 'f';
        const float x = fx->m_vPos.x, age = fx->m_fAge;
        if (frozen) manager.m_bFreeze = 1;
        else block(1, true);
        frames(32);
        EXPECT_EQ(fx->m_vPos.x, x);
        EXPECT_EQ(fx->m_fAge, age);
        if (frozen) {
            EXPECT_EQ(fx->mDeltaTimeCoef, 0.0f);
        }
        manager.m_bFreeze = 0;
        block(1, false);
        frame();
        // Launched towards +x from a station on the right: it flies on.
        EXPECT_GT(fx->m_vPos.x, x);
        EXPECT_EQ(fx->mDeltaTimeCoef, 1.0f);
    }
    manager.m_iState = 9;
    frames(40);
    EXPECT_EQ(liveReachUnits(), 0u);
}

TEST_F(Reach, TheCharacterTurnsInThreeStepsAndWalksColumnByColumn) {
    struct Case {
        uint32_t station;
        int lever;
        const WalkStep* steps;
    };
    for (const Case& c : {Case{1, 1, kWalkRight}, Case{0, -1, kWalkLeft}}) {
        SCOPED_TRACE(c.station);
        cQdUnitPropeRchManager manager(nullptr, int32_t(c.station), 1, 0);
        manager.m_iState = 5;
        auto* p = add(new cQdModelPropeRchPlayer(int32_t(c.station), &manager), nQdReach::kPlayerLine);
        p->mPos = {c.station == 1 ? 160.0f : -160.0f, 0.0f, 10.0f, 0.0f};
        rig.cab.mgr(c.station).mControlPanel->showPrompt(26);
        lever(c.station, c.lever);
        for (int i = 0; i < 48; ++i) {
            frame();
            SCOPED_TRACE(i);
            EXPECT_NEAR(reachYaw(p->mQuat), c.steps[i].yaw, 1e-4);
            EXPECT_EQ(int32_t(p->m_uColumn), c.steps[i].column);
            EXPECT_NEAR(p->mPos.x, c.steps[i].x, 1e-3);
        }
        lever(c.station, 0);
        p->kill();
        frames(3);
    }
}

TEST_F(Reach, ThePicturesFlyInEightFramesToTheHidingPointAndTheirColumn) {
    cQdUnitPropeRchManager manager(nullptr, 0, 1, 0);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        auto* p = new cQdModelPropeRchReelPic(&manager, 1, false);
        p->m_vPicturePos = {-406.0f + 40.0f * float(k), -8.0f};
        p->m_uColumn = uint16_t(2 * k + 1);
        p->m_bHideSignal = 1;
        add(p, nQdReach::kStageLine);
        frames(2);   // risen, then the hide signal taken
        ASSERT_EQ(p->m_iState, 3);
        for (int i = 0; i < 8; ++i) {
            frame();
            EXPECT_NEAR(p->m_vPicturePos.x, kFlights[k][i][0], 1e-3) << i;
            EXPECT_NEAR(p->m_vPicturePos.y, kFlights[k][i][1], 1e-3) << i;
        }
        EXPECT_EQ(p->m_iState, 4);
        frames(3);   // waits for the go signal
        EXPECT_EQ(p->m_iState, 4);
        p->m_bGoSignal = 1;
        for (int i = 0; i < 8; ++i) {
            frame();
            EXPECT_NEAR(p->m_vPicturePos.x, kFlights[k][8 + i][0], 1e-3) << i;
            EXPECT_NEAR(p->m_vPicturePos.y, kFlights[k][8 + i][1], 1e-3) << i;
            // Dark until it has arrived.
            if (p->m_pPicture) {
                EXPECT_EQ(p->m_pPicture->m_fBright, i < 7 ? 0.0f : 1.0f);
            }
        }
        EXPECT_EQ(p->m_iState, 5);
        p->kill();
        frames(3);
    }
}

// ---- mends ----

TEST_F(Reach, SlotMarksAreClearedOnlyInsideTheirElevenEntries) {
    cQdUnitFireRchManager m(nullptr, 0, 1);
    m.m_iState = 5;
    m.m_uFormation = 2;
    m.m_uRefillStep = cQdUnitFireRchManager::kNoRefill;
    for (uint16_t count : {uint16_t(3), uint16_t(10), uint16_t(11), uint16_t(300), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(count);
        for (uint8_t& b : m.m_bSlotBusy) b = 1;
        m.m_uEnemyCount = count;
        m.m_uFrames = 0xA5A5A5A5u;
        m.sync();
        for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(m.m_bSlotBusy[i], i <= count ? 0 : 1) << i;
        EXPECT_EQ(m.m_uFrames, 0xA5A5A5A5u);
    }
}

TEST_F(Reach, ContactsFromAnotherOwnerOnTheChannelAreIgnored) {
    cQdUnitFireRchManager manager(nullptr, 0, 1);
    cUnit stranger;   // another owner on the station's channel, user value 1 and 0
    cQdModelFireRchgrumb enemy(&manager, 0);
    cQdModelFireRchReelPic target(0, &manager, 1);
    sCollision::Node other;
    cQdEffectFireRchFireBall ball(0, &manager);
    cQdModelFireRchPlayer player(&manager, 0);
    sCollision::Node self;
    struct Case {
        KxObject* owner;
        uint32_t value;
        bool enemy, target;
    };
    for (const Case& c : {Case{&stranger, 1, false, false}, Case{&stranger, 0, false, false},
                          Case{&enemy, 1, true, false}, Case{&target, 0, false, true}}) {
        other.setUserDataPtr(c.owner);
        other.setUserDataU32(c.value);
        ball.m_pHitEnemy = ball.m_pHitTarget = nullptr;
        ball.onContact(0, nullptr, &other, nullptr, 0, 0, 0, 0, 0);
        EXPECT_EQ(ball.m_pHitEnemy != nullptr, c.enemy);
        EXPECT_EQ(ball.m_pHitTarget != nullptr, c.target);
        self.setUserDataU32(0);
        player.onContact(0, &self, &other, nullptr, 0, 0, 0, 0, 0);
        EXPECT_EQ(self.mUserValue, c.enemy ? 1u : 0u);
    }
}

TEST_F(Reach, ACharacterOutsideTheFourStationsLoadsNothing) {
    cQdUnitFireRchManager manager(nullptr, 5, 1);
    auto* p = add(new cQdModelFireRchPlayer(&manager, 5), nQdReach::kPlayerLine);
    frame();
    EXPECT_EQ(p->mpModel, nullptr);
    EXPECT_EQ(p->getMotionList(0), nullptr);
    p->kill();
    frames(2);
}

TEST_F(Reach, AColumnOutsideTheEightOpensNothing) {
    auto* m = add(new cQdUnitPropeRchManager(nullptr, 1, 3, 0));
    frame();
    for (int32_t c : {-1, 8, 255, 0x7FFFFFFF}) {
        EXPECT_FALSE(m->checkColumn(c));
        EXPECT_EQ(m->m_uLitColumn, 0);
        EXPECT_EQ(m->m_uOpenedColumn, 0xFF);
    }
    m->kill();
    frames(3);
}

// ---- edge cases ----

TEST_F(Reach, TheInstructionSkipsWithAOnlyOnceItsLoopRuns) {
    auto* g = add(new cQdGuiFireRchInstruction(2), nQdReach::kStageLine);
    frame();
    EXPECT_EQ(g->m_iState, 1);
    frame();
    ASSERT_EQ(g->m_iState, 2);   // no layout: "begin" has ended at once
    EXPECT_EQ(rig.cab.mgr(2).mControlPanel->getMode(), 3);
    // Blocked, nothing at all happens.
    block(2, true);
    frames(200);
    EXPECT_EQ(g->m_iState, 2);
    EXPECT_EQ(g->m_fWaitTime, 0.0f);
    block(2, false);
    pressA(2);
    EXPECT_GE(g->m_iState, 3);
    frame();
    EXPECT_EQ(g->m_bDone, 1);
    // Without a press it closes after four seconds of its loop.
    auto* h = add(new cQdGuiPropeRchInstruction(3), nQdReach::kStageLine);
    frames(2);
    ASSERT_EQ(h->m_iState, 2);
    frames(118);
    EXPECT_EQ(h->m_iState, 2);
    frames(3);   // 4.0 seconds of thirtieths, give or take their rounding
    EXPECT_EQ(h->m_iState, 3);
}

TEST_F(Reach, AWindowTakesACloseRequestOnceItsLoopHasBegunAndAnOpenOnceClosed) {
    auto* w = add(new cQdGuiPropeRchPopWin(0), nQdReach::kStageLine);
    frame();
    EXPECT_EQ(w->m_iState, 4);
    w->m_bOpenRequest = 1;
    w->m_bCloseRequest = 1;
    frame();
    EXPECT_EQ(w->m_iState, 0);
    frames(2);
    EXPECT_EQ(w->m_iState, 2);
    frame();
    EXPECT_EQ(w->m_iState, 3);
    EXPECT_EQ(w->m_bCloseRequest, 0);
}

TEST_F(Reach, ABigEnemyTakesFourHitsAndThePictureOneLife) {
    cQdUnitFireRchManager manager(nullptr, 1, 1);
    manager.m_iState = 5;
    manager.m_uEnemyCount = 1;
    auto* e = add(new cQdModelFireRchDekagrumb(&manager, 1), nQdReach::kStageLine);
    e->mPos = {198.0f, 0.0f, 0.0f, 0.0f};
    frame();
    EXPECT_EQ(e->m_iSide, 2);
    for (int hit = 1; hit <= 3; ++hit) {
        SCOPED_TRACE(hit);
        e->onHit(1);
        EXPECT_EQ(e->m_iHp, 4 - hit);
        EXPECT_EQ(e->m_iState, 3);
        // Two pulses up to 1.15 and back, then it walks on.
        float peak = 1.0f;
        ASSERT_TRUE(runTo([&] {
            peak = std::fmax(peak, e->m_fPulseScale);
            return e->m_iState == 1;
        }, 40));
        EXPECT_EQ(e->m_uPulseCount, 2);
        EXPECT_NEAR(peak, 1.15f, 0.08f);
        EXPECT_EQ(e->mScale.x, 1.0f);
    }
    e->onHit(1);
    EXPECT_EQ(e->m_iState, 4);
    EXPECT_EQ(manager.m_uEnemyCount, 0);
    EXPECT_EQ(e->mPos.z, 600.0f);
    e->onHit(1);   // no hit points left: not hit again, the count stays
    EXPECT_EQ(manager.m_uEnemyCount, 0);
    // It flies off, falls below -95 and is gone two frames later.
    ASSERT_TRUE(runTo([&] { return !nQdReach::alive(e); }, 200));

    auto* t = add(new cQdModelFireRchReelPic(1, &manager, 7), nQdReach::kStageLine);
    frame();
    ASSERT_NE(t->m_pPicture, nullptr);
    EXPECT_EQ(t->m_pPicture->m_iPictureNo, 7);
    EXPECT_EQ(t->m_pPicture->m_fPosX, 272.0f);
    t->onHit();
    EXPECT_EQ(t->m_iState, 1);
    uEffect* got = t->m_pGotEffect;
    t->onHit();
    EXPECT_EQ(t->m_iLives, 0);
    EXPECT_EQ(t->m_pGotEffect, got);
    // The pop: up to 0.5 and back to 0.3 in four frames.
    float top = 0.0f;
    for (int i = 0; i < 6; ++i) {
        frame();
        top = std::fmax(top, t->m_pPicture->m_fScaleX);
    }
    EXPECT_NEAR(top, 0.5f, 1e-4);
    EXPECT_NEAR(t->m_pPicture->m_fScaleX, 0.3f, 1e-4);
    killReachUnits();
    frames(3);
}

TEST_F(Reach, RefillsComeOnlyAtTheExactCountsAndStopAfterANone) {
    struct Case {
        uint16_t formation, count;
        uint8_t step;
        bool refills;
    };
    const Case cases[] = {
        {2, 6, 0, false}, {2, 5, 0, true},  {2, 4, 0, false}, {2, 5, 9, true},
        {2, 5, cQdUnitFireRchManager::kNoRefill, false},       {0, 2, 0, false},
        {0, 1, 0, true},  {1, 1, 2, true},  {1, 1, 3, false}, {1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.formation << " " << c.count << " " << int(c.step));
        cQdUnitFireRchManager m(nullptr, 0, 1);
        m.m_iState = 5;
        m.m_uFormation = c.formation;
        m.m_uEnemyCount = c.count;
        m.m_uRefillStep = c.step;
        m.sync();
        if (!c.refills) {
            EXPECT_EQ(m.m_uEnemyCount, c.count);
            EXPECT_EQ(m.m_uRefillStep, c.step);
        } else if (m.m_uRefillStep == cQdUnitFireRchManager::kNoRefill) {
            EXPECT_EQ(m.m_uEnemyCount, c.count);   // a draw of none
        } else {
            EXPECT_EQ(m.m_uRefillStep, c.step + 1);
            EXPECT_GE(m.m_uEnemyCount, c.count + 1);
            EXPECT_LE(m.m_uEnemyCount, c.count + 2);
        }
        killReachUnits();
        frames(3);
    }
    // Outside states 4 and 5 nothing is refilled.
    cQdUnitFireRchManager idle(nullptr, 0, 1);
    idle.m_iState = 3;
    idle.m_uFormation = 2;
    idle.m_uEnemyCount = 5;
    idle.sync();
    EXPECT_EQ(idle.m_uEnemyCount, 5);
}

TEST_F(Reach, TheCharacterWalksInPlaceAtTheEdgeAndTakesOffFromATurn) {
    cQdUnitPropeRchManager manager(nullptr, 1, 1, 0);
    manager.m_iState = 5;
    auto* p = add(new cQdModelPropeRchPlayer(1, &manager), nQdReach::kPlayerLine);
    p->mPos = {160.0f, 0.0f, 10.0f, 0.0f};
    rig.cab.mgr(1).mControlPanel->showPrompt(26);
    lever(1, 1);
    ASSERT_TRUE(runTo([&] { return p->m_uColumn == 7; }, 300));
    frames(30);
    EXPECT_EQ(p->m_iState, 1);
    EXPECT_EQ(p->m_uColumn, 7);
    EXPECT_EQ(p->mPos.x, cQdUnitPropeRchManager::columnX(1, 7));
    // Back the other way: the turn starts, and A takes off from it.
    lever(1, -1);
    ASSERT_TRUE(runTo([&] { return p->m_iState == 0 && p->m_bTurning; }, 60));
    lever(1, 0);
    pressA(1);
    EXPECT_EQ(p->m_iState, 2);
    ASSERT_TRUE(runTo([&] { return p->m_iState == 0; }, 120));
    // It lands facing front, the turn gone.
    EXPECT_EQ(p->m_iFacing, 0);
    EXPECT_EQ(p->m_bTurning, 0);
    EXPECT_NEAR(reachYaw(p->mQuat), 0.0f, 1e-6);
    EXPECT_EQ(p->mPos.y, 0.0f);
    killReachUnits();
    frames(3);
}

// The fire reach of station s up to its firing phase, the instruction skipped.
cQdUnitFireRchManager* startFire(Reach& t, uint32_t s) {
    auto* m = t.add(new cQdUnitFireRchManager(nullptr, int32_t(s), 5), 12 + s);
    t.sub[s]->addUnit(m, 12 + s);
    EXPECT_TRUE(t.runTo([&] { return m->m_pInstruction && m->m_pInstruction->m_iState == 2; }));
    t.pressA(s);
    EXPECT_TRUE(t.runTo([&] { return m->m_iState >= 4; }));
    t.closeNotices(s);
    EXPECT_TRUE(t.runTo([&] { return m->m_iState == 5; }));
    return m;
}

TEST_F(Reach, FireReachWonByAFireballAtThePicture) {
    gRandom = KxRandom(1);   // formation 0: two big enemies
    cQdUnitFireRchManager* m = startFire(*this, 0);
    ASSERT_EQ(m->m_uFormation, 0);
    uint32_t f = 0;
    ASSERT_TRUE(runTo([&] {
        if (++f % 2 == 0) pressA(0);
        EXPECT_LE(m->m_pPlayer ? m->m_pPlayer->m_iInFlight : 0, 2);
        return m->m_iState >= 7;
    }));
    EXPECT_EQ(m->m_pPlayer->m_bWon, 1);
    EXPECT_EQ(m->m_pReelPic->m_iState, 1);
    finishAndKill(m, 0, 1);
    EXPECT_EQ(timer(0)->mRunning, 0);
}

TEST_F(Reach, FireReachLostByATouch) {
    cQdUnitFireRchManager* m = startFire(*this, 1);
    ASSERT_TRUE(runTo([&] { return m->m_pPlayer->m_iState == 3; }));
    EXPECT_EQ(m->m_bFreeze, 1);
    // The knock-out runs 68 frames; the freeze 32.
    frames(33);
    EXPECT_EQ(m->m_bFreeze, 0);
    EXPECT_EQ(m->m_pPlayer->m_bLost, 0);
    ASSERT_TRUE(runTo([&] { return m->m_iState >= 7; }, 60));
    EXPECT_EQ(m->m_pPlayer->m_bLost, 1);
    finishAndKill(m, 1, 0);
}

TEST_F(Reach, FireReachLostByTimeAndTheTimerHeldWhileBlocked) {
    cQdUnitFireRchManager* m = startFire(*this, 2);
    // Enemies out of the way: the time runs out untouched.
    defeatEnemies();
    timer(2)->mTime = 5;
    block(2, true);
    frames(90);
    EXPECT_EQ(timer(2)->mTime, 5);
    EXPECT_EQ(m->m_bTimerHeld, 1);
    block(2, false);
    frame();
    EXPECT_EQ(m->m_bTimerHeld, 0);
    EXPECT_EQ(timer(2)->mPaused, 0);
    ASSERT_TRUE(runTo([&] {
        defeatEnemies();
        return m->m_iState == 6;
    }, 400));
    EXPECT_EQ(m->m_pPlayer->m_bStopped, 1);
    EXPECT_EQ(m->m_bCountdownShown, 1);
    closeNotices(2);
    ASSERT_TRUE(runTo([&] { return m->m_iState == 8; }));
    EXPECT_EQ(m->m_bResult, 0);
    m->kill();
    endReel(m->m_iStation);
    frames(4);
    EXPECT_EQ(liveReachUnits(), 0u);
}

// The propeller reach of station s up to its game.
cQdUnitPropeRchManager* startProp(Reach& t, uint32_t s) {
    auto* m = t.add(new cQdUnitPropeRchManager(nullptr, int32_t(s), 5, 9), 12 + s);
    EXPECT_TRUE(t.runTo([&] { return m->m_pInstruction && m->m_pInstruction->m_iState == 2; }));
    t.pressA(s);
    EXPECT_TRUE(t.runTo([&] { return m->m_iState == 4; }));
    t.closeNotices(s);
    EXPECT_TRUE(t.runTo([&] { return m->m_iState == 5; }));
    return m;
}

// Walks to the column and jumps there.
void jumpAt(Reach& t, cQdUnitPropeRchManager* m, uint32_t s, int32_t column) {
    cQdModelPropeRchPlayer* p = m->m_pPlayer;
    // Let go one step before the column, so that the walk ends there.
    const float x = cQdUnitPropeRchManager::columnX(int32_t(s), column);
    if (column != p->m_uColumn) {
        t.lever(s, column > p->m_uColumn ? 1 : -1);
        EXPECT_TRUE(t.runTo([&] { return std::fabs(p->mPos.x - x) <= p->m_fWalkStep; }));
    }
    t.lever(s, 0);
    EXPECT_TRUE(t.runTo([&] { return p->m_iState == 0; }));
    t.pressA(s);
    EXPECT_TRUE(t.runTo([&] { return p->m_iState == 0 || m->m_iState >= 6; }));
    EXPECT_EQ(int32_t(p->m_uColumn), column);
}

int32_t columnOf(const cQdUnitPropeRchManager* m, int32_t content, int32_t from) {
    for (int32_t c = 0; c < 8; ++c)
        if (m->m_iContent[(from + c) % 8] == content) return (from + c) % 8;
    return -1;
}

TEST_F(Reach, PropellerReachWonInAPictureColumnAfterAnEmptyOne) {
    cQdUnitPropeRchManager* m = startProp(*this, 1);
    const int32_t empty = columnOf(m, cQdUnitPropeRchManager::CONTENT_EMPTY, 0);
    jumpAt(*this, m, 1, empty);
    EXPECT_EQ(m->m_iState, 5);
    EXPECT_EQ(m->m_bOpened[empty], 1);
    // A second jump there opens nothing.
    jumpAt(*this, m, 1, empty);
    EXPECT_EQ(m->m_iState, 5);
    jumpAt(*this, m, 1, columnOf(m, cQdUnitPropeRchManager::CONTENT_WIN, 0));
    EXPECT_EQ(m->m_iState, 7);
    // Finished only once the character has landed and struck its win pose.
    finishAndKill(m, 1, 1, [&] { EXPECT_EQ(m->m_pPlayer->m_iState, 3); });
}

TEST_F(Reach, PropellerReachLostInTheMissColumnOrByTime) {
    cQdUnitPropeRchManager* m = startProp(*this, 0);
    jumpAt(*this, m, 0, columnOf(m, cQdUnitPropeRchManager::CONTENT_MISS, 0));
    EXPECT_EQ(m->m_iState, 7);
    finishAndKill(m, 0, 0);

    cQdUnitPropeRchManager* n = startProp(*this, 3);
    timer(3)->mTime = 1;
    ASSERT_TRUE(runTo([&] { return n->m_iState == 6; }, 200));
    finishAndKill(n, 3, 0);
}

// ---- the sample content ----

struct ReachWithContent : Reach {
    ReachWithContent() {
        for (const auto& [path, layout] : content::reachLayouts())
            EXPECT_TRUE(rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout))) << path;
        // The lists' sheet first, as the sample effects hold it.
        EXPECT_TRUE(rig.screen.folder.add(content::kSampleEffectTexture, &rTexture::DTI, content::sampleEffectTexture()));
        EXPECT_TRUE(rig.screen.folder.add(content::kSampleEffectAnim, &rEffectAnim::DTI, content::sampleEffectAnim()));
        for (const auto& [path, bytes] : content::reachEffects())
            EXPECT_TRUE(rig.screen.folder.add(path, &rEffectList::DTI, bytes)) << path;
        // Materials need the shader pack, which the rig has not: the models draw nothing here.
        // The characters' first figures and lists come with the party games' writer.
        static const std::vector<content::PartyResource> all = [] {
            std::vector<content::PartyResource> v = content::partyResources();
            for (content::PartyResource& r : content::reachResources()) v.push_back(std::move(r));
            return v;
        }();
        for (const content::PartyResource& r : all)
            if (r.type != &rMaterial::DTI) {
                EXPECT_TRUE(rig.screen.folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
    }
};

TEST_F(ReachWithContent, TheLayoutsHoldEveryAnimationTheGamesPlay) {
    struct Case {
        cUnitGuiEx* gui;
        std::vector<const char*> names;
    };
    auto* column = new cUnitGuiEx;
    nQdReach::startReachGui(column, "QD/reel/gui/re_pro_select", 0, 0x600A);
    const Case cases[] = {
        {add(new cQdGuiFireRchInstruction(0), nQdReach::kStageLine), {"begin", "loop", "end"}},
        {add(new cQdGuiPropeRchInstruction(1), nQdReach::kStageLine), {"begin", "loop", "end"}},
        {add(new cQdGuiPropeRchInfomation(2), nQdReach::kStageLine), {"begin", "loop", "end"}},
        {add(new cQdGuiPropeRchPopWin(3), nQdReach::kStageLine), {"begin", "loop", "end"}},
        {add(column, nQdReach::kStageLine), {"on", "off"}},
    };
    frame();
    for (const Case& c : cases) {
        ASSERT_NE(c.gui->mpResource, nullptr);
        for (const char* n : c.names) EXPECT_NE(c.gui->findAnimInstance(n), nullptr) << n;
    }
    // With its layout the instruction's "begin" takes its frames.
    auto* g = kxCast<cQdGuiFireRchInstruction>(cases[0].gui);
    frames(5);
    EXPECT_EQ(g->m_iState, 1);
    EXPECT_TRUE(runTo([&] { return g->m_iState == 2; }, 60));
}

// The clouds of both kinds bind their lists at their start and float on;
// an opened cloud hides and leaves its puff, with its own list, on the
// effects' line.
TEST_F(ReachWithContent, TheCloudsAndTheirPuffsShowTheirLists) {
    sEffect effects;   // the particles' work memory
    auto* low = add(new cQdEffectPropeRchCloud(0, 0), nQdReach::kEffectLine);
    auto* high = add(new cQdEffectPropeRchCloud(0, 1), nQdReach::kEffectLine);
    frame();
    ASSERT_NE(low->getEffectList(), nullptr);
    ASSERT_NE(high->getEffectList(), nullptr);
    EXPECT_NE(low->getEffectList(), high->getEffectList());
    // The units on the effects' line, compared by address alone: one that
    // ended is gone from it.
    sUnit::MoveLine* line = rig.cab.units.getMoveLine(nQdReach::kEffectLine);
    const auto onLine = [&] {
        std::vector<cUnit*> v;
        for (uint32_t k = 0; k < rig.cab.units.getLineUnitCount(line); ++k) v.push_back(rig.cab.units.getLineUnit(line, k));
        return v;
    };
    const auto has = [](const std::vector<cUnit*>& v, const cUnit* u) { return std::find(v.begin(), v.end(), u) != v.end(); };
    // They float on, built, until opened.
    frames(30);
    for (cQdEffectPropeRchCloud* c : {low, high}) {
        ASSERT_TRUE(has(onLine(), c));
        EXPECT_TRUE(nQdReach::alive(c));
        EXPECT_TRUE(c->hasControl(uBaseEffect::CTRL_BUILT));
    }
    low->m_bOpen = 1;
    frame();
    ASSERT_TRUE(has(onLine(), low));
    EXPECT_EQ(low->m_iState, 2);
    const cQdEffectPropeRchCmnEffect* puff = nullptr;
    for (cUnit* u : onLine())
        if (auto* e = kxCast<cQdEffectPropeRchCmnEffect>(u); e && e != low && e != high) puff = e;
    ASSERT_NE(puff, nullptr);
    EXPECT_NE(puff->getEffectList(), nullptr);
    EXPECT_NE(puff->getEffectList(), low->getEffectList());
    killReachUnits();
    frames(3);
}

TEST_F(ReachWithContent, EnemiesAndCharactersLoadTheirFiguresAndMotions) {
    cQdUnitFireRchManager manager(nullptr, 2, 1);
    auto* big = add(new cQdModelFireRchDekagrumb(&manager, 2), nQdReach::kStageLine);
    auto* small = add(new cQdModelFireRchgrumb(&manager, 2), nQdReach::kStageLine);
    std::vector<cQdModelFireRchPlayer*> fire;
    std::vector<cQdModelPropeRchPlayer*> prop;
    cQdUnitPropeRchManager pm(nullptr, 0, 1, 0);
    for (int32_t s = 0; s < 4; ++s) {
        fire.push_back(add(new cQdModelFireRchPlayer(&manager, s), nQdReach::kPlayerLine));
        prop.push_back(add(new cQdModelPropeRchPlayer(s, &pm), nQdReach::kPlayerLine));
    }
    frame();
    for (uModel* m : std::initializer_list<uModel*>{big, small}) {
        EXPECT_NE(m->mpModel, nullptr);
        EXPECT_NE(m->getMotionList(0), nullptr);
    }
    EXPECT_EQ(big->getMotion(0).mMotionNo, cQdModelFireRchDekagrumb::kMotionWalk);
    EXPECT_EQ(small->getMotion(0).mMotionNo, cQdModelFireRchgrumb::kMotionWalk);
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NE(fire[s]->mpModel, nullptr);
        EXPECT_NE(prop[s]->mpModel, nullptr);
        // The standing motions of both games are in the lists.
        EXPECT_EQ(fire[s]->getMotion(0).mMotionNo, s == 0 || s == 2 ? 1 : 2);
        EXPECT_EQ(prop[s]->getMotion(0).mMotionNo, cQdModelPropeRchPlayer::MOTION_FRONT);
        // The propeller is the one joint the motions leave alone.
        ASSERT_NE(prop[s]->getJointByNo(3), nullptr);
        EXPECT_EQ(prop[s]->getJointByNo(3)->mAttr & 1, 1);
    }
    killReachUnits();
    frames(3);
}

} // namespace
