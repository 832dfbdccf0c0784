// The fever variant's scenes while the reels spin, by the station's fever
// record: the enemy roulette (level 1), the coin block (level 4) and the
// announcement under the reel fade (level 5), for all fifteen patterns as
// one table, the follow-up scene, and records that play no scene.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitMobReelMedal.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using States = std::vector<int32_t>;

struct Fever : testing::Test {
    reelrig::ReelRig r;
    mainrig::MainRig& rig = r.rig;
    primtest::Recorder rec;
    static constexpr uint32_t kStation = 2;
    cQdUnitSubAreaReel* reel() { return r.reel(kStation); }
    int32_t credit() { return int32_t(rig.cab.sat().mCredit[kStation]); }
    void SetUp() override {
        ASSERT_TRUE(rig.play());
        rig.cab.sat().mCredit[kStation] = 10;
        ASSERT_TRUE(rig.runTo([&] { return reel() && reel()->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    }
    void record(int32_t level, int32_t pattern, bool followUp) {
        uint8_t* b = rig.cab.sat().mPayoutShow[kStation];
        std::memcpy(b, &pattern, 4);
        b[4] = followUp ? 1 : 0;
        b[6] = uint8_t(level);
    }
    // The fever scene from the spin start to the stop wait or the round
    // close, each state once; the fade's states as they change.
    States run(std::vector<int32_t>* fade = nullptr, std::vector<int32_t>* fadeFrames = nullptr) {
        cQdUnitSubAreaReel* g = reel();
        g->m_bVariant = 1;
        g->setFlow(65);
        States seen;
        int32_t frame = 0, since = 0;
        for (; frame < 3000; ++frame) {
            if (seen.empty() || seen.back() != g->m_iFlowNo) seen.push_back(g->m_iFlowNo);
            if (g->m_iFlowNo == 56 || g->m_iFlowNo == 144) break;
            // The event notices close as a player waits them out.
            if (cQdUnitStNotice* n = rig.cab.mgr(kStation).mNotice; n && n->mpCurrent && ++since > 5) {
                n->closeNotice(true);
                since = 0;
            }
            rig.frame();
            // The rig has no draw pass: the fade is drawn as the screen would.
            if (cQdUnitReelFade* f = g->m_pReelFade) {
                rec.restart();
                f->draw(&rec.context);
            }
            if (fade && g->m_pReelFade && (fade->empty() ? 0 : fade->back()) != g->m_pReelFade->m_iFadeState) {
                fade->push_back(g->m_pReelFade->m_iFadeState);
                if (fadeFrames) fadeFrames->push_back(frame);
            }
        }
        return seen;
    }
};

TEST_F(Fever, EachLevelAndPatternPlaysItsScene) {
    for (int32_t level : {1, 4, 5}) {
        for (int32_t p = 0; p < 15; ++p) {
            SCOPED_TRACE(testing::Message() << "level " << level << " pattern " << p);
            record(level, p, false);
            const int32_t before = credit();
            std::vector<int32_t> fade;
            const States seen = run(&fade);
            States want;
            bool coin = false;
            if (level == 1) {
                const int32_t first = p <= 4 ? 67 : p <= 9 ? 69 : 71;
                want = {65, 66, first, first + 1, 56};
            } else if (level == 4) {
                coin = p % 5 == 0 || p % 5 == 3;
                const int32_t end = coin ? 77 : p % 5 == 2 ? 80 : 79;
                want = {65, 73, 74, 75, 76, end};
                if (coin) want.push_back(78);
                want.insert(want.end(), {81, 56});
            } else {
                want = {65, 82, 83 + p, 98, 99, 100, 144};
            }
            EXPECT_EQ(seen, want);
            // Only the coin block's coin patterns credit, one medal.
            EXPECT_EQ(credit() - before, coin ? 1 : 0);
            // The announcement darkens the reels and lightens them again.
            if (level == 5) EXPECT_EQ(fade, (std::vector<int32_t>{1, 2, 3, 0}));
            else EXPECT_TRUE(fade.empty());
            reel()->setFlow(-1);
            if (cQdUnitReelFade* f = reel()->m_pReelFade) f->m_iFadeState = 0;
            rig.frames(2);
        }
    }
}

TEST_F(Fever, TheFollowUpSceneEndsTheAnnouncement) {
    record(5, 3, true);
    EXPECT_EQ(run(), (States{65, 82, 86, 98, 99, 100, 101, 102, 144}));
}

// A level without a scene, or a pattern outside the fifteen (the record is
// the backup's and may hold anything), goes straight to the stop wait.
TEST_F(Fever, ARecordWithoutASceneGoesToTheStopWait) {
    struct Row {
        int32_t level, pattern;
    };
    for (const Row row : {Row{0, 3}, Row{2, 3}, Row{3, 3}, Row{6, 3}, Row{5, 15}, Row{5, -1}, Row{1, 1000},
                          Row{4, -7}}) {
        SCOPED_TRACE(testing::Message() << "level " << row.level << " pattern " << row.pattern);
        record(row.level, row.pattern, false);
        EXPECT_EQ(run(), (States{65, 56}));
        reel()->setFlow(-1);
        rig.frames(1);
    }
}

// The darkening and the lightening take their 20 frames each.
TEST_F(Fever, TheAnnouncementFadeTakesTwentyFramesEachWay) {
    record(5, 0, false);
    std::vector<int32_t> fade, at;
    run(&fade, &at);
    ASSERT_EQ(fade, (std::vector<int32_t>{1, 2, 3, 0}));
    // Seen after the frame that started it, which drew its first step:
    // twenty draws apart are nineteen frames between the sightings.
    EXPECT_EQ(at[1] - at[0], 19);
    EXPECT_EQ(at[3] - at[2], 19);
}

// The coin block's medal object flies at its ninth frame and its medal is
// credited at the 24th.
TEST_F(Fever, TheCoinBlockCreditsItsMedalTwentyFourFramesIn) {
    record(4, 0, false);
    cQdUnitSubAreaReel* g = reel();
    g->m_bVariant = 1;
    g->setFlow(65);
    ASSERT_TRUE(rig.runTo([&] { return g->m_iFlowNo == 78; }, 2000));
    const int32_t before = credit();
    int32_t medalAt = -1, creditAt = -1;
    for (int32_t n = 1; n <= 30 && creditAt < 0; ++n) {
        rig.frame();
        for (uint32_t i = 0; i < g->mOwnedUnits.getLength() && medalAt < 0; ++i)
            if (auto* m = kxCast<cQdUnitMobReelMedal>(static_cast<cUnit*>(g->mOwnedUnits.getElement(i))))
                if (m->m_iCount == 1) medalAt = n;
        if (credit() != before) creditAt = n;
    }
    EXPECT_EQ(medalAt, 9);
    EXPECT_EQ(creditAt, 24);
    EXPECT_EQ(credit() - before, 1);
}

} // namespace
