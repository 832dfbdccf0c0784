// Triangle overlap tests, against an exact separating-axis reference in
// double precision for boxes and triangles.
#include "engine/collision/KxTriangleTest.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using oracle::D3;
using oracle::d3;

// Separating-axis reference for two convex point sets: the given axes, each
// skipped when zero. Returns the smallest gap found (negative: overlap on
// every axis) so that near-touching cases can be left out.
double separation(const std::vector<D3>& a, const std::vector<D3>& b, const std::vector<D3>& axes) {
    double best = -1e300;
    for (const D3& ax : axes) {
        const double l = std::sqrt(oracle::dot(ax, ax));
        if (l < 1e-9) continue;
        double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
        for (const D3& p : a) amin = std::min(amin, oracle::dot(p, ax) / l), amax = std::max(amax, oracle::dot(p, ax) / l);
        for (const D3& p : b) bmin = std::min(bmin, oracle::dot(p, ax) / l), bmax = std::max(bmax, oracle::dot(p, ax) / l);
        best = std::max(best, std::max(bmin - amax, amin - bmax));
    }
    return best;
}

double triangleBoxSeparation(const triangle& t, const aabb& box) {
    const std::vector<D3> tri = {d3(t.p0), d3(t.p1), d3(t.p2)};
    std::vector<D3> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back({(k & 4) ? box.maxpos.x : box.minpos.x, (k & 2) ? box.maxpos.y : box.minpos.y,
                           (k & 1) ? box.maxpos.z : box.minpos.z});
    const D3 e[3] = {tri[1] - tri[0], tri[2] - tri[1], tri[0] - tri[2]};
    const D3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<D3> axes = {unit[0], unit[1], unit[2], oracle::cross(e[0], e[1])};
    for (const D3& u : unit)
        for (const D3& ed : e) axes.push_back(oracle::cross(u, ed));
    return separation(tri, corners, axes);
}

double triangleTriangleSeparation(const triangle& a, const triangle& b) {
    const std::vector<D3> pa = {d3(a.p0), d3(a.p1), d3(a.p2)}, pb = {d3(b.p0), d3(b.p1), d3(b.p2)};
    const D3 ea[3] = {pa[1] - pa[0], pa[2] - pa[1], pa[0] - pa[2]};
    const D3 eb[3] = {pb[1] - pb[0], pb[2] - pb[1], pb[0] - pb[2]};
    const D3 na = oracle::cross(ea[0], ea[1]), nb = oracle::cross(eb[0], eb[1]);
    std::vector<D3> axes = {na, nb};
    for (const D3& x : ea)
        for (const D3& y : eb) axes.push_back(oracle::cross(x, y));
    // Coplanar triangles: the in-plane edge normals separate.
    for (const D3& x : ea) axes.push_back(oracle::cross(na, x));
    for (const D3& y : eb) axes.push_back(oracle::cross(nb, y));
    return separation(pa, pb, axes);
}

TEST(GeometryTriangleOracle, TriangleAgainstBoxes) {
    for (float scale : {1.0f, 100.0f}) {
        oracle::Gen g(scale == 1.0f ? 21 : 22);
        int hits = 0, misses = 0;
        for (int i = 0; i < 4000; ++i) {
            const aabb box = g.box(scale);
            const triangle t = {g.point(scale), g.point(scale), g.point(scale)};
            const double sep = triangleBoxSeparation(t, box);
            if (std::fabs(sep) < 1e-4 * scale) continue;   // touching within rounding
            ASSERT_EQ(testTriangleAABB(t, box), sep < 0) << i;
            (sep < 0 ? hits : misses)++;
        }
        EXPECT_GT(hits, 500);
        EXPECT_GT(misses, 500);
    }
}

TEST(GeometryTriangleOracle, TriangleAgainstTriangles) {
    oracle::Gen g(31);
    int hits = 0, misses = 0;
    for (int i = 0; i < 4000; ++i) {
        const triangle a = {g.point(1), g.point(1), g.point(1)};
        const vector3 o = g.point(0.5f);
        const triangle b = {o, {o.x + g.uni(-1, 1), o.y + g.uni(-1, 1), o.z + g.uni(-1, 1), 0},
                            {o.x + g.uni(-1, 1), o.y + g.uni(-1, 1), o.z + g.uni(-1, 1), 0}};
        const double sep = triangleTriangleSeparation(a, b);
        // The test admits 0.001 of squared slack near edges.
        if (std::fabs(sep) < 0.05) continue;
        ASSERT_EQ(testTriangleTriangle(a, b), sep < 0) << i;
        (sep < 0 ? hits : misses)++;
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
}

TEST(GeometryTriangle, CoplanarCases) {
    const triangle big = {v3(0, 0, 0), v3(10, 0, 0), v3(0, 10, 0)};
    const triangle small = {v3(1, 1, 0), v3(2, 1, 0), v3(1, 2, 0)};
    const triangle smallFlipped = {v3(1, 1, 0), v3(1, 2, 0), v3(2, 1, 0)};
    const triangle apart = {v3(20, 0, 0), v3(21, 0, 0), v3(20, 1, 0)};
    const triangle touching = {v3(5, -3, 0), v3(5, 0, 0), v3(7, -3, 0)};   // an edge of it ends on big
    struct Case {
        const char* what;
        triangle a, b;
        bool hit;
    } cases[] = {
        {"B inside A", big, small, true},
        {"A inside B (mend: A's edges are tested too)", small, big, true},
        {"opposite normals, B inside A (mend)", big, smallFlipped, true},
        {"opposite normals, A inside B (mend)", smallFlipped, big, true},
        {"side by side", big, apart, false},
        {"an edge touches", big, touching, true},
        {"parallel planes", big, {v3(1, 1, 1), v3(2, 1, 1), v3(1, 2, 1)}, false},
    };
    for (const Case& k : cases) EXPECT_EQ(testTriangleTriangle(k.a, k.b), k.hit) << k.what;
    // Crossing each other's planes but side by side.
    const triangle wall = {v3(20, -5, -5), v3(20, 5, -5), v3(20, 0, 5)};
    EXPECT_FALSE(testTriangleTriangle(big, wall));
    const triangle through = {v3(2, 2, -5), v3(2, 2, 5), v3(3, 3, 0)};
    EXPECT_TRUE(testTriangleTriangle(big, through));
}

TEST(GeometryTriangle, PointsLinesAndSegments) {
    const triangle t = {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};
    EXPECT_FALSE(testTrianglePoint(t, v3(1, 1, 0.002f), true, 0.001f));
    EXPECT_TRUE(testTrianglePoint(t, v3(1, 1, 0.0005f), true, 0.001f));
    EXPECT_TRUE(testTrianglePoint(t, v3(1, -0.001f, 0), true, 0.001f));   // outside by less than the tolerance
    EXPECT_FALSE(testTrianglePoint(t, v3(1, -0.1f, 0), true, 0.001f));
    vector3 p;
    float u;
    ASSERT_TRUE(intersectRayTriangle({v3(1, 1, 5), v3(0, 0, -1)}, &p, t, &u));
    EXPECT_FLOAT_EQ(u, 5);
    expectVec(p, 1, 1, 0);
    EXPECT_FALSE(intersectRayTriangle({v3(1, 1, 5), v3(0, 0, 1)}, &p, t, &u));   // pointing away
    EXPECT_FALSE(intersectRayTriangle({v3(1, 1, 5), v3(1, 0, 0)}, &p, t, &u));   // parallel
    ASSERT_TRUE(intersectLineTriangle({v3(1, 1, 5), v3(0, 0, 1)}, &p, t, &u));   // a line runs both ways
    EXPECT_FLOAT_EQ(u, -5);
    // A line in the plane: as the segment's coplanar case, by the edges.
    ASSERT_TRUE(intersectLineTriangle({v3(-5, 1, 0), v3(1, 0, 0)}, &p, t, &u));
    // Edge order p0-p1, p1-p2, p0-p2: the hypotenuse answers before p0-p2.
    EXPECT_NEAR(u, 8, 1e-4f);
    expectVec(p, 3, 1, 0, 1e-4f);
    EXPECT_FALSE(intersectLineTriangle({v3(-5, 9, 0), v3(1, 0, 0)}, &p, t, &u));
    // A segment in the plane crossing an edge hits where it comes within the
    // tolerance of that edge.
    ASSERT_TRUE(intersectSegmentTriangle(linesegment(v3(2, -3, 0), v3(2, 1, 0)), &p, t));
    expectVec(p, 2, 0, 0, 0.05f);
    // A segment in the plane wholly inside: its first end.
    ASSERT_TRUE(intersectSegmentTriangle(linesegment(v3(1, 1, 0), v3(1.5f, 1, 0)), &p, t));
    expectVec(p, 1, 1, 0);
    EXPECT_TRUE(testTriangleSegment(t, linesegment(v3(1, 1, -1), v3(1, 1, 1))));
    EXPECT_FALSE(testTriangleSegment(t, linesegment(v3(5, 5, -1), v3(5, 5, 1))));
}

TEST(GeometryTriangle, SpheresCapsulesAndBoxes) {
    const triangle t = {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};
    // Surface 0.0009 squared units away overlaps.
    EXPECT_TRUE(testTriangleSphere(t, {{1, 1, std::sqrt(1.0f + 0.0009f)}, 1}));
    EXPECT_FALSE(testTriangleSphere(t, {{1, 1, 1.1f}, 1}));
    // A capsule with coinciding ends is a sphere.
    EXPECT_TRUE(testTriangleCapsule(t, {v3(1, 1, 0.9f), v3(1, 1, 0.9f), 1}));
    EXPECT_FALSE(testTriangleCapsule(t, {v3(1, 1, 1.2f), v3(1, 1, 1.2f), 1}));
    EXPECT_TRUE(testTriangleCapsule(t, {v3(-5, 1, 0.5f), v3(5, 1, 0.5f), 0.6f}));
    // A box touching only at a corner overlaps.
    EXPECT_TRUE(testTriangleAABB(t, {v3(4, 0, 0), v3(5, 1, 1)}));
    EXPECT_FALSE(testTriangleAABB(t, {v3(4.01f, 0, 0), v3(5, 1, 1)}));
    obb o;
    o.coord = fromRows({0.70710678f, 0.70710678f, 0, 0, -0.70710678f, 0.70710678f, 0, 0, 0, 0, 1, 0, 5, 5, 0, 1});
    o.extent = v3(1, 1, 1);
    EXPECT_FALSE(testTriangleOBB(t, o));   // its near corner stops short of the hypotenuse
    o.extent = v3(4.5f, 1, 1);   // reaches past the hypotenuse, 4.24 away
    EXPECT_TRUE(testTriangleOBB(t, o));
}

} // namespace
