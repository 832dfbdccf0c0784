// The GJK casts of moving convex shapes and the capsule casts against
// cells and capsules: the closed-form times of impact of gjk_golden.py, a
// time-stepped oracle, and the edge cases of both.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxGjkCapsuleCast.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/collision/KxOverlapTest.h"
#include "tests/engine/collision/ConvexCloud.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

#include "tests/engine/collision/gjk_golden.inc"

vector3 scaled(const vector3& v, double s) { return v3(v.x * s, v.y * s, v.z * s); }
vector3 plus(const vector3& a, const vector3& b) { return v3(a.x + b.x, a.y + b.y, a.z + b.z); }

// A record whose every byte shows whether it was written.

TEST(GjkCast, SpheresMovingTowardEachOther) {
    for (const auto& row : kSphereImpact) {
        for (const int withMargins : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "row " << (&row - kSphereImpact) << " margins " << withMargins);
            const float m = withMargins ? 0.04f : 0.0f;
            const KxGeomSphere a = sphereShape(v3at(row), float(row[3]), m);
            const KxGeomSphere b = sphereShape(v3at(row + 7), float(row[10]), m);
            const vector3 ma = v3at(row + 4), mb = v3at(row + 11);
            const double want = row[14 + withMargins];
            KxCollisionGjk gjk;
            KxHitInfo ra = poisoned(), rb = poisoned();
            const bool hit = gjk.isHitCastBoth(&a, &b, ma, mb, &ra, &rb);
            ASSERT_EQ(hit, want >= 0);
            if (!hit) {
                EXPECT_TRUE(untouched(ra) && untouched(rb));
                continue;
            }
            // The cast stops at most a repeat step short of the contact.
            EXPECT_NEAR(ra.mRayDist, want, 2e-3);
            EXPECT_LE(ra.mRayDist, want + 1e-4);
            EXPECT_EQ(rb.mRayDist, ra.mRayDist);
            EXPECT_TRUE(ra.mHit && rb.mHit);
            EXPECT_EQ(ra.mSeparation, 0.0f);
            // Contact points on the advanced shapes, normals from each to
            // the other.
            const vector3 ca = plus(v3at(row), scaled(ma, ra.mRayDist));
            const vector3 cb = plus(v3at(row + 7), scaled(mb, ra.mRayDist));
            const vector3 ab = v3(cb.x - ca.x, cb.y - ca.y, cb.z - ca.z);
            const double l = std::sqrt(double(ab.x) * ab.x + double(ab.y) * ab.y + double(ab.z) * ab.z);
            EXPECT_NEAR((ra.mNormal.x * ab.x + ra.mNormal.y * ab.y + ra.mNormal.z * ab.z) / l, 1.0, 1e-3);
            EXPECT_NEAR(ra.mPos.x, ca.x + ab.x / l * row[3], 2e-2);
            EXPECT_NEAR(rb.mPos.x, cb.x - ab.x / l * row[10], 2e-2);
            // isHitCast is the cast against a resting shape.
            if (mb.x == 0 && mb.y == 0 && mb.z == 0) {
                KxHitInfo c = poisoned();
                EXPECT_TRUE(gjk.isHitCast(&a, &b, ma, &c, nullptr));
                EXPECT_EQ(std::memcmp(&c, &ra, sizeof c), 0);
            }
        }
    }
}

TEST(GjkCast, EdgeCases) {
    const KxGeomSphere a = sphereShape(v3(0, 0, 0), 1.0f, 0.0f), b = sphereShape(v3(5, 0, 0), 1.0f, 0.0f);
    KxCollisionGjk gjk;
    KxHitInfo ra = poisoned(), rb = poisoned();
    // Moving apart, and a contact beyond the move.
    EXPECT_FALSE(gjk.isHitCastBoth(&a, &b, v3(-1, 0, 0), v3(1, 0, 0), &ra, &rb));
    EXPECT_FALSE(gjk.isHitCast(&a, &b, v3(2.9, 0, 0), &ra, &rb));
    EXPECT_TRUE(untouched(ra) && untouched(rb));
    // Both records null: only the answer.
    EXPECT_TRUE(gjk.isHitCast(&a, &b, v3(3.5, 0, 0), nullptr, nullptr));
    // Touching at the start: the records of isHitInfo.
    const KxGeomSphere c = sphereShape(v3(1.5, 0, 0), 1.0f, 0.0f);
    KxHitInfo ia = poisoned(), ib = poisoned();
    const bool info = gjk.isHitInfo(&a, &c, &ia, &ib);
    EXPECT_EQ(gjk.isHitCast(&a, &c, v3(0, 3, 0), &ra, &rb), info);
    EXPECT_EQ(std::memcmp(&ra, &ia, sizeof ra), 0);
    EXPECT_EQ(std::memcmp(&rb, &ib, sizeof rb), 0);
    EXPECT_LT(ra.mSeparation, 0.0f);
    // No relative move: the isHitInfo answer when overlapping, else false
    // with the records untouched (not a unit move along +x).
    ra = poisoned(), rb = poisoned();
    EXPECT_EQ(gjk.isHitCastBoth(&a, &c, v3(2, 2, 2), v3(2, 2, 2), &ra, &rb), info);
    EXPECT_EQ(std::memcmp(&ra, &ia, sizeof ra), 0);
    const KxGeomSphere near = sphereShape(v3(2.5, 0, 0), 1.0f, 0.0f);
    ra = poisoned(), rb = poisoned();
    EXPECT_FALSE(gjk.isHitCastBoth(&a, &near, v3(0, 0, 0), v3(1e-5, 0, 0), &ra, &rb));
    EXPECT_TRUE(untouched(ra) && untouched(rb));
    // castRay itself turns a zero ray into (1, 0, 0).
    const KxGeomSphere behind = sphereShape(v3(-2.5, 0, 0), 1.0f, 0.0f);
    const KxGeomMinkowskiDiffBase m(&a, &behind);
    KxHitInfo r = poisoned();
    EXPECT_TRUE(gjk.castRay(v3(0, 0, 0), m, &r, nullptr));
    EXPECT_NEAR(r.mRayDist, 0.5, 2e-3);
    EXPECT_FALSE(gjk.castRay(v3(0, 0, 0), KxGeomMinkowskiDiffBase(&a, &near), &r, nullptr));
    // A shape already within the tolerance: hit at 0 with a zero normal.
    const KxGeomMinkowskiDiffBase touching(&a, &c);
    EXPECT_TRUE(gjk.castRay(v3(1, 0, 0), touching, &r, nullptr));
    EXPECT_EQ(r.mRayDist, 0.0f);
    expectVec(r.mNormal, 0, 0, 0);
    // Reaching the iteration limit ends the cast as a hit at its λ.
    KxCollisionGjk once(FLT_EPSILON, 1);
    KxHitInfo lim = poisoned();
    EXPECT_TRUE(once.castRay(v3(-4, 0, 0), KxGeomMinkowskiDiffBase(&a, &b), &lim, nullptr));
    EXPECT_GE(lim.mRayDist, 0.0f);
    EXPECT_LE(lim.mRayDist, 0.75f);
}

// The first fraction at which the shapes overlap, by fine sub-steps of the
// move with an overlap test; -1 when they never do.
template <class Overlap>
double firstContact(Overlap overlap, int steps) {
    for (int i = 0; i <= steps; ++i) {
        if (overlap(double(i) / steps)) return double(i) / steps;
    }
    return -1.0;
}

TEST(GjkCast, AgreesWithATimeSteppedOracle) {
    oracle::Gen g(1963);
    constexpr int kSteps = 2000;
    int hits = 0, misses = 0;
    for (int n = 0; n < 400; ++n) {
        const capsule ca = {g.point(3.0f), g.point(3.0f), g.uni(0.2f, 1.0f)};
        const aabb box = g.box(3.0f);
        const vector3 move = g.point(8.0f);
        KxGeomCapsule a(ca.p0, ca.p1, ca.r);
        KxGeomAABB b(box);
        a.setMargin(0.0f);
        b.setMargin(0.0f);
        auto overlapAt = [&](double t) {
            capsule c = ca;
            c.p0 = plus(c.p0, scaled(move, t));
            c.p1 = plus(c.p1, scaled(move, t));
            return testCapsuleAABB(c, box);
        };
        if (overlapAt(0.0)) continue;
        const double want = firstContact(overlapAt, kSteps);
        KxCollisionGjk gjk;
        KxHitInfo ra = poisoned(), rb = poisoned();
        const bool hit = gjk.isHitCast(&a, &b, move, &ra, &rb);
        SCOPED_TRACE(testing::Message() << "pair " << n << " want " << want);
        // A graze within a repeat step either way is sound.
        const double slack = 0.0317 / std::sqrt(double(move.x) * move.x + double(move.y) * move.y + double(move.z) * move.z);
        if (want < 0) {
            if (hit) { EXPECT_TRUE(overlapAt(std::fmin(1.0, ra.mRayDist + slack)) || ra.mRayDist + slack > 1.0); }
            misses += !hit;
            continue;
        }
        ASSERT_TRUE(hit || want > 1.0 - slack);
        if (!hit) continue;
        EXPECT_LE(ra.mRayDist, want + 1e-3);
        EXPECT_GE(ra.mRayDist, want - 1.0 / kSteps - slack);
        ++hits;
    }
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
}

// ---------------------------------------------------------------------------
// Capsule casts

capsule capsuleOf(const vector3& a, const vector3& b, float r) {
    capsule c;
    c.p0 = a;
    c.p1 = b;
    c.r = r;
    return c;
}

rect3d_xz flatCell(float x0, float z0, float x1, float z1, float h) { return {{x0, z0, x0, z1, x1, z0, x1, z1, h}}; }

TEST(CapsuleCast, FlatCellFromAbove) {
    const capsule c = capsuleOf(v3(0.5, 3, 0.5), v3(1.5, 3, 0.5), 0.5f);
    const rect3d_xz cell = flatCell(0, 0, 2, 2, 1.0f);
    const KxCollisionGjk precise(1e-7f, 64);
    KxHitInfo r = poisoned();
    // Falling by 4: the capsule bottom (2.5) meets the inflated cell at
    // 1.08, a fraction 1.42 / 4 of the move.
    ASSERT_TRUE(castCapsuleFlatCell(v3(0, -4, 0), c, precise, cell, &r));
    EXPECT_NEAR(r.mRayDist, 1.42 / 4, 2e-3);
    EXPECT_EQ(r.mSeparation, 0.0f);
    EXPECT_TRUE(r.mHit);
    expectVec(r.mPos, 0, 0, 0);
    // The normal runs from the capsule toward the cell.
    EXPECT_LT(r.mNormal.y, -0.99f);
    // Falling short, and beside the cell.
    r = poisoned();
    EXPECT_FALSE(castCapsuleFlatCell(v3(0, -1.3, 0), c, precise, cell, &r));
    const capsule beside = capsuleOf(v3(5.5, 3, 0.5), v3(6.5, 3, 0.5), 0.5f);
    EXPECT_FALSE(castCapsuleFlatCell(v3(0, -4, 0), beside, precise, cell, &r));
    EXPECT_TRUE(untouched(r));
    // Rising away.
    EXPECT_FALSE(castCapsuleFlatCell(v3(0, 4, 0), c, precise, cell, &r));
}

TEST(CapsuleCast, SlopeCellAlongItsNormal) {
    const vector3 n = v3(0, 0.8, 0.6);
    const rect3d_collision cell(v3(0, 0, 0), n, vector2{4.0f, 4.0f});
    const capsule c = capsuleOf(scaled(n, 3.0), plus(scaled(n, 3.0), v3(0.5, 0, 0)), 0.5f);
    const KxCollisionGjk precise(1e-7f, 64);
    CapsuleSupportPair pair{&c, &cell, {}, {}};
    KxHitInfo r = poisoned();
    // Moving by -4n (the ray is +4n): contact after 3 - 0.5 - 0.08 = 2.42,
    // a fraction 2.42 / 4; the normal from the capsule toward the cell.
    ASSERT_TRUE(gjkCastCapsuleSlopeCell(scaled(n, 4.0), pair, precise, &r));
    EXPECT_NEAR(r.mRayDist, 2.42 / 4, 2e-3);
    EXPECT_NEAR(r.mNormal.y, -0.8f, 1e-2);
    EXPECT_NEAR(r.mNormal.z, -0.6f, 1e-2);
    EXPECT_FALSE(gjkCastCapsuleSlopeCell(scaled(n, -4.0), pair, precise, &r));
}

TEST(CapsuleCast, CapsulesAgainstTheSphereTimesOfImpact) {
    // Capsules with coincident ends are spheres; the casts add 0.08 to the
    // sum of the radii, as the margined rows of the script do.
    for (const auto& row : kSphereImpact) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - kSphereImpact));
        const capsule a = capsuleOf(v3at(row), v3at(row), float(row[3]));
        const capsule b = capsuleOf(v3at(row + 7), v3at(row + 7), float(row[10]));
        const vector3 ma = v3at(row + 4), mb = v3at(row + 11);
        const KxCollisionGjk precise(1e-7f, 64);
        CapsuleSupportPair pair{&a, &b, {}, {}};
        KxHitInfo r = poisoned();
        const bool hit = gjkCastCapsuleCapsule(v3(mb.x - ma.x, mb.y - ma.y, mb.z - ma.z), pair, precise, &r);
        const double want = row[15];
        ASSERT_EQ(hit, want >= 0);
        if (hit) {
            EXPECT_NEAR(r.mRayDist, want, 2e-3);
        } else {
            EXPECT_TRUE(untouched(r));
        }
    }
}

TEST(CapsuleCast, CallersSolverAndShortMoves) {
    const capsule a = capsuleOf(v3(0, 0, 0), v3(0, 1, 0), 0.5f);
    const capsule b = capsuleOf(v3(3, 0, 0), v3(3, 1, 0), 0.5f);
    const KxCollisionGjk callers(0.75f, 64);
    // The callers' tolerance: the cast stops once within sqrt(0.75) of the
    // contact, never past it (contact at 1.92 / 4 = 0.48).
    CapsuleSupportPair pair{&a, &b, {}, {}};
    KxHitInfo r = poisoned();
    ASSERT_TRUE(gjkCastCapsuleCapsule(v3(-4, 0, 0), pair, callers, &r));
    EXPECT_LE(r.mRayDist, 0.48f + 1e-4f);
    EXPECT_GE(r.mRayDist, (1.92f - 0.867f) / 4 - 1e-3f);
    // A move shorter than sqrt(0.75) runs along (1, 0, 0) with length 1,
    // whatever its own direction.
    KxHitInfo unit = poisoned(), shortUp = poisoned(), shortBack = poisoned();
    const capsule left = capsuleOf(v3(-2.5, 0, 0), v3(-2.5, 1, 0), 0.5f);
    CapsuleSupportPair toLeft{&a, &left, {}, {}};
    const bool hu = gjkCastCapsuleCapsule(v3(1, 0, 0), toLeft, callers, &unit);
    const bool hs = gjkCastCapsuleCapsule(v3(0, 0.5, 0), toLeft, callers, &shortUp);
    const bool hb = gjkCastCapsuleCapsule(v3(-0.5, 0, 0), toLeft, callers, &shortBack);
    EXPECT_EQ(hs, hu);
    EXPECT_EQ(hb, hu);
    if (hu) {
        EXPECT_EQ(std::memcmp(&shortUp, &unit, sizeof unit), 0);
        EXPECT_EQ(std::memcmp(&shortBack, &unit, sizeof unit), 0);
    }
    // Within the tolerance at the start: λ 0 and a zero normal.
    // (two thin capsules in one place: the first support point is already
    // within sqrt(0.75) of the origin)
    const capsule thin = capsuleOf(v3(0, 0, 0), v3(0, 0.2, 0), 0.1f);
    CapsuleSupportPair touching{&thin, &thin, {}, {}};
    KxHitInfo t = poisoned();
    ASSERT_TRUE(gjkCastCapsuleCapsule(v3(-4, 0, 0), touching, callers, &t));
    EXPECT_EQ(t.mRayDist, 0.0f);
    expectVec(t.mNormal, 0, 0, 0);
    // The iteration limit ends the cast as a hit.
    const KxCollisionGjk once(1e-7f, 1);
    KxHitInfo l = poisoned();
    EXPECT_TRUE(gjkCastCapsuleCapsule(v3(-4, 0, 0), pair, once, &l));
    EXPECT_LE(l.mRayDist, 0.48f + 1e-4f);
}

TEST(CapsuleCast, SupportTiesTakeP1) {
    const capsule a = capsuleOf(v3(0, 0, 0), v3(0, 2, 0), 0.5f);
    const capsule b = capsuleOf(v3(5, 0, 0), v3(5, 2, 0), 0.25f);
    CapsuleSupportPair pair{&a, &b, {}, {}};
    const vector3 p = supportCapsuleCapsule(v3(1, 0, 0), pair);
    expectVec(pair.supportA, 0.5f, 2, 0);
    expectVec(pair.supportB, 4.75f, 2, 0);
    expectVec(p, 0.5f - 4.75f + 0.08f, 0, 0);
    const rect3d_xz cell = flatCell(0, 0, 2, 3, 1.0f);
    CapsuleSupportPair flat{&a, &cell, {}, {}};
    supportCapsuleFlatCell(v3(-0.6, 0, 0.8), flat);
    expectVec(flat.supportB, 2, 1, 0);   // -d: +x, -z
}

} // namespace

namespace {

TEST(CapsuleCast, AgreesWithATimeSteppedOracle) {
    oracle::Gen g(1951);
    constexpr int kSteps = 2000;
    int hits = 0, misses = 0;
    for (int n = 0; n < 400; ++n) {
        const capsule a = capsuleOf(g.point(3.0f), g.point(3.0f), g.uni(0.2f, 1.0f));
        const capsule b = capsuleOf(g.point(3.0f), g.point(3.0f), g.uni(0.2f, 1.0f));
        const vector3 ma = g.point(6.0f), mb = g.point(6.0f);
        // The cast's fixed margin widens one of them.
        auto overlapAt = [&](double t) {
            capsule x = a, y = b;
            x.p0 = plus(x.p0, scaled(ma, t)), x.p1 = plus(x.p1, scaled(ma, t));
            y.p0 = plus(y.p0, scaled(mb, t)), y.p1 = plus(y.p1, scaled(mb, t));
            x.r += kCapsuleCastMargin;
            return testCapsuleCapsule(x, y);
        };
        if (overlapAt(0.0)) continue;
        const double want = firstContact(overlapAt, kSteps);
        const vector3 r = v3(mb.x - ma.x, mb.y - ma.y, mb.z - ma.z);
        const double rl = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
        if (rl < 1.0) continue;
        const KxCollisionGjk precise(1e-7f, 64);
        CapsuleSupportPair pair{&a, &b, {}, {}};
        KxHitInfo h = poisoned();
        const bool hit = gjkCastCapsuleCapsule(r, pair, precise, &h);
        SCOPED_TRACE(testing::Message() << "pair " << n << " want " << want);
        const double slack = 0.0317 / rl;
        if (want < 0) {
            if (hit) { EXPECT_TRUE(h.mRayDist + slack > 1.0 || overlapAt(std::fmin(1.0, h.mRayDist + slack))); }
            misses += !hit;
            continue;
        }
        ASSERT_TRUE(hit || want > 1.0 - slack);
        if (!hit) continue;
        EXPECT_LE(h.mRayDist, want + 1e-3);
        EXPECT_GE(h.mRayDist, want - 1.0 / kSteps - slack);
        ++hits;
    }
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
}

} // namespace
