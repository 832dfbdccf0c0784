// Sphere sweeps and the sweeps of two movers: the edge list, the two mends
// (the corner bound, the one-mover fraction), a time-stepped oracle for
// every resting shape, and the closed-form times of impact of
// gjk_golden.py for two movers.
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxSweep.h"
#include "engine/collision/KxTriangleTest.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>

namespace {

#include "tests/engine/collision/gjk_golden.inc"

TEST(Sweep, SphereSphereEdgeCases) {
    // Touching at the start: the overlap records, distance 0.
    KxHitInfo a = poisoned(), b = poisoned();
    float d = -1;
    EXPECT_TRUE(sweepSphereSphere(sph(0, 0, 0, 1), sph(2, 0, 0, 1), v3(1, 0, 0), &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    // A move that ends exactly at contact: no hit, but the contact written.
    a = poisoned(), b = poisoned();
    EXPECT_FALSE(sweepSphereSphere(sph(0, 0, 0, 1), sph(5, 0, 0, 1), v3(3, 0, 0), &d, &a, &b));
    EXPECT_NEAR(d, 3.0f, 1e-5);
    expectVec(a.mPos, 4, 0, 0, 1e-5f);
    EXPECT_FALSE(a.mHit);
    EXPECT_FALSE(b.mHit);
    // Beyond: a hit at distance 3, normals toward each other.
    EXPECT_TRUE(sweepSphereSphere(sph(0, 0, 0, 1), sph(5, 0, 0, 1), v3(4, 0, 0), &d, &a, &b));
    EXPECT_NEAR(d, 3.0f, 1e-5);
    expectVec(a.mNormal, 1, 0, 0, 1e-5f);
    expectVec(b.mPos, 4, 0, 0, 1e-5f);
}

TEST(Sweep, BoxEdgesAndCorners) {
    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    float d = -1;
    // Past an edge: the rounded contact on the edge capsule, not the grown
    // box's flat face (which the centre path meets at x = -1.5).
    const double off = 1.0 + 0.5 * std::sqrt(0.5);   // touches the edge (1,1,*) at 45 degrees
    ASSERT_TRUE(sweepSphereAABB(sph(-5, off - 0.01, 0, 0.5), box, v3(10, 0, 0), &d, &a, &b));
    expectVec(a.mPos, -1, 1, 0, 1e-4f);          // on the edge (x, y) = (-1, 1)
    const double dy = off - 0.01 - 1.0;
    EXPECT_NEAR(d, 4.0 - std::sqrt(0.25 - dy * dy), 1e-4);   // later than the flat face at 3.5
    // Straight at a corner: the corner sphere.
    const vector3 dir = v3(1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0));
    ASSERT_TRUE(sweepSphereAABB(sph(-4, -4, -4, 0.5), box, v3(dir.x * 8, dir.y * 8, dir.z * 8), &d, &a, &b));
    expectVec(a.mPos, -1, -1, -1, 1e-4f);
    EXPECT_NEAR(d, std::sqrt(27.0) - 0.5, 1e-4);
    // Entering the grown box exactly at the end of the move.
    ASSERT_TRUE(sweepSphereAABB(sph(-4, 0, 0, 0.5), box, v3(2.5, 0, 0), &d, &a, &b));
    EXPECT_NEAR(d, 2.5f, 1e-5);
    // The corner sphere past the end of the move is no contact (the
    // corner's bound, as the faces and edges have it).
    EXPECT_FALSE(sweepSphereAABB(sph(-4, -4, -4, 0.5), box, v3(dir.x * 3, dir.y * 3, dir.z * 3), &d, &a, &b));
    // Beside an edge, 0.509 from it, moving almost along it and slowly in:
    // the start 2r back still lies in the grown box, and the contact ahead
    // is found.
    const double k = std::sqrt(0.05 * 0.05 * 2 + 0.997 * 0.997);
    ASSERT_TRUE(sweepSphereAABB(sph(1.36, 1.36, 0, 0.5), box, v3(-0.1, -0.1, 1.994), &d, &a, &b));
    EXPECT_NEAR(d, (0.36 - 0.5 / std::sqrt(2.0)) * k / 0.05, 1e-3);
    expectVec(a.mPos, 1, 1, d * 0.997 / k, 1e-3f);
    // Beside the edge and moving away, the path 2r back entering by the x
    // face: no contact (not one behind the start).
    EXPECT_FALSE(sweepSphereAABB(sph(1.45, 1.45, 0, 0.5), box, v3(-0.199, 1.99, 0), &d, &a, &b));
}

TEST(Sweep, PlaneCases) {
    const Plane ground = {{0, 1, 0}, 0};
    KxHitInfo a = poisoned(), b = poisoned();
    float d = -1;
    // Parallel, and too short: only mHit false.
    EXPECT_FALSE(sweepSpherePlane(sph(0, 2, 0, 1), ground, v3(5, 0, 0), &d, &a, &b));
    EXPECT_FALSE(a.mHit);
    EXPECT_EQ(a.mSeparation, poisoned().mSeparation);
    EXPECT_FALSE(sweepSpherePlane(sph(0, 2, 0, 1), ground, v3(0, -0.01, 0), &d, &a, &b));
    // Reaching the plane exactly at the end: a hit (f = 1).
    EXPECT_TRUE(sweepSpherePlane(sph(0, 3, 0, 1), ground, v3(0, -2, 0), &d, &a, &b));
    EXPECT_NEAR(d, 2.0f, 1e-5);
    expectVec(a.mPos, 0, 0, 0);
    expectVec(a.mNormal, 0, -1, 0);
    // From behind: the back side, normals turned.
    EXPECT_TRUE(sweepSpherePlane(sph(0, -3, 0, 1), ground, v3(0, 4, 0), &d, &a, &b));
    EXPECT_NEAR(d, 2.0f, 1e-5);
    expectVec(a.mNormal, 0, 1, 0);
    expectVec(b.mNormal, 0, -1, 0);
    // Touching now.
    EXPECT_TRUE(sweepSpherePlane(sph(0, 0.5, 0, 1), ground, v3(0, 4, 0), &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    EXPECT_NEAR(a.mSeparation, -0.5f, 1e-6);
}

TEST(Sweep, TriangleOutsideTakesTheEdgeCapsule) {
    const triangle t = {v3(0, 0, 0), v3(4, 0, 0), v3(0, 0, 4)};
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    float d = -1;
    // The plane contact at (-0.3, 0, 1) lies outside, by the edge p2-p0.
    ASSERT_TRUE(sweepSphereTriangle(sph(-0.3, 3, 1, 0.5), t, v3(0, -5, 0), &d, &a, &b));
    expectVec(a.mPos, 0, 0, 1, 1e-3f);
    EXPECT_NEAR(d, 3.0 - std::sqrt(0.25 - 0.09), 1e-3);
    // Over the face: the plane contact.
    ASSERT_TRUE(sweepSphereTriangle(sph(1, 3, 1, 0.5), t, v3(0, -5, 0), &d, &a, &b));
    expectVec(a.mPos, 1, 0, 1, 1e-5f);
    EXPECT_NEAR(d, 2.5f, 1e-5);
    // Beside it, out of reach.
    EXPECT_FALSE(sweepSphereTriangle(sph(-2, 3, 1, 0.5), t, v3(0, -5, 0), &d, &a, &b));
}

// The first fraction at which the moving sphere overlaps, -1 when never.
double firstContact(const std::function<bool(const sphere&)>& overlap, const sphere& s, const vector3& m, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const double f = double(i) / steps;
        if (overlap(sph(s.pos.x + m.x * f, s.pos.y + m.y * f, s.pos.z + m.z * f, s.r))) return f;
    }
    return -1.0;
}

TEST(Sweep, AgreesWithATimeSteppedOracle) {
    constexpr int kSteps = 2000;
    for (const float scaleBy : {1.0f, 100.0f}) {
        oracle::Gen g(1410 + int(scaleBy));
        int hits[6] = {}, misses[6] = {};
        for (int n = 0; n < 1200; ++n) {
            const int kind = n % 6;
            const float S = scaleBy;
            const sphere s = sph(g.uni(-4, 4) * S, g.uni(-4, 4) * S, g.uni(-4, 4) * S, g.uni(0.2f, 1.0f) * S);
            vector3 m = g.point(8.0f * S);
            const sphere other = sph(g.uni(-2, 2) * S, g.uni(-2, 2) * S, g.uni(-2, 2) * S, g.uni(0.3f, 1.5f) * S);
            const capsule c = cap(g.point(2.0f * S), g.point(2.0f * S), g.uni(0.2f, 1.0f) * S);
            aabb box = g.box(3.0f * S);
            obb ob;
            ob.coord = kIdentityMatrix;
            ob.coord.m[0][0] = 0.6f, ob.coord.m[0][1] = 0.8f, ob.coord.m[1][0] = -0.8f, ob.coord.m[1][1] = 0.6f;
            ob.coord.m[3][0] = g.uni(-1, 1) * S, ob.coord.m[3][1] = g.uni(-1, 1) * S, ob.coord.m[3][2] = 0;
            ob.extent = v3(g.uni(0.5f, 2) * S, g.uni(0.5f, 2) * S, g.uni(0.5f, 2) * S);
            const vector3 pn = g.unitDir();
            const Plane pl = {{pn.x, pn.y, pn.z}, g.uni(-1, 1) * S};
            const triangle tri = {g.point(3.0f * S), g.point(3.0f * S), g.point(3.0f * S)};
            // Half the moves aim at the shape (hits and grazes), half are free.
            if (n % 12 < 6) {
                const vector3 aim = kind == 0 ? v3(other.pos.x, other.pos.y, other.pos.z)
                                              : (kind == 1 ? c.p0 : (kind == 5 ? tri.p0 : v3(0, 0, 0)));
                const float k = g.uni(0.3f, 1.5f);
                m = v3((aim.x - s.pos.x) * k + m.x * 0.1f, (aim.y - s.pos.y) * k + m.y * 0.1f,
                       (aim.z - s.pos.z) * k + m.z * 0.1f);
            }
            std::function<bool(const sphere&)> overlap;
            std::function<bool(float*)> sweep;
            switch (kind) {
            case 0:
                overlap = [&](const sphere& q) { return testSphereSphere(q, other); };
                sweep = [&](float* d) { return sweepSphereSphere(s, other, m, d, nullptr, nullptr); };
                break;
            case 1:
                overlap = [&](const sphere& q) { return testCapsuleSphere(c, q); };
                sweep = [&](float* d) { return sweepSphereCapsule(s, c, m, d, nullptr, nullptr); };
                break;
            case 2:
                overlap = [&](const sphere& q) { return testAABBSphere(box, q); };
                sweep = [&](float* d) { return sweepSphereAABB(s, box, m, d, nullptr, nullptr); };
                break;
            case 3:
                overlap = [&](const sphere& q) { return testOBBSphere(ob, q); };
                sweep = [&](float* d) { return sweepSphereOBB(s, ob, m, d, nullptr, nullptr); };
                break;
            case 4:
                overlap = [&](const sphere& q) {
                    const float h = pl.normal.x * q.pos.x + pl.normal.y * q.pos.y + pl.normal.z * q.pos.z + pl.dist;
                    return std::fabs(h) <= q.r;
                };
                sweep = [&](float* d) { return sweepSpherePlane(s, pl, m, d, nullptr, nullptr); };
                break;
            default:
                if (oracle::dot(oracle::cross(oracle::d3(tri.p1) - oracle::d3(tri.p0), oracle::d3(tri.p2) - oracle::d3(tri.p0)),
                                oracle::cross(oracle::d3(tri.p1) - oracle::d3(tri.p0), oracle::d3(tri.p2) - oracle::d3(tri.p0))) <
                    0.5 * S * S * S * S)
                    continue;
                // The double reference: the triangle tests themselves count
                // contact within their 0.001 squared tolerance.
                overlap = [&](const sphere& q) {
                    return oracle::pointTriangle(oracle::D3{q.pos.x, q.pos.y, q.pos.z}, oracle::d3(tri.p0),
                                                 oracle::d3(tri.p1), oracle::d3(tri.p2)) <= double(q.r) * q.r;
                };
                sweep = [&](float* d) { return sweepSphereTriangle(s, tri, m, d, nullptr, nullptr); };
                break;
            }
            if (overlap(s)) continue;
            const double len = std::sqrt(double(m.x) * m.x + double(m.y) * m.y + double(m.z) * m.z);
            const double want = firstContact(overlap, s, m, kSteps);
            float d = -1.0f;
            const bool hit = sweep(&d);
            SCOPED_TRACE(testing::Message() << "scale " << S << " kind " << kind << " pair " << n << " want " << want
                                            << " got " << hit << " d " << d / len);
            const double tol = 2e-4 * S / len + 1.0 / kSteps;
            if (want < 0) {
                // A graze within the tolerance is sound either way.
                if (hit) { EXPECT_GT(d / len, 1.0 - tol); }
                misses[kind] += !hit;
                continue;
            }
            if (!hit) {
                EXPECT_GT(want, 1.0 - tol);
                continue;
            }
            EXPECT_NEAR(d / len, want, tol);
            ++hits[kind];
        }
        for (int k = 0; k < 6; ++k) {
            EXPECT_GT(hits[k], 10) << "kind " << k;
            EXPECT_GT(misses[k], 10) << "kind " << k;
        }
    }
}

TEST(Sweep, TwoMovers) {
    // Both moving: the script's times of impact (margins 0).
    for (const auto& row : kSphereImpact) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - kSphereImpact));
        const sphere a = sph(row[0], row[1], row[2], row[3]), b = sph(row[7], row[8], row[9], row[10]);
        const vector3 ma = v3(row[4], row[5], row[6]), mb = v3(row[11], row[12], row[13]);
        float f = -1;
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        const bool hit = sweepBothSphereSphere(a, b, ma, mb, &f, &ra, &rb);
        const double want = row[14];
        EXPECT_EQ(hit, want >= 0);
        if (hit) { EXPECT_NEAR(f, want, 1e-4); }
        // Both moving, the records carry the fraction too; one mover's
        // records are the single sweep's (a distance).
        const bool both = ma.x * ma.x + ma.y * ma.y + ma.z * ma.z >= 0.001f && mb.x * mb.x + mb.y * mb.y + mb.z * mb.z >= 0.001f;
        if (hit && both) { EXPECT_NEAR(ra.mRayDist, want, 1e-4); }
        // Two capsules of zero length are the same spheres; their cast
        // (tolerance 0.75, then the exact test) ends at or before contact.
        KxHitInfo ca = freshHitInfo(), cb = freshHitInfo();
        float fc = -1;
        const bool chit = sweepBothCapsuleCapsule(cap(v3(row[0], row[1], row[2]), v3(row[0], row[1], row[2]), float(row[3])),
                                                  cap(v3(row[7], row[8], row[9]), v3(row[7], row[8], row[9]), float(row[10])),
                                                  ma, mb, &fc, &ca, &cb);
        if (want >= 0) {
            ASSERT_TRUE(chit);
            EXPECT_LE(fc, want + 1e-4);
            EXPECT_GE(fc, 0.0f);
        }
    }
    // One mover: the fraction of its own move (not a distance).
    float f = -1;
    EXPECT_TRUE(sweepBothSphereSphere(sph(0, 0, 0, 1), sph(10, 0, 0, 1), v3(0, 0, 0), v3(-16, 0, 0), &f, nullptr,
                                      nullptr));
    EXPECT_NEAR(f, 0.5f, 1e-5);
    // Perpendicular to the line between the centres: no hit.
    EXPECT_FALSE(sweepBothSphereSphere(sph(0, 0, 0, 1), sph(0, 5, 0, 1), v3(1, 0, 0), v3(-1, 0, 0), &f, nullptr,
                                       nullptr));
    // At rest: the overlap test.
    EXPECT_TRUE(sweepBothSphereSphere(sph(0, 0, 0, 1), sph(1.5, 0, 0, 1), v3(0, 0, 0), v3(0, 0, 0), &f, nullptr,
                                      nullptr));
    EXPECT_EQ(f, 0.0f);
}

} // namespace
