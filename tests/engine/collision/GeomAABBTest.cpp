// The box's answers through its overloads, each against the free test it
// hands over to, the base operations' edge list, and the random
// generator's float step.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxPushOut.h"
#include "engine/collision/KxRandom.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(GeomAABB, EdgeList) {
    KxGeomAABB box(v3(0, 0, 0), v3(2, 4, 4));
    sphere s;
    box.getSphere(s);
    EXPECT_FLOAT_EQ(s.pos.x, 1);
    EXPECT_FLOAT_EQ(s.pos.y, 2);
    EXPECT_FLOAT_EQ(s.pos.z, 2);
    EXPECT_FLOAT_EQ(s.r, 3);
    // Faces, edges, corners and NaN are inside.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(box.isHit(v3(2, 4, 4)));
    EXPECT_TRUE(box.isHit(v3(0, 2, 1)));
    EXPECT_TRUE(box.isHit(v3(nan, 100, 1)) == false);   // 100 is outside on y
    EXPECT_TRUE(box.isHit(v3(nan, 2, 1)));
    EXPECT_FALSE(box.isHit(v3(2.001f, 2, 1)));
    // Boxes sharing a face, a sphere touching a face.
    EXPECT_TRUE(box.isHit(aabb{v3(2, 0, 0), v3(3, 1, 1)}));
    EXPECT_FALSE(box.isHit(aabb{v3(2.01f, 0, 0), v3(3, 1, 1)}));
    EXPECT_TRUE(box.isHit(sphere{{3, 2, 2}, 1}));
    // A capsule at exactly the separation: no hit, separation 0.
    capsule c;
    c.p0 = v3(3, 1, 1);
    c.p1 = v3(3, 3, 1);
    c.r = 1.0f;
    KxHitInfo r = freshHitInfo();
    EXPECT_FALSE(box.isHitInfo(c, &r));
    EXPECT_EQ(r.mSeparation, 0.0f);
    EXPECT_FALSE(r.mHit);
    c.r = 1.5f;
    EXPECT_TRUE(box.isHitInfo(c, &r));
    EXPECT_NEAR(r.mSeparation, -0.5f, 1e-6);
    // Zero-direction support is the minimum corner.
    vector3 out;
    expectVec(*box.getSupport(out, v3(0, 0, 0)), 0, 0, 0);
    // Triangle and plane records, casts: false, untouched.
    KxHitInfo u(v3(1, 2, 3), v3(0, 1, 0), 5, 6, true);
    EXPECT_FALSE(box.isHitInfo(triangle{v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, &u));
    EXPECT_FALSE(box.isHitInfo(Plane{{0, 1, 0}, -1}, &u));
    EXPECT_FALSE(box.isHitCast(sphere{{1, 1, 1}, 1}, v3(1, 0, 0), &u));
    EXPECT_EQ(u.mSeparation, 5.0f);
    EXPECT_TRUE(u.mHit);
    // scale leaves a box, translate moves it.
    box.scale(3.0f);
    expectVec(box.mAABB.maxpos, 2, 4, 4);
    box.translate(v3(1, 1, 1));
    expectVec(box.mAABB.minpos, 1, 1, 1);
    expectVec(box.mAABB.maxpos, 3, 5, 5);
}

TEST(GeomAABB, OverloadsFollowTheirFreeTests) {
    oracle::Gen g(1152);
    for (int n = 0; n < 300; ++n) {
        const aabb b = g.box(2.0f);
        const KxGeomAABB box(b);
        const sphere sp = {{g.uni(-2, 2), g.uni(-2, 2), g.uni(-2, 2)}, g.uni(0.1f, 1)};
        capsule cp;
        cp.p0 = g.point(2), cp.p1 = g.point(2), cp.r = g.uni(0.1f, 0.8f);
        const linesegment sg(g.point(3), g.point(3));
        const line ln = {g.point(3), g.unitDir()};
        const ray ry = {g.point(3), g.unitDir()};
        const aabb other = g.box(2.0f);
        SCOPED_TRACE(n);
        KxHitInfo mine = freshHitInfo(), ref = freshHitInfo();
        EXPECT_EQ(box.isHitInfo(sp, &mine), testSphereAABBInfo(sp, b, nullptr, &ref));
        EXPECT_EQ(mine.mSeparation, ref.mSeparation);
        mine = freshHitInfo(), ref = freshHitInfo();
        EXPECT_EQ(box.isHitInfo(sg, &mine), testAABBSegmentInfo(b, sg, &ref, nullptr));
        EXPECT_EQ(mine.mSeparation, ref.mSeparation);
        mine = freshHitInfo(), ref = freshHitInfo();
        EXPECT_EQ(box.isHitInfo(other, &mine), testAABBAABBInfo(b, other, &ref, nullptr));
        EXPECT_EQ(mine.mSeparation, ref.mSeparation);
        EXPECT_EQ(box.isHit(cp), testCapsuleAABB(cp, b));
        EXPECT_EQ(box.isHit(sg), testSegmentAABB(sg, b, nullptr));
        EXPECT_EQ(box.isHit(other), !(b.minpos.x > other.maxpos.x || other.minpos.x > b.maxpos.x ||
                                      b.minpos.y > other.maxpos.y || other.minpos.y > b.maxpos.y ||
                                      b.minpos.z > other.maxpos.z || other.minpos.z > b.maxpos.z));
        // Line and ray: the hit follows the distance; with a record the
        // point test at the closest point also counts.
        const bool lh = box.isHit(ln);
        mine = freshHitInfo();
        const bool li = box.isHitInfo(ln, &mine);
        EXPECT_TRUE(!lh || li);
        EXPECT_TRUE(!box.isHitInfo(ry, nullptr) || box.isHit(ry));
        // Push-outs hand over.
        KxHitInfo p1 = freshHitInfo(), p2 = freshHitInfo();
        EXPECT_EQ(box.isHitPushOutXZ(sp, &p1), testAABBSpherePushOutXZ(b, sp, &p2, nullptr));
        EXPECT_EQ(p1.mSeparation, p2.mSeparation);
    }
}

TEST(GeomAABB, RandomFloatStep) {
    KxRandom r;
    r.x = r.y = r.z = r.w = 0;
    EXPECT_EQ(r.nextFloat(), 0.0f);
    // x = 0 makes t = 0; the new w is w ^ (w >> 21) = 2^32 - 1.
    r.x = 0, r.w = 0xFFFFF800u;
    EXPECT_EQ(r.nextFloat(), 1.0f);
    KxRandom a(77), b(77);
    for (int i = 0; i < 100; ++i) {
        const float f = a.nextFloat();
        EXPECT_EQ(f, float(static_cast<long double>(b.next()) / 4294967296.0L));
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
}

} // namespace
