// Capsule sweeps: the edge list, and a time-stepped oracle that measures
// the approximation (advance to within 0.75, then one sphere of the
// capsule at its start pose): a reported contact is never before the
// first contact, and how often it is late or missed is printed.
#include "engine/collision/KxCapsuleSweep.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxTriangleTest.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

TEST(CapsuleSweep, EdgeList) {
    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    const capsule c = cap(v3(-3, 0, 0), v3(-3, 2, 0), 0.5f);
    KxHitInfo a = poisoned(), b = poisoned();
    float d = -1;
    // Overlapping at the start: the record test, distance 0, any move.
    const capsule in = cap(v3(-1.2, 0, 0), v3(-1.2, 2, 0), 0.5f);
    EXPECT_TRUE(sweepCapsuleAABB(in, v3(-9, 0, 0), box, &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
    testAABBCapsuleInfo(box, in, &rb, &ra);
    for (const auto& [got, want] : {std::pair{&a, &ra}, std::pair{&b, &rb}}) {
        expectVec(got->mPos, want->mPos.x, want->mPos.y, want->mPos.z, 0.0f);
        expectVec(got->mNormal, want->mNormal.x, want->mNormal.y, want->mNormal.z, 0.0f);
        EXPECT_EQ(got->mSeparation, want->mSeparation);
        EXPECT_EQ(got->mHit, want->mHit);
    }
    // A short move: false, nothing written.
    a = poisoned(), b = poisoned(), d = -1;
    EXPECT_FALSE(sweepCapsuleAABB(c, v3(0.01, 0, 0), box, &d, &a, &b));
    EXPECT_TRUE(untouched(a) && untouched(b));
    EXPECT_EQ(d, -1.0f);
    // Moving away.
    EXPECT_FALSE(sweepCapsuleAABB(c, v3(-4, 0, 0), box, &d, &a, &b));
    // Short of the box, and reaching it exactly at the end.
    EXPECT_FALSE(sweepCapsuleAABB(c, v3(1.2, 0, 0), box, &d, &a, &b));
    EXPECT_TRUE(sweepCapsuleAABB(c, v3(1.5, 0, 0), box, &d, &a, &b));
    EXPECT_NEAR(d, 1.5f, 1e-4);
    // Head on: the exact sphere sweep's distance and records.
    EXPECT_TRUE(sweepCapsuleAABB(c, v3(4, 0, 0), box, &d, &a, &b));
    EXPECT_NEAR(d, 1.5f, 1e-4);
    EXPECT_NEAR(a.mPos.x, -1.0f, 1e-4);
    expectVec(a.mNormal, 1, 0, 0, 1e-4f);
    EXPECT_TRUE(a.mHit && b.mHit);
    // Parallel to a face at a gap that stays open: no hit.
    const capsule above = cap(v3(-3, 2.5, 0), v3(-2, 2.5, 0), 0.5f);
    EXPECT_FALSE(sweepCapsuleAABB(above, v3(6, 0, 0), box, &d, &a, &b));
}

TEST(CapsuleSweep, BothMoving) {
    float f = -1;
    KxHitInfo s = freshHitInfo(), c = freshHitInfo();
    // Closing at 10 per step over a gap of 4: a fraction about 0.4.
    ASSERT_TRUE(sweepBothSphereCapsule(sphere{{0, 0, 0}, 1}, v3(5, 0, 0), cap(v3(6, -1, 0), v3(6, 1, 0), 1),
                                       v3(-5, 0, 0), &f, &s, &c));
    EXPECT_NEAR(f, 0.4f, 1e-3);
    EXPECT_EQ(s.mRayDist, f);
    EXPECT_EQ(c.mRayDist, f);
    EXPECT_EQ(s.mSeparation, 0.0f);
    EXPECT_GT(s.mNormal.x, 0.99f);
    EXPECT_LT(c.mNormal.x, -0.99f);
    // The same from the capsule's side.
    float g = -1;
    ASSERT_TRUE(sweepBothCapsuleSphere(cap(v3(6, -1, 0), v3(6, 1, 0), 1), v3(-5, 0, 0), sphere{{0, 0, 0}, 1},
                                       v3(5, 0, 0), &g, &c, &s));
    EXPECT_NEAR(g, f, 1e-3);
    // Equal moves: only a start overlap hits; else mHit cleared only.
    s = poisoned(), c = poisoned();
    EXPECT_FALSE(sweepBothSphereCapsule(sphere{{0, 0, 0}, 1}, v3(5, 0, 0), cap(v3(6, -1, 0), v3(6, 1, 0), 1),
                                        v3(5, 0, 0), &f, &s, &c));
    EXPECT_FALSE(s.mHit);
    EXPECT_EQ(s.mSeparation, poisoned().mSeparation);
}

template <class Overlap>
double firstContact(Overlap overlap, const capsule& c, const vector3& m, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const double f = double(i) / steps;
        const vector3 o = v3(m.x * f, m.y * f, m.z * f);
        if (overlap(cap(v3(c.p0.x + o.x, c.p0.y + o.y, c.p0.z + o.z), v3(c.p1.x + o.x, c.p1.y + o.y, c.p1.z + o.z),
                        c.r)))
            return f;
    }
    return -1.0;
}

TEST(CapsuleSweep, MeasuredAgainstATimeSteppedOracle) {
    constexpr int kSteps = 500;
    const char* names[5] = {"sphere", "capsule", "aabb", "obb", "triangle"};
    for (const float S : {1.0f, 100.0f}) {
        oracle::Gen g(1500 + int(S));
        int exact[5] = {}, late[5] = {}, missed[5] = {}, misses[5] = {};
        double worstLate[5] = {};
        for (int n = 0; n < 600; ++n) {
            const int kind = n % 5;
            const capsule c = cap(g.point(4.0f * S), g.point(4.0f * S), g.uni(0.2f, 1.0f) * S);
            // Half the moves aim at the shape's neighbourhood.
            vector3 m = g.point(8.0f * S);
            if (n % 10 < 5) m = v3(-c.p0.x * g.uni(0.5f, 1.5f), -c.p0.y * g.uni(0.5f, 1.5f), -c.p0.z * g.uni(0.5f, 1.5f));
            const sphere sp = {{g.uni(-1, 1) * S, g.uni(-1, 1) * S, g.uni(-1, 1) * S}, g.uni(0.3f, 1.5f) * S};
            const capsule oc = cap(g.point(1.5f * S), g.point(1.5f * S), g.uni(0.2f, 1.0f) * S);
            const aabb box = g.box(2.0f * S);
            obb ob;
            ob.coord = kIdentityMatrix;
            ob.coord.m[0][0] = 0.6f, ob.coord.m[0][1] = 0.8f, ob.coord.m[1][0] = -0.8f, ob.coord.m[1][1] = 0.6f;
            ob.extent = v3(g.uni(0.5f, 1.5f) * S, g.uni(0.5f, 1.5f) * S, g.uni(0.5f, 1.5f) * S);
            const triangle tri = {g.point(2.0f * S), g.point(2.0f * S), g.point(2.0f * S)};
            std::function<bool(const capsule&)> overlap;
            std::function<bool(float*)> sweep;
            switch (kind) {
            case 0:
                overlap = [&](const capsule& q) { return testCapsuleSphere(q, sp); };
                sweep = [&](float* d) { return sweepCapsuleSphere(c, m, sp, d, nullptr, nullptr); };
                break;
            case 1:
                overlap = [&](const capsule& q) { return testCapsuleCapsule(q, oc); };
                sweep = [&](float* d) { return sweepCapsuleCapsule(c, m, oc, d, nullptr, nullptr); };
                break;
            case 2:
                overlap = [&](const capsule& q) { return testCapsuleAABB(q, box); };
                sweep = [&](float* d) { return sweepCapsuleAABB(c, m, box, d, nullptr, nullptr); };
                break;
            case 3:
                overlap = [&](const capsule& q) { return testCapsuleOBB(q, ob); };
                sweep = [&](float* d) { return sweepCapsuleOBB(c, m, ob, d, nullptr, nullptr); };
                break;
            default:
                overlap = [&](const capsule& q) {
                    return oracle::segmentTriangle(oracle::d3(q.p0), oracle::d3(q.p1), oracle::d3(tri.p0),
                                                   oracle::d3(tri.p1), oracle::d3(tri.p2)) <= double(q.r) * q.r;
                };
                sweep = [&](float* d) { return sweepCapsuleTriangle(c, m, tri, d, nullptr, nullptr); };
                break;
            }
            if (overlap(c)) continue;
            const double len = std::sqrt(double(m.x) * m.x + double(m.y) * m.y + double(m.z) * m.z);
            if (len * len < 0.001) continue;
            const double want = firstContact(overlap, c, m, kSteps);
            float d = -1.0f;
            const bool hit = sweep(&d);
            const double tol = 1e-3 * S / len + 1.0 / kSteps;
            SCOPED_TRACE(testing::Message() << "scale " << S << " " << names[kind] << " pair " << n << " want "
                                            << want << " got " << hit << " at " << d / len);
            if (want < 0) {
                // One sphere of the capsule meets the shape only where the
                // capsule does.
                EXPECT_TRUE(!hit || d / len > 1.0 - tol);
                ++misses[kind];
                continue;
            }
            if (!hit) {
                ++missed[kind];
                continue;
            }
            // Never before the capsule's own first contact.
            EXPECT_GE(d / len, want - tol);
            if (d / len > want + tol) {
                ++late[kind];
                worstLate[kind] = std::fmax(worstLate[kind], d / len - want);
            } else {
                ++exact[kind];
            }
        }
        for (int k = 0; k < 5; ++k) {
            std::printf("capsule sweep vs %-8s scale %5g: %3d at the contact, %3d late (worst %.3f of the move), %3d "
                        "contacts missed, %3d misses\n",
                        names[k], double(S), exact[k], late[k], worstLate[k], missed[k], misses[k]);
            EXPECT_GT(exact[k], 0) << names[k];
        }
    }
}

} // namespace
