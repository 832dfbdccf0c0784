// Scroll-collision geometry units in the collision system's registry: the
// still and moving trees, reserved matrices (the identity as a return to
// no matrix), shape replacement, auto-sync and the owner's death.
#include "engine/app/sMain.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/uScrollCollision.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Unit = uScrollCollisionGeometry;

// The members are built in order and destroyed in reverse, so the collision system goes before
// sMain. A unit declared after the ScrollWorld in a test is destroyed first, while the registry it
// has to leave still exists.
struct ScrollWorld {
    sMain main;
    std::unique_ptr<sCollision> sys;
    ScrollWorld() {
        main.update();
        // Held by pointer so that it is built only after main.update() has run; a plain member
        // would be built before this body.
        sys = std::make_unique<sCollision>();
    }
    void frame() { sys->update(); }
};

// The offset goes in the fourth row, m[3][0] to m[3][2], because vectors are rows here.
matrix44 translation(float x, float y, float z) {
    matrix44 m;
    m.setIdentity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// The cast relies on a new unit holding a KxGeomSphere at index 0. The unit is not registered
// until the test calls start(), so the radius is in place before the first bounds are taken.
std::unique_ptr<Unit> sphereUnit(float r) {
    auto u = std::make_unique<Unit>();
    static_cast<KxGeomSphere*>(u->getGeometry(0))->mSphere = {{0.0f, 0.0f, 0.0f}, r};
    u->mFlgUpdateOnce = 1;
    return u;
}

TEST(ScrollCollisionUnits, UnitsSitInTheStillOrTheMovingTree) {
    ScrollWorld w;
    auto u = sphereUnit(1.0f);
    u->start();
    sCollision::SbcObject* reg = w.sys->getSbcObject();
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg->getGeometryNum(), 1u);
    EXPECT_EQ(u->getHandle().mTreeNo, 0);
    // No frame has run yet: start() itself registers the unit and computes its box, 0 + 1 = 1.
    EXPECT_FLOAT_EQ(u->getBoundingAABB()->maxpos.x, 1.0f);
    // A jump (the default reset flag) keeps the unit still.
    u->setMoveMatrix(translation(10, 0, 0));
    w.frame();
    EXPECT_EQ(u->getHandle().mTreeNo, 0);
    EXPECT_TRUE(u->isFlagA());
    EXPECT_FLOAT_EQ(u->getBoundingAABB()->minpos.x, 9.0f);
    // The registry's leaf must follow the unit's own box, 10 - 1 = 9, or queries would search the
    // old place.
    EXPECT_FLOAT_EQ(u->getHandle().mpLeaf->mAABB.minpos.x, 9.0f);
    // A motion moves it to the moving tree, and standing still brings it back.
    u->reserveMatrix(translation(12, 0, 0), false);
    w.frame();
    EXPECT_EQ(u->getHandle().mTreeNo, 1);
    // The sum over both trees shows that the leaf was moved, not inserted a second time.
    EXPECT_EQ(reg->mStopTree.mLeafNum + reg->mMoveTree.mLeafNum, 1u);
    // Same position as before, now with the reset flag true, which puts the unit back in the still
    // tree.
    u->reserveMatrix(translation(12, 0, 0), true);
    w.frame();
    EXPECT_EQ(u->getHandle().mTreeNo, 0);
    // Destroying the unit takes it out of the registry at once, with no frame in between.
    u.reset();
    EXPECT_EQ(reg->getGeometryNum(), 0u);
    EXPECT_EQ(reg->mStopTree.mLeafNum, 0u);
}

// The identity is a return to no matrix, applied by the next refresh.
TEST(ScrollCollisionUnits, TheIdentityTakesTheUnitBackToNoMatrix) {
    ScrollWorld w;
    auto u = sphereUnit(1.0f);
    u->start();
    u->setMoveMatrix(translation(5, 0, 0));
    w.frame();
    ASSERT_FLOAT_EQ(u->getBoundingAABB()->minpos.x, 4.0f);
    matrix44 almost = translation(0, 0, 0);
    // Not exactly the identity: the comparison must have a tolerance that takes in 1e-8.
    almost.m[3][0] = 1e-8f;
    u->setMoveMatrix(almost);
    EXPECT_TRUE(u->isFlagA());   // not on the caller's thread
    w.frame();
    // This is the check that tells the cases apart; a kept matrix with an offset of 1e-8 would
    // give the same -1 for the box below.
    EXPECT_FALSE(u->isFlagA());
    EXPECT_FLOAT_EQ(u->getBoundingAABB()->minpos.x, -1.0f);
}

// A new unit has one entry, so index 1 is the first one out of range.
TEST(ScrollCollisionUnits, AccessorsOutOfRangeGiveNothing) {
    ScrollWorld w;
    Unit u;
    EXPECT_NE(u.getGeometryInfo(0), nullptr);
    EXPECT_EQ(u.getGeometryInfo(1), nullptr);
    EXPECT_EQ(u.getGeometryInfoForEdit(1), nullptr);
    EXPECT_EQ(u.getGeometry(1), nullptr);
    EXPECT_EQ(u.getGeometryAABB(1), nullptr);
    EXPECT_FALSE(u.isGeometryActive(1));
    EXPECT_EQ(u.getGeometryAttributes(1), nullptr);
    EXPECT_TRUE(u.isFilterMatch(0x80000000u, 1));
    // A first argument with every bit set does not make up for a second one that fails to match.
    EXPECT_FALSE(u.isFilterMatch(0xFFFFFFFFu, 2));
    u.setGeometryNum(0);
    u.updateBounds();
    // With no shapes the box stays inverted, its minimum at FLT_MAX, so it encloses nothing.
    EXPECT_EQ(u.getBoundingAABB()->minpos.x, FLT_MAX);
}

// Each case takes a new unit, whose sphere is type 5. Types 9 and 10 therefore expect 5: the
// request is ignored and the sphere stays.
TEST(ScrollCollisionUnits, SetTypeBuildsFromTheBoundingSphereOrKeepsTheShape) {
    ScrollWorld w;
    struct Case {
        uint32_t type;
        uint32_t expect;
    } cases[] = {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {11, 11}, {9, 5}, {10, 5}};
    for (const Case& c : cases) {
        Unit u;
        Unit::cGeometryInfo* e = u.getGeometryInfo(0);
        static_cast<KxGeomSphere*>(e->mpGeometry)->mSphere = {{1, 2, 3}, 4.0f};
        e->setType(c.type);
        ASSERT_EQ(e->getType(), c.expect) << c.type;
        aabb b;
        // The shape is read through the entry again, since setType may have replaced the object
        // behind it.
        e->mpGeometry->getAABB(b);
        // Only the old centre, x = 1, must lie inside the new box, a check loose enough to hold
        // for each shape.
        EXPECT_LE(b.minpos.x, 1.0f) << c.type;
        EXPECT_GE(b.maxpos.x, 1.0f) << c.type;
        // The inactive entry leaves the box empty.
        e->setActive(false);
        u.updateBounds();
        EXPECT_EQ(u.getBoundingAABB()->maxpos.x, -FLT_MAX) << c.type;
    }
}

// The owner is declared before the unit, so it outlives the unit that points to it.
TEST(ScrollCollisionUnits, AutoSyncAtTheOriginHasNoMatrixAndElsewhereStopsOnce) {
    ScrollWorld w;
    uCoord owner;
    auto u = sphereUnit(1.0f);
    u->setOwner(&owner);
    u->setAutoSync(true);
    u->start();
    w.frame();
    EXPECT_FALSE(u->isFlagA());
    owner.mPos = {3, 0, 0, 0};
    u->mFlgAutoSyncEnableMove = 1;
    w.frame();
    EXPECT_TRUE(u->isFlagA());   // the first matrix counts as still
    owner.mPos = {4, 0, 0, 0};
    w.frame();
    EXPECT_TRUE(u->isMoving());
    EXPECT_EQ(u->getHandle().mTreeNo, 1);
    // The box follows the owner: 4 - 1 = 3.
    EXPECT_FLOAT_EQ(u->getBoundingAABB()->minpos.x, 3.0f);
    w.frame();   // standing still: stopped, once
    EXPECT_FALSE(u->isMoving());
    EXPECT_EQ(u->getHandle().mTreeNo, 0);
    // Cleared by hand to show that a further still frame does not raise it again.
    u->mFlgUpdateOnce = 0;
    w.frame();
    EXPECT_EQ(u->mFlgUpdateOnce, 0);
}

// The unit ends at BE_KILL in both cases, even when its owner is already BE_DEAD. The first frame,
// with an active owner, must leave it alone.
TEST(ScrollCollisionUnits, AnOwnerKillRequestedOrDeadKillsTheUnit) {
    ScrollWorld w;
    for (uint32_t state : {uint32_t(cUnit::BE_KILL), uint32_t(cUnit::BE_DEAD)}) {
        uCoord owner;
        owner.setBeFlag(cUnit::BE_ACTIVE);
        auto u = sphereUnit(1.0f);
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->setOwner(&owner);
        u->start();
        w.frame();
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
        owner.setBeFlag(state);
        w.frame();
        EXPECT_EQ(u->getBeFlag(), uint32_t(cUnit::BE_KILL)) << state;
    }
    Unit lost;
    lost.setBeFlag(cUnit::BE_ACTIVE);
    // Owner following is switched on with no owner set, which counts as an owner lost.
    lost.mFlgEnableOwner = 1;
    lost.start();
    w.frame();
    EXPECT_EQ(lost.getBeFlag(), uint32_t(cUnit::BE_KILL));
}

} // namespace
