// The small model classes: the actor model's offset, montage and joint
// glue, the sky's fog rates in the draw context, and the plane-clip
// model's world-space plane.
#include "engine/core/KxPropertyList.h"
#include "engine/environment/uSynchro.h"
#include "engine/model/rFacialPattern.h"
#include "engine/model/uModelVariants.h"
#include "engine/scene/nDrawState.h"
#include "tests/engine/model/ModelFixture.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Joint numbers differ from their indices, so a mix-up of the two shows. At rest number 3 (index
// 1) stands at height 10, number 5 (index 2) at 10 + 5 = 15, and number 8 (index 3) at (2, 10, 0),
// since 5 and 8 both hang from index 1.
std::vector<modelrig::Rig::JointDef> variantJoints() {
    return {{0xFF, {0, 0, 0, 0}, 0}, {0, {0, 10, 0, 0}, 3}, {1, {0, 5, 0, 0}, 5}, {1, {2, 0, 0, 0}, 8}};
}

// Records the last unit and number passed and counts the calls, so a test can tell both that the
// actor reached its montage and with which values.
class CountingMontage : public cMontage {
public:
    void playMontage(uActorModel* unit, uint32_t number) override {
        mpLast = unit;
        mNumber = number;
        ++mCalls;
    }
    uActorModel* mpLast = nullptr;
    uint32_t mNumber = 0;
    int mCalls = 0;
};

// An actor on the joints above, set up and taken down in a fixed order. The model's creating
// reference is released right after setModel, which leaves the actor as its holder.
struct ActorRig {
    uActorModel actor;
    ActorRig() {
        rModel* m = modelrig::Rig::makeModel(variantJoints());
        actor.setModel(m);
        m->release();
        actor.mFootAdjust = false;
        actor.setBeFlag(cUnit::BE_ACTIVE);
    }
    ~ActorRig() {
        // A bound joint points back at its glue record, so the bindings are undone while the model
        // and its joints are still there.
        for (auto& c : actor.mConstraint) c.setJntNo(uActorModel::kNoJoint);
        actor.setModel(nullptr);
    }
};

TEST(ModelVariants, AnActorDrawsAtItsOffsetAndKeepsItsPlace) {
    ActorRig r;
    uActorModel& a = r.actor;
    for (uint32_t i = 0; i < uModel::kLayers; ++i) EXPECT_EQ(a.mMotion[i].mAttr, 0x2090u);
    a.mMotion[0].mAttr = 0;   // the root from mPos, not from the (absent) motion
    a.mPos = {2.0f, 0.0f, 0.0f, 0.0f};
    a.mOffsetPos = {0.0f, 1.0f, 0.0f, 0.0f};
    a.mOffsetAngle = {0.0f, 0.5f, 0.0f, 0.0f};
    // Kept to show that the 0.5 turn goes into the world matrix only and is not added to the
    // unit's own rotation.
    const quaternion before = a.mQuat;
    a.move();
    EXPECT_FLOAT_EQ(a.mWorldMatrix.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(a.mWorldMatrix.m[3][1], 1.0f);   // one unit higher
    // The absolute value leaves the sign, and so the sense of the rotation, open.
    EXPECT_NEAR(std::fabs(a.mWorldMatrix.m[0][2]), std::sin(0.5f), 1e-5f);
    // Index 2 is joint number 5: 10 + 5 from the chain plus 1 from the offset. The turn about y
    // does not change heights.
    EXPECT_NEAR(a.mJoint[2].WorldMat.m[3][1], 16.0f, 1e-4f);
    EXPECT_EQ(a.mPos.y, 0.0f);
    EXPECT_EQ(a.mPos.x, 2.0f);
    EXPECT_EQ(a.mQuat.y, before.y);
    EXPECT_EQ(a.mQuat.w, before.w);
}

// Each move calls the montage once with the unit and mMontageNo. The slot takes other resource
// types too, and those are held but not called.
TEST(ModelVariants, TheMontageIsCalledOnlyWhenItIsOne) {
    ActorRig r;
    auto* montage = new CountingMontage;
    r.actor.setMontage(montage);
    r.actor.mMontageNo = 7;
    r.actor.move();
    r.actor.move();
    EXPECT_EQ(montage->mCalls, 2);
    EXPECT_EQ(montage->mpLast, &r.actor);
    EXPECT_EQ(montage->mNumber, 7u);
    auto* other = new rFacialPattern;   // any other resource
    // The actor gives up the first montage here. The test's own reference keeps it alive, so
    // mCalls can still be read after the next move.
    r.actor.setMontage(other);
    r.actor.move();
    EXPECT_EQ(montage->mCalls, 2);
    // One reference from new and one from the actor; clearing the slot below takes it back to 1.
    EXPECT_EQ(other->getRefCount(), 2);
    r.actor.setMontage(nullptr);
    EXPECT_EQ(other->getRefCount(), 1);
    other->release();
    montage->release();
}

TEST(ModelVariants, GlueRecordsMoveBetweenJointsAndFollowTheParent) {
    ActorRig r;
    uActorModel& a = r.actor;
    uActorModel::Constraint& c = a.mConstraint[0];
    uModelJoint* j3 = a.getJointByNo(3);
    uModelJoint* j5 = a.getJointByNo(5);
    ASSERT_TRUE(j3 && j5);
    const struct {
        uint32_t no;
        // Binding to 5 must also free joint 3. No joint has number 255 or 77: the record still
        // returns the number but no joint points at it, and the last step shows that it can bind
        // again afterwards.
        bool on3, on5;
    } steps[] = {{3, true, false}, {5, false, true}, {255, false, false}, {77, false, false}, {5, false, true}};
    for (const auto& s : steps) {
        c.setJntNo(s.no);
        EXPECT_EQ(c.getJntNo(), s.no);
        EXPECT_EQ(j3->mpConstraint == &c, s.on3) << s.no;
        EXPECT_EQ(j5->mpConstraint == &c, s.on5) << s.no;
    }
    // Without a parent unit the joint keeps its own pose.
    a.move();
    EXPECT_NEAR(j5->WorldMat.m[3][1], 15.0f, 1e-4f);
    ActorRig parent;
    parent.actor.mPos = {0.0f, 100.0f, 0.0f, 0.0f};
    // The parent moves first, because the glued joint takes the matrix the parent's joint has at
    // the time of the child's move.
    parent.actor.move();
    a.mpParent = &parent.actor;
    c.mParentJntNo = 8;
    a.move();
    const matrix44& want = parent.actor.getJointMatrix(8);
    // Compared exactly, not within a tolerance: the glued joint takes the parent's matrix whole,
    // with nothing of its own offset mixed in.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(j5->WorldMat.m[i / 4][i % 4], want.m[i / 4][i % 4]) << i;
    // The parent rig is declared later and so destroyed first; the actor must not keep a pointer
    // to it.
    a.mpParent = nullptr;
    // The property page rebinds through the setter.
    KxPropertyList list;
    a.mConstraint[1].createPropertyList(&list);
    list.findByName("mJntNo")->setU32(3);
    EXPECT_EQ(j3->mpConstraint, &a.mConstraint[1]);
}

struct SkyDraw : modeltest::ModelFixture {};

TEST_F(SkyDraw, FogRatesGoIntoTheirBlockAndTheFogSelectionIsRestored) {
    uModelSky sky;
    sky.mFogMulRate = 2.0f;
    sky.mFogAddRate = 0.5f;
    frameWith([&](cDraw& d) { sky.draw(&d); },
              [&](cDraw& d) {
                  const auto* block = static_cast<const float*>(d.entry(uModelSky::kFogRates).mpValue);
                  ASSERT_NE(block, nullptr);
                  EXPECT_EQ(block[0], 2.0f);
                  EXPECT_EQ(block[1], 0.5f);
                  // The sky's fog selection must not outlast its draw, or later draws in the same
                  // context would use it.
                  EXPECT_EQ(d.entry(uModelSky::kFogSelect).mpValue, d.defaultValue(uModelSky::kFogSelect));
              });
    KxPropertyList list;
    sky.createPropertyList(&list);
    EXPECT_NE(list.findByName("mFogMulRate"), nullptr);
    EXPECT_NE(list.findByName("mpBaseMap"), nullptr);
}

TEST(ModelVariants, TheClipPlaneFollowsTheWorld) {
    uModelPlaneClip u;
    rModel* m = modelrig::Rig::makeModel(variantJoints());
    u.setModel(m);
    m->release();
    u.mFootAdjust = false;
    EXPECT_EQ(u.getClipPlane().y, 1.0f);
    u.mPos = {0.0f, 10.0f, 0.0f, 0.0f};
    u.move();
    // The comparison treats -0 and 0 as equal, so either sign of zero passes.
    EXPECT_EQ(u.getClipPlane().w, -0.0f);   // not enabled: not followed
    u.mEnableClip = true;
    u.move();
    // w is minus the dot product of normal and world position: -(0 * 0 + 1 * 10 + 0 * 0) = -10.
    EXPECT_FLOAT_EQ(u.getClipPlane().w, -10.0f);
    // The normal is scaled to length 1 and its w is dropped: (0, 2, 0, 5) becomes (0, 1, 0, 0).
    u.setPlaneNormal({0.0f, 2.0f, 0.0f, 5.0f});
    EXPECT_EQ(u.getPlaneNormal().y, 1.0f);
    EXPECT_EQ(u.getPlaneNormal().w, 0.0f);
    u.setPlaneNormal({1e-8f, 0.0f, 0.0f, 0.0f});   // too short: kept as given
    EXPECT_EQ(u.getClipPlane().x, 1e-8f);
    // Working w out again with this normal would give 0, so -10 shows that the step is skipped.
    EXPECT_FLOAT_EQ(u.getClipPlane().w, -10.0f);   // w keeps its value
    u.setPlaneNormal({0.0f, 0.0f, 3.0f, 0.0f});
    u.mEnableClip = false;
    // The offset setter updates the plane at once, without a move and with clipping off. The
    // normal is now (0, 0, 1), so w = -(1 * 4) = -4; the unit's height of 10 lies across the
    // normal and adds nothing.
    u.setPlaneOffset({0.0f, 0.0f, 4.0f, 9.0f});
    EXPECT_FLOAT_EQ(u.getClipPlane().w, -4.0f);
    EXPECT_EQ(u.getPlaneOffset().w, 0.0f);
    u.setModel(nullptr);
}

// Mirrored drawing: a material culling one side turns to the context's
// alternate rasterizer state of its mode; mode 0 keeps the context's; a
// plain model keeps it throughout.
struct SymmetryDraw : modeltest::ModelFixture {
    rModel model;
    static nDraw::RasterizerState* raster(uint32_t cull) {
        // The cull mode goes in from bit 3 up, beside a low bit that is always set: modes 0, 1 and
        // 2 give 1, 9 and 17.
        const uint32_t desc[4] = {1 | cull << 3, 0, 0, 0};
        return new nDraw::RasterizerState(desc);
    }
    void TearDown() override {
        model.unload();
        modeltest::ModelFixture::TearDown();
    }
};

TEST_F(SymmetryDraw, OneSidedMaterialsTakeTheAlternateStates) {
    content::ModModel m = modeltest::boxes(3);
    m.materials = {"mat0", "mat1", "mat2"};
    for (uint32_t i = 0; i < 3; ++i) m.primitives.push_back(modeltest::primitive(36 * i, 36, i, i));
    ASSERT_TRUE(load(model, content::writeMod(m)));
    nDraw::RasterizerState* own[3] = {raster(0), raster(1), raster(2)};
    // The alternates have the same modes as own[1] and own[2] but are separate objects, so
    // comparing pointers tells which one was bound.
    nDraw::RasterizerState *base = raster(0), *alt[2] = {raster(1), raster(2)};
    nDraw::Material* list[3];
    for (uint32_t i = 0; i < 3; ++i) {
        list[i] = new modeltest::CountingMaterial;
        list[i]->mpRasterizer = own[i];
    }
    ASSERT_TRUE(model.setMaterials(list, 3));
    for (auto* l : list) l->release();
    // The plain and mirrored models, and the synchro model with and without
    // its symmetric-draw flag.
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const bool mirrored = kind == 0 || kind == 2;
        std::unique_ptr<uBaseModel> unit;
        if (kind < 2) {
            unit.reset(mirrored ? static_cast<uBaseModel*>(new uModelSymmetry) : new uBaseModel);
        } else {
            auto* synchro = new uSynchroModel;
            synchro->mSymmetricDraw = mirrored;
            unit.reset(synchro);
        }
        unit->setModel(&model);
        // The counting material's clone keeps no states: the instances take them here.
        for (uint32_t i = 0; i < 3; ++i) unit->getMaterialInstance(i)->mpRasterizer = own[i];
        unit->mPos = {0.0f, 0.0f, -20.0f, 0.0f};
        unit->updateWorldMatrix();
        const Body body = [&](cDraw& d) {
            d.mGroupMask = 1;
            d.setPass(11);
            d.mpAltRasterizer[0] = alt[0];
            d.mpAltRasterizer[1] = alt[1];
            d.setRasterizerState(base);
            unit->draw(&d);
        };
        learn(body);
        frameWith(body, [&](cDraw& d) {
            const auto drawn = draws(d);
            ASSERT_EQ(drawn.size(), 3u);
            EXPECT_EQ(drawn[0]->mpRender->mpRasterizer, base);
            EXPECT_EQ(drawn[1]->mpRender->mpRasterizer, mirrored ? alt[0] : base);
            // The alternate's index is the cull mode less one: mode 1 takes alt[0], mode 2 takes
            // alt[1]. Without mirroring even the culling materials leave the context's state
            // bound.
            EXPECT_EQ(drawn[2]->mpRender->mpRasterizer, mirrored ? alt[1] : base);
            if (mirrored) {
                EXPECT_EQ(d.entry(uModelSymmetry::kMirrorSelect).mpValue, d.defaultValue(uModelSymmetry::kMirrorObject));
            }
            // The context must not go on pointing at the alternates, which the test releases at
            // its end.
            d.mpAltRasterizer[0] = d.mpAltRasterizer[1] = nullptr;
        });
        unit->setModel(nullptr);
    }
    for (auto* r : own) r->release();
    base->release();
    for (auto* r : alt) r->release();
}

} // namespace
