/*
 * Checks the collision geometry helpers against values worked out by hand: the 4x4 inverse, planes
 * and triangle normals, the point-in-triangle test, oriented rectangles, small value types and
 * point-to-segment distance. Results that rounding can touch are compared with a tolerance, while
 * copies and degenerate inputs are compared exactly. Many inputs and outputs are filled with odd
 * values first, such as 9 or -1, so that a function which leaves a field alone cannot pass by
 * luck. The tests share no state and can run in any order.
 */
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// With a tolerance of 0, EXPECT_NEAR accepts only an exact match, which is how the singular cases
// use it. The streamed row and column name the element that failed.
void expectIdentity(const matrix44& m, float tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tol) << r << "," << c;
}

// Element (i, j) is row i of a times column j of b. The sums run in double and are rounded to
// float once per element, so the error that the identity checks see comes almost wholly from the
// inverse under test.
matrix44 product(const matrix44& a, const matrix44& b) {
    matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a.m[i][k]) * b.m[k][j];
            r.m[i][j] = static_cast<float>(s);
        }
    return r;
}

// ---------------------------------------------------------------------------
// inverseMatrix44

TEST(GeometryInverse, SingularMatricesGiveTheIdentity) {
    // Three ways to have a zero determinant: no content at all, two proportional rows, and one
    // zero row among otherwise usable ones.
    const matrix44 singular[] = {
        fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 0, 1}),   // row 1 = 2 x row 0
        fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1}),   // flattened z axis
    };
    for (const matrix44& m : singular) {
        // The output starts full of 9s, so an inverse that merely returned early without writing
        // would fail. The identity has to be written for a singular input.
        matrix44 out = fromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        inverseMatrix44(m, &out);
        expectIdentity(out, 0.0f);
    }
}

TEST(GeometryInverse, ScaleAndTranslationByHand) {
    // diag(2, 4, 0.5) then translation (1, 2, 3): the inverse scales by
    // (0.5, 0.25, 2) and translates by -(t x S^-1).
    const matrix44 m = fromRows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1});
    matrix44 inv;
    inverseMatrix44(m, &inv);
    // The translation sits in the last row, as vectors multiply from the left. Its inverse is -(1
    // x 0.5, 2 x 0.25, 3 x 2) = (-0.5, -0.5, -6).
    const matrix44 expected = fromRows({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -0.5f, -0.5f, -6, 1});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(inv.m[r][c], expected.m[r][c]) << r << "," << c;
}

TEST(GeometryInverse, InverseTimesMatrixIsTheIdentity) {
    matrix44 rigid;
    rigid.setEulerXYZ(v3(0.3f, -1.1f, 2.5f), v3(10, -4, 7));
    matrix44 persp;
    persp.setPerspectiveFovRH(0.5f, 200.0f, 0.9f, 1.6f);
    // The third case mirrors one axis, giving a negative determinant (3 x -2 x 0.25 = -1.5). The
    // last two do not have (0, 0, 0, 1) as their fourth column, so a shortcut that inverts only
    // rotation, scale and translation would fail on them.
    const matrix44 cases[] = {
        kIdentityMatrix,
        rigid,
        fromRows({3, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0.25f, 0, -1, 5, 9, 1}),
        fromRows({2, 1, 0, 3, -1, 3, 2, 0, 0.5f, 0, 1, 1, 4, -2, 1, 5}),   // dense, with a projective column
        persp,
    };
    for (const matrix44& m : cases) {
        matrix44 inv;
        inverseMatrix44(m, &inv);
        // In exact arithmetic one product would imply the other. In floats the rounding differs
        // between the two orders, so both are held to the tolerance.
        expectIdentity(product(inv, m), 1e-4f);
        expectIdentity(product(m, inv), 1e-4f);
    }
}

// An inverse that wrote elements of the result while still reading the source would spoil its own
// input here. The dense matrix makes that visible, because nearly all of its elements feed into
// the others.
TEST(GeometryInverse, SourceAndDestinationMayBeTheSameMatrix) {
    matrix44 m = fromRows({2, 1, 0, 3, -1, 3, 2, 0, 0.5f, 0, 1, 1, 4, -2, 1, 5});
    matrix44 separate;
    inverseMatrix44(m, &separate);
    inverseMatrix44(m, &m);
    // Exact equality is meant: the same input has to give the same floats wherever the result is
    // stored.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], separate.m[r][c]);
}

// ---------------------------------------------------------------------------
// Planes, normals and triangles

TEST(GeometryPlane, PlaneFromPoints) {
    // The normal follows (b - a) x (c - a) = (3, 0, 0) x (0, 5, 0) = (0, 0, 15), scaled to unit
    // length. The distance satisfies normal . p + dist = 0, so the plane z = 2 has a dist of -2,
    // not 2.
    const Plane p = planeFromPoints(v3(0, 0, 2), v3(3, 0, 2), v3(0, 5, 2));
    EXPECT_FLOAT_EQ(p.normal.x, 0.0f);
    EXPECT_FLOAT_EQ(p.normal.y, 0.0f);
    EXPECT_FLOAT_EQ(p.normal.z, 1.0f);
    EXPECT_FLOAT_EQ(p.dist, -2.0f);
    // Reversed winding flips the plane.
    const Plane q = planeFromPoints(v3(0, 0, 2), v3(0, 5, 2), v3(3, 0, 2));
    EXPECT_FLOAT_EQ(q.normal.z, -1.0f);
    EXPECT_FLOAT_EQ(q.dist, 2.0f);
}

// The cross product of collinear edges is zero and has no direction to normalise. The result has
// to be plain zeros; a division by the zero length would give NaN, which fails EXPECT_EQ.
TEST(GeometryPlane, CollinearPointsGiveAZeroNormalAndDistance) {
    const Plane p = planeFromPoints(v3(1, 1, 1), v3(2, 2, 2), v3(4, 4, 4));
    EXPECT_EQ(p.normal.x, 0.0f);
    EXPECT_EQ(p.normal.y, 0.0f);
    EXPECT_EQ(p.normal.z, 0.0f);
    EXPECT_EQ(p.dist, 0.0f);
}

TEST(GeometryPlane, TriangleNormalIsUnitAndFollowsTheWinding) {
    // The edges from the first corner are (0, 4, 0) and (0, 0, 4), whose cross product is (16, 0,
    // 0), so a result of 1 also shows that the length was divided out.
    triangle t = {v3(1, 0, 0), v3(1, 4, 0), v3(1, 0, 4)};
    expectVec(getTriangleNormal(t), 1, 0, 0);
    t = {v3(1, 0, 0), v3(1, 0, 4), v3(1, 4, 0)};
    expectVec(getTriangleNormal(t), -1, 0, 0);
    t = {v3(0, 0, 0), v3(1, 1, 1), v3(2, 2, 2)};
    expectVec(getTriangleNormal(t), 0, 0, 0, 0.0f);
}

TEST(GeometryTriangle, PointInTriangle) {
    const vector3 a = v3(0, 0, 0), b = v3(1, 0, 0), c = v3(0, 1, 0);
    const vector3 up = v3(0, 0, 1), down = v3(0, 0, -1);
    // The third edge is x + y = 1: (0.5, 0.5) lies on it and counts as inside, (0.51, 0.5) sums to
    // 1.01 and does not. The point 1e-4 below edge ab appears twice, rejected with no tolerance
    // and accepted with 1e-3.
    struct Case {
        vector3 q;
        float tolerance;
        bool inside;
    } cases[] = {
        {v3(0.25f, 0.25f, 0), 0, true},
        {v3(0.25f, 0.25f, 3), 0, true},   // the test is a prism along n
        {v3(0.5f, 0, 0), 0, true},        // on edge ab
        {v3(0, 0.5f, 0), 0, true},        // on edge ca
        {v3(0.5f, 0.5f, 0), 0, true},     // on edge bc
        {v3(1, 0, 0), 0, true},           // a corner
        {v3(0.5f, -1e-4f, 0), 0, false},  // just outside ab
        {v3(0.5f, -1e-4f, 0), 1e-3f, true},
        {v3(0.51f, 0.5f, 0), 0, false},   // just outside bc
        {v3(-0.1f, 0.5f, 0), 0, false},
        {v3(2, 2, 0), 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.q.x << "," << k.q.y << "," << k.q.z);
        // The normal passed in has to agree with the order of the corners; a, b, c runs
        // counter-clockwise seen from +z, which fits up.
        EXPECT_EQ(isPointInTriangle(a, b, c, up, k.q, k.tolerance), k.inside);
        // The other winding counts as inside with the opposite normal.
        EXPECT_EQ(isPointInTriangle(a, c, b, down, k.q, k.tolerance), k.inside);
    }
    // With the normal against the winding, an inner point is outside.
    EXPECT_FALSE(isPointInTriangle(a, b, c, down, v3(0.25f, 0.25f, 0), 0));
    // Both mismatched pairs are tried, so the result depends on winding and normal together and
    // not on either alone.
    EXPECT_FALSE(isPointInTriangle(a, c, b, up, v3(0.25f, 0.25f, 0), 0));
}

// ---------------------------------------------------------------------------
// rect3d_collision

void expectEdgesConsistent(const rect3d_collision& r) {
    // The corner numbers do not run around the rectangle: e1 leads from c0 to c2 and e2 from c0 to
    // c1, which leaves c3 diagonally opposite c0. Code that walks the outline has to go c0, c1,
    // c3, c2.
    expectVec(r.e1, r.c2.x - r.c0.x, r.c2.y - r.c0.y, r.c2.z - r.c0.z);
    expectVec(r.e2, r.c1.x - r.c0.x, r.c1.y - r.c0.y, r.c1.z - r.c0.z);
    expectVec(r.c3, r.c0.x + r.e1.x + r.e2.x, r.c0.y + r.e1.y + r.e2.y, r.c0.z + r.e1.z + r.e2.z);
    EXPECT_NEAR(r.len1, std::sqrt(r.e1.x * r.e1.x + r.e1.y * r.e1.y + r.e1.z * r.e1.z), kTol);
    EXPECT_NEAR(r.len2, std::sqrt(r.e2.x * r.e2.x + r.e2.y * r.e2.y + r.e2.z * r.e2.z), kTol);
}

TEST(GeometryRect, UpwardNormalKeepsTheAxes) {
    // The size is given as a full width and depth, so c0 is the centre less half of each: (1 - 2,
    // 2, 3 - 1) = (-1, 2, 2).
    const rect3d_collision r(v3(1, 2, 3), v3(0, 1, 0), vector2{4, 2});
    expectVec(r.c0, -1, 2, 2);
    expectVec(r.c1, -1, 2, 4);
    expectVec(r.c2, 3, 2, 2);
    expectVec(r.c3, 3, 2, 4);
    EXPECT_FLOAT_EQ(r.plane.normal.y, 1.0f);
    EXPECT_FLOAT_EQ(r.plane.dist, -2.0f);
    expectVec(r.e1, 4, 0, 0);
    expectVec(r.e2, 0, 0, 2);
    EXPECT_FLOAT_EQ(r.len1, 4.0f);
    EXPECT_FLOAT_EQ(r.len2, 2.0f);
    expectVec(r.axis1, 1, 0, 0);
    expectVec(r.axis2, 0, 0, 1);
}

TEST(GeometryRect, DownwardNormalTurnsHalfWayAboutMinusZ) {
    // Turning +y onto -y has no single axis, so the choice has to be pinned down. A half turn
    // about z flips axis1 and keeps axis2, and c0 moves to the other side: 1 + 2 = 3 in x. As with
    // the upward normal, axis2 x axis1 gives the plane's normal.
    const rect3d_collision r(v3(1, 2, 3), v3(0, -1, 0), vector2{4, 2});
    expectVec(r.axis1, -1, 0, 0);
    expectVec(r.axis2, 0, 0, 1);
    expectVec(r.c0, 3, 2, 2);
    expectVec(r.c3, -1, 2, 4);
    EXPECT_FLOAT_EQ(r.plane.normal.y, -1.0f);
    EXPECT_FLOAT_EQ(r.plane.dist, 2.0f);
    expectEdgesConsistent(r);
}

TEST(GeometryRect, TiltedNormalLiesInItsPlane) {
    // +y turned 45 degrees about +x: the depth axis goes down and forward.
    const float h = std::sqrt(0.5f);
    const rect3d_collision r(v3(0, 1, 0), v3(0, h, h), vector2{2, 6});
    expectVec(r.axis1, 1, 0, 0);
    expectVec(r.axis2, 0, -h, h);
    EXPECT_NEAR(r.len1, 2.0f, kTol);
    EXPECT_NEAR(r.len2, 6.0f, kTol);
    // Each corner has to satisfy normal . c + dist = 0, which ties the plane to the corners
    // without spelling out tilted coordinates.
    for (const vector3* c : {&r.c0, &r.c1, &r.c2, &r.c3})
        EXPECT_NEAR(r.plane.normal.x * c->x + r.plane.normal.y * c->y + r.plane.normal.z * c->z + r.plane.dist, 0.0f,
                    kTol);
    expectEdgesConsistent(r);
}

// The two ways of building a rectangle have to agree to the last bit, hence the zero tolerance.
// The normal (0.6, 0.8, 0) is a unit vector that leans off the y axis, so the axes are not
// trivial.
TEST(GeometryRect, SetFromCentreMatchesTheConstructor) {
    const vector3 n = v3(0.6f, 0.8f, 0);
    const rect3d_collision a(v3(5, -1, 2), n, vector2{3, 7});
    rect3d_collision b;
    b.setFromCentre(v3(5, -1, 2), n, 3, 7);
    // The first entry spells out std::pair so that the list's element type can be deduced; the
    // braced entries after it take that type.
    for (const auto& [x, y] : {std::pair{&a.c0, &b.c0}, {&a.c1, &b.c1}, {&a.c2, &b.c2}, {&a.c3, &b.c3},
                               {&a.e1, &b.e1}, {&a.e2, &b.e2}, {&a.axis1, &b.axis1}, {&a.axis2, &b.axis2}})
        expectVec(*y, x->x, x->y, x->z, 0.0f);
    EXPECT_EQ(a.plane.dist, b.plane.dist);
    EXPECT_EQ(a.len1, b.len1);
    EXPECT_EQ(a.len2, b.len2);
}

TEST(GeometryRect, UpdateEdgesFollowsMovedCorners) {
    // The corners are public and can be moved without the edges noticing, so updateEdges has to be
    // called afterwards. With c0 at (-1, 0, -1), the new c2 gives 3 + 1 = 4 along x and the new c1
    // gives 5 + 1 = 6 along z.
    rect3d_collision r(v3(0, 0, 0), v3(0, 1, 0), vector2{2, 2});
    r.c1 = v3(-1, 0, 5);
    r.c2 = v3(3, 0, -1);
    r.updateEdges();
    expectVec(r.e1, 4, 0, 0);
    expectVec(r.e2, 0, 0, 6);
    EXPECT_FLOAT_EQ(r.len1, 4.0f);
    EXPECT_FLOAT_EQ(r.len2, 6.0f);
    expectVec(r.axis2, 0, 0, 1);
}

TEST(GeometryRect, Regions) {
    // c0 = (-1, 2, 2), c3 = (3, 2, 4).
    const rect3d_collision r(v3(1, 2, 3), v3(0, 1, 0), vector2{4, 2});
    // The region is a bit mask: 1 and 2 mean before and beyond the rectangle along axis1, 4 and 8
    // the same along axis2. For example (3.5, 2, 4.5) passes x = 3 and z = 4, giving 2 | 8 = 10.
    // Height above the plane plays no part, and the limits themselves count as inside.
    struct Case {
        vector3 q;
        uint32_t region;
    } cases[] = {
        {v3(1, 2, 3), 0},     {v3(1, 50, 3), 0},   // inside the prism, on and above the plane
        {v3(-1, 2, 2), 0},    {v3(3, 2, 4), 0},    // corners belong to the inside
        {v3(-2, 2, 3), 1},    {v3(4, 2, 3), 2},     {v3(1, 2, 1), 4},  {v3(1, 2, 5), 8},
        {v3(-2, 2, 1), 1 | 4}, {v3(-2, 2, 5), 1 | 8}, {v3(4, 2, 1), 2 | 4},
        {v3(3.5f, 2, 4.5f), 2 | 8},   // beyond c3 along both axes
    };
    for (const Case& k : cases)
        EXPECT_EQ(r.getRegion(k.q), k.region) << k.q.x << "," << k.q.y << "," << k.q.z;
}

// ---------------------------------------------------------------------------
// Value helpers

TEST(GeometryValue, CylinderEndsHaveWZero) {
    const cylinder a(v3(1, 2, 3, 9), v3(4, 5, 6, 9), 0.5f);
    expectVec(a.p0, 1, 2, 3, 0.0f);
    expectVec(a.p1, 4, 5, 6, 0.0f);
    EXPECT_EQ(a.r, 0.5f);
    cylinder b;
    // The ends are given a w of 9 beforehand, because setEndPoints receives no w of its own and a
    // stale one could otherwise remain.
    b.p0.w = b.p1.w = 9;
    b.setEndPoints(-1, -2, -3, 7, 8, 9, 2.5f);
    expectVec(b.p0, -1, -2, -3, 0.0f);
    expectVec(b.p1, 7, 8, 9, 0.0f);
    EXPECT_EQ(b.r, 2.5f);
}

TEST(GeometryValue, HitInfoConstructAndAssign) {
    const KxHitInfo h(v3(1, 2, 3, 9), v3(0, 1, 0, 9), -0.25f, 4.5f, true);
    expectVec(h.mPos, 1, 2, 3, 0.0f);
    expectVec(h.mNormal, 0, 1, 0, 0.0f);
    EXPECT_EQ(h.mSeparation, -0.25f);
    EXPECT_EQ(h.mRayDist, 4.5f);
    EXPECT_TRUE(h.mHit);
    KxHitInfo src = h;
    src.mPos.w = src.mNormal.w = 7;
    // The target differs from the source in each field, so a field that assign skipped would keep
    // its zero or false and fail.
    KxHitInfo dst(v3(0, 0, 0), v3(0, 0, 0), 0, 0, false);
    dst.assign(src);
    expectVec(dst.mPos, 1, 2, 3, 0.0f);
    expectVec(dst.mNormal, 0, 1, 0, 0.0f);
    EXPECT_EQ(dst.mSeparation, -0.25f);
    EXPECT_EQ(dst.mRayDist, 4.5f);
    EXPECT_TRUE(dst.mHit);
}

TEST(GeometryValue, CopiesClearTheWWords) {
    const triangle t = {v3(1, 2, 3, 9), v3(4, 5, 6, 9), v3(7, 8, 9, 9)};
    triangle tc;
    tc.copy(t);
    expectVec(tc.p0, 1, 2, 3, 0.0f);
    expectVec(tc.p1, 4, 5, 6, 0.0f);
    expectVec(tc.p2, 7, 8, 9, 0.0f);

    obb o;
    // Sixteen different numbers reveal a swapped or dropped element. The matrix keeps its fourth
    // column, unlike the extent, whose w is cleared.
    o.coord = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    o.extent = v3(1, 2, 3, 9);
    obb oc;
    oc.copy(o);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(oc.coord.m[i / 4][i % 4], float(i + 1));
    expectVec(oc.extent, 1, 2, 3, 0.0f);

    // float3x4 rows are copied whole, fourth floats included.
    const float3x4 f = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    float3x4 fc;
    fc.copy(f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fc.m[i / 4][i % 4], float(i + 1));

    rect3d_collision r(v3(1, 2, 3), v3(0, 1, 0), vector2{4, 2});
    // The w values are overwritten after construction, so zeros in the copy must come from copy()
    // itself and not from the constructor's vectors.
    for (vector3* v : {&r.c0, &r.c1, &r.c2, &r.c3, &r.e1, &r.e2, &r.axis1, &r.axis2}) v->w = 9;
    rect3d_collision rc;
    rc.copy(r);
    expectVec(rc.c0, -1, 2, 2, 0.0f);
    expectVec(rc.c3, 3, 2, 4, 0.0f);
    expectVec(rc.e1, 4, 0, 0, 0.0f);
    expectVec(rc.axis2, 0, 0, 1, 0.0f);
    for (const vector3* v : {&rc.c1, &rc.c2, &rc.e2, &rc.axis1}) EXPECT_EQ(v->w, 0.0f);
    EXPECT_EQ(rc.plane.dist, -2.0f);   // the plane's fourth float is its distance
    EXPECT_EQ(rc.len1, 4.0f);
    EXPECT_EQ(rc.len2, 2.0f);
}

// ---------------------------------------------------------------------------
// Point-segment distance

TEST(GeometryDistance, PointSegment) {
    const linesegment s(v3(0, 0, 0), v3(4, 0, 0));
    // Beyond the ends the projection is clamped. (-1, 1, 0) projects to -1, which becomes 0, and
    // its squared distance is 1 + 1 = 2; (6, 0, 2) projects to 6, which becomes 4, giving 4 + 4 =
    // 8.
    struct Case {
        vector3 p;
        float distSq, along;
    } cases[] = {
        {v3(2, 3, 0), 9, 2},     // beside the middle
        {v3(1, 0, 0), 0, 1},     // on the segment
        {v3(-1, 1, 0), 2, 0},    // before the start: measures to p0
        {v3(6, 0, 2), 8, 4},     // past the end: measures to p1
        {v3(4, 0, 0), 0, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.p.x << "," << k.p.y << "," << k.p.z);
        // A clamped position cannot be negative, so -1 shows whether the call wrote the output. It
        // is set again before the other calls that return it.
        float along = -1;
        EXPECT_FLOAT_EQ(distSqPointSegment(k.p, s, &along), k.distSq);
        EXPECT_FLOAT_EQ(along, k.along);
        along = -1;
        EXPECT_FLOAT_EQ(distSqSegmentPoint(s, k.p, &along), k.distSq);
        EXPECT_FLOAT_EQ(along, k.along);
        // The position output is optional, and the distance must be the same without it.
        EXPECT_FLOAT_EQ(distSqSegmentPoint(s, k.p, nullptr), k.distSq);
        vector3 closest, offset;
        along = -1;
        EXPECT_FLOAT_EQ(closestPointPointSegment(k.p, s, &closest, &offset, &along), k.distSq);
        EXPECT_FLOAT_EQ(along, k.along);
        expectVec(closest, k.along, 0, 0);
        // The offset points from the segment to the point, so closest + offset gives the point
        // back.
        expectVec(offset, k.p.x - k.along, k.p.y, k.p.z);
    }
}

TEST(GeometryDistance, AlongIsADistanceNotAFraction) {
    // The segment is 10 long and the point lies level with its middle. A fraction would be 0.5,
    // while the distance from the start is 5.
    const linesegment s(v3(1, 1, 1), v3(1, 1, 11));
    float along = 0;
    EXPECT_FLOAT_EQ(distSqPointSegment(v3(1, 4, 6), s, &along), 9.0f);
    EXPECT_FLOAT_EQ(along, 5.0f);
}

TEST(GeometryDistance, ZeroLengthSegmentMeasuresToItsPoint) {
    // Projecting onto this segment would divide by a squared length of zero. The expected result
    // is the distance to the shared end point, with a position of 0 instead of NaN.
    const linesegment s(v3(1, 1, 1), v3(1, 1, 1));
    float along = -1;
    EXPECT_FLOAT_EQ(distSqPointSegment(v3(1, 1, 3), s, &along), 4.0f);
    EXPECT_EQ(along, 0.0f);
    vector3 closest, offset;
    EXPECT_FLOAT_EQ(closestPointPointSegment(v3(2, 1, 1), s, &closest, &offset, &along), 1.0f);
    expectVec(closest, 1, 1, 1, 0.0f);
    expectVec(offset, 1, 0, 0, 0.0f);
    EXPECT_EQ(along, 0.0f);
}

} // namespace
