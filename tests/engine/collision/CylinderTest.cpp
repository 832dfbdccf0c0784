// Cylinder tests against a point-sampled cylinder and the exact distance
// of a point from a solid cylinder, the worked cases, triangles above and
// below, and the contact records.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxCylinderTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "tests/engine/collision/GeomReference.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using oracle::D3;
using oracle::d3;

// Distance from a point to the solid cylinder (0 inside).
double cylDist(D3 q, const cylinder& c) {
    const D3 a = d3(c.p0), d = d3(c.p1) - a;
    const double L = len(d);
    const D3 u = d * (1 / L);
    const double h = oracle::dot(q - a, u);
    const double rho = len((q - a) - u * h);
    const double dr = std::max(0.0, rho - c.r);
    const double dz = h < 0 ? -h : (h > L ? h - L : 0.0);
    return std::sqrt(dr * dr + dz * dz);
}

// Points of the solid cylinder: a grid over height, radius and angle, no
// point farther than about 0.2 of the unit from the nearest sample.
std::vector<D3> samples(const cylinder& c) {
    const D3 a = d3(c.p0), d = d3(c.p1) - a;
    const double L = len(d);
    const D3 u = d * (1 / L);
    D3 e1 = std::fabs(u.x) < 0.9 ? oracle::cross(u, {1, 0, 0}) : oracle::cross(u, {0, 1, 0});
    e1 = e1 * (1 / len(e1));
    const D3 e2 = oracle::cross(u, e1);
    std::vector<D3> out;
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k < 16; ++k) {
                const double ang = 6.283185307179586 * k / 16, rr = c.r * j / 4.0;
                out.push_back(a + d * (i / 12.0) + e1 * (rr * std::cos(ang)) + e2 * (rr * std::sin(ang)));
            }
    return out;
}

cylinder randCylinder(oracle::Gen& g, float s) {
    cylinder c;
    c.p0 = g.point(s), c.p1 = g.point(s), c.r = g.uni(0.1f * s, 0.6f * s);
    return c;
}

TEST(CylinderOracle, BoolTestsAgainstTheSolid) {
    for (float s : {1.0f, 100.0f}) {
        oracle::Gen g(s == 1.0f ? 61u : 62u);
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(i);
            const cylinder c = randCylinder(g, s);
            if (len(d3(c.p1) - d3(c.p0)) < 0.2 * s) continue;
            const double band = 0.02 * s;
            const vector3 p = g.point(s);
            const line l = {g.point(s), g.unitDir()};
            const ray r = {g.point(s), g.unitDir()};
            const linesegment seg(g.point(s), g.point(s));
            const vector3 sc = g.point(1.5f * s);
            const sphere sp = {{sc.x, sc.y, sc.z}, g.uni(0.05f * s, 0.5f * s)};
            capsule cp;
            cp.p0 = g.point(s), cp.p1 = g.point(s), cp.r = g.uni(0.05f * s, 0.4f * s);
            const aabb box = g.box(s);
            auto dist = [&](D3 q) { return cylDist(q, c); };
            auto over = [&](D3 a, D3 b, double lo, double hi) {
                return oracle::minimise([&](double t) { return dist(a + b * t); }, lo, hi);
            };
            auto agree = [&](const char* what, bool got, double gap) {
                if (std::fabs(gap) > band) { EXPECT_EQ(got, gap <= 0) << what << " gap " << gap; }
            };
            agree("point", testCylinderPoint(c, p), dist(d3(p)));
            agree("line", testCylinderLine(c, l), over(d3(l.from), d3(l.dir), -20 * s, 20 * s));
            agree("ray", testCylinderRay(c, r), over(d3(r.from), d3(r.dir), 0, 20 * s));
            agree("segment", testCylinderSegment(c, seg), over(d3(seg.p0), d3(seg.p1) - d3(seg.p0), 0, 1));
            agree("sphere", testCylinderSphere(c, sp), dist({sp.pos.x, sp.pos.y, sp.pos.z}) - sp.r);
            agree("capsule", testCylinderCapsule(c, cp),
                  over(d3(cp.p0), d3(cp.p1) - d3(cp.p0), 0, 1) - cp.r);
            // Box: the sampled cylinder's nearest approach to the box.
            double boxGap = 1e30;
            for (const D3& q : samples(c)) boxGap = std::min(boxGap, std::sqrt(oracle::pointBox(q, box)));
            if (boxGap > 0.25 * s) { EXPECT_FALSE(testCylinderAABB(c, box)) << "box apart"; }
            // An axis inside the box is always found (the exact answers are
            // CylinderAgreement's).
            if (oracle::paramBox(d3(c.p0), d3(c.p1) - d3(c.p0), 0, 1, box) == 0) {
                EXPECT_TRUE(testCylinderAABB(c, box)) << "axis in the box";
            }
            obb ob;
            ob.coord = kIdentityMatrix;
            const vector3 centre = {(box.minpos.x + box.maxpos.x) / 2, (box.minpos.y + box.maxpos.y) / 2,
                                    (box.minpos.z + box.maxpos.z) / 2, 0};
            ob.coord.m[3][0] = centre.x, ob.coord.m[3][1] = centre.y, ob.coord.m[3][2] = centre.z;
            ob.extent = v3(box.maxpos.x - centre.x, box.maxpos.y - centre.y, box.maxpos.z - centre.z);
            EXPECT_EQ(testCylinderOBB(c, ob), testCylinderAABB(c, box));
            // Plane, two-sided.
            const vector3 n = g.unitDir();
            const Plane pl = {{n.x, n.y, n.z}, g.uni(-s, s)};
            double lo = 1e30, hi = -1e30;
            for (const D3& q : samples(c)) {
                const double h = n.x * q.x + n.y * q.y + n.z * q.z + pl.dist;
                lo = std::min(lo, h), hi = std::max(hi, h);
            }
            const double planeGap = lo > 0 ? lo : (hi < 0 ? -hi : -1.0);
            agree("plane", testCylinderPlane(c, pl), planeGap);
        }
    }
}

TEST(Cylinder, WorkedCases) {
    const cylinder c(v3(0, 0, 0), v3(0, 2, 0), 1);
    // On a cap or on the curved surface: inside.
    EXPECT_TRUE(testCylinderPoint(c, v3(0.5f, 2, 0)));
    EXPECT_TRUE(testCylinderPoint(c, v3(1, 1, 0)));
    EXPECT_FALSE(testCylinderPoint(c, v3(0, 2.01f, 0)));
    // Lines: across the middle, parallel outside, parallel inside.
    EXPECT_TRUE(testCylinderLine(c, {v3(-5, 1, 0), v3(1, 0, 0)}));
    EXPECT_FALSE(testCylinderLine(c, {v3(1.5f, 0, 0), v3(0, 1, 0)}));
    EXPECT_TRUE(testCylinderLine(c, {v3(0.5f, 7, 0), v3(0, 1, 0)}));
    // A sphere beyond a cap, off the axis: overlaps when it reaches the disc.
    EXPECT_TRUE(testCylinderSphere(c, {{1.2f, 2.3f, 0}, 0.4f}));
    EXPECT_FALSE(testCylinderSphere(c, {{1.3f, 2.3f, 0}, 0.4f}));
    // On the axis line beyond the cap: the disc's nearest point is its centre.
    EXPECT_TRUE(testCylinderSphere(c, {{0, 2.3f, 0}, 0.31f}));
    EXPECT_FALSE(testCylinderSphere(c, {{0, 2.3f, 0}, 0.29f}));
    EXPECT_TRUE(testDiscSphere(v3(0, 2, 0), {{0, 2.3f, 0}, 0.31f}, v3(0, 2, 0), 1));
    // A box beyond the p1 cap on the axis line: only when p1 lies in it.
    EXPECT_TRUE(testCylinderAABB(c, {v3(-0.1f, 1.9f, -0.1f), v3(0.1f, 3, 0.1f)}));
    EXPECT_FALSE(testCylinderAABB(c, {v3(-0.1f, 2.1f, -0.1f), v3(0.1f, 3, 0.1f)}));
    // Standing on a plane with only the p1 cap touching it.
    const cylinder standing(v3(0, 3, 0), v3(0, 0, 0), 1);
    EXPECT_TRUE(testCylinderPlane(standing, {{0, 1, 0}, 0}));
    EXPECT_FALSE(testCylinderPlane(standing, {{0, 1, 0}, 0.1f}));
    // Tilted so that the rim of the p1 cap reaches below the plane.
    const cylinder tilted(v3(0, 3, 0), v3(0.2f, 0.05f, 0), 1);
    EXPECT_TRUE(testCylinderPlane(tilted, {{0, 1, 0}, 0}));
}

// A triangle whose corner or edge lies within the radius of the axis but
// above the top or below the bottom does not overlap.
TEST(Cylinder, TrianglesAboveAndBelow) {
    const cylinder c(v3(0, 0, 0), v3(0, 2, 0), 1);
    struct Case {
        const char* what;
        triangle t;
        bool hit;
    } cases[] = {
        {"a corner within the radius, far above", {v3(0.5f, 5, 0), v3(3, 5, 0), v3(3, 6, 1)}, false},
        {"a corner within the radius, far below", {v3(0.5f, -5, 0), v3(3, -5, 0), v3(3, -6, 1)}, false},
        {"an edge over the axis, far above", {v3(-3, 5, 0.5f), v3(3, 5, 0.5f), v3(3, 9, 3)}, false},
        {"an edge under the axis, far below", {v3(-3, -5, 0.5f), v3(3, -5, 0.5f), v3(3, -9, 3)}, false},
        {"a corner inside", {v3(0.5f, 1, 0), v3(3, 1, 0), v3(3, 1.5f, 1)}, true},
        {"an edge through the side", {v3(-3, 1, 0.5f), v3(3, 1, 0.5f), v3(3, 1, 3)}, true},
        {"crossing the axis", {v3(-3, 1, -3), v3(3, 1, -3), v3(0, 1, 3)}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(testCylinderTriangle(c, k.t), k.hit);
    }
    // Random triangles against the sampled solid, the cylinder turned.
    oracle::Gen g(71);
    const cylinder turned(v3(0.3f, -0.2f, 0.1f), v3(-0.4f, 0.9f, 0.6f), 0.5f);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const triangle t = {g.point(1.5f), g.point(1.5f), g.point(1.5f)};
        const D3 a = d3(t.p0), b = d3(t.p1), cc = d3(t.p2);
        double gap = 1e30;
        for (int u = 0; u <= 30; ++u)
            for (int v = 0; u + v <= 30; ++v)
                gap = std::min(gap, cylDist(a + (b - a) * (u / 30.0) + (cc - a) * (v / 30.0), turned));
        const double pitch = std::max(len(b - a), len(cc - a)) / 30.0;
        // The triangle tests never overlap a triangle that stays away.
        if (gap > pitch) { EXPECT_FALSE(testCylinderTriangle(turned, t)) << gap; }
    }
}

TEST(CylinderInfo, Points) {
    const cylinder c(v3(0, 0, 0), v3(0, 4, 0), 1);
    struct Case {
        const char* what;
        vector3 p;
        bool hit;
        vector3 pos, normal;
        float sep;
    } cases[] = {
        {"near the side", v3(0.8f, 1, 0), true, v3(1, 1, 0), v3(1, 0, 0), -0.2f},
        {"near the p0 cap", v3(0.2f, 0.1f, 0), true, v3(0.2f, 0, 0), v3(0, -1, 0), -0.1f},
        {"near the p1 cap", v3(0, 3.5f, 0.1f), true, v3(0, 4, 0.1f), v3(0, 1, 0), -0.5f},
        {"midway, side and cap equal: the cap", v3(0, 1, 0), true, v3(0, 0, 0), v3(0, -1, 0), -1},
        {"within 0.001 below the p1 cap: outside", v3(0.5f, 3.9995f, 0), false, v3(0.5f, 4, 0), v3(0, -1, 0),
         0.0005f},
        {"beyond the rim", v3(2, 5, 0), false, v3(1, 4, 0), v3(0.70710677f, 0.70710677f, 0), 1.4142135f},
        {"beside the side", v3(0, 2, 3), false, v3(0, 2, 1), v3(0, 0, 1), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo h = freshHitInfo();
        EXPECT_EQ(testCylinderPointInfo(c, k.p, &h), k.hit);
        expectVec(h.mPos, k.pos.x, k.pos.y, k.pos.z, 1e-5f);
        expectVec(h.mNormal, k.normal.x, k.normal.y, k.normal.z, 1e-5f);
        EXPECT_NEAR(h.mSeparation, k.sep, 1e-5f);
        EXPECT_EQ(h.mHit, k.hit);
    }
    // On the axis with the cap farther than the radius: the zero radial
    // direction, the axis point as contact.
    KxHitInfo h = freshHitInfo();
    const cylinder longer(v3(0, 0, 0), v3(0, 10, 0), 1);
    EXPECT_TRUE(testCylinderPointInfo(longer, v3(0, 5, 0), &h));
    expectVec(h.mNormal, 0, 0, 0);
    expectVec(h.mPos, 0, 5, 0);
}

TEST(CylinderInfo, LineShapes) {
    const cylinder c(v3(0, 0, 0), v3(0, 4, 0), 1);
    KxHitInfo h = freshHitInfo();
    float t = -1;
    // A line across the middle, off the axis by 0.5.
    EXPECT_TRUE(testCylinderLineInfo(c, {v3(-5, 2, 0.5f), v3(1, 0, 0)}, &h, &t));
    EXPECT_NEAR(h.mSeparation, -0.5f, 1e-5f);
    expectVec(h.mNormal, 0, 0, 1, 1e-5f);
    EXPECT_NEAR(t, 5, 1e-5f);
    // A line that misses: the point test of its closest point.
    EXPECT_FALSE(testCylinderLineInfo(c, {v3(-5, 2, 3), v3(1, 0, 0)}, &h, &t));
    EXPECT_NEAR(h.mSeparation, 2, 1e-5f);
    // A ray nearly along the axis from below compares against the p1 cap.
    EXPECT_TRUE(testCylinderRayInfo(c, {v3(0.1f, -3, 0), v3(0, 1, 0)}, &h, &t));
    EXPECT_TRUE(h.mHit);
    // A segment perpendicular to the axis: its point nearest the axis.
    EXPECT_TRUE(testCylinderSegmentInfo(c, linesegment(v3(-3, 1, 0.5f), v3(3, 1, 0.5f)), &h, &t));
    EXPECT_NEAR(t, 3, 1e-5f);
    // Segments that stay outside never hit: beside, over the rim, over a cap.
    const linesegment outside[] = {
        linesegment(v3(2, 1, -3), v3(2, 3, 3)),
        linesegment(v3(1.5f, 5, -3), v3(1.5f, 5, 3)),
        linesegment(v3(-0.5f, 4.5f, 0), v3(0.5f, 4.8f, 0)),
    };
    for (const linesegment& s : outside) {
        EXPECT_FALSE(testCylinderSegmentInfo(c, s, &h, &t));
        EXPECT_GT(h.mSeparation, 0);
        EXPECT_FALSE(h.mHit);
    }
    // Over the p1 cap: the distance follows the reported end (the cap face
    // under p1, the segment's length).
    const linesegment overCap(v3(-0.5f, 4.8f, 0), v3(0.5f, 4.5f, 0));
    EXPECT_FALSE(testCylinderSegmentInfo(c, overCap, &h, &t));
    EXPECT_NEAR(h.mSeparation, 0.5f, 1e-5f);
    expectVec(h.mNormal, 0, 1, 0);
    EXPECT_NEAR(t, std::sqrt(1.09f), 1e-5f);
}

// The info tests against the solid over random pairs: the answer away from
// the band, and a record whose point lies on the cylinder's surface.
TEST(CylinderOracle, InfoTests) {
    oracle::Gen g(81);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const cylinder c = randCylinder(g, 1);
        if (len(d3(c.p1) - d3(c.p0)) < 0.2) continue;
        const vector3 p = g.point(1);
        const linesegment seg(g.point(1), g.point(1));
        const line l = {g.point(1), g.unitDir()};
        auto dist = [&](D3 q) { return cylDist(q, c); };
        const double band = 0.01;
        KxHitInfo h = freshHitInfo();
        float t = 0;
        const double pg = dist(d3(p));
        const bool ph = testCylinderPointInfo(c, p, &h);
        if (pg > band) {
            EXPECT_FALSE(ph);
            EXPECT_NEAR(h.mSeparation, pg, 1e-4);
            EXPECT_NEAR(dist(d3(h.mPos)), 0, 1e-4);
        }
        const double sg =
            oracle::minimise([&](double u) { return dist(d3(seg.p0) + (d3(seg.p1) - d3(seg.p0)) * u); }, 0, 1);
        const bool sh = testCylinderSegmentInfo(c, seg, &h, &t);
        if (sg > band) { EXPECT_FALSE(sh) << "segment gap " << sg; }
        if (sg > band) { EXPECT_GE(h.mSeparation, sg - 1e-3); }
        const double lg = oracle::minimise([&](double u) { return dist(d3(l.from) + d3(l.dir) * u); }, -20, 20);
        const bool lh = testCylinderLineInfo(c, l, &h, &t);
        if (lg > band) { EXPECT_FALSE(lh) << "line gap " << lg; }
    }
}

// A capsule whose axis passes through the cylinder while the axes' closest
// approach lies below the bottom cap: the one sphere there misses it.
TEST(Cylinder, CapsuleAwayFromTheAxesClosestApproach) {
    const cylinder c(v3(0, 0, 0), v3(0, 2, 0), 1);
    capsule k;
    k.p0 = v3(0.624f, -2.004f, 1.491f), k.p1 = v3(0.171f, 1.535f, -2.345f), k.r = 0.1f;
    EXPECT_TRUE(testCylinderCapsule(c, k));
    k.p0.x += 3, k.p1.x += 3;   // moved clear of it
    EXPECT_FALSE(testCylinderCapsule(c, k));
}

// Overlaps the radial-segment tests missed and a tiny triangle they took
// for one, the reference's depth or distance beside each.
TEST(Cylinder, TrianglesAndBoxesAtTheCapsAndRim) {
    const cylinder a(v3(-4.50645304f, -63.361412f, -8.0402317f), v3(5.35425997f, -29.1579819f, -77.7313385f),
                     11.4978695f);
    // 1.84 deep.
    EXPECT_TRUE(testCylinderTriangle(a, {v3(-72.3160477f, -77.3944778f, 3.36452222f),
                                         v3(26.141983f, -52.6782875f, 59.1690369f),
                                         v3(-16.3229694f, -61.167347f, -12.9868937f)}));
    // A flat box 11.6 deep, as an axis-aligned and as an oriented box.
    const cylinder b(v3(-0.261199653f, -27.2925949f, -6.69901943f), v3(30.9533691f, -26.071846f, 36.9456673f),
                     47.7419548f);
    const aabb flat = {v3(13.9297667f, -35.7096786f, -58.4717216f), v3(36.9850349f, -35.7096786f, -18.7799015f)};
    EXPECT_TRUE(testCylinderAABB(b, flat));
    obb o;
    o.coord = kIdentityMatrix;
    o.coord.m[3][0] = (flat.minpos.x + flat.maxpos.x) / 2, o.coord.m[3][1] = flat.minpos.y;
    o.coord.m[3][2] = (flat.minpos.z + flat.maxpos.z) / 2;
    o.extent = v3((flat.maxpos.x - flat.minpos.x) / 2, 0, (flat.maxpos.z - flat.minpos.z) / 2);
    EXPECT_TRUE(testCylinderOBB(b, o));
    // A small triangle 0.49 away.
    const cylinder c(v3(-0.309185594f, 0.317640811f, -0.529880941f), v3(-0.188400909f, 0.641614795f, -0.28836301f),
                     0.318957448f);
    EXPECT_FALSE(testCylinderTriangle(c, {v3(0.451149344f, 0.341061205f, -0.812990427f),
                                          v3(0.457493961f, 0.339655459f, -0.820005298f),
                                          v3(0.456250608f, 0.336808562f, -0.806973338f)}));
}

// ---------------------------------------------------------------------------
// Triangles and boxes against the double-precision reference: the solids'
// distance by GJK, or their least separating push, at four scales; turned
// and degenerate cylinders (short, thin), slivers and flat boxes, placed
// deep, near touching at every order of magnitude, or apart. Answers are
// exact outside a band of 1e-5 of the size about touching.

cylinder cylinderAt(ref::Rng& g, double s, int kind) {
    const D3 c = d3(g.point(0.5 * s)), u = d3(g.unitDir());
    double half = g.uni(0.05, 0.5) * s, r = g.uni(0.05, 0.5) * s;
    if (kind == 1) half = 1e-4 * s;   // a coin
    if (kind == 2) r = 1e-4 * s;      // a wire
    return cylinder(ref::f3(c - u * half), ref::f3(c + u * half), float(r));
}

ref::Convex refOf(const cylinder& c) { return ref::cylinder(d3(c.p0), d3(c.p1), c.r); }

double signedGap(const ref::Convex& a, const ref::Convex& b) {
    const ref::Gap gap = ref::gjk(a, b);
    return gap.overlap ? -ref::leastSupportDepth(a, b).depth : gap.dist - a.radius - b.radius;
}

// An axis shorter than sqrt(FLT_EPSILON) is its p0 by the degenerate rule:
// the cylinder answers as the ball of its radius there, scored in band. A
// disagreement within 1e-5 of the size of touching is in band too (the
// depth is found only for a missed overlap).
struct Scored {
    ref::Tally& row;
    const cylinder& c;
    double band;
    void operator()(bool got, const ref::Convex& a, const ref::Convex& b, const std::string& what) {
        ++row.cases;
        const ref::Gap gap = ref::gjk(a, b);
        if (got == gap.overlap && (gap.overlap || gap.dist > band)) return;
        const double sg = gap.overlap ? -ref::leastSupportDepth(a, b).depth : gap.dist;
        if (got == (sg < 0)) return;
        if (std::fabs(sg) <= band) {
            ++row.banded;
            return;
        }
        // The ball's own tests keep their coincidence band, d^2 - r^2
        // within 0.001 (triangles).
        const double ball = signedGap(ref::ball(d3(c.p0), c.r), b), bd = std::max(0.0, ball + c.r);
        if (isDegenerateSegment(c.p0, c.p1) && (got == (ball < 0) || std::fabs(bd * bd - double(c.r) * c.r) <= 0.001)) {
            ++row.banded;
            return;
        }
        row.fail(what + (got ? ": false hit" : ": missed") + " by " + std::to_string(std::fabs(sg)));
    }
};

// Moves the points along u so that their support gap to a along u is gap.
D3 shiftFor(const ref::Convex& a, const ref::Convex& b, D3 u, double gap) {
    return u * (gap + a.height(u) + b.height(u * -1.0));
}

double gapOf(ref::Rng& g, double s) {
    const int mode = g.below(10);
    if (mode < 4) return -g.uni(0.0, 0.3) * s;
    if (mode < 8) return (g.below(2) ? 1 : -1) * std::pow(10.0, g.uni(-4.5, -1)) * s;
    return g.uni(0.0, 0.3) * s;
}

TEST(CylinderAgreement, TrianglesAndBoxesAtEveryScale) {
    bool ok = true;
    for (const double s : ref::kTableScales) {
        ref::Rng g(7100 + uint32_t(std::log10(s) * 3 + 10));
        ref::Tally tri("testCylinderTriangle", s), box("testCylinderAABB", s), ob("testCylinderOBB", s);
        for (int n = 0; n < 300; ++n) {
            const std::string what = "case " + std::to_string(n);
            const cylinder c = cylinderAt(g, s, n % 5 < 3 ? 0 : n % 5 - 2);
            const ref::Convex rc = refOf(c);
            const double band = 1e-5 * (rc.size() + 2 * c.r);
            const D3 u = d3(g.unitDir());
            {
                // A triangle: any, a sliver, or tiny.
                const D3 o = d3(g.point(0.5 * s));
                D3 q[3] = {o + d3(g.point(0.5 * s)), o + d3(g.point(0.5 * s)), o + d3(g.point(0.5 * s))};
                if (n % 4 == 1) q[2] = (q[0] + q[1]) * 0.5 + d3(g.unitDir()) * (1e-4 * s);
                if (n % 4 == 2) q[1] = q[0] + d3(g.point(0.01 * s)), q[2] = q[0] + d3(g.point(0.01 * s));
                const ref::Convex r0 = ref::triangle(q[0], q[1], q[2]);
                const D3 by = shiftFor(rc, r0, u, gapOf(g, s));
                const triangle t = {ref::f3(q[0] + by), ref::f3(q[1] + by), ref::f3(q[2] + by)};
                Scored{tri, c, band}(testCylinderTriangle(c, t), rc, ref::triangle(d3(t.p0), d3(t.p1), d3(t.p2)), what);
            }
            {
                aabb b = g.box(s);
                if (n % 4 == 3) b.maxpos.y = b.minpos.y;   // flat
                const D3 by = shiftFor(rc, ref::box(b), u, gapOf(g, s));
                for (vector3* p : {&b.minpos, &b.maxpos}) *p = ref::f3(d3(*p) + by);
                Scored{box, c, band}(testCylinderAABB(c, b), rc, ref::box(b), what);
            }
            {
                obb o = g.orientedBox(s);
                const D3 by = shiftFor(rc, ref::box(o), u, gapOf(g, s));
                for (int k = 0; k < 3; ++k) (&o.coord.m[3][0])[k] = float((&o.coord.m[3][0])[k] + (&by.x)[k]);
                Scored{ob, c, band}(testCylinderOBB(c, o), rc, ref::box(o), what);
            }
        }
        for (const ref::Tally* t : {&tri, &box, &ob}) {
            t->print();
            ok = ok && t->wrong == 0;
        }
    }
    EXPECT_TRUE(ok) << "see the table above";
}

} // namespace
