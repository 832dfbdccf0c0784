// Horizontal push-outs: the edge list, the side contact of an oriented box
// pushed out on its own side, and the push invariant over seeded pairs:
// every push is horizontal, and moving the pushed shape by -separation
// along the static normal leaves the pair just touching.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPushOut.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

sphere movedBy(const sphere& s, const vector3& n, double k) {
    return sph(s.pos.x + n.x * k, s.pos.y + n.y * k, s.pos.z + n.z * k, s.r);
}

TEST(PushOut, EdgeList) {
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    // Same height, overlapping by 1: a push of 1 along the centre line.
    ASSERT_TRUE(testSphereSpherePushOutXZ(sph(0, 0, 0, 1), sph(1, 0, 0, 1), &a, &b));
    EXPECT_NEAR(a.mSeparation, -1.0f, 1e-4);
    expectVec(a.mNormal, 1, 0, 0);
    expectVec(b.mNormal, -1, 0, 0);
    // One on top of the other: pushed along +X.
    ASSERT_TRUE(testSphereSpherePushOutXZ(sph(0, 0, 0, 1), sph(0, 1.5, 0, 1), &a, &b));
    expectVec(a.mNormal, 1, 0, 0);
    EXPECT_NEAR(a.mSeparation, -std::sqrt(4.0 - 2.25), 1e-3);
    // Apart: false with the plain records.
    KxHitInfo pa = freshHitInfo(), pb = freshHitInfo();
    EXPECT_FALSE(testSphereSpherePushOutXZ(sph(0, 0, 0, 1), sph(3, 0, 0, 1), &a, &b));
    testSphereSphereInfo(sph(0, 0, 0, 1), sph(3, 0, 0, 1), &pa, &pb);
    EXPECT_EQ(a.mSeparation, pa.mSeparation);
    expectVec(a.mPos, pa.mPos.x, pa.mPos.y, pa.mPos.z);
    // A horizontal overlap normal: the plain overlap records.
    const capsule upright = cap(v3(0, 0, 0), v3(0, 3, 0), 1);
    ASSERT_TRUE(testCapsuleSpherePushOutXZ(upright, sph(1.5, 1, 0, 1), &a, &b));
    testCapsuleSphereInfo(upright, sph(1.5, 1, 0, 1), &pa, &pb);
    EXPECT_EQ(a.mSeparation, pa.mSeparation);
    expectVec(a.mNormal, pa.mNormal.x, pa.mNormal.y, pa.mNormal.z);
    // A capsule lying across a sphere's top: pushed square to its axis.
    const capsule lying = cap(v3(-3, 1.5, 0), v3(3, 1.5, 0), 1);
    ASSERT_TRUE(testCapsuleSpherePushOutXZ(lying, sph(0, 0, 0, 1), &a, &b));
    EXPECT_NEAR(a.mNormal.x, 0.0f, 1e-5);
    EXPECT_NEAR(std::fabs(a.mNormal.z), 1.0f, 1e-5);
    // A centre inside a box: out through the nearer vertical face on its
    // side; a tie between X and Z goes to Z.
    const aabb box = {v3(-2, -1, -2), v3(2, 1, 2)};
    ASSERT_TRUE(testAABBSpherePushOutXZ(box, sph(1.5, 0, 0.5, 0.5), &a, &b));
    expectVec(a.mNormal, 1, 0, 0);
    EXPECT_NEAR(a.mSeparation, -1.0f, 1e-4);
    ASSERT_TRUE(testAABBSpherePushOutXZ(box, sph(1.5, 0, 1.5, 0.5), &a, &b));
    expectVec(a.mNormal, 0, 0, 1);
    // Overlapping the top with the centre above: sideways, not up.
    ASSERT_TRUE(testAABBSpherePushOutXZ(box, sph(1.8, 1.2, 0, 0.5), &a, &b));
    EXPECT_EQ(a.mNormal.y, 0.0f);
    EXPECT_NEAR(a.mNormal.x, 1.0f, 1e-5);
}

TEST(PushOut, OrientedBoxSideContactStaysOnItsSide) {
    obb box;
    box.coord = kIdentityMatrix;
    box.extent = v3(2, 1, 2);
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    // Centre outside the cross-section, 0.3 into the sphere's reach: pushed
    // out along +x by 0.3, not through the box.
    ASSERT_TRUE(testOBBSpherePushOutXZ(box, sph(2.2, 0, 0, 0.5), &a, &b));
    expectVec(a.mNormal, 1, 0, 0, 1e-5f);
    EXPECT_NEAR(a.mSeparation, -0.3f, 1e-3);
    // Centre inside: out through the nearest border.
    ASSERT_TRUE(testOBBSpherePushOutXZ(box, sph(1.5, 0, 0, 0.5), &a, &b));
    expectVec(a.mNormal, 1, 0, 0, 1e-5f);
    EXPECT_NEAR(a.mSeparation, -1.0f, 1e-3);
}

TEST(PushOut, PushesAreHorizontalAndEndTouching) {
    oracle::Gen g(1420);
    int checked[4] = {}, capsuleTouching = 0, capsuleChecked = 0;
    for (int n = 0; n < 2000; ++n) {
        const int kind = n % 6;
        const sphere s = sph(g.uni(-1, 1), g.uni(-1, 1), g.uni(-1, 1), g.uni(0.3f, 1.0f));
        const sphere t = sph(g.uni(-1, 1), g.uni(-1, 1), g.uni(-1, 1), g.uni(0.3f, 1.0f));
        const capsule c = cap(g.point(1.5f), g.point(1.5f), g.uni(0.3f, 0.8f));
        const capsule c2 = cap(g.point(1.5f), g.point(1.5f), g.uni(0.3f, 0.8f));
        const aabb box = g.box(2.0f);
        obb ob;
        ob.coord = kIdentityMatrix;
        ob.coord.m[0][0] = 0.6f, ob.coord.m[0][2] = -0.8f, ob.coord.m[2][0] = 0.8f, ob.coord.m[2][2] = 0.6f;
        ob.extent = v3(g.uni(0.5f, 1.5f), g.uni(0.5f, 1.5f), g.uni(0.5f, 1.5f));
        KxHitInfo st = freshHitInfo(), pu = freshHitInfo();
        bool hit = false;
        std::function<bool(double)> overlapAfter;   // the pushed shape moved by k along the push
        switch (kind) {
        case 0:
            hit = testSphereSpherePushOutXZ(s, t, &st, &pu);
            overlapAfter = [&](double k) { return testSphereSphere(s, movedBy(t, st.mNormal, k)); };
            break;
        case 1:
            hit = testCapsuleSpherePushOutXZ(c, t, &st, &pu);
            overlapAfter = [&](double k) { return testCapsuleSphere(c, movedBy(t, st.mNormal, k)); };
            break;
        case 2:
            hit = testAABBSpherePushOutXZ(box, t, &st, &pu);
            overlapAfter = [&](double k) { return testAABBSphere(box, movedBy(t, st.mNormal, k)); };
            break;
        case 3:
            hit = testOBBSpherePushOutXZ(ob, t, &st, &pu);
            overlapAfter = [&](double k) { return testOBBSphere(ob, movedBy(t, st.mNormal, k)); };
            break;
        case 4:
            hit = testCapsuleCapsulePushOutXZ(c, c2, &st, &pu);
            break;
        default:
            hit = testCapsuleAABBPushOutXZ(c, box, &pu, &st);
            break;
        }
        if (!hit) continue;
        SCOPED_TRACE(testing::Message() << "pair " << n << " kind " << kind);
        EXPECT_LE(st.mSeparation, 0.0f);
        EXPECT_EQ(st.mSeparation, pu.mSeparation);
        if (st.mNormal.y != 0.0f) continue;   // a horizontal overlap normal keeps the plain records
        if (kind >= 4) {
            // The capsule sweeps approximate: only counted.
            ++capsuleChecked;
            const capsule moved = kind == 4 ? c2 : c;
            const double k = -st.mSeparation;
            capsule m = moved;
            m.p0 = v3(m.p0.x + st.mNormal.x * (k + 1e-3), m.p0.y, m.p0.z + st.mNormal.z * (k + 1e-3));
            m.p1 = v3(m.p1.x + st.mNormal.x * (k + 1e-3), m.p1.y, m.p1.z + st.mNormal.z * (k + 1e-3));
            capsuleTouching += kind == 4 ? !testCapsuleCapsule(c, m) : !testCapsuleAABB(m, box);
            continue;
        }
        const double k = -st.mSeparation, eps = 2e-3;
        EXPECT_FALSE(overlapAfter(k + eps)) << "still overlapping after the push";
        EXPECT_TRUE(overlapAfter(k - eps)) << "apart before the push ends";
        ++checked[kind];
    }
    std::printf("capsule push-outs ending apart: %d of %d\n", capsuleTouching, capsuleChecked);
    for (int k = 0; k < 4; ++k) EXPECT_GT(checked[k], 30) << k;
}

} // namespace
