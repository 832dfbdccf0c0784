// The JP step panel game played whole on the main area's rig, resumed from
// stored blocks in each phase, ended early in each phase and cut (the game
// program killed between two frames and started again on its records, or
// a cabinet powered on from the card's image of a frame).
// The ledger is the test's: the credit, steps and JP queue at the start and
// the worth of the pairs on the wall as the rules give it.
#include "tests/game/jackpot/JpStepRig.h"
#include "tests/game/jackpot/CardImageCuts.h"

#include "content/JpStepContent.h"
#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/party/QdPartyLinks.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using steprig::Game;

// What the pairs of a wall's counters are worth.
struct StepWorth {
    int32_t medals = 0, steps[2] = {}, direct = 0, consolation = 0;
};
StepWorth worthOf(int32_t mode, const int32_t counters[13]) {
    const jpstep::Settlement s = jpstep::settle(mode, counters, 0);
    return {s.medals, {s.stepsM, s.stepsP}, s.directM + s.directP, s.consolation};
}

// Every pair of the paying kinds: the counters of a whole wall but its bosses.
StepWorth wallWorth(int32_t mode, const int32_t kinds[16]) {
    int32_t c[13] = {};
    for (int32_t i = 0; i < 16; ++i)
        if (kinds[i] != 2 && kinds[i] != 3) ++c[kinds[i]];
    return worthOf(mode, c);
}

void expectPaid(const Game& g, const StepWorth& w) {
    EXPECT_EQ(g.creditGain(), w.medals + w.consolation);
    EXPECT_EQ(g.stepGain(0), w.steps[0]);
    EXPECT_EQ(g.stepGain(1), w.steps[1]);
    EXPECT_EQ(g.queueGain(), w.direct);
}

// A wall with a medal pair of each picture, a step pair of each kind and a
// direct JP pair: six paying pairs.
const std::initializer_list<int32_t> kRichWall = {2, 6, 6, 3, 7, 7, 8, 8, 11, 11, 12, 12, 4, 4, 2, 3};

} // namespace

TEST(JpStepGame, BothModesPlayToTheirSixthPairAndPayItsWorthOnce) {
    for (uint32_t code : {2u, 4u}) {
        SCOPED_TRACE(code);
        gRandom.setSeed(code * 11);
        Game g(code);
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mPhase >= 1; }, 400));
        cQdUnitSubAreaJpStep* s = g.step();
        EXPECT_EQ(s->mGameMode, code == 4 ? 1 : 0);
        g.order = steprig::payingOrder(s->mKinds);
        const StepWorth w = wallWorth(s->mGameMode, s->mKinds);
        int32_t kinds[16];
        std::copy(std::begin(s->mKinds), std::end(s->mKinds), kinds);
        ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mPhase >= 3; }, 6000));
        EXPECT_EQ(g.step()->mPairs, 6);
        EXPECT_TRUE(g.step()->mAllPairs);
        EXPECT_EQ(g.step()->mOpened, 0xFFFF);
        ASSERT_TRUE(g.runToEnd(8000));
        expectPaid(g, w);
        // The history: the medal row with M and one row per step and direct JP pair.
        EXPECT_EQ(g.cab.mgr(0).countPhaseHistory() - g.history0,
                  uint32_t((w.medals > 0) + w.steps[0] + w.steps[1] + w.direct));
        (void)kinds;
    }
}

TEST(JpStepGame, TheSecondBossPanelEndsTheGameAndAGameWithoutAPairPaysTheConsolation) {
    for (uint32_t code : {2u, 4u}) {
        SCOPED_TRACE(code);
        Game g(code);
        const jpstep::Resume b = steprig::wallBlock(2, kRichWall);
        g.order = {0, 14};
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mCounters[2] == 1; }, 3000));
        EXPECT_EQ(g.step()->mPhase, 2);
        EXPECT_EQ(g.step()->mpPanelGuis[0]->mPicture, 0);   // "i01_turn"
        ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mPhase >= 3; }, 3000));
        EXPECT_FALSE(g.step()->mAllPairs);
        ASSERT_TRUE(g.runToEnd(6000));
        StepWorth w;
        w.consolation = code == 4 ? 10 : 5;
        expectPaid(g, w);
        EXPECT_TRUE(g.cab.mgr(0).getData()->mNoPair);
    }
}

// Each phase as stored: what the game shows again and what it pays.
TEST(JpStepGame, AStoredGameResumesInEachPhase) {
    struct Case {
        int32_t phase;
        int32_t counters[13];
        uint16_t opened;
        const char* label;   // the state the game reaches first
        int32_t credit, steps0, queue;
    };
    const Case cases[] = {
        {1, {}, 0, "導入演出", -1, 0, 0},
        {2, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 0x0002, "スタート表示", -1, 0, 0},
        {3, {0, 0, 2, 0, 0, 0, 2, 2, 0, 0, 0, 2, 0}, 0xFFFF, "結果判定", 15, 1, 0},
        {4, {0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 2, 0}, 0xFFFF, "メイン処理終了", 0, 1, 1},
        {5, {0, 0, 2, 0, 0, 0, 2, 2, 0, 0, 0, 2, 0}, 0xFFFF, "メイン処理終了", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Game g(2);
        jpstep::Resume b = steprig::wallBlock(c.phase, kRichWall);
        for (int32_t k = 0; k < 13; ++k) b.counters[k] = int8_t(c.counters[k]);
        b.opened = c.opened;
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.done() || (g.step() && std::strcmp(g.step()->getStateLabel(), c.label) == 0); }, 2000));
        if (cQdUnitSubAreaJpStep* s = g.step()) {
            // The same wall, panels turned as stored.
            for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(s->mKinds[i], *(kRichWall.begin() + i));
            if (c.phase == 2) {
                EXPECT_EQ(s->mpPanels[1]->getState(), cQdModelJpStepPanel::FACE_UP);
                EXPECT_EQ(s->mpPanels[0]->getState(), cQdModelJpStepPanel::CLOSED);
            }
        }
        if (c.credit < 0) continue;   // a game under way: nothing owed yet
        ASSERT_TRUE(g.runToEnd(6000));
        EXPECT_EQ(g.creditGain(), c.credit);
        EXPECT_EQ(g.stepGain(0), c.steps0);
        EXPECT_EQ(g.queueGain(), c.queue);
    }
}

// An early end owes nothing while the game runs; once the result is
// decided it pays at once what the result would pay, and only that.
TEST(JpStepGame, AnEarlyEndPaysWhatIsDecidedInOneFrame) {
    struct Case {
        int32_t phase;
        int32_t counters[13];
        int32_t credit, steps0, queue;
    };
    const Case cases[] = {
        {1, {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
        {2, {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
        {3, {0, 0, 2, 0, 2, 0, 2, 2, 0, 0, 0, 2, 0}, 15, 1, 1},
        {3, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0, 0},
        {4, {0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0}, 10, 1, 0},
        {5, {0, 0, 2, 0, 0, 0, 2, 2, 0, 0, 0, 2, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Game g(2);
        jpstep::Resume b = steprig::wallBlock(c.phase, kRichWall);
        for (int32_t k = 0; k < 13; ++k) b.counters[k] = int8_t(c.counters[k]);
        if (c.phase >= 3) b.opened = 0xFFFF;
        for (int32_t k = 4; k < 13; ++k) b.pairs = int8_t(b.pairs + c.counters[k] / 2);
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.done() || (g.step() && g.step()->mMainPhase); }, 2000));
        if (cQdUnitSubAreaJpStep* s = g.step()) {
            s->mFinishRequest = 1;
            g.frame();
            if (c.phase >= 3) {
                EXPECT_EQ(jpstep::Resume::read(g.storedBlock()).phase, 5);
                EXPECT_EQ(g.creditGain(), c.credit);
            }
        }
        g.runTo([&] { return !g.step(); }, 2000);
        EXPECT_EQ(g.creditGain(), c.credit);
        EXPECT_EQ(g.stepGain(0), c.steps0);
        EXPECT_EQ(g.queueGain(), c.queue);
    }
}

namespace {

// The paying game: two pairs open, what it is worth (the medal row, the
// step, the direct JP and the boss pair).
template <class Plan> void payingGame(Plan& plan) {
    for (int32_t c : {1, 2, 8, 9}) {
        plan.block.opened |= uint16_t(1u << c);
        plan.block.matched |= uint16_t(1u << c);
    }
    plan.block.counters[6] = plan.block.counters[11] = 2;
    plan.block.pairs = 2;
    plan.worth.medals = 5;
    plan.worth.steps[0] = 1;
    plan.worth.direct = 1;
}

} // namespace

// Power cuts on the card: the first life saves the card's image as it
// enters and after every frame; each cut is a new cabinet powered on from
// one of them, played to the end: at 40 seeded frames before the result is
// decided, at every frame from then to the end, at the frames on either
// side of every change of the stored phase, the credit or the JP queue
// (the start of play, the result's payments, the consolation) and at a few
// more seeded over the whole game. A frame whose image is the frame
// before's but for the game log's time totals (seconds of play, demo and
// so on, which tick every second and which no game reads) powers on the
// same life: one life stands for the run of them. The ledger holds in
// every life: the wall's worth paid once, each history row once (and the
// power-on's own row), and the game ends.
namespace {

struct ImageCutPlan {
    jpstep::Resume block;
    std::vector<int32_t> order;
    StepWorth worth;
    uint32_t history;   // rows the settlement adds
    uint32_t seed;
    uint32_t wholeSeed;     // the few cuts seeded over the whole game
    int32_t wholeSeeded;
};

void runImageCuts(const ImageCutPlan& plan) {
    // images[f]: the card after f frames of play.
    std::vector<QdBackupImage> images(1);
    std::vector<int32_t> changes;   // frames whose stored phase, credit or queue changed
    int32_t result = -1;
    Game::Start start;
    {
        Game g(2);
        g.order = plan.order;
        g.enter(&plan.block);
        start = g.start();
        g.saveImage(&images.back());
        int32_t phase = plan.block.phase, credit = g.creditGain(), queue = g.queueGain();
        while (!g.done() && images.size() < 8000) {
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            const int32_t f = int32_t(images.size()) - 1;
            const int32_t p = jpstep::Resume::read(g.storedBlock()).phase;
            if (result < 0 && p >= 3) result = f;
            if (p != phase || g.creditGain() != credit || g.queueGain() != queue) changes.push_back(f);
            phase = p, credit = g.creditGain(), queue = g.queueGain();
        }
        ASSERT_TRUE(g.done());
        ASSERT_GT(result, 0);
        expectPaid(g, plan.worth);
        EXPECT_EQ(g.historyGain(), plan.history);
    }
    const std::vector<int32_t> life = imagecuts::lives(images);
    std::set<int32_t> cuts;
    std::mt19937 rng(plan.seed);
    for (int32_t i = 0; i < 40; ++i) cuts.insert(life[rng() % uint32_t(result)]);
    for (size_t f = size_t(result); f < images.size(); ++f) cuts.insert(life[f]);
    for (int32_t f : changes) cuts.insert(life[size_t(f - 1)]), cuts.insert(life[size_t(f)]);
    std::mt19937 whole(plan.wholeSeed);
    const uint32_t frames = uint32_t(images.size()) - 1;
    for (int32_t i = 0; i < plan.wholeSeeded; ++i) cuts.insert(life[whole() % frames]);
    for (int32_t cut : cuts) {
        SCOPED_TRACE(cut);
        Game g(&images[size_t(cut)]);
        g.powerOn(start);
        ASSERT_TRUE(g.runToEnd(8000));
        expectPaid(g, plan.worth);
        EXPECT_EQ(g.historyGain(), plan.history + 1);
    }
}

} // namespace

TEST(JpStepGame, PowerCutsOfAPayingGameFromTheCardsImagePayItOnce) {
    ImageCutPlan plan{steprig::wallBlock(2, kRichWall), {12, 13, 0, 14}, {}, 4, 852, 850, 4};
    payingGame(plan);
    runImageCuts(plan);
}

TEST(JpStepGame, PowerCutsOfAGameWithoutAPairFromTheCardsImagePayTheConsolationOnce) {
    // The consolation's row and the boss pair's.
    ImageCutPlan plan{steprig::wallBlock(2, kRichWall), {0, 14}, {}, 2, 853, 851, 3};
    plan.worth.consolation = 5;
    runImageCuts(plan);
}

// A player left alone sees the hint after ten idle seconds, not before,
// and again after each showing until an input comes; the last three
// seconds open their notice. The time running out while a panel turns
// lets that panel's evaluation finish (here a pair, which counts), and
// the game then ends by the time.
TEST(JpStepGame, TheIdleHintTheLastSecondsAndTheTimeRunningOutMidTurn) {
    Game g(2, content::jpStepLayouts());
    const jpstep::Resume b = steprig::wallBlock(2, kRichWall);
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mRunning; }, 2000));
    cQdUnitSubAreaJpStep* s = g.step();
    for (int i = 0; i < 9 * 30; ++i) g.frame();
    EXPECT_FALSE(s->mHintShown);
    for (int i = 0; i < 2 * 30; ++i) g.frame();
    EXPECT_TRUE(s->mHintShown);
    ASSERT_TRUE(s->mpHint);
    EXPECT_FALSE(chanceSlotEnded(s->mpHint));
    g.rig.hold(steprig::kStation, {mainrig::DOWN});
    g.frame();
    g.frame();
    g.rig.hold(steprig::kStation, {});
    EXPECT_FALSE(s->mHintShown);

    cQdUnitStTimer* t = nQdParty::stationTimer(0);
    ASSERT_TRUE(t && t->mRunning);
    t->mTime = 4;
    ASSERT_TRUE(g.runTo([&] { return t->mTime == 3; }, 60));
    g.frame();
    EXPECT_TRUE(nQdParty::noticeOpen(0));
    t->mTime = 60;
    ASSERT_TRUE(g.runTo([&] { return !nQdParty::noticeOpen(0); }, 300));

    g.order = {1, 2};
    g.next = 0;
    ASSERT_TRUE(g.runTo([&] {
        return g.punching == 2 && s->mpPanels[2]->getState() == cQdModelJpStepPanel::TURNING;
    }, 2000));
    t->mTime = 0;
    g.frame();
    EXPECT_EQ(s->mPhase, 2);   // the turn goes on
    ASSERT_TRUE(g.runTo([&] { return s->mPhase >= 3; }, 600));
    EXPECT_TRUE(s->mTimedOut);
    EXPECT_EQ(s->mPlaySeconds, 90);
    EXPECT_EQ(s->mOpened, 0xFFFF);
    EXPECT_EQ(s->mCounters[6], 2);
    EXPECT_EQ(s->mPairs, 1);
    ASSERT_TRUE(g.runToEnd(6000));
    StepWorth w;
    w.medals = 5;
    expectPaid(g, w);
}

// Only a corrupt block holds more than six paying items: all are paid,
// the first six have their places on the board.
TEST(JpStepGame, ABoardOfEightPayingItemsPaysThemAllAndPlacesSix) {
    Game g(2);
    jpstep::Resume b = steprig::wallBlock(3, {4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11});
    for (int32_t k = 4; k < 12; ++k) b.counters[k] = 2;
    b.opened = b.matched = 0xFFFF;
    b.pairs = 6;
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mpResult && g.step()->mpResult->mState >= 3; }, 2000));
    const cQdUnitJpStepResult* r = g.step()->mpResult;
    EXPECT_EQ(r->mShownItems, 6);
    int32_t placed = 0;
    for (const cUnitGuiEx* item : r->mpItems) placed += item && (item->mUnitFlags & cUnit::FLAG_DISP) ? 1 : 0;
    EXPECT_EQ(placed, 6);
    ASSERT_TRUE(g.runToEnd(8000));
    StepWorth w;
    w.medals = 5 + 10 + 15 + 20 + 30;
    w.steps[0] = 1;
    w.direct = 2;
    expectPaid(g, w);
}

// Random stored blocks (read into range by the game): every game ends,
// and what it pays is what its counters and phase owe.
TEST(JpStepGame, RandomStoredBlocksEveryGameEnds) {
    std::mt19937 rng(8502);
    for (int32_t n = 0; n < 6; ++n) {
        uint8_t bytes[jpstep::Resume::kSize];
        for (uint8_t& x : bytes) x = uint8_t(rng());
        const int32_t phase = 2 + int32_t(rng() % 5);   // 2-6, 6 reads as finished
        std::memcpy(bytes, &phase, 4);
        const jpstep::Resume b = jpstep::Resume::read(bytes);
        SCOPED_TRACE(b.phase);
        Game g(2 + 2 * (n & 1));
        for (int32_t c = 0; c < 16; ++c) g.order.push_back(c);
        g.enter(&b);
        ASSERT_TRUE(g.runToEnd(12000));
        EXPECT_GE(g.creditGain(), 0);
        if (b.phase == 5) {
            EXPECT_EQ(g.creditGain(), 0);
        }
    }
}

// Two direct JPs of one kind left to pay (only a corrupt block holds
// them): both are registered in the frame that clears their counter, so a
// cut right after it loses neither.
TEST(JpStepGame, DirectJpsLeftToPayAreRegisteredInTheFrameThatClearsThem) {
    jpstep::Resume b = steprig::wallBlock(4, {4, 4, 4, 4, 6, 6, 7, 7, 8, 8, 11, 11, 12, 12, 2, 2});
    b.counters[4] = 4;
    b.opened = b.matched = 0xFFFF;
    b.pairs = 2;
    Game g(2);
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return jpstep::Resume::read(g.storedBlock()).phase == 5; }, 600));
    g.killAndRestart();
    ASSERT_TRUE(g.runToEnd(2000));
    EXPECT_EQ(g.queueGain(), 2);
    EXPECT_EQ(g.creditGain(), 0);
}

// A picture outside 0-12 and a hit cell outside 0-15 change nothing.
TEST(JpStepGame, APictureOrHitCellOutOfRangeIsIgnored) {
    Game g(2);
    const jpstep::Resume b = steprig::wallBlock(2, kRichWall);
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mRunning; }, 2000));
    cQdUnitSubAreaJpStep* s = g.step();
    for (int32_t picture : {-1, 13, 1000}) {
        s->mpPanelGuis[3]->showKind(picture);
        EXPECT_TRUE(s->mpPanelGuis[3]->isFinished());
        EXPECT_EQ(s->mpPanelGuis[3]->mPicture, -1);
    }
    for (int32_t cell : {16, 99}) {
        s->mpPlayer->mState = 6;
        s->mpPlayer->mHitCell = cell;
        s->mpPlayer->mContact = 1;
        g.rig.frame();
        EXPECT_EQ(g.step()->mOpened, 0);
        EXPECT_EQ(g.step()->mPanelId, -1);
        s->mpPlayer->mState = 2;
        g.rig.frame();
    }
}

// A game resumed in its pay-out pays what is left and stores that in the
// frame it pays: a second cut right after finds nothing more to pay.
TEST(JpStepGame, ASecondCutAfterTheResumedPayOutPaysNothingMore) {
    jpstep::Resume b = steprig::wallBlock(4, kRichWall);
    b.counters[6] = b.counters[11] = b.counters[2] = 2;
    b.opened = b.matched = 0xFFFF;
    b.pairs = 2;
    Game g(2);
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return g.creditGain() > 0; }, 600));
    g.killAndRestart();
    ASSERT_TRUE(g.runToEnd(2000));
    StepWorth w;
    w.medals = 5;
    w.steps[0] = 1;
    expectPaid(g, w);
}
