// The reel actions on a reel game without its units: start, speed-ups,
// the stop on the target, the busy test, and the stop targets that show a
// line, a miss or an egg.
#include "engine/collision/KxRandom.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/cQdAreaMain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using Reel = cQdUnitSubAreaReel;

std::unique_ptr<Reel> freshReel() {
    gRandom.setSeed(11);
    std::unique_ptr<Reel> r(Reel::create(0));
    r->m_fSizeX = r->m_fScale * 152.0f;
    r->m_fSizeY = r->m_fScale * 144.0f;
    for (float& s : r->m_fReelScroll) s = r->m_fSizeY * 0.5f;
    r->m_iFlowNo = 103;   // inside the stop sequence
    return r;
}

// Frames of motion until the condition holds; -1 when it never does.
template <class F>
int framesUntil(Reel& r, F done, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return i;
        r.stepReels();
    }
    return done() ? limit : -1;
}

TEST(ReelMotion, TheStartBacksUpFirstThenReachesItsLimitAndEachStopLandsOnItsTarget) {
    auto r = freshReel();
    const int32_t target[3] = {5, 12, 23};
    for (int k = 0; k < 3; ++k) r->m_iStopPos[k] = target[k];
    r->setReelMotion(0);
    const float scroll0 = r->m_fReelScroll[0];
    r->stepReels();   // the start
    r->stepReels();   // the first move: backwards
    EXPECT_EQ(r->m_bSpinning[0], 1);
    EXPECT_GT(r->m_fReelScroll[0], scroll0);
    // At the limit of 64 cells' units a frame.
    r->m_iReelAction = 25;
    const int toLimit = framesUntil(*r, [&] { return !r->isReelBusy(); });
    EXPECT_GT(toLimit, 5);
    EXPECT_FLOAT_EQ(r->m_fReelSpeed[0], 64.0f * r->m_fScale);
    // Left, right, then centre: each rests on its target at half a cell.
    struct Stop {
        int32_t code, reel;
    };
    for (const Stop& s : {Stop{19, 0}, Stop{21, 2}, Stop{20, 1}}) {
        SCOPED_TRACE(s.code);
        r->setReelMotion(s.code);
        EXPECT_TRUE(r->isReelBusy());
        const int frames = framesUntil(*r, [&] { return !r->isReelBusy(); });
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, 120);
        EXPECT_EQ(r->m_bSpinning[s.reel], 0);
        EXPECT_EQ(r->m_iReelPos[s.reel], target[s.reel]);
        EXPECT_FLOAT_EQ(r->m_fReelScroll[s.reel], r->m_fSizeY * 0.5f);
    }
    // A stop for a reel that no longer spins is ignored; a limit wait on
    // it counts as reached.
    r->setReelMotion(19);
    EXPECT_FALSE(r->isReelBusy());
    r->m_iReelAction = 25;
    EXPECT_FALSE(r->isReelBusy());
}

TEST(ReelMotion, ActionThreePutsEveryReelSevenRowsFromItsTargetAtOnce) {
    auto r = freshReel();
    const int32_t target[3] = {0, 20, 3};
    for (int k = 0; k < 3; ++k) r->m_iStopPos[k] = target[k];
    r->m_iReelDir[2] = 1;
    r->setReelMotion(3);
    EXPECT_EQ(r->m_iReelPos[0], 17);   // 0 - 7 wraps
    EXPECT_EQ(r->m_iReelPos[1], 13);
    EXPECT_EQ(r->m_iReelPos[2], 10);   // direction 1: + 7
    EXPECT_FALSE(r->isReelBusy());     // nothing spins
}

TEST(ReelMotion, TheCentreSpeedUpAndTheNudgeSlowDown) {
    auto r = freshReel();
    r->setReelMotion(0);
    r->stepReels();
    r->setReelMotion(29);   // faster, to 77; its own code waits for the limit
    ASSERT_GE(framesUntil(*r, [&] { return !r->isReelBusy(); }), 0);
    EXPECT_FLOAT_EQ(r->m_fReelSpeed[1], 77.0f * r->m_fScale);
    r->setReelMotion(26);   // halved down to 2
    r->stepReels();         // the flag of the limit reached before is renewed in the next step
    ASSERT_GE(framesUntil(*r, [&] { return !r->isReelBusy(); }), 0);
    EXPECT_FLOAT_EQ(r->m_fReelSpeed[1], 2.0f * r->m_fScale);
    EXPECT_EQ(r->m_iReelMode[1], 2);
}

TEST(ReelMotion, BetStepsFollowTheMaximumBetSetting) {
    // Without a system the setting reads as its default.
    std::unique_ptr<Reel> r(Reel::create(0));
    std::vector<int32_t> lines;
    for (int i = 0; i < 6; ++i) {
        r->raiseBet();
        lines.push_back(r->m_iBetLineNum);
    }
    const std::vector<int32_t> three = {1, 3, 5, 5, 5, 5}, five = {1, 2, 3, 4, 5, 5};
    EXPECT_EQ(lines, cQdAreaMain::maxBet() == 3 ? three : five);
    EXPECT_EQ(r->m_iFlowNo, 16);
}

// Stop targets: a line of the symbol across the chosen line, a miss with
// different symbols left and right, the eggs off one line.
TEST(StopTargets, LinesMissesAndEggsOverManySeeds) {
    auto symbolAt = [](const Reel& r, int32_t reel, int32_t row) {
        return Reel::kStrip[reel][(r.m_iStopPos[reel] + row) % 24];
    };
    static constexpr int32_t kRows[5][3] = {{3, 3, 3}, {2, 2, 2}, {1, 1, 1}, {3, 2, 1}, {1, 2, 3}};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        gRandom.setSeed(seed);
        std::unique_ptr<Reel> r(Reel::create(seed % 4));
        r->m_iBetLineNum = int32_t(seed % 5) + 1;
        // A hit of an even symbol: all three on the placed line.
        r->m_bReachEnable = r->m_bHitEnable = true;
        r->m_iReachKind = 3, r->m_iHitKind = 9, r->m_iReviveKind = 15, r->m_iRedrawKind = 13;
        r->m_iSymbolKind = 2 * int32_t(seed % 4) + 2;
        r->chooseStopTargets();
        ASSERT_GE(r->m_iLineSetting, 0);
        ASSERT_LE(r->m_iLineSetting, 4);
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(symbolAt(*r, k, kRows[r->m_iLineSetting][k]), r->m_iSymbolKind);
        EXPECT_EQ(r->m_bHitLine, 1);
        // With one line the random line is always the centre row.
        if (r->m_iBetLineNum == 1) {
            EXPECT_EQ(r->m_iLineSetting, 1);
        }

        // No reach: a miss, the left and right centre symbols differ.
        r->m_bReachEnable = r->m_bHitEnable = false;
        r->chooseStopTargets();
        EXPECT_NE(symbolAt(*r, 0, 2), symbolAt(*r, 2, 2));
        EXPECT_EQ(r->m_bHitLine, 0);

        // Three eggs never on one active line.
        r->m_bEggWin = true;
        r->m_iEggKind = 2;
        r->chooseStopTargets();
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t slot = k == 0 ? 0 : k == 1 ? 2 : 1;
            ASSERT_GE(r->m_iReelShift[slot], -1);
            ASSERT_LE(r->m_iReelShift[slot], 1);
            EXPECT_EQ(symbolAt(*r, k, 2 + r->m_iReelShift[slot]), 11);
        }
        static constexpr int32_t kLineRows[5][3] = {{2, 2, 2}, {3, 3, 3}, {1, 1, 1}, {3, 2, 1}, {1, 2, 3}};
        for (int32_t n = 0; n < r->m_iBetLineNum; ++n) {
            bool all = true;
            for (int32_t k = 0; k < 3; ++k) all &= symbolAt(*r, k, kLineRows[n][k]) == 11;
            EXPECT_FALSE(all) << "line " << n + 1;
        }
        r->m_bEggWin = false;
    }
}

TEST(StopTargets, ARandomLineWithoutBetLinesPlacesNothing) {
    std::unique_ptr<Reel> r(Reel::create(0));
    r->m_iBetLineNum = 0;
    r->m_iLineSetting = 3;
    const int32_t before[3] = {r->m_iStopPos[0], r->m_iStopPos[1], r->m_iStopPos[2]};
    EXPECT_EQ(r->placeOnLine(-1), 3);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(r->m_iStopPos[k], before[k]);
}

} // namespace

namespace {

struct ResultGolden {
    int32_t in[12];
    int32_t out[23];
};
const ResultGolden kResultGolden[] = {
#include "tests/game/reel/reel_result_golden.inc"
};

// The round settings of a result record on a fresh game, against values
// computed from the hand-over's tables by reel_result_golden.py.
TEST(ResultHandOver, SettingsOfRandomRecordsOfEveryKindMatchTheTables) {
    for (size_t n = 0; n < std::size(kResultGolden); ++n) {
        const ResultGolden& g = kResultGolden[n];
        SCOPED_TRACE(testing::Message() << "row " << n << " kind " << g.in[0]);
        std::unique_ptr<Reel> r(Reel::create(0));
        r->m_bVariant = uint8_t(g.in[11]);
        r->m_iVariant = g.in[11];
        QdGameResult res{};
        auto* b = reinterpret_cast<uint8_t*>(&res);
        const uint32_t offsets[11] = {0, 4, 8, 12, 16, 20, 24, 56, 64, 72, 82};
        for (int i = 0; i < 10; ++i) std::memcpy(b + offsets[i], &g.in[i], 4);
        b[82] = uint8_t(g.in[10]);
        r->applyGameResult(res, false);
        const int32_t got[23] = {r->m_iSymbolKind, r->m_bEggWin, r->m_iEggKind, r->m_iBonusValue[0],
                                 r->m_iBonusValue[1], r->m_iBonusValue[2], r->m_iAwardAnim, r->m_iBonusSub,
                                 r->m_bQBlockWin, r->m_iQBlockKind, int32_t(r->m_uCoinNum), r->m_iJpSide,
                                 r->m_bReachEnable, r->m_bHitEnable, r->m_bReviveHitEnable, r->m_bRedrawHitEnable,
                                 r->m_iReachKind, r->m_iHitKind, r->m_iReviveKind, r->m_iRedrawKind,
                                 r->m_iRespinRepeat, r->m_iNoticeKind, r->m_iExtraKind};
        for (int i = 0; i < 23; ++i) EXPECT_EQ(got[i], g.out[i]) << "field " << i;
        EXPECT_EQ(r->m_iFlowNo, Reel::kFlowResult);
        if (HasFailure()) break;
    }
}

} // namespace

namespace {

// The placed line's cells take the action only for a line setting of the
// five lines and a first cell that shows a symbol.
TEST(LineEffects, ThePlacedLineIsMarkedOnlyForTheFiveSettings) {
    std::unique_ptr<Reel> r(Reel::create(0));
    qdUnitReelPicture pictures[Reel::kRows][Reel::kReels];
    for (int32_t j = 0; j < Reel::kRows; ++j)
        for (int32_t k = 0; k < Reel::kReels; ++k) {
            pictures[j][k].m_iPictureNo = 3;
            r->m_pReelPic[j][k] = &pictures[j][k];
        }
    struct Case {
        int32_t setting;
        bool marked;
    };
    for (const Case& c : {Case{-1, false}, Case{0, true}, Case{4, true}, Case{5, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.setting);
        r->m_iLineSetting = c.setting;
        EXPECT_EQ(r->playSettingLineEffect(5), c.marked);
    }
    // Setting 4 starts at the left reel's top row: blank there, nothing.
    pictures[1][0].m_iPictureNo = 0;
    r->m_iLineSetting = 4;
    EXPECT_FALSE(r->playSettingLineEffect(5));
    for (auto& row : r->m_pReelPic)
        for (qdUnitReelPicture*& p : row) p = nullptr;
    // Without a unit manager the effects made are the test's to free.
    for (uint32_t i = 0; i < r->m_UnitList.getLength(); ++i) delete r->m_UnitList.getElement(i);
    r->m_UnitList.setLength(0);
}

} // namespace
