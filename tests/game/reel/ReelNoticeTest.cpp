// The notices played while the reels spin: every kind's states when no
// prompt is answered, as one table; the push jumps crediting one medal per
// landed push in the frame its medal is spawned; a prompt answered on its
// 150th frame; the missed pushes; a kind outside the table.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/reel/cQdUnitMobReelMedal.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using States = std::vector<int32_t>;

struct Notices : testing::Test {
    reelrig::ReelRig r;
    mainrig::MainRig& rig = r.rig;
    // Starts kind on station 1's idle game and runs it until the stop
    // wait, with each state it passed, once per change.
    States run(int32_t kind, const std::function<void(int32_t, int32_t)>& each = nullptr) {
        cQdUnitSubAreaReel* reel = r.reel(1);
        reel->m_iNoticeKind = kind;
        reel->setFlow(24);
        States seen;
        for (int32_t n = 0; n < 1500 && reel->m_iFlowNo != 56; ++n) {
            if (seen.empty() || seen.back() != reel->m_iFlowNo) seen.push_back(reel->m_iFlowNo);
            if (each) each(reel->m_iFlowNo, reel->m_iFlowCount);
            rig.frame();
        }
        seen.push_back(reel->m_iFlowNo);
        return seen;
    }
    int32_t credit() { return int32_t(rig.cab.mgr(1).getCredit()); }
    // Every station on its idle game, the credit below the pay-out ceiling.
    void SetUp() override {
        ASSERT_TRUE(rig.play());
        rig.cab.sat().mCredit[1] = 10;
        ASSERT_TRUE(rig.runTo([&] { return r.reel(1) && r.reel(1)->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    }
};

TEST_F(Notices, EveryKindRunsItsStatesToTheStopWaitWhenNoPromptIsAnswered) {
    const States jump = {24, 27, 28, 30, 54, 55, 56};
    const States prompt = {24, 25, 54, 55, 56};
    const States enemy = {24, 38, 25, 42, 54, 55, 56};
    struct Kind {
        int32_t kind;
        States states;
        uint16_t missed;
    };
    const Kind kinds[] = {
        {0, {24, 54, 55, 56}, 0},      {1, jump, 0},  {2, jump, 1},   {3, jump, 3},   {4, jump, 5},
        {5, {24, 31, 54, 55, 56}, 0},  {6, {24, 32, 33, 35, 54, 55, 56}, 0}, {7, prompt, 0},
        {8, prompt, 0},                {9, enemy, 0}, {10, enemy, 0}, {11, enemy, 0},
        {12, {24, 43, 54, 55, 56}, 0}, {13, {24, 44, 54, 55, 56}, 0}, {14, {24, 45, 54, 55, 56}, 0},
        {15, {24, 46, 54, 55, 56}, 0}, {16, {24, 26, 47, 54, 55, 56}, 0}, {17, {24, 26, 48, 54, 55, 56}, 0},
        {18, {24, 26, 49, 54, 55, 56}, 0}, {19, {24, 50, 54, 55, 56}, 0}, {20, {24, 51, 54, 55, 56}, 0},
        {21, {24, 52, 54, 55, 56}, 0}, {22, {24, 53, 54, 55, 56}, 0},
        // Outside the table (the debug page can set any number): as kind 0.
        {23, {24, 54, 55, 56}, 0},     {-1, {24, 54, 55, 56}, 0},     {1000, {24, 54, 55, 56}, 0},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        cQdUnitSubAreaReel* reel = r.reel(1);
        reel->m_uMissedPushes = 0;
        const int32_t before = credit();
        EXPECT_EQ(run(k.kind), k.states);
        EXPECT_EQ(reel->m_uMissedPushes, k.missed);
        EXPECT_EQ(credit(), before);
        reel->setFlow(-1);
        rig.frames(2);
    }
}

// Each landed push of kind 4 credits one medal in the frame its medal
// object is made (frame 14 of the jump), five at most.
TEST_F(Notices, EachLandedPushCreditsOneMedalInTheFrameItsMedalIsSpawned) {
    cQdUnitSubAreaReel* reel = r.reel(1);
    const int32_t before = credit();
    int32_t pushes = 0;
    std::vector<int32_t> creditAtSpawn;
    auto medals = [&] {
        int32_t n = 0;
        for (uint32_t i = 0; i < reel->mOwnedUnits.getLength(); ++i)
            if (auto* m = kxCast<cQdUnitMobReelMedal>(static_cast<cUnit*>(reel->mOwnedUnits.getElement(i))))
                n += isUnitAlive(m) && m->m_iCount == 1 ? 1 : 0;
        return n;
    };
    reel->m_iNoticeKind = 4;
    reel->setFlow(24);
    int32_t lastMedals = 0;
    for (int32_t n = 0; n < 2000 && reel->m_iFlowNo != 56; ++n) {
        if (reel->m_iFlowNo == 28 && reel->m_iFlowCount >= 5) {
            rig.press(1, mainrig::A);
            ++pushes;
        } else {
            rig.frame();
        }
        const int32_t now = medals();
        if (now > lastMedals) creditAtSpawn.push_back(credit() - before);
        lastMedals = now;
    }
    ASSERT_EQ(reel->m_iFlowNo, 56);
    EXPECT_EQ(pushes, 5);
    EXPECT_EQ(creditAtSpawn, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(credit() - before, 5);
    EXPECT_EQ(reel->m_iNoticeMedals, 5);
    EXPECT_EQ(reel->m_uMissedPushes, 0);
}

// A skip during the last coin wait of the jumps loses no medal: it was
// credited when its medal was spawned.
TEST_F(Notices, LeavingDuringACoinWaitLosesNoMedal) {
    cQdUnitSubAreaReel* reel = r.reel(1);
    const int32_t before = credit();
    reel->m_iNoticeKind = 2;
    reel->setFlow(24);
    bool pushed = false;
    for (int32_t n = 0; n < 600; ++n) {
        if (reel->m_iFlowNo == 28 && reel->m_iFlowCount >= 3 && !pushed) {
            rig.press(1, mainrig::A);
            pushed = true;
            continue;
        }
        rig.frame();
        if (reel->m_iFlowNo == 29 && reel->m_iFlowCount == 15) break;
    }
    ASSERT_EQ(reel->m_iFlowNo, 29);
    EXPECT_NE(reel->m_iCoinWait[0], -1);
    reel->setFlow(-1);   // the round leaves the notice here
    rig.frames(20);
    EXPECT_EQ(credit() - before, 1);
    EXPECT_EQ(reel->m_iNoticeMedals, 1);
}

// Answered on its 150th frame, the push prompt of kind 7 takes the push
// path (its scene, 36) after its timeout's own steps.
TEST_F(Notices, APromptAnsweredOnItsLastFrameTakesThePushPath) {
    cQdUnitSubAreaReel* reel = r.reel(1);
    reel->m_iNoticeKind = 7;
    reel->setFlow(24);
    rig.frame();
    ASSERT_EQ(reel->m_iFlowNo, 25);
    while (reel->m_iFlowNo == 25 && reel->m_iFlowCount < 150) rig.frame();
    ASSERT_EQ(reel->m_iFlowNo, 25);
    ASSERT_EQ(reel->m_iFlowCount, 150);
    // The press's edge frame is the prompt's frame 150: the timeout, then the push.
    rig.hold(1, {mainrig::A});
    rig.edges->mPress[1] |= 1u << mainrig::A;
    rig.frame();
    EXPECT_EQ(reel->m_iFlowNo, 36);
    rig.hold(1, {});
    rig.edges->mRelease[1] |= 1u << mainrig::A;
    rig.frame();
    EXPECT_EQ(rig.lamp(1, 0), 0);
}

} // namespace
