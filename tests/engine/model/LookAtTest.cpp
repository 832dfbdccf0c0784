// The look-at constraint: the aim axis follows the target, the up axis keeps
// the joint's side, the scale stays, the blend is the matrix blend; targets
// on other models and their joints; the resource's axis codes.
#include "content/ConstraintWriter.h"
#include "engine/core/KxStream.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/constraint/uCnsLookAt.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lookat {

using modelrig::Rig;

vector3 row(const matrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }
double dot3(const vector3& a, const vector3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
double len(const vector3& a) { return std::sqrt(dot3(a, a)); }
vector3 unit(vector3 a) {
    const double l = len(a);
    return {float(a.x / l), float(a.y / l), float(a.z / l), 0.0f};
}
vector3 crs(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// A joint frame turned about Y by `yaw`, placed at pos, uniformly scaled.
matrix44 frame(float yaw, const vector3& pos, float scale = 1.0f) {
    matrix44 m = kIdentityMatrix;
    m.setEulerXYZ({0.0f, yaw, 0.0f, 0.0f}, pos);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] *= scale;
    return m;
}

TEST(LookAt, AimAndUpAxesForEachCode) {
    struct Case {
        uint8_t dir, up;
        vector3 target;
        float yaw, scale;
    } cases[] = {
        {2, 1, {0, 0, 10, 0}, 0.0f, 1.0f},      // straight ahead: nothing turns
        {2, 1, {10, 3, 0, 0}, 0.3f, 1.0f},
        {5, 1, {10, 3, 0, 0}, 0.3f, 1.0f},      // -Z points away
        {0, 2, {-4, 8, 1, 0}, 1.0f, 1.0f},      // X aims, Z up
        {1, 0, {0.5f, 9, 0.2f, 0}, 0.0f, 1.0f}, // Y aims, X up
        {4, 3, {2, -700, 5, 0}, -0.5f, 1.0f},
        {2, 1, {300, 20, 800, 0}, 0.0f, 0.001f},   // small scale: still aims
        {2, 1, {900, -50, 300, 0}, 0.2f, 2.0f}, // scale 2 stays 2
    };
    const vector3 pos = {1, 2, 3, 0};
    for (const Case& k : cases) {
        Rig rig({{0xFF, {0, 0, 0, 0}, 0}});
        uCnsLookAt c;
        c.setDir(k.dir);
        c.setUp(k.up);
        const vector3 target = {pos.x + k.target.x, pos.y + k.target.y, pos.z + k.target.z, 0};
        c.mTargetPos = target;
        const matrix44 W = frame(k.yaw, pos, k.scale);
        rig.j(0).WorldMat = W;
        c.apply(&rig.j(0), &rig.u);
        const matrix44& N = rig.j(0).WorldMat;
        const int aimRow = k.dir % 3, upRow = k.up % 3;
        const double aimSign = k.dir >= 3 ? -1.0 : 1.0, upSign = k.up >= 3 ? -1.0 : 1.0;
        const vector3 toT = unit({target.x - pos.x, target.y - pos.y, target.z - pos.z, 0});
        const vector3 aim = unit(row(N, aimRow));
        EXPECT_NEAR(aimSign * dot3(aim, toT), 1.0, 1e-5) << int(k.dir) << "," << int(k.up);
        // The up axis stays on the side of the old one, at right angles to the aim.
        const vector3 newUp = unit(row(N, upRow)), oldUp = unit(row(W, upRow));
        EXPECT_NEAR(dot3(newUp, aim), 0.0, 1e-5);
        // A negative up code follows the negated row: that side flips.
        EXPECT_GT(upSign * dot3(newUp, oldUp), 0.0);
        const vector3 plane = crs(toT, oldUp);
        EXPECT_NEAR(dot3(newUp, unit(plane)), 0.0, 1e-5) << "roll kept";
        // Right-handed, scale kept, place kept.
        EXPECT_NEAR(dot3(crs(row(N, 0), row(N, 1)), row(N, 2)), double(k.scale) * k.scale * k.scale,
                    1e-4 * k.scale * k.scale * k.scale);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(len(row(N, r)), k.scale, 1e-5 * k.scale);
        }
        EXPECT_EQ(row(N, 3).x, pos.x);
        EXPECT_EQ(N.m[3][3], 1.0f);
        EXPECT_EQ(c.mTargetWorldPos.x, target.x);
    }
}

TEST(LookAt, LeftUnchangedWhenNoFrameCanBeBuilt) {
    struct Case {
        uint8_t dir, up;
        vector3 offset;
    } cases[] = {
        {2, 1, {0, 0.2f, 0.2f, 0}},   // |a x u|^2 below 0.1: too close
        {2, 1, {0, 50, 0, 0}},        // on the up axis
        {2, 5, {3, 1, 2, 0}},         // aim and up on one axis: rows times their own lengths
    };
    for (const Case& k : cases) {
        Rig rig({{0xFF, {0, 0, 0, 0}, 0}});
        uCnsLookAt c;
        c.setDir(k.dir);
        c.setUp(k.up);
        const matrix44 W = frame(0.4f, {5, 0, 0, 0});
        c.mTargetPos = {5 + k.offset.x, k.offset.y, k.offset.z, 0};
        rig.j(0).WorldMat = W;
        c.apply(&rig.j(0), &rig.u);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                EXPECT_NEAR(rig.j(0).WorldMat.m[r][col], W.m[r][col], 1e-6) << int(k.dir) << int(k.up);
            }
    }
}

TEST(LookAt, HalfWeightIsTheMatrixBlend) {
    Rig rig({{0xFF, {0, 0, 0, 0}, 0}});
    uCnsLookAt c;
    c.mTargetPos = {10, 2, 1, 0};
    const matrix44 W = frame(0.0f, {0, 0, 0, 0});
    rig.j(0).WorldMat = W;
    c.apply(&rig.j(0), &rig.u);
    const matrix44 full = rig.j(0).WorldMat;
    c.mBlendWeight = 0.5f;
    rig.j(0).WorldMat = W;
    c.apply(&rig.j(0), &rig.u);
    matrix44 expect;
    expect.blend(full, W, 0.5f);
    EXPECT_EQ(std::memcmp(&expect, &rig.j(0).WorldMat, sizeof expect), 0);
    c.mBlendWeight = 0.0f;
    rig.j(0).WorldMat = W;
    c.apply(&rig.j(0), &rig.u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(rig.j(0).WorldMat.m[r][r], 1.0f, 1e-6);
    }
    c.mEnable = false;
    c.mBlendWeight = 1.0f;
    c.apply(&rig.j(0), &rig.u);
    EXPECT_NEAR(rig.j(0).WorldMat.m[2][2], 1.0f, 1e-6);
}

TEST(LookAt, TargetsOnAnotherModelAndItsJoint) {
    Rig self({{0xFF, {0, 0, 0, 0}, 0}});
    Rig other({{0xFF, {0, 0, 0, 0}, 0}, {0, {0, 2, 0, 0}, 7}});
    other.u.mPos = {10, 0, 0, 0};
    other.u.updateLocalMatrix();
    other.u.updateWorldMatrix();
    uCnsLookAt c;
    c.setModel(&self.u);
    c.mpTargetModel = &other.u;
    c.mTargetPos = {0, 0, 1, 0};
    // No such joint: the model's place plus the offset, without rotation.
    c.mTargetJoint = 9;
    EXPECT_EQ(c.getDependJoint(0), nullptr);
    self.j(0).WorldMat = kIdentityMatrix;
    c.apply(&self.j(0), &self.u);
    EXPECT_FLOAT_EQ(c.mTargetWorldPos.x, 10.0f);
    EXPECT_FLOAT_EQ(c.mTargetWorldPos.z, 1.0f);
    // Joint 7 of the other model (at (10, 2, 0)).
    c.mTargetJoint = 7;
    EXPECT_EQ(c.getDependJointNum(), 1u);
    EXPECT_EQ(c.getDependJoint(0), &other.j(1));
    c.apply(&self.j(0), &self.u);
    EXPECT_FLOAT_EQ(c.mTargetWorldPos.y, 2.0f);
    // The world position through the joint's frame and back.
    other.j(1).WorldMat = frame(0.7f, {3, 4, 5, 0});
    c.setTargetWorldPos({-2, 8, 1, 0});
    const vector3 back = c.getTargetWorldPos();
    EXPECT_NEAR(back.x, -2.0f, 1e-5);
    EXPECT_NEAR(back.y, 8.0f, 1e-5);
    EXPECT_NEAR(back.z, 1.0f, 1e-5);
    // A notify moves only a world target.
    const vector3 up = {0, 5, 0, 0};
    c.notify(reinterpret_cast<uintptr_t>(&up), 0);
    EXPECT_NEAR(c.getTargetWorldPos().y, 8.0f, 1e-5);
    // The target model dies: dropped on the next move, the offset a world point again.
    other.u.setBeFlag(cUnit::BE_DEAD);
    c.move();
    EXPECT_EQ(c.mpTargetModel, nullptr);
    EXPECT_EQ(c.getDependJointNum(), 0u);
    const float y0 = c.mTargetPos.y;
    c.notify(reinterpret_cast<uintptr_t>(&up), 0);
    EXPECT_FLOAT_EQ(c.getTargetWorldPos().y, y0 + 5.0f);
}

TEST(LookAt, ResourceSetsAxesJointAndTarget) {
    Rig rig({{0xFF, {0, 0, 0, 0}, 0}, {0, {0, 1, 0, 0}, 9}});
    content::LatFile f;
    f.head = {5, 300};
    f.dir = 0, f.up = 2, f.jointNo = 9, f.targetJointNo = 255;
    f.targetPos[0] = 4, f.targetPos[1] = 5, f.targetPos[2] = 6;
    auto bytes = content::writeLat(f);
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* r = new rCnsLookAt;
    ASSERT_TRUE(r->load(&s));
    {
        uCnsLookAt c;
        c.setModel(&rig.u);
        c.setResource(r);
        EXPECT_EQ(r->getRefCount(), 2);
        EXPECT_EQ(c.mPri, 300u);
        EXPECT_EQ(c.mCnsID, 5u);
        EXPECT_EQ(c.mAxisBits, 0x214u);   // aim X, up Z
        EXPECT_EQ(c.getParentJoint(), &rig.j(1));
        EXPECT_FLOAT_EQ(c.mTargetPos.z, 6.0f);
        // Another class is ignored; a missing joint number is refused.
        rCnsParent par;
        c.setResource(&par);
        EXPECT_EQ(c.getResource(), r);
        EXPECT_FALSE(c.setJointNo(4));
        EXPECT_EQ(c.mJointNo, 9);
        c.setDir(7);   // beyond the codes: stored, the bits stay
        EXPECT_EQ(c.mAxisBits, 0x214u);
    }
    EXPECT_EQ(r->getRefCount(), 1);   // the destructor released it
    r->release();
}

} // namespace lookat
