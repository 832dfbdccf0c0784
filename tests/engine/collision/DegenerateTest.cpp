// Degenerate input through every function of the geometry layer: points for
// segments, zero directions, triangles without area, boxes without size.
// No output may be a NaN or an infinity.
#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPlaneCut.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleTest.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// The argument is evaluated once and its text printed on failure, so a whole call can stand inside
// it. EXPECT rather than ASSERT lets the remaining combinations run after a failure.
#define FINITE(x) EXPECT_TRUE(ok(x)) << #x

// The lists are crossed with one another, so a degenerate shape meets both ordinary and degenerate
// partners. A routine that gives no float, such as testAABBPlane, only has to return.
TEST(GeometryDegenerate, NoNaNOrInfinityAnywhere) {
    const std::vector<linesegment> segments = {
        linesegment(v3(1, 2, 3), v3(1, 2, 3)),
        linesegment(v3(1, 2, 3), v3(1, 2, 3.0001f)),   // below the degenerate length
        linesegment(v3(0, 0, 0), v3(0, 0, 0)),
        linesegment(v3(-1, 0.5f, 0), v3(2, 0.5f, 0)),  // an ordinary one, paired with degenerate others
    };
    const std::vector<triangle> triangles = {
        {v3(0, 0, 0), v3(0, 0, 0), v3(0, 0, 0)},
        {v3(0, 0, 0), v3(1, 1, 1), v3(2, 2, 2)},       // collinear
        {v3(0, 0, 0), v3(1, 0, 0), v3(1, 0, 0)},       // two corners equal
        {v3(0, 0, 0), v3(4, 0, 0), v3(2, 1e-6f, 0)},   // a needle
        {v3(0, 0, 0), v3(1e-4f, 0, 0), v3(0, 1e-4f, 0)},   // small but valid
    };
    // 1e-9 is not zero, yet its squared length is about 1e-18, so a check against exact zero would
    // let it through to a division.
    const std::vector<vector3> dirs = {v3(0, 0, 0), v3(1, 0, 0), v3(1e-9f, 0, 0)};
    const std::vector<aabb> boxes = {{v3(1, 1, 1), v3(1, 1, 1)}, {v3(-1, -1, -1), v3(1, 1, 1)}};
    // With normal . p + dist = 0, the first plane holds every point and the second none. The third
    // is y = 0.5, in which the last segment lies.
    const std::vector<Plane> planes = {{{0, 0, 0}, 0}, {{0, 0, 0}, 1}, {{0, 1, 0}, -0.5f}};
    // Several coincide with other inputs: the origin with triangle corners, (1, 2, 3) with the
    // first segment, (2, 1e-6, 0) with the needle's tip. Distances of exactly zero therefore
    // occur.
    const std::vector<vector3> points = {v3(0, 0, 0), v3(1, 2, 3), v3(2, 1e-6f, 0), v3(-3, 0.5f, 7)};

    // Reused as outputs throughout. They start finite, so a routine that leaves one unwritten is
    // not reported for it.
    float a = 0, b = 0;
    vector3 q, r;
    KxHitInfo h1, h2;
    for (const linesegment& s : segments)
        for (const linesegment& t : segments) {
            FINITE(distSqSegmentSegment(s, t, &a, &b));
            FINITE(a);
            FINITE(b);
        }
    for (const linesegment& s : segments)
        for (const vector3& p : points) {
            FINITE(distSqPointSegment(p, s, &a));
            FINITE(a);
            FINITE(closestPointPointSegment(p, s, &q, &r, &a));
            FINITE(q);
            FINITE(r);
            FINITE(computeSegmentPointOffset(s, p));
        }
    for (const vector3& d : dirs)
        for (const vector3& p : points) {
            const line l = {p, d};
            const ray y = {p, d};
            FINITE(distSqPointLine(points[1], l, &a));
            FINITE(distSqPointRay(points[1], y, &a));
            // Both lines take the same d, so they are parallel or, for a zero d, two points.
            // Parallel lines have no single closest pair, and the usual solution would divide by a
            // zero determinant.
            FINITE(distSqLineLine(l, {points[2], d}, &a, &b));
            FINITE(a);
            FINITE(b);
            FINITE(distSqLineRay(l, y, &a, &b));
            FINITE(distSqRayRay(y, {points[3], d}, &a));
            FINITE(a);
            for (const linesegment& s : segments) {
                FINITE(distSqSegmentLine(s, l, &a, &b));
                FINITE(a);
                FINITE(b);
                FINITE(distSqRaySegment(y, s, &a, &b));
                FINITE(a);
                FINITE(b);
            }
            for (const aabb& box : boxes) {
                // Reset so that a miss which writes nothing is checked as 0 and not as a value
                // left by an earlier call.
                a = 0;
                testLineAABB(l, box, &a);
                FINITE(a);
                testRayAABB(y, box, &a);
                FINITE(a);
                FINITE(distSqLineAABB(l, &a, box));
                FINITE(a);
                FINITE(distSqAABBRay(box, y, &a));
                FINITE(a);
                h1 = KxHitInfo(v3(0, 0, 0), v3(0, 0, 0), 0, 0, false);
                castRayAABB(y, box, &h1, &a);
                FINITE(h1.mPos);
                FINITE(h1.mNormal);
            }
            for (const Plane& pl : planes) {
                h1 = KxHitInfo(v3(0, 0, 0), v3(0, 0, 0), 0, 0, false);
                castRayPlane(y, pl, &h1, &a);
                FINITE(h1.mPos);
            }
            for (const triangle& t : triangles) {
                a = 0;
                q = v3(0, 0, 0);
                intersectLineTriangle(l, &q, t, &a);
                FINITE(q);
                intersectRayTriangle(y, &q, t, &a);
                FINITE(q);
            }
        }
    for (const aabb& box : boxes) {
        for (const vector3& p : points) {
            FINITE(closestPointAABBPoint(box, p, &q));
            FINITE(q);
        }
        for (const linesegment& s : segments) {
            a = 0;
            testSegmentAABB(s, box, &a);
            FINITE(a);
            FINITE(distSqAABBSegment(box, s, &a));
            FINITE(a);
        }
        for (const Plane& pl : planes) testAABBPlane(box, pl);
    }
    obb flat;
    // Rows 0 to 2, the axes, are all zero and row 3 is the centre (1, 2, 3). Normalising such an
    // axis would divide by zero.
    flat.coord = fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1});
    flat.extent = v3(0, 0, 0);
    FINITE(closestPointOBBPoint(flat, points[3], &q));
    FINITE(q);
    // A plane crosses at most the six faces of a box, one segment per face, so six entries are
    // enough.
    linesegment slices[6];
    for (const Plane& pl : planes) {
        const int n = sliceOBBWithPlane(flat, pl, slices);
        for (int i = 0; i < n; ++i) {
            FINITE(slices[i].p0);
            FINITE(slices[i].p1);
        }
        for (const linesegment& s : segments) {
            a = 0;
            testSegmentPlane(s, pl, &a, FLT_EPSILON);
            h1 = h2 = KxHitInfo(v3(0, 0, 0), v3(0, 0, 0), 0, 0, false);
            castSegmentPlane(s, pl, &a, &h1, &h2);
            FINITE(h1.mPos);
            FINITE(h2.mPos);
            q = v3(0, 0, 0);
            intersectSegmentDisc(pl, s, &a, points[0], 0, &q, FLT_EPSILON);
            FINITE(q);
            testDiscSegment(points[0], s, pl, 1);
        }
        // Three equal corners leave no area and no edge. Clipping a convex polygon by one plane
        // adds at most one corner, so eight entries hold the result.
        vector3 poly[3] = {points[0], points[0], points[0]}, out[8];
        float dist[8];
        int count = 0;
        clipPolygonByPlane(poly, 3, pl, out, dist, &count);
        for (int i = 0; i < count; ++i) {
            FINITE(out[i]);
            FINITE(dist[i]);
        }
    }
    for (const triangle& t : triangles) {
        for (const vector3& p : points) {
            float u = 0, v = 0, w = 0;
            getTriangleBarycentric(t, p, &u, &v, &w);
            FINITE(u);
            FINITE(v);
            FINITE(w);
            getTrianglePointRegion(t, p);
            FINITE(distSqPointTriangle(p, t));
            testTrianglePoint(t, p, true, 0.001f);
            // Radius 0 turns the sphere into the point p, as it turns the capsule below into its
            // segment.
            testTriangleSphere(t, {{p.x, p.y, p.z}, 0});
        }
        for (const linesegment& s : segments) {
            FINITE(distSqTriangleSegment(t, s, &a));
            FINITE(a);
            q = v3(0, 0, 0);
            intersectSegmentTriangle(s, &q, t);
            FINITE(q);
            testTriangleCapsule(t, {s.p0, s.p1, 0});
        }
        for (const aabb& box : boxes) testTriangleAABB(t, box);
        testTriangleOBB(t, flat);
        for (const triangle& u : triangles) testTriangleTriangle(t, u);
        sphere s;
        t.getSphere(s);
        FINITE(s.r);
        FINITE(s.pos.x);
    }
    // Shapes: supports with a zero direction, bounds of empty shapes.
    KxGeomCapsule cap(v3(1, 1, 1), v3(1, 1, 1), 0);
    KxGeomCylinder cyl;
    cyl.mCylinder = cylinder(v3(1, 1, 1), v3(1, 1, 1), 0);
    KxGeomTriangle tri;
    tri.mTriangle = triangles[0];
    KxGeomOBB ob;
    ob.mOBB = flat;
    KxGeomLineSegment seg;
    seg.mLineSegment = segments[0];
    KxGeomSphere sp;
    sp.mSphere = {{0, 0, 0}, 0};
    // The list type is spelled out because the six pointers are of different classes and it could
    // not be deduced from them.
    for (KxGeomConvex* g : std::initializer_list<KxGeomConvex*>{&cap, &cyl, &tri, &ob, &seg, &sp}) {
        for (const vector3& d : dirs) {
            FINITE(*g->getSupport(q, d));
            FINITE(*g->getSupportMargin(q, d));
        }
        aabb box;
        sphere s;
        g->getAABB(box);
        g->getSphere(s);
        FINITE(box.minpos);
        FINITE(s.r);
    }
}

TEST(GeometryDegenerate, PolicyResults) {
    // A segment shorter than the degenerate length measures as its p0.
    const linesegment p(v3(1, 0, 0), v3(1, 0, 1e-4f));
    // The -1 lets the exact zero below show that a was written. Since p counts as (1, 0, 0), the
    // nearest point is (1, 3, 0) and the result 9. b is a length from p0, 1.0, not the fraction
    // 0.5.
    float a = -1, b = -1;
    EXPECT_FLOAT_EQ(distSqSegmentSegment(p, linesegment(v3(0, 3, 0), v3(2, 3, 0)), &a, &b), 9.0f);
    EXPECT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    // From p0 the distance is 2, squared 4. From the far end it would be 1.9999, squared 3.9996,
    // which the comparison rejects.
    EXPECT_FLOAT_EQ(distSqPointSegment(v3(1, 0, 2), p, &a), 4.0f);
    EXPECT_EQ(a, 0.0f);
    // A collinear triangle measures as its edges.
    const triangle line3 = {v3(0, 0, 0), v3(2, 0, 0), v3(4, 0, 0)};
    // The nearest point is (3, 0, 0) here and the end (4, 0, 0) in the next check, both 2 away.
    EXPECT_FLOAT_EQ(distSqPointTriangle(v3(3, 2, 0), line3), 4.0f);
    EXPECT_FLOAT_EQ(distSqPointTriangle(v3(6, 0, 0), line3), 4.0f);
    EXPECT_FLOAT_EQ(distSqTriangleSegment(line3, linesegment(v3(1, 1, -1), v3(1, 1, 1)), &a), 1.0f);
    EXPECT_FLOAT_EQ(a, 1.0f);
    float u, v, w;
    // The 5 in y drops out in the projection. x = 3 of 4 gives w = 0.75 and u = 0.25, and the
    // middle corner gets no share.
    EXPECT_EQ(getTriangleBarycentric(line3, v3(3, 5, 0), &u, &v, &w), 0u);   // on the longest edge p0-p2
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(w, 0.75f);
    // A small triangle keeps its face.
    const triangle small = {v3(0, 0, 0), v3(1e-4f, 0, 0), v3(0, 1e-4f, 0)};
    // The point projects inside the face, 3e-5 away, squared 9e-10. Measured to the nearest edge,
    // 2e-5 to the side, it would be 1.3e-9, far outside the tolerance.
    EXPECT_NEAR(distSqPointTriangle(v3(2e-5f, 2e-5f, 3e-5f), small), 9e-10f, 1e-14f);
    EXPECT_FALSE(isNeedleTriangle(small));
    EXPECT_TRUE(isNeedleTriangle(line3));
    // A zero direction becomes +x.
    expectVec(unitOrX(v3(0, 0, 0)), 1, 0, 0);
    expectVec(unitOrX(v3(0, 3, 4)), 0, 0.6f, 0.8f);
}

} // namespace
