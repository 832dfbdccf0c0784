// The bonus stage: its field, tally, scroll and pool charge against
// bonus_stage_golden.py, its resume block, and the stage at station 0 on
// the main area's rig on its written content (a fresh or stored stage,
// code 5, with the reel's block pushed beneath). The test's hand stands the
// character under the coins it chooses; the ledger is the test's own: the
// coins it saw collected against the credit, the JP steps and the rows.
#include "content/BonusStageContent.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxDTI.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitBonusStageUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/jackpot/CardImageCuts.h"
#include "tests/game/jackpot/CoinFaces.h"
#include "tests/game/jackpot/ScoreShown.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace bonustest {

constexpr uint32_t kStation = 0;

struct FieldRow {
    int32_t column, row, kind;
    float x, y;
};
constexpr FieldRow kField[] = {
#define BONUS_FIELD
#include "tests/game/jackpot/bonus_stage_golden.inc"
#undef BONUS_FIELD
};
struct ScrollRow {
    float fps;
    int32_t warnFrame, endFrame;
    float shift;
};
constexpr ScrollRow kScroll[] = {
#define BONUS_SCROLL
#include "tests/game/jackpot/bonus_stage_golden.inc"
#undef BONUS_SCROLL
};
struct PoolRow {
    int32_t coins, m, p;
    float charge;
};
constexpr PoolRow kPool[] = {
#define BONUS_POOL
#include "tests/game/jackpot/bonus_stage_golden.inc"
#undef BONUS_POOL
};

struct Device {
    std::unique_ptr<sRender> render = [] {
        plat::gfx::resetAdapter();
        return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }();
    std::unique_ptr<sCamera> cameras{new sCamera};
};

// Which coins the hand goes for: every one, or all but one red coin.
enum class Hand { NONE, ALL, SEVEN_RED };

struct StageGame : Device {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = [this] {
        std::unique_ptr<sCollision> c{new sCollision};
        cab.collision = c.get();
        return c;
    }();
    uint16_t credit0 = 20;
    uint32_t history0 = 0;
    float pool0 = 0.0f;
    uint8_t stepsM0 = 0, stepsP0 = 0;
    Hand hand = Hand::ALL;
    // Once the hand has nothing left to take, the play's time runs out (the
    // tests that replay many stages).
    bool hurry = false;
    // The ledger: coins seen leaving the field this life.
    int32_t seen = 0, seenRed = 0;
    const cQdModelBonusStageCoin* last[chbonus::kColumns][chbonus::kRows] = {};

    StageGame() : rig(true, false, nullptr, content::bonusStageLayouts()) { addContent(); }
    explicit StageGame(const QdBackupImage* from) : rig(true, false, from, content::bonusStageLayouts()) { addContent(); }
    ~StageGame() { cab.collision = nullptr; }
    StageGame(const StageGame&) = delete;
    StageGame& operator=(const StageGame&) = delete;

    void addContent() {
        static const std::vector<content::PartyResource> files = content::bonusStageResources();
        for (const content::PartyResource& r : files)
            if (r.type != &rMaterial::DTI) {
                EXPECT_TRUE(rig.screen.folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
        for (const auto& [path, bytes] : content::bonusStageSchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
    }
    void books() {
        credit0 = uint16_t(cab.sat().mCredit[kStation]);
        history0 = cab.mgr(kStation).countPhaseHistory();
        pool0 = cab.sat().mWaveStock[kStation];
        stepsM0 = cab.mgr(kStation).getJpStep(0);
        stepsP0 = cab.mgr(kStation).getJpStep(1);
    }
    void enter(const chbonus::Resume* stored = nullptr, const uint8_t* raw = nullptr) {
        cab.settings().mMaxCreditCode = 11;   // a ceiling of 999
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        books();
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        uint8_t* r = currentAreaRecord(resume);
        r[qdresume::kAreaCreated] = 1;
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* b = stationBlock(r, s);
            std::memset(b, 0, kStationBlockSize);
            const uint32_t reel = 1;
            std::memcpy(b + qdresume::kBlockCode, &reel, 4);
        }
        pushStationBlock(kStation, r);
        uint8_t* b = stationBlock(r, kStation);
        std::memset(b, 0, kStationBlockSize);
        const uint32_t code = 5;
        std::memcpy(b + qdresume::kBlockCode, &code, 4);
        if (stored || raw) {
            b[qdresume::kBlockCreated] = 1;
            if (stored) stored->write(b + qdresume::kBlockState);
            else std::memcpy(b + qdresume::kBlockState, raw, chbonus::Resume::kSize);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaBonusStage* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaBonusStage>(m->mSubArea[kStation]) : nullptr;
    }
    bool done() const { return rig.main() && !game() && rig.onReel(kStation); }
    int32_t credit() const { return cab.sat().mCredit[kStation]; }
    uint32_t rows() const { return cab.mgr(kStation).countPhaseHistory() - history0; }
    int32_t steps() const {
        return int32_t(cab.mgr(kStation).getJpStep(0)) - stepsM0 + int32_t(cab.mgr(kStation).getJpStep(1)) - stepsP0;
    }
    chbonus::Resume stored() const {
        uint8_t* r = currentAreaRecord(gameResumeRecord());
        return chbonus::Resume::read(stationBlock(r, kStation) + qdresume::kBlockState);
    }
    bool wanted(int32_t i, int32_t j) const {
        if (hand == Hand::NONE) return false;
        // The red coin of column 31, row 0 is left in the seven-red hand.
        return !(hand == Hand::SEVEN_RED && i == 31 && j == 0);
    }
    // Stands the character just under the next coin it goes for.
    void aim() {
        cQdUnitSubAreaBonusStage* g = game();
        if (!g || !g->mpPlayer || g->mPhase != 2 || g->mpPlayer->mState != cQdModelBonusStagePlayer::STANDING) return;
        for (int32_t i = 0; i < chbonus::kColumns; ++i)
            for (int32_t j = 0; j < chbonus::kRows; ++j)
                if (const cQdModelBonusStageCoin* c = g->mpCoins[i][j]; c && !c->mCollected && wanted(i, j)) {
                    g->mpPlayer->mPos = {c->mPos.x, c->mPos.y - 20.0f, 0.0f, 0.0f};
                    return;
                }
        g->mpPlayer->mPos.y = -40.0f;   // nothing left: out of the field's reach
        if (hurry && g->mScrolling) g->mTime = std::min(g->mTime, 0.1f);
    }
    void observe() {
        const cQdUnitSubAreaBonusStage* g = game();
        for (int32_t i = 0; i < chbonus::kColumns; ++i)
            for (int32_t j = 0; j < chbonus::kRows; ++j) {
                const cQdModelBonusStageCoin* c = g ? g->mpCoins[i][j] : nullptr;
                // A coin gone from its slot while the stage plays was counted
                // (the clean-up takes the rest).
                if (g && last[i][j] && !c && !g->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_ENDED)) {
                    ++seen;
                    if (chbonus::cell(i, j) == 2) ++seenRed;
                }
                last[i][j] = c;
            }
        if (!g)
            for (auto& col : last)
                for (auto& c : col) c = nullptr;
    }
    void frame() {
        aim();
        rig.frame();
        observe();
    }
    bool runTo(const std::function<bool()>& f, int n = 3000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    void forget() {
        seen = seenRed = 0;
        for (auto& col : last)
            for (auto& c : col) c = nullptr;
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        forget();
        frame();
        frame();
    }
    // Whether the station's medal score still draws a count (the stage's
    // two counters, or either alone).
    bool scoreShown() const { return scoreshown::drawn(cab.mgr(kStation).mScore); }
    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
};

} // namespace bonustest

using bonustest::StageGame;
using bonustest::Hand;

TEST(BonusStageRules, TheFieldIsTheScriptsSixtyCoins) {
    int32_t listed = 0;
    for (int32_t i = 0; i < chbonus::kColumns; ++i)
        for (int32_t j = 0; j < chbonus::kRows; ++j) {
            int32_t want = 0;
            for (const bonustest::FieldRow& f : bonustest::kField)
                if (f.column == i && f.row == j) {
                    want = f.kind;
                    EXPECT_FLOAT_EQ(chbonus::columnX(i), f.x);
                    EXPECT_FLOAT_EQ(chbonus::rowY(j), f.y);
                }
            EXPECT_EQ(chbonus::cell(i, j), want) << i << "," << j;
            listed += want != 0;
        }
    EXPECT_EQ(listed, 60);
    for (auto [i, j] : {std::pair{-1, 0}, {33, 0}, {5, -1}, {5, 4}}) EXPECT_EQ(chbonus::cell(i, j), 0);
}

// The tally as the coins come: red popups 0-7 (shown 1-8) with sounds 134
// to 141; a full field counts no further, whatever is collected again.
TEST(BonusStageRules, TheTallyMovesWithinTheField) {
    int32_t coins = 0, red = 0;
    for (int32_t k = 0; k < 8; ++k) {
        chbonus::Collect c = chbonus::collect(coins, red, false);
        EXPECT_TRUE(c.counted);
        EXPECT_EQ(c.popup, -1);
        c = chbonus::collect(coins, red, true);
        EXPECT_EQ(c.popup, k);
        EXPECT_EQ(c.sound, 134 + k);
    }
    EXPECT_EQ(red, 8);
    EXPECT_FALSE(chbonus::collect(coins, red, true).counted);
    EXPECT_EQ(red, 8);
    while (coins < 60) EXPECT_TRUE(chbonus::collect(coins, red, false).counted);
    EXPECT_FALSE(chbonus::collect(coins, red, false).counted);
    EXPECT_EQ(coins, 60);
    // Counts out of range (a stored block) are brought back first.
    int32_t big = 900, neg = -4;
    const chbonus::Collect c = chbonus::collect(big, neg, true);
    EXPECT_FALSE(c.counted);
    EXPECT_EQ(big, 60);
    EXPECT_EQ(neg, 0);
}

// Eight red coins bring a JP step of kind M or P with even odds; seven
// none. The pool's charge as the script has it.
TEST(BonusStageRules, EightRedCoinsBringAJpStepAndThePoolIsCharged) {
    KxRandom r(88);
    int32_t kinds[2] = {};
    for (int32_t k = 0; k < 4000; ++k) {
        const chbonus::Result res = chbonus::result(60, 8, r);
        ASSERT_TRUE(res.jpKind == 0 || res.jpKind == 1);
        ++kinds[res.jpKind];
        EXPECT_EQ(res.win, 60u);
    }
    EXPECT_NEAR(kinds[0], 2000, 5 * std::sqrt(1000.0));
    for (int32_t red = 0; red < 8; ++red) EXPECT_EQ(chbonus::result(40, red, r).jpKind, -1);
    for (const bonustest::PoolRow& p : bonustest::kPool) {
        SCOPED_TRACE(testing::Message() << p.coins << " " << p.m << " " << p.p);
        EXPECT_EQ(chbonus::poolCharge(p.coins, p.m, p.p), p.charge);
        if (p.m == 0 && p.p == 0) {
            EXPECT_EQ(chbonus::result(p.coins, 0, r).poolCharge, p.charge);
        }
    }
}

TEST(BonusStageRules, ResumeBlocksComeBackInRange) {
    std::mt19937 rnd(88);
    for (int k = 0; k < 5000; ++k) {
        uint8_t bytes[chbonus::Resume::kSize];
        for (uint8_t& b : bytes) b = uint8_t(rnd());
        // Small values as often as wild ones.
        for (int f = 0; f < 5; ++f)
            if (rnd() & 1) bytes[f * 4 + 1] = bytes[f * 4 + 2] = bytes[f * 4 + 3] = (rnd() & 1) ? 0 : 0xFF;
        int32_t raw[5];
        std::memcpy(raw, bytes, sizeof raw);
        const chbonus::Resume r = chbonus::Resume::read(bytes);
        EXPECT_EQ(r.phase, std::clamp(raw[0], 0, 5));
        EXPECT_EQ(r.coins, std::clamp(raw[1], 0, 60));
        EXPECT_EQ(r.red, std::clamp(raw[2], 0, 8));
        EXPECT_EQ(r.win, std::min(uint32_t(raw[3]), 60u));
        EXPECT_EQ(r.jpKind, raw[4] >= -1 && raw[4] <= 1 ? raw[4] : -1);
    }
}

// Made through its type record only; its block is byte 0 and 915, and it
// ends its main phase once asked to.
TEST(BonusStageRules, TheFeverSubAreaWaitsForItsEndRequest) {
    EXPECT_EQ(KxDTI::findByName("cQdUnitSubAreaFever", &cQdUnitSubAreaBase::DTI), &cQdUnitSubAreaFever::DTI);
    std::unique_ptr<KxObject> o{cQdUnitSubAreaFever::DTI.newInstance()};
    auto* f = kxCast<cQdUnitSubAreaFever>(o.get());
    ASSERT_NE(f, nullptr);
    uint8_t bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    f->saveState(bytes);
    uint32_t v = 0;
    std::memcpy(&v, bytes + 4, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(v, 915u);
    EXPECT_TRUE(f->canRun());
    f->runMain();
    for (int i = 0; i < 5; ++i) f->step();
    EXPECT_FALSE(f->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_ENDED));
    f->mFinishRequest = 1;
    for (int i = 0; i < 3; ++i) f->step();
    EXPECT_TRUE(f->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_ENDED));
}

// The stage on its content: the camera and lights bound, the background
// and the cloud with their models, the panel with its three animations.
// A fresh stage whose hand takes every coin: the scroll moves the camera
// as the script has it, the warning comes at its frame, all 60 coins and
// the 8 red ones are counted, the win of 60 is credited once with one JP
// step, and the rows and pool are those of one result. With seven red
// coins there is no JP step.
TEST(BonusStageGame, AFieldCollectedPaysOnceAtTheResult) {
    for (Hand hand : {Hand::ALL, Hand::SEVEN_RED}) {
        SCOPED_TRACE(hand == Hand::ALL ? "all" : "seven red");
        gRandom.setSeed(hand == Hand::ALL ? 5 : 6);
        StageGame g;
        g.hand = hand;
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 2; }, 1500));
        cQdUnitSubAreaBonusStage* s = g.game();
        ASSERT_NE(s->mpCamera, nullptr);
        ASSERT_NE(s->mpBackground, nullptr);
        EXPECT_NE(s->mpBackground->mpModel, nullptr);
        ASSERT_NE(s->mpCloud, nullptr);
        EXPECT_NE(s->mpCloud->mpModel, nullptr);
        const float fps = IMain() ? IMain()->mFps : 30.0f;
        const bonustest::ScrollRow* golden = nullptr;
        for (const auto& row : bonustest::kScroll)
            if (row.fps == fps) golden = &row;
        ASSERT_NE(golden, nullptr) << fps;
        // The scroll's steps, each seen as a fall of the time (the frame the
        // play began may have taken one already).
        const bool stepped = s->mTime < chbonus::kPlaySeconds;
        const float x0 = s->mTargetPos.x - (stepped ? 2.0f : 0.0f);
        int32_t frames = stepped ? 1 : 0, warnAt = -1;
        float before = s->mTime;
        ASSERT_TRUE(g.runTo([&] {
            if (s->mTime < before) ++frames;
            before = s->mTime;
            if (warnAt < 0 && s->mTimeWarning) warnAt = frames;
            EXPECT_EQ(g.credit(), int32_t(g.credit0));
            return s->mTime <= 0.0f;
        }, 1500));
        EXPECT_EQ(warnAt, golden->warnFrame);
        EXPECT_EQ(frames, golden->endFrame);
        EXPECT_FLOAT_EQ(s->mTargetPos.x - x0, golden->shift);
        EXPECT_FLOAT_EQ(s->mpCamera->mTargetPos.x, s->mTargetPos.x);
        EXPECT_TRUE(s->mpCloud->mBlinking);
        const int32_t red = hand == Hand::ALL ? 8 : 7;
        EXPECT_EQ(s->mCoins, 52 + red);
        EXPECT_EQ(s->mRedCoins, red);
        EXPECT_TRUE(g.scoreShown());
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 1500));
        // Back on the reel, the stage's counts are gone from the screen.
        EXPECT_FALSE(g.scoreShown());
        EXPECT_EQ(g.seen, 52 + red);
        EXPECT_EQ(g.seenRed, red);
        EXPECT_EQ(g.credit() - int32_t(g.credit0), g.seen);
        EXPECT_EQ(g.steps(), red == 8 ? 1 : 0);
        EXPECT_EQ(g.rows(), red == 8 ? 2u : 1u);
        const int32_t m = g.cab.mgr(bonustest::kStation).getJpStep(0) - g.stepsM0;
        EXPECT_FLOAT_EQ(g.pool0 - g.cab.sat().mWaveStock[bonustest::kStation],
                        chbonus::poolCharge(g.seen, m, red == 8 ? 1 - m : 0));
    }
}

// The field's faces: each plain coin shows only the pack's gold face, each
// red coin only its red one.
TEST(BonusStageGame, PlainCoinsShowGoldAndRedCoinsRed) {
    StageGame g;
    g.hand = Hand::NONE;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->mPhase == 2; }, 1500));
    const cQdUnitSubAreaBonusStage* s = g.game();
    int32_t plain = 0, red = 0;
    for (int32_t i = 0; i < chbonus::kColumns; ++i)
        for (int32_t j = 0; j < chbonus::kRows; ++j) {
            const cQdModelBonusStageCoin* c = s->mpCoins[i][j];
            if (!c) continue;
            SCOPED_TRACE(testing::Message() << "coin " << i << "," << j << (c->mRed ? " red" : " plain"));
            std::vector<uint32_t> shown;
            for (uint32_t part = 0; part < 32; ++part)
                if (c->getPartsDisp(part)) shown.push_back(part);
            ASSERT_EQ(shown.size(), 1u);
            const coinfaces::Rgb face = coinfaces::partColour(shown[0]);
            EXPECT_TRUE(c->mRed ? coinfaces::red(face) : coinfaces::gold(face))
                << face.r << " " << face.g << " " << face.b;
            ++(c->mRed ? red : plain);
        }
    EXPECT_EQ(plain, 52);
    EXPECT_EQ(red, 8);
}

// Nothing touched: the notice still shows 0, nothing is credited, the pool
// rises by 62.2944.
TEST(BonusStageGame, AnEmptyStageCreditsNothing) {
    StageGame g;
    g.hand = Hand::NONE;
    g.hurry = true;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
    EXPECT_EQ(g.credit(), int32_t(g.credit0));
    EXPECT_EQ(g.rows(), 1u);
    EXPECT_EQ(g.steps(), 0);
    EXPECT_FLOAT_EQ(g.cab.sat().mWaveStock[bonustest::kStation] - g.pool0, 62.2944f);
}

// Stored blocks: phase 3 shows the result and pays the stored win and JP
// step; phase 4 pays both at once without a notice; phase 5 only ends;
// phases 0-2 play again from the intro with the stored counts shown and
// never count past the field.
TEST(BonusStageGame, AStoredStagePaysWhatItOwesOnce) {
    struct Case {
        chbonus::Resume block;
        int32_t credit, steps;
    };
    const Case cases[] = {
        {{3, 30, 8, 30, 1}, 30, 1}, {{4, 20, 8, 20, 0}, 20, 1}, {{4, 60, 8, 0, 1}, 0, 1},
        {{5, 60, 8, 60, 1}, 0, 0},  {{3, 12, 3, 12, -1}, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.block.phase << " win " << c.block.win);
        StageGame g;
        g.enter(&c.block);
        bool notice = false;
        ASSERT_TRUE(g.runTo([&] {
            const cQdUnitSatelliteManager& m = g.cab.mgr(bonustest::kStation);
            if (m.mNotice && m.mNotice->mpCurrent) notice = true;
            return g.done();
        }, 800));
        EXPECT_EQ(g.credit() - int32_t(g.credit0), c.credit);
        EXPECT_EQ(g.steps(), c.steps);
        EXPECT_EQ(g.rows(), 0u);
        if (c.block.phase >= 4) {
            EXPECT_FALSE(notice);
        }
    }
    // A full field stored in phase 2, collected again: the counts stay in the field.
    gRandom.setSeed(12);
    StageGame g;
    g.hurry = true;
    const chbonus::Resume full{2, 60, 8, 0, -1};
    g.enter(&full);
    ASSERT_TRUE(g.runTo([&] {
        if (g.game()) {
            EXPECT_LE(g.game()->mCoins, 60);
            EXPECT_LE(g.game()->mRedCoins, 8);
        }
        return g.done();
    }, 3000));
    EXPECT_GT(g.seen, 0);
    EXPECT_EQ(g.credit() - int32_t(g.credit0), 60);
    EXPECT_EQ(g.steps(), 1);
}

// The area's end request in each phase: the intro and the play owe
// nothing; a result taken (3) or a JP step pending (4) is paid at once.
TEST(BonusStageGame, AnInterruptPaysOnlyWhatTheResultOwes) {
    struct Case {
        chbonus::Resume block;
        int32_t credit, steps;
    };
    const Case cases[] = {{{1, 0, 0, 0, -1}, 0, 0}, {{2, 0, 0, 0, -1}, 0, 0}, {{3, 25, 8, 25, 0}, 25, 1},
                          {{4, 25, 8, 0, 1}, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block.phase);
        gRandom.setSeed(uint32_t(c.block.phase));
        StageGame g;
        g.enter(&c.block);
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING); }, 800));
        if (c.block.phase == 2) {
            ASSERT_TRUE(g.runTo([&] { return g.game()->mPhase == 2 && g.game()->mScrolling; }, 1500));
        }
        EXPECT_TRUE(g.scoreShown());
        g.game()->mFinishRequest = 1;
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 600));
        EXPECT_EQ(g.credit() - int32_t(g.credit0), c.credit);
        EXPECT_EQ(g.steps(), c.steps);
        EXPECT_FALSE(g.scoreShown());
    }
}

// Power cuts from the card's image of a stage that collects all eight red
// coins: at every phase change, at the first and last frames of the
// result's payments and at every 5th frame of the result, a cabinet is
// powered on from the image. Across the two lives the win is credited once
// and the JP step paid once.
TEST(BonusStageGame, PowerCutsFromTheCardsImagePayOnce) {
    struct Frame {
        int32_t credit, phase, steps;
    };
    std::vector<QdBackupImage> images(1);
    std::vector<Frame> seen;
    uint16_t credit0 = 0;
    uint8_t m0 = 0, p0 = 0;
    int32_t won = 0;
    {
        gRandom.setSeed(41);
        StageGame g;
        g.hurry = true;
        g.enter();
        credit0 = g.credit0;
        m0 = g.stepsM0;
        p0 = g.stepsP0;
        g.saveImage(&images.back());
        seen.push_back({g.credit(), 0, 0});
        while (!g.done() && images.size() < 3000) {
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            seen.push_back({g.credit(), g.game() ? g.game()->mPhase : 5, g.steps()});
        }
        ASSERT_TRUE(g.done());
        won = g.credit() - int32_t(credit0);
        EXPECT_EQ(won, 60);
        EXPECT_EQ(g.steps(), 1);
    }
    const std::vector<int32_t> life = imagecuts::lives(images);
    std::set<int32_t> cuts;
    for (size_t f = 1; f < seen.size(); ++f) {
        if (seen[f].phase != seen[f - 1].phase || seen[f].credit != seen[f - 1].credit || seen[f].steps != seen[f - 1].steps) {
            cuts.insert(life[f - 1]);
            cuts.insert(life[f]);
        }
        if (seen[f].phase >= 3 && f % 5 == 0) cuts.insert(life[f]);
    }
    std::mt19937 rng(42);
    for (int32_t i = 0; i < 2; ++i) cuts.insert(life[rng() % uint32_t(images.size())]);
    for (int32_t cut : cuts) {
        const Frame& at = seen[size_t(cut)];
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " in phase " << at.phase);
        StageGame g(&images[size_t(cut)]);
        g.hurry = true;
        g.credit0 = credit0;
        g.stepsM0 = m0;
        g.stepsP0 = p0;
        g.rig.enter(&cQdAreaMain::DTI, 0);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
        // A stage cut before its result plays again and pays what the second life collected.
        const int32_t owed = at.phase <= 2 ? g.seen : won;
        EXPECT_EQ(g.credit() - int32_t(credit0), owed);
        EXPECT_EQ(g.steps(), at.phase <= 2 ? (g.seenRed == 8 ? 1 : 0) : 1);
    }
    EXPECT_GE(cuts.size(), 10u);
}

// Random stored blocks (phase, counts, win and kind across their range and
// beyond): every stage ends, pays at most a full field and one step.
TEST(BonusStageGame, AnyStoredBlockEnds) {
    std::mt19937 rnd(7);
    for (int k = 0; k < 9; ++k) {
        uint8_t raw[chbonus::Resume::kSize];
        for (uint8_t& b : raw) b = uint8_t(rnd());
        const int32_t phase = k < 6 ? k : int32_t(rnd());
        std::memcpy(raw, &phase, 4);
        SCOPED_TRACE(phase);
        StageGame g;
        g.hand = Hand::NONE;
        g.hurry = true;
        g.enter(nullptr, raw);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 3000));
        EXPECT_LE(g.credit() - int32_t(g.credit0), 60);
        EXPECT_GE(g.credit(), int32_t(g.credit0));
        EXPECT_LE(g.steps(), 1);
    }
}
