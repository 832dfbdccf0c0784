// The propeller chance game: its pattern draw and table against
// propeller_golden.py, the resume block, and the game at station 0 on the
// main area's rig (a fresh or stored game, code 8, with the reel's block
// pushed beneath): a jump touches the coins of its lane, the POW block
// drops the rest for the second timer, and the medals are paid once, also
// across a kill of the game program. The ledger is the test's own: coins
// seen collected against the credit and the history rows.
#include "content/PropellerGameContent.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "engine/scene/rMaterial.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/QdPropellerRules.h"
#include "game/chance/cQdUnitChancePropellerUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "tests/game/jackpot/ChanceRig.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace proptest {

constexpr uint32_t kStation = 0;

struct DrawRow {
    uint32_t state[4];
    uint32_t patterns[8];
};
constexpr DrawRow kDraws[] = {
#include "tests/game/jackpot/propeller_draw_golden.inc"
};

struct JumpRow {
    uint32_t pattern, lane, coins;
    bool pow;
};
constexpr JumpRow kJumps[] = {
#include "tests/game/jackpot/propeller_jump_golden.inc"
};

struct PropellerGame : chancerig::Device {
    mainrig::MainRig rig{true, false};
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = chancerig::attachCollision(cab);
    uint16_t credit0 = 20;
    uint32_t history0 = 0;
    float pool0 = 0.0f;
    int32_t tick = 0;
    bool pressA = true;

    PropellerGame() {
        static const std::vector<content::PartyResource> files = content::propellerGameResources();
        chancerig::addFiles(rig, files);
    }
    ~PropellerGame() { cab.collision = nullptr; }
    PropellerGame(const PropellerGame&) = delete;
    PropellerGame& operator=(const PropellerGame&) = delete;

    void enter(const chprop::Resume* stored = nullptr, const uint8_t* raw = nullptr) {
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        history0 = cab.mgr(kStation).countPhaseHistory();
        pool0 = cab.sat().mWaveStock[kStation];
        uint8_t* b = chancerig::handOver(kStation, 8);
        if (stored || raw) {
            b[qdresume::kBlockCreated] = 1;
            if (stored) stored->write(b + qdresume::kBlockState);
            else std::memcpy(b + qdresume::kBlockState, raw, chprop::Resume::kSize);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaChancePropeller* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaChancePropeller>(m->mSubArea[kStation]) : nullptr;
    }
    cQdUnitChancePropellerPlayer* player() const { return game() ? game()->mpPlayer : nullptr; }
    cQdUnitChancePropellerCoinManager* coins() const { return game() ? game()->mpCoins : nullptr; }
    bool done() const { return rig.main() && !game() && rig.onReel(kStation); }
    int32_t credit() const { return cab.sat().mCredit[kStation]; }
    uint32_t rows() const { return cab.mgr(kStation).countPhaseHistory() - history0; }

    // A for a frame every 16 (it skips the explanation and starts the jump).
    void frame() {
        const bool press = pressA && (++tick % 16) == 0;
        if (press) {
            rig.hold(kStation, {mainrig::A});
            rig.edges->mPress[kStation] |= 1u << mainrig::A;
        } else {
            rig.hold(kStation, {});
            if ((tick % 16) == 1) rig.edges->mRelease[kStation] |= 1u << mainrig::A;
        }
        rig.frame();
    }
    bool runTo(const std::function<bool()>& f, int n = 3000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        frame();
        frame();
    }
    // Prepared: the coins hang and the player waits for its start.
    bool ready() const {
        const cQdUnitChancePropellerPlayer* p = player();
        return p && p->mState >= 1 && coins() && coins()->mCoinCount > 0;
    }
};

} // namespace proptest

using proptest::PropellerGame;

TEST(PropellerRules, PatternDrawsFollowTheAdvancingOffset) {
    for (const proptest::DrawRow& row : proptest::kDraws) {
        KxRandom r;
        r.x = row.state[0];
        r.y = row.state[1];
        r.z = row.state[2];
        r.w = row.state[3];
        chprop::resetRandomScaledOffset();
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(cQdUnitChancePropellerCoinManager::choosePattern(r), row.patterns[i]) << i;
            EXPECT_EQ(chprop::randomScaledOffset(), (3 * (i + 1)) % 16);
        }
    }
}

// Every row weighs 25 of 1000: over 10^5 draws each count lies within five
// standard deviations of 2500; the scaled draw stays in [0, x) at any scale.
TEST(PropellerRules, DrawWeightsHoldOverManyDraws) {
    KxRandom r(87);
    chprop::resetRandomScaledOffset();
    uint32_t counts[chprop::kPatterns] = {};
    constexpr uint32_t kDrawsN = 100000;
    for (uint32_t i = 0; i < kDrawsN; ++i) ++counts[cQdUnitChancePropellerCoinManager::choosePattern(r)];
    const double sd = std::sqrt(kDrawsN * 0.025 * 0.975);
    for (uint32_t p = 0; p < chprop::kPatterns; ++p) EXPECT_NEAR(double(counts[p]), kDrawsN * 0.025, 5 * sd) << p;
    for (float x : {1e-3f, 0.5f, 1.0f, 140.0f, 1000.0f}) {
        float top = 0.0f;
        for (int i = 0; i < 2000; ++i) {
            const float v = chprop::drawRandomScaled(r, x);
            ASSERT_GE(v, 0.0f);
            ASSERT_LT(v, x);
            top = std::max(top, v);
        }
        EXPECT_GT(top, 0.9f * x);
    }
}

TEST(PropellerRules, PatternsPlacesAndMirror) {
    const uint32_t kCoins[chprop::kPatterns] = {21, 21, 20, 20, 20, 20, 18, 18, 20, 20, 21, 20, 20, 21, 18, 21, 19, 18, 19, 18,
                                               18, 19, 16, 16, 17, 16, 17, 17, 16, 17, 16, 15, 20, 19, 19, 20, 19, 20, 16, 16};
    for (uint32_t p = 0; p < chprop::kPatterns; ++p) {
        SCOPED_TRACE(p);
        const chprop::Pattern& row = chprop::pattern(p);
        EXPECT_EQ(row.weight, 25u);
        EXPECT_EQ(chprop::coinsIn(row.coins), kCoins[p]);
        EXPECT_EQ(chprop::coinsIn(row.pow), 1u);
        EXPECT_EQ(row.pow % 64 == 0 ? 0u : (row.pow & 0x1041041041ull) ? 0u : 1u, 0u);   // row 0 only
        EXPECT_EQ(chprop::mirrorMask(chprop::mirrorMask(row.coins)), row.coins);
        EXPECT_EQ(chprop::powLane(p, 1), 5 - chprop::powLane(p, 0));
        for (uint32_t lane = 0; lane < 6; ++lane)
            EXPECT_EQ(chprop::coinsInLane(chprop::coinMask(p, 3), lane), chprop::coinsInLane(chprop::coinMask(p, 2), 5 - lane));
    }
    EXPECT_STREQ(chprop::pattern(0).name, "GroupA Pat1");
    EXPECT_STREQ(chprop::pattern(39).name, "GroupE' Pat8");
    EXPECT_EQ(chprop::powLane(0, 0), 0u);
    EXPECT_EQ(chprop::powLane(0, 1), 5u);
    // A number out of the table counts as the first row.
    for (uint32_t bad : {40u, 41u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(chprop::validPattern(bad), 0u);
        EXPECT_EQ(&chprop::pattern(bad), &chprop::pattern(0));
    }
    const float lanesLeft[6] = {-250, -216, -182, -148, -114, -80};
    for (uint32_t l = 0; l < 6; ++l) {
        EXPECT_FLOAT_EQ(chprop::laneX(0, l), lanesLeft[l]);
        EXPECT_FLOAT_EQ(chprop::laneX(2, l), lanesLeft[l]);
        EXPECT_FLOAT_EQ(chprop::laneX(1, l), lanesLeft[l] + 330.0f);
        EXPECT_FLOAT_EQ(chprop::rowY(l), 145.0f - 16.0f * float(l));
    }
}

// Any stored block comes back as a game can reach it: a phase above 14 is
// 14, a pattern of 40 or more is 0; the rest as stored.
TEST(PropellerRules, ResumeBlocksComeBackInRange) {
    std::mt19937 rnd(8);
    for (int i = 0; i < 5000; ++i) {
        uint8_t bytes[chprop::Resume::kSize];
        for (uint8_t& b : bytes) b = uint8_t(rnd());
        if (i % 3 == 0) bytes[1] = bytes[2] = bytes[3] = 0;
        if (i % 5 == 0) bytes[5] = bytes[6] = bytes[7] = 0;
        uint32_t phase, pattern;
        std::memcpy(&phase, bytes, 4);
        std::memcpy(&pattern, bytes + 4, 4);
        const chprop::Resume r = chprop::Resume::read(bytes);
        EXPECT_EQ(r.phase, std::min(phase, 14u));
        EXPECT_EQ(r.pattern, pattern < 40 ? pattern : 0u);
    }
    chprop::Resume w;
    w.phase = 9;
    w.pattern = 33;
    uint8_t bytes[chprop::Resume::kSize];
    w.write(bytes);
    const chprop::Resume r = chprop::Resume::read(bytes);
    EXPECT_EQ(r.phase, 9u);
    EXPECT_EQ(r.pattern, 33u);
}

// The property shows the pattern as the builders take it.
TEST(PropellerRules, ThePatternPropertyCountsAnOutOfTableNumberAsTheFirst) {
    cQdUnitSubAreaChancePropeller sub(0, {});
    EXPECT_STREQ(sub.patternName(), "None");
    KxPropertyList list;
    sub.createPropertyList(&list);
    KxPropertyNode* n = list.findByName("パターン番号(0-39)");
    ASSERT_NE(n, nullptr);
    sub.mPattern = 57;
    EXPECT_EQ(n->getU32(), 0u);
    n->setU32(12);
    EXPECT_EQ(sub.mPattern, 12u);
    n->setU32(40);
    EXPECT_EQ(sub.mPattern, 0u);
    std::unique_ptr<cQdUnitSubAreaChancePropeller> restored{cQdUnitSubAreaChancePropeller::restore(nullptr, 0)};
    EXPECT_EQ(restored->mPattern, 0u);
}

// A straight jump from each lane the script tried: the coins of the lane
// within reach are collected, and the POW block is reached from its lane.
TEST(PropellerGame, AJumpTouchesTheCoinsOfItsLane) {
    PropellerGame g;
    g.pressA = false;
    for (const proptest::JumpRow& row : proptest::kJumps) {
        SCOPED_TRACE(testing::Message() << "pattern " << row.pattern << " lane " << row.lane);
        chprop::Resume b;
        b.phase = 1;
        b.pattern = row.pattern;
        mainrig::killGameProgram(g.rig, &cQdAreaMain::DTI);
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.ready(); }, 200));
        cQdUnitChancePropellerPlayer* p = g.player();
        cQdUnitChancePropellerCoinManager* c = g.coins();
        EXPECT_EQ(c->mPattern, row.pattern);
        p->mLane = p->mTargetLane = row.lane;
        p->mPos.x = chprop::laneX(0, row.lane);
        p->mState = 2;
        p->mInputFlags = 3;
        p->mTimeOut = 1;
        ASSERT_TRUE(g.runTo([&] { return p->mState == 5 || p->mState >= 8; }, 200));
        g.rig.frames(6);
        EXPECT_EQ(c->mCollected, row.coins);
        EXPECT_EQ(bool(c->mPowHit), row.pow);
        EXPECT_EQ(p->mState == 5 || p->mState == 6, row.pow);
    }
}

// A fresh game at station 0 (the player stands in lane 2 and jumps when A
// is pressed): one award of what the coin manager counted, one history
// row, the pool lowered by the medals less 6, one play in the statistics.
TEST(PropellerGame, AFreshGamePaysTheCoinsItTouchedOnce) {
    uint32_t total = 0;
    for (uint32_t seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        gRandom.setSeed(seed);
        PropellerGame g;
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.ready(); }, 200));
        uint32_t seen = 0, at13 = 0;
        const uint32_t pattern = g.coins()->mPattern;
        EXPECT_EQ(g.game()->mPattern, pattern);
        ASSERT_TRUE(g.runTo([&] {
            if (g.coins()) seen = g.coins()->mCollected;
            if (g.game() && g.game()->mPhase >= 13 && !at13) at13 = g.game()->mWon + 1;
            if (g.game() && g.game()->mPhase < 13) {
                EXPECT_EQ(g.credit(), int32_t(g.credit0));
            }
            return g.done();
        }, 4000));
        ASSERT_GT(at13, 0u);
        EXPECT_EQ(at13 - 1, seen);
        EXPECT_EQ(g.credit() - int32_t(g.credit0), int32_t(seen));
        EXPECT_EQ(g.rows(), 1u);
        EXPECT_FLOAT_EQ(g.pool0 - g.cab.sat().mWaveStock[proptest::kStation], float(seen) - 6.0f);
        total += seen;
    }
    // The jumps touch coins.
    EXPECT_GT(total, 0u);
}

// The station's camera shows the six lanes (34 apart from x -250) right
// under their arrows, the coins' bottom row (y 65, a coin 6 high) above the
// arrows, the character's head (y 30) under them, and the ground and the
// clouds' upper row (y 155) on the screen.
TEST(PropellerGame, TheCameraShowsTheLanesUnderTheirArrows) {
    PropellerGame g;
    chancerig::ScreenDrawOn screen(g.rig, *g.cameras);
    g.pressA = false;
    g.enter();
    ASSERT_TRUE(g.runTo([&] {
        const cQdUnitChancePropellerPlayer* p = g.player();
        return g.ready() && p->mpArrows && p->mpArrows->mpArrows[5] && g.game()->mCamerasBound == 3;
    }, 600));
    for (uint32_t lane = 0; lane < 6; ++lane) {
        SCOPED_TRACE(lane);
        const cUnitGuiEx* arrow = g.player()->mpArrows->mpArrows[lane];
        const float x = -250.0f + 34.0f * float(lane);
        float sx = 0, coins = 0, head = 0, ground = 0, clouds = 0;
        ASSERT_TRUE(chancerig::stationScreenPoint(0, x, 65.0f - 6.0f, &sx, &coins));
        EXPECT_NEAR(sx, arrow->mPosition.x, 1.0f);
        chancerig::stationScreenPoint(0, x, 30.0f, &sx, &head);
        chancerig::stationScreenPoint(0, x, 0.0f, &sx, &ground);
        chancerig::stationScreenPoint(0, x, 155.0f, &sx, &clouds);
        EXPECT_LT(coins, arrow->mPosition.y - 10.0f);
        EXPECT_GT(head, arrow->mPosition.y + 10.0f);
        EXPECT_LT(ground, 540.0f);
        EXPECT_GT(clouds, 0.0f);
    }
}

// Pattern 2 has its POW block over lane 2: the jump from the start lane
// hovers under it, the coins drop, the second timer starts at 15 seconds,
// the coins blink from 5 seconds on, and the result pays every coin
// collected, at least those of the jump.
TEST(PropellerGame, APowHitDropsTheCoinsForTheSecondTimer) {
    gRandom.setSeed(9);
    PropellerGame g;
    chprop::Resume b;
    b.phase = 1;
    b.pattern = 2;
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 7; }, 3000));
    cQdUnitSubAreaChancePropeller* sub = g.game();
    const uint32_t jump = chprop::coinsInLane(chprop::coinMask(2, 0), 2);
    EXPECT_EQ(sub->mpPlayer->mLane, 2u);
    ASSERT_TRUE(g.runTo([&] { return sub->mPhase == 8; }, 600));
    EXPECT_EQ(sub->mpCoins->mState, 2u);
    const cQdUnitStTimer* t = g.cab.mgr(proptest::kStation).mTimer;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mTime, 15);
    ASSERT_TRUE(g.runTo([&] { return sub->mPhase == 10; }, 600));
    EXPECT_EQ(sub->mpPlayer->mState, 7u);
    EXPECT_EQ(sub->mpPlayer->mInputFlags, 1u);
    int32_t blinkAt = -1;
    ASSERT_TRUE(g.runTo([&] {
        if (blinkAt < 0 && sub->mBlinkStarted) blinkAt = t->mTime;
        return sub->mPhase >= 12;
    }, 900));
    EXPECT_EQ(blinkAt, 5);
    EXPECT_GE(sub->mpCoins->mCollected, jump);
    EXPECT_GE(sub->mWonAtJumpEnd, jump - 1);
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 900));
    EXPECT_GE(g.credit() - int32_t(g.credit0), int32_t(jump));
    EXPECT_EQ(g.rows(), 1u);
}

// The game program killed at each phase change and at a few random frames,
// then started again on the same records: one award, one history row, the
// credit up by what the paying life counted; from phase 13 on, the first
// life's medals and nothing more.
TEST(PropellerGame, AKillAtAnyPointPaysOnce) {
    std::mt19937 rnd(87);
    struct Cut {
        uint32_t phase;
        int32_t extra;
    };
    std::vector<Cut> cuts;
    for (uint32_t phase : {1u, 4u, 5u, 7u, 8u, 10u, 12u, 13u, 14u}) cuts.push_back({phase, 0});
    for (int i = 0; i < 2; ++i) cuts.push_back({1, int32_t(rnd() % 700)});
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(testing::Message() << "phase " << cut.phase << " +" << cut.extra);
        gRandom.setSeed(cut.phase * 7 + uint32_t(cut.extra));
        PropellerGame g;
        chprop::Resume b;
        b.phase = 1;
        b.pattern = 2;
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.done() || (g.game() && g.game()->mPhase >= cut.phase); }, 3000));
        for (int i = 0; i < cut.extra && !g.done(); ++i) g.frame();
        const bool paid = g.game() && g.game()->mPhase >= 13;
        const int32_t firstLife = g.credit() - int32_t(g.credit0);
        uint32_t seen = 0;
        g.killAndRestart();
        ASSERT_TRUE(g.runTo([&] {
            if (g.coins() && g.game()->mPhase < 13) seen = g.coins()->mCollected;
            return g.done();
        }, 4000));
        const int32_t gain = g.credit() - int32_t(g.credit0);
        EXPECT_EQ(g.rows(), 1u);
        if (paid) {
            EXPECT_EQ(gain, firstLife);
        } else {
            EXPECT_EQ(gain, int32_t(seen));
        }
    }
}

// The area's interrupt ends the game at once, with nothing paid or recorded.
TEST(PropellerGame, AnInterruptEndsWithoutAnAward) {
    for (uint32_t phase : {1u, 5u, 10u}) {
        SCOPED_TRACE(phase);
        PropellerGame g;
        chprop::Resume b;
        b.phase = 1;
        b.pattern = 2;
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= phase; }, 3000));
        g.game()->mFinishRequest = 1;
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 600));
        EXPECT_EQ(g.credit(), int32_t(g.credit0));
        EXPECT_EQ(g.rows(), 0u);
    }
}

// Stored blocks of any bytes: each game ends, and a restored phase of 13
// or more (a huge one counts as 14) pays nothing.
TEST(PropellerGame, AnyStoredBlockEnds) {
    std::mt19937 rnd(3);
    const uint32_t phases[] = {13, 14, 15, 0xFFFFFFFFu, 3, 11};
    for (uint32_t phase : phases) {
        SCOPED_TRACE(phase);
        uint8_t raw[chprop::Resume::kSize];
        const uint32_t pattern = rnd();
        std::memcpy(raw, &phase, 4);
        std::memcpy(raw + 4, &pattern, 4);
        PropellerGame g;
        g.enter(nullptr, raw);
        ASSERT_TRUE(g.runTo([&] {
            if (g.coins()) {
                EXPECT_LT(g.coins()->mPattern, chprop::kPatterns);
            }
            return g.done();
        }, 3000));
        EXPECT_EQ(g.rows(), phase >= 13 ? 0u : 1u);
        if (phase >= 13) {
            EXPECT_EQ(g.credit(), int32_t(g.credit0));
        }
    }
}
