// The reel stage's player: its actions report done on the frames an
// independent walk of their scripts gives (golden_player.py), its cues fire
// on the frames and in the order of their tables, its shots fly their paths,
// and waits that could never end do not wedge the round.
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/render/sRender.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/rMaterial.h"
#include "game/reel/cQdUnitCameraReel.h"
#include "game/reel/cQdUnitEffectReelDraxuJr.h"
#include "game/reel/cQdUnitEffectReelPlayerShot.h"
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/reel/model/cQdUnitModelReelBg.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"

#include "content/ArcWriter.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "content/ReelStageContent.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/reel/StageArchive.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

#include "tests/game/reel/player_golden.inc"

// What a player's cues did, by the frame of its motion's play.
struct Fired {
    int32_t frame;
    char what;
    int32_t value;
    bool operator==(const Fired&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Fired& f) { return o << f.what << f.value << "@" << f.frame; }

// A player whose sounds and spawned units are written down instead of
// reaching a sound unit and a sub-area (which would refuse them here).
template <class Character>
struct Recording : Character {
    explicit Recording(int32_t station) : Character(station) {}
    std::vector<Fired> log;
    int32_t frame = 0;
    void cueSound(uint32_t bank, int32_t request) override {
        log.push_back({frame, 's', int32_t(bank) * 1000 + request});
    }
    bool adoptEffect(cUnit* u) override {
        if (auto* f = kxCast<cQdUnitEffectReelPlayerFire>(u)) {
            log.push_back({frame, 'f', f->m_iShotKind});
        } else if (auto* i = kxCast<cQdUnitEffectReelPlayerIce>(u)) {
            int32_t joint = -1;
            for (int32_t j : {7, 11})
                if (this->jointPosition(j).x == i->m_vLaunch.x && this->jointPosition(j).y == i->m_vLaunch.y) joint = j;
            log.push_back({frame, 'i', joint});
        } else {
            log.push_back({frame, 'e', 0});
        }
        return false;   // the caller deletes what was refused
    }
};

struct Stage : reelrig::StageArchive {
    void loadStage() {
        content::ArcWriter w;
        ASSERT_TRUE(content::addReelStageModelsBare(w));
        load(w);
    }
};

// Frames until done, from the setAction call (frame 0); -1 past the limit.
int32_t framesUntilDone(cQdUnitModelReelPlayerBase& p, int32_t kind, int32_t limit = 1000) {
    p.setAction(kind);
    for (int32_t t = 0; t <= limit; ++t) {
        if (p.m_bActionDone) return t;
        p.move();
    }
    return -1;
}

template <class T>
std::unique_ptr<T> startedPlayer(int32_t station) {
    auto p = std::make_unique<T>(station);
    p->start();
    p->move();   // kind 0: rest, done at once
    p->move();
    return p;
}

TEST_F(Stage, TheSampleMotionsHaveTheLengthsTheWalkAssumes) {
    std::vector<content::PlayerMotionLength> want;
    for (const GoldenLength& g : kGoldenLengths) want.push_back({g.motion, g.frames, g.loop});
    const auto& have = content::playerMotionLengths();
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(have[i].motion, want[i].motion);
        EXPECT_EQ(have[i].frames, want[i].frames) << want[i].motion;
        EXPECT_EQ(have[i].loop, want[i].loop) << want[i].motion;
    }
}

TEST_F(Stage, EveryActionReportsDoneOnTheFrameOfItsScript) {
    loadStage();
    for (const GoldenDone& g : kGoldenDone) {
        SCOPED_TRACE(g.kind);
        auto p = startedPlayer<cQdUnitModelReelRenzil>(0);
        ASSERT_NE(p->mpModel, nullptr);
        EXPECT_EQ(framesUntilDone(*p, g.kind), g.frame);
        // Idle from the next move on; done stays set.
        p->move();
        EXPECT_EQ(p->m_iActionKind, -1);
        EXPECT_TRUE(p->m_bActionDone);
        p->kill();
    }
}

TEST_F(Stage, FormsSwitchTheirModelsAndTheFlickerEndsInTheNewForm) {
    loadStage();
    auto p = startedPlayer<cQdUnitModelReelRenzil>(0);
    rModel* const basic = p->m_pFormModel[cQdUnitModelReelPlayerBase::FORM_BASIC];
    EXPECT_EQ(p->mpModel, basic);
    EXPECT_EQ(p->mSeqMask[0] & 0x1FF0000u, cQdUnitModelReelPlayerBase::kMaskBasic);
    // Kind 46: six switches in the flicker, the propeller form at the end, shown.
    p->setAction(46);
    std::vector<rModel*> seen;
    while (!p->m_bActionDone) {
        if (seen.empty() || seen.back() != p->mpModel) seen.push_back(p->mpModel);
        if (p->m_iActionStep >= 3) break;
        p->show(false);   // a caller's hide does not outlast the flicker
        p->move();
    }
    const rModel* prop = p->m_pFormModel[cQdUnitModelReelPlayerBase::FORM_PROPELLER];
    ASSERT_EQ(seen.size(), 8u);   // basic, then propeller and basic by turns, ending on the propeller
    EXPECT_EQ(seen.back(), prop);
    EXPECT_NE(p->m_pPropellerJoint, nullptr);
    EXPECT_NE(p->mUnitFlags & cUnit::FLAG_DISP, 0u);
    // The spin: 11 degrees a move, kept in [0, 360).
    p->m_fPropellerAngle = 355.0f;
    p->move();
    EXPECT_FLOAT_EQ(p->m_fPropellerAngle, 6.0f);
    // Bound again, the form takes its joint again from the new joints.
    p->setFormPropeller();
    p->setFormPropeller();
    p->move();
    EXPECT_EQ(p->m_pPropellerJoint, p->getJointByNo(3));
    // Leaving the form stops it; the star form holds one star effect.
    p->setFormStar();
    EXPECT_EQ(p->m_pPropellerJoint, nullptr);
    EXPECT_EQ(p->m_uDrawAttr, cQdUnitModelReelPlayerBase::kDrawStar);
    p->setFormBasic();
    EXPECT_EQ(p->m_uDrawAttr, 1u);
    EXPECT_EQ(p->mpModel, basic);
    p->kill();
}

TEST_F(Stage, TheYellowMushroomFolkLoadsItsOwnFilesAndTheSecondCharactersStarIsItsBasicModel) {
    loadStage();
    const auto& blue = cQdUnitModelReelPlayerBase::resourcesOf(&cQdUnitModelReelPelkwit::DTI, 1);
    const auto& yellow = cQdUnitModelReelPlayerBase::resourcesOf(&cQdUnitModelReelPelkwit::DTI, 3);
    EXPECT_STREQ(yellow.model[0], "QD/cmn/mod/play/pelk_y/bs/TBY");
    EXPECT_STREQ(blue.model[0], "QD/cmn/mod/play/pelk_b/bs/TBB");
    EXPECT_STREQ(blue.motionList[0], yellow.motionList[0]);
    auto brem = startedPlayer<cQdUnitModelReelBrem>(2);
    EXPECT_EQ(brem->m_pFormModel[0], brem->m_pFormModel[1]);
    ASSERT_NE(brem->m_pFormModel[0], nullptr);
    auto y = startedPlayer<cQdUnitModelReelPelkwit>(3);
    ASSERT_NE(y->m_pFormModel[0], nullptr);
    EXPECT_NE(y->m_pFormModel[0], startedPlayer<cQdUnitModelReelPelkwit>(1)->m_pFormModel[0]);
}

// The pack holds the party and reach games' figures at the basic forms'
// paths, written before the stage's own: there the bet, the reach and the
// win still show poses of their own, one at a time, and the party games'
// motions keep the figure standing.
TEST_F(Stage, InThePacksSharedFiguresBetReachAndWinShowTheirPoses) {
    content::ArcWriter w;
    for (auto* resources : {content::partyResources, content::reachResources})
        for (const content::PartyResource& r : resources()) {
            if (r.type == &rMaterial::DTI) continue;   // materials need the shader pack
            std::string path = r.path;
            std::replace(path.begin(), path.end(), '/', '\\');
            bool there = false;
            for (const content::ArcWriter::Entry& e : w.entries())
                there = there || (e.path == path && e.classId == r.type->getClassId());
            if (!there) {
                ASSERT_TRUE(w.add(path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
        }
    ASSERT_TRUE(content::addReelStageModelsBare(w));
    load(w);
    using content::kPoseStand;
    auto shown = [](const cQdUnitModelReelPlayerBase& p) {
        std::vector<uint32_t> poses;
        for (uint32_t k = kPoseStand; k <= content::kPoseThrow; ++k)
            if (p.getPartsDisp(k)) poses.push_back(k);
        return poses;
    };
    struct Case {
        const char* what;
        uint32_t motion;
        std::vector<uint32_t> first, later;   // the poses at frame 1 and at frame 9
    } const cases[] = {
        {"bet", 108, {content::kPoseStand}, {content::kPoseCheer}},
        {"reach", 27, {content::kPoseCrouch}, {content::kPoseCrouch}},
        {"win", 28, {content::kPoseCheer}, {content::kPoseJump}},
        // What every paying line or picture plays (the award's action 2).
        {"pay", 4, {content::kPoseCheer}, {content::kPoseJump}},
    };
    for (int32_t station : {0, 2}) {
        SCOPED_TRACE(station);
        std::unique_ptr<cQdUnitModelReelPlayerBase> p;
        if (station == 0) p = startedPlayer<cQdUnitModelReelRenzil>(0);
        else p = startedPlayer<cQdUnitModelReelBrem>(2);
        ASSERT_NE(p->mpModel, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(p->playMotion(c.motion, 0, 0, 1, 0));
            p->move();
            EXPECT_EQ(shown(*p), c.first);
            for (int i = 0; i < 8; ++i) p->move();
            EXPECT_EQ(shown(*p), c.later);
        }
        p->kill();
    }
    // A party game's list on the same figure: standing.
    cUnitModelEx party;
    auto* model = static_cast<rModel*>(res->getResource(&rModel::DTI, "QD\\cmn\\mod\\play\\renzil\\bs\\QD", sResource::FLAG_NOW));
    auto* list = static_cast<rMotionList*>(
        res->getResource(&rMotionList::DTI, "QD\\cmn\\mot\\play\\renzil\\bs_renzil", sResource::FLAG_NOW));
    auto* setting = static_cast<cResSeqSetting*>(
        res->getResource(&cResSeqSetting::DTI, "QD\\cmn\\mod\\play\\renzil\\bs\\bs_renzil", sResource::FLAG_NOW));
    ASSERT_TRUE(model && list && setting);
    party.setModel(model);
    party.setMotionList(list, 0);
    party.setSeqSetting(setting);
    for (uint32_t motion : {4u, 10u, 55u}) {
        ASSERT_TRUE(party.playMotion(motion, 0, 0, 1, 0)) << motion;
        party.move();
        for (uint32_t k = kPoseStand; k <= content::kPoseThrow; ++k) EXPECT_EQ(party.getPartsDisp(k), k == kPoseStand) << motion;
    }
    party.setSeqSetting(nullptr);
    party.setMotionList(nullptr, 0);
    party.setModel(nullptr);
    model->release();
    list->release();
    setting->release();
}

TEST_F(Stage, ThePipeOfTheStageContentStands) {
    loadStage();
    cQdUnitModelReelDokan pipe;
    pipe.start();
    EXPECT_NE(pipe.mpModel, nullptr);
    pipe.move();
    EXPECT_TRUE(pipe.m_bStarted);
}

template <class T>
void checkCues(int32_t station, const GoldenCue* begin, const GoldenCue* end) {
    Recording<T> p(station);
    p.start();
    for (const GoldenCue* g = begin; g != end;) {
        const uint16_t motion = g->motion;
        std::vector<Fired> want;
        int32_t last = 0;
        for (; g != end && g->motion == motion; ++g) {
            want.push_back({g->frame, g->what, g->value});
            last = std::max(last, g->frame);
        }
        SCOPED_TRACE(motion);
        p.m_iActionKind = -1;
        p.m_bActionDone = true;
        p.log.clear();
        p.frame = 0;
        ASSERT_TRUE(p.playMotion(motion, 0.0f, 0.0f, 1.0f, 0));
        p.updateAction();
        while (p.frame < last) {
            ++p.frame;
            p.move();
        }
        EXPECT_EQ(p.log, want);
    }
    p.kill();
}

TEST_F(Stage, EveryCueFiresOnceOnItsFrameInTheOrderOfItsTable) {
    loadStage();
    checkCues<cQdUnitModelReelRenzil>(0, std::begin(kGoldenCues0), std::end(kGoldenCues0));
    checkCues<cQdUnitModelReelPelkwit>(1, std::begin(kGoldenCues1), std::end(kGoldenCues1));
}

TEST_F(Stage, ACueFiresAgainWhenANewActionPlaysItsMotionAndAFrameZeroCueFiresInTheCall) {
    loadStage();
    Recording<cQdUnitModelReelRenzil> p(0);
    p.start();
    for (int round = 0; round < 2; ++round) {
        p.log.clear();
        p.setAction(49);   // motion 47 throws the ice ball at frame 3
        for (p.frame = 1; p.frame < 12; ++p.frame) p.move();
        EXPECT_EQ(p.log, (std::vector<Fired>{{5, 'i', 11}, {5, 's', 2049}})) << round;
    }
    // Replaying the same number without a new action does not.
    p.log.clear();
    p.playMotion(47, 0.0f, 0.0f, 1.0f, 0);
    for (p.frame = 1; p.frame < 12; ++p.frame) p.move();
    EXPECT_TRUE(p.log.empty());
    // A frame-0 cue fires in the caller's frame (motions 14 and 15 sound at frame 0).
    p.log.clear();
    p.frame = 0;
    p.setAction(13);
    EXPECT_EQ(p.log, (std::vector<Fired>{{0, 's', 2002}}));
    p.setAction(14);
    EXPECT_EQ(p.log, (std::vector<Fired>{{0, 's', 2002}, {0, 's', 2013}}));
    p.kill();
}

TEST_F(Stage, WithoutModelListsOrSettingsThePlayerStillMovesAndEveryActionEnds) {
    // Nothing in the archive: every wait on a motion that cannot play ends
    // at once, and kinds without a routine are done in their call.
    content::ArcWriter w;
    ASSERT_TRUE(w.add("QD\\other", &rModel::DTI, content::writeMod(content::ModModel{})));
    load(w);
    for (int32_t kind = -1; kind <= 90; ++kind) {
        SCOPED_TRACE(kind);
        auto p = startedPlayer<cQdUnitModelReelPelkwit>(1);
        EXPECT_EQ(p->mpModel, nullptr);
        const int32_t t = framesUntilDone(*p, kind, 200);
        EXPECT_GE(t, 0);
        // One frame a step; the flicker's twelve; the wait's 80 frames of time.
        EXPECT_LE(t, kind == 11 ? 86 : kind == 46 || kind == 47 ? 18 : 6);
        if (kind == 41 || kind == 42 || kind == 43 || kind > 78) {
            EXPECT_EQ(t, 0);
        }
        p->kill();
    }
}

// ---- shots ----

template <size_t N>
std::vector<std::pair<float, float>> goldenPath(const GoldenPoint (&g)[N]) {
    std::vector<std::pair<float, float>> v;
    for (const GoldenPoint& p : g) v.push_back({p.x, p.y});
    return v;
}

TEST(PlayerShot, FireShotsFlyTheirPathsAndEndAtTheirTargets) {
    const std::vector<std::pair<float, float>> want[7] = {
        goldenPath(kGoldenFire0_0), goldenPath(kGoldenFire0_1), goldenPath(kGoldenFire0_2), goldenPath(kGoldenFire0_3),
        goldenPath(kGoldenFire0_4), goldenPath(kGoldenFire0_5), goldenPath(kGoldenFire0_6)};
    for (int32_t kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE(kind);
        cQdUnitEffectReelPlayerFire shot({-240.0f, 21.0f, 0.0f, 0.0f}, 0, kind);
        EXPECT_EQ(shot.mDrawMode, 33u);
        shot.start();
        EXPECT_EQ(shot.mPos.z, 15.0f);
        std::vector<std::pair<float, float>> path;
        for (int i = 0; i < 400 && !shot.m_bEnd; ++i) {
            shot.move();
            path.push_back({shot.mPos.x, shot.mPos.y});
        }
        EXPECT_TRUE(shot.m_bEnd);
        ASSERT_EQ(path.size(), want[kind].size());
        for (size_t i = 0; i < path.size(); ++i) {
            EXPECT_NEAR(path[i].first, want[kind][i].first, 1e-3) << i;
            EXPECT_NEAR(path[i].second, want[kind][i].second, 1e-3) << i;
        }
    }
}

TEST(PlayerShot, AFireShotWhoseOffsetCrossesItsTargetStillEnds) {
    // Launched just right of kind 0's target, its offset of +10 carries it
    // across: the direction is chosen from the offset point.
    cQdUnitEffectReelPlayerFire shot({-52.0f, 30.0f, 0.0f, 0.0f}, 0, 0);
    shot.start();
    EXPECT_LT(shot.m_vVel.x, 0.0f);
    int moves = 0;
    while (!shot.m_bEnd && moves < 100) {
        shot.move();
        ++moves;
    }
    EXPECT_TRUE(shot.m_bEnd);
    EXPECT_EQ(shot.mPos.x, -47.0f);
}

TEST(PlayerShot, TheIceShotBouncesTo55AtTheEdgeAndAContactHitsItWithValue32) {
    cQdUnitEffectReelPlayerIce shot(1);
    EXPECT_EQ(shot.mDrawMode, 33u);
    EXPECT_EQ(shot.m_fRadius, 4.0f);
    shot.m_vLaunch = {220.0f, 21.0f, 0.0f, 0.0f};
    shot.start();
    // No list in reach: its sphere and node come all the same.
    ASSERT_NE(shot.m_pNode, nullptr);
    ASSERT_NE(shot.m_pSphere, nullptr);
    const auto want = goldenPath(kGoldenIce1);
    float top = 0.0f;
    for (size_t i = 0; i < want.size(); ++i) {
        shot.move();
        EXPECT_NEAR(shot.mPos.x, want[i].first, 1e-4) << i;
        EXPECT_NEAR(shot.mPos.y, want[i].second, 1e-4) << i;
        top = std::max(top, shot.mPos.y);
    }
    EXPECT_EQ(top, 55.0f);
    EXPECT_EQ(shot.mPos.x, 248.0f);
    EXPECT_FALSE(shot.m_bEnd);

    // A node on the station's channel (4 for station 1) where the shot is.
    sCollision sys;
    sCollision::Node target;
    KxGeomSphere s;
    s.mSphere = {{shot.mPos.x, shot.mPos.y, 0.0f}, 6.0f};
    target.addGeometry(&s, true);
    sys.beginFrame();
    sys.registerNode(&target, 4);
    shot.move();
    sys.update();
    EXPECT_TRUE(shot.m_bEnd);
    EXPECT_EQ(shot.m_pNode->mUserValue, cQdUnitEffectReelPlayerIce::kHitValue);
    shot.move();   // the hit: burst, and the shot kills itself with its node
    EXPECT_EQ(shot.m_pNode, nullptr);
}

// ---- the boss junior's effect ----

TEST(DraxuJrEffect, KindsOutsideTheTableAreDoneAtOnceAndTheTimetableEndsTheAction) {
    cQdUnitEffectReelDraxuJr fx(1);
    fx.start();
    for (int32_t kind : {-5, 9, 100}) {
        fx.setAction(kind);
        EXPECT_TRUE(fx.m_bActionDone) << kind;
    }
    struct Case {
        int32_t kind, side, doneAt;
    };
    for (const Case& c : {Case{0, 1, 174}, Case{4, 0, 95}, Case{3, 1, 287}}) {
        cQdUnitEffectReelDraxuJr u(c.side == 0 ? 0 : 1);
        u.start();
        u.setAction(c.kind);
        int32_t t = 0;
        while (!u.m_bActionDone && t < 400) {
            u.move();
            ++t;
        }
        EXPECT_EQ(t, c.doneAt) << c.kind;
    }
}

// ---- camera, background and pipe ----

TEST(ReelCamera, EachStationLooksAtItsSideOfTheStage) {
    for (int32_t s : {0, 1, 2, 3, 7}) {
        cQdUnitCameraReel cam(s);
        cam.start();
        const float x = s == 0 || s == 2 ? -115.5f : s <= 3 ? 115.5f : 0.0f;
        if (s <= 3) {
            EXPECT_EQ(cam.mCameraPos.x, x);
            EXPECT_EQ(cam.mCameraPos.z, 1000.0f);
            EXPECT_EQ(cam.mTargetPos.x, x);
            EXPECT_EQ(cam.mTargetPos.y, 52.0f);
        } else {
            const uOrthoCamera plain;
            EXPECT_EQ(cam.mCameraPos.x, plain.mCameraPos.x);
            EXPECT_EQ(cam.mCameraPos.z, plain.mCameraPos.z);
        }
        EXPECT_EQ(cam.mViewHeight / cam.mScale, 130.0f);
        EXPECT_EQ(cam.mNearPlane, 16.0f);
    }
}

TEST(ReelModels, TheClassTableGivesEachModelItsBase) {
    std::unique_ptr<KxObject> bg(cQdUnitModelReelBg::DTI.newInstance());
    ASSERT_NE(kxCast<cQdUnitModelReelBg>(bg.get()), nullptr);
    EXPECT_EQ(kxCast<cQdUnitModelReelBg>(bg.get())->getParentDTI(), &uModel::DTI);
    cQdUnitModelReelDokan pipe;
    EXPECT_EQ(pipe.getParentDTI(), &uModel::DTI);
    cQdUnitModelReelBrem brem(2);
    EXPECT_EQ(brem.getParentDTI(), &cUnitModelEx::DTI);
    EXPECT_EQ(cQdUnitModelReelBrem::DTI.getParent(), &cUnitModelEx::DTI);
    // A record made player has the constructor's defaults.
    std::unique_ptr<KxObject> o(cQdUnitModelReelPelkwit::DTI.newInstance());
    auto* p = static_cast<cQdUnitModelReelPelkwit*>(o.get());
    EXPECT_EQ(p->m_Effects.getLength(), 0u);
    EXPECT_EQ(p->m_pStarEffect, nullptr);
    EXPECT_EQ(p->m_iActionKind, 0);
}

TEST(ReelModels, ABackgroundWithoutAnAreaStillMovesAndSetsUpOnItsThirdMove) {
    std::unique_ptr<KxObject> o(cQdUnitModelReelBg::DTI.newInstance());
    auto* bg = kxCast<cQdUnitModelReelBg>(o.get());
    bg->m_iStation = 2;
    bg->m_iStage = 2;
    bg->start();
    EXPECT_EQ(bg->m_pScheduler, nullptr);   // no area took it
    EXPECT_EQ(bg->m_pCamera, nullptr);
    bg->move();
    bg->move();
    EXPECT_FALSE(bg->m_bSetupDone);
    bg->move();
    EXPECT_TRUE(bg->m_bSetupDone);
    EXPECT_EQ(bg->m_iSetupCount, 0);
}

} // namespace
