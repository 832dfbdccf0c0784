// The roulette chance game at station 0 on the main area's rig: the
// station's block holds a fresh game (code 11) with the reel's block pushed
// beneath. The hand presses A a few frames into each countdown. The ledger
// is the test's own: what the companion was seen to eat, fruit by fruit,
// against the station's credit; the game program can be killed between two
// frames and started again on the same records.
#include "content/RouletteGameContent.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/party/QdPartyLinks.h"
#include "tests/game/jackpot/CardImageCuts.h"
#include "tests/game/jackpot/ChanceRig.h"
#include "tests/game/jackpot/ScoreShown.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace zorpatest {

constexpr uint32_t kStation = 0;

struct RouletteGame : chancerig::Device {
    mainrig::MainRig rig{true, false, nullptr, scoreshown::layouts()};
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = chancerig::attachCollision(cab);
    uint16_t credit0 = 20;
    uint32_t history0 = 0;
    float pool0 = 0.0f;
    std::mt19937 hand{1};
    int32_t wait = -1;
    bool pressed = false;
    // What the companion was seen to hold at the end of each tongue, by life.
    int32_t seenMedals = 0;
    const cQdUnitChanceZorpaModelTarget* lastHeld = nullptr;

    RouletteGame() { addContent(); }
    // A cabinet powered on from a card's image (a cut).
    explicit RouletteGame(const QdBackupImage* from) : rig(true, false, from, scoreshown::layouts()) { addContent(); }
    void addContent() {
        static const std::vector<content::PartyResource> files = content::rouletteGameResources();
        chancerig::addFiles(rig, files);
    }
    ~RouletteGame() { cab.collision = nullptr; }
    RouletteGame(const RouletteGame&) = delete;
    RouletteGame& operator=(const RouletteGame&) = delete;

    // raw: the whole state part of the station's block as stored.
    void enter(const chzorpa::Resume* stored = nullptr, const uint8_t* raw = nullptr) {
        cab.settings().mMaxCreditCode = 11;
        cab.sat().inPlay(zorpatest::kStation) = 1;
        cab.sat().mCredit[zorpatest::kStation] = credit0;
        history0 = cab.mgr(zorpatest::kStation).countPhaseHistory();
        pool0 = cab.sat().mWaveStock[zorpatest::kStation];
        uint8_t* b = chancerig::handOver(zorpatest::kStation, 11);
        if (stored || raw) {
            b[qdresume::kBlockCreated] = 1;
            if (raw) std::memcpy(b + qdresume::kBlockState, raw, kStationBlockSize - qdresume::kBlockState);
            else stored->write(b + qdresume::kBlockState);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaChanceZorpa* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaChanceZorpa>(m->mSubArea[zorpatest::kStation]) : nullptr;
    }
    cQdUnitChanceZorpaManager* manager() const { return game() ? game()->mpManager : nullptr; }
    bool done() const { return rig.main() && !game() && rig.onReel(zorpatest::kStation); }
    int32_t credit() const { return cab.sat().mCredit[zorpatest::kStation]; }
    float pool() const { return cab.sat().mWaveStock[zorpatest::kStation]; }
    chzorpa::Resume stored() const {
        return chzorpa::Resume::read(chancerig::storedState(zorpatest::kStation));
    }
    // The image the card holds once this frame's records are written.
    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
    // The ledger of the fruit eaten in this life: the turn value of each new eat.
    int32_t worth = 0;
    uint32_t lastEats = 0;
    const cQdUnitChanceZorpaManager* lastManager = nullptr;
    void observe() {
        const cQdUnitChanceZorpaManager* m = manager();
        if (m != lastManager) lastEats = 0;
        lastManager = m;
        if (m && m->mTurns.eats != lastEats) {
            worth += m->mTurnValue * int32_t(m->mTurns.eats - lastEats);
            lastEats = m->mTurns.eats;
        }
    }

    void frame() {
        const cQdUnitChanceZorpaManager* m = manager();
        const bool counting = m && m->mCommand == 4 && m->mStep == 2;
        if (counting && wait < 0) wait = int32_t(hand() % 40);
        if (!counting) wait = -1;
        const bool press = counting && wait-- == 0;
        if (press) {
            rig.hold(zorpatest::kStation, {mainrig::A});
            rig.edges->mPress[zorpatest::kStation] |= 1u << mainrig::A;
        } else {
            rig.hold(zorpatest::kStation, {});
            if (pressed) rig.edges->mRelease[zorpatest::kStation] |= 1u << mainrig::A;
        }
        pressed = press;
        rig.frame();
        observe();
    }
    bool runTo(const std::function<bool()>& f, int n = 8000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        pressed = false;
        wait = -1;
        frame();
        frame();
    }
};

} // namespace zorpatest

using zorpatest::RouletteGame;

// A whole game: turns until a boss mark or the sixth fruit; the medals the
// game counted are what the fruits eaten were worth, at most 9, credited
// once at the end with one history row.
TEST(RouletteGame, AGamePaysWhatTheFruitsEatenWereWorthOnce) {
    int32_t fruits = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        gRandom.setSeed(seed);
        RouletteGame g;
        g.hand.seed(seed);
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 5; }, 3000));
        int32_t worth = 0, eaten = 0;
        bool credited = false;
        const cQdUnitChanceZorpaManager* m = g.manager();
        ASSERT_NE(m, nullptr);
        int32_t lastEats = 0;
        bool scoreDrawn = false;
        ASSERT_TRUE(g.runTo([&] {
            scoreDrawn |= scoreshown::drawn(g.cab.mgr(zorpatest::kStation).mScore);
            if (g.manager() && int32_t(g.manager()->mTurns.eats) != lastEats) {
                lastEats = int32_t(g.manager()->mTurns.eats);
                worth += g.manager()->mTurnValue;
                ++eaten;
            }
            if (g.credit() != int32_t(g.credit0)) credited = true;
            // Nothing is credited before the result.
            if (credited && g.game() && g.game()->mPhase < 7) ADD_FAILURE() << "credited early";
            return g.done();
        }, 8000));
        // The count drew during the game and is gone with it.
        EXPECT_TRUE(scoreDrawn);
        EXPECT_FALSE(scoreshown::drawn(g.cab.mgr(zorpatest::kStation).mScore));
        EXPECT_LE(worth, chzorpa::kMaxMedals);
        EXPECT_EQ(g.credit() - int32_t(g.credit0), worth);
        EXPECT_EQ(g.cab.mgr(zorpatest::kStation).countPhaseHistory() - g.history0, 1u);
        EXPECT_FLOAT_EQ(g.pool0 - g.cab.sat().mWaveStock[zorpatest::kStation], chzorpa::poolCharge(worth));
        EXPECT_LE(eaten, chzorpa::kMaxEats);
        fruits += eaten;
    }
    // The hand's games eat fruit.
    EXPECT_GT(fruits, 0);
}

// Killed in every phase and started again: the medals are credited exactly
// once, the result recorded once.
TEST(RouletteGame, AKillInEveryPhaseCreditsTheMedalsOnce) {
    for (int32_t phase = 1; phase <= 7; ++phase) {
        SCOPED_TRACE(phase);
        gRandom.setSeed(uint32_t(40 + phase));
        RouletteGame g;
        g.hand.seed(uint32_t(phase));
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.done() || (g.game() && g.game()->mPhase >= phase); }, 8000));
        const int32_t stored = g.game() ? g.game()->mMedals : -1;
        g.killAndRestart();
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 8000));
        const int32_t gain = g.credit() - int32_t(g.credit0);
        EXPECT_GE(gain, 0);
        EXPECT_LE(gain, chzorpa::kMaxMedals);
        // From the result on, the first life's medals are the ones paid.
        if (phase >= 6) {
            EXPECT_EQ(gain, stored);
        }
        EXPECT_EQ(g.cab.mgr(zorpatest::kStation).countPhaseHistory() - g.history0, 1u);
    }
}

// The area's abort: before the result nothing is owed; in phase 6 the
// known result is paid at once, with phase 7.
TEST(RouletteGame, AnAbortPaysOnlyAKnownResult) {
    for (int32_t phase : {5, 6}) {
        SCOPED_TRACE(phase);
        RouletteGame g;
        chzorpa::Resume b;
        b.phase = phase;
        b.medals = 4;
        b.eats = 3;
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING); }, 600));
        g.game()->mFinishRequest = 1;
        g.frame();
        ASSERT_TRUE(g.runTo([&] { return !g.game() || g.game()->mFinished; }, 600));
        EXPECT_EQ(g.credit() - int32_t(g.credit0), phase == 6 ? 4 : 0);
        EXPECT_EQ(g.cab.mgr(zorpatest::kStation).countPhaseHistory() - g.history0, phase == 6 ? 1u : 0u);
    }
}

// The tongue stops the wheel while no slot is under the pointer: it takes
// no target, its action ends with its motion, and the turn is a miss that
// ends the game with what earlier turns won.
TEST(RouletteGame, ATongueWithNoSlotSelectedTakesNothingAndMisses) {
    gRandom.setSeed(5);
    RouletteGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 5; }, 3000));
    cQdUnitChanceZorpaManager* m = g.manager();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mpRoulette, nullptr);
    const uint32_t eats = m->mTurns.eats;
    for (int32_t i = 0; i < 2000 && !m->mGameOver; ++i) {
        for (int32_t s = 0; s < 6; ++s)
            if (cQdUnitChanceZorpaModelTarget* t = m->mpRoulette->current(s)) t->mHitEnabled = 0;
        m->mpRoulette->mSelected = -1;
        g.frame();
    }
    ASSERT_TRUE(m->mGameOver);
    EXPECT_EQ(m->mTurnValue, -1);
    EXPECT_EQ(m->mTurns.eats, eats);
    ASSERT_NE(m->mpZorpa, nullptr);
    EXPECT_EQ(m->mpZorpa->mpHeld, nullptr);
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
    EXPECT_EQ(g.credit(), int32_t(g.credit0));
    EXPECT_EQ(g.cab.mgr(zorpatest::kStation).countPhaseHistory() - g.history0, 1u);
}

// Power cuts on the card: the first life keeps the card's image after
// every frame; each cut is a new cabinet powered on from one of them and
// played to the end: on either side of every change of the stored phase,
// of every eat (no image of its own: the count is stored with the result),
// and at seeded frames. The game costs nothing, so the books
// are: credit at the end = credit at the cut + the medals of the life
// whose result was taken (the first life's from phase 6 on, else what the
// new life was seen to eat), the pool charged once for that result, and
// the result recorded once (the power-on adds its own history row).
TEST(RouletteGame, PowerCutsFromTheCardsImageCreditTheResultOnce) {
    struct Frame {
        int32_t credit, phase, medals;
        uint32_t eats;
        float pool;
        bool inGame;
    };
    std::vector<QdBackupImage> images(1);
    std::vector<Frame> seen;
    uint16_t credit0 = 0;
    uint32_t history0 = 0;
    float pool0 = 0.0f;
    {
        gRandom.setSeed(3);
        RouletteGame g;
        g.hand.seed(3);
        g.enter();
        credit0 = g.credit0;
        history0 = g.history0;
        pool0 = g.pool0;
        g.saveImage(&images.back());
        seen.push_back({g.credit(), 0, 0, 0, g.pool(), true});
        while (!g.done() && images.size() < 8000) {
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            const chzorpa::Resume b = g.stored();
            seen.push_back({g.credit(), b.phase, b.medals, g.manager() ? g.manager()->mTurns.eats : 0u, g.pool(),
                            g.game() != nullptr});
        }
        ASSERT_TRUE(g.done());
        ASSERT_GT(g.worth, 0);
        EXPECT_EQ(g.credit(), int32_t(credit0) + g.worth);
    }
    const std::vector<int32_t> life = imagecuts::lives(images);
    std::set<int32_t> cuts;
    for (size_t f = 1; f < seen.size(); ++f)
        if (seen[f].inGame && (seen[f].phase != seen[f - 1].phase || seen[f].eats != seen[f - 1].eats))
            cuts.insert(life[f - 1]), cuts.insert(life[f]);
    std::mt19937 rng(4);
    for (int32_t i = 0; i < 3; ++i) cuts.insert(life[rng() % uint32_t(images.size())]);
    for (int32_t cut : cuts) {
        const Frame& at = seen[size_t(cut)];
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " in phase " << at.phase);
        // Nothing credited before the result, and the pool charged with it.
        EXPECT_EQ(at.credit, int32_t(credit0) + (at.phase >= 7 ? at.medals : 0));
        EXPECT_FLOAT_EQ(at.pool, at.phase >= 6 ? pool0 - chzorpa::poolCharge(at.medals) : pool0);
        RouletteGame g(&images[size_t(cut)]);
        g.hand.seed(uint32_t(cut));
        g.credit0 = credit0;
        g.history0 = history0;
        g.rig.enter(&cQdAreaMain::DTI, 0);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 8000));
        const int32_t medals = at.phase >= 6 ? at.medals : g.worth;
        if (at.phase >= 6) {
            EXPECT_EQ(g.worth, 0);
        }
        EXPECT_LE(medals, chzorpa::kMaxMedals);
        EXPECT_EQ(g.credit(), int32_t(credit0) + medals);
        EXPECT_FLOAT_EQ(g.pool(), pool0 - chzorpa::poolCharge(medals));
        EXPECT_EQ(g.cab.mgr(zorpatest::kStation).countPhaseHistory() - history0, 2u);
    }
    // Every phase had its cut.
    std::set<int32_t> phases;
    for (int32_t cut : cuts) phases.insert(seen[size_t(cut)].phase);
    EXPECT_EQ(phases.size(), 8u);
}

// Stored blocks as the card may hold them after a fault: random bytes, and
// phases, medals and eats near the valid ones. Read through the sub-area
// from a buffer of the block's own size (sanitizers on), every field is
// one a game can reach and stores back as read; on the cabinet every such
// game ends, credits at most 9 medals and records at most one result.
TEST(RouletteGameMutation, AnyStoredBlockGivesAGameThatEnds) {
    std::mt19937 gen(84);
    for (int32_t i = 0; i < 4000; ++i) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[chzorpa::Resume::kSize]);
        for (uint32_t k = 0; k < chzorpa::Resume::kSize; ++k) bytes[k] = uint8_t(gen());
        if (i % 3 == 0)
            for (uint32_t k = 0; k < 3; ++k) {
                const int32_t v = int32_t(gen() % 14) - 2;
                std::memcpy(bytes.get() + 4 * k, &v, 4);
            }
        std::unique_ptr<cQdUnitSubAreaChanceZorpa> g(cQdUnitSubAreaChanceZorpa::restore(bytes.get(), int32_t(gen() % 4)));
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->mPhase >= 0 && g->mPhase <= 7) << g->mPhase;
        EXPECT_TRUE(g->mMedals >= 0 && g->mMedals <= chzorpa::kMaxMedals) << g->mMedals;
        EXPECT_TRUE(g->mEats >= 0 && g->mEats <= chzorpa::kMaxEats) << g->mEats;
        std::unique_ptr<uint8_t[]> again(new uint8_t[chzorpa::Resume::kSize]);
        g->saveState(again.get());
        const chzorpa::Resume back = chzorpa::Resume::read(again.get());
        EXPECT_EQ(back.phase, g->mPhase);
        EXPECT_EQ(back.medals, g->mMedals);
        EXPECT_EQ(back.eats, g->mEats);
    }
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        uint8_t bytes[kStationBlockSize - qdresume::kBlockState];
        for (uint8_t& b : bytes) b = uint8_t(gen());
        if (i % 2 == 0)
            for (uint32_t k = 0; k < 3; ++k) {
                const int32_t v = int32_t(gen() % (k == 0 && i < 4 ? 6 : 14)) - (k == 0 && i < 4 ? 0 : 2);
                std::memcpy(bytes + 4 * k, &v, 4);
            }
        const chzorpa::Resume stored = chzorpa::Resume::read(bytes);
        gRandom.setSeed(uint32_t(i));
        RouletteGame g;
        g.hand.seed(uint32_t(i));
        g.enter(nullptr, bytes);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 8000));
        const int32_t gain = g.credit() - int32_t(g.credit0);
        EXPECT_EQ(gain, stored.phase == 6 ? stored.medals : stored.phase < 6 ? g.worth : 0);
        EXPECT_LE(gain, chzorpa::kMaxMedals);
        EXPECT_EQ(g.cab.mgr(zorpatest::kStation).countPhaseHistory() - g.history0, stored.phase < 7 ? 1u : 0u);
    }
}

namespace zorpatest {

struct GoldenTurn {
    float wait, angle;
    int32_t slot, kind, value;
};
struct GoldenGame {
    uint32_t state[4];
    bool aimed;
    GoldenTurn turns[6];
    int32_t count, medals, eats;
};
const GoldenGame kGoldenGames[] = {
#include "tests/game/jackpot/chance_roulette_turns_golden.inc"
};

} // namespace zorpatest

// The wheel held at each angle of the script's games while it spins (speed
// 0, the countdown held): the slot under the pointer is the script's.
TEST(RouletteGame, TheSlotUnderThePointerAtEachAngleIsTheScripts) {
    gRandom.setSeed(9);
    RouletteGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.manager() && g.manager()->mCommand == 4 && g.manager()->mStep == 2; }, 3000));
    cQdUnitChanceZorpaModelRoulette* w = g.manager()->mpRoulette;
    ASSERT_NE(w, nullptr);
    w->mSpeed = 0.0f;
    // The companion stands in its motion 3 of the written list (30 frames,
    // its last frame 29; a missing list plays 20).
    const cQdUnitChanceZorpaModelZorpa* z = g.manager()->mpZorpa;
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->mMotion.number(), 3);
    EXPECT_FLOAT_EQ(z->mMotion.clock.length, 29.0f);
    cQdUnitStTimer* t = nQdParty::stationTimer(0);
    ASSERT_NE(t, nullptr);
    int32_t angles = 0;
    for (const zorpatest::GoldenGame& game : zorpatest::kGoldenGames)
        for (int32_t k = 0; k < game.count; ++k) {
            const zorpatest::GoldenTurn& turn = game.turns[k];
            SCOPED_TRACE(testing::Message() << "angle " << turn.angle);
            w->mAngle = turn.angle;
            for (int32_t i = 0; i < 2; ++i) {
                t->mTime = 10;   // no press, no time out: the wheel spins on
                g.rig.frame();
            }
            ASSERT_TRUE(w->mSpinning);
            EXPECT_EQ(w->mSelected, turn.slot);
            ++angles;
        }
    EXPECT_GT(angles, 60);
}

// Whole games on the script's generator words and angles (the wheel held
// at the turn's angle from its spin to the stop): each turn's wait, slot,
// kind eaten and value, the eats, and the medals credited at the end,
// among them games of the 9-medal maximum.
TEST(RouletteGame, TurnsThroughTheWheelAreTheScripts) {
    int32_t maxima = 0;
    for (size_t n = 0; n < 6; ++n) {
        const zorpatest::GoldenGame& want = zorpatest::kGoldenGames[n];
        SCOPED_TRACE(n);
        KxRandom words;
        words.x = want.state[0], words.y = want.state[1], words.z = want.state[2], words.w = want.state[3];
        RouletteGame g;
        g.hand.seed(uint32_t(n));
        g.enter();
        std::vector<float> waits;
        std::vector<zorpatest::GoldenTurn> turns;
        uint32_t lastWord = words.w;
        int32_t lastStep = 0;
        ASSERT_TRUE(g.runTo([&] {
            cQdUnitChanceZorpaManager* m = g.manager();
            if (!m) return g.done();
            if (m->mCommand < 3) m->mpRandom = &words;
            if (words.w != lastWord) {
                waits.push_back(m->mWait);
                lastWord = words.w;
            }
            if (lastStep == 4 && (m->mStep == 5 || m->mStep == 7)) {
                const cQdUnitChanceZorpaModelTarget* held = m->mpZorpa ? m->mpZorpa->mpHeld : nullptr;
                turns.push_back({0.0f, 0.0f, m->mpRoulette ? m->mpRoulette->mSelected : -2, held ? held->mKind : -1,
                                 m->mTurnValue});
            }
            lastStep = m->mCommand == 4 ? m->mStep : 0;
            cQdUnitChanceZorpaModelRoulette* w = m->mpRoulette;
            if (w && w->mSpinning && turns.size() < 6) {
                w->mSpeed = 0.0f;
                w->mAngle = want.turns[turns.size()].angle;
            }
            return false;
        }, 8000));
        ASSERT_EQ(int32_t(turns.size()), want.count);
        ASSERT_EQ(int32_t(waits.size()), want.count);
        for (int32_t k = 0; k < want.count; ++k) {
            SCOPED_TRACE(k);
            EXPECT_FLOAT_EQ(waits[size_t(k)], want.turns[k].wait);
            EXPECT_EQ(turns[size_t(k)].slot, want.turns[k].slot);
            EXPECT_EQ(turns[size_t(k)].kind, want.turns[k].kind);
            EXPECT_EQ(turns[size_t(k)].value, want.turns[k].value);
        }
        EXPECT_EQ(g.credit() - int32_t(g.credit0), want.medals);
        EXPECT_EQ(g.worth, want.medals);
        maxima += want.medals == chzorpa::kMaxMedals;
    }
    EXPECT_GE(maxima, 2);
}
