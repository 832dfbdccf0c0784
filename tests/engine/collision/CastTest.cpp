// Casts of lines, rays and segments against references in double
// precision: the entry and exit of each convex shape along the line found
// by bisection on its membership, planes, triangles and discs in closed
// form. Then each family's start-inside rule, and the worked cases.
#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

namespace {

using oracle::D3;
using oracle::d3;

D3 unitD(D3 a) { return a * (1.0 / len(a)); }

// Entry and exit parameters of a convex solid along p + d t, t in [-far,
// far]: the point of least signed distance, then bisection either side.
// False when the line misses the solid by more than the band.
struct Span {
    bool hit;
    double entry, exit, closest;
};

Span span(const std::function<double(D3)>& sdf, D3 p, D3 d, double far) {
    double tm = 0;
    const double m = oracle::minimise([&](double t) { return sdf(p + d * t); }, -far, far, &tm);
    if (m > 0) return {false, 0, 0, m};
    auto edge = [&](double in, double out) {
        for (int i = 0; i < 200; ++i) {
            const double mid = (in + out) / 2;
            (sdf(p + d * mid) <= 0 ? in : out) = mid;
        }
        return (in + out) / 2;
    };
    return {true, edge(tm, -far), edge(tm, far), m};
}

double sphereSdf(D3 q, const sphere& s) { return len(q - D3{s.pos.x, s.pos.y, s.pos.z}) - s.r; }
double capsuleSdf(D3 q, const capsule& c) { return std::sqrt(oracle::pointSegment(q, d3(c.p0), d3(c.p1))) - c.r; }
// Exact signed distance of a box: negative inside.
double boxSdf(D3 q, const aabb& b) {
    const double out = std::sqrt(oracle::pointBox(q, b));
    if (out > 0) return out;
    return -std::min({q.x - b.minpos.x, b.maxpos.x - q.x, q.y - b.minpos.y, b.maxpos.y - q.y, q.z - b.minpos.z,
                      b.maxpos.z - q.z});
}

// The outward unit normal of a solid at a surface point, by central
// differences of its signed distance.
D3 gradient(const std::function<double(D3)>& sdf, D3 q, double h) {
    const D3 g = {sdf(q + D3{h, 0, 0}) - sdf(q - D3{h, 0, 0}), sdf(q + D3{0, h, 0}) - sdf(q - D3{0, h, 0}),
                  sdf(q + D3{0, 0, h}) - sdf(q - D3{0, 0, h})};
    return unitD(g);
}

void expectNear3(const vector3& v, D3 e, double tol) {
    EXPECT_NEAR(v.x, e.x, tol);
    EXPECT_NEAR(v.y, e.y, tol);
    EXPECT_NEAR(v.z, e.z, tol);
    EXPECT_EQ(v.w, 0.0f);
}

// Near an edge or corner of a box the normal is not unique.
bool nearBoxEdge(D3 q, const aabb& b, double tol) {
    int faces = 0;
    const double lo[3] = {b.minpos.x, b.minpos.y, b.minpos.z}, hi[3] = {b.maxpos.x, b.maxpos.y, b.maxpos.z};
    const double c[3] = {q.x, q.y, q.z};
    for (int i = 0; i < 3; ++i) faces += std::fabs(c[i] - lo[i]) < tol || std::fabs(c[i] - hi[i]) < tol;
    return faces > 1;
}

constexpr float kScales[] = {1.0f, 100.0f};

enum Kind { kLine, kRay, kSegment };

// One cast against one solid, checked against its span.
struct Solid {
    std::function<double(D3)> sdf;
    bool box;
    aabb bounds;
};

void checkCast(Kind kind, const Solid& solid, D3 p, D3 d, double L, bool hit, float dist, const KxHitInfo& info,
               float s) {
    const double tol = 2e-3 * s;
    const Span sp = span(solid.sdf, p, d, 50.0 * s);
    // Grazing lines are left to either answer.
    if (std::fabs(sp.closest) < 1e-2 * s) return;
    const bool inside = solid.sdf(p) <= 0;
    bool want;
    double t = 0;
    if (kind == kLine) {
        want = sp.hit, t = sp.entry;
    } else if (kind == kRay) {
        want = sp.hit && sp.exit >= 0;
        t = inside ? sp.exit : sp.entry;
    } else {
        want = sp.hit && sp.exit >= 0 && sp.entry <= L;
        t = inside ? sp.exit : sp.entry;
        if (inside && sp.exit > L) t = L;
    }
    // Ends that touch the surface are left to either answer.
    if (std::fabs(sp.entry) < tol || std::fabs(sp.exit) < tol || std::fabs(sp.entry - L) < tol ||
        std::fabs(sp.exit - L) < tol)
        return;
    ASSERT_EQ(hit, want) << "entry " << sp.entry << " exit " << sp.exit << " inside " << inside;
    if (!hit) return;
    EXPECT_NEAR(dist, t, tol);
    const D3 x = p + d * t;
    expectNear3(info.mPos, x, tol);
    EXPECT_NEAR(info.mRayDist, t, tol);
    EXPECT_TRUE(info.mHit);
    const bool wholeInside = kind == kSegment && inside && sp.exit > L;
    if (wholeInside || (solid.box && nearBoxEdge(x, solid.bounds, 1e-2 * s))) return;
    // The line shape's normal points into the solid; where a segment leaves
    // a box, out of it.
    const D3 g = gradient(solid.sdf, x, 1e-4 * s);
    const bool outward = solid.box && kind == kSegment && inside;
    expectNear3(info.mNormal, outward ? g : g * -1.0, 5e-3);
}

TEST(CastOracle, SpheresCapsulesAndBoxes) {
    for (float s : kScales) {
        oracle::Gen g(s == 1.0f ? 31u : 32u);
        for (int i = 0; i < 300; ++i) {
            SCOPED_TRACE(i);
            const vector3 c = g.point(s);
            const sphere sp = {{c.x, c.y, c.z}, g.uni(0.1f * s, 0.8f * s)};
            capsule ca;
            ca.p0 = g.point(s), ca.p1 = g.point(s), ca.r = g.uni(0.1f * s, 0.6f * s);
            const aabb box = g.box(s);
            const vector3 from = g.point(1.5f * s), dir = g.unitDir();
            const vector3 to = g.point(1.5f * s);
            const linesegment seg(from, to);
            const D3 sd = d3(to) - d3(from);
            const double L = len(sd);
            const D3 su = unitD(sd);
            const Solid sphereSolid = {[&](D3 q) { return sphereSdf(q, sp); }, false, {}};
            const Solid capsuleSolid = {[&](D3 q) { return capsuleSdf(q, ca); }, false, {}};
            const Solid boxSolid = {[&](D3 q) { return boxSdf(q, box); }, true, box};
            KxHitInfo h = freshHitInfo();
            float t = 0;
            {
                SCOPED_TRACE("line sphere");
                h = freshHitInfo();
                const bool hit = castLineSphere({from, dir}, sp, &h, &t);
                checkCast(kLine, sphereSolid, d3(from), d3(dir), 0, hit, t, h, s);
            }
            {
                SCOPED_TRACE("ray sphere");
                h = freshHitInfo();
                KxHitInfo hs = freshHitInfo();
                const bool hit = castRaySphere({from, dir}, sp, &h, &hs, &t);
                checkCast(kRay, sphereSolid, d3(from), d3(dir), 0, hit, t, h, s);
                if (hit) { EXPECT_NEAR(hs.mNormal.x, -h.mNormal.x, 1e-6f); }
            }
            {
                SCOPED_TRACE("segment sphere");
                h = freshHitInfo();
                const bool hit = castSegmentSphere(seg, sp, &t, &h, nullptr);
                checkCast(kSegment, sphereSolid, d3(from), su, L, hit, t, h, s);
            }
            {
                SCOPED_TRACE("line capsule");
                h = freshHitInfo();
                const bool hit = castLineCapsule({from, dir}, ca, &h);
                checkCast(kLine, capsuleSolid, d3(from), d3(dir), 0, hit, h.mRayDist, h, s);
            }
            {
                SCOPED_TRACE("ray capsule");
                h = freshHitInfo();
                const bool hit = castRayCapsule({from, dir}, ca, &t, &h);
                checkCast(kRay, capsuleSolid, d3(from), d3(dir), 0, hit, t, h, s);
            }
            if (capsuleSdf(d3(from), ca) > 0) {
                SCOPED_TRACE("segment capsule");
                h = freshHitInfo();
                KxHitInfo hc = freshHitInfo();
                const bool hit = castSegmentCapsule(seg, ca, &t, &h, &hc);
                checkCast(kSegment, capsuleSolid, d3(from), su, L, hit, t, h, s);
                if (hit) { EXPECT_NEAR(hc.mNormal.y, -h.mNormal.y, 1e-6f); }
            }
            {
                SCOPED_TRACE("line box");
                h = freshHitInfo();
                const bool hit = castLineAABB({from, dir}, box, &h);
                checkCast(kLine, boxSolid, d3(from), d3(dir), 0, hit, h.mRayDist, h, s);
            }
            if (boxSdf(d3(from), box) > 0 || boxSdf(d3(to), box) <= 0) {
                SCOPED_TRACE("segment box, forward");
                h = freshHitInfo();
                const bool hit = castSegmentAABB(seg, box, &t, &h, nullptr);
                checkCast(kSegment, boxSolid, d3(from), su, L, hit, t, h, s);
            }
        }
    }
}

// The oriented box casts in the box's frame: a box turned a quarter about z
// and moved, against the same casts of the axis-aligned box it covers.
TEST(CastOracle, OrientedBoxMatchesItsAlignedBox) {
    obb ob;
    ob.coord = kIdentityMatrix;
    ob.coord.m[0][0] = 0, ob.coord.m[0][1] = 1;
    ob.coord.m[1][0] = -1, ob.coord.m[1][1] = 0;
    ob.coord.m[3][0] = 3, ob.coord.m[3][1] = -2, ob.coord.m[3][2] = 1;
    ob.extent = v3(2, 1, 0.5f);
    const aabb same = {v3(2, -4, 0.5f), v3(4, 0, 1.5f)};
    oracle::Gen g(41);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const vector3 from = g.point(6), to = g.point(6), dir = g.unitDir();
        KxHitInfo a = freshHitInfo(), b = freshHitInfo();
        float ta = 0, tb = 0;
        ASSERT_EQ(castRayOBB({from, dir}, ob, &a), castRayAABB({from, dir}, same, &b, nullptr));
        if (a.mHit) {
            expectVec(a.mPos, b.mPos.x, b.mPos.y, b.mPos.z, 1e-4f);
            expectVec(a.mNormal, b.mNormal.x, b.mNormal.y, b.mNormal.z, 1e-4f);
        }
        a = b = freshHitInfo();
        ASSERT_EQ(castLineOBB({from, dir}, ob, &a), castLineAABB({from, dir}, same, &b));
        if (a.mHit) { EXPECT_NEAR(a.mRayDist, b.mRayDist, 1e-4f); }
        a = b = freshHitInfo();
        ASSERT_EQ(castSegmentOBB(linesegment(from, to), ob, &ta, &a, nullptr),
                  castSegmentAABB(linesegment(from, to), same, &tb, &b, nullptr));
        if (a.mHit) {
            EXPECT_NEAR(ta, tb, 1e-4f);
            expectVec(a.mPos, b.mPos.x, b.mPos.y, b.mPos.z, 1e-4f);
        }
    }
}

TEST(CastOracle, PlanesTrianglesAndDiscs) {
    oracle::Gen g(51);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const triangle tri = {g.point(2), g.point(2), g.point(2)};
        const D3 a = d3(tri.p0), b = d3(tri.p1), c = d3(tri.p2);
        const D3 n = unitD(oracle::cross(b - a, c - a));
        const Plane pl = planeFromPoints(tri.p0, tri.p1, tri.p2);
        const vector3 from = g.point(3), dir = g.unitDir(), to = g.point(3);
        const D3 f = d3(from), d = d3(dir);
        const double k = oracle::dot(n, d);
        if (std::fabs(k) < 0.05) continue;
        const double tp = -oracle::dot(n, f - a) / k;
        const D3 x = f + d * tp;
        // Barycentric weights of the crossing, in double.
        const double area = oracle::dot(n, oracle::cross(b - a, c - a));
        const double wa = oracle::dot(n, oracle::cross(c - b, x - b)) / area;
        const double wb = oracle::dot(n, oracle::cross(a - c, x - c)) / area;
        const double wc = 1 - wa - wb;
        const double margin = std::min({wa, wb, wc});
        if (area < 0.05 || std::fabs(margin) < 0.05) continue;   // inside the 0.01 tolerance band
        const bool inside = margin > 0;
        const double tol = 1e-4 * (1 + std::fabs(tp));
        KxHitInfo h = freshHitInfo();
        EXPECT_TRUE(castLinePlane({from, dir}, pl, &h));
        EXPECT_NEAR(h.mRayDist, tp, tol);
        expectNear3(h.mNormal, n * -1.0, 1e-5);
        h = freshHitInfo();
        EXPECT_EQ(castLineTriangle({from, dir}, tri, &h), inside);
        // The record holds the crossing either way; mHit is the answer.
        expectNear3(h.mPos, x, tol);
        EXPECT_EQ(h.mHit, inside);
        h = freshHitInfo();
        EXPECT_EQ(castRayTriangle({from, dir}, tri, &h), inside && tp >= 0);
        if (tp >= 0) { EXPECT_EQ(h.mHit, inside); }
        // Segments: the crossing must lie on the segment.
        const D3 sd = d3(to) - f;
        const double ks = oracle::dot(n, sd);
        if (std::fabs(ks) > 1e-3) {
            const double u = -oracle::dot(n, f - a) / ks;
            const D3 xs = f + sd * u;
            const double sa = oracle::dot(n, oracle::cross(c - b, xs - b)) / area;
            const double sb = oracle::dot(n, oracle::cross(a - c, xs - c)) / area;
            const double sm = std::min({sa, sb, 1 - sa - sb});
            if (std::fabs(sm) > 0.05 && std::fabs(u) > 1e-3 && std::fabs(u - 1) > 1e-3) {
                float t = -1;
                KxHitInfo hs = freshHitInfo(), ht = freshHitInfo();
                const bool want = sm > 0 && u >= 0 && u <= 1;
                EXPECT_EQ(castSegmentTriangle(linesegment(from, to), tri, &t, &hs, &ht), want);
                if (u >= 0 && u <= 1) {
                    EXPECT_EQ(hs.mHit, want);
                    EXPECT_EQ(ht.mHit, want);
                    EXPECT_NEAR(t, u * len(sd), 1e-4);
                    expectNear3(ht.mNormal, n, 1e-5);
                }
            }
        }
        // A disc about the first corner, in the triangle's plane.
        const double rad = 1.0;
        const double rx = len(x - a);
        if (std::fabs(rx - rad) > 1e-3) {
            float t = 0;
            vector3 pt;
            EXPECT_EQ(testDiscLine(pl, &t, &pt, tri.p0, {from, dir}, float(rad)), rx < rad);
            EXPECT_NEAR(t, tp, tol);
            EXPECT_EQ(testDiscRay(pl, &t, &pt, tri.p0, {from, dir}, float(rad)), rx < rad && tp >= 0);
        }
    }
}

TEST(Cast, StartInsideRules) {
    const sphere s = {{0, 0, 0}, 1};
    KxHitInfo h = freshHitInfo();
    float t = 0;
    // A line reports its entry behind the origin; a ray its exit ahead.
    EXPECT_TRUE(castLineSphere({v3(0.5f, 0, 0), v3(1, 0, 0)}, s, &h, &t));
    EXPECT_FLOAT_EQ(t, -1.5f);
    EXPECT_TRUE(h.mHit);   // set like the other casts
    expectVec(h.mNormal, 1, 0, 0);
    EXPECT_TRUE(castRaySphere({v3(0.5f, 0, 0), v3(1, 0, 0)}, s, &h, nullptr, &t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // On the surface counts as inside; pointing away from outside misses.
    EXPECT_TRUE(castRaySphere({v3(-1, 0, 0), v3(1, 0, 0)}, s, &h, nullptr, &t));
    EXPECT_FLOAT_EQ(t, 2);
    EXPECT_FALSE(castRaySphere({v3(2, 0, 0), v3(1, 0, 0)}, s, &h, nullptr, &t));
    // Touching at exactly r: the touching point.
    EXPECT_TRUE(castRaySphere({v3(-3, 1, 0), v3(1, 0, 0)}, s, &h, nullptr, &t));
    EXPECT_FLOAT_EQ(t, 3);
    // A miss writes nothing.
    KxHitInfo untouched = freshHitInfo();
    EXPECT_FALSE(castLineSphere({v3(-3, 1.01f, 0), v3(1, 0, 0)}, s, &untouched, &t));
    EXPECT_EQ(untouched.mSeparation, FLT_MAX);
    // Segments: the exit from p0, or p1 when wholly inside.
    KxHitInfo hs = freshHitInfo();
    EXPECT_TRUE(castSegmentSphere(linesegment(v3(0.5f, 0, 0), v3(3, 0, 0)), s, &t, &h, &hs));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectVec(h.mPos, 1, 0, 0);
    EXPECT_TRUE(castSegmentSphere(linesegment(v3(0.1f, 0, 0), v3(0.5f, 0, 0)), s, &t, &h, &hs));
    EXPECT_FLOAT_EQ(t, 0.4f);
    expectVec(h.mPos, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(h.mSeparation, -0.5f);
    // An end exactly on the entry point is a hit.
    EXPECT_TRUE(castSegmentSphere(linesegment(v3(-3, 0, 0), v3(-1, 0, 0)), s, &t, &h, &hs));
    EXPECT_FLOAT_EQ(t, 2);

    capsule c;
    c.p0 = v3(0, 0, 0), c.p1 = v3(0, 4, 0), c.r = 1;
    // Along the axis from outside: the near cap; from inside: the far cap's exit.
    EXPECT_TRUE(castRayCapsule({v3(0, -3, 0), v3(0, 1, 0)}, c, &t, &h));
    EXPECT_FLOAT_EQ(t, 2);
    expectVec(h.mPos, 0, -1, 0);
    EXPECT_TRUE(castRayCapsule({v3(0, 1, 0), v3(0, 1, 0)}, c, &t, &h));
    EXPECT_FLOAT_EQ(t, 4);
    // Along the axis, pointing away from outside: no hit behind the start.
    EXPECT_FALSE(castRayCapsule({v3(0, 7, 0), v3(0, 1, 0)}, c, &t, &h));
    EXPECT_FALSE(castRayCapsule({v3(0, -3, 0), v3(0, -1, 0)}, c, &t, &h));
    // From inside, sideways: the exit through the side.
    EXPECT_TRUE(castRayCapsule({v3(0, 2, 0), v3(1, 0, 0)}, c, &t, &h));
    EXPECT_FLOAT_EQ(t, 1);
    expectVec(h.mNormal, -1, 0, 0);
    // The line reports the entry behind its origin.
    EXPECT_TRUE(castLineCapsule({v3(0, 2, 0), v3(1, 0, 0)}, c, &h));
    EXPECT_NEAR(h.mRayDist, -1, 1e-5f);
    // A segment starting inside: the overlap record, mRayDist 0.
    KxHitInfo hc = freshHitInfo();
    EXPECT_TRUE(castSegmentCapsule(linesegment(v3(0.5f, 2, 0), v3(3, 2, 0)), c, &t, &h, &hc));
    EXPECT_EQ(h.mRayDist, 0.0f);
    EXPECT_TRUE(h.mHit);
    EXPECT_LT(hc.mSeparation, 0.0f);
    // A cap reached exactly at the segment's end is no hit (strict); the
    // side accepts its end.
    EXPECT_FALSE(castSegmentCapsule(linesegment(v3(0, -3, 0), v3(0, -1, 0)), c, &t, &h, &hc));
    EXPECT_TRUE(castSegmentCapsule(linesegment(v3(-3, 2, 0), v3(-1, 2, 0)), c, &t, &h, &hc));
    EXPECT_FLOAT_EQ(t, 2);
    // A capsule without length is its end sphere.
    c.p1 = c.p0;
    EXPECT_TRUE(castRayCapsule({v3(-3, 0, 0), v3(1, 0, 0)}, c, &t, &h));
    EXPECT_FLOAT_EQ(t, 2);

    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    KxHitInfo hb = freshHitInfo();
    // From inside to outside: the exit, measured back from p1, normal out.
    EXPECT_TRUE(castSegmentAABB(linesegment(v3(0, 0, 0), v3(3, 0, 0)), box, &t, &h, &hb));
    EXPECT_FLOAT_EQ(t, 2);
    expectVec(h.mPos, 1, 0, 0);
    expectVec(h.mNormal, 1, 0, 0);
    // Wholly inside: p1 at distance L with the box separation.
    EXPECT_TRUE(castSegmentAABB(linesegment(v3(0, 0, 0), v3(0.5f, 0, 0)), box, &t, &h, &hb));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectVec(h.mPos, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(h.mSeparation, -1);   // the push that takes the whole segment out
    // A line from inside reports the exit face of its moved-back start's cast.
    EXPECT_TRUE(castLineAABB({v3(0, 0, 0), v3(0, 1, 0)}, box, &h));
    EXPECT_FLOAT_EQ(h.mRayDist, -1);
    // A short segment against an obb: only a start inside hits, at 0.
    obb ob;
    ob.coord = kIdentityMatrix;
    ob.extent = v3(1, 1, 1);
    EXPECT_TRUE(castSegmentOBB(linesegment(v3(0.5f, 0, 0), v3(0.51f, 0, 0)), ob, &t, &h, &hb));
    EXPECT_EQ(t, 0.0f);
    expectVec(h.mPos, 0.5f, 0, 0);
    EXPECT_FALSE(castSegmentOBB(linesegment(v3(1.01f, 0, 0), v3(0.99f, 0, 0)), ob, &t, &h, &hb));

    // Planes: an origin on the plane gives 0; behind, a line is negative
    // and a ray misses.
    const Plane ground = {{0, 1, 0}, 0};
    EXPECT_TRUE(castLinePlane({v3(3, 1e-8f, 0), v3(0, -1, 0)}, ground, &h));
    EXPECT_EQ(h.mRayDist, 0.0f);
    EXPECT_TRUE(castLinePlane({v3(3, 2, 0), v3(0, 1, 0)}, ground, &h));
    EXPECT_FLOAT_EQ(h.mRayDist, -2);
    EXPECT_FALSE(castRayPlane({v3(3, 2, 0), v3(0, 1, 0)}, ground, &h, nullptr));
    // A disc crossed exactly at its rim is missed.
    vector3 pt;
    EXPECT_FALSE(testDiscLine(ground, &t, &pt, v3(0, 0, 0), {v3(1, 5, 0), v3(0, -1, 0)}, 1));
    EXPECT_TRUE(testDiscLine(ground, &t, &pt, v3(0, 0, 0), {v3(0.99f, 5, 0), v3(0, -1, 0)}, 1));
}

// A segment lying in the triangle's plane reports where it crosses an
// edge; one parallel below or beside the triangle reports nothing.
// The graze band of the half chord is relative under unit radius: a ray
// 0.003 off the centre of a sphere of radius 0.005 enters 0.004 before its
// closest approach, not at it.
TEST(Cast, SmallSphereKeepsItsHalfChord) {
    const sphere s = {{0, 0, 0}, 0.005f};
    KxHitInfo h = freshHitInfo();
    float t = 0;
    ASSERT_TRUE(castRaySphere({v3(-1, 0.003f, 0), v3(1, 0, 0)}, s, &h, nullptr, &t));
    EXPECT_NEAR(t, 0.996f, 1e-6f);
    expectVec(h.mPos, -0.004f, 0.003f, 0, 1e-6f);
    ASSERT_TRUE(castLineSphere({v3(-1, 0.003f, 0), v3(1, 0, 0)}, s, &h, &t));
    EXPECT_NEAR(t, 0.996f, 1e-6f);
}

TEST(Cast, SegmentParallelToATriangle) {
    const triangle tri = {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};
    struct Case {
        const char* what;
        vector3 p0, p1;
        bool hit;
        float dist;
    } cases[] = {
        {"in the plane, crossing the edge x = 0", v3(-1, 1, 0), v3(1, 1, 0), true, 1},
        {"in the plane, 0.0005 above", v3(-1, 1, 0.0005f), v3(1, 1, 0.0005f), true, 1},
        {"parallel, far below", v3(-1, 1, -2), v3(1, 1, -2), false, 0},
        {"in the plane, beside the triangle", v3(-1, -1, 0), v3(-3, 5, 0), false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        float t = -1;
        KxHitInfo hs = freshHitInfo(), ht = freshHitInfo();
        EXPECT_EQ(castSegmentTriangle(linesegment(k.p0, k.p1), tri, &t, &hs, &ht), k.hit);
        EXPECT_EQ(hs.mHit, k.hit);
        if (k.hit) {
            EXPECT_NEAR(t, k.dist, 1e-5f);
            expectVec(hs.mPos, 0, 1, 0, 1e-5f);
            expectVec(hs.mNormal, 1, 0, 0);   // the segment's own direction
            expectVec(ht.mNormal, -1, 0, 0);
        }
    }
}

// A line crosses a box far behind its origin: still its entry.
TEST(Cast, LineFindsABoxFarBehindItsOrigin) {
    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    KxHitInfo h = freshHitInfo();
    EXPECT_TRUE(castLineAABB({v3(50, 0.5f, 0), v3(1, 0, 0)}, box, &h));
    EXPECT_NEAR(h.mRayDist, -51, 1e-4f);
    expectVec(h.mPos, -1, 0.5f, 0);
    expectVec(h.mNormal, 1, 0, 0);
}

} // namespace
