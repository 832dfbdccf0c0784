// The ground step of the typed joints against floors registered as static
// bodies: lifting a joint onto the ground, the heel height, the ground bits,
// the turn to the slope, switches, ignored bodies and hits that carry
// nothing; and a limb whose foot the ground step lifts.
#include "content/SbcWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"
#include "tests/engine/model/GroundFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace groundtest {

using groundfix::bodyOf;
using groundfix::floorAt;
using groundfix::g3;
using groundfix::GroundWorld;
using groundfix::square;
using groundfix::Tri;
using JointBits = uModel::Joint;

// A joint at p with its axes turned by q.
uModel::Joint jointAt(const vector3& p, const quaternion& q = qmath::kIdentityQuat) {
    uModel::Joint j;
    j.WorldMat = qmath::localMatrix(q, p);
    return j;
}
float yOf(const uModel::Joint& j) { return j.WorldMat.m[3][1]; }

struct FloorCase {
    float jointY, heel;
    bool hit;
    float endY;
};

TEST(GroundAdjust, FloorLiftsWithinTheHeelHeightAndLeavesClearJoints) {
    GroundWorld w;
    w.add(floorAt(0.0f));
    const FloorCase cases[] = {
        {-0.5f, 0.0f, true, 0.0f}, {1.0f, 0.0f, false, 1.0f}, {0.05f, 0.1f, true, 0.1f},
        {0.2f, 0.1f, false, 0.2f}, {-2.0f, 0.5f, true, 0.5f},
    };
    const vector3 from = g3(2, 3, 1);
    for (const FloorCase& c : cases) {
        w.unit.mHeelHeight = c.heel;
        uModel::Joint j = jointAt(g3(2, c.jointY, 1));
        j.mAttr = JointBits::ATTR_ON_GROUND | JointBits::ATTR_LANDED | 0x01;
        EXPECT_EQ(w.unit.adjustToGround(&j, &from), c.hit) << c.jointY;
        EXPECT_NEAR(yOf(j), c.endY, 1e-5) << c.jointY;
        EXPECT_NEAR(j.WorldMat.m[3][0], 2.0f, 1e-5);
        // A miss clears both ground bits and nothing else.
        if (!c.hit) {
            EXPECT_EQ(j.mAttr, 0x01);
        }
    }
}

TEST(GroundAdjust, GroundBitsMarkTheLandingOnce) {
    GroundWorld w;
    w.add(floorAt(0.0f));
    const vector3 from = g3(0, 3, 0);
    uModel::Joint j = jointAt(g3(0, -0.5f, 0));
    ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
    EXPECT_EQ(j.mAttr, JointBits::ATTR_ON_GROUND | JointBits::ATTR_LANDED);
    j.WorldMat.m[3][1] = -0.1f;
    ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
    EXPECT_EQ(j.mAttr, JointBits::ATTR_ON_GROUND);
    j.WorldMat.m[3][1] = 2.0f;
    EXPECT_FALSE(w.unit.adjustToGround(&j, &from));
    EXPECT_EQ(j.mAttr, 0);
    j.WorldMat.m[3][1] = -1.0f;
    ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
    EXPECT_EQ(j.mAttr, JointBits::ATTR_ON_GROUND | JointBits::ATTR_LANDED);
}

TEST(GroundAdjust, AxesTurnToTheGroundsNormal) {
    GroundWorld w;
    // A 30-degree slope rising along +x, facing up and back, and a flat floor far off.
    const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    w.add(square(g3(0, 0, 0), g3(0, 0, 1), g3(c30, s30, 0), 20.0f));
    w.add(floorAt(0.0f));
    const quaternion turned = qmath::normalise({0.1f, 0.2f, 0.3f, 0.9f});
    const vector3 n = g3(-s30, c30, 0);
    {
        // On the slope: Y goes to the normal, and rows stay at right angles.
        uModel::Joint j = jointAt(g3(5, -1, 0));
        const vector3 from = g3(5, 10, 0);
        ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
        EXPECT_NEAR(yOf(j), 5.0f * s30 / c30, 1e-4);
        EXPECT_NEAR(j.WorldMat.m[1][0], n.x, 1e-5);
        EXPECT_NEAR(j.WorldMat.m[1][1], n.y, 1e-5);
        EXPECT_NEAR(j.WorldMat.m[1][2], 0.0f, 1e-5);
        // The turn is about the slope's horizontal axis (z): z stays.
        EXPECT_NEAR(j.WorldMat.m[2][2], 1.0f, 1e-5);
        EXPECT_NEAR(j.WorldMat.m[0][0], c30, 1e-5);
    }
    {
        // A flat floor leaves turned axes as they were.
        uModel::Joint j = jointAt(g3(30, -1, 0), turned);
        const matrix44 before = j.WorldMat;
        const vector3 from = g3(30, 5, 0);
        ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(j.WorldMat.m[r][k], before.m[r][k], 1e-6);
        EXPECT_NEAR(yOf(j), 0.0f, 1e-5);
    }
    {
        // Without the ankle adjust only the position changes.
        w.unit.mAnkleAdjust = false;
        uModel::Joint j = jointAt(g3(5, -1, 0), turned);
        const matrix44 before = j.WorldMat;
        const vector3 from = g3(5, 10, 0);
        ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(j.WorldMat.m[r][k], before.m[r][k]);
        EXPECT_NEAR(yOf(j), 5.0f * s30 / c30, 1e-4);
        w.unit.mAnkleAdjust = true;
    }
}

TEST(GroundAdjust, DownwardGroundTurnsHalfAboutMinusZ) {
    GroundWorld w;
    // A ceiling at y = 0 facing down that the world counts as ground.
    w.sys.mForcedGroundAttribute = 0x8;
    w.add(square(g3(0, 0, 0), g3(1, 0, 0), g3(0, 0, 1), 50.0f), 0x8);
    uModel::Joint j = jointAt(g3(0, 0.5f, 0));
    const vector3 from = g3(0, -3, 0);
    ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
    EXPECT_NEAR(j.WorldMat.m[0][0], -1.0f, 1e-6);
    EXPECT_NEAR(j.WorldMat.m[1][1], -1.0f, 1e-6);
    EXPECT_NEAR(j.WorldMat.m[2][2], 1.0f, 1e-6);
    EXPECT_NEAR(yOf(j), 0.0f, 1e-5);
}

TEST(GroundAdjust, SwitchedOffOwnBodiesWallsAndPointSegments) {
    GroundWorld w;
    const uint32_t own = w.add(floorAt(0.0f));
    const vector3 from = g3(0, 3, 0);
    {
        // Off: nothing changes, the bits keep their values.
        w.unit.mFootAdjust = false;
        uModel::Joint j = jointAt(g3(0, -0.5f, 0));
        j.mAttr = JointBits::ATTR_ON_GROUND;
        EXPECT_FALSE(w.unit.adjustToGround(&j, &from));
        EXPECT_EQ(yOf(j), -0.5f);
        EXPECT_EQ(j.mAttr, JointBits::ATTR_ON_GROUND);
        w.unit.mFootAdjust = true;
    }
    {
        // A body that the model itself owns is not ground to it.
        w.sys.setSbcOwnerKey(own, reinterpret_cast<uintptr_t>(&w.unit));
        uModel::Joint j = jointAt(g3(0, -0.5f, 0));
        EXPECT_FALSE(w.unit.adjustToGround(&j, &from));
        uModel other;
        EXPECT_TRUE(other.adjustToGround(&j, &from));
        w.sys.setSbcOwnerKey(own, 0);
    }
    {
        // A joint at `from` with no heel height: a segment without length.
        uModel::Joint j = jointAt(from);
        EXPECT_FALSE(w.unit.adjustToGround(&j, &from));
        EXPECT_EQ(yOf(j), 3.0f);
    }
}

TEST(GroundAdjust, NearestOfTwoFloorsAndWallsCarryNothing) {
    GroundWorld w;
    w.add(floorAt(-1.0f));
    w.add(floorAt(0.5f));
    // A wall across the segment's path at x = 10 (facing -x) and one forced.
    w.add(square(g3(10, 0, 0), g3(0, 1, 0), g3(0, 0, 1), 5.0f));
    w.sys.mForcedWallAttribute = 0x10;
    w.add(square(g3(20, 1, 0), g3(0, 0, 1), g3(1, 0, 0), 2.0f), 0x10);
    {
        uModel::Joint j = jointAt(g3(0, -3, 0));
        const vector3 from = g3(0, 3, 0);
        ASSERT_TRUE(w.unit.adjustToGround(&j, &from));
        EXPECT_NEAR(yOf(j), 0.5f, 1e-5);
    }
    {
        // From beside the wall through it to a joint above the floors.
        uModel::Joint j = jointAt(g3(12, 2, 0));
        const vector3 from = g3(8, 2, 0);
        EXPECT_FALSE(w.unit.adjustToGround(&j, &from));
        EXPECT_EQ(j.WorldMat.m[3][0], 12.0f);
    }
    {
        // A floor-shaped face whose attribute forces a wall: no foot stands on it.
        uModel::Joint j = jointAt(g3(20, 0.8f, 0));
        const vector3 from = g3(20, 3, 0);
        EXPECT_FALSE(w.unit.adjustToGround(&j, &from));
        EXPECT_EQ(yOf(j), 0.8f);
    }
}

// A hip, knee and foot hanging from a root, the foot's target under the floor.
TEST(GroundAdjust, ALimbsFootIsLiftedOntoTheFloorAndTheLimbFollows) {
    GroundWorld w;
    w.add(floorAt(0.0f));
    rModel* m = new rModel;
    m->mJointNum = 4;
    m->mpJoints = new (std::nothrow) ModelJointRecord[4];
    m->mpRestMatrices = new (std::nothrow) matrix44[4];
    m->mpInvBindMatrices = new (std::nothrow) matrix44[4];
    const float offsets[4][3] = {{0, 1.5f, 0}, {0.3f, 0, 0}, {0, -1.0f, 0}, {0, -0.9f, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        ModelJointRecord& r = m->mpJoints[i];
        r = {};
        r.mNo = uint8_t(i);
        r.mParent = i == 0 ? 0xFF : uint8_t(i - 1);
        r.mSymmetry = 0xFF;
        r.mOffset[0] = offsets[i][0], r.mOffset[1] = offsets[i][1], r.mOffset[2] = offsets[i][2];
        m->mpRestMatrices[i] = kIdentityMatrix;
        m->mpInvBindMatrices[i] = kIdentityMatrix;
        m->mJointNoTable[i] = uint8_t(i);
    }
    w.unit.setModel(m);
    m->release();
    w.unit.mLocalMatrix = kIdentityMatrix;
    w.unit.mJoint[1].mType = 7;
    w.unit.mJoint[1].mTrans = g3(0, 0, 1);
    w.unit.mJoint[3].mTrans = g3(0.5f, -0.3f, 0.3f);
    w.unit.updateSpecialJoints();
    // The foot is on the floor above its target, and the limb closes on it.
    const uModel::Joint& foot = w.unit.mJoint[3];
    EXPECT_NEAR(foot.WorldMat.m[3][1], 0.0f, 1e-5);
    EXPECT_EQ(foot.mAttr & 0x06, 0x06);
    matrix44 world[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const matrix44 l = w.unit.mJoint[i].getLocalMatrix();
        world[i] = i == 0 ? l : l * world[i - 1];
    }
    EXPECT_NEAR(world[3].m[3][1], 0.0f, 1e-4);
    EXPECT_NEAR(world[3].m[3][0], foot.WorldMat.m[3][0], 1e-4);
    w.unit.setModel(nullptr);
}

} // namespace groundtest
