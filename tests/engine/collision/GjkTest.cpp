// The GJK queries against closed forms (gjk_golden.py beside this file),
// against the contact tests of the built-in shapes and point clouds, and
// the overlap loop with its fixed-point exit against the loop without it.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxEpa.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/collision/KxOverlapTest.h"
#include "tests/engine/collision/ConvexCloud.h"
#include "tests/engine/collision/GjkReference.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

#include "tests/engine/collision/gjk_golden.inc"

// Rows are the box axes: the turn of angle about axis (row vectors).
obb obbOf(const double* centre, const double* extent, const double* axis, double angle) {
    // The axis may have any length but zero, since it is divided by its own length here. A caller
    // that wants no turn still has to pass a real axis, with angle 0.
    const double l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double x = axis[0] / l, y = axis[1] / l, z = axis[2] / l, c = std::cos(angle), s = std::sin(angle);
    // The usual axis-angle matrix, transposed for row vectors. For axis (0, 0, 1) and 90 degrees,
    // c = 0 and s = 1, so row 0 is (0, 1, 0): the box's local x axis lies along world +y.
    const double r[3][3] = {{c + x * x * (1 - c), x * y * (1 - c) + z * s, x * z * (1 - c) - y * s},
                            {y * x * (1 - c) - z * s, c + y * y * (1 - c), y * z * (1 - c) + x * s},
                            {z * x * (1 - c) + y * s, z * y * (1 - c) - x * s, c + z * z * (1 - c)}};
    obb o;
    for (int i = 0; i < 3; ++i) {
        // Everything up to here is in double; rounding to float happens once per entry, so the
        // golden values are not blurred by the setup.
        for (int j = 0; j < 3; ++j) o.coord.m[i][j] = float(r[i][j]);
        // The last column stays 0 and the centre goes into the last row, where row vectors take
        // their translation.
        o.coord.m[i][3] = 0.0f;
        o.coord.m[3][i] = float(centre[i]);
    }
    o.coord.m[3][3] = 1.0f;
    // Extents are half lengths along each box axis, not full sizes.
    o.extent = v3at(extent);
    return o;
}

double dist(const vector3& a, const vector3& b) {
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                     double(a.z - b.z) * (a.z - b.z));
}

// The tolerance is relative for large values and absolute below 1. With rel = 1e-4, a wanted 200
// may be off by 0.02, while a wanted 0.01 may still be off by 1e-4; a purely relative bound would
// vanish near zero.
void expectNearRel(double got, double want, double rel, const char* what) {
    EXPECT_NEAR(got, want, rel * std::fmax(1.0, std::fabs(want))) << what;
}

// Row layout: centre and radius of A (0-3), centre and radius of B (4-7), signed gap (8, negative
// when overlapping), closest point on A (9-11) and on B (12-14). Rows need a non-zero gap, because
// the depth branch below scales its tolerance by the depth.
TEST(Gjk, SpherePairsClosedForms) {
    for (const auto& row : kSpherePairs) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - kSpherePairs));
        const double gap = row[8];
        // Margin 0 on both spheres, so that the answer is decided by the bare surfaces. The
        // default margins would turn every gap below 0.08 into a hit.
        const KxGeomSphere a = sphereShape(v3at(row), float(row[3]), 0.0f);
        const KxGeomSphere b = sphereShape(v3at(row + 4), float(row[7]), 0.0f);
        KxCollisionGjk gjk;
        // One solver serves all queries of the row, so a query must not depend on what the
        // previous one left behind.
        EXPECT_EQ(gjk.isHit(&a, &b), gap < 0);
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        const bool hit = gjk.isHitInfo(&a, &b, &ra, &rb);
        EXPECT_EQ(hit, gap < 0);
        EXPECT_EQ(ra.mHit, gap < 0);
        if (gap > 0) {
            // Closest points and distance within 1e-4 relative; normals from
            // each shape toward the other.
            expectNearRel(ra.mSeparation, gap, 1e-4, "separation");
            expectNearRel(rb.mSeparation, gap, 1e-4, "separation B");
            for (int i = 0; i < 3; ++i) {
                // Reads x, y and z by index, which relies on the three floats lying next to each
                // other in the vector.
                expectNearRel((&ra.mPos.x)[i], row[9 + i], 1e-4, "point on A");
                expectNearRel((&rb.mPos.x)[i], row[12 + i], 1e-4, "point on B");
            }
            // From A's centre to B's. Only the sign against it is checked here: A's normal must
            // point along it, B's against it.
            const vector3 ab = v3(row[4] - row[0], row[5] - row[1], row[6] - row[2]);
            EXPECT_GT(ra.mNormal.x * ab.x + ra.mNormal.y * ab.y + ra.mNormal.z * ab.z, 0.0f);
            EXPECT_LT(rb.mNormal.x * ab.x + rb.mNormal.y * ab.y + rb.mNormal.z * ab.z, 0.0f);
            // getClosestPoints agrees.
            KxHitInfo ca = freshHitInfo(), cb = freshHitInfo();
            EXPECT_FALSE(gjk.getClosestPoints(&a, &b, v3(0, 0, 0), v3(0, 0, 0), &ca, &cb));
            expectNearRel(ca.mSeparation, gap, 1e-4, "closest points");
            // Its witness points come from the last simplex's segments.
            EXPECT_NEAR(dist(ca.mPos, v3at(row + 9)), 0.0, 5e-3);
        } else {
            // 32 steps on a curved surface: the depth within 5 percent.
            const double depth = -gap;
            // Penetration is reported as a negative separation, the same for both records. A gap
            // of -0.5 wants -0.5 back, give or take 0.025.
            EXPECT_NEAR(-ra.mSeparation, depth, 0.05 * depth);
            EXPECT_EQ(ra.mSeparation, rb.mSeparation);
            const vector3 ab = v3(row[4] - row[0], row[5] - row[1], row[6] - row[2]);
            const double l = std::sqrt(double(ab.x) * ab.x + double(ab.y) * ab.y + double(ab.z) * ab.z);
            const double cosine = (ra.mNormal.x * ab.x + ra.mNormal.y * ab.y + ra.mNormal.z * ab.z) / l;
            // With a unit normal, a cosine above 0.99 keeps it within about 8 degrees of the line
            // of centres. The centres must differ, or l would be 0.
            EXPECT_GT(cosine, 0.99);
            expectVec(rb.mNormal, -ra.mNormal.x, -ra.mNormal.y, -ra.mNormal.z);
        }
    }
}

// Row layout: least and greatest corner of A (0-5), the same for B (6-11), distance (12). The
// table holds no closest points, because boxes with facing sides have many equally near pairs.
TEST(Gjk, BoxesApartClosedForms) {
    for (const auto& row : kBoxesApart) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - kBoxesApart));
        KxGeomAABB a(v3at(row), v3at(row + 3)), b(v3at(row + 6), v3at(row + 9));
        a.setMargin(0.0f);
        b.setMargin(0.0f);
        KxCollisionGjk gjk;
        EXPECT_FALSE(gjk.isHit(&a, &b));
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        EXPECT_FALSE(gjk.isHitInfo(&a, &b, &ra, &rb));
        expectNearRel(ra.mSeparation, row[12], 1e-4, "distance");
        // This and the bounds below together prove the answer without naming a point: two points
        // that lie on their boxes and are exactly the distance apart are a nearest pair, whichever
        // pair was picked.
        expectNearRel(dist(ra.mPos, rb.mPos), row[12], 1e-4, "points apart");
        // The points lie on their boxes.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE((&ra.mPos.x)[i], row[i] - 1e-4);
            EXPECT_LE((&ra.mPos.x)[i], row[3 + i] + 1e-4);
            EXPECT_GE((&rb.mPos.x)[i], row[6 + i] - 1e-4);
            EXPECT_LE((&rb.mPos.x)[i], row[9 + i] + 1e-4);
        }
    }
}

// Row layout: centre, half extents, turn axis and angle of A (0-9), the same for B (10-19), and
// the depth as a positive number (20).
TEST(Gjk, OverlappingBoxesLeastOverlapAxis) {
    for (const auto& row : kBoxesOverlap) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - kBoxesOverlap));
        KxGeomOBB a(obbOf(row, row + 3, row + 6, row[9])), b(obbOf(row + 10, row + 13, row + 16, row[19]));
        a.setMargin(0.0f);
        b.setMargin(0.0f);
        KxCollisionGjk gjk;
        EXPECT_TRUE(gjk.isHit(&a, &b));
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        EXPECT_TRUE(gjk.isHitInfo(&a, &b, &ra, &rb));
        // Flat faces: the depth within 1e-3 relative.
        expectNearRel(-ra.mSeparation, row[20], 1e-3, "depth");
        EXPECT_EQ(ra.mSeparation, rb.mSeparation);
    }
}

// Point rows: the point (0-2), the triangle's corners (3-11), the distance (12), the closest point
// on the triangle (13-15). Segment rows: the segment (0-5), the corners (6-14), the distance (15).
TEST(Gjk, PointsAndSegmentsToTriangles) {
    for (const auto& row : kPointTriangle) {
        SCOPED_TRACE(testing::Message() << "point row " << (&row - kPointTriangle));
        // A sphere of radius 0 and margin 0 stands for a point: its support is its centre in every
        // direction.
        const KxGeomSphere p = sphereShape(v3at(row), 0.0f, 0.0f);
        KxGeomTriangle t;
        t.mTriangle = {v3at(row + 3), v3at(row + 6), v3at(row + 9)};
        t.setMargin(0.0f);
        KxCollisionGjk gjk;
        KxHitInfo rp = freshHitInfo(), rt = freshHitInfo();
        EXPECT_FALSE(gjk.isHitInfo(&p, &t, &rp, &rt));
        expectNearRel(rp.mSeparation, row[12], 1e-4, "distance");
        // The point can be compared directly, since a convex shape has exactly one point nearest
        // to a given point.
        for (int i = 0; i < 3; ++i) expectNearRel((&rt.mPos.x)[i], row[13 + i], 1e-4, "closest point");
    }
    for (const auto& row : kSegmentTriangle) {
        SCOPED_TRACE(testing::Message() << "segment row " << (&row - kSegmentTriangle));
        KxGeomLineSegment s;
        s.mLineSegment = linesegment(v3at(row), v3at(row + 3));
        s.setMargin(0.0f);
        KxGeomTriangle t;
        t.mTriangle = {v3at(row + 6), v3at(row + 9), v3at(row + 12)};
        t.setMargin(0.0f);
        KxCollisionGjk gjk;
        KxHitInfo rs = freshHitInfo(), rt = freshHitInfo();
        EXPECT_FALSE(gjk.isHitInfo(&s, &t, &rs, &rt));
        expectNearRel(rs.mSeparation, row[15], 1e-4, "distance");
        // Only the distance between the points is compared. A segment parallel to the triangle has
        // no single closest pair.
        expectNearRel(dist(rs.mPos, rt.mPos), row[15], 1e-4, "points apart");
    }
}

TEST(Gjk, DefaultMarginsInflateTheDifference) {
    // Both margins (0.04 each) count: cores 0.07 apart overlap, 0.09 apart
    // do not; without margins neither does.
    for (const double gap : {0.07, 0.09}) {
        for (const float margin : {0.0f, 0.04f}) {
            SCOPED_TRACE(testing::Message() << "gap " << gap << " margin " << margin);
            const KxGeomSphere a = sphereShape(v3(0, 0, 0), 1.0f, margin);
            // Radii of 1 and centres 2 + gap apart leave exactly gap between the surfaces; the
            // boxes below have the same gap between their faces at x = 1 and x = 1 + gap.
            const KxGeomSphere b = sphereShape(v3(2.0 + gap, 0, 0), 1.0f, margin);
            KxGeomAABB c(v3(-1, -1, -1), v3(1, 1, 1)), d(v3(1 + gap, -1, -1), v3(3 + gap, 1, 1));
            c.setMargin(margin);
            d.setMargin(margin);
            // 0.08 is the sum of the two margins. Only the combination of gap 0.07 and margin 0.04
            // is a hit; the other three miss.
            const bool expect = margin > 0 && gap < 0.08;
            KxCollisionGjk gjk;
            EXPECT_EQ(gjk.isHit(&a, &b), expect);
            EXPECT_EQ(gjk.isHit(&c, &d), expect);
            KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
            EXPECT_EQ(gjk.isHitInfo(&c, &d, &ra, &rb), expect);
            if (!expect) {
                // Separations are those of the cores.
                EXPECT_NEAR(ra.mSeparation, gap, 1e-4);
            }
        }
    }
    // Deep pairs: the contact points stay on the cores, so the depth is the
    // cores' with or without margins.
    for (const auto& row : kBoxesOverlap) {
        // The same rows as in the least overlap test, but setMargin is not called, so the default
        // margins stay on.
        KxGeomOBB a(obbOf(row, row + 3, row + 6, row[9])), b(obbOf(row + 10, row + 13, row + 16, row[19]));
        KxCollisionGjk gjk;
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        EXPECT_TRUE(gjk.isHitInfo(&a, &b, &ra, &rb));
        expectNearRel(-ra.mSeparation, row[20], 1e-3, "depth with margins");
    }
}

TEST(Gjk, TypeRecordsCreateDefaultSolvers) {
    // The record hands back a new object that the caller owns. It is deleted through KxObject,
    // which relies on a virtual destructor there.
    KxObject* o = KxCollisionGjk::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    auto* g = static_cast<KxCollisionGjk*>(o);
    // The tolerance bounds a squared length, as the loop in GjkReference.h shows: FLT_EPSILON,
    // about 1.2e-7, stands for a distance of about 3.5e-4.
    EXPECT_EQ(g->mTolerance, FLT_EPSILON);
    EXPECT_EQ(g->mIterationLimit, 64u);
    EXPECT_EQ(g->mReserved[0], 0u);
    expectVec(g->mReservedDir, 0, 0, 1);
    delete o;
    KxObject* e = KxCollisionEpa::DTI.newInstance();
    ASSERT_NE(e, nullptr);
    // A new solver starts with no faces and holds no memory block.
    EXPECT_EQ(static_cast<KxCollisionEpa*>(e)->getFaceCount(), 0u);
    EXPECT_EQ(static_cast<KxCollisionEpa*>(e)->block.block, nullptr);
    delete e;
}

TEST(Gjk, EdgeCases) {
    const KxGeomSphere a = sphereShape(v3(0, 0, 0), 1.0f, 0.0f);
    const KxGeomSphere same = sphereShape(v3(0, 0, 0), 0.5f, 0.0f);
    KxCollisionGjk gjk;
    // Coincident centres: the first direction falls back to +x.
    EXPECT_TRUE(gjk.isHit(&a, &same));
    KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
    EXPECT_TRUE(gjk.isHitInfo(&a, &same, &ra, &rb));
    // Only finiteness is asked for. Around a shared centre every direction is equally deep, so no
    // normal is the right one, but a division by a zero length would show up here.
    EXPECT_TRUE(std::isfinite(ra.mSeparation));
    // Centres symmetric about the origin for the overlap query.
    const KxGeomSphere l = sphereShape(v3(-3, 0, 0), 1.0f, 0.0f), r = sphereShape(v3(3, 0, 0), 1.0f, 0.0f);
    // The reference loop starts from the sum of the centres, which is 0 here although the spheres
    // are 4 apart. The fallback direction must therefore not be taken as a sign of overlap.
    EXPECT_FALSE(gjk.isHit(&l, &r));
    // Overlap with no record: true.
    const KxGeomSphere near = sphereShape(v3(1.5, 0, 0), 1.0f, 0.0f);
    EXPECT_TRUE(gjk.isHitInfo(&a, &near, nullptr, nullptr));
    // An iteration limit of 0 leaves v zero: overlapping by definition.
    KxCollisionGjk none(FLT_EPSILON, 0);
    // The same pair was just reported as a miss. With no iteration run, only the closing length
    // test is left to decide, so a limit has to be at least 1 for the answer to mean anything.
    EXPECT_TRUE(none.isHit(&l, &r));
    // Far apart: getClosestPoints always seeds its simplex.
    const KxGeomSphere far1 = sphereShape(v3(100, 0, 0), 1.0f, 0.0f), far2 = sphereShape(v3(200, 5, 0), 2.0f, 0.0f);
    KxHitInfo fa = freshHitInfo(), fb = freshHitInfo();
    EXPECT_FALSE(gjk.getClosestPoints(&far1, &far2, v3(0, 0, 0), v3(0, 0, 0), &fa, &fb));
    // The centres are (100, 5, 0) apart, about 100.125; less the radii 1 and 2 that leaves about
    // 97.125.
    EXPECT_NEAR(fa.mSeparation, std::sqrt(100.0 * 100 + 25) - 3, 1e-3);
    // An empty simplex yields witness points at the origin, so a point far from it shows that the
    // simplex was filled.
    EXPECT_GT(dist(fa.mPos, v3(0, 0, 0)), 50.0);
    // Offsets move the shapes.
    EXPECT_FALSE(gjk.getClosestPoints(&far1, &far2, v3(50, 0, 0), v3(0, 0, 0), &fa, &fb));
    // The offset brings the first centre to x = 150, so the separation is about 50.249 - 3 =
    // 47.249. The records still held 97.125 from the call before, so this also shows that they are
    // overwritten.
    EXPECT_NEAR(fa.mSeparation, std::sqrt(50.0 * 50 + 25) - 3, 1e-3);
    // The point comes back with the offset applied: the moved centre 150 plus the radius 1 along
    // the line of centres, about 150.995.
    EXPECT_NEAR(fa.mPos.x, 150.0 + 50.0 / std::sqrt(50.0 * 50 + 25), 1e-3);
}

// ---------------------------------------------------------------------------
// Agreement with the contact tests

constexpr double kTriangleBand = 0.0317;

struct Pair {
    std::unique_ptr<KxGeomConvex> a, b;
    bool refHit;
    double refDist;   // < 0 unknown
};

TEST(Gjk, AgreesWithContactTests) {
    // A fixed seed, so a pair number from a failure message leads back to the same pair on the
    // next run.
    oracle::Gen g(1960);
    int agreed = 0, banded = 0;
    double worst[2] = {0.0, 0.0};
    for (int n = 0; n < 4000; ++n) {
        // Margins switch every five pairs while the kind changes with each one, so every kind runs
        // both ways: n = 0 to 4 without margins, n = 5 to 9 with the defaults.
        const int margins = (n / 5) % 2;
        const int kind = n % 5;
        std::unique_ptr<KxGeomConvex> A, B;
        bool ref = false;
        // -1 marks an unknown distance. It lies below the band, so such a pair is still compared
        // for hit or miss but adds nothing to the distance errors.
        double refDist = -1.0;
        float band = 0.08f;   // both default margins
        const float s = 3.0f;
        if (kind == 0) {   // sphere - sphere
            auto a = std::make_unique<KxGeomSphere>(), b = std::make_unique<KxGeomSphere>();
            // Braced lists are evaluated left to right, so the random draws land in the same
            // fields on every compiler.
            a->mSphere = {{g.uni(-s, s), g.uni(-s, s), g.uni(-s, s)}, g.uni(0.2f, 1.5f)};
            b->mSphere = {{g.uni(-s, s), g.uni(-s, s), g.uni(-s, s)}, g.uni(0.2f, 1.5f)};
            KxHitInfo h = freshHitInfo(), h2 = freshHitInfo();
            ref = testSphereSphereInfo(a->mSphere, b->mSphere, &h, &h2);
            refDist = h.mSeparation;
            A = std::move(a), B = std::move(b);
        } else if (kind == 1) {   // capsule - box
            auto a = std::make_unique<KxGeomCapsule>(g.point(s), g.point(s), g.uni(0.2f, 1.0f));
            auto b = std::make_unique<KxGeomAABB>(g.box(s));
            KxHitInfo h = freshHitInfo(), h2 = freshHitInfo();
            // The reference takes the box first while A is the capsule. That does no harm, as only
            // the hit flag and the distance are used and neither depends on the order.
            ref = testAABBCapsuleInfo(b->mAABB, a->mCapsule, &h, &h2);
            refDist = h.mSeparation;
            A = std::move(a), B = std::move(b);
        } else if (kind == 2) {   // capsule - capsule
            auto a = std::make_unique<KxGeomCapsule>(g.point(s), g.point(s), g.uni(0.2f, 1.0f));
            auto b = std::make_unique<KxGeomCapsule>(g.point(s), g.point(s), g.uni(0.2f, 1.0f));
            KxHitInfo h = freshHitInfo(), h2 = freshHitInfo();
            ref = testCapsuleCapsuleInfo(a->mCapsule, b->mCapsule, &h, &h2);
            refDist = h.mSeparation;
            A = std::move(a), B = std::move(b);
        } else if (kind == 3) {   // box cloud - sphere
            const aabb box = g.box(s);
            // The cloud goes through the solver as a general convex shape, while the reference
            // below tests the very box it was made from.
            auto a = std::make_unique<TestConvexCloud>(cloud::box(box.minpos, box.maxpos));
            auto b = std::make_unique<KxGeomSphere>();
            b->mSphere = {{g.uni(-s, s), g.uni(-s, s), g.uni(-s, s)}, g.uni(0.2f, 1.5f)};
            KxHitInfo h = freshHitInfo(), h2 = freshHitInfo();
            ref = testSphereAABBInfo(b->mSphere, box, &h, &h2);
            refDist = h.mSeparation;
            A = std::move(a), B = std::move(b);
        } else {   // box cloud - box
            const aabb ba = g.box(s), bb = g.box(s);
            auto a = std::make_unique<TestConvexCloud>(cloud::box(ba.minpos, ba.maxpos));
            auto b = std::make_unique<KxGeomAABB>(bb);
            // The second box is passed as an oriented box with angle 0: a side from -1 to 3
            // becomes centre 1 and half extent 2. The axis is arbitrary but must not be zero, as
            // obbOf divides by its length. The temporary arrays live until the call returns, so
            // their pointers hold that long.
            ref = testAABBOBB(ba, obbOf(std::array<double, 3>{(bb.minpos.x + bb.maxpos.x) * 0.5,
                                                               (bb.minpos.y + bb.maxpos.y) * 0.5,
                                                               (bb.minpos.z + bb.maxpos.z) * 0.5}
                                            .data(),
                                        std::array<double, 3>{(bb.maxpos.x - bb.minpos.x) * 0.5,
                                                              (bb.maxpos.y - bb.minpos.y) * 0.5,
                                                              (bb.maxpos.z - bb.minpos.z) * 0.5}
                                            .data(),
                                        std::array<double, 3>{0, 1, 0}.data(), 0.0));
            // The gap along each axis, 0 where the two ranges overlap. Gaps of 3, 4 and 0 give a
            // distance of 5.
            double gx = std::fmax(0.0, std::fmax(bb.minpos.x - ba.maxpos.x, ba.minpos.x - bb.maxpos.x));
            double gy = std::fmax(0.0, std::fmax(bb.minpos.y - ba.maxpos.y, ba.minpos.y - bb.maxpos.y));
            double gz = std::fmax(0.0, std::fmax(bb.minpos.z - ba.maxpos.z, ba.minpos.z - bb.maxpos.z));
            // The box test gives no depth, so every overlapping pair of this kind carries -1 and
            // is never put in the band.
            refDist = ref ? -1.0 : std::sqrt(gx * gx + gy * gy + gz * gz);
            A = std::move(a), B = std::move(b);
        }
        // Must come before the queries, and the band has to follow: without margins there is no
        // zone in which the inflated shapes touch and the bare ones do not.
        if (!margins) {
            A->setMargin(0.0f);
            B->setMargin(0.0f);
            band = 0.0f;
        }
        KxCollisionGjk gjk;
        const bool hit = gjk.isHit(A.get(), B.get());
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        const bool hitInfo = gjk.isHitInfo(A.get(), B.get(), &ra, &rb);
        SCOPED_TRACE(testing::Message() << "pair " << n << " kind " << kind << " ref " << ref << " dist " << refDist);
        // The band: both margins outside, and the 0.0316 within which the
        // simplex's triangle test takes a point as on its face (such a point
        // is dropped, and the loop stalls on the near side) both ways.
        if (refDist > -kTriangleBand && refDist < band + kTriangleBand) {
            // With default margins this skips reference distances from -0.0317 to 0.1117, without
            // margins from -0.0317 to 0.0317.
            ++banded;   // inside the margin band either answer is sound
            continue;
        }
        EXPECT_EQ(hit, ref);
        // A negative separation counts as a hit as well as the return value does.
        EXPECT_EQ(hitInfo || (ra.mSeparation < 0), ref);
        if (!ref && refDist > 0) {
            const double scale = std::fmax(1.0, refDist);
            // Errors are relative above distance 1 and absolute below it. Slot 0 belongs to
            // isHitInfo, slot 1 to getClosestPoints.
            worst[0] = std::fmax(worst[0], std::fabs(ra.mSeparation - refDist) / scale);
            KxHitInfo ca = freshHitInfo(), cb = freshHitInfo();
            gjk.getClosestPoints(A.get(), B.get(), v3(0, 0, 0), v3(0, 0, 0), &ca, &cb);
            worst[1] = std::fmax(worst[1], std::fabs(ca.mSeparation - refDist) / scale);
        }
        // Counts the pairs compared outside the band, whether or not they matched: a failed EXPECT
        // does not leave the loop.
        ++agreed;
    }
    std::printf("worst separation error: %.6f isHitInfo, %.6f getClosestPoints\n", worst[0], worst[1]);
    // On curved shapes isHitInfo's loop ends at the repeat test (support
    // points within 0.0316 of the last, twice running) before the distance
    // has converged, and both queries take their witness points from the
    // closest features of the last simplex's support segments and
    // triangles, chords of the surface: both read long by up to a few
    // hundredths (flat shapes are exact, see the closed forms).
    EXPECT_LT(worst[0], 2.5e-2);
    EXPECT_LT(worst[1], 2.5e-2);
    // Keeps the test from passing by skipping: at least 2501 of the 4000 pairs must have been
    // compared, and the band must have been reached at least once.
    EXPECT_GT(agreed, 2500);
    EXPECT_GT(banded, 0);
}

// ---------------------------------------------------------------------------
// The overlap loop's fixed-point exit

TEST(Gjk, FixedPointExitAnswersAsTheFullLoop) {
    // Two seeded engines, one handed to the cloud builder and one for sizes and places, so the run
    // is repeatable.
    std::mt19937 rng(1960);
    oracle::Gen g(1961);
    int touching = 0, apart = 0, overlapping = 0;
    for (int n = 0; n < 3000; ++n) {
        const vector3 ca = g.point(2.0f);
        TestConvexCloud a(cloud::ellipsoid(rng, 24, g.uni(0.5f, 2), g.uni(0.5f, 2), g.uni(0.5f, 2), ca));
        std::unique_ptr<KxGeomConvex> b;
        if (n % 3 == 0) {
            // A box exactly touching a sphere cloud's bounding box face, or
            // just short of it / past it.
            aabb box;
            a.getAABB(box);
            // The index is (n / 3) % 3: n = 0 touches exactly, n = 3 leaves a gap of 1e-3, n = 6
            // goes 1e-3 past the face, n = 9 starts over. These borderline cases are where leaving
            // the loop early is most likely to change an answer.
            const float off = std::array<float, 3>{0.0f, 1e-3f, -1e-3f}[n / 3 % 3];
            b = std::make_unique<KxGeomAABB>(v3(box.maxpos.x + off, box.minpos.y, box.minpos.z),
                                             v3(box.maxpos.x + off + 1, box.maxpos.y, box.maxpos.z));
        } else {
            b = std::make_unique<TestConvexCloud>(
                cloud::ellipsoid(rng, 24, g.uni(0.5f, 2), g.uni(0.5f, 2), g.uni(0.5f, 2), g.point(4.0f)));
        }
        // Odd pairs run without margins, even ones with the defaults. As 2 and 3 share no factor,
        // the touching boxes and the cloud pairs each get both.
        if (n % 2) {
            a.setMargin(0.0f);
            b->setMargin(0.0f);
        }
        // A solver each, because the loop works in the solver's own mSimplex; with a shared one,
        // one run could see what the other left.
        KxCollisionGjk ours, full;
        const bool want = referenceOverlap(full, &a, b.get());
        // No band is skipped here: both sides walk the same steps, so even touching pairs must
        // agree exactly. The first mismatch ends the test and names its pair.
        ASSERT_EQ(ours.isHit(&a, b.get()), want) << "pair " << n;
        (want ? overlapping : apart)++;
        touching += n % 3 == 0;
    }
    // Both answers must occur often, or a loop that always gave the same one could pass.
    EXPECT_GT(overlapping, 300);
    EXPECT_GT(apart, 300);
}

} // namespace
