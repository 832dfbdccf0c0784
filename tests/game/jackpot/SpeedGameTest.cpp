// The speed chance game at station 0 on the main area's rig with the board
// on the serial line: the station's block holds a fresh game (code 10) with
// the reel's block pushed beneath, as the reel's hand-over leaves it. The
// hand presses A every other frame while the game runs. The ledger is the
// test's own, from what the scene shows: the character's take-offs and the
// medals each block hands out, against the station's credit; the game
// program can be killed between two frames and started again on the same
// records.
#include "content/SpeedGameContent.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "engine/model/rModel.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "tests/game/jackpot/CardImageCuts.h"
#include "tests/game/jackpot/ChanceRig.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace speedtest {

constexpr uint32_t kStation = 0;
constexpr uint32_t kPlaysCounter = 0x2F8;

// The pack's own character (joint 0 at its feet): the rail's bottom run
// must pass low enough, and near enough, for its jump to reach the blocks.
std::vector<content::PartyResource> speedRigResources() {
    using namespace content::partyjump;
    std::vector<content::PartyResource> v = content::speedGameResources();
    addModel(v, stationCharacter(int32_t(kStation)).model, playerModel(int32_t(kStation), 0));
    return v;
}

struct SpeedGame : chancerig::Device {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = chancerig::attachCollision(cab);
    uint16_t credit0 = 200;
    uint32_t history0 = 0, plays0 = 0;
    float pool0 = 0.0f;
    // The ledger from the scene.
    uint32_t jumps = 0, paid = 0;
    uint32_t tick = 0;
    bool pressed = false;
    const cQdUnitChanceSpeedModelPlayer* lastPlayer = nullptr;
    uint32_t lastJumps = 0;
    const cQdUnitChanceSpeedModelBlock* lastBlock[chspeed::kSlots] = {};
    uint32_t lastPaid[chspeed::kSlots] = {};
    uint32_t held[chspeed::kSlots] = {};
    uint32_t spent = 0;
    bool overpaid = false;

    SpeedGame() : rig(true, false) { addContent(); }
    // A cabinet powered on from a card's image (a cut).
    explicit SpeedGame(const QdBackupImage* from) : rig(true, false, from) { addContent(); }
    ~SpeedGame() { cab.collision = nullptr; }
    SpeedGame(const SpeedGame&) = delete;
    SpeedGame& operator=(const SpeedGame&) = delete;

    void addContent() {
        static const std::vector<content::PartyResource> files = speedRigResources();
        chancerig::addFiles(rig, files);
    }
    QdGameLogData* log() const { return chancerig::statsLog(cab, kStation); }
    uint32_t plays() const { return log() ? log()->counter(kStation, kPlaysCounter) : 0; }

    // raw: the whole state part of the station's block as stored.
    void enter(const chspeed::Resume* stored = nullptr, const uint8_t* raw = nullptr) {
        cab.settings().mMaxCreditCode = 11;   // a ceiling of 999
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        history0 = cab.mgr(kStation).countPhaseHistory();
        plays0 = plays();
        pool0 = cab.sat().mWaveStock[kStation];
        uint8_t* b = chancerig::handOver(kStation, 10);
        if (stored || raw) {
            b[qdresume::kBlockCreated] = 1;
            if (raw) std::memcpy(b + qdresume::kBlockState, raw, kStationBlockSize - qdresume::kBlockState);
            else stored->write(b + qdresume::kBlockState);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaChanceSpeed* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaChanceSpeed>(m->mSubArea[kStation]) : nullptr;
    }
    cQdUnitChanceSpeedManager* manager() const { return game() ? game()->mpManager : nullptr; }
    bool done() const { return rig.main() && !game() && rig.onReel(kStation); }
    chspeed::Resume stored() const {
        return chspeed::Resume::read(chancerig::storedState(kStation));
    }

    // Counts take-offs and the medals each block handed out since the last frame.
    void observe() {
        const cQdUnitChanceSpeedManager* m = manager();
        const cQdUnitChanceSpeedModelPlayer* p = m ? m->mpPlayer : nullptr;
        if (p != lastPlayer) lastJumps = 0;
        if (p) {
            jumps += p->mJumps - lastJumps;
            lastJumps = p->mJumps;
        }
        lastPlayer = p;
        if (m) spent = m->mTally.spent;
        for (int32_t i = 0; i < chspeed::kSlots; ++i) {
            const cQdUnitChanceSpeedModelBlock* b = m ? m->mpBlocks[i] : nullptr;
            if (b != lastBlock[i]) {
                lastPaid[i] = 0;
                // What it held when it came: a brick its type, a chance block its medals.
                held[i] = b ? (b->mType == chspeed::kChance ? uint32_t(chspeed::kChanceMedals)
                                                            : uint32_t(std::clamp(b->mType, 0, 5)))
                            : 0;
            }
            if (b) {
                paid += b->mPaid - lastPaid[i];
                lastPaid[i] = b->mPaid;
                // A block never hands out more than it held.
                if (b->mPaid > held[i]) overpaid = true;
            }
            lastBlock[i] = b;
        }
    }
    void frame() {
        const cQdUnitSubAreaChanceSpeed* g = game();
        // Held two frames, released two: the board's replies see each change.
        const bool press = g && g->mPhase == 5 && (tick++ & 3) < 2;
        if (press) {
            rig.hold(kStation, {mainrig::A});
            if (!pressed) rig.edges->mPress[kStation] |= 1u << mainrig::A;
        } else {
            rig.hold(kStation, {});
            if (pressed) rig.edges->mRelease[kStation] |= 1u << mainrig::A;
        }
        pressed = press;
        rig.frame();
        observe();
    }
    bool runTo(const std::function<bool()>& f, int n = 6000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        lastPlayer = nullptr;
        for (auto*& b : lastBlock) b = nullptr;
        pressed = false;
        frame();
        frame();
    }
    int32_t credit() const { return cab.sat().mCredit[kStation]; }

    // The image the card holds once this frame's records are written.
    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
    // The main area as the image has it; the ledger counts from the first
    // life's start.
    void powerOn(uint16_t credit, uint32_t history, uint32_t plays) {
        credit0 = credit;
        history0 = history;
        plays0 = plays;
        rig.enter(&cQdAreaMain::DTI, 0);
    }
};

// The ledger of one finished game: every take-off took one medal, every
// medal a block handed out was credited once, and the result was accounted
// once.
void expectBooks(const SpeedGame& g) {
    EXPECT_FALSE(g.overpaid);
    EXPECT_GT(g.jumps, 0u);
    EXPECT_EQ(g.credit(), int32_t(g.credit0) - int32_t(g.jumps) + int32_t(g.paid));
    EXPECT_EQ(g.cab.mgr(kStation).countPhaseHistory() - g.history0, 1u);
    EXPECT_EQ(g.plays() - g.plays0, 1u);
}

} // namespace speedtest

using speedtest::SpeedGame;

TEST(SpeedGame, JumpsTakeAMedalEachAndHitsPayOnceOnTheCabinet) {
    SpeedGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() != nullptr; }, 200));
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 5; }, 3000)) << g.game()->getStateLabel();
    const cQdUnitChanceSpeedManager* m = g.manager();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
    speedtest::expectBooks(g);
    EXPECT_GT(g.paid, 0u);
    EXPECT_EQ(g.spent, g.jumps) << g.paid;
}

// A game under way when the program is killed: the first life's jumps and
// hits stay as they were credited, the next life plays the game again (or
// goes to its end from phase 6 on), and the result is accounted once.
TEST(SpeedGame, AKillOfTheProgramInEachPartOfTheGameAccountsTheResultOnce) {
    struct Cut {
        int32_t phase;   // the phase the first life reaches
        int32_t frames;  // frames after it
        int32_t againPhase, againFrames;   // a second cut in the next life (-1: none)
    };
    const Cut cuts[] = {
        {2, 7, -1, 0},      // the title
        {5, 7 * 40, 6, 0},  // mid-play after jumps and hits, then as the result is taken
        {5, 7 * 90, 7, 0},  // late in play, then with everything accounted
        {6, 7, -1, 0},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.phase << "+" << c.frames << " then " << c.againPhase);
        gRandom.setSeed(uint32_t(77 + c.frames));
        SpeedGame g;
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= c.phase; }, 3000));
        for (int32_t i = 0; i < c.frames && g.game(); ++i) g.frame();
        const uint32_t firstPaid = g.paid;
        g.killAndRestart();
        if (c.againPhase >= 0) {
            ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= c.againPhase; }, 3000));
            g.killAndRestart();
        }
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
        EXPECT_GE(g.paid, firstPaid);
        speedtest::expectBooks(g);
    }
}

// A stored block from phase 6 on is a game whose result was taken: it ends
// at once, credits nothing and records nothing again. Before it, the game
// plays again from its intro.
TEST(SpeedGame, AStoredGameFromItsResultOnEndsAtOnceAndEarlierOnesPlayAgain) {
    for (int32_t phase : {6, 7, 9}) {
        SCOPED_TRACE(phase);
        SpeedGame g;
        chspeed::Resume b;
        b.phase = phase;
        b.spent = 12;
        b.won = 9;
        b.medalHits = 6;
        g.enter(&b);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 600));
        EXPECT_EQ(g.credit(), int32_t(g.credit0));
        EXPECT_EQ(g.cab.mgr(speedtest::kStation).countPhaseHistory(), g.history0);
        EXPECT_EQ(g.plays(), g.plays0);
        EXPECT_EQ(g.cab.sat().mWaveStock[speedtest::kStation], g.pool0);
    }
    SpeedGame g;
    chspeed::Resume b;
    b.phase = 4;
    b.spent = 12;
    g.enter(&b);
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 5; }, 3000));
    // "準備終了" cleared the stored results before the game.
    EXPECT_EQ(g.game()->mSpent, 0u);
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
    speedtest::expectBooks(g);
}

// The area's interrupt: the game ends at once, what the hits credited stays
// and nothing else is accounted.
TEST(SpeedGame, AnInterruptEndsTheGameWithoutAccounting) {
    SpeedGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 5; }, 3000));
    for (int32_t i = 0; i < 200; ++i) g.frame();
    g.game()->mFinishRequest = 1;
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mInterrupted; }, 5));
    EXPECT_STREQ(g.game()->getStateLabel(), "中断");
    const int32_t credit = g.credit();
    ASSERT_TRUE(g.runTo([&] { return !g.game() || g.game()->mFinished; }, 600));
    EXPECT_EQ(g.credit(), credit);
    EXPECT_EQ(g.credit(), int32_t(g.credit0) - int32_t(g.jumps) + int32_t(g.paid));
    EXPECT_EQ(g.cab.mgr(speedtest::kStation).countPhaseHistory(), g.history0);
    EXPECT_EQ(g.plays(), g.plays0);
}

namespace {

// A block of the running game made into the type, standing still.
cQdUnitChanceSpeedModelBlock* standingBlock(SpeedGame& g, int32_t type) {
    cQdUnitChanceSpeedManager* m = g.manager();
    if (!m) return nullptr;
    m->mSpeed = 0.0f;
    m->applySpeed(0.0f);
    cQdUnitChanceSpeedModelBlock* b = m->mpBlocks[9];
    if (!b) return nullptr;
    b->mType = type;
    b->mMedals = type >= 0 && type <= 5 ? uint32_t(type) : type == chspeed::kChance ? b->mLimit : 0;
    b->mState = cQdUnitChanceSpeedModelBlock::IDLE;
    b->mBusy = 0;
    b->placeOnRail(b->mpRail, b->mRailPoint);
    return b;
}

// One hit as the manager gives it, asked again every frame while it runs
// (the manager asks again on every new contact); frames until the block is
// free again.
void hitAndSettle(SpeedGame& g, cQdUnitChanceSpeedModelBlock* b) {
    ASSERT_TRUE(b->setState(cQdUnitChanceSpeedModelBlock::HIT));
    for (int32_t i = 0; i < 200 && (b->mBusy || b->mState == cQdUnitChanceSpeedModelBlock::WAIT_COINS); ++i) {
        EXPECT_FALSE(b->setState(cQdUnitChanceSpeedModelBlock::HIT));
        g.frame();
    }
}

} // namespace

// Each accepted hit pays once; a brick of 2 or 3 pays one a bump and comes
// back for the next; a chance block pays its five at once with five coins;
// an empty brick breaks; a gap or a used block pays nothing.
TEST(SpeedGame, EachAcceptedHitPaysOnceAndTheBlockMovesOnItself) {
    struct Case {
        int32_t type, hits;
        uint32_t paid;
        int32_t finalType;
        uint32_t coins;   // coins made by the last hit
    } cases[] = {
        {1, 1, 1, 8, 1}, {2, 2, 2, 8, 1}, {3, 3, 3, 8, 1}, {7, 1, 5, 8, 5},
        {0, 1, 0, -1, 0}, {-1, 2, 0, -1, 0}, {8, 2, 0, 8, 0},
    };
    SpeedGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= 1; }, 3000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cQdUnitChanceSpeedModelBlock* b = standingBlock(g, c.type);
        ASSERT_NE(b, nullptr);
        const int32_t credit = g.credit();
        const uint32_t paid0 = b->mPaid;
        for (int32_t h = 0; h < c.hits; ++h) {
            SCOPED_TRACE(h);
            hitAndSettle(g, b);
            EXPECT_EQ(b->mState, h + 1 < c.hits && c.type >= 2 && c.type <= 3 ? cQdUnitChanceSpeedModelBlock::APPEAR
                                                                              : cQdUnitChanceSpeedModelBlock::IDLE);
        }
        EXPECT_EQ(b->mPaid - paid0, c.paid);
        EXPECT_EQ(g.credit() - credit, int32_t(c.paid));
        EXPECT_EQ(b->mType, c.finalType);
        EXPECT_EQ(b->mMedals, 0u);
        EXPECT_FALSE(b->mBusy);
        // The used look: no face part.
        if (c.finalType == 8) {
            EXPECT_TRUE(b->getPartsDisp(0));
            for (uint32_t n = 16; n < 20; ++n) EXPECT_FALSE(b->getPartsDisp(n)) << n;
        }
        // More hits on a used block or a gap pay nothing.
        hitAndSettle(g, b);
        EXPECT_EQ(g.credit() - credit, int32_t(c.paid));
    }
}

// The chance block waits for its last coin; a coin that has gone before it
// popped counts as popped.
TEST(SpeedGame, AChanceBlockWhoseLastCoinHasGoneStillComesToRest) {
    SpeedGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= 1; }, 3000));
    cQdUnitChanceSpeedModelBlock* b = standingBlock(g, chspeed::kChance);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->setState(cQdUnitChanceSpeedModelBlock::HIT));
    g.frame();
    ASSERT_NE(b->mpLastCoin, nullptr);
    EXPECT_GT(b->mpLastCoin->mDelay, 0);
    b->mpLastCoin->kill();
    EXPECT_EQ(b->mpLastCoin, nullptr);
    ASSERT_TRUE(g.runTo([&] { return !b->mBusy; }, 200));
    EXPECT_EQ(b->mState, cQdUnitChanceSpeedModelBlock::IDLE);
}

// A rail speed so high that a segment would last less than a frame: each
// segment takes one frame, its place stays a number, and no time is left
// over for the segments after it.
TEST(SpeedGame, ASegmentLastsAtLeastAFrame) {
    SpeedGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= 1; }, 3000));
    cQdUnitChanceSpeedModelBlock* b = standingBlock(g, 1);
    ASSERT_NE(b, nullptr);
    const int32_t from = b->mRailPoint;
    b->mSpeed = 100.0f;
    for (int32_t i = 0; i < 4; ++i) {
        g.frame();
        EXPECT_TRUE(std::isfinite(b->mPos.x) && std::isfinite(b->mPos.y)) << i;
    }
    EXPECT_EQ(b->mRailPoint, from - 4);   // station 0 runs down the points
    // Back at the base speed, the next segment takes its 6 frames: the fast
    // frames left no time behind.
    b->mSpeed = 2.5f;
    for (int32_t i = 0; i < 4; ++i) g.frame();
    EXPECT_EQ(b->mRailPoint, from - 4);
    for (int32_t i = 0; i < 3; ++i) g.frame();
    EXPECT_EQ(b->mRailPoint, from - 5);
}

namespace speedtest {
#include "tests/game/jackpot/chance_speed_rail_golden.inc"
} // namespace speedtest

// A block's place frame by frame on a straight segment and on a curve,
// against the script's segment length and curve weights, with the depth of
// its item (and of the curve it runs into).
TEST(SpeedGame, ABlockRunsItsSegmentsAsTheScriptHasThem) {
    SpeedGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= 1; }, 3000));
    cQdUnitChanceSpeedModelBlock* b = standingBlock(g, 1);
    ASSERT_NE(b, nullptr);
    const cQdUnitChanceSpeedRail* rail = b->mpRail;
    ASSERT_NE(rail, nullptr);
    struct Segment {
        int32_t from;   // station 0 runs from p to p - 1
        bool curve;
    } segments[] = {{9, false}, {6, true}, {15, true}};
    for (const Segment& s : segments) {
        SCOPED_TRACE(s.from);
        b->placeOnRail(b->mpRail, s.from);
        b->mSpeed = 2.5f;
        const vector4 o = rail->getPoint(s.from + 1), p = rail->getPoint(s.from), q = rail->getPoint(s.from - 1),
                      r = rail->getPoint(s.from - 2);
        const float even = (b->mItem & 1) ? 400.0f : 383.5f;
        const int32_t side = rail->getCurveSide(s.from - 1);
        const float depth = side == 0 ? 367.0f : side == 1 ? 350.5f : even;
        for (int32_t k = 1; k < speedtest::kRailSegmentFrames; ++k) {
            SCOPED_TRACE(k);
            g.frame();
            float x, y;
            if (s.curve) {
                const float* w = speedtest::kRailCurveWeights[k - 1];
                x = w[0] * o.x + w[1] * p.x + w[2] * q.x + w[3] * r.x;
                y = w[0] * o.y + w[1] * p.y + w[2] * q.y + w[3] * r.y;
            } else {
                const float t = float(k) / float(speedtest::kRailSegmentFrames);
                x = p.x + (q.x - p.x) * t;
                y = p.y + (q.y - p.y) * t;
            }
            EXPECT_NEAR(b->mPos.x, x, 1e-3f);
            EXPECT_NEAR(b->mPos.y, y, 1e-3f);
            EXPECT_FLOAT_EQ(b->mPos.z, depth);
            EXPECT_EQ(b->mRailPoint, s.from);
        }
        g.frame();
        EXPECT_EQ(b->mRailPoint, s.from - 1);
        EXPECT_FLOAT_EQ(b->mPos.x, q.x);
        EXPECT_FLOAT_EQ(b->mPos.y, q.y);
    }
}

// Power cuts on the card: the first life keeps the card's image after
// every frame; each cut is a new cabinet powered on from one of them and
// played to the end: on either side of every change of the stored phase,
// around the first medal a block paid, and at seeded frames over the whole
// game. A short countdown keeps the lives short. In every life each
// take-off took one medal and each medal a block handed out was credited
// once (credit at the cut - take-offs + medals paid after it), and the
// result was accounted once over both lives (the power-on adds its own
// history row); a cut from the result on plays nothing again.
TEST(SpeedGame, PowerCutsFromTheCardsImageSpendAndPayOnce) {
    constexpr int32_t kShortTime = 6;
    struct Frame {
        int32_t credit, phase;
        uint32_t jumps, paid;
        bool inGame;
    };
    std::vector<QdBackupImage> images(1);
    std::vector<Frame> seen;
    uint16_t credit0 = 0;
    uint32_t history0 = 0, plays0 = 0;
    const auto shorten = [&](SpeedGame& g) {
        if (g.game() && g.game()->mPhase < 3) g.game()->mTimeLimit = kShortTime;
    };
    {
        gRandom.setSeed(61);
        SpeedGame g;
        g.enter();
        credit0 = g.credit0;
        history0 = g.history0;
        plays0 = g.plays0;
        shorten(g);
        g.saveImage(&images.back());
        seen.push_back({g.credit(), g.stored().phase, 0, 0, true});
        while (!g.done() && images.size() < 4000) {
            shorten(g);
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            seen.push_back({g.credit(), g.stored().phase, g.jumps, g.paid, g.game() != nullptr});
        }
        ASSERT_TRUE(g.done());
        speedtest::expectBooks(g);
        ASSERT_GT(g.paid, 0u);
    }
    const std::vector<int32_t> life = imagecuts::lives(images);
    std::set<int32_t> cuts;
    bool firstPay = true;
    for (size_t f = 1; f < seen.size(); ++f) {
        // A phase below 6 plays the game again from its intro, whichever it
        // is: the frame a phase is stored stands for both sides of its
        // change, but for the result's phases.
        if (seen[f].inGame && seen[f].phase != seen[f - 1].phase) {
            cuts.insert(life[f]);
            if (seen[f].phase >= 6) cuts.insert(life[f - 1]);
        }
        if (firstPay && seen[f].paid > 0) {
            cuts.insert(life[f - 1]), cuts.insert(life[f]);
            firstPay = false;
        }
    }
    std::mt19937 rng(62);
    for (int32_t i = 0; i < 3; ++i) cuts.insert(life[rng() % uint32_t(images.size())]);
    for (int32_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " in phase " << seen[size_t(cut)].phase);
        const Frame& at = seen[size_t(cut)];
        // The first life's books up to the cut.
        EXPECT_EQ(at.credit, int32_t(credit0) - int32_t(at.jumps) + int32_t(at.paid));
        SpeedGame g(&images[size_t(cut)]);
        g.powerOn(credit0, history0, plays0);
        ASSERT_TRUE(g.runTo([&] {
            shorten(g);
            return g.done();
        }, 4000));
        EXPECT_FALSE(g.overpaid);
        EXPECT_EQ(g.credit(), at.credit - int32_t(g.jumps) + int32_t(g.paid));
        if (at.phase >= 6) {
            EXPECT_EQ(g.jumps, 0u);
            EXPECT_EQ(g.paid, 0u);
        }
        EXPECT_EQ(g.cab.mgr(speedtest::kStation).countPhaseHistory() - g.history0, 2u);
        EXPECT_EQ(g.plays() - g.plays0, 1u);
    }
    EXPECT_GE(cuts.size(), 10u);
}

// Stored blocks as the card may hold them after a fault: random bytes, and
// phases near the valid ones. Read through the sub-area from a buffer of
// the block's own size (sanitizers on), every field is one a game can
// reach and stores back as read; on the cabinet every such game ends and
// records at most one result.
TEST(SpeedGameMutation, AnyStoredBlockGivesAGameThatEnds) {
    std::mt19937 gen(86);
    for (int32_t i = 0; i < 4000; ++i) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[chspeed::Resume::kSize]);
        for (uint32_t k = 0; k < chspeed::Resume::kSize; ++k) bytes[k] = uint8_t(gen());
        if (i % 3 == 0) {
            const int32_t phase = int32_t(gen() % 12) - 2;
            std::memcpy(bytes.get(), &phase, 4);
        }
        if (i % 5 == 0) std::memset(bytes.get() + 4 + 4 * (gen() % 6), 0xFF, 4);
        std::unique_ptr<cQdUnitSubAreaChanceSpeed> g(cQdUnitSubAreaChanceSpeed::restore(bytes.get(), int32_t(gen() % 4)));
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->mPhase >= 0 && g->mPhase <= 7) << g->mPhase;
        EXPECT_LE(g->mSpent, 0xFFFFu);
        EXPECT_LE(g->mMedalHits, g->mSpent);
        EXPECT_LE(g->mBrickHits, g->mMedalHits);
        EXPECT_LE(g->mChanceHit, g->mChanceSpawned);
        EXPECT_LE(g->mWon, 3u * (g->mMedalHits - g->mBrickHits) + uint32_t(chspeed::kChanceMedals) * g->mChanceHit);
        std::unique_ptr<uint8_t[]> again(new uint8_t[chspeed::Resume::kSize]);
        g->saveState(again.get());
        std::unique_ptr<cQdUnitSubAreaChanceSpeed> h(cQdUnitSubAreaChanceSpeed::restore(again.get(), g->mStation));
        std::unique_ptr<uint8_t[]> third(new uint8_t[chspeed::Resume::kSize]);
        h->saveState(third.get());
        EXPECT_EQ(std::memcmp(again.get(), third.get(), chspeed::Resume::kSize), 0);
    }
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        uint8_t bytes[kStationBlockSize - qdresume::kBlockState];
        for (uint8_t& b : bytes) b = uint8_t(gen());
        const int32_t phase = i < 3 ? int32_t(gen() % 6) : int32_t(gen() % 12) - 2;
        if (i % 2 == 0) std::memcpy(bytes, &phase, 4);
        const chspeed::Resume stored = chspeed::Resume::read(bytes);
        SpeedGame g;
        g.enter(nullptr, bytes);
        ASSERT_TRUE(g.runTo([&] {
            if (g.game() && g.game()->mPhase < 3) g.game()->mTimeLimit = 4;
            return g.done();
        }, 4000));
        EXPECT_FALSE(g.overpaid);
        EXPECT_EQ(g.credit(), int32_t(g.credit0) - int32_t(g.jumps) + int32_t(g.paid));
        EXPECT_EQ(g.cab.mgr(speedtest::kStation).countPhaseHistory() - g.history0, stored.phase < 6 ? 1u : 0u);
    }
}
