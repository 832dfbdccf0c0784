// The double-up chance game at station 0 on the main area's rig with the
// board on the serial line: the station's block holds a fresh game (code
// 12) with the reel's block pushed beneath, as the reel's hand-over leaves
// it. The hand plays a row of bouts: at each choice it moves the lever left
// and presses A (challenge) or presses A at once (take); at the blocks it
// presses A where the character stands. The test deals each bout's blocks
// so that the row's outcome comes, and keeps its own books from the
// outcomes the scene opened, against the credit, the meters, the
// statistics and the pool; the program can be killed between two frames
// and started again on the same records.
#include "content/DoubleupGameContent.h"
#include "engine/model/rMotionList.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitDoubleupUnits.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "tests/game/jackpot/CardImageCuts.h"
#include "tests/game/jackpot/ChanceRig.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace doubleuptest {

constexpr uint32_t kStation = 0;

struct Game : chancerig::Device {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    uint16_t credit0 = 40;
    uint32_t history0 = 0, plays0 = 0, in0 = 0, out0 = 0;
    float pool0 = 0.0f;
    // The row: 'W', 'D', 'L' bouts and 'T' takes, in order.
    std::string row;
    size_t next = 0;
    // The books from the scene: the stake the bouts have reached, what the
    // take paid.
    uint32_t stake = 5, owed = 0, lost = 0;
    const cQdUnitDoubleupBlockCtrl* lastBlocks = nullptr;
    const cQdUnitDoubleupSelect* lastSelect = nullptr;
    bool boutCounted = false;
    int32_t wait = 0, tick = 0;
    bool leftHeld = false;

    // from: a card's image to power on with (null: a fresh card).
    explicit Game(const QdBackupImage* from = nullptr) : rig(true, false, from) {
        static const std::vector<content::PartyResource> files = chancerig::withCharacter(content::doubleupGameResources(), kStation);
        chancerig::addFiles(rig, files);
    }

    QdGameLogData* log() const { return chancerig::statsLog(cab, kStation); }
    uint32_t counter(uint32_t o) const { return log() ? log()->counter(kStation, o) : 0; }
    uint32_t meterIn() const {
        const cQdSatelliteData* d = cab.mgr(kStation).getData();
        return cab.sat().mRateIncome[kStation].income[2] + (d ? d->mSoftInDoubleUp : 0);
    }
    uint32_t meterWin() const {
        const cQdSatelliteData* d = cab.mgr(kStation).getData();
        return cab.sat().mRateIncome[kStation].income[3] + (d ? d->mSoftWinDoubleUp : 0);
    }

    void enter(const chdouble::Resume* stored = nullptr) {
        cab.settings().mMaxCreditCode = 11;
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        history0 = cab.mgr(kStation).countPhaseHistory();
        plays0 = counter(chdouble::kStatsOffset);
        in0 = meterIn();
        out0 = meterWin();
        pool0 = cab.sat().mWaveStock[kStation];
        uint8_t* b = chancerig::handOver(kStation, 12);
        if (stored) {
            b[qdresume::kBlockCreated] = 1;
            stored->write(b + qdresume::kBlockState);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaDoubleup* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaDoubleup>(m->mSubArea[kStation]) : nullptr;
    }
    uint32_t phase() const { return game() ? game()->mBlock.phase : 99; }
    bool done() const { return rig.main() && !game() && rig.onReel(kStation); }
    chdouble::Resume stored() const {
        return chdouble::Resume::read(chancerig::storedState(kStation));
    }
    char step() const { return next < row.size() ? row[next] : 'T'; }

    void press(std::initializer_list<mainrig::Bit> bits, bool edge) {
        rig.hold(kStation, bits);
        if (edge)
            for (mainrig::Bit b : bits) rig.edges->mPress[kStation] |= 1u << b;
    }
    void frame() {
        cQdUnitSubAreaDoubleup* g = game();
        rig.hold(kStation, {});
        leftHeld = false;
        if (g) {
            // The deal of a new bout: every block the row's outcome.
            if (g->mpBlocks != lastBlocks) {
                lastBlocks = g->mpBlocks;
                boutCounted = false;
                if (g->mpBlocks) {
                    const char c = step();
                    const uint32_t o = c == 'W' ? chdouble::kWin : c == 'D' ? chdouble::kDraw : chdouble::kLose;
                    for (uint32_t& v : g->mpBlocks->mOutcomes) v = o;
                }
            }
            // The opened block's outcome, from the scene.
            if (g->mpBlocks && g->mpBlocks->mDone10 && !boutCounted) {
                boutCounted = true;
                const cQdModelDoubleupHatena* h = g->mpBlocks->mpBlocks[g->mpBlocks->mChosen];
                const uint32_t o = h ? h->mOutcome : 99;
                if (o == chdouble::kWin) stake *= 2;
                if (o == chdouble::kLose) lost = stake, stake = 0;
                ++next;
            }
            cQdUnitDoubleupSelect* s = g->mpSelect;
            if (s != lastSelect) wait = 0, lastSelect = s;
            if (s && !s->mIntro && !s->mDecided) {
                // Challenge: the lever left for a few frames, then A.
                ++wait;
                if (step() != 'T' && wait < 6) {
                    leftHeld = true;
                } else if (wait == 8) {
                    press({mainrig::A}, true);
                    if (step() == 'T') owed = stake, ++next;
                }
            }
            const cQdModelDoubleupPlayer* p = g->mpPlayer;
            if (p && p->mState == cQdModelDoubleupPlayer::CHOOSE && !p->mMoving && !p->mChosen && (tick++ % 12) == 11)
                press({mainrig::A}, true);
        }
        // The lever's left and right lines (active low): left only while held.
        uint32_t& level = cab.node(kStation).mLevel;
        level |= 3u;
        if (leftHeld) level &= ~1u;
        leftHeld = false;
        rig.frame();
    }
    bool runTo(const std::function<bool()>& f, int n = 6000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        lastBlocks = nullptr;
        lastSelect = nullptr;
        frame();
        frame();
    }
    int32_t credit() const { return cab.sat().mCredit[kStation]; }

    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
    // A later life on the card's image counts from the first life's start
    // and plays the row on from the stored bout.
    struct Start {
        uint16_t credit0;
        uint32_t history0, plays0, in0, out0;
        float pool0;
    };
    Start start() const { return {credit0, history0, plays0, in0, out0, pool0}; }
    void powerOn(const Start& s) {
        credit0 = s.credit0;
        history0 = s.history0;
        plays0 = s.plays0;
        in0 = s.in0;
        out0 = s.out0;
        pool0 = s.pool0;
        rig.enter(&cQdAreaMain::DTI, 0);
    }
};

} // namespace doubleuptest

using DoubleupRig = doubleuptest::Game;

// Each row against the books its bouts give: the stake paid (or nothing
// after a loss), the meters' IN (the stakes put in) and WIN, one play, one
// history row and the pool's charge.
TEST(DoubleupGame, RowsOfBoutsPayTheirStakeOnceAndKeepTheBooks) {
    struct Row {
        const char* bouts;
        uint32_t paid, bet, win;
    };
    const Row rows[] = {{"T", 5, 0, 5}, {"WT", 10, 5, 15}, {"DT", 5, 5, 10}, {"WWL", 0, 35, 35}, {"WWWW", 80, 75, 155}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bouts);
        DoubleupRig g;
        g.row = r.bouts;
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() != nullptr; }, 200));
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 20000)) << g.game()->getStateLabel();
        const uint32_t paid = r.paid;
        EXPECT_EQ(g.credit(), int32_t(g.credit0 + paid));
        EXPECT_EQ(g.owed ? g.owed : g.stake, paid ? paid : g.stake);
        EXPECT_EQ(g.meterIn() - g.in0, r.bet);
        EXPECT_EQ(g.meterWin() - g.out0, r.win - paid);
        EXPECT_EQ(g.counter(chdouble::kStatsOffset) - g.plays0, 1u);
        EXPECT_EQ(g.cab.mgr(doubleuptest::kStation).countPhaseHistory() - g.history0, 1u);
        const float k = float(g.cab.centre().mPayoutRate[doubleuptest::kStation]) / 100.0f;
        EXPECT_NEAR(g.cab.sat().mWaveStock[doubleuptest::kStation],
                    g.pool0 - ((float(r.win) - float(r.bet) * k) - (33.4f - 21.0f * k)), 1e-3f);
    }
}

// Kills at every phase change of a row with a win, a draw and a take: the
// next life goes on from the stored bout (or pays the owed stake, or ends),
// and the stake is paid once.
TEST(DoubleupGame, AKillAtEveryPhaseChangePaysTheStakeOnce) {
    for (uint32_t cutAt = 1; cutAt <= 5; ++cutAt) {
        SCOPED_TRACE(cutAt);
        DoubleupRig g;
        g.row = "WDT";
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.phase() >= cutAt && g.phase() < 99; }, 20000));
        g.killAndRestart();
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 20000));
        EXPECT_EQ(g.credit(), int32_t(g.credit0) + 10);
        EXPECT_EQ(g.counter(chdouble::kStatsOffset) - g.plays0, 1u);
        EXPECT_EQ(g.cab.mgr(doubleuptest::kStation).countPhaseHistory() - g.history0, 1u);
    }
}

// Power cuts from the card's image of a row win, win, take (20 paid): a
// first life keeps the card's image of every frame; each cut is a new
// cabinet powered on from one, at the frames on either side of every change
// of the stored block or the credit and at a few random frames. The later
// life plays the row on from the stored bout; across the lives the stake is
// paid once, with one play, one history row (and the power-on's own), the
// stakes put in and won once each and one pool charge.
TEST(DoubleupGame, PowerCutsFromTheCardsImagePayTheStakeOnce) {
    const std::string row = "WWT";
    const uint32_t paid = 20, bet = 15, win = 35;
    std::vector<QdBackupImage> images(1);
    std::vector<chdouble::Resume> blocks;
    std::vector<int32_t> credits;
    DoubleupRig::Start start;
    {
        DoubleupRig g;
        g.row = row;
        g.enter();
        start = g.start();
        g.saveImage(&images.back());
        blocks.push_back(g.stored());
        credits.push_back(g.credit());
        while (!g.done() && images.size() < 8000) {
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            blocks.push_back(g.stored());
            credits.push_back(g.credit());
        }
        ASSERT_TRUE(g.done());
        EXPECT_EQ(g.credit(), int32_t(start.credit0 + paid));
    }
    const std::vector<int32_t> life = imagecuts::lives(images);
    std::set<int32_t> cuts;
    for (size_t f = 1; f < images.size(); ++f) {
        const chdouble::Resume& a = blocks[f - 1];
        const chdouble::Resume& b = blocks[f];
        if (a.phase != b.phase || a.bout != b.bout || a.pay != b.pay || credits[f] != credits[f - 1]) {
            cuts.insert(life[f - 1]);
            cuts.insert(life[f]);
        }
    }
    std::mt19937 rng(1207);
    for (int32_t i = 0; i < 4; ++i) cuts.insert(life[rng() % uint32_t(images.size())]);
    EXPECT_GE(cuts.size(), 10u);
    for (int32_t cut : cuts) {
        const chdouble::Resume& at = blocks[size_t(cut)];
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " phase " << at.phase << " bout " << at.bout);
        DoubleupRig g(&images[size_t(cut)]);
        g.row = row;
        g.next = at.bout;
        g.stake = 5u << at.bout;
        g.powerOn(start);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 20000));
        EXPECT_EQ(g.credit(), int32_t(start.credit0 + paid));
        EXPECT_EQ(g.counter(chdouble::kStatsOffset) - start.plays0, 1u);
        EXPECT_EQ(g.cab.mgr(doubleuptest::kStation).countPhaseHistory() - start.history0, 2u);
        EXPECT_EQ(g.meterIn() - start.in0, bet);
        EXPECT_EQ(g.meterWin() - start.out0, win - paid);
        const float k = float(g.cab.centre().mPayoutRate[doubleuptest::kStation]) / 100.0f;
        EXPECT_NEAR(g.cab.sat().mWaveStock[doubleuptest::kStation],
                    start.pool0 - ((float(win) - float(bet) * k) - (33.4f - 21.0f * k)), 1e-3f);
    }
}

// At the block choice the station's camera shows each of the five blocks
// (35.1 apart at y 65, half a block 8 high) right over its cursor, and the
// character (30 high) under the cursors, all on the screen.
TEST(DoubleupGame, TheCursorsStandBetweenTheirBlocksAndTheCharacter) {
    DoubleupRig g;
    chancerig::ScreenDrawOn screen(g.rig, *g.cameras);
    g.row = "WT";
    g.enter();
    ASSERT_TRUE(g.runTo([&] {
        const cQdModelDoubleupPlayer* p = g.game() ? g.game()->mpPlayer : nullptr;
        return p && p->mState == cQdModelDoubleupPlayer::CHOOSE && p->mpCursors[0] &&
               (p->mpCursors[0]->mUnitFlags & cUnit::FLAG_DISP);
    }, 20000));
    const cQdModelDoubleupPlayer* p = g.game()->mpPlayer;
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const cUnitGuiEx* cursor = p->mpCursors[i];
        ASSERT_TRUE(cursor);
        EXPECT_TRUE(cursor->mUnitFlags & cUnit::FLAG_DISP);
        const float x = -221.4f + 35.1f * float(i);
        float sx = 0, sy = 0, top = 0, bottom = 0, head = 0, feet = 0;
        ASSERT_TRUE(chancerig::stationScreenPoint(0, x, 65.0f, &sx, &sy));
        EXPECT_NEAR(sx, cursor->mPosition.x, 1.0f);
        chancerig::stationScreenPoint(0, x, 65.0f + 8.0f, &sx, &top);
        chancerig::stationScreenPoint(0, x, 65.0f - 8.0f, &sx, &bottom);
        chancerig::stationScreenPoint(0, x, 30.0f, &sx, &head);
        chancerig::stationScreenPoint(0, x, 0.0f, &sx, &feet);
        EXPECT_LT(bottom, cursor->mPosition.y - 10.0f);
        EXPECT_GT(head, cursor->mPosition.y + 10.0f);
        EXPECT_LT(feet, 540.0f);
        EXPECT_GT(top, 0.0f);
    }
}

// The area's interrupt: before the stake is owed nothing is paid; in phase
// 4 (owed, not yet paid) the stored bout's stake is paid at once with phase 5.
TEST(DoubleupGame, AnAbortPaysOnlyAStakeThatIsOwed) {
    {
        DoubleupRig g;
        g.row = "W";
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.phase() == 3; }, 20000));
        g.game()->mFinishRequest = 1;
        ASSERT_TRUE(g.runTo([&] { return !g.game(); }, 600));
        EXPECT_EQ(g.credit(), int32_t(g.credit0));
        EXPECT_EQ(g.counter(chdouble::kStatsOffset), g.plays0);
    }
    for (uint16_t bout : {0, 2, 4}) {
        SCOPED_TRACE(bout);
        DoubleupRig g;
        chdouble::Resume b;
        b.phase = 4;
        b.pay = 1;
        b.bout = bout;
        b.bet = uint16_t(bout * 10);
        b.win = uint16_t(5 + bout * 20);
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING); }, 600));
        // The result is recorded only while the station is in play.
        g.cab.sat().inPlay(doubleuptest::kStation) = 1;
        g.game()->mFinishRequest = 1;
        g.frame();
        EXPECT_EQ(g.credit(), int32_t(g.credit0 + chdouble::stakeOf(bout)));
        EXPECT_EQ(g.stored().phase, 5u);
        ASSERT_TRUE(g.runTo([&] { return !g.game(); }, 600));
        EXPECT_EQ(g.credit(), int32_t(g.credit0 + chdouble::stakeOf(bout)));
        EXPECT_EQ(g.counter(chdouble::kStatsOffset) - g.plays0, 1u);
    }
}

// Random stored blocks: every one ends its game; a finished one (phase 5
// or above) pays and records nothing.
TEST(DoubleupGame, RandomStoredBlocksEndTheirGames) {
    std::mt19937 rnd(12);
    for (int32_t i = 0; i < 5; ++i) {
        uint8_t raw[chdouble::Resume::kSize];
        for (uint8_t& b : raw) b = uint8_t(rnd());
        if (i < 4) raw[0] = uint8_t(2 + i), raw[1] = raw[2] = raw[3] = 0;
        const chdouble::Resume r = chdouble::Resume::read(raw);
        SCOPED_TRACE(testing::Message() << "phase " << r.phase << " bout " << r.bout);
        DoubleupRig g;
        g.row = "T";
        g.enter(&r);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 20000));
        if (r.phase >= 5 || (r.phase == 4 && !r.pay)) {
            EXPECT_EQ(g.credit(), int32_t(g.credit0));
        } else if (r.phase == 4) {
            EXPECT_EQ(g.credit(), int32_t(g.credit0 + chdouble::stakeOf(r.bout)));
        } else {
            EXPECT_EQ(g.credit(), int32_t(g.credit0 + chdouble::stakeOf(r.bout)));
        }
    }
}

// A few thousand random blocks through the rules a restored game runs: the
// bout and phase in range, a stake of the table, an abort that owes at most
// the table's largest stake.
TEST(DoubleupGame, ThousandsOfRandomBlocksStayInTheirTables) {
    std::mt19937 rnd(1200);
    for (int32_t i = 0; i < 4000; ++i) {
        uint8_t raw[chdouble::Resume::kSize];
        for (uint8_t& b : raw) b = uint8_t(rnd());
        chdouble::Resume r = chdouble::Resume::read(raw);
        ASSERT_LE(r.phase, 5u);
        ASSERT_LE(r.bout, 4u);
        ASSERT_LE(chdouble::owedOnAbort(r), 80u);
        const chdouble::Effects e = chdouble::recordBout(r, uint32_t(rnd() % 3), true, uint8_t(rnd()));
        ASSERT_LE(r.bout, 4u);
        ASSERT_GE(e.boutIndex, 0);
        ASSERT_LE(e.boutIndex, 3);
        ASSERT_TRUE(std::isfinite(e.poolCharge));
    }
}
