// The balloon chance game at station 0 on the main area's rig with the board
// on the serial line: the station's block holds a fresh game (code 7) with
// the reel's block pushed beneath, as the reel's hand-over leaves it. The
// hand fires the cannon with A some frames after the aim opens (or never).
// The ledger is the test's own, from the scene: the values of the balloons
// seen popped in the life that pays, against the station's credit; the game
// program can be killed between two frames and started again on the same
// records.
#include "content/BalloonGameContent.h"
#include "content/JackpotLotteryContent.h"
#include "engine/app/rScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/rMotionList.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitChanceBalloonUnits.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cHvtSysUtility.h"
#include "tests/game/jackpot/ChanceRig.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>

namespace balloontest {

constexpr uint32_t kStation = 0;
constexpr uint32_t kPlays = 692, kWin = 700;

struct BalloonGame : chancerig::Device {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = chancerig::attachCollision(cab);
    uint16_t credit0 = 40;
    uint32_t history0 = 0, plays0 = 0, win0 = 0;
    float pool0 = 0.0f;
    // The ledger from the scene: the popped balloons' values of this life.
    uint32_t popped = 0;
    uint32_t paidLives = 0, paidValue = 0;
    int32_t fireAfter = 20;   // frames after the aim opens; -1 never
    int32_t aimFrames = 0;
    bool pressed = false;
    const cQdUnitChanceBalloonBalloonManager* lastManager = nullptr;
    uint32_t seenPopped[5][2] = {};
    uint32_t powerOnRows = 0;

    // from: a card's image to power on with (null: a fresh card).
    explicit BalloonGame(const QdBackupImage* from = nullptr) : rig(true, false, from) {
        static const std::vector<content::PartyResource> files = chancerig::withCharacter(content::balloonGameResources(), kStation);
        chancerig::addFiles(rig, files);
        for (const auto& [path, bytes] : content::balloonGameSchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
    }
    ~BalloonGame() { cab.collision = nullptr; }
    BalloonGame(const BalloonGame&) = delete;
    BalloonGame& operator=(const BalloonGame&) = delete;

    QdGameLogData* log() const { return chancerig::statsLog(cab, kStation); }
    uint32_t counter(uint32_t o) const { return log() ? log()->counter(kStation, o) : 0; }

    void enter(const chballoon::Resume* stored = nullptr) {
        cab.settings().mMaxCreditCode = 11;
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        history0 = cab.mgr(kStation).countPhaseHistory();
        plays0 = counter(kPlays);
        win0 = counter(kWin);
        pool0 = cab.sat().mWaveStock[kStation];
        uint8_t* b = chancerig::handOver(kStation, 7);
        if (stored) {
            b[qdresume::kBlockCreated] = 1;
            stored->write(b + qdresume::kBlockState);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    cQdUnitSubAreaChanceBalloon* game() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaChanceBalloon>(m->mSubArea[kStation]) : nullptr;
    }
    uint32_t phase() const { return game() ? game()->mBlock.phase : 99; }
    bool done() const { return rig.main() && !game() && rig.onReel(kStation); }
    chballoon::Resume stored() const {
        return chballoon::Resume::read(chancerig::storedState(kStation));
    }

    void observe() {
        const cQdUnitSubAreaChanceBalloon* g = game();
        const cQdUnitChanceBalloonBalloonManager* m = g ? g->mpManager : nullptr;
        if (m != lastManager) {
            std::memset(seenPopped, 0, sizeof seenPopped);
            popped = 0;
        }
        lastManager = m;
        if (!m) return;
        for (int32_t c = 0; c < 5; ++c)
            for (int32_t k = 0; k < 2; ++k) {
                const cQdUnitChanceBalloonObjectBalloon* b = m->mpBalloons[c][k];
                if (b && b->mPopped && !seenPopped[c][k]) {
                    seenPopped[c][k] = 1;
                    popped += b->mValue;
                }
            }
    }
    void frame() {
        const cQdUnitSubAreaChanceBalloon* g = game();
        const cQdModelChanceBalloonPlayer* p = g ? g->mpPlayer : nullptr;
        bool press = false;
        if (p && p->mState == cQdModelChanceBalloonPlayer::AIM && (p->mInputFlags & 2)) {
            press = fireAfter >= 0 && aimFrames++ >= fireAfter;
        } else {
            aimFrames = 0;
        }
        if (press && !pressed) {
            rig.hold(kStation, {mainrig::A});
            rig.edges->mPress[kStation] |= 1u << mainrig::A;
        } else if (pressed) {
            rig.hold(kStation, {});
            rig.edges->mRelease[kStation] |= 1u << mainrig::A;
            press = false;
        }
        pressed = press;
        const uint32_t before = phase();
        rig.frame();
        observe();
        if (before < 7 && phase() == 7) {
            ++paidLives;
            paidValue = popped;
        }
    }
    bool runTo(const std::function<bool()>& f, int n = 3000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        lastManager = nullptr;
        pressed = false;
        aimFrames = 0;
        frame();
        frame();
    }
    int32_t credit() const { return cab.sat().mCredit[kStation]; }

    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
    // A later life on the card's image counts from the first life's start.
    struct Start {
        uint16_t credit0;
        uint32_t history0, plays0, win0;
        float pool0;
    };
    Start start() const { return {credit0, history0, plays0, win0, pool0}; }
    void powerOn(const Start& s) {
        credit0 = s.credit0;
        history0 = s.history0;
        plays0 = s.plays0;
        win0 = s.win0;
        pool0 = s.pool0;
        powerOnRows = 1;
        rig.enter(&cQdAreaMain::DTI, 0);
    }
};

// The books of a finished game: paid once, by the values of the balloons
// the paying life popped; one play, one history row, one pool charge.
void expectBooks(const BalloonGame& g) {
    EXPECT_EQ(g.paidLives, 1u);
    EXPECT_EQ(g.credit(), int32_t(g.credit0) + int32_t(g.paidValue));
    EXPECT_EQ(g.counter(kPlays) - g.plays0, 1u);
    EXPECT_EQ(g.counter(kWin) - g.win0, g.paidValue);
    // A power-on from a card's image writes its own row.
    EXPECT_EQ(g.cab.mgr(kStation).countPhaseHistory() - g.history0, 1u + g.powerOnRows);
    EXPECT_NEAR(g.cab.sat().mWaveStock[kStation], g.pool0 - (float(g.paidValue) - 5.4f), 1e-3f);
}

} // namespace balloontest

using balloontest::BalloonGame;

TEST(BalloonGame, AShotPopsBalloonsAndPaysTheirValuesOnce) {
    BalloonGame g;
    g.fireAfter = 10;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() != nullptr; }, 200));
    ASSERT_TRUE(g.runTo([&] {
        const auto* p = g.game() ? g.game()->mpPlayer : nullptr;
        return p && p->mState == cQdModelChanceBalloonPlayer::AIM && (p->mInputFlags & 2);
    }, 2000));
    const chballoon::Resume s = g.stored();
    EXPECT_EQ(s.phase, 1u);   // stored at the intro only
    EXPECT_EQ(s.pattern, g.game()->mBlock.pattern);
    // The first balloon of columns 0, 2 and 4 held still on the flight's line
    // (45 degrees from the muzzle): those three pop, the others may.
    cQdUnitChanceBalloonBalloonManager* m = g.game()->mpManager;
    const vector4 muzzle = g.game()->mpPlayer->mpCannon->getMuzzlePosition();
    uint32_t sure = 0;
    for (int32_t c = 0; c < 5; c += 2) {
        cQdUnitChanceBalloonObjectBalloon* b = m->mpBalloons[c][0];
        ASSERT_NE(b, nullptr);
        b->mDriftSpeed = 0.0f;
        b->mPosition.x = muzzle.x - (b->mPosition.y - muzzle.y);
        sure += b->mValue;
    }
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.phase() >= 5; }, 300));
    g.frame();
    EXPECT_STREQ(g.game()->getStateLabel(), "発射！！");
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 2000));
    balloontest::expectBooks(g);
    EXPECT_GE(g.paidValue, sure);
}

namespace balloontest {

// The farthest point along +y of a part's primitives in the model's own
// space (its bounds blocks); -1e9 without any.
float farthestY(const rModel* m, uint32_t part) {
    float y = -1e9f;
    for (uint32_t i = 0; m && i < m->getPrimitiveCount(); ++i) {
        const ModelPrimitive* p = m->getPrimitive(i);
        if (p->getPartId() != part) continue;
        if (const ModelPrimitiveBounds* b = m->getBounds(*p)) y = std::max(y, b->mMax.y);
    }
    return y;
}

vector4 alongY(uModel* m, float y) {
    const matrix44& w = m->getJointMatrix(0);
    return {y * w.m[1][0] + w.m[3][0], y * w.m[1][1] + w.m[3][1], y * w.m[1][2] + w.m[3][2], 0.0f};
}

void addGuideFiles(BalloonGame& g) {
    std::vector<content::PartyResource> guide;
    for (const content::PartyResource& r : content::jackpotLotteryModels())
        if (r.path.find("obj_cannon_guide/") != std::string::npos) guide.push_back(r);
    ASSERT_EQ(guide.size(), 4u);   // model, material, sequence setting, motions
    chancerig::addFiles(g.rig, guide);
}

} // namespace balloontest

// While aiming, the station's aiming line alone shows, and it runs from the
// barrel's mouth outwards along the aim (the guide sits inside the barrel up
// to its mouth): past the mouth by most of the screen's height.
TEST(BalloonGame, TheAimingLineRunsFromTheMouthAlongTheAim) {
    BalloonGame g;
    balloontest::addGuideFiles(g);
    g.fireAfter = -1;
    g.enter();
    ASSERT_TRUE(g.runTo([&] {
        const auto* p = g.game() ? g.game()->mpPlayer : nullptr;
        return p && p->mState == cQdModelChanceBalloonPlayer::AIM && (p->mInputFlags & 2);
    }, 2000));
    cQdUnitChanceBalloonObjectCannon* c = g.game()->mpPlayer->mpCannon;
    ASSERT_TRUE(c && c->mpGuide && c->mpGuide->mpModel && c->mpBarrel && c->mpBarrel->mpModel);
    EXPECT_TRUE(c->mpGuide->mUnitFlags & cUnit::FLAG_DISP);
    for (uint32_t part = 0; part < 32; ++part) {
        if (balloontest::farthestY(c->mpGuide->mpModel, part) < -1e8f) continue;
        EXPECT_EQ(c->mpGuide->getPartsDisp(part), part == 16u) << part;
    }
    cQdModelChanceBalloonPlayer* player = g.game()->mpPlayer;
    for (const float turn : {0.0f, 0.3f, -0.7f}) {
        SCOPED_TRACE(turn);
        player->mAim = 0.7853982f + turn;
        g.frame();
        EXPECT_FLOAT_EQ(c->mAngle, player->mAim);
        const vector4 pivot = c->getMuzzlePosition();
        const vector4 mouth = balloontest::alongY(c->mpBarrel, balloontest::farthestY(c->mpBarrel->mpModel, 17));
        const vector4 end = balloontest::alongY(c->mpGuide, balloontest::farthestY(c->mpGuide->mpModel, 16));
        const float mouthLength = std::hypot(mouth.x - pivot.x, mouth.y - pivot.y);
        const float dx = end.x - pivot.x, dy = end.y - pivot.y;
        const float length = std::hypot(dx, dy);
        EXPECT_GT(length, mouthLength + 150.0f);
        EXPECT_NEAR(dx / length, -std::sin(c->mAngle), 1e-3f);
        EXPECT_NEAR(dy / length, std::cos(c->mAngle), 1e-3f);
    }
}

// The bonus cannon's guide, on its own motions and sequence setting, keeps
// the aiming lines off and shows its marker.
TEST(BalloonGame, TheBonusCannonsGuideShowsOnlyItsMarker) {
    BalloonGame g;
    balloontest::addGuideFiles(g);
    cUnitModelEx m;
    cHvtSysUtility::loadModelResources(&m, "QD/jp/mod/obj/obj_cannon_guide/CANNON_GUIDE",
                                       "QD/jp/mot/obj/obj_cannon_guide/jp_cannon_guide",
                                       "QD/jp/mod/obj/obj_cannon_guide/obj_cannon_guid");
    ASSERT_TRUE(m.mpModel);
    for (uint32_t motion : {0u, 1u}) {
        ASSERT_TRUE(m.playMotion(motion, 0.0f, 0.0f, 1.0f, 0));
        m.mDeltaTime = 1.0f;
        m.move();
        EXPECT_TRUE(m.getPartsDisp(1));
        for (uint32_t part = 16; part < 20; ++part) EXPECT_FALSE(m.getPartsDisp(part)) << motion << " " << part;
    }
}

// The debug page: eight values every station shares, then the station's own
// layout, read only.
TEST(BalloonGame, ThePropertyPageEndsWithTheDebugGroup) {
    chballoon::Resume b;
    b.pattern = 9;
    b.tilt = 2;
    b.alternate = 1;
    cQdUnitSubAreaChanceBalloon one(0, b), other(1, {});
    KxPropertyList list, otherList;
    one.createPropertyList(&list);
    other.createPropertyList(&otherList);
    const auto group = [](const KxPropertyList& l) {
        KxPropertyNode* n = l.getFirst();
        while (n && !(n->mType == PT_GROUP && std::strcmp(n->mName, "メダル風船割り設定") == 0)) n = n->mpNewer;
        return n;
    };
    KxPropertyNode* n = group(list);
    KxPropertyNode* o = group(otherList);
    ASSERT_TRUE(n && o);
    struct Row {
        const char* name;
        uint16_t type;
        bool readOnly;
        uint32_t value;
    };
    const Row rows[] = {{"停止", PT_BOOL, false, 0},       {"座標セット", PT_BOOL, false, 0}, {"同じ", PT_BOOL, false, 0},
                        {"  ", PT_BOOL, false, 0},         {"傾き(0-3)", PT_U32, false, 0},  {"パターン(1-22)", PT_U32, false, 1},
                        {"交互移動", PT_BOOL, false, 0},   {"入れ替え", PT_BOOL, false, 0},  {"傾き(0-3)", PT_U32, true, 2},
                        {"パターン(1-22)", PT_U32, true, 9}, {"交互移動", PT_BOOL, true, 1}};
    for (const Row& r : rows) {
        n = n->mpNewer;
        o = o->mpNewer;
        ASSERT_TRUE(n && o) << r.name;
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(n->mName, r.name);
        EXPECT_EQ(n->mType, r.type);
        EXPECT_EQ((n->mFlags & PF_READONLY) != 0, r.readOnly);
        EXPECT_EQ(r.type == PT_BOOL ? uint32_t(n->getU8()) : n->getU32(), r.value);
    }
    ASSERT_TRUE(n->mpNewer);
    EXPECT_EQ(n->mpNewer->mType, PT_GROUPEND);
    // A debug value set on one station's page shows on every page.
    KxPropertyNode* tilt = group(list);
    KxPropertyNode* otherTilt = group(otherList);
    for (int32_t i = 0; i < 5; ++i) tilt = tilt->mpNewer, otherTilt = otherTilt->mpNewer;
    ASSERT_STREQ(otherTilt->mName, "傾き(0-3)");
    tilt->setU32(3);
    EXPECT_EQ(otherTilt->getU32(), 3u);
    EXPECT_EQ(one.mBlock.tilt, 2u);
    tilt->setU32(0);
}

TEST(BalloonGame, TimeUpPaysNothingButCountsTheGame) {
    BalloonGame g;
    g.fireAfter = -1;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.game() && g.phase() >= 5; }, 3000));
    g.frame();
    EXPECT_STREQ(g.game()->getStateLabel(), "発射せず");
    ASSERT_TRUE(g.runTo([&] { return g.done(); }, 2000));
    balloontest::expectBooks(g);
    EXPECT_EQ(g.paidValue, 0u);
}

// Kills at each phase change and at random frames: the next life replays
// the same layout from the intro (or ends at once after the payment), and
// the game pays once, by what the paying life popped.
TEST(BalloonGame, AKillAtEveryPhaseChangeAndAtRandomFramesPaysOnce) {
    std::mt19937 rnd(87);
    struct Cut {
        uint32_t phase;
        int32_t frames;
    };
    std::vector<Cut> cuts;
    for (uint32_t p = 1; p <= 7; ++p) cuts.push_back({p, 0});
    for (int32_t i = 0; i < 3; ++i) cuts.push_back({1, int32_t(rnd() % 500)});
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.phase << "+" << c.frames);
        BalloonGame g;
        g.fireAfter = int32_t(rnd() % 90);
        g.enter();
        ASSERT_TRUE(g.runTo([&] { return g.game() && g.phase() >= c.phase && g.phase() < 99; }, 3000));
        for (int32_t i = 0; i < c.frames && g.game(); ++i) g.frame();
        const chballoon::Resume before = g.stored();
        g.killAndRestart();
        if (g.game() && before.phase >= 1 && before.phase < 7) {
            ASSERT_TRUE(g.runTo([&] { return g.game() && g.game()->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING); }, 600));
            EXPECT_EQ(g.game()->mBlock.pattern, before.pattern);
            EXPECT_EQ(g.game()->mBlock.tilt, before.tilt);
            EXPECT_EQ(g.game()->mBlock.startOffset, before.startOffset);
        }
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
        balloontest::expectBooks(g);
    }
}

// Damaged blocks as the card may hold them: every one ends its game; one
// stored as paid (phase 7 or above) pays and records nothing again.
TEST(BalloonGame, RandomStoredBlocksEndTheirGames) {
    std::mt19937 rnd(7);
    for (int32_t i = 0; i < 6; ++i) {
        uint8_t raw[chballoon::Resume::kSize];
        for (uint8_t& b : raw) b = uint8_t(rnd());
        if (i < 3) raw[0] = uint8_t(i * 4), raw[1] = raw[2] = raw[3] = 0;
        const chballoon::Resume r = chballoon::Resume::read(raw);
        SCOPED_TRACE(testing::Message() << "phase " << r.phase << " pattern " << r.pattern << " start " << r.startOffset);
        BalloonGame g;
        g.enter(&r);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
        if (r.phase >= 7) {
            EXPECT_EQ(g.credit(), int32_t(g.credit0));
            EXPECT_EQ(g.counter(balloontest::kPlays), g.plays0);
            EXPECT_EQ(g.paidLives, 0u);
        } else {
            balloontest::expectBooks(g);
        }
    }
}

// The area's interrupt during the aim ends the game at once without payment.
TEST(BalloonGame, AnInterruptEndsTheGameWithoutPayment) {
    BalloonGame g;
    g.fireAfter = -1;
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.phase() == 4; }, 3000));
    g.game()->mFinishRequest = 1;
    ASSERT_TRUE(g.runTo([&] { return !g.game() || g.game()->mForcedEndDone; }, 5));
    ASSERT_TRUE(g.runTo([&] { return !g.game(); }, 600));
    EXPECT_EQ(g.credit(), int32_t(g.credit0));
    EXPECT_EQ(g.counter(balloontest::kPlays), g.plays0);
    EXPECT_EQ(g.cab.mgr(balloontest::kStation).countPhaseHistory(), g.history0);
}

// A few thousand random blocks through what a restored game does with them:
// the layout, the columns and the drift by the start offset stay finite and
// inside their bounds.
TEST(BalloonGame, ThousandsOfRandomBlocksGiveLayoutsInsideTheirBounds) {
    std::mt19937 rnd(870);
    for (int32_t i = 0; i < 4000; ++i) {
        uint8_t raw[chballoon::Resume::kSize];
        for (uint8_t& b : raw) b = uint8_t(rnd());
        if (i & 1) std::memset(raw + 1, 0, 3), std::memset(raw + 5, 0, 3), std::memset(raw + 9, 0, 3);
        const chballoon::Resume r = chballoon::Resume::read(raw);
        ASSERT_LE(r.phase, 7u);
        ASSERT_TRUE(r.startOffset >= 0.0f && r.startOffset < 5.0f);
        const chballoon::Layout l = chballoon::selectPattern({r.pattern, r.tilt, r.alternate != 0, r.swap != 0}, false, nullptr);
        ASSERT_GE(l.pattern, 1u);
        ASSERT_LE(l.pattern, 22u);
        ASSERT_LE(l.tilt, 3u);
        float x[5];
        chballoon::placeColumns(230.0f, 36.0f, l.tilt, x);
        const chballoon::Pattern& p = chballoon::pattern(int32_t(l.pattern));
        for (int32_t c = 0; c < 5; ++c)
            for (uint32_t k = 0; k < p.count[c]; ++k) {
                const float d = p.balloon[c][k].offset;
                float dmin = p.balloon[c][0].offset, dmax = dmin;
                if (p.count[c] > 1) dmin = std::fmin(dmin, p.balloon[c][1].offset), dmax = std::fmax(dmax, p.balloon[c][1].offset);
                const float left = -230.0f - (dmin - d), right = 230.0f - (dmax - d);
                const chballoon::Drift m = chballoon::drift(x[c] + d, 92.0f * r.startOffset, left, right);
                ASSERT_TRUE(std::isfinite(m.x));
                ASSERT_GE(m.x, left);
                ASSERT_LE(m.x, right);
            }
    }
}

// Power cuts on the card: the first life saves the card's image after every
// frame; each cut is a new cabinet powered on from one of them and played
// to the end: at seeded frames of the game, at the frames on either side of
// every change of the stored phase or the credit, and at a few frames after
// the payment. A life cut before the payment plays the same layout again
// and pays what it pops; one cut after it pays nothing more. Each life: paid
// once, one play, one history row.
TEST(BalloonGame, PowerCutsFromTheCardsImagePayOnce) {
    std::vector<QdBackupImage> images(1);
    std::vector<int32_t> changes;
    int32_t paidAt = -1;
    uint32_t firstPaid = 0;
    BalloonGame::Start start;
    {
        BalloonGame g;
        g.fireAfter = 15;
        g.enter();
        start = g.start();
        g.saveImage(&images.back());
        uint32_t phase = 0;
        int32_t credit = g.credit();
        while (!g.done() && images.size() < 3000) {
            g.frame();
            images.emplace_back();
            g.saveImage(&images.back());
            const int32_t f = int32_t(images.size()) - 1;
            const uint32_t p = g.stored().phase;
            if (paidAt < 0 && g.paidLives) paidAt = f;
            if ((p != phase && g.game()) || g.credit() != credit) changes.push_back(f);
            if (g.game()) phase = p;
            credit = g.credit();
        }
        ASSERT_TRUE(g.done());
        ASSERT_GT(paidAt, 0);
        balloontest::expectBooks(g);
        firstPaid = g.paidValue;
    }
    std::set<int32_t> cuts;
    std::mt19937 rng(8707);
    for (int32_t i = 0; i < 6; ++i) cuts.insert(int32_t(rng() % uint32_t(paidAt)));
    for (int32_t f : changes) cuts.insert(f - 1), cuts.insert(f);
    for (int32_t f = paidAt + 1; f < paidAt + 4 && f < int32_t(images.size()); ++f) cuts.insert(f);
    for (int32_t cut : cuts) {
        if (cut < 0 || cut >= int32_t(images.size())) continue;
        SCOPED_TRACE(cut);
        BalloonGame g(&images[size_t(cut)]);
        g.fireAfter = int32_t(rng() % 60);
        g.powerOn(start);
        ASSERT_TRUE(g.runTo([&] { return g.done(); }, 4000));
        if (cut >= paidAt) {
            EXPECT_EQ(g.paidLives, 0u);
            EXPECT_EQ(g.credit(), int32_t(start.credit0 + firstPaid));
            g.paidValue = firstPaid;
            g.paidLives = 1;
        }
        balloontest::expectBooks(g);
    }
}
