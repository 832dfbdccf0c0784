// Scroll collision driven by a model: the owner's line, the geometry and
// collision units a setup builds, the shapes copied every frame, the
// filter and attributes from the add-ons, the owner's death, and the group
// form with one member per set.
#include "GeometrySetFixture.h"
#include "content/FigureUnit.h"
#include "content/GeometrySetWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/cScrGeometryParam.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/collision/uGeometry2.h"
#include "engine/collision/uScrollCollisionModel.h"
#include "engine/core/KxStream.h"
#include "engine/model/uModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using Bytes = std::vector<uint8_t>;

content::GeoEntry geoSphere(uint8_t joint, float r, KxObject* addon = nullptr) {
    content::GeoEntry e;
    e.shape = content::GeoShape::Sphere;
    e.radius = r;
    e.attachMode = rGeometry2::ATTACH_JOINT_MATRIX;
    e.joint0 = joint;
    e.addon = addon;
    return e;
}

content::GeoSet setOf(std::vector<content::GeoEntry> entries, KxObject* addon = nullptr) {
    content::GeoSet s;
    s.entries = std::move(entries);
    s.addon = addon;
    return s;
}

rGeometry2* loadGeo(const content::GeoSet& set) { return geofixture::loadSet(set); }

rGeometry2Group* loadGeog(uint32_t sets) {
    std::vector<std::optional<content::GeoSet>> slots;
    for (uint32_t i = 0; i < sets; ++i) slots.emplace_back(setOf({geoSphere(3, 1.0f + float(i))}));
    return geofixture::loadGroup(slots);
}

// The unit manager with the collision system; the figure stands on line 1.
struct ModelStage {
    sMain main;
    sSyncPoint sync;
    sUnit units{32, 32};
    sCollision sys;
    uModel* figure = nullptr;
    explicit ModelStage(bool walk = true) {
        main.update();
        EXPECT_TRUE(sync.setup(0x6000));
        figure = content::makeFigureUnit(walk);
        EXPECT_TRUE(units.addUnit(1, figure, nullptr));
    }
    ~ModelStage() { units.reset(); }
    void frame() {
        sys.beginFrame();
        units.update();
        sys.update();
        units.sync();
        units.moveAfter();
    }
    template <class T>
    T* add(uint32_t line) {
        auto* u = new T;
        EXPECT_TRUE(units.addUnit(line, u, nullptr));
        return u;
    }
};

TEST(ScrollCollisionModels, TheOwnerMustMoveFirstAndTheCollisionUnitMovesOneLineLater) {
    ModelStage st;
    rGeometry2* geo = loadGeo(setOf({geoSphere(3, 5.0f)}));
    auto* same = st.add<uScrollCollisionGeometryModel>(1);
    auto* u = st.add<uScrollCollisionGeometryModel>(4);
    // Either order of the two setters builds nothing until both are there.
    u->setResource(geo);
    same->setResource(geo);
    geo->release();
    EXPECT_EQ(u->getGeometryUnit(), nullptr);
    same->setOwnerModel(st.figure);
    EXPECT_EQ(same->getOwnerModel(), nullptr);
    EXPECT_EQ(same->getGeometryUnit(), nullptr);
    u->setOwnerModel(st.figure);
    ASSERT_NE(u->getGeometryUnit(), nullptr);
    ASSERT_NE(u->getCollisionUnit(), nullptr);
    EXPECT_EQ(u->getCollisionUnit()->getMoveLine(), 5u);
    EXPECT_EQ(u->getCollisionUnit()->getGeometryNum(), 1u);
    EXPECT_EQ(u->mOwnerRegistered, 1);
    // The resource set to null drops the geometry unit, not the collision unit.
    uScrollCollisionGeometry* c = u->getCollisionUnit();
    u->setResource(nullptr);
    EXPECT_EQ(u->getGeometryUnit(), nullptr);
    EXPECT_EQ(u->getCollisionUnit(), c);
    st.frame();
    EXPECT_EQ(c->getBeFlag(), cUnit::BE_ACTIVE);
}

// The resource held alone and set again stays alive (freed memory under
// the address sanitizer otherwise).
TEST(ScrollCollisionModels, SettingTheHeldResourceAgainKeepsIt) {
    ModelStage st;
    auto* u = st.add<uScrollCollisionGeometryModel>(2);
    rGeometry2* geo = loadGeo(setOf({geoSphere(3, 5.0f)}));
    u->setResource(geo);
    geo->release();
    ASSERT_EQ(geo->getRefCount(), 1);   // the model unit alone: no owner, no geometry unit
    u->setResource(geo);
    EXPECT_EQ(u->getResource(), geo);
    EXPECT_EQ(geo->getRefCount(), 1);
    u->setOwnerModel(st.figure);
    EXPECT_EQ(geo->getRefCount(), 2);   // and its geometry unit
    EXPECT_EQ(u->getGeometryUnit()->getGeometryCount(), 1u);
}

// A creator on the last line: the collision unit cannot go one line later.
TEST(ScrollCollisionModels, ARefusedHandOverLeavesNoCollisionUnit) {
    ModelStage st;
    auto* u = st.add<uScrollCollisionGeometryModel>(31);
    rGeometry2* geo = loadGeo(setOf({geoSphere(3, 5.0f)}));
    u->setResource(geo);
    geo->release();
    u->setOwnerModel(st.figure);
    EXPECT_NE(u->getGeometryUnit(), nullptr);
    EXPECT_EQ(u->getCollisionUnit(), nullptr);
    st.frame();
    EXPECT_EQ(st.sys.getSbcObject()->getGeometryNum(), 0u);
}

TEST(ScrollCollisionModels, EveryFrameCopiesTheWorldShapesAndTheAddOnsSetTheFilter) {
    ModelStage st;
    nCollision::cScrGeometryParam attr;
    attr.mAttribute = 0x21;
    attr.mUserAttribute[2] = 7;
    nCollision::cScrGeometryGroupParam filter;
    filter.mFilter.mType = 0x30;
    filter.mFilter.mGroup = 4;
    content::GeoEntry shin;
    shin.shape = content::GeoShape::Capsule;
    shin.radius = 6.0f;
    shin.attachMode = rGeometry2::ATTACH_JOINT_POS;
    shin.joint0 = 11, shin.joint1 = 12;
    rGeometry2* geo = loadGeo(setOf({shin, geoSphere(3, 12.0f, &attr)}, &filter));
    auto* u = st.add<uScrollCollisionGeometryModel>(2);
    u->setOwnerModel(st.figure);
    u->setResource(geo);
    geo->release();
    uScrollCollisionGeometry* c = u->getCollisionUnit();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mFilter.mType, 0x30u);
    EXPECT_EQ(c->mFilter.mGroup, 4u);
    EXPECT_EQ(c->getGeometryAttributes(1)->mAttribute, 0x21u);
    EXPECT_EQ(c->getGeometryAttributes(1)->mUserAttr[2], 7u);
    EXPECT_EQ(c->getGeometryAttributes(0)->mAttribute, st.sys.mDefaultMaterial);
    float firstZ = 0.0f;
    for (int f = 0; f < 16; ++f) {
        st.frame();
        const uGeometry2* g = u->getGeometryUnit();
        ASSERT_EQ(c->getGeometry(0)->mType, uint32_t(GEOM_CAPSULE));
        const capsule& want = static_cast<const KxGeomCapsule*>(g->getWorldGeometry(0))->mCapsule;
        const capsule& got = static_cast<const KxGeomCapsule*>(c->getGeometry(0))->mCapsule;
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << f;
        const sphere& head = static_cast<const KxGeomSphere*>(c->getGeometry(1))->mSphere;
        EXPECT_FLOAT_EQ(head.r, 12.0f);
        EXPECT_NEAR(head.pos.z, st.figure->getJointByNo(3)->getWorldMatrix().m[3][2], 1e-3f) << f;
        // The leaf in the registry encloses the head as it walks.
        const aabb& leaf = c->getHandle().mpLeaf->mAABB;
        EXPECT_LE(leaf.minpos.z, head.pos.z - 12.0f + 1e-3f);
        EXPECT_GE(leaf.maxpos.z, head.pos.z + 12.0f - 1e-3f);
        if (f == 0) firstZ = head.pos.z;
    }
    // The walk carried it forward.
    EXPECT_GT(static_cast<const KxGeomSphere*>(c->getGeometry(1))->mSphere.pos.z, firstZ + 0.1f);
    EXPECT_TRUE(c->mUnitFlags & cUnit::FLAG_MOVE);
    // Switched off: out of the queries, the shapes as they were.
    u->getGeometryUnit()->setActive(false);
    const sphere before = static_cast<const KxGeomSphere*>(c->getGeometry(1))->mSphere;
    st.frame();
    EXPECT_FALSE(c->mUnitFlags & cUnit::FLAG_MOVE);
    EXPECT_EQ(std::memcmp(&before, &static_cast<const KxGeomSphere*>(c->getGeometry(1))->mSphere, sizeof before), 0);
}

// State 3 of the owner kills a single unit; a group member goes only at 4.
TEST(ScrollCollisionModels, TheOwnersDeathKillsTheUnitAndTheGroupMemberOnlyWhenDead) {
    struct Case {
        bool group;
        uint32_t state;
        bool killed;
    };
    for (const Case k : {Case{false, cUnit::BE_KILL, true}, Case{false, cUnit::BE_DEAD, true},
                         Case{true, cUnit::BE_KILL, false}, Case{true, cUnit::BE_DEAD, true}}) {
        ModelStage st(false);
        rGeometry2* geo = loadGeo(setOf({geoSphere(3, 5.0f)}));
        auto* u = st.add<uScrollCollisionGeometryModel>(2);
        auto* holder = new uGeometry2;
        holder->setOwner(st.figure);
        holder->setResource(geo);
        if (k.group) u->setGroupMember(st.figure, u, holder);
        else {
            u->setOwnerModel(st.figure);
            u->setResource(geo);
        }
        geo->release();
        u->move();
        ASSERT_EQ(u->getBeFlag(), cUnit::BE_NEW);
        st.figure->setBeFlag(k.state);
        u->move();
        EXPECT_EQ(u->getBeFlag() == cUnit::BE_KILL, k.killed) << k.group << " " << k.state;
        st.figure->setBeFlag(cUnit::BE_ACTIVE);
        u->setBeFlag(cUnit::BE_ACTIVE);
        // A group member does not own the geometry unit it was given.
        delete holder;
    }
}

TEST(ScrollCollisionModels, AGroupHasOneMemberPerSetAndShrinksWithItsResource) {
    ModelStage st;
    auto* g = st.add<uScrollCollisionGeometryGroupModel>(2);
    rGeometry2Group* three = loadGeog(3);
    g->setResource(three);
    three->release();
    EXPECT_EQ(g->getMemberNum(), 0u);   // no owner yet
    g->setOwnerModel(st.figure);
    ASSERT_EQ(g->getMemberNum(), 3u);
    for (uint32_t j = 0; j < 3; ++j) {
        uScrollCollisionGeometryModel* m = g->getMember(j);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->isGroupMode());
        EXPECT_EQ(m->mpParentUnit, g);
        EXPECT_EQ(m->getGeometryUnit(), g->getGroupUnit()->getUnit(j));
        ASSERT_NE(m->getCollisionUnit(), nullptr);
        EXPECT_EQ(m->getCollisionUnit()->getMoveLine(), 3u);
    }
    st.frame();
    st.frame();
    EXPECT_EQ(st.sys.getSbcObject()->getGeometryNum(), 3u);
    const float r2 = static_cast<const KxGeomSphere*>(g->getMember(2)->getCollisionUnit()->getGeometry(0))->mSphere.r;
    EXPECT_FLOAT_EQ(r2, 3.0f);
    // One set: two members go, and their collision units follow them.
    rGeometry2Group* one = loadGeog(1);
    g->setResource(one);
    one->release();
    EXPECT_EQ(g->getMemberNum(), 1u);
    EXPECT_EQ(g->getGroupUnit()->getUnitNum(), 1u);
    for (int f = 0; f < 4; ++f) st.frame();
    EXPECT_EQ(st.sys.getSbcObject()->getGeometryNum(), 1u);
}

// The group unit moves the geometry units; the members only copy, so a
// swept sphere keeps the path of its frame.
TEST(ScrollCollisionModels, GroupMembersDoNotMoveTheirGeometryUnitsAgain) {
    ModelStage st(false);
    content::GeoEntry swept;
    swept.shape = content::GeoShape::SweptSphere;
    swept.radius = 1.0f;
    swept.attachMode = rGeometry2::ATTACH_JOINT_MATRIX;
    swept.joint0 = 42;
    rGeometry2Group* res = geofixture::loadGroup({setOf({swept})});
    auto* g = st.add<uScrollCollisionGeometryGroupModel>(2);
    g->setOwnerModel(st.figure);
    g->setResource(res);
    res->release();
    matrix44 j = kIdentityMatrix;
    j.m[3][0] = 10;
    st.figure->getJointByNo(42)->setWorldMatrix(j);
    g->move();
    j.m[3][0] = 14;
    st.figure->getJointByNo(42)->setWorldMatrix(j);
    g->move();
    const KxGeometry* copied = g->getMember(0)->getCollisionUnit()->getGeometry(0);
    ASSERT_TRUE(copied->isKindOf(&KxGeomCapsule::DTI));
    const capsule& w = static_cast<const KxGeomCapsule*>(copied)->mCapsule;
    EXPECT_FLOAT_EQ(w.p0.x, 10.0f);
    EXPECT_FLOAT_EQ(w.p1.x, 14.0f);
}

} // namespace
