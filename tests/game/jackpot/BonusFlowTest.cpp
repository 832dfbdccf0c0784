// Whole bonus games at each level through the area's level hand-shake,
// against golden outcomes of bonus_golden.py: six stops, the collect-all
// on the third stop, a stop on an opened panel and a miss; the counts
// shown, the medals credited once, the keys reaching the station once,
// the pool correction and the phase rows. Interruptions at seeded frames
// take the steps back; cuts at seeded frames and at every frame from the
// decision to the credit neither lose nor repeat an award.
#include "tests/game/jackpot/BonusRig.h"
#include "tests/game/jackpot/KeyFlightWatch.h"
#include "tests/support/RunCopy.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelBoard.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelGear.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/cQdUnitJpLotModels.h"

#include <algorithm>
#include <random>

namespace {

using bonusrig::Bonus;

struct GameCase {
    const char* name;
    int32_t level;
    std::vector<int32_t> stops;
    std::vector<bonusrig::Panel> panels;
    uint32_t medals, keys0, keys1, plays;
    float pool;
    std::vector<int32_t> rows;
    std::vector<int32_t> remaining;
};
const GameCase kGames[] = {
#include "tests/game/jackpot/bonus_golden.inc"
};

void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }

Bonus* bonusOf(const GameCase& c) {
    Bonus* b = new Bonus(c.level, c.stops, c.panels);
    if (c.level == 3) b->timerStop = 4;
    return b;
}

// What one game leaves, however often it was cut.
void expectOnce(Bonus& b, const GameCase& c, uint32_t rowsBefore) {
    EXPECT_EQ(b.cab.sat().mCredit[3], uint16_t(b.credit0 + c.medals));
    EXPECT_EQ(b.cab.sat().mKeys[3][0], uint8_t(b.steps0[0] + c.keys0));
    EXPECT_EQ(b.cab.sat().mKeys[3][1], uint8_t(b.steps0[1] + c.keys1));
    EXPECT_EQ(b.cab.sat().mWaveStock[3], c.pool);
    EXPECT_EQ(b.phaseRowsSince(rowsBefore), uint32_t(c.rows.size()));
    std::vector<int32_t> rows = b.newestRows(uint32_t(c.rows.size())), want = c.rows;
    std::sort(rows.begin(), rows.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want);
    EXPECT_EQ(b.cab.sat().mCreditOpen[3], 1);
    EXPECT_EQ(b.cab.sat().mFlagC[3][0], 1);
    EXPECT_EQ(b.cab.sat().mFlagC[3][1], 1);
}

class BonusGame : public testing::TestWithParam<GameCase> {};

TEST_P(BonusGame, PlaysThroughTheHandShakeAndPaysOnce) {
    const GameCase& c = GetParam();
    std::unique_ptr<Bonus> b(bonusOf(c));
    const uint32_t rowsBefore = b->cab.mgr(3).countPhaseHistory();
    b->enter();
    ASSERT_TRUE(b->runTo([&] { return b->game() != nullptr; }));
    uint32_t decidedAt = 0;
    ASSERT_TRUE(b->runTo([&] {
        if (b->game() && b->game()->mGameDecided && !decidedAt) decidedAt = b->game()->mPlaysDone;
        return b->inMain();
    }));
    EXPECT_EQ(decidedAt, c.plays);
    EXPECT_EQ(b->remainingShown, c.remaining);
    for (const char* l : {"登場開始", "導入開始", "タイトル開始", "説明開始", "準備終了", "ゲーム開始", "ゲーム確定",
                          "ゲーム終了", "結果開始", "結果待機", "結果終了", "終了待機"})
        EXPECT_NE(std::find(b->labels.begin(), b->labels.end(), l), b->labels.end()) << l;
    const bool continued = std::find(b->labels.begin(), b->labels.end(), "ゲーム継続") != b->labels.end();
    EXPECT_EQ(continued, c.plays > 1);
    expectOnce(*b, c, rowsBefore);
}

INSTANTIATE_TEST_SUITE_P(Levels, BonusGame, testing::ValuesIn(kGames),
                         [](const testing::TestParamInfo<GameCase>& i) { return std::string(i.param.name); });

// ---- interruptions ----

// The frames of the whole game, to the main area (0 when it never gets there).
uint32_t gameLength(const GameCase& c) {
    std::unique_ptr<Bonus> probe(bonusOf(c));
    probe->enter();
    return probe->runToMain() ? probe->frameCount : 0;
}

TEST(BonusAbort, AnInterruptionTakesTheStepsBackAndEndsTheGame) {
    const GameCase& c = kGames[1];
    const uint32_t length = gameLength(c);
    ASSERT_GT(length, 0u);
    std::mt19937 seed(81);
    for (int n = 0; n < 40; ++n) {
        const uint32_t at = 2 + seed() % length;
        SCOPED_TRACE(testing::Message() << "blocked after frame " << at);
        std::unique_ptr<Bonus> b(bonusOf(c));
        b->enter();
        b->runTo([&] { return b->frameCount >= at || b->inMain(); });
        const bool credited = b->game() && b->game()->mCreditedValue;
        b->cab.node(3).mLevel |= 1u << 9;   // the door opens
        ASSERT_TRUE(b->runToMain());
        b->cab.node(3).mLevel &= ~(1u << 9);
        if (b->cab.sat().mKeys[3][0] == b->steps0[0] + c.keys0 && b->cab.sat().mCredit[3] == b->credit0 + c.medals)
            continue;   // the game was over before the door opened
        EXPECT_EQ(b->cab.sat().mKeys[3][0], b->steps0[0]);
        EXPECT_EQ(b->cab.sat().mKeys[3][1], b->steps0[1]);
        EXPECT_EQ(b->cab.sat().mCredit[3], uint16_t(b->credit0 + (credited ? c.medals : 0)));
    }
}

// ---- cuts ----

TEST(BonusCut, ACutAtSeededFramesNeitherLosesNorRepeatsAnAward) {
    const GameCase& c = kGames[1];
    const uint32_t length = gameLength(c);
    ASSERT_GT(length, 0u);
    std::mt19937 seed(7);
    std::vector<uint32_t> cuts;
    for (int n = 0; n < 40; ++n) cuts.push_back(3 + seed() % length);
    std::sort(cuts.begin(), cuts.end());
    // One game played to the last cut, forked at each: the copy is cut
    // there and plays on to the main area.
    const runcopy::SteppedSound sound;
    std::unique_ptr<Bonus> b(bonusOf(c));
    const uint32_t rowsBefore = b->cab.mgr(3).countPhaseHistory();
    b->enter();
    for (const uint32_t at : cuts) {
        b->runTo([&] { return b->frameCount >= at || b->inMain(); });
        const std::string what = "cut after frame " + std::to_string(at);
        runcopy::inCopy([&] {
            SCOPED_TRACE(what);
            if (!b->inMain()) b->killAndRestart();
            ASSERT_TRUE(b->runToMain());
            expectOnce(*b, c, rowsBefore);
        }, what);
    }
}

// One game cut again and again: the k-th restart is cut k frames after
// the (replayed) decision or the resumed start, until the area has asked
// for the result; then k
// frames after the resumed result began, until the credit was made before
// the cut.
TEST(BonusCut, ACutAtEveryFrameFromTheDecisionToTheCreditPaysOnce) {
    const GameCase& c = kGames[1];
    std::unique_ptr<Bonus> b(bonusOf(c));
    const uint32_t rowsBefore = b->cab.mgr(3).countPhaseHistory();
    b->enter();
    uint32_t cuts = 0;
    for (uint32_t k = 0;; ++k) {
        // A restart past the stored result skips the game: it is cut k
        // frames in, until the area has asked for the result.
        ASSERT_TRUE(b->runTo([&] {
            return b->game() && (b->game()->mGameDecided || b->area()->m_nPhase >= cQdAreaJackpotBonus::PHASE_RESULT);
        })) << k;
        b->runTo([&, until = b->frameCount + k] { return b->frameCount >= until; });
        if (b->game() && b->game()->mAreaLevel >= 7) break;
        b->killAndRestart();
        ++cuts;
    }
    for (uint32_t k = 0;; ++k) {
        ASSERT_TRUE(b->runTo([&] { return b->game() && b->game()->mResultGui; })) << k;
        b->runTo([&, until = b->frameCount + k] { return b->frameCount >= until; });
        const bool credited = b->game() && b->game()->mCreditedValue;
        b->killAndRestart();
        ++cuts;
        if (credited) break;
    }
    EXPECT_GT(cuts, 100u);
    ASSERT_TRUE(b->runToMain());
    expectOnce(*b, c, rowsBefore);
}

// A key of the given kind on its way to the step counter, if any.
const cQdUnitJpBonusModelKey* keyInFlight(Bonus& b, int32_t kind) {
    const cQdUnitSubAreaJpBonus* g = b.game();
    if (!g || !g->mRoulette) return nullptr;
    for (const cQdUnitJpBonusModelPanel* p : g->mRoulette->mPanels)
        if (p && p->mKey && p->mKey->mKind == kind && p->mKey->mAction == 4 && p->mKey->mBusy) return p->mKey;
    return nullptr;
}

// A cut while a key of either kind flies: at its first frame in the air,
// on its arrival and as its step is added: each key's step is paid once,
// the medals once, against the game's own ledger.
TEST(BonusCut, ACutWhileAKeyFliesPaysEachKeyOnce) {
    const GameCase& c = kGames[1];
    ASSERT_EQ(c.keys0, 1u);
    ASSERT_EQ(c.keys1, 1u);
    for (int32_t kind : {0, 1})
        for (uint32_t k : {0u, 17u, 18u}) {
            SCOPED_TRACE(testing::Message() << "key kind " << kind << ", cut " << k << " frames into its flight");
            std::unique_ptr<Bonus> b(bonusOf(c));
            const uint32_t rowsBefore = b->cab.mgr(3).countPhaseHistory();
            b->enter();
            ASSERT_TRUE(b->runTo([&] { return keyInFlight(*b, kind) != nullptr; }));
            b->runTo([&, until = b->frameCount + k] { return b->frameCount >= until; });
            b->killAndRestart();
            ASSERT_TRUE(b->runToMain());
            expectOnce(*b, c, rowsBefore);
        }
}

// A key won at station 3 through the game itself: a panel holding the
// key, the first stop on its slot shatters the target, the second hits the
// panel, and the key flies from the panel's face to the station's step
// counter by the flight rule (one step a frame), then its step arrives,
// once, and only then.
TEST(BonusKey, AKeyWonAtStationThreeFliesToItsStepCounter) {
    for (int32_t kind : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "key kind " << kind);
        Bonus b(2, {3, 3}, {{3, 0, kind}});
        b.enter();
        cQdUnitJpBonusModelPanel* panel = nullptr;
        ASSERT_TRUE(b.runTo([&] {
            const cQdUnitJpBonusRoulette* r = b.game() ? b.game()->mRoulette : nullptr;
            panel = r ? r->mPanels[3] : nullptr;
            return panel && panel->mKey;
        }));
        keywatch::KeyFlightWatch w;
        w.key = panel->mKey;
        w.station = 3;
        w.steps = [&] { return uint32_t(b.cab.sat().mKeys[3][kind]); };
        for (int n = 0; n < 4000 && w.movesAfterCount < 20 && !testing::Test::HasFailure(); ++n) {
            b.frame();
            w.observe(panel);
        }
        EXPECT_EQ(w.phase, keywatch::KeyFlightWatch::COUNTED);
        EXPECT_EQ(w.flightMoves, 18);
        EXPECT_EQ(w.stepsBefore, b.steps0[kind]);
    }
}

} // namespace

// The wheel carries what is on it: board, targets and panels turn with the
// wheel, the wheel and the gear sit on the wheel's base.
TEST(BonusWheel, TheTargetsPanelsAndBoardRideOnTheWheel) {
    Bonus b(2, {1});
    b.enter();
    b.runTo([&] { return b.game() && b.game()->mRoulette && b.game()->mRoulette->mPanels[7]; });
    const cQdUnitJpBonusRoulette* r = b.game() ? b.game()->mRoulette : nullptr;
    ASSERT_TRUE(r && r->mWheel && r->mWheelBase && r->mGear && r->mBoard);
    EXPECT_EQ(r->mWheel->mpParent, r->mWheelBase);
    EXPECT_EQ(r->mGear->mpParent, r->mWheelBase);
    EXPECT_EQ(r->mBoard->mpParent, r->mWheel);
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(r->mTargets[i] && r->mPanels[i]);
        EXPECT_EQ(r->mTargets[i]->mpParent, r->mWheel);
        EXPECT_EQ(r->mPanels[i]->mpParent, r->mWheel);
        // The panel's back face turns with its panel.
        if (r->mPanels[i]->mBack) {
            EXPECT_EQ(r->mPanels[i]->mBack->mpParent, r->mPanels[i]);
        }
    }
}
