// The particle effect unit with the tests' own generator class: building
// one generator per enabled entry, kill ranges, ends, life, effect-unit
// mode and its children, the joint records and their local transforms,
// and culling by boundary type.
#include "engine/app/sUnit.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/uModel.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace efxtest {
KX_IMPLEMENT_CLASS(TestGenerator, cParticleManager)
KX_IMPLEMENT_CLASS(TestUnitGenerator, TestGenerator)
} // namespace efxtest

namespace {

using namespace efxtest;

struct Played {
    EffectRig rig;
    rEffectList* list = nullptr;
    std::unique_ptr<uEffect> e{new uEffect};
    explicit Played(const content::EflWriter& w, bool bind = true) {
        list = loadList(w);
        EXPECT_NE(list, nullptr);
        e->setBeFlag(cUnit::BE_ACTIVE);
        if (bind) e->setEffectList(list);
    }
    ~Played() {
        e.reset();
        if (list) list->release();
    }
};

TEST(EffectPlay, OneGeneratorPerEnabledEntryAndNoneLeftAfterRelease) {
    Played p(listWriter({0, 0, 0}, 1));
    EXPECT_TRUE(p.e->hasControl(uBaseEffect::CTRL_BUILT));
    EXPECT_EQ(p.e->mGeneratorNum, 3);
    EXPECT_EQ(TestGenerator::sInstances, 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(generator(*p.e, i)->mBound, i);
    // Group bit 1 off: the middle entry is not built.
    p.e->mGroupMask = ~2u;
    p.e->setEffectList(nullptr);
    EXPECT_EQ(TestGenerator::sInstances, 0);
    p.e->setEffectList(p.list);
    EXPECT_EQ(p.e->mGeneratorNum, 2);
    EXPECT_EQ(generator(*p.e, 1)->mBound, 2u);
    EXPECT_EQ(p.e->mDrawMode, 1u);   // the generators' pass masks
}

TEST(EffectPlay, KillNumbersInTheRangeEndTheEffect) {
    struct Case {
        uint16_t min, max;
        bool ends;
    } cases[] = {{1, 10, true}, {6, 10, false}, {5, 5, true}, {1, 4, false}};
    for (const Case& c : cases) {
        Played p(listWriter({0}, 1));
        p.e->setKillNo(5);
        p.rig.fx.mKillNoMin = c.min;
        p.rig.fx.mKillNoMax = c.max;
        p.e->move();
        EXPECT_EQ(p.e->getBeFlag() == cUnit::BE_KILL, c.ends) << c.min << "-" << c.max;
    }
    // Binding clears the kill number, so it is set after the list.
    Played p(listWriter({0}, 1), false);
    p.e->setKillNo(5);
    p.e->setEffectList(p.list);
    EXPECT_EQ(p.e->getKillNo(), 0u);
}

TEST(EffectPlay, NothingEnabledEndsInTheFirstMoveWithItsFailureBit) {
    Played p(listWriter({0, 0}, 1), false);
    p.e->mGroupMask = 0;
    p.e->setEffectList(p.list);
    EXPECT_FALSE(p.e->hasControl(uBaseEffect::CTRL_BUILT));
    p.e->move();
    EXPECT_TRUE(p.e->hasMode(uBaseEffect::MODE_FAIL_NOTHING));
    EXPECT_EQ(p.e->getBeFlag(), cUnit::BE_KILL);
    // A generator that refuses its entry fails the build the same way.
    Played q(listWriter({0}, 1), false);
    TestGenerator::sRefuse = true;
    q.e->setEffectList(q.list);
    EXPECT_TRUE(q.e->hasMode(uBaseEffect::MODE_FAIL_BIND));
    EXPECT_EQ(TestGenerator::sInstances, 0);
}

TEST(EffectPlay, TheEffectEndsInTheFrameItsLastGeneratorDies) {
    Played p(listWriter({0, 0}, 1), false);
    TestGenerator::sLife = 4;
    p.e->setEffectList(p.list);
    generator(*p.e, 1)->mLife = 6;
    int frames = 0;
    while (p.e->getBeFlag() != cUnit::BE_KILL && frames < 20) frame(*p.e), ++frames;
    EXPECT_EQ(frames, 6);
    // Below one step a frame keeps the count of the last step.
    Played q(listWriter({0}, 1), false);
    q.rig.fx.mEffectFps = 120.0f;   // rate 0.5
    q.e->setEffectList(q.list);
    frame(*q.e);
    EXPECT_EQ(q.e->mGeneratorMoveNum, 1);
    frame(*q.e);
    EXPECT_EQ(q.e->mStepCount, 0);
    EXPECT_EQ(q.e->mGeneratorMoveNum, 1);
}

TEST(EffectPlay, LifeFrameEndsAtOnceOrFinishesByEndType) {
    for (uint32_t endType : {0u, 1u}) {
        Played p(listWriter({0}, 1), false);
        p.e->setEndType(endType);
        p.e->setLifeFrame(60);
        p.e->setEffectList(p.list);
        int frames = 0;
        while (p.e->getBeFlag() != cUnit::BE_KILL && frames < 100) frame(*p.e), ++frames;
        // End type 0 finishes from step 60 on (each frame the life is out)
        // and the tail of 3 steps runs out, the first in frame 60.
        EXPECT_EQ(frames, endType == 1 ? 60 : 62) << endType;
        if (endType == 0) {
            EXPECT_EQ(generator(*p.e, 0)->mFinishes, 3);
        }
    }
}

TEST(EffectPlay, ATopEffectRunsOneUnitGeneratorAndChildrenOnePerEntry) {
    content::EflWriter w = listWriter({0, 0}, 1);
    w.setListFlags(0x101);   // unit generator type 1
    w.setUnitBlocks(w.addCommonBlock(), 0, w.addJointBlock(content::EflWriter::kJointFullSize));
    Played top(w);
    EXPECT_TRUE(top.e->hasMode(uBaseEffect::MODE_EFFECT_UNIT));
    EXPECT_EQ(top.e->mGeneratorNum, 1);
    EXPECT_EQ(top.e->getGenerators()->getDTI(), &TestUnitGenerator::DTI);
    EXPECT_EQ(top.e->mJointNum, 1);
    // A child of it plays the entries.
    top.rig.fx.mGlobalFrame = 7;
    top.e->setEffectList(nullptr);
    top.e->setEffectList(top.list);
    EXPECT_EQ(top.e->mGeneration, 7u);
    uEffect child;
    child.setBeFlag(cUnit::BE_ACTIVE);
    child.spawnAsChild(top.list, ~0u, ~0u, top.e.get(), 3, 0.25f);
    EXPECT_FALSE(child.hasMode(uBaseEffect::MODE_EFFECT_UNIT));
    EXPECT_EQ(child.mGeneratorNum, 2);
    EXPECT_EQ(child.mGeneration, 7u);
    ASSERT_NE(child.getFollowedParticle(), nullptr);
    top.e->sync();
    child.sync();
    EXPECT_EQ(top.e->mLiveChildren, 1);
    EXPECT_EQ(child.getBeFlag(), cUnit::BE_ACTIVE);
    // The parent rebuilds with a new stamp: the child deletes itself.
    top.rig.fx.mGlobalFrame = 8;
    top.e->setEffectList(nullptr);
    top.e->setEffectList(top.list);
    child.sync();
    EXPECT_EQ(child.getBeFlag(), cUnit::BE_KILL);
    // UGInvalidMode plays the same list normally.
    uEffect plain;
    plain.setModeBit(uBaseEffect::MODE_UG_INVALID, true);
    plain.setEffectList(top.list);
    EXPECT_FALSE(plain.hasMode(uBaseEffect::MODE_EFFECT_UNIT));
    EXPECT_EQ(plain.mGeneratorNum, 2);
}

TEST(EffectPlay, ARefusedChildIsDeletedAndNoneReturned) {
    Played p(listWriter({0}, 1));
    ASSERT_EQ(IUnit(), nullptr);
    EXPECT_EQ(p.e->spawnChildEffect(p.list, ~0u, ~0u, {0, 0, 1}, {1, 2, 3}, 4, 4), nullptr);
    // With a manager the child is on this effect's line with its settings.
    sUnit units(32, 32);
    units.addUnit(12, p.e.get(), nullptr);
    p.e->mDeltaTimeCoef = 0.5f;
    p.e->setKillNo(9);
    uEffect* c = p.e->spawnChildEffect(p.list, ~0u, ~0u, {0, 0, 1}, {1, 2, 3}, 4, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMoveLine(), 12u);
    EXPECT_EQ(c->mDeltaTimeCoef, 0.5f);
    EXPECT_EQ(c->getKillNo(), 9u);
    EXPECT_EQ(c->mPos.y, 2.0f);
    units.removeUnit(p.e.get());
    units.removeUnit(c);
    delete c;
}

TEST(EffectJoints, EntriesOnTheSameJointShareOneRecord) {
    Played p(listWriter({0, 5, 0}, 6));
    EXPECT_EQ(p.e->mJointNum, 2);
    EXPECT_EQ(generator(*p.e, 0)->mJointSlot, 0);
    EXPECT_EQ(generator(*p.e, 1)->mJointSlot, 1);
    EXPECT_EQ(generator(*p.e, 2)->mJointSlot, 0);
    EXPECT_EQ(p.e->getJoint(0)->mListJointNo, 0);
    EXPECT_EQ(p.e->getJoint(1)->mListJointNo, 5);
    EXPECT_EQ(generator(*p.e, 1)->mpJoint, p.e->getJoint(1));
    // Buffers follow the records, 16-byte aligned, in chain order.
    const auto* base = reinterpret_cast<const uint8_t*>(p.e->getJoint(0));
    EXPECT_EQ(static_cast<const uint8_t*>(generator(*p.e, 0)->mpBuffer), base + 2 * sizeof(uEffect::cJoint));
    EXPECT_EQ(static_cast<const uint8_t*>(generator(*p.e, 1)->mpBuffer), base + 2 * sizeof(uEffect::cJoint) + 48);
    // Joint 5's generator dies: the record stops and no longer counts.
    generator(*p.e, 1)->mLife = 1;
    frame(*p.e);
    EXPECT_EQ(p.e->mJointMoveNum, 1);
    EXPECT_FALSE(p.e->getJoint(1)->mFlags & uEffect::cJoint::FLAG_ACTIVE);
}

TEST(EffectJoints, AJointNumberBeyondTheListIsRefusedByTheLoader) {
    content::EflWriter w = listWriter({0, 3}, 2);
    EffectRig rig;
    EXPECT_EQ(loadList(w), nullptr);
}

// The loader's rule checked again where the joints are built: a list whose
// joint count no longer covers its entries' joints builds nothing.
TEST(EffectJoints, TheBuildRefusesAJointNumberBeyondTheListsCount) {
    Played p(listWriter({0, 1}, 2), false);
    ASSERT_NE(p.list, nullptr);
    p.list->mJointNum = 1;
    p.e->setEffectList(p.list);
    EXPECT_TRUE(p.e->hasMode(uBaseEffect::MODE_FAIL_BIND));
    EXPECT_FALSE(p.e->hasControl(uBaseEffect::CTRL_BUILT));
    EXPECT_EQ(TestGenerator::sInstances, 0);
    p.list->mJointNum = 2;
    p.e->setEffectList(nullptr);
    p.e->setEffectList(p.list);
    EXPECT_TRUE(p.e->hasControl(uBaseEffect::CTRL_BUILT));
    EXPECT_EQ(p.e->mJointNum, 2);
}

TEST(EffectJoints, AMissingJointBlockReadsAsZeros) {
    content::EflWriter w(1, 1, 60.0f);
    w.setEntry(0, w.addCommonBlock(), 0, w.addParticleBlock(), 1);
    w.setJointOffset(0, 0);
    Played p(w);
    ASSERT_TRUE(p.e->hasControl(uBaseEffect::CTRL_BUILT));
    const uEffect::cJoint* j = p.e->getJoint(0);
    EXPECT_EQ(j->mpBlock, nullptr);
    EXPECT_EQ(j->mJointNo, 0);
    EXPECT_EQ(j->mStartWait, 0);
    EXPECT_EQ(j->mDrawnScale.x, 0.0f);
}

// A model of two joints, 1 the mirror of 0, at x = +5 and -5.
struct MirrorModel : uModel {
    uModel::Joint joints[2];
    uint8_t table[256];
    MirrorModel() {
        std::memset(table, 0xFF, sizeof table);
        table[0] = 0, table[1] = 1;
        mpJointNoTable = table;
        mJoint = joints;
        mJointNum = 2;
        for (int i = 0; i < 2; ++i) {
            joints[i].WorldMat.m[3][0] = i == 0 ? 5.0f : -5.0f;
            joints[i].mSymmetry = uint8_t(1 - i);
        }
        mWorldMatrix.setIdentity();
    }
    ~MirrorModel() override { mJoint = nullptr, mJointNum = 0; }
    const matrix44& getJointMatrix(int32_t j) override { return joints[j & 1].WorldMat; }
};

TEST(EffectJoints, ParentsScalesAndMirrors) {
    // Joint block: parent model joint 0, local position (1, 2, 3).
    content::EflWriter w = listWriter({0}, 1);
    const uint32_t b = 0;   // found below
    (void)b;
    EffectRig rig;
    auto joint = [&](uint32_t word0, uint32_t flags, float scale) {
        content::EflWriter x(1, 1, 60.0f);
        const uint32_t jb = x.addJointBlock(content::EflWriter::kJointFullSize);
        x.setJointOffset(0, jb);
        x.setJoint(jb, word0, flags, {1, 2, 3}, 0, {0, 0, 0, 1});
        x.setJointScale(jb, scale);
        x.setEntry(0, x.addCommonBlock(), 0, x.addParticleBlock(), 1);
        return loadList(x);
    };
    struct Case {
        uint32_t scaleMode;
        bool mirror;
        float pos[3];
        float worldScale;
    } cases[] = {
        {0, false, {5 + 2, 4, 6}, 2.0f},   // scale mode 0 under a parent scaled by 2: scale doubles
        {2, false, {5 + 1, 2, 3}, 1.0f},   // scale mode 2 keeps the joint's own
        {1, false, {5 + 2, 4, 6}, 1.0f},   // others take the parent as it is
        {2, true, {-5 - 1, 2, 3}, 1.0f},   // the mirror joint, local x negated
    };
    for (const Case& c : cases) {
        MirrorModel model;
        for (auto& j : model.joints)
            for (int r = 0; r < 3; ++r) j.WorldMat.m[r][r] = 2.0f;
        rEffectList* list = joint(c.scaleMode << 16, 1, 1.0f);
        ASSERT_NE(list, nullptr);
        uEffect e;
        e.setModeBit(uBaseEffect::MODE_PARENT_SYMMETRY, c.mirror);
        e.setParent(&model);
        EXPECT_TRUE(e.hasControl(uBaseEffect::CTRL_PARENT_MODEL));
        e.setEffectList(list);
        const uEffect::cJoint* j = e.getJoint(0);
        ASSERT_NE(j, nullptr) << c.scaleMode;
        EXPECT_NEAR(j->mMatrix.m[3][0], c.pos[0], 1e-4f) << c.scaleMode << c.mirror;
        EXPECT_NEAR(j->mMatrix.m[3][1], c.pos[1], 1e-4f) << c.scaleMode << c.mirror;
        EXPECT_NEAR(j->mMatrix.m[3][2], c.pos[2], 1e-4f) << c.scaleMode << c.mirror;
        EXPECT_NEAR(j->mWorldScale.x, c.worldScale, 1e-5f) << c.scaleMode;
        if (c.scaleMode != 1) {
            EXPECT_NEAR(j->mMatrix.m[0][0], 1.0f, 1e-5f);   // axes stay unit length
        }
        EXPECT_EQ((j->mFlags & uEffect::cJoint::FLAG_MIRRORED) != 0, c.mirror);
        e.setEffectList(nullptr);
        list->release();
    }
}

TEST(EffectJoints, SeedsWaitsAndMotion) {
    EffectRig rig;
    content::EflWriter x(1, 1, 60.0f);
    const uint32_t jb = x.addJointBlock(0x70 + 0x38);
    x.setJointOffset(0, jb);
    x.setJoint(jb, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, -1, 5, 0);
    x.setJointScale(jb, 1.0f);
    x.setU16(jb + 0x6E, 0x70);   // motion sub-block
    x.setF32(jb + 0x70 + 0x30, 1.0f);   // damping 1: constant velocity
    x.setF32(jb + 0x70 + 0x18, 0.1f);   // angular velocity x base
    x.setU32(jb + 0x70 + 0x34, 0);      // motion seed 0
    x.setEntry(0, x.addCommonBlock(), 0, x.addParticleBlock(), 1);
    rEffectList* list = loadList(x);
    ASSERT_NE(list, nullptr);
    uEffect e;
    e.mWaitFrame = 10;
    e.setEffectList(list);
    uEffect::cJoint* j = e.getJoint(0);
    ASSERT_NE(j, nullptr);
    EXPECT_LT(j->getSeed(), 4096u);
    EXPECT_EQ(j->mStartWait, 15);
    ASSERT_NE(j->mpMotion, nullptr);
    EXPECT_FLOAT_EQ(j->mpMotion->mVelocity.x, 0.1f);
    const float a0 = j->mpMotion->mAngles[0].x;
    j->moveMotion();
    j->moveMotion();
    EXPECT_NEAR(j->mpMotion->mAngles[0].x, a0 + 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(j->mpMotion->mVelocity.x, 0.1f);
    // Wait: 15 frames counting down, then running.
    for (int f = 0; f < 15; ++f) j->updateWait();
    EXPECT_EQ(j->getWaitState(), 1u);
    j->updateWait();
    EXPECT_EQ(j->getWaitState(), 2u);
    EXPECT_EQ(j->mFramesRunning, 1u);
    e.setEffectList(nullptr);
    list->release();
}

TEST(EffectJoints, TheQuaternionMatrixIsTheRowVectorForm) {
    // (x, y, z, w) of a turn about an oblique axis, against the row form
    // row 0 = (1 - 2(y^2 + z^2), 2(xy + zw), 2(xz - yw)).
    const float s = std::sin(0.35f), c = std::cos(0.35f);
    const float n = 1.0f / std::sqrt(3.0f);
    const quaternion q = {s * n, s * n, s * n, c};
    matrix44 m;
    m.setIdentity();
    setRotationRows(m, q);
    EXPECT_NEAR(m.m[0][0], 1 - 2 * (q.y * q.y + q.z * q.z), 1e-6f);
    EXPECT_NEAR(m.m[0][1], 2 * (q.x * q.y + q.z * q.w), 1e-6f);
    EXPECT_NEAR(m.m[0][2], 2 * (q.x * q.z - q.y * q.w), 1e-6f);
    EXPECT_NEAR(m.m[1][0], 2 * (q.x * q.y - q.z * q.w), 1e-6f);
    EXPECT_NEAR(m.m[2][1], 2 * (q.y * q.z - q.x * q.w), 1e-6f);
    // Mirroring leaves a turn about X alone.
    EffectRig rig;
    uEffect owner;
    uEffect::cJoint j{};
    j.mpOwner = &owner;
    j.mRot.setEuler({0.7f, 0, 0, 0}, 0);
    j.mDrawnScale = {1, 1, 1, 0};
    j.mFlags = uEffect::cJoint::FLAG_MIRRORED;
    matrix44 plain, mirrored;
    vector3 pos;
    j.getLocalTransform(mirrored, pos);
    plain.setIdentity();
    setRotationRows(plain, j.mRot);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mirrored.m[r][k], plain.m[r][k], 1e-5f);
}

// One entry culled by distance from the camera (squared distance 100), in
// the views of viewMask, with the boundary type given.
content::EflWriter distanceCulledList(uint32_t viewMask, uint32_t boundary) {
    content::EflWriter w = listWriter({0}, 1);
    const uint32_t cull = w.addBlock(content::EflWriter::kCullingSize);
    w.setCulling(cull, 0x1 | 0x2 | 0x8000000, viewMask | boundary << 16, {0, 0, 0}, {0, 0, 0}, 0, 100);
    w.setCullingBlock(cull);
    return w;
}

TEST(EffectCulling, BoundaryTypesActOnADistantEffect) {
    struct Case {
        uint32_t boundary, viewMask;
        float x;
        uint32_t state;
        bool ends, finished;
    } cases[] = {
        {3, 1, 100, 3, true, false},   // culled: deleted at once
        {3, 1, 5, 4, false, false},    // near: visible
        {2, 1, 100, 2, false, true},   // culled: finished, still drawn
        {1, 1, 100, 1, false, false},  // culled: only reported
        {3, 0, 5, 3, true, false},     // no view at all counts as culled
        {5, 1, 5, 0, false, false},    // other boundary types report 0
    };
    for (const Case& c : cases) {
        EffectRig rig;
        sCamera cams;
        PlainCamera cam;
        cam.mCameraPos = {0, 0, 0, 0};
        cams.setViewportCamera(0, &cam);
        rEffectList* list = loadList(distanceCulledList(c.viewMask, c.boundary));
        ASSERT_NE(list, nullptr);
        uEffect e;
        e.setBeFlag(cUnit::BE_ACTIVE);
        e.setEffectList(list);
        EXPECT_EQ(e.getDrawView(), c.viewMask);
        EXPECT_EQ(e.getBoundaryType(), c.boundary);
        e.mPos = {c.x, 0, 0, 0};
        frame(e);
        EXPECT_EQ(e.getCullingState(), c.state) << c.boundary << " " << c.x;
        EXPECT_EQ(e.getBeFlag() == cUnit::BE_KILL, c.ends) << c.boundary << " " << c.x;
        EXPECT_EQ(generator(e, 0)->mFinishes > 0, c.finished) << c.boundary << " " << c.x;
        cams.setViewportCamera(0, nullptr);
        e.setEffectList(nullptr);
        list->release();
    }
}

// At draw time the draw context's camera decides: too far from it, the
// generators are not drawn, unless the boundary type only finishes.
struct EffectDrawCulling : GuiDrawFixture {};

TEST_F(EffectDrawCulling, ADrawTooFarFromTheContextsCameraDrawsNoGenerator) {
    struct Case {
        uint32_t boundary;
        float x;
        bool drawn;
    } cases[] = {{3, 200, false}, {3, 5, true}, {1, 200, false}, {2, 200, true}};
    for (const Case& c : cases) {
        EffectRig rig;
        rEffectList* list = loadList(distanceCulledList(1, c.boundary));
        ASSERT_NE(list, nullptr);
        uEffect e;
        e.setBeFlag(cUnit::BE_ACTIVE);
        e.setEffectList(list);
        e.mPos = {c.x, 0, 0, 0};
        frameWith([&](cDraw& d) {
            matrix44 view = kIdentityMatrix, proj;
            proj.setPerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
            d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 320, 240}, 1.0f);
            d.mGroupMask = 0xFFFF;
            e.draw(&d);
        });
        EXPECT_EQ(generator(e, 0)->mDraws > 0, c.drawn) << c.boundary << " " << c.x;
        e.setEffectList(nullptr);
        list->release();
    }
}

// Raw unit pointers are read at the next pass: the parent, the owner unit
// and the parent effect die while the effects' line is paused, and the
// effects find them dead when it runs again.
TEST(EffectPlay, UnitsThatDieUnderAPausedLineAreDroppedWhenItRuns) {
    EffectRig rig;
    content::EflWriter w = listWriter({0}, 1);
    w.setListFlags(0x101);
    w.setUnitBlocks(w.addCommonBlock(), 0, w.addJointBlock(content::EflWriter::kJointFullSize));
    rEffectList* list = loadList(w);
    ASSERT_NE(list, nullptr);
    sUnit units(32, 32);
    auto* parent = new uCoord;
    auto* owner = new uCoord;
    auto* top = new uEffect;
    units.addUnit(2, parent, nullptr);
    units.addUnit(2, owner, nullptr);
    units.addUnit(3, top, nullptr);
    top->setEffectList(list);
    auto* onParent = new uEffect;
    auto* owned = new uEffect;
    auto* child = new uEffect;
    for (uEffect* e : {onParent, owned, child}) units.addUnit(8, e, nullptr);
    onParent->setEndType(1);
    onParent->setModeBit(uBaseEffect::MODE_UG_INVALID, true);
    onParent->setupOnParent(list, ~0u, ~0u, {0, 0, 0, 1}, parent, -1, {0, 0, 0}, 4);
    owned->setModeBit(uBaseEffect::MODE_UG_INVALID, true);
    owned->setEffectList(list);
    owned->mpOwnerUnit = owner;
    child->spawnAsChild(list, ~0u, ~0u, top, 0, 0.0f);
    auto frame = [&] {
        units.update();
        units.sync();
        units.moveAfter();
    };
    frame();
    for (uEffect* e : {onParent, owned, child}) ASSERT_EQ(e->getBeFlag(), cUnit::BE_ACTIVE);
    units.getMoveLine(8)->setFlag(sUnit::MoveLine::FLAG_PAUSE, true);
    parent->kill();
    owner->kill();
    top->kill();
    for (int i = 0; i < 5; ++i) frame();
    units.getMoveLine(8)->setFlag(sUnit::MoveLine::FLAG_PAUSE, false);
    frame();
    for (uEffect* e : {onParent, owned, child}) EXPECT_EQ(e->getBeFlag(), cUnit::BE_KILL);
    EXPECT_EQ(onParent->mpParent, nullptr);
    EXPECT_EQ(owned->mpOwnerUnit, nullptr);
    units.reset();
    list->release();
}

} // namespace
