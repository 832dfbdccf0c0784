// Slab and plane primitives, triangle regions, box regions and plane cuts.
#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPlaneCut.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

const aabb kBox = {v3(-1, -1, -1), v3(1, 1, 1)};

TEST(GeometrySlab, LineRayAndSegmentAgainstABox) {
    struct Case {
        const char* what;
        vector3 from, dir;
        bool line, ray;
        float t;   // entry, when a hit
    } cases[] = {
        {"through", v3(-5, 0, 0), v3(1, 0, 0), true, true, 4},
        {"from inside: negative entry", v3(0, 0, 0), v3(0, 1, 0), true, true, -1},
        {"pointing away", v3(5, 0, 0), v3(1, 0, 0), true, false, -6},
        {"parallel inside the slab", v3(0.5f, 3, 0.999f), v3(0, -1, 0.0009f), true, true, 2},
        {"parallel outside the slab", v3(1.01f, 3, 0), v3(0, -1, 0.0009f), false, false, 0},
        {"missing", v3(-5, 3, 0), v3(1, 0, 0), false, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        float t = 99;
        EXPECT_EQ(testLineAABB({k.from, k.dir}, kBox, &t), k.line);
        if (k.line) {
            EXPECT_FLOAT_EQ(t, k.t);
        }
        t = 99;
        EXPECT_EQ(testRayAABB({k.from, k.dir}, kBox, &t), k.ray);
        if (k.ray) {
            EXPECT_FLOAT_EQ(t, k.t);
        }
    }
    struct SegCase {
        const char* what;
        vector3 p0, p1;
        bool hit;
        float dist;
    } segs[] = {
        {"through", v3(-3, 0, 0), v3(3, 0, 0), true, 2},
        {"ends exactly on a face", v3(-3, 0, 0), v3(-1, 0, 0), true, 2},
        {"short of the box", v3(-3, 0, 0), v3(-1.01f, 0, 0), false, 0},
        {"beyond the box", v3(1.5f, 0, 0), v3(3, 0, 0), false, 0},
        {"from inside", v3(0, 0, 0), v3(0, 0, 3), true, -1},
        {"zero length inside", v3(0.5f, 0.5f, 0.5f), v3(0.5f, 0.5f, 0.5f), true, 0},
        {"zero length outside", v3(2, 0, 0), v3(2, 0, 0), false, 0},
    };
    for (const SegCase& k : segs) {
        SCOPED_TRACE(k.what);
        float d = 99;
        EXPECT_EQ(testSegmentAABB(linesegment(k.p0, k.p1), kBox, &d), k.hit);
        if (k.hit) {
            EXPECT_FLOAT_EQ(d, k.dist);
        }
    }
}

TEST(GeometrySlab, SegmentPlane) {
    const Plane up = {{0, 1, 0}, -1};   // y = 1
    float d = 0;
    EXPECT_TRUE(testSegmentPlane(linesegment(v3(0, 0, 0), v3(0, 4, 0)), up, &d, FLT_EPSILON));
    EXPECT_FLOAT_EQ(d, 1);
    EXPECT_TRUE(testSegmentPlane(linesegment(v3(0, 0, 0), v3(0, 1, 0)), up, &d, FLT_EPSILON));   // ends on it
    EXPECT_FALSE(testSegmentPlane(linesegment(v3(0, 2, 0), v3(0, 4, 0)), up, &d, FLT_EPSILON));
    EXPECT_FLOAT_EQ(d, -1);   // behind p0
    EXPECT_FALSE(testSegmentPlane(linesegment(v3(0, 0, 0), v3(4, 0, 0)), up, &d, FLT_EPSILON));
    EXPECT_EQ(d, FLT_MAX);   // parallel
    // A degenerate segment: its point's plane distance decides.
    EXPECT_TRUE(testSegmentPlane(linesegment(v3(3, 1, 0), v3(3, 1, 1e-5f)), up, &d, FLT_EPSILON));
    EXPECT_EQ(d, 0.0f);
    EXPECT_FALSE(testSegmentPlane(linesegment(v3(3, 1.1f, 0), v3(3, 1.1f, 1e-5f)), up, &d, FLT_EPSILON));
}

TEST(GeometrySlab, BoxPlaneIsTwoSided) {
    const Plane p = {{0, 0, 1}, -5};   // z = 5
    EXPECT_FALSE(testAABBPlane(kBox, p));
    EXPECT_FALSE(testAABBPlane({v3(-1, -1, 10), v3(1, 1, 12)}, p));   // far in front
    EXPECT_TRUE(testAABBPlane({v3(-1, -1, 4), v3(1, 1, 5)}, p));      // touching
    obb o;
    o.coord = fromRows({0.70710678f, 0.70710678f, 0, 0, -0.70710678f, 0.70710678f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    o.extent = v3(1, 1, 1);
    const Plane diag = {{1, 0, 0}, -1.4f};   // x = 1.4, inside the turned box's reach of sqrt 2
    EXPECT_TRUE(testOBBPlane(o, diag));
    EXPECT_FALSE(testOBBPlane(o, {{1, 0, 0}, -1.5f}));
    EXPECT_FALSE(testOBBPlane(o, {{1, 0, 0}, 1.5f}));   // behind: two-sided
}

TEST(GeometryCast, RayAgainstABoxFaceByFace) {
    struct Case {
        const char* what;
        vector3 from, dir;
        bool hit;
        float t;
        vector3 pos, normal;
    } cases[] = {
        {"enters the -x face", v3(-3, 0.5f, 0), v3(1, 0, 0), true, 2, v3(-1, 0.5f, 0), v3(1, 0, 0)},
        {"from inside: exit face", v3(0, 0, 0), v3(0, 0, 1), true, 1, v3(0, 0, 1), v3(0, 0, -1)},
        {"through an edge: X first", v3(-2, -2, 0), v3(0.70710678f, 0.70710678f, 0), true, 1.4142135f,
         v3(-1, -1, 0), v3(1, 0, 0)},
        {"through a corner: X first", v3(2, 2, 2), v3(-0.57735026f, -0.57735026f, -0.57735026f), true, 1.7320508f,
         v3(1, 1, 1), v3(-1, 0, 0)},
        {"parallel to a face", v3(-3, 1, 0), v3(1, 0, 0), true, 2, v3(-1, 1, 0), v3(1, 0, 0)},
        {"on a face plane, outside its rectangle", v3(-1, 3, 0), v3(0, 0, 1), false, 0, v3(0, 0, 0),
         v3(0, 0, 0)},
        {"pointing away", v3(3, 0, 0), v3(1, 0, 0), false, 0, v3(0, 0, 0), v3(0, 0, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo h(v3(9, 9, 9), v3(9, 9, 9), 7, 7, false);
        float t = -5;
        ASSERT_EQ(castRayAABB({k.from, k.dir}, kBox, &h, &t), k.hit);
        if (!k.hit) {
            EXPECT_EQ(h.mSeparation, 7.0f);   // untouched
            continue;
        }
        EXPECT_NEAR(t, k.t, 1e-5f);
        expectVec(h.mPos, k.pos.x, k.pos.y, k.pos.z);
        expectVec(h.mNormal, k.normal.x, k.normal.y, k.normal.z);
        EXPECT_EQ(h.mSeparation, 0.0f);
        EXPECT_NEAR(h.mRayDist, k.t, 1e-5f);
        EXPECT_TRUE(h.mHit);
    }
    // A direction within 1e-5 of a face never reports that face.
    float t;
    EXPECT_FALSE(castRayAABB({v3(-3, 1.0f + 1e-6f, 0), v3(1, -5e-6f, 0)}, {v3(-1, -1, -1), v3(1, 1, 1)}, nullptr, &t) &&
                 t < 2.0f - 1e-3f);
}

TEST(GeometryCast, RayAndSegmentAgainstAPlane) {
    const Plane p = {{0, 1, 0}, -2};   // y = 2
    KxHitInfo h;
    float t = 0;
    ASSERT_TRUE(castRayPlane({v3(1, 0, 0), v3(0, 1, 0)}, p, &h, &t));
    EXPECT_FLOAT_EQ(t, 2);
    expectVec(h.mPos, 1, 2, 0);
    expectVec(h.mNormal, 0, -1, 0);
    EXPECT_FALSE(castRayPlane({v3(1, 0, 0), v3(0, -1, 0)}, p, &h, &t));
    EXPECT_FALSE(castRayPlane({v3(1, 0, 0), v3(1, 0, 0)}, p, &h, &t));
    KxHitInfo a, b;
    struct Case {
        vector3 p0, p1;
        bool hit;
        float dist;
    } cases[] = {
        {v3(0, 0, 0), v3(0, 4, 0), true, 2},
        {v3(0, 2, 0), v3(0, 5, 0), true, 0},   // fraction 0
        {v3(0, 0, 0), v3(0, 2, 0), true, 2},   // fraction 1: the whole length
        {v3(0, 3, 0), v3(0, 5, 0), false, 0},
        {v3(0, 0, 0), v3(3, 0, 0), false, FLT_MAX},
    };
    for (const Case& k : cases) {
        float d = -7;
        EXPECT_EQ(castSegmentPlane(linesegment(k.p0, k.p1), p, &d, &a, &b), k.hit);
        if (k.hit || k.dist == FLT_MAX) {
            EXPECT_FLOAT_EQ(d, k.dist);
        }
        if (k.hit) {
            expectVec(a.mNormal, 0, -1, 0);
            expectVec(b.mNormal, 0, 1, 0);
            EXPECT_FLOAT_EQ(a.mPos.y, 2);
            EXPECT_FLOAT_EQ(b.mRayDist, k.dist);
        }
    }
}

TEST(GeometryTriangleRegion, BothClassifiersAgree) {
    const triangle t = {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};
    struct Case {
        vector3 p;
        uint32_t code;
    } cases[] = {
        {v3(1, 1, 5), 0},   {v3(2, -1, 0), 1},   {v3(-1, 2, 0), 2},   {v3(3, 3, 0), 4},    {v3(-1, -1, 0), 3},
        {v3(5, -0.5f, 0), 5},  {v3(-0.5f, 5, 0), 6},   {v3(2, 0, 0), 0},    {v3(0, 0, 0), 0},    {v3(2, 2, 0), 0},
    };
    for (const Case& k : cases) {
        float u, v, w;
        EXPECT_EQ(getTriangleBarycentric(t, k.p, &u, &v, &w), k.code) << k.p.x << "," << k.p.y;
        EXPECT_EQ(getTrianglePointRegion(t, k.p), k.code) << k.p.x << "," << k.p.y;
        EXPECT_NEAR(u + v + w, 1.0f, 1e-6f);
    }
    float u, v, w;
    getTriangleBarycentric(t, v3(1, 2, 7), &u, &v, &w);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_FLOAT_EQ(w, 0.5f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    // Beyond both edges at p2: 6 without w being looked at.
    EXPECT_EQ(getTrianglePointRegion(t, v3(-0.5f, 9, 0)), 6u);
}

// ---------------------------------------------------------------------------
// Box regions

TEST(GeometryBoxRegion, AllSixtyFourCodes) {
    const aabb box = {v3(-1, -2, -3), v3(1, 2, 3)};
    for (uint32_t code = 0; code < 64; ++code) {
        SCOPED_TRACE(code);
        int axes = 0;
        bool valid = true;
        for (int a = 0; a < 3; ++a) {
            const uint32_t bits = (code >> (2 * a)) & 3;
            if (bits == 3) valid = false;
            if (bits) ++axes;
        }
        // A point in the region, when the code is one, classifies back.
        if (valid) {
            const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
            float c[3];
            for (int a = 0; a < 3; ++a) {
                const uint32_t bits = (code >> (2 * a)) & 3;
                c[a] = bits == 1 ? lo[a] - 0.5f : (bits == 2 ? hi[a] + 0.5f : 0.0f);
            }
            EXPECT_EQ(getAABBRegionCode(box, v3(c[0], c[1], c[2])), code);
        }
        uint8_t flags[12];
        selectAABBEdges(flags, code);
        for (int e = 0; e < 12; ++e) {
            linesegment edge;
            ASSERT_TRUE(getAABBEdge(&edge, e, box));
            // An edge is selected when it lies on the face of a set bit.
            bool expect = code == 0;
            const float pa[3] = {edge.p0.x, edge.p0.y, edge.p0.z}, pb[3] = {edge.p1.x, edge.p1.y, edge.p1.z};
            const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
            for (int a = 0; a < 3; ++a) {
                if ((code >> (2 * a)) & 1) expect |= pa[a] == lo[a] && pb[a] == lo[a];
                if ((code >> (2 * a)) & 2) expect |= pa[a] == hi[a] && pb[a] == hi[a];
            }
            EXPECT_EQ(flags[e], expect ? 1 : 0) << "edge " << e;
        }
        vector3 c0, c1, c2, c3, corner;
        linesegment seg, segs[4];
        EXPECT_EQ(getAABBRegionFace(&c0, &c1, &c2, &c3, box, code), valid && axes == 1);
        EXPECT_EQ(getAABBRegionEdge(&seg, box, code), valid && axes == 2);
        EXPECT_EQ(getAABBRegionCorner(&corner, box, code), valid && axes == 3);
        const int n = getAABBRegionEdges(segs, box, code);
        EXPECT_EQ(n, !valid || axes == 0 ? 0 : (axes == 1 ? 4 : (axes == 2 ? 1 : 3)));
        // Every feature lies on the sides the code names (a corner's edges
        // start at the corner).
        for (int i = 0; i < n; ++i)
            for (const vector3* p : {&segs[i].p0, axes == 3 ? &segs[i].p0 : &segs[i].p1}) {
                EXPECT_EQ(segs[i].p0.w, 0.0f);
                const float pc[3] = {p->x, p->y, p->z}, lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
                for (int a = 0; a < 3; ++a) {
                    const uint32_t bits = (code >> (2 * a)) & 3;
                    if (bits == 1) {
            EXPECT_EQ(pc[a], lo[a]);
        }
                    if (bits == 2) {
            EXPECT_EQ(pc[a], hi[a]);
        }
                }
            }
    }
}

TEST(GeometryBoxRegion, TablesByHand) {
    const aabb box = {v3(-1, -2, -3), v3(1, 2, 3)};
    EXPECT_EQ(getAABBRegionCode(box, v3(1, 2, 3)), 0);   // on the faces: inside
    linesegment e;
    getAABBEdge(&e, 5, box);   // (x1,y1,z0) to (x1,y0,z0)
    EXPECT_EQ(e.p0.x, 1.0f);
    EXPECT_EQ(e.p0.y, 2.0f);
    EXPECT_EQ(e.p1.y, -2.0f);
    EXPECT_EQ(e.p1.z, -3.0f);
    ASSERT_TRUE(getAABBRegionEdge(&e, box, 5));   // x below, y below: along z
    expectVec(e.p0, -1, -2, -3);
    expectVec(e.p1, -1, -2, 3);
    vector3 c[4];
    ASSERT_TRUE(getAABBRegionFace(&c[0], &c[1], &c[2], &c[3], box, 32));
    expectVec(c[0], -1, 2, 3);
    expectVec(c[1], 1, 2, 3);
    expectVec(c[2], 1, -2, 3);
    expectVec(c[3], -1, -2, 3);
    linesegment segs[4];
    ASSERT_EQ(getAABBRegionEdges(segs, box, 42), 3);   // corner (x1, y1, z1): along x, y, z
    expectVec(segs[0].p1, -1, 2, 3);
    expectVec(segs[1].p1, 1, -2, 3);
    expectVec(segs[2].p1, 1, 2, -3);
    // Equal distances keep the lower-numbered edge: a line along x at y = 3
    // is 1 from edges 8 (x0) and 9 (x1); edge 8's parameter wins.
    float t = -1;
    EXPECT_FLOAT_EQ(distSqAABBLineMasked(0, box, {v3(7, 3, 0), v3(-1, 0, 0)}, &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 8.0f);
    EXPECT_EQ(floatMin(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(floatMin(2.0f, 1.0f), 1.0f);
    EXPECT_EQ(floatMin(NAN, 1.0f), 1.0f);   // a non-number gives b
    EXPECT_EQ(floatMax(1.0f, 2.0f), 2.0f);
}

// ---------------------------------------------------------------------------
// Plane cuts

TEST(GeometryPlaneCut, SegmentThroughADisc) {
    const Plane p = {{0, 1, 0}, 0};
    vector3 at;
    float d = 0;
    EXPECT_TRUE(intersectSegmentDisc(p, linesegment(v3(0.5f, -1, 0), v3(0.5f, 1, 0)), &d, v3(0, 0, 0), 1, &at,
                                     FLT_EPSILON));
    EXPECT_FLOAT_EQ(d, 1);
    expectVec(at, 0.5f, 0, 0);
    // Exactly at the radius: not a hit, the point still written.
    EXPECT_FALSE(intersectSegmentDisc(p, linesegment(v3(1, -1, 0), v3(1, 1, 0)), &d, v3(0, 0, 0), 1, &at,
                                      FLT_EPSILON));
    expectVec(at, 1, 0, 0);
    EXPECT_TRUE(testDiscSegment(v3(0, 0, 0), linesegment(v3(0, -1, 0.5f), v3(0, 1, 0.5f)), p, 1));
    EXPECT_FALSE(testDiscSegment(v3(0, 0, 0), linesegment(v3(0, 1, 0.5f), v3(0, 2, 0.5f)), p, 1));
}

TEST(GeometryPlaneCut, SlicesLieOnThePlaneAndTheBox) {
    oracle::Gen g(7);
    obb box;
    box.coord = fromRows({0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    box.extent = v3(1, 2, 0.5f);
    matrix44 inv;
    inverseMatrix44(box.coord, &inv);
    int total = 0;
    for (int i = 0; i < 300; ++i) {
        const vector3 n = g.unitDir();
        const Plane p = {{n.x, n.y, n.z}, -(n.x * 1 + n.y * 2 + n.z * 3) + g.uni(-2.5f, 2.5f)};
        linesegment out[6];
        const int count = sliceOBBWithPlane(box, p, out);
        ASSERT_LE(count, 6);
        total += count;
        for (int k = 0; k < count; ++k)
            for (const vector3* q : {&out[k].p0, &out[k].p1}) {
                EXPECT_NEAR(planeDistance(p, *q), 0.0f, 1e-4f);
                const vector3 l = transformPoint(*q, inv);
                EXPECT_LE(std::fabs(l.x), 1 + 1e-4f);
                EXPECT_LE(std::fabs(l.y), 2 + 1e-4f);
                EXPECT_LE(std::fabs(l.z), 0.5f + 1e-4f);
                EXPECT_EQ(q->w, 0.0f);
            }
    }
    EXPECT_GT(total, 300);
    linesegment out[6];
    EXPECT_EQ(sliceOBBWithPlane(box, {{0, 0, 1}, -10}, out), 0);   // misses
    // Through a corner: at most one segment per face.
    obb unit;
    unit.coord = kIdentityMatrix;
    unit.extent = v3(1, 1, 1);
    const float s = 0.57735026f;
    EXPECT_LE(sliceOBBWithPlane(unit, {{s, s, s}, -3 * s}, out), 6);
}

// An independent clipper: keep the inside vertices and the crossings in
// walking order, from vertex 0.
std::vector<vector3> referenceClip(const std::vector<vector3>& poly, const Plane& p) {
    std::vector<vector3> out;
    for (size_t i = 0; i < poly.size(); ++i) {
        const vector3& a = poly[i];
        const vector3& b = poly[(i + 1) % poly.size()];
        const double da = planeDistance(p, a), db = planeDistance(p, b);
        if (da >= 0) out.push_back(a);
        if ((da > 0 && db < 0) || (da < 0 && db > 0)) {
            const double f = da / (da - db);
            out.push_back(v3(float(a.x + (b.x - a.x) * f), float(a.y + (b.y - a.y) * f), float(a.z + (b.z - a.z) * f)));
        }
    }
    return out;
}

TEST(GeometryPlaneCut, ClipPolygonAgainstAReference) {
    oracle::Gen g(3);
    for (int i = 0; i < 300; ++i) {
        // A convex polygon: points on a circle in the z = 0 plane.
        const int n = 3 + i % 6;
        std::vector<vector3> poly;
        for (int k = 0; k < n; ++k) {
            const float a = 6.2831853f * (k + g.uni(0.1f, 0.9f)) / n;
            poly.push_back(v3(std::cos(a) * 2, std::sin(a) * 2, 0));
        }
        const vector3 dir = g.unitDir();
        const Plane p = {{dir.x, dir.y, dir.z}, g.uni(-1.5f, 1.5f)};
        vector3 out[32];
        float dist[32];
        int count = -1;
        const bool any = clipPolygonByPlane(poly.data(), n, p, out, dist, &count);
        const std::vector<vector3> ref = referenceClip(poly, p);
        ASSERT_EQ(any, count > 0);
        ASSERT_EQ(size_t(count), ref.size()) << i;
        if (count == 0) continue;
        // Ours starts with the last input vertex: the reference rotated.
        size_t start = 0;
        while (start < ref.size() && !(std::fabs(ref[start].x - out[0].x) < 1e-4f &&
                                        std::fabs(ref[start].y - out[0].y) < 1e-4f))
            ++start;
        ASSERT_LT(start, ref.size()) << i;
        for (int k = 0; k < count; ++k) {
            const vector3& r = ref[(start + k) % ref.size()];
            EXPECT_NEAR(out[k].x, r.x, 1e-4f);
            EXPECT_NEAR(out[k].y, r.y, 1e-4f);
            EXPECT_NEAR(dist[k], std::max(0.0f, planeDistance(p, r)), 1e-4f);
        }
        if (planeDistance(p, poly[n - 1]) >= 0) expectVec(out[0], poly[n - 1].x, poly[n - 1].y, 0);
    }
}

TEST(GeometryPlaneCut, ClipEdgeCases) {
    const vector3 square[4] = {v3(0, 0, 0), v3(2, 0, 0), v3(2, 2, 0), v3(0, 2, 0)};
    vector3 out[8];
    float dist[8];
    int count = -1;
    // Wholly behind: false, count 0.
    EXPECT_FALSE(clipPolygonByPlane(square, 4, {{1, 0, 0}, -5}, out, dist, &count));
    EXPECT_EQ(count, 0);
    // Wholly in front: unchanged, from the last vertex, with its distances.
    ASSERT_TRUE(clipPolygonByPlane(square, 4, {{1, 0, 0}, 1}, out, dist, &count));
    ASSERT_EQ(count, 4);
    expectVec(out[0], 0, 2, 0);
    expectVec(out[1], 0, 0, 0);
    EXPECT_FLOAT_EQ(dist[2], 3);
    // A vertex on the plane: once, with distance 0, and no extra crossing.
    ASSERT_TRUE(clipPolygonByPlane(square, 4, {{-1, -1, 0}, 2}, out, dist, &count));   // x + y <= 2
    EXPECT_EQ(count, 3);
    int zeros = 0;
    for (int k = 0; k < count; ++k) zeros += dist[k] == 0.0f;
    EXPECT_EQ(zeros, 2);   // (2, 0) and (0, 2)
}

} // namespace
