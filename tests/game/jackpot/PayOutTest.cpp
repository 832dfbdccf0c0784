// The JP pay-out: its spawn rule against golden sequences, every amount
// ending with its sum paid, one credit across kills at seeded frames and
// at every frame around the credit and the end of the show, an early stop
// in each phase paying what the show would have, and stored blocks from
// the SRAM brought into range.
#include "engine/collision/KxRandom.h"
#include "tests/game/jackpot/PayOutRig.h"
#include "tests/support/RunCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using payrig::PayOut;

// ---- the spawn rule ----

struct GoldenSpawn {
    uint32_t kind, medals;
    int32_t lane;
    uint32_t next, frame;
};
struct GoldenRun {
    uint32_t total;
    std::vector<GoldenSpawn> spawns;
};
const GoldenRun kSpawnGolden[] = {
#include "tests/game/jackpot/pay_spawn_golden.inc"
};

// The script's object lives: a lane object is over 90 frames after its
// spawn, a shower's coins 150 frames after theirs.
std::vector<GoldenSpawn> stepPaySpawns(uint32_t total) {
    KxRandom r;
    r.x = 0x1234567;
    r.y = 0x89ABCDE;
    r.z = 0x2468ACE;
    r.w = 0x13579BD;
    QdJpPayBlock b;
    b.payTotal = total;
    std::vector<std::pair<uint32_t, int32_t>> objects;
    std::vector<uint32_t> showers;
    uint32_t lanes = 0;
    float stateTime = 0.0f, nextTime = 0.0f;
    const float dt = 1.0f / 30.0f;
    std::vector<GoldenSpawn> out;
    for (uint32_t frame = 0; frame < 60000; ++frame) {
        for (size_t i = 0; i < objects.size();) {
            if (objects[i].first > frame) {
                ++i;
                continue;
            }
            lanes &= ~(1u << objects[i].second);
            objects.erase(objects.begin() + long(i));
        }
        std::erase_if(showers, [&](uint32_t e) { return e <= frame; });
        stateTime += dt;
        const uint32_t freeCoins = 120 - 30 * uint32_t(showers.size());
        if (jpPaySpawnDue(b, stateTime, nextTime, uint32_t(objects.size()), freeCoins)) {
            const QdJpPaySpawn s = decideJpPaySpawn(b, r, lanes);
            if (s.kind == QdJpPaySpawn::SHOWER) {
                showers.push_back(frame + 150);
            } else {
                lanes |= 1u << s.lane;
                objects.push_back({frame + 90, s.lane});
            }
            out.push_back({uint32_t(s.kind), s.medals, s.lane, uint32_t(s.nextTime), frame});
            stateTime = 0.0f;
            nextTime = s.nextTime;
        }
        if (b.payHandedOut >= b.payTotal && b.redMode != 1 && objects.empty() && showers.empty()) break;
    }
    return out;
}

TEST(PaySpawns, SequencesFollowTheRuleFrameByFrame) {
    for (const GoldenRun& g : kSpawnGolden) {
        SCOPED_TRACE(g.total);
        const std::vector<GoldenSpawn> got = stepPaySpawns(g.total);
        ASSERT_EQ(got.size(), g.spawns.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, g.spawns[i].kind);
            EXPECT_EQ(got[i].medals, g.spawns[i].medals);
            EXPECT_EQ(got[i].lane, g.spawns[i].lane);
            EXPECT_EQ(got[i].next, g.spawns[i].next);
            EXPECT_EQ(got[i].frame, g.spawns[i].frame);
        }
        uint32_t handed = 0, red = 0;
        for (const GoldenSpawn& s : got) {
            handed += s.medals;
            red += s.kind == QdJpPaySpawn::RED ? 1 : 0;
        }
        EXPECT_EQ(handed, g.total);
        EXPECT_EQ(red, 8u);
    }
}

TEST(PaySpawns, AShowerCoinsLieAcrossTheFloorAndLanesNeverHoldTwo) {
    KxRandom r(77);
    QdJpPayBlock b;
    b.payTotal = 600;
    const QdJpPaySpawn first = decideJpPaySpawn(b, r, 0);
    ASSERT_EQ(first.kind, QdJpPaySpawn::SHOWER);   // the first of at least 30 is a shower
    for (uint32_t k = 0; k < 30; ++k) {
        EXPECT_GE(first.coins[k].x, -165.0f + 11.0f * float(k));
        EXPECT_LE(first.coins[k].x, -165.0f + 11.0f * float(k + 1));
        EXPECT_GE(first.coins[k].y, 200.0f);
        EXPECT_LE(first.coins[k].y, 300.0f);
    }
    // Six lanes held: the seventh is drawn whatever the draws.
    for (int32_t free = 0; free < 7; ++free) {
        QdJpPayBlock c;
        c.payTotal = 10;
        c.spawnCount = 1;
        const QdJpPaySpawn s = decideJpPaySpawn(c, r, 0x7Fu & ~(1u << free));
        EXPECT_EQ(s.lane, free);
    }
    // Seven live objects, or a coin list without room for a shower, wait.
    EXPECT_FALSE(jpPaySpawnDue(b, 5.0f, 1.0f, 7, 120));
    EXPECT_FALSE(jpPaySpawnDue(b, 5.0f, 1.0f, 0, 29));
    EXPECT_TRUE(jpPaySpawnDue(b, 5.0f, 1.0f, 6, 30));
}

// Resumed after every medal went out, the red run still spawns.
TEST(PaySpawns, TheRedRunGoesOnWithNothingLeftToHandOut) {
    QdJpPayBlock b;
    b.payTotal = b.payHandedOut = 100;
    b.redMode = 1;
    b.redSpawned = 3;
    b.spawnCount = 9;
    EXPECT_TRUE(jpPaySpawnDue(b, 2.0f, 1.0f, 0, 120));
    KxRandom r(5);
    EXPECT_EQ(decideJpPaySpawn(b, r, 0).kind, QdJpPaySpawn::RED);
    b.redMode = 2;
    EXPECT_FALSE(jpPaySpawnDue(b, 2.0f, 1.0f, 0, 120));
}

// ---- the lamp pattern ----

TEST(PayLamps, TheFiftySixStepsLightStartBetAndBoth) {
    // Bit 0 start, bit 1 BET, from the pattern's text.
    std::vector<uint32_t> want(56, 0);
    for (uint32_t s : {0u, 2u, 8u, 10u}) want[s] = 1;
    for (uint32_t s : {4u, 6u, 12u, 14u}) want[s] = 2;
    for (uint32_t s = 16; s <= 38; s += 2) want[s] = (s - 16) % 4 == 0 ? 1 : 2;
    for (uint32_t s = 40; s <= 54; s += 2) want[s] = 3;
    for (uint32_t s = 0; s < 56; ++s) EXPECT_EQ(cQdUnitSubAreaJpPay::lampStep(s), want[s]) << s;
}

// ---- the box's hand-over ----

TEST(PayBox, ABoxHandsOverWithAShortOpeningAndOpensEarlyWhenTouched) {
    for (float opening : {45.0f, 20.0f, 0.0f}) {
        SCOPED_TRACE(opening);
        cQdUnitJpPayObjectTBox box(0, 3, 30);
        box.mOpenLength = opening;
        box.start();
        int frames = 0;
        for (; frames < 600 && box.mState < 7; ++frames) box.move();
        EXPECT_EQ(box.mCountPending, 1);
        EXPECT_EQ(box.mState, 7u);
    }
}

// ---- touches ----

// One frame as the game runs it: the units move, then the contact pass.
void payTouchFrame(sCollision& c, std::initializer_list<cUnit*> units) {
    c.beginFrame();
    for (cUnit* u : units) u->move();
    c.update();
    c.finishContacts();
}

struct PayTouchCase {
    int32_t playerStation;
    float dx, dy;   // the character from the coin's lane, its feet from the floor
    bool touched;
};

TEST(PayTouch, TheCapsuleTouchesItsOwnStationsSpheresInTheContactPass) {
    // The coin's radius 7 and the capsule's 6 reach 13; the capsule runs 25 up
    // from the feet at depth 500, the coin's touch point lies at 502.
    const PayTouchCase cases[] = {{3, 0, 0, true},    {3, 12.5f, 0, true},  {3, -13.5f, 0, false},
                                  {3, 0, -37, true},  {3, 0, -39, false},   {3, 0, 14, false},
                                  {2, 0, 0, false},   {0, 0, 0, false}};
    std::unique_ptr<sCollision> collision{new sCollision};
    for (const PayTouchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playerStation << " " << c.dx << " " << c.dy);
        cQdModelJpPayPlayer player(c.playerStation);
        player.start();
        player.mX = cQdUnitJpPayObjectBase::kLaneX[2] + c.dx;
        player.mY = c.dy;
        cQdUnitJpPayObjectCoin coin(3, 2, true);
        coin.start();
        // The first move shows the coin and arms it; the pass between
        // marks it, and the next move reads the mark.
        payTouchFrame(*collision, {&coin, &player});
        EXPECT_EQ(coin.mTouched, 0);
        payTouchFrame(*collision, {&coin, &player});
        EXPECT_EQ(coin.mTouched, c.touched ? 1 : 0);
        EXPECT_EQ(coin.mCountPending, c.touched ? 1 : 0);
    }
}

TEST(PayTouch, WithoutAContactPassNothingIsTouched) {
    cQdModelJpPayPlayer player(3);
    player.start();
    player.mX = cQdUnitJpPayObjectBase::kLaneX[2];
    cQdUnitJpPayObjectCoin coin(3, 2, false);
    coin.start();
    for (int i = 0; i < 5; ++i) {
        coin.move();
        player.move();
    }
    EXPECT_EQ(coin.mTouched, 0);
}

// ---- the blocks from the SRAM ----

void putPayBlockWord(uint8_t* b, uint32_t i, uint32_t v) { std::memcpy(b + 4 * i, &v, 4); }

TEST(PayBlock, RestoredValuesAreBroughtIntoRange) {
    KxRandom r(2024);
    for (int i = 0; i < 4000; ++i) {
        uint8_t bytes[QdJpPayBlock::kBytes];
        for (uint8_t& c : bytes) c = uint8_t(r.next());
        // Small values too, where the limits lie.
        for (uint32_t w = 0; w < 13; ++w)
            if (r.next() & 1) putPayBlockWord(bytes, w, r.next() % 12000);
        const QdJpPayBlock b = QdJpPayBlock::read(bytes);
        ASSERT_LE(b.phase, 4u);
        ASSERT_LE(b.payTotal, 9999u);
        ASSERT_LE(b.payCounted, b.payTotal);
        ASSERT_LE(b.payPending, b.payTotal - b.payCounted);
        ASSERT_GE(b.payHandedOut, b.payCounted + b.payPending);
        ASSERT_LE(b.payHandedOut, b.payTotal);
        ASSERT_LE(b.redSpawned, 8u);
        ASSERT_LE(b.redCaught, 8u);
        ASSERT_LE(b.redMode, 4u);
        ASSERT_LE(b.keyState, 3u);
        ASSERT_LE(b.keyKind, 1u);
        ASSERT_LE(b.paySum(), 9999u);
        uint8_t again[QdJpPayBlock::kBytes];
        b.write(again);
        const QdJpPayBlock c = QdJpPayBlock::read(again);
        ASSERT_EQ(std::memcmp(&b, &c, sizeof b), 0);
    }
}

// ---- whole pay-outs ----

void expectPayPaidOnce(PayOut& p) {
    const uint32_t sum = p.expectedSum();
    EXPECT_EQ(p.cab.sat().mCredit[3], p.credit0 + sum);
    const bool key = p.keySeen != 0;
    const cQdUnitSubAreaJpPay* none = p.pay();
    EXPECT_EQ(none, nullptr);
    uint32_t stepsNow = p.cab.sat().mKeys[3][0] + p.cab.sat().mKeys[3][1];
    EXPECT_EQ(stepsNow, uint32_t(p.steps0[0] + p.steps0[1] + (key ? 1 : 0)));
    EXPECT_EQ(p.cab.mgr(3).countPhaseHistory(), p.history0 + (key ? 2 : 1));
    EXPECT_EQ(p.payRows(), 1u);
}

struct PayWholeCase {
    uint32_t total, kind;
    payrig::Player player;
};

class PayWhole : public testing::TestWithParam<PayWholeCase> {};

TEST_P(PayWhole, EveryAmountEndsAndIsCreditedOnce) {
    const PayWholeCase c = GetParam();
    gRandom.setSeed(c.total + 11);
    PayOut p(c.total, c.kind, c.player);
    p.enter();
    ASSERT_TRUE(p.runTo([&] { return p.pay() != nullptr; }, 400));
    ASSERT_TRUE(p.runToEnd());
    if (c.player == payrig::CATCH_ALL) {
        EXPECT_EQ(p.redSeen.size(), 8u);
        EXPECT_EQ(p.keySeen, 1);
    } else {
        EXPECT_TRUE(p.redSeen.empty());
    }
    expectPayPaidOnce(p);
}

INSTANTIATE_TEST_SUITE_P(Amounts, PayWhole,
                         testing::Values(PayWholeCase{0, 0, payrig::CATCH_NOTHING}, PayWholeCase{1, 1, payrig::CATCH_ALL},
                                         PayWholeCase{29, 0, payrig::CATCH_ALL}, PayWholeCase{30, 1, payrig::CATCH_NOTHING},
                                         PayWholeCase{31, 0, payrig::CATCH_ALL}, PayWholeCase{250, 1, payrig::CATCH_ALL},
                                         PayWholeCase{250, 0, payrig::CATCH_NOTHING}));

// ---- kills ----

// One pay-out played to the last of the frames (ascending), forked after
// each: the copy is killed there, started again and plays to the end.
void payKillCopies(uint32_t total, payrig::Player who, const std::vector<uint32_t>& at, uint32_t seed) {
    const runcopy::SteppedSound sound;
    gRandom.setSeed(seed);
    PayOut p(total, 0, who);
    p.enter();
    for (const uint32_t a : at) {
        ASSERT_TRUE(p.runTo([&] { return p.frameCount >= a; }, 30000));
        const std::string what = testing::PrintToString(who) + ", killed after frame " + std::to_string(a);
        runcopy::inCopy([&] {
            SCOPED_TRACE(what);
            p.killAndRestart();
            ASSERT_TRUE(p.runTo([&] { return p.done(); }, 30000));
            expectPayPaidOnce(p);
        }, what);
    }
}

// The frames at which the stored phase changed in an uncut pay-out.
std::vector<uint32_t> payPhaseFrames(uint32_t total, payrig::Player who, uint32_t seed) {
    const runcopy::SteppedSound sound;   // as the runs it times
    gRandom.setSeed(seed);
    PayOut p(total, 0, who);
    p.enter();
    std::vector<uint32_t> out;
    uint32_t last = 99;
    p.runTo([&] {
        if (const cQdUnitSubAreaJpPay* s = p.pay(); s && s->mBlock.phase != last) {
            last = s->mBlock.phase;
            out.push_back(p.frameCount);
        }
        return p.done();
    });
    out.push_back(p.frameCount);
    return out;
}

TEST(PayKill, AKillAtSeededFramesNeitherLosesNorRepeatsThePayOut) {
    KxRandom r(31);
    std::vector<uint32_t> at[2];
    for (int i = 0; i < 14; ++i) at[i & 1].push_back(20 + r.next() % 900);
    for (int k = 0; k < 2; ++k) {
        std::sort(at[k].begin(), at[k].end());
        payKillCopies(250, k ? payrig::CATCH_ALL : payrig::CATCH_NOTHING, at[k], 7);
    }
}

TEST(PayKill, AKillAtEveryFrameAroundEachPhaseChange) {
    for (payrig::Player who : {payrig::CATCH_ALL, payrig::CATCH_NOTHING}) {
        const std::vector<uint32_t> changes = payPhaseFrames(40, who, 9);
        std::vector<uint32_t> at;
        for (uint32_t c : changes)
            for (uint32_t d = 0; d < 3; ++d) at.push_back(c + d > 1 ? c + d - 1 : 1);
        std::sort(at.begin(), at.end());
        payKillCopies(40, who, at, 9);
    }
}

// ---- early stops ----

struct PayStopCase {
    uint32_t phase;   // the stored phase at the stop
    payrig::Player player;
};

class PayStop : public testing::TestWithParam<PayStopCase> {};

TEST_P(PayStop, AStopPaysWhatTheShowWouldAndARestartNothingMore) {
    const PayStopCase c = GetParam();
    gRandom.setSeed(21);
    PayOut p(60, 0, c.player);
    p.enter();
    ASSERT_TRUE(p.runTo([&] { const cQdUnitSubAreaJpPay* s = p.pay(); return s && s->mBlock.phase >= c.phase && s->mMainPhase; }));
    cQdUnitSubAreaJpPay* s = p.pay();
    ASSERT_EQ(s->mBlock.phase, c.phase);
    s->mFinishRequest = 1;
    p.frame();
    EXPECT_EQ(s->mBlock.phase, 4u);
    // The red coins seen caught so far pay; the key only when it was seen caught.
    const uint16_t credit = p.cab.sat().mCredit[3];
    EXPECT_EQ(credit, p.credit0 + p.expectedSum());
    p.killAndRestart();
    ASSERT_TRUE(p.runToEnd());
    expectPayPaidOnce(p);
}

INSTANTIATE_TEST_SUITE_P(Phases, PayStop,
                         testing::Values(PayStopCase{0, payrig::CATCH_NOTHING}, PayStopCase{1, payrig::CATCH_ALL},
                                         PayStopCase{2, payrig::CATCH_ALL}, PayStopCase{3, payrig::CATCH_ALL},
                                         PayStopCase{2, payrig::CATCH_NOTHING}));

} // namespace
