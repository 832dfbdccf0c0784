// The lottery's battle with the contact pass running: the fireballs hit
// the boss and the paying hits are credited on the emulated card. The
// test's ledger: at every frame of the battle the station's credit is its
// start less the shots plus the hits' medals the boss counted, summed over
// its lives; a cut and restart keeps what was credited, credits nothing
// twice and plays the battle again from its introduction.
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/jackpot/JackpotRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace lotbattle {

using jprig::Lottery;

constexpr uint16_t kStart = 60;

// The models' buffers live on a device made before the cabinet's
// resources and gone after them.
struct LotDevice {
    std::unique_ptr<sRender> render = [] {
        plat::gfx::resetAdapter();
        return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }();
    std::unique_ptr<sCamera> cameras{new sCamera};
};

// With the stage's written models (their materials need the shader pack
// the rig has not: they draw nothing here), so the motions take their
// frames and the bodies stand at their joints.
struct Battle : LotDevice, Lottery {
    std::unique_ptr<sCollision> collision{new sCollision};
    uint32_t battleFrames = 0;
    bool based = false;
    uint32_t baseCredit = 0;
    std::vector<uint32_t> payFrames;   // frames at which a hit was credited
    std::vector<int32_t> bossModes;    // the boss's modes as they change
    explicit Battle(int32_t kind = 0, int32_t result = 2, int32_t action = 2) : Lottery(3, kind, result, action) {
        cab.collision = collision.get();
        if (!cab.sys->mpScreenDraw) cab.sys->createScreenDraw();
        for (const content::PartyResource& r : content::jackpotLotteryModels())
            if (r.type != &rMaterial::DTI) {
                EXPECT_TRUE(rig.screen.folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
        seat(3, kStart);
        cab.centre().mRenzilJpAmount = cab.centre().mVesnaJpAmount = 300.0f;
        cab.centre().mJpInitialStock = 5000.0f;
    }
    ~Battle() { cab.collision = nullptr; }
    Battle(const Battle&) = delete;
    Battle& operator=(const Battle&) = delete;

    // The credit and what waits above its ceiling for the hopper.
    uint32_t held() { return uint32_t(cab.sat().mCredit[3]) + cab.sat().mPendingPayout[3]; }
    bool inBattle() const {
        const cQdUnitJpLotScene* s = scene();
        return s && s->mPhase == 3 && s->mGameActive;
    }
    // One frame and the ledger's check.
    void step() {
        const uint32_t before = hitPaid;
        frame();
        if (hitPaid != before) payFrames.push_back(frameCount);
        if (const cQdUnitJpLotModelDraxo* b = boss(); b && (bossModes.empty() || bossModes.back() != b->mMode))
            bossModes.push_back(b->mMode);
        if (!inBattle()) return;
        ++battleFrames;
        const cQdUnitSubAreaJpLot* l = lot();
        ASSERT_NE(l, nullptr);
        // From the battle's first frame on (the credit before it is the
        // lottery's and the ledger's at the end).
        if (!based) {
            based = true;
            baseCredit = held() + uint32_t(l->m_nMedalsSpent) - hitPaid;
        }
        EXPECT_EQ(held(), baseCredit - uint32_t(l->m_nMedalsSpent) + hitPaid)
            << "frame " << frameCount << " shots " << l->m_nMedalsSpent << " paid " << hitPaid;
    }
    bool stepTo(const std::function<bool()>& done, int n = 6000) {
        for (int i = 0; i < n && !done(); ++i) step();
        return done();
    }
    void finish() {
        ASSERT_TRUE(stepTo([&] { return inMain(); })) << "stuck in " << label();
        expectLedger();
    }
};

// The whole lottery: the battle pays its hits as they are counted.
TEST(LotteryBattle, TheHitsAreCreditedInTheFrameTheyAreCounted) {
    Battle b;
    b.enter();
    // The announcement's star and band are among the written models.
    const auto announce = [&] { return b.lot() ? b.lot()->mpAnnounce : nullptr; };
    ASSERT_TRUE(b.stepTo([&] { return announce() && announce()->mpStar && announce()->mpBand; }, 300));
    EXPECT_NE(announce()->mpStar->mpModel, nullptr);
    EXPECT_NE(announce()->mpBand->mpModel, nullptr);
    b.finish();
    EXPECT_GT(b.battleFrames, 30u);
    EXPECT_GT(b.hitsSeen, 0u) << "no fireball hit the boss";
    EXPECT_GT(b.hitPaid, 0u);
    // The boss's counts went to the result.
    EXPECT_GT(b.logged(3, 4 * 128), 0u);
    EXPECT_EQ(b.logged(3, 4 * 129), b.hitPaid);
}

// A fireball still in flight when the result is applied hits the boss in
// its paying mode: the hit is paid, and the lottery's history entry and
// statistics, written later, carry it.
TEST(LotteryBattle, AHitAfterTheResultIsInTheLotterysRecords) {
    Battle b;
    const uint32_t historyBefore = b.cab.mgr(3).countPhaseHistory();
    b.enter();
    ASSERT_TRUE(b.stepTo([&] { return b.area() && b.area()->m_nPhase >= 6; })) << b.label();
    const uint32_t paidAtResult = b.hitPaid;
    bool touched = false;
    ASSERT_TRUE(b.stepTo([&] {
        if (!b.area() || b.area()->m_nPhase >= 7) return true;
        // As the contact pass marks a body the fireball touched.
        const cQdUnitJpLotModelDraxo* boss = b.boss();
        if (!touched && boss && boss->mpNode[0] && cQdUnitJpLotModelDraxo::payRow(boss->mMode) >= 0) {
            boss->mpNode[0]->setUserDataU32(0x20);
            touched = true;
        }
        return false;
    }));
    ASSERT_TRUE(touched) << "the boss left its paying modes before the record";
    ASSERT_GT(b.hitPaid, paidAtResult) << "the late hit paid nothing";
    b.finish();
    const uint32_t entries = b.cab.mgr(3).countPhaseHistory() - historyBefore;
    ASSERT_EQ(entries, 2u);
    const QdPlayHistory& h = b.cab.sat().mPhaseHistory[3];
    EXPECT_EQ(h.value[1], 90);
    EXPECT_EQ(uint32_t(h.amount[1]), b.hitPaid);
    EXPECT_EQ(b.logged(3, 4 * 129), b.hitPaid);
    EXPECT_EQ(b.logged(3, 4 * 128), b.hitsSeen);
}

// Cuts during the battle at seeded frames.
class BattleCuts : public testing::TestWithParam<int32_t> {};

TEST_P(BattleCuts, ACutKeepsWhatWasCreditedAndReplaysTheBattle) {
    Battle b;
    b.enter();
    KxRandom random(uint32_t(830 + GetParam()));
    int32_t cuts = 0;
    // Ten cuts a case, each at a seeded frame of the battle.
    while (cuts < 10) {
        ASSERT_TRUE(b.stepTo([&] { return b.inBattle() || b.inMain(); })) << b.label();
        if (b.inMain()) break;
        const uint32_t wait = 1 + random.next() % 40u;
        for (uint32_t i = 0; i < wait && b.inBattle(); ++i) b.step();
        if (!b.inBattle()) continue;
        const uint32_t credit = b.held();
        const uint32_t paid = b.hitPaid;
        b.bossModes.clear();
        b.killAndRestart();
        ++cuts;
        EXPECT_EQ(b.held(), credit) << "cut " << cuts;
        EXPECT_EQ(b.hitPaid, paid);
        // The battle plays again from the boss's entrance.
        ASSERT_TRUE(b.stepTo([&] { return b.inBattle() || b.inMain(); }));
        if (b.inMain()) break;
        EXPECT_NE(std::find(b.bossModes.begin(), b.bossModes.end(), 2), b.bossModes.end()) << "cut " << cuts;
    }
    EXPECT_GE(cuts, 4);
    b.finish();
}

INSTANTIATE_TEST_SUITE_P(Lottery, BattleCuts, testing::Range(0, 4));

// A cut at every frame around a hit: the hit's medals are on the card once.
class HitCut : public testing::TestWithParam<int32_t> {};

TEST_P(HitCut, ACutAroundAHitCreditsItOnce) {
    static const std::vector<uint32_t> hits = [] {
        Battle b;
        b.enter();
        EXPECT_TRUE(b.stepTo([&] { return b.inMain(); })) << b.label();
        EXPECT_GT(b.battleFrames, 0u);
        return b.payFrames;
    }();
    const size_t which = size_t(GetParam() / 3);
    ASSERT_GT(hits.size(), which);
    const uint32_t at = hits[which] + uint32_t(GetParam() % 3) - 1;
    Battle b;
    b.enter();
    ASSERT_TRUE(b.stepTo([&] { return b.frameCount >= at; }));
    const uint32_t credit = b.held();
    b.killAndRestart();
    EXPECT_EQ(b.held(), credit);
    b.finish();
}

INSTANTIATE_TEST_SUITE_P(Lottery, HitCut, testing::Range(0, 6));

// The lottery's outcomes with the stage's models and the contact pass: each
// ends where its result leads, the ledger holds with the hits' medals, and
// the lottery's history entry carries what the hits paid.
struct Outcome {
    int32_t kind, result, action;
};
class WithModels : public testing::TestWithParam<Outcome> {};

TEST_P(WithModels, TheOutcomePlaysAndTheHitsArePaidOnce) {
    const Outcome& o = GetParam();
    Battle b(o.kind, o.result, o.action);
    const uint32_t historyBefore = b.cab.mgr(3).countPhaseHistory();
    b.enter();
    ASSERT_TRUE(b.stepTo([&] { return !b.area(); })) << "stuck in " << b.label();
    ASSERT_GE(b.areas.size(), 2u);
    EXPECT_EQ(b.areas[1], o.result == 0 ? &cQdAreaJackpotHappy::DTI : &cQdAreaJackpotBonus::DTI);
    b.finish();
    EXPECT_EQ(b.cab.sat().mJpWon[3], o.result == 0 ? 1 : 0);
    EXPECT_EQ(b.lotteries(), 1u);
    EXPECT_GT(b.hitsSeen, 0u);
    const uint32_t entries = b.cab.mgr(3).countPhaseHistory() - historyBefore;
    ASSERT_GE(entries, 1u);
    const QdPlayHistory& h = b.cab.sat().mPhaseHistory[3];
    const uint32_t first = entries - 1;
    EXPECT_EQ(h.value[first], o.kind ? 95 : 90);
    // The entry and the statistics carry every hit's medals, also of a
    // fireball still in flight when the result was applied.
    EXPECT_GT(h.amount[first], 0);
    EXPECT_EQ(h.amount[first], b.hitPaid);
    const uint32_t battle = o.kind ? 146 : 127;   // shots, paying hits, their medals
    EXPECT_EQ(b.logged(3, 4 * (battle + 1)), b.hitsSeen);
    EXPECT_EQ(b.logged(3, 4 * (battle + 2)), b.hitPaid);
}

INSTANTIATE_TEST_SUITE_P(Lottery, WithModels,
                         testing::Values(Outcome{0, 0, 0}, Outcome{1, 0, 8}, Outcome{0, 1, 7}, Outcome{1, 2, 4},
                                         Outcome{0, 3, 11}),
                         [](const testing::TestParamInfo<Outcome>& i) {
                             return "Kind" + std::to_string(i.param.kind) + "Result" + std::to_string(i.param.result) +
                                    "Action" + std::to_string(i.param.action);
                         });

} // namespace lotbattle
