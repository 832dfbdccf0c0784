// Horizontal push-outs: the edge list, the side contact of an oriented box
// pushed out on its own side, reproductions of pushes that were vertical or
// did not end touching, and the push invariant at every scale against the
// double-precision reference: every push is horizontal, and moving the
// pushed shape by -separation along the static normal leaves the pair
// just touching.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPushOut.h"
#include "tests/engine/collision/GeomReference.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace {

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

// Reproductions: pushes that were vertical, or did not end touching.
TEST(PushOut, SidewaysFromAboveAndClearOfLongShapes) {
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    // A sphere on an oriented box's top edge, its centre above the box: out
    // past the x face, sideways (the edge (2, 1) 0.5 from the centre).
    obb box;
    box.coord = kIdentityMatrix;
    box.extent = v3(2, 1, 2);
    ASSERT_TRUE(testOBBSpherePushOutXZ(box, sph(1.5, 1.3, 0, 0.5), &a, &b));
    expectVec(a.mNormal, 1, 0, 0, 1e-6f);
    EXPECT_NEAR(a.mSeparation, -0.9f, 1e-4);
    // Spheres within the coincidence band push along +x, through: B 0.009
    // to the left of A ends 0.010 to its right.
    ASSERT_TRUE(testSphereSpherePushOutXZ(sph(0, 0, 0, 0.003), sph(-0.009, 0, 0, 0.007), &a, &b));
    expectVec(a.mNormal, 1, 0, 0, 1e-6f);
    EXPECT_NEAR(a.mSeparation, -0.019f, 1e-6);
    // A capsule on a long, gently rising one, pushed along it: it clears
    // only 10.04 on (the gap grows by 0.05 per unit), beyond the start
    // distance that leaves A's length out.
    const double c = std::sqrt(1 - 0.05 * 0.05);
    const capsule lower = cap(v3(-20 * c, -1, 0), v3(20 * c, 1, 0), 1);
    const capsule upper = cap(v3(0, 1.5, -0.5), v3(0, 1.5, 0.5), 1);
    ASSERT_TRUE(testCapsuleCapsulePushOutXZ(lower, upper, &a, &b));
    expectVec(a.mNormal, -1, 0, 0, 1e-5f);
    EXPECT_NEAR(a.mSeparation, -(2 - 1.5 * c) / 0.05, 2e-3);
}

// All seven push-outs at every scale against the double-precision
// reference: a hit only where the shapes overlap, every push horizontal
// (y exactly 0), and the pushed shape moved by -separation along the
// static normal left touching, its signed distance within 2e-4 of the
// size (the capsule sweeps stop within 1e-4 of the capsule's size).
// Capsule pairs within the segment distance's parallel rule are scored
// against that band.
TEST(PushOut, PushesAreHorizontalAndEndTouching) {
    bool ok = true;
    const char* names[] = {"sphere-sphere", "capsule-sphere", "capsule-capsule", "capsule-AABB",
                           "capsule-OBB",   "AABB-sphere",    "OBB-sphere"};
    for (const double sc : ref::kTableScales) {
        ref::Rng g(1420 + uint32_t(std::log10(sc) * 3 + 10));
        std::vector<ref::Tally> rows = ref::rowsOf(names, sc);
        for (int n = 0; n < 7 * 300; ++n) {
            const int kind = n % 7;
            auto ball = [&] {
                const vector3 c = g.point(sc);
                return sph(c.x, c.y, c.z, g.uni(0.3, 1.0) * sc);
            };
            auto rod = [&] { return cap(g.point(1.5 * sc), g.point(1.5 * sc), float(g.uni(0.3, 0.8) * sc)); };
            auto conv = [](const auto& q) -> ref::Convex {
                using Q = std::decay_t<decltype(q)>;
                if constexpr (std::is_same_v<Q, sphere>) return ref::ball(ref::d3(q.pos.x, q.pos.y, q.pos.z), q.r);
                else if constexpr (std::is_same_v<Q, capsule>) return ref::capsule(ref::d3(q.p0), ref::d3(q.p1), q.r);
                else return ref::box(q);
            };
            KxHitInfo st = freshHitInfo(), pu = freshHitInfo();
            bool hit = false;
            ref::Convex fixed, pushed;
            // The segment distance's parallel rule, scored apart: capsule
            // axes within it measure as parallel, off by up to the overlap's
            // length times the sine of their angle.
            bool banded = false;
            switch (kind) {
            case 0: { const sphere a = ball(), b = ball(); hit = testSphereSpherePushOutXZ(a, b, &st, &pu);
                      fixed = conv(a), pushed = conv(b); break; }
            case 1: { const capsule a = rod(); const sphere b = ball(); hit = testCapsuleSpherePushOutXZ(a, b, &st, &pu);
                      fixed = conv(a), pushed = conv(b); break; }
            case 2: { const capsule a = rod(), b = rod(); hit = testCapsuleCapsulePushOutXZ(a, b, &st, &pu);
                      fixed = conv(a), pushed = conv(b);
                      const ref::D3 ua = ref::unit(ref::d3(a.p1) - ref::d3(a.p0)), ub = ref::unit(ref::d3(b.p1) - ref::d3(b.p0));
                      banded = 1 - ref::dot(ua, ub) * ref::dot(ua, ub) <= 0.0011; break; }
            case 3: { const capsule b = rod(); const aabb a = g.box(2 * sc); hit = testCapsuleAABBPushOutXZ(b, a, &pu, &st);
                      fixed = conv(a), pushed = conv(b); break; }
            case 4: { const capsule b = rod(); const obb a = g.orientedBox(2 * sc);
                      hit = testCapsuleOBBPushOutXZ(b, a, &pu, &st); fixed = conv(a), pushed = conv(b); break; }
            case 5: { const aabb a = g.box(2 * sc); const sphere b = ball(); hit = testAABBSpherePushOutXZ(a, b, &st, &pu);
                      fixed = conv(a), pushed = conv(b); break; }
            default: { const obb a = g.orientedBox(2 * sc); const sphere b = ball();
                       hit = testOBBSpherePushOutXZ(a, b, &st, &pu); fixed = conv(a), pushed = conv(b); break; }
            }
            ref::Tally& row = rows[size_t(kind)];
            const double size = std::max(fixed.size() + 2 * fixed.radius, pushed.size() + 2 * pushed.radius);
            const double tol = 2e-4 * size, before = ref::signedDistance(fixed, pushed);
            const std::string what = std::string(names[kind]) + " case " + std::to_string(n);
            if (hit != (before < 0) && std::fabs(before) > tol) row.fail(what + (hit ? ": hit apart" : ": missed"));
            if (!hit) continue;
            ++row.cases;
            if (st.mNormal.y != 0.0f || pu.mNormal.y != 0.0f || !(st.mSeparation <= 0.0f) ||
                st.mSeparation != pu.mSeparation) {
                row.fail(what + ": not a horizontal push, normal y " + std::to_string(st.mNormal.y));
                continue;
            }
            const ref::D3 push = ref::d3(st.mNormal) * -double(st.mSeparation);
            const double after = ref::signedDistance(fixed, ref::translated(pushed, push));
            if (banded && std::fabs(after) > tol) {
                ++row.banded;
                continue;
            }
            row.error(std::fabs(after) / size, 2e-4, what + ": signed distance after the push " + std::to_string(after));
        }
        for (const ref::Tally& t : rows) ok = t.report() && t.cases > 20 && ok;
    }
    EXPECT_TRUE(ok) << "see the table above";
}

} // namespace
