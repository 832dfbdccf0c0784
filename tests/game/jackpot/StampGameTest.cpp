// The stamp chance game: its spawn schedules and medal draws against an
// independent script, the resume block and the result's accounting, and
// whole games at station 0 on the main area's rig with the board on the
// serial line. The rig's ledger is the test's own, from what the scene
// shows: the character's take-offs and the medals each defeated enemy
// holds, against the station's credit.
#include "engine/collision/KxRandom.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/QdStampRules.h"
#include "game/chance/cQdUnitSubAreaStamp.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "tests/game/jackpot/CardImageCuts.h"
#include "tests/game/jackpot/ChanceRig.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace stamptest {

struct SpawnGolden {
    uint32_t words[4];
    int32_t row;
    int32_t frames[12];
    uint16_t medals[9][2];
};
const SpawnGolden kSpawns[] = {
#include "tests/game/jackpot/chance_stamp_spawn_golden.inc"
};
struct PoolGolden {
    uint32_t won, used;
    int32_t rate;
    float charge;
};
const PoolGolden kPools[] = {
#include "tests/game/jackpot/chance_stamp_pool_golden.inc"
};

} // namespace stamptest

// The spawner draws its row from the generator and brings the row's twelve
// entries on the script's frames; each enemy's medals are the next words.
TEST(StampRules, TheSpawnerFollowsTheDrawnScheduleAndTheMedalsTheScript) {
    const KxRandom saved = gRandom;
    for (const stamptest::SpawnGolden& s : stamptest::kSpawns) {
        SCOPED_TRACE(s.words[0]);
        gRandom.x = s.words[0], gRandom.y = s.words[1], gRandom.z = s.words[2], gRandom.w = s.words[3];
        cQdUnitStampEnemyCtrl spawner(0);
        spawner.start();
        EXPECT_EQ(spawner.mRow, s.row);
        std::vector<int32_t> frames;
        spawner.mState = 1;
        for (int32_t f = 1; f <= 600 && spawner.mState == 1; ++f) {
            const uint16_t before = spawner.mIndex;
            spawner.move();
            if (spawner.mIndex != before) frames.push_back(f);
        }
        EXPECT_EQ(frames, std::vector<int32_t>(s.frames, s.frames + 12));
        EXPECT_EQ(spawner.mDone, 1);
        // Within 15.1 seconds, nine enemies.
        EXPECT_LE(s.frames[8], int32_t(15.1f * 30.0f) + 9);
        for (int32_t i = 0; i < 9; ++i) {
            const chstamp::Entry e = chstamp::entry(s.row, i);
            const chstamp::Medals m = chstamp::drawMedals(e.kind, gRandom);
            EXPECT_EQ(m.stamped, s.medals[i][0]) << i;
            EXPECT_EQ(m.knocked, s.medals[i][1]) << i;
        }
        EXPECT_EQ(chstamp::entry(s.row, 9).kind, chstamp::NONE);
    }
    gRandom = saved;
}

TEST(StampRules, ThePoolCorrectionMatchesTheScript) {
    for (const stamptest::PoolGolden& p : stamptest::kPools)
        EXPECT_FLOAT_EQ(chstamp::poolCharge(p.won, p.used, uint8_t(p.rate)), p.charge) << p.won << " " << p.used;
}

// The block as stored, brought into what one game can reach.
TEST(StampRules, AStoredBlockIsClampedToWhatTwentySecondsCanReach) {
    struct Case {
        uint32_t phase;
        uint16_t used, won, hits, stamped;
        chstamp::Resume want;
    };
    const Case cases[] = {
        {2, 10, 6, 1, 3, {2, 10, 6, 1, 3}},
        {4, 0, 0, 0, 0, {4, 0, 0, 0, 0}},
        {5, 1, 0, 0, 0, {4, 1, 0, 0, 0}},
        {0xFFFFFFFFu, 65535, 65535, 65535, 65535, {4, 1200, 27, 2, 9}},
        {1, 2000, 9, 7, 2, {1, 1200, 6, 2, 2}},
        {3, 12, 12, 0, 0, {3, 12, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t b[chstamp::Resume::kSize];
        std::memcpy(b, &c.phase, 4);
        std::memcpy(b + 4, &c.used, 2);
        std::memcpy(b + 6, &c.won, 2);
        std::memcpy(b + 8, &c.hits, 2);
        std::memcpy(b + 10, &c.stamped, 2);
        const chstamp::Resume r = chstamp::Resume::read(b);
        EXPECT_EQ(r.phase, c.want.phase);
        EXPECT_EQ(r.used, c.want.used);
        EXPECT_EQ(r.won, c.want.won);
        EXPECT_EQ(r.hits, c.want.hits);
        EXPECT_EQ(r.stamped, c.want.stamped);
        uint8_t again[chstamp::Resume::kSize];
        r.write(again);
        const chstamp::Resume twice = chstamp::Resume::read(again);
        EXPECT_EQ(twice.used, r.used);
        EXPECT_EQ(twice.won, r.won);
    }
    // Random blocks: every one in reach.
    std::mt19937 rng(88);
    for (int32_t i = 0; i < 4000; ++i) {
        uint8_t b[chstamp::Resume::kSize];
        for (uint8_t& x : b) x = uint8_t(rng());
        const chstamp::Resume r = chstamp::Resume::read(b);
        ASSERT_LE(r.phase, 4u);
        ASSERT_LE(r.used, chstamp::kMaxJumps);
        ASSERT_LE(r.stamped, chstamp::kMaxStamped);
        ASSERT_LE(r.won, 3 * r.stamped);
        ASSERT_LE(r.hits, chstamp::kMaxHits);
    }
}

TEST(StampRules, TheSettlementCountsTheGameOnceWithItsHitBucket) {
    const struct {
        uint16_t hits;
        uint32_t bucket;
    } buckets[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}};
    for (const auto& b : buckets) {
        chstamp::Resume r{4, 10, 12, b.hits, 5};
        const chstamp::Settlement s = chstamp::settle(r, 90);
        EXPECT_EQ(s.hitBucket, b.bucket);
        EXPECT_EQ(s.bet, 10u);
        EXPECT_EQ(s.win, 12u);
        EXPECT_EQ(s.defeated, 5u);
        EXPECT_EQ(s.historyValue, 12u);
        EXPECT_FLOAT_EQ(s.poolCharge, -3.5f);
        EXPECT_EQ(chstamp::Settlement::kHistoryKind, 82);
    }
}

namespace stamptest {

constexpr uint32_t kStation = 0;
constexpr uint32_t kPlaysCounter = 163 * 4;

struct StampGame : chancerig::Device {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = chancerig::attachCollision(cab);
    uint16_t credit0 = 200;
    uint32_t history0 = 0, plays0 = 0;
    float pool0 = 0.0f;
    // The ledger from the scene.
    uint32_t jumps = 0, paid = 0, defeated = 0;
    uint32_t tick = 0;
    bool pressed = false;
    const cQdModelStampPlayer* lastPlayer = nullptr;
    uint8_t lastAirborne = 0;
    std::map<const void*, int32_t> seen;   // enemy -> 1 alive, 2 paid
    chstamp::Resume last;                  // the game's counters in its last frame

    // The station screens as the cabinet lays them out: the enemies leave
    // a station whose camera shows nothing.
    std::unique_ptr<cQdUnitScreenDraw> screen{new cQdUnitScreenDraw};
    // from: the card's image a cut powers on from.
    explicit StampGame(const QdBackupImage* from = nullptr) : rig(true, false, from) {
        cab.sys->mpScreenDraw = screen.get();
        for (uint32_t s = 0; s < 4; ++s) cameras->getViewport(2 + s).mRegion = {0, 0, 960, 540};
    }
    ~StampGame() {
        cab.collision = nullptr;
        cab.sys->mpScreenDraw = nullptr;
    }
    StampGame(const StampGame&) = delete;
    StampGame& operator=(const StampGame&) = delete;

    QdGameLogData* log() const { return chancerig::statsLog(cab, kStation); }
    uint32_t plays() const { return log() ? log()->counter(kStation, kPlaysCounter) : 0; }

    void enter(const uint8_t* raw = nullptr) {
        cab.settings().mMaxCreditCode = 11;
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        history0 = cab.mgr(kStation).countPhaseHistory();
        plays0 = plays();
        pool0 = cab.sat().mWaveStock[kStation];
        uint8_t* b = chancerig::handOver(kStation, 9);
        if (raw) {
            b[qdresume::kBlockCreated] = 1;
            std::memcpy(b + qdresume::kBlockState, raw, chstamp::Resume::kSize);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaStamp* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaStamp>(m->mSubArea[kStation]) : nullptr;
    }
    bool done() const { return rig.main() && !game() && rig.onReel(kStation); }
    chstamp::Resume stored() const {
        return chstamp::Resume::read(chancerig::storedState(kStation));
    }
    int32_t credit() const { return cab.sat().mCredit[kStation]; }

    // Take-offs (the character leaving the ground) and the medals each
    // enemy held when it was defeated.
    void observe() {
        const cQdUnitSubAreaStamp* g = game();
        const cQdModelStampPlayer* p = g ? g->mpPlayer : nullptr;
        if (p != lastPlayer) lastAirborne = p ? p->mAirborne : 0;
        if (p) {
            if (p->mAirborne && !lastAirborne && p->mVelocity.y > 6.0f) ++jumps;
            lastAirborne = p->mAirborne;
        }
        lastPlayer = p;
        if (!g) return;
        last = g->block();
        std::map<const void*, int32_t> now;
        for (uint32_t i = 0; i < g->mOwnedUnits.getLength(); ++i) {
            auto* e = kxCast<cQdModelStampEnemy>(static_cast<KxObject*>(g->mOwnedUnits.getElement(i)));
            if (!e || !isUnitAlive(e)) continue;
            auto it = seen.find(e);
            int32_t st = it == seen.end() || e->mHitPoints > 0 ? 1 : it->second;
            if (st == 1 && e->mHitPoints == 0 && (e->mState == 3 || e->mState == 5)) {
                paid += e->mState == 5 ? e->mMedals.stamped : e->mMedals.knocked;
                ++defeated;
                st = 2;
            } else if (st == 1 && e->mHitPoints == 0) {
                st = 3;   // left the screen or outlived the game: no medal
            }
            now[e] = st;
        }
        seen.swap(now);
    }
    // The hand presses through the title and the explanation too (which
    // skips the explanation), and the play's seconds start from at most
    // shortTime (0: the game's own).
    bool pressAlways = false;
    int32_t shortTime = 0;
    void frame() {
        const cQdUnitSubAreaStamp* g = game();
        if (cQdUnitStTimer* t = cab.mgr(kStation).mTimer; g && shortTime > 0 && g->mPhase <= 2 && t && t->mTime > shortTime)
            t->mTime = shortTime;
        const bool press = g && (g->mRunning || pressAlways) && (tick++ % 6) < 2;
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
    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
    // The main area as the image has it; the books count from the first
    // life's start.
    void powerOn(uint16_t credit, uint32_t history, uint32_t played) {
        credit0 = credit;
        history0 = history;
        plays0 = played;
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        lastPlayer = nullptr;
        seen.clear();
        pressed = false;
        frame();
        frame();
    }
};

void expectBooks(const StampGame& g, uint32_t games = 1) {
    EXPECT_EQ(g.credit(), int32_t(g.credit0) - int32_t(g.jumps) + int32_t(g.paid));
    EXPECT_EQ(g.cab.mgr(kStation).countPhaseHistory() - g.history0, games);
    EXPECT_EQ(g.plays() - g.plays0, games);
}

} // namespace stamptest

using stamptest::StampGame;

TEST(StampGame, JumpsTakeAMedalEachAndEveryDefeatPaysOnce) {
    gRandom.setSeed(5);
    StampGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 2; }, 3000))
        << (g.game() ? g.game()->getStateLabel() : "none");
    const uint32_t bet0 = g.log()->counter(stamptest::kStation, 164 * 4), win0 = g.log()->counter(stamptest::kStation, 165 * 4);
    const uint32_t def0 = g.log()->counter(stamptest::kStation, 169 * 4);
    uint32_t buckets0[3];
    for (uint32_t k = 0; k < 3; ++k) buckets0[k] = g.log()->counter(stamptest::kStation, (166 + k) * 4);
    const float pool = g.cab.sat().mWaveStock[stamptest::kStation];
    const uint8_t rate = g.cab.centre().mPayoutRate[stamptest::kStation];
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 2000));
    EXPECT_GT(g.jumps, 0u);
    EXPECT_GT(g.defeated, 0u);
    EXPECT_GT(g.paid, 0u);
    stamptest::expectBooks(g);
    // The game's own counters agree with the scene, and the statistics,
    // the history and the pool take them once.
    EXPECT_EQ(g.last.phase, 4u);
    EXPECT_EQ(g.last.used, g.jumps);
    EXPECT_EQ(g.last.won, g.paid);
    EXPECT_EQ(g.last.stamped, g.defeated);
    EXPECT_EQ(g.log()->counter(stamptest::kStation, 164 * 4) - bet0, g.jumps);
    EXPECT_EQ(g.log()->counter(stamptest::kStation, 165 * 4) - win0, g.paid);
    EXPECT_EQ(g.log()->counter(stamptest::kStation, 169 * 4) - def0, g.defeated);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(g.log()->counter(stamptest::kStation, (166 + k) * 4) - buckets0[k], k == chstamp::hitBucket(g.last.hits) ? 1u : 0u) << k;
    EXPECT_FLOAT_EQ(g.cab.sat().mWaveStock[stamptest::kStation], pool - chstamp::poolCharge(g.paid, g.jumps, rate));
}

// A kill of the program mid-game: the next life plays from the title with
// the stored counters (what was paid stays paid); from phase 3 on the
// result only is taken; the result is accounted once.
TEST(StampGame, AKillInEachPhaseAccountsTheResultOnce) {
    struct Cut {
        uint32_t phase;
        int32_t frames;
    };
    const Cut cuts[] = {{1, 5}, {2, 90}, {2, 300}, {3, 0}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.phase << "+" << c.frames);
        gRandom.setSeed(uint32_t(40 + c.frames));
        StampGame g;
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase >= c.phase; }, 3000));
        for (int32_t i = 0; i < c.frames && g.game(); ++i) g.frame();
        const uint16_t won = g.game() ? g.game()->mWon : 0;
        g.killAndRestart();
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
        EXPECT_GE(g.cab.mgr(stamptest::kStation).countPhaseHistory() - g.history0, 1u);
        stamptest::expectBooks(g);
        (void)won;
    }
}

// Stored blocks: phase 4 (or above, read as 4) ends at once with nothing
// paid or recorded; phase 3 records the stored result and pays nothing.
TEST(StampGame, StoredBlocksFromPhaseThreeOnPayNothingAgain) {
    for (uint32_t phase : {4u, 5u, 99u}) {
        SCOPED_TRACE(phase);
        StampGame g;
        const chstamp::Resume b{phase, 10, 6, 1, 3};
        uint8_t raw[chstamp::Resume::kSize];
        b.write(raw);
        g.enter(raw);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 600));
        EXPECT_EQ(g.credit(), int32_t(g.credit0));
        EXPECT_EQ(g.cab.mgr(stamptest::kStation).countPhaseHistory(), g.history0);
        EXPECT_EQ(g.plays(), g.plays0);
    }
    StampGame g;
    const chstamp::Resume b{3, 10, 6, 1, 3};
    uint8_t raw[chstamp::Resume::kSize];
    b.write(raw);
    g.enter(raw);
    const float pool = g.cab.sat().mWaveStock[stamptest::kStation];
    const uint8_t rate = g.cab.centre().mPayoutRate[stamptest::kStation];
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 600));
    EXPECT_EQ(g.credit(), int32_t(g.credit0));
    stamptest::expectBooks(g);
    EXPECT_FLOAT_EQ(g.cab.sat().mWaveStock[stamptest::kStation], pool - chstamp::poolCharge(6, 10, rate));
}

// The area's interrupt ends the game without a result in the title and in
// play; what was paid stays.
TEST(StampGame, AnInterruptEndsTheGameWithoutAccounting) {
    for (const auto& [phase, frames] : {std::pair<uint32_t, int32_t>{1, 10}, {2, 200}}) {
        SCOPED_TRACE(phase);
        gRandom.setSeed(12);
        StampGame g;
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == phase; }, 3000));
        for (int32_t i = 0; i < frames; ++i) g.frame();
        g.game()->mFinishRequest = 1;
        ASSERT_TRUE(g.runTo([&] { return !g.game() || g.game()->mStopHandled; }, 5));
        ASSERT_TRUE(g.runTo([&] { return !g.game(); }, 600));
        EXPECT_EQ(g.credit(), int32_t(g.credit0) - int32_t(g.jumps) + int32_t(g.paid));
        EXPECT_EQ(g.cab.mgr(stamptest::kStation).countPhaseHistory(), g.history0);
        EXPECT_EQ(g.plays(), g.plays0);
    }
}

// Random stored blocks under the sanitizers: each game ends, pays no more
// than its own defeats and records one result at most.
TEST(StampGame, RandomStoredBlocksEachEnd) {
    std::mt19937 rng(8);
    for (int32_t i = 0; i < 8; ++i) {
        uint8_t raw[chstamp::Resume::kSize];
        for (uint8_t& x : raw) x = uint8_t(rng());
        if (i % 2 == 0) {
            const uint32_t phase = rng() % 8;
            std::memcpy(raw, &phase, 4);
        }
        SCOPED_TRACE(testing::Message() << "block " << i);
        StampGame g;
        g.enter(raw);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
        EXPECT_EQ(g.credit(), int32_t(g.credit0) - int32_t(g.jumps) + int32_t(g.paid));
        EXPECT_LE(g.plays() - g.plays0, 1u);
    }
}

// A cut in the frame after a defeat: the medals were credited and stored
// with it, so the next life keeps them (the counter was still flying).
TEST(StampGame, ACutWhileTheMedalsFlyKeepsThem) {
    gRandom.setSeed(5);
    StampGame g;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 2; }, 3000));
    ASSERT_TRUE(g.runTo([&] { return g.defeated > 0; }, 900));
    EXPECT_EQ(g.stored().won, g.last.won);
    g.killAndRestart();
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
    stamptest::expectBooks(g);
}

// Power cuts on the card's image: the first life keeps the card's image
// after every frame, and each cut is a new cabinet powered on from one of
// them and played to the end: at every 5th frame, and on both sides of
// each change of the stored phase and of each payment (frames whose image
// is the one before's power on the same life). A short countdown
// keeps the lives short. Medals in stay medals out: in each life, the
// credit moved by a medal for each take-off and by what each defeated
// enemy held, once; over both lives the result's bet and win are every
// take-off and every payment, taken once, and a cut from the result on
// plays and pays nothing again.
TEST(StampGame, PowerCutsFromTheCardsImageAtEveryFifthFrameSpendAndPayOnce) {
    struct Frame {
        int32_t credit;
        uint32_t phase, jumps, paid;
    };
    constexpr uint32_t kBet = 164 * 4, kWin = 165 * 4;
    std::vector<QdBackupImage> images(1);
    std::vector<Frame> seen;
    uint16_t credit0 = 0;
    uint32_t history0 = 0, plays0 = 0, bet0 = 0, win0 = 0;
    {
        gRandom.setSeed(17);
        StampGame g;
        g.pressAlways = true;
        g.shortTime = 4;
        g.enter();
        credit0 = g.credit0;
        history0 = g.history0;
        plays0 = g.plays0;
        bet0 = g.log()->counter(stamptest::kStation, kBet);
        win0 = g.log()->counter(stamptest::kStation, kWin);
        g.saveImage(&images.back());
        seen.push_back({g.credit(), g.stored().phase, 0, 0});
        while (!g.done() && images.size() < 3000) {
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            seen.push_back({g.credit(), g.stored().phase, g.jumps, g.paid});
        }
        ASSERT_TRUE(g.done());
        stamptest::expectBooks(g);
        ASSERT_GT(g.paid, 0u);
    }
    const std::vector<int32_t> life = imagecuts::lives(images);
    std::set<int32_t> cuts;
    for (size_t f = 0; f < seen.size(); f += 5) cuts.insert(life[f]);
    // And on both sides of every stored phase's change and of each payment.
    for (size_t f = 1; f < seen.size(); ++f)
        if (seen[f].phase != seen[f - 1].phase || seen[f].paid != seen[f - 1].paid) {
            cuts.insert(life[f - 1]);
            cuts.insert(life[f]);
        }
    for (int32_t cut : cuts) {
        const Frame& at = seen[size_t(cut)];
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " in phase " << at.phase);
        EXPECT_EQ(at.credit, int32_t(credit0) - int32_t(at.jumps) + int32_t(at.paid));
        StampGame g(&images[size_t(cut)]);
        g.pressAlways = true;
        g.shortTime = 4;
        g.powerOn(credit0, history0, plays0);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
        EXPECT_EQ(g.credit(), at.credit - int32_t(g.jumps) + int32_t(g.paid));
        if (at.phase >= 3) {
            EXPECT_EQ(g.jumps, 0u);
            EXPECT_EQ(g.paid, 0u);
        }
        EXPECT_EQ(g.log()->counter(stamptest::kStation, kBet) - bet0, at.jumps + g.jumps);
        EXPECT_EQ(g.log()->counter(stamptest::kStation, kWin) - win0, at.paid + g.paid);
        EXPECT_EQ(g.plays() - g.plays0, 1u);
        // The power-on adds its own row to the result's.
        EXPECT_EQ(g.cab.mgr(stamptest::kStation).countPhaseHistory() - g.history0, 2u);
    }
    EXPECT_GE(cuts.size(), 10u);
}

// The hurt of the big form changes to the small form once, on the first
// frame at or past 21, and the fall takes off once past 18, whatever the
// frame step.
TEST(StampGame, TheHurtChangesFormAtAnyFrameStep) {
    for (float step : {1.0f, 1.5f, 2.5f, 4.0f}) {
        SCOPED_TRACE(step);
        cQdModelStampPlayer p(0);
        p.mState = cQdModelStampPlayer::HURT;
        p.mDeltaTime = step;
        for (int32_t i = 0; i < 200 && p.mState == cQdModelStampPlayer::HURT; ++i) p.move();
        EXPECT_EQ(p.mShrunk, 1);
        EXPECT_EQ(p.mForm, 0);
        EXPECT_EQ(p.mState, cQdModelStampPlayer::GROUND);
        cQdModelStampPlayer q(0);
        q.mState = cQdModelStampPlayer::FALLING;
        q.mDeltaTime = step;
        for (int32_t i = 0; i < 400 && !q.mFallen; ++i) q.move();
        EXPECT_EQ(q.mLaunched, 1);
        EXPECT_EQ(q.mFallen, 1);
        EXPECT_EQ(q.mState, cQdModelStampPlayer::OUT);
    }
}

// The player's own motions on the pack's files, each with its blend and
// speed: the entrance's run (5) at 2.0, then a jump's rise (10, 13 or 14),
// fall (11) and landing (12) at 2.5 blended over 3 frames, and the run on
// the ground again at 2.5 over 10. A hit stops the motion, and from frame
// 9 of the hurt it runs at 2.5.
TEST(StampGame, ThePlayersMotionsPlayAtTheirSpeedsAndBlends) {
    StampGame g;
    std::vector<content::PartyResource> files;
    for (content::PartyResource& r : content::partyResources())
        if (r.path.rfind("QD/cmn/mod/play/renzil/", 0) == 0 || r.path.rfind("QD/cmn/mot/play/renzil/", 0) == 0)
            files.push_back(std::move(r));
    chancerig::addFiles(g.rig, files);
    cQdModelStampPlayer p(0);
    p.start();
    p.mDeltaTime = 1.0f;
    ASSERT_NE(p.getMotionList(0), nullptr);
    struct Seen {
        int32_t no;
        float inter, speed;
    };
    std::vector<Seen> seen;
    auto note = [&] {
        const uModel::Motion& m = p.getMotion(0);
        if (seen.empty() || seen.back().no != m.mMotionNo) seen.push_back({m.mMotionNo, m.mInterFrame, m.mSpeed});
    };
    note();
    for (int32_t i = 0; i < 5; ++i) p.move(), note();
    p.mState = cQdModelStampPlayer::AIR;
    p.mJumpPhase = 1;
    p.mAirborne = 1;
    p.mVelocity.y = 6.245f;
    for (int32_t i = 0; i < 200 && (p.mState != cQdModelStampPlayer::GROUND || seen.back().no != 5); ++i) p.move(), note();
    ASSERT_EQ(seen.size(), 5u);
    const Seen want[] = {{5, 10, 2.0f}, {-1, 3, 2.5f}, {11, 3, 2.5f}, {12, 3, 2.5f}, {5, 10, 2.5f}};
    for (size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(k);
        if (want[k].no >= 0) {
            EXPECT_EQ(seen[k].no, want[k].no);
        } else {
            EXPECT_TRUE(seen[k].no == 10 || seen[k].no == 13 || seen[k].no == 14) << seen[k].no;
        }
        EXPECT_FLOAT_EQ(seen[k].inter, want[k].inter);
        EXPECT_FLOAT_EQ(seen[k].speed, want[k].speed);
    }
    // A hit in the big form.
    p.mState = cQdModelStampPlayer::HURT;
    p.mHurt = 0.0f;
    for (int32_t i = 0; i < 12; ++i) {
        const float t = p.mHurt;
        p.move();
        SCOPED_TRACE(t);
        EXPECT_FLOAT_EQ(p.getMotion(0).mSpeed, t <= 8.0f ? 0.0f : 2.5f);
        EXPECT_FLOAT_EQ(p.mMotion.clock.speed, t <= 8.0f ? 0.0f : 2.5f);
    }
    p.kill();
}

// The fall out on the pack's files: the small form's list holds the hit
// (37) and the fall (38); below frame 18 of the fall the character faces
// the screen in the hit, blended in over 3 frames, then falls in the fall
// until it has dropped out.
TEST(StampGame, TheFallOutPlaysTheHitThenTheFallOfTheSmallForm) {
    StampGame g;
    std::vector<content::PartyResource> files;
    for (content::PartyResource& r : content::partyResources())
        if (r.path.rfind("QD/cmn/mod/play/renzil/", 0) == 0 || r.path.rfind("QD/cmn/mot/play/renzil/", 0) == 0)
            files.push_back(std::move(r));
    chancerig::addFiles(g.rig, files);
    cQdModelStampPlayer p(0);
    p.start();
    p.mDeltaTime = 1.0f;
    // A hit in the big form: it shrinks, and stands again in the small form.
    p.mState = cQdModelStampPlayer::HURT;
    for (int32_t i = 0; i < 200 && p.mState == cQdModelStampPlayer::HURT; ++i) p.move();
    ASSERT_EQ(p.mForm, 0);
    ASSERT_NE(p.getMotionList(0), nullptr);
    // The second hit.
    p.mState = cQdModelStampPlayer::FALLING;
    p.mHurt = 0.0f;
    std::vector<int32_t> motions;
    for (int32_t i = 0; i < 400 && !p.mFallen; ++i) {
        const float t = p.mHurt;
        p.move();
        const uModel::Motion& m = p.getMotion(0);
        SCOPED_TRACE(t);
        EXPECT_EQ(m.mMotionNo, t < 18.0f ? 37 : 38);
        EXPECT_FLOAT_EQ(m.mInterFrame, 3.0f);
        if (t < 18.0f) {
            EXPECT_FLOAT_EQ(p.getAngle().y, 0.0f);
        }
        if (motions.empty() || motions.back() != m.mMotionNo) motions.push_back(m.mMotionNo);
    }
    EXPECT_EQ(p.mFallen, 1);
    EXPECT_EQ(motions, (std::vector<int32_t>{37, 38}));
    p.kill();
}
