// The GJK simplex steps as tables, its duplicate rules and witness points,
// the nearest point of random simplices against a brute-force double
// reference; the closest features of degenerate triangles; the support
// closed forms of the Minkowski differences.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/collision/KxTriangleClosest.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

TEST(GjkSimplex, SegmentRegions) {
    struct Case {
        vector3 a, b;
        uint32_t count;
        vector3 w0, v;
    } cases[] = {
        {v3(1, 0, 0), v3(2, 0, 0), 1, v3(1, 0, 0), v3(1, 0, 0)},        // behind a
        {v3(-1, 1, 0), v3(3, 1, 0), 2, v3(-1, 1, 0), v3(0, 1, 0)},      // inside
        {v3(-3, 1, 0), v3(-1, 1, 0), 1, v3(-1, 1, 0), v3(-1, 1, 0)},    // beyond b: b moves to slot 0
    };
    for (const Case& c : cases) {
        KxGjkSimplex s = simplexOf({c.a, c.b});
        ASSERT_TRUE(s.closest());
        EXPECT_EQ(s.count, c.count);
        expectVec(s.w[0], c.w0.x, c.w0.y, c.w0.z);
        expectVec(s.pA[0], c.w0.x, c.w0.y, c.w0.z);
        expectVec(s.v, c.v.x, c.v.y, c.v.z);
    }
    // Inside the segment v is the point of the segment of w, also when the
    // support points differ from w (the margins inflate w); they move
    // along with their w.
    KxGjkSimplex s;
    s.reset();
    s.append(v3(-1, 1, 0), v3(10, 0, 0), v3(0, 0, 2));
    s.append(v3(3, 1, 0), v3(14, 0, 0), v3(0, 0, 6));
    ASSERT_TRUE(s.closest());
    expectVec(s.v, 0, 1, 0);
    expectVec(s.pA[1], 14, 0, 0);
    expectVec(s.pB[0], 0, 0, 2);
}

TEST(GjkSimplex, TriangleRegionsInOrder) {
    struct Case {
        const char* region;
        vector3 a, b, c;
        std::vector<int> kept;   // indices of (a, b, c) left, in order
        vector3 v;
    } cases[] = {
        {"vertex a", v3(1, 0, 0), v3(2, 1, 0), v3(2, -1, 0), {0}, v3(1, 0, 0)},
        {"vertex b", v3(2, 1, 0), v3(1, 0, 0), v3(2, -1, 0), {1}, v3(1, 0, 0)},
        {"edge ab", v3(-1, 1, 0), v3(3, 1, 0), v3(0, 3, 0), {0, 1}, v3(0, 1, 0)},
        {"vertex c", v3(2, 1, 0), v3(2, -1, 0), v3(1, 0, 0), {2}, v3(1, 0, 0)},
        {"edge ac", v3(-1, 1, 0), v3(0, 3, 0), v3(3, 1, 0), {0, 2}, v3(0, 1, 0)},
        // strictly inside bc, a quarter along: not c
        {"edge bc", v3(0, 3, 0), v3(-1, 1, 0), v3(3, 1, 0), {1, 2}, v3(0, 1, 0)},
        {"face", v3(-1, -1, 1), v3(1, -1, 1), v3(0, 2, 1), {0, 1, 2}, v3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        KxGjkSimplex s = simplexOf({c.a, c.b, c.c});
        ASSERT_TRUE(s.closest());
        ASSERT_EQ(s.count, c.kept.size());
        const vector3 in[3] = {c.a, c.b, c.c};
        for (size_t i = 0; i < c.kept.size(); ++i) {
            expectVec(s.w[i], in[c.kept[i]].x, in[c.kept[i]].y, in[c.kept[i]].z);
            expectVec(s.pA[i], in[c.kept[i]].x, in[c.kept[i]].y, in[c.kept[i]].z);
        }
        expectVec(s.v, c.v.x, c.v.y, c.v.z);
    }
}

TEST(GjkSimplex, Tetrahedra) {
    // Containing the origin: v = 0 and every point stays.
    KxGjkSimplex in = simplexOf({v3(1, 0, -1), v3(-1, 1, -1), v3(-1, -1, -1), v3(0, 0, 2)});
    ASSERT_TRUE(in.closest());
    EXPECT_EQ(in.count, 4u);
    expectVec(in.v, 0, 0, 0);
    // Faces outside: the nearest feature is a face, then a vertex.
    KxGjkSimplex face = simplexOf({v3(-1, -1, 1), v3(1, -1, 1), v3(0, 2, 1), v3(0, 0, 3)});
    ASSERT_TRUE(face.closest());
    EXPECT_EQ(face.count, 3u);
    expectVec(face.v, 0, 0, 1);
    KxGjkSimplex vertex = simplexOf({v3(2, 1, 1), v3(1, 1, 1), v3(1, 2, 1), v3(1, 1, 2)});
    ASSERT_TRUE(vertex.closest());
    EXPECT_EQ(vertex.count, 1u);
    expectVec(vertex.w[0], 1, 1, 1);
    expectVec(vertex.v, 1, 1, 1);
    // Counts 0 and above 4 are not ok.
    KxGjkSimplex none = simplexOf({});
    EXPECT_FALSE(none.closest());
    KxGjkSimplex five = simplexOf({v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(1, 1, 1), v3(2, 2, 2)});
    EXPECT_FALSE(five.closest());
}

TEST(GjkSimplex, AddVertexDropsDuplicates) {
    struct Case {
        const char* what;
        std::vector<vector3> start;
        vector3 offered;
        bool dropped;
    } cases[] = {
        {"count 1, same point", {v3(1, 2, 3)}, v3(1, 2, 3.0001f), true},
        {"count 1, apart", {v3(1, 2, 3)}, v3(1, 2, 3.01f), false},
        {"count 2, on the segment", {v3(0, 0, 0), v3(4, 0, 0)}, v3(1, 0.0001f, 0), true},
        {"count 2, on the line beyond", {v3(0, 0, 0), v3(4, 0, 0)}, v3(5, 0, 0), false},
        {"count 2, off the segment", {v3(0, 0, 0), v3(4, 0, 0)}, v3(1, 0.01f, 0), false},
        {"count 3, on the triangle", {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)}, v3(1, 1, 0), true},
        {"count 3, in the plane outside", {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)}, v3(9, 9, 0), true},
        {"count 3, off the plane", {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)}, v3(1, 1, 0.5f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxGjkSimplex s;
        s.reset();
        for (const vector3& p : c.start) s.append(p, p, v3(0, 0, 0));
        const uint32_t before = s.count;
        s.addVertex(c.offered, c.offered, v3(0, 0, 0));
        EXPECT_EQ(s.count, c.dropped ? before : before + 1);
        expectVec(s.lastW, c.offered.x, c.offered.y, c.offered.z);
    }
    // Counts 0 and 4 take any point.
    KxGjkSimplex s = simplexOf({v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(1, 1, 1)});
    s.addVertex(v3(1, 1, 1), v3(1, 1, 1), v3(0, 0, 0));
    EXPECT_EQ(s.count, 5u);
}

TEST(GjkSimplex, WitnessPoints) {
    auto witness = [](const KxGjkSimplex& s, vector3* a, vector3* b) {
        vector3 ab, ba;
        getWitnessPoints(s, a, b, &ab, &ba);
        EXPECT_FLOAT_EQ(ab.x, b->x - a->x);
        EXPECT_FLOAT_EQ(ba.y, a->y - b->y);
    };
    vector3 a, b;
    KxGjkSimplex s;
    s.reset();
    witness(s, &a, &b);
    expectVec(a, 0, 0, 0);
    expectVec(b, 0, 0, 0);

    s.append(v3(0, 0, 0), v3(1, 2, 3), v3(4, 5, 6));
    witness(s, &a, &b);
    expectVec(a, 1, 2, 3);
    expectVec(b, 4, 5, 6);

    // Two segments, crossing at right angles one unit apart.
    s.append(v3(0, 0, 0), v3(3, 2, 3), v3(5, 7, 6));
    s.pA[0] = v3(0, 0, 0), s.pA[1] = v3(2, 0, 0), s.pB[0] = v3(1, 1, -1), s.pB[1] = v3(1, 1, 3);
    witness(s, &a, &b);
    expectVec(a, 1, 0, 0);
    expectVec(b, 1, 1, 0);
    // A collapsed segment stands for its first point; two of them are the
    // answer themselves.
    s.pB[1] = s.pB[0];
    witness(s, &a, &b);
    expectVec(a, 1, 0, 0);
    expectVec(b, 1, 1, -1);
    s.pA[1] = s.pA[0];
    witness(s, &a, &b);
    expectVec(a, 0, 0, 0);
    expectVec(b, 1, 1, -1);

    // Two triangles, one above the other.
    s.reset();
    s.append(v3(0, 0, 0), v3(0, 0, 0), v3(0, 0, 2));
    s.append(v3(0, 0, 0), v3(4, 0, 0), v3(1, 1, 2));
    s.append(v3(0, 0, 0), v3(0, 4, 0), v3(1, 1, 5));
    witness(s, &a, &b);
    expectVec(a, 0, 0, 0);
    expectVec(b, 0, 0, 2);

    // Two tetrahedra: the nearest face pair decides.
    s.reset();
    const vector3 ta[4] = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    const vector3 tb[4] = {v3(3, 3, 3), v3(4, 3, 3), v3(3, 4, 3), v3(3, 3, 4)};
    for (int i = 0; i < 4; ++i) s.append(v3(0, 0, 0), ta[i], tb[i]);
    witness(s, &a, &b);
    const double gap = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    // Face (1,0,0)(0,1,0)(0,0,1) to the corner (3,3,3).
    EXPECT_NEAR(gap, (9.0 - 1.0) / std::sqrt(3.0), 1e-4);
    expectVec(b, 3, 3, 3);
}

// The nearest point of the hull of up to four points, in double: the
// least over every vertex, edge and face, 0 when a tetrahedron holds the
// origin.
oracle::D3 hullNearest(const std::vector<oracle::D3>& p) {
    using namespace oracle;
    D3 best = p[0];
    auto consider = [&](D3 q) {
        if (dot(q, q) < dot(best, best)) best = q;
    };
    const D3 o{0, 0, 0};
    for (size_t i = 0; i < p.size(); ++i) {
        consider(p[i]);
        for (size_t j = i + 1; j < p.size(); ++j) {
            const D3 d = p[j] - p[i];
            const double t = std::clamp(-dot(p[i], d) / dot(d, d), 0.0, 1.0);
            consider(p[i] + d * t);
            for (size_t k = j + 1; k < p.size(); ++k) {
                const D3 e0 = p[j] - p[i], e1 = p[k] - p[i];
                const double a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1), dd = -dot(p[i], e0),
                             e = -dot(p[i], e1), det = a * c - b * b;
                if (det > 1e-12 * a * c) {
                    const double s = (c * dd - b * e) / det, t2 = (a * e - b * dd) / det;
                    if (s >= 0 && t2 >= 0 && s + t2 <= 1) consider(p[i] + e0 * s + e1 * t2);
                }
            }
        }
    }
    if (p.size() == 4) {
        auto side = [&](int a, int b, int c, int d, D3 q) {
            const D3 n = cross(p[b] - p[a], p[c] - p[a]);
            return dot(n, q - p[a]) * dot(n, p[d] - p[a]) >= 0;
        };
        if (side(0, 1, 2, 3, o) && side(0, 1, 3, 2, o) && side(0, 2, 3, 1, o) && side(1, 2, 3, 0, o)) return o;
    }
    return best;
}

TEST(GjkSimplex, NearestPointOfRandomSimplices) {
    oracle::Gen g(1901);
    int checked = 0;
    for (int n = 0; n < 6000; ++n) {
        const int count = 1 + n % 4;
        std::vector<vector3> pts;
        std::vector<oracle::D3> dp;
        for (int i = 0; i < count; ++i) {
            pts.push_back(g.point(4.0f));
            dp.push_back(oracle::d3(pts.back()));
        }
        // Skip near-flat tetrahedra and needles, where the float steps
        // and the reference may pick different but equally near features.
        if (count >= 3) {
            const oracle::D3 nn = oracle::cross(dp[1] - dp[0], dp[2] - dp[0]);
            if (oracle::dot(nn, nn) < 0.05) continue;
            if (count == 4 && std::fabs(oracle::dot(nn, dp[3] - dp[0])) < 0.2) continue;
        }
        KxGjkSimplex s;
        s.reset();
        for (const vector3& p : pts) s.append(p, p, v3(0, 0, 0));
        ASSERT_TRUE(s.closest());
        const oracle::D3 ref = hullNearest(dp);
        SCOPED_TRACE(n);
        EXPECT_NEAR(s.v.x, ref.x, 2e-4);
        EXPECT_NEAR(s.v.y, ref.y, 2e-4);
        EXPECT_NEAR(s.v.z, ref.z, 2e-4);
        // The kept points still hold v.
        std::vector<oracle::D3> kept;
        for (uint32_t i = 0; i < s.count; ++i) kept.push_back(oracle::d3(s.w[i]));
        const oracle::D3 again = hullNearest(kept);
        EXPECT_NEAR(std::sqrt(oracle::dot(again, again)), std::sqrt(oracle::dot(ref, ref)), 2e-4);
        ++checked;
    }
    EXPECT_GT(checked, 4000);
}

// ---------------------------------------------------------------------------
// Triangle closest features

TEST(TriangleClosest, DegenerateTable) {
    const vector3 P = v3(1, 5, 0);
    struct Case {
        const char* what;
        triangle t;
        vector3 point;   // expected mPos
    } cases[] = {
        {"a point", {v3(2, 0, 0), v3(2, 0, 0), v3(2, 0, 0)}, v3(2, 0, 0)},
        {"p0 = p1: segment p2-p1", {v3(0, 0, 0), v3(0, 0, 0), v3(4, 0, 0)}, v3(1, 0, 0)},
        {"p1 = p2: segment p0-p1", {v3(-2, 0, 0), v3(4, 0, 0), v3(4, 0, 0)}, v3(1, 0, 0)},
        {"p2 = p0: segment p1-p0", {v3(-2, 0, 0), v3(4, 0, 0), v3(-2, 0, 0)}, v3(1, 0, 0)},
        // Corners within the coincidence distance of their neighbours but
        // not of each other: flags 3, 5 and 6.
        {"flags 3: segment p0-p2", {v3(0, 0, 0), v3(0.0003f, 0, 0), v3(0.0006f, 0, 0)}, v3(0.0006f, 0, 0)},
        {"flags 5: segment p1-p2", {v3(0.0003f, 0, 0), v3(0.0009f, 0, 0), v3(0, 0, 0)}, v3(0.0009f, 0, 0)},
        {"flags 6: segment p0-p1", {v3(0, 0, 0), v3(0.0006f, 0, 0), v3(0.0003f, 0, 0)}, v3(0.0006f, 0, 0)},
        {"needle", {v3(0, 0, 0), v3(1, 0, 0), v3(2, 1e-5f, 0)}, v3(0, 0, 0)},
        {"a 500000 edge", {v3(0, 0, 0), v3(500000, 0, 0), v3(0, 10, 3)}, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxHitInfo r = freshHitInfo();
        r.mHit = true;
        closestTrianglePointInfo(c.t, P, &r);
        expectVec(r.mPos, c.point.x, c.point.y, c.point.z);
        const float dx = c.point.x - P.x, dy = c.point.y - P.y, dz = c.point.z - P.z;
        EXPECT_NEAR(r.mSeparation, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4);
        EXPECT_TRUE(r.mHit);   // not written
        // From P toward the triangle.
        EXPECT_GT(r.mNormal.x * dx + r.mNormal.y * dy + r.mNormal.z * dz, 0.0f);
    }
    // A proper triangle answers with its face point.
    KxHitInfo r = freshHitInfo();
    closestTrianglePointInfo({v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)}, v3(1, 1, 3), &r);
    expectVec(r.mPos, 1, 1, 0);
    EXPECT_NEAR(r.mSeparation, 3.0f, 1e-5);
}

TEST(TriangleClosest, TriangleTriangle) {
    // Parallel triangles: every edge pair and corner ties at 1; the first
    // pair (edge p0-p1 of each) is kept.
    const triangle a = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    const triangle b = {v3(0, 0, 1), v3(1, 0, 1), v3(0, 1, 1)};
    KxHitInfo ra, rb;
    EXPECT_FALSE(closestTriangleTriangleInfo(a, b, &ra, &rb));
    EXPECT_NEAR(ra.mSeparation, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(ra.mPos.y, 0.0f);
    EXPECT_FLOAT_EQ(ra.mPos.z, 0.0f);
    EXPECT_FLOAT_EQ(rb.mPos.y, 0.0f);
    EXPECT_FLOAT_EQ(rb.mPos.z, 1.0f);
    EXPECT_FLOAT_EQ(ra.mPos.x, rb.mPos.x);
    expectVec(ra.mNormal, 0, 0, 1);
    expectVec(rb.mNormal, 0, 0, -1);
    // A corner above the other's face.
    const triangle c = {v3(0.5f, 0.5f, 2), v3(3, 3, 5), v3(-3, 3, 5)};
    EXPECT_FALSE(closestTriangleTriangleInfo(c, {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)}, &ra, &rb));
    expectVec(ra.mPos, 0.5f, 0.5f, 2);
    expectVec(rb.mPos, 0.5f, 0.5f, 0);
    EXPECT_NEAR(ra.mSeparation, 2.0f, 1e-6);
    // Touching: hit, separation below FLT_EPSILON.
    const triangle d = {v3(1, 1, 0), v3(1, 1, 3), v3(2, 1, 3)};
    EXPECT_TRUE(closestTriangleTriangleInfo(d, {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)}, &ra, &rb));
    EXPECT_TRUE(ra.mHit);
    EXPECT_TRUE(rb.mHit);
    EXPECT_LT(ra.mSeparation, FLT_EPSILON);
}

// ---------------------------------------------------------------------------
// Minkowski differences

KxGeomSphere sphereShape(float x, float y, float z, float r) {
    KxGeomSphere s;
    s.mSphere = {{x, y, z}, r};
    return s;
}

TEST(Minkowski, SupportClosedForms) {
    const KxGeomSphere a = sphereShape(1, 2, 3, 1.5f), b = sphereShape(-2, 0, 1, 0.5f);
    const KxGeomMinkowskiDiffBase m(&a, &b);
    EXPECT_EQ(m.mType, 16u);
    EXPECT_FLOAT_EQ(m.getMargin(), 0.08f);
    oracle::Gen g(161);
    for (int i = 0; i < 50; ++i) {
        const vector3 d = g.unitDir();
        vector3 s;
        m.getSupportMarginMinkowski(s, d);
        // (c1 + r1 d) - (c2 - r2 d) + (m1 + m2) d
        const float k = 1.5f + 0.5f + 0.08f;
        EXPECT_NEAR(s.x, 3 + k * d.x, 1e-5);
        EXPECT_NEAR(s.y, 2 + k * d.y, 1e-5);
        EXPECT_NEAR(s.z, 2 + k * d.z, 1e-5);
        EXPECT_NEAR(m.supportA.x, 1 + 1.5f * d.x, 1e-5);
        EXPECT_NEAR(m.supportB.x, -2 - 0.5f * d.x, 1e-5);
        EXPECT_EQ(m.supportA.w, 0.0f);
        EXPECT_EQ(s.w, 0.0f);

        // The translated form shifts every point by t1 - t2.
        const KxGeomMinkowskiDiffLiner l(&a, &b, v3(1, 0, 0), v3(0, 0, 4));
        vector3 t;
        l.getSupportMarginMinkowski(t, d);
        EXPECT_NEAR(t.x, s.x + 1, 1e-5);
        EXPECT_NEAR(t.y, s.y, 1e-5);
        EXPECT_NEAR(t.z, s.z - 4, 1e-5);

        // The matrix form with identity matrices answers as the base.
        KxGeomMinkowskiDiff mm;
        mm.shapeA = &a;
        mm.shapeB = &b;
        vector3 u;
        mm.getSupportMarginMinkowski(u, d);
        EXPECT_NEAR(u.x, s.x, 1e-5);
        EXPECT_NEAR(u.y, s.y, 1e-5);
        EXPECT_NEAR(u.z, s.z, 1e-5);
    }
}

TEST(Minkowski, MatrixFormTurnsTheShape) {
    // A long box along local x, turned 90 degrees about y: it lies along z.
    KxGeomAABB box(v3(-5, -1, -1), v3(5, 1, 1));
    box.setMargin(0.0f);
    KxGeomSphere point = sphereShape(0, 0, 0, 0);
    point.setMargin(0.0f);
    KxGeomMinkowskiDiff m;
    m.shapeA = &box;
    m.shapeB = &point;
    m.matrixA = fromRows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    vector3 s;
    m.getSupportMarginMinkowski(s, v3(0, 0, 1));
    EXPECT_FLOAT_EQ(s.z, 5.0f);
    m.getSupportMarginMinkowski(s, v3(0, 0, -1));
    EXPECT_FLOAT_EQ(s.z, -5.0f);
    m.getSupportMarginMinkowski(s, v3(1, 0, 0));
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    // A translation in the last row moves the box.
    m.matrixA.m[3][1] = 7.0f;
    m.getSupportMarginMinkowski(s, v3(0, 1, 0));
    EXPECT_FLOAT_EQ(s.y, 8.0f);
}

TEST(Minkowski, TypeRecordsCreateEmptyDifferences) {
    for (KxDTI* rec : {&KxGeomMinkowskiDiffBase::DTI, &KxGeomMinkowskiDiff::DTI, &KxGeomMinkowskiDiffLiner::DTI}) {
        KxObject* o = rec->newInstance();
        ASSERT_NE(o, nullptr);
        auto* m = static_cast<KxGeomMinkowskiDiffBase*>(o);
        EXPECT_EQ(m->mType, 16u);
        EXPECT_FLOAT_EQ(m->mMargin, 0.04f);
        EXPECT_EQ(m->shapeA, nullptr);
        EXPECT_EQ(m->shapeB, nullptr);
        delete o;
    }
}

} // namespace
