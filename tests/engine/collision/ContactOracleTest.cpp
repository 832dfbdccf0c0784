// Every contact test over seeded random pairs, at unit and 100-unit scale,
// against double-precision references: the answer away from a thin band at
// contact, separations equal to the true gap (and to the true depth where
// that is the shapes' own measure), both records with opposite normals and
// one separation, each point on its own surface, and the second shape
// moved by -separation along the first record's normal left just touching.
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxCylinderTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "tests/engine/collision/GeomReference.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using oracle::D3;
using oracle::d3;

// The sphere's centre widened to double, so the references start from exactly the float value the
// tested code received.
D3 c3(const sphere& s) { return {s.pos.x, s.pos.y, s.pos.z}; }

// Sizes, positions and tolerances below are multiplied by the scale, so an absolute threshold
// inside a contact test weighs differently in the two runs.
constexpr float kOracleScales[] = {1.0f, 100.0f};
constexpr int kPairs = 300;

// Shapes of the random pairs.
sphere randSphere(oracle::Gen& g, float s) {
    // The radius follows the scale and stays above zero: 0.05 to 0.6 at unit scale, 5 to 60 at 100
    // units.
    const vector3 c = g.point(s);
    return {{c.x, c.y, c.z}, g.uni(0.05f * s, 0.6f * s)};
}
capsule randCapsule(oracle::Gen& g, float s) {
    capsule c;
    c.p0 = g.point(s);
    c.p1 = g.point(s);
    c.r = g.uni(0.05f * s, 0.5f * s);
    return c;
}
linesegment randSegment(oracle::Gen& g, float s) { return linesegment(g.point(s), g.point(s)); }
triangle randTriangle(oracle::Gen& g, float s) { return {g.point(s), g.point(s), g.point(s)}; }
// A plane holds the points where normal dot p plus dist is 0. With dist within half the scale, it
// passes near the region the shapes are drawn in.
Plane randPlane(oracle::Gen& g, float s) {
    const vector3 n = g.unitDir();
    return {{n.x, n.y, n.z}, g.uni(-0.5f * s, 0.5f * s)};
}

// A rotation from a random unit quaternion, rows as box axes.
obb randOBB(oracle::Gen& g, float s) {
    float q[4], n = 0;
    // The comma puts both steps in the loop body: draw a component, then add its square. Dividing
    // by the root afterwards makes the quaternion unit, without which the rows below would not be
    // orthonormal and toLocal would give wrong distances.
    for (float& x : q) x = g.uni(-1, 1), n += x * x;
    n = std::sqrt(n);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    obb o;
    o.coord = kIdentityMatrix;
    // Row i is where box axis i points in the world. For a quarter turn about z, z and w are both
    // sqrt(0.5), so row 0 becomes (0, 1, 0): the box's x axis points along world y.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.coord.m[i][j] = float(r[i][j]);
    // Centres are drawn from half the scale, and row 3 of the matrix holds them. The extents are
    // half sizes.
    const vector3 c = g.point(0.5f * s);
    o.coord.m[3][0] = c.x, o.coord.m[3][1] = c.y, o.coord.m[3][2] = c.z, o.coord.m[3][3] = 1;
    o.extent = v3(g.uni(0.1f * s, 0.6f * s), g.uni(0.1f * s, 0.6f * s), g.uni(0.1f * s, 0.6f * s));
    return o;
}

// Box frame in double: rows are orthonormal, so the inverse is the transpose.
D3 toLocal(const obb& b, D3 p) {
    // The centre comes off first, since the rows turn directions and not positions.
    const D3 d = p - D3{b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]};
    D3 r;
    // Pointers to the components let the loop store by axis index.
    double* out[3] = {&r.x, &r.y, &r.z};
    for (int i = 0; i < 3; ++i) *out[i] = oracle::dot(d, {b.coord.m[i][0], b.coord.m[i][1], b.coord.m[i][2]});
    return r;
}
// The box in its own frame, centred on the origin. Together with toLocal it lets the references
// for axis-aligned boxes serve turned ones: move the point, then ask about this box.
aabb localBox(const obb& b) { return {v3(-b.extent.x, -b.extent.y, -b.extent.z), v3(b.extent.x, b.extent.y, b.extent.z)}; }

// Signed distance to the surface of a box: negative inside.
double boxSigned(D3 p, const aabb& b) {
    // pointBox gives a squared distance that is 0 inside, so a positive root settles the outside
    // case.
    const double out = std::sqrt(oracle::pointBox(p, b));
    if (out > 0) return out;
    // Inside, the nearest of the six faces gives the depth. In a box from 0 to 1, the point (0.5,
    // 0.9, 0.5) is 0.1 below the top and at least 0.5 from the other faces, so the result is -0.1.
    return -std::min({p.x - b.minpos.x, b.maxpos.x - p.x, p.y - b.minpos.y, b.maxpos.y - p.y, p.z - b.minpos.z,
                      b.maxpos.z - p.z});
}
// The distance between a segment and a box, 0 as soon as they meet. A capsule gap built on it thus
// bottoms out at minus the radius and says nothing about how deep the axis lies.
double segBoxGap(D3 a, D3 b, const aabb& box) { return std::sqrt(oracle::paramBox(a, b - a, 0, 1, box)); }

sphere moved(const sphere& s, D3 by) { return {{float(s.pos.x + by.x), float(s.pos.y + by.y), float(s.pos.z + by.z)}, s.r}; }
capsule moved(const capsule& c, D3 by) {
    capsule k = c;
    // Both ends are moved in double and then rounded to float. The rounding is far below the
    // tolerances used with these shapes.
    k.p0 = v3(d3(c.p0) + by);
    k.p1 = v3(d3(c.p1) + by);
    return k;
}
aabb moved(const aabb& b, D3 by) { return {v3(d3(b.minpos) + by), v3(d3(b.maxpos) + by)}; }
Plane moved(const Plane& p, D3 by) {
    // Moving the plane by a vector lowers dist by the part of the vector along the normal. The
    // ground y = 0 moved up by 2 gets dist = -2, and the point (0, 2, 0) then has height 0.
    return {p.normal, float(p.dist - (p.normal.x * by.x + p.normal.y * by.y + p.normal.z * by.z))};
}

// The names the placing code in PushesSeparateAtEveryScale uses. It is generic over the shape
// type, so a shape placed there needs an overload here, segments and turned boxes included.
sphere movedBy(const sphere& s, D3 by) { return moved(s, by); }
capsule movedBy(const capsule& c, D3 by) { return moved(c, by); }
aabb movedBy(const aabb& b, D3 by) { return moved(b, by); }
linesegment movedBy(const linesegment& g, D3 by) { return linesegment(v3(d3(g.p0) + by), v3(d3(g.p1) + by)); }
obb movedBy(const obb& o, D3 by) {
    obb m = o;
    // Only the centre in row 3 changes; axes and extents stay as they were copied.
    m.coord.m[3][0] = float(o.coord.m[3][0] + by.x), m.coord.m[3][1] = float(o.coord.m[3][1] + by.y);
    m.coord.m[3][2] = float(o.coord.m[3][2] + by.z);
    return m;
}

double capsuleSphereGap(const capsule& c, const sphere& s) {
    // Distance from the centre to the axis, less both radii. Axis distance 1 with radii 0.8 and
    // 0.5 gives -0.3, which is the true depth as long as the centre is off the axis.
    return std::sqrt(oracle::pointSegment(c3(s), d3(c.p0), d3(c.p1))) - c.r - s.r;
}
// The signed height of a point over the plane, a true distance only because the normals are unit
// length.
double planeH(const Plane& p, D3 q) { return p.normal.x * q.x + p.normal.y * q.y + p.normal.z * q.z + p.dist; }

void expectNear(const vector3& n, double x, double y, double z) {
    EXPECT_NEAR(n.x, x, 1e-4);
    EXPECT_NEAR(n.y, y, 1e-4);
    EXPECT_NEAR(n.z, z, 1e-4);
}

void expectUnit(const vector3& n, float tol = 1e-4f) {
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, tol);
}

// One pair family. gap: the true signed distance (depth where exact, any
// negative value otherwise). surfA, surfB: distance of a point from each
// surface. apartAfter(by): gap of the pair with B moved by `by`.
struct PairCheck {
    // The rows of the check table fill this struct by position. A new field therefore belongs at
    // the end with a default, or the existing rows would shift.
    const char* name;
    // When set, the separation must equal the gap for overlapping pairs too. It stays off where
    // the reference cannot tell depth, such as an axis that already crosses the other shape.
    bool depthExact;
    bool touchWhenInside;   // the push is the exact way out also when penetrating
    // Runs the contact test on the pair, writes both records and returns its answer.
    std::function<bool(KxHitInfo*, KxHitInfo*)> run;
    std::function<double()> gap;
    std::function<double(D3)> surfA, surfB;
    std::function<double(D3)> gapMoved;
    // A capsule's point of a face push is its axis point less the radius
    // along the normal: within the capsule, on its surface only when the
    // normal is square to the axis.
    bool capsulePointInside = false;
    // True when the pair takes a fallback normal (axes within sqrt(0.001)):
    // that push is the agreed one, not the way out.
    std::function<bool()> fallback = nullptr;
};

// Judges one pair in stages: the answer, the two records against each other, the separation, the
// points on their surfaces, and last the push that should leave the shapes touching. The first
// stages hold for fallback normals too, the later ones do not, so their order matters.
void checkPair(const PairCheck& k, float s) {
    SCOPED_TRACE(k.name);
    // 0.002 of the scale: 0.002 at unit scale and 0.2 at 100 units. Within the band float and
    // double may disagree about contact, so either answer passes.
    const double band = 2e-3 * s, tol = 2e-3 * s;
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    const bool hit = k.run(&a, &b);
    const double gap = k.gap();
    if (std::fabs(gap) > band) { EXPECT_EQ(hit, gap < 0) << "gap " << gap; }
    // Compared exactly, because both records must carry one and the same value and not two
    // computations of it.
    EXPECT_EQ(a.mSeparation, b.mSeparation);
    EXPECT_NEAR(a.mNormal.x, -b.mNormal.x, 1e-6f);
    EXPECT_NEAR(a.mNormal.y, -b.mNormal.y, 1e-6f);
    EXPECT_NEAR(a.mNormal.z, -b.mNormal.z, 1e-6f);
    expectUnit(a.mNormal);
    EXPECT_EQ(a.mPos.w, 0.0f);
    EXPECT_EQ(a.mNormal.w, 0.0f);
    // A fallback normal is valid and opposite in the two records, but it need not point the way
    // out, so the geometric checks below do not apply.
    if (k.fallback && k.fallback()) return;
    // A separated pair must report the true gap. An overlapping one is held to the depth only
    // where the reference knows it, and a gap within the band is not compared.
    if (gap > band || (k.depthExact && gap < -band)) { EXPECT_NEAR(a.mSeparation, gap, tol); }
    EXPECT_NEAR(k.surfA(d3(a.mPos)), 0, tol);
    // The capsule's surface function is negative inside, so an upper bound alone accepts an
    // interior point and still rejects one outside.
    if (k.capsulePointInside && gap < -band) EXPECT_LE(k.surfB(d3(b.mPos)), tol);
    else EXPECT_NEAR(k.surfB(d3(b.mPos)), 0, tol);
    if (gap > band || (k.touchWhenInside && gap < -band)) {
        const D3 n = d3(a.mNormal);
        // The first record's normal points from A to B. At a gap of 0.3 the push is -0.3 and draws
        // B back to A; at an overlap of 0.2 it is +0.2 and drives B out.
        const double push = -double(a.mSeparation);
        EXPECT_NEAR(k.gapMoved(n * push), 0, tol) << "moved to touch";
        // The moved gap is clamped at 0, so the line above cannot tell touching from still
        // overlapping. Going on by 4 tolerances must open a gap of more than one; a push that fell
        // clearly short, or went sideways, fails here.
        EXPECT_GT(k.gapMoved(n * (push + 4 * tol)), tol) << "moved past touching";
    }
}

TEST(ContactOracle, TwoRecordPairs) {
    for (float s : kOracleScales) {
        // Each scale has its own seed, so the second run is not the first one enlarged, and a
        // failing index leads to the same pair on the next run.
        oracle::Gen g(s == 1.0f ? 11u : 12u);
        for (int i = 0; i < kPairs; ++i) {
            const sphere sa = randSphere(g, s), sb = randSphere(g, s);
            const capsule ca = randCapsule(g, s), cb = randCapsule(g, s);
            const aabb box = g.box(s);
            const obb ob = randOBB(g, s);
            const Plane pl = randPlane(g, s);
            const triangle tri = randTriangle(g, s);
            // The returned function keeps its own copy of the sphere, because the parameter is
            // gone by the time checkPair calls it. The box, plane and triangle functions below
            // capture locals by reference instead, which live until the end of this iteration.
            auto sphSurf = [](const sphere& q) { return [q](D3 p) { return len(p - c3(q)) - q.r; }; };
            auto capSurf = [](const capsule& q) {
                return [q](D3 p) { return std::sqrt(oracle::pointSegment(p, d3(q.p0), d3(q.p1))) - q.r; };
            };
            // The absolute value makes a point inside the box count as off the surface, by its
            // distance to the nearest face.
            auto boxSurf = [&](D3 p) { return std::fabs(boxSigned(p, box)); };
            auto obbSurf = [&](D3 p) { return std::fabs(boxSigned(toLocal(ob, p), localBox(ob))); };
            auto planeSurf = [&](D3 p) { return std::fabs(planeH(pl, p)); };
            auto triSurf = [&](D3 p) { return std::sqrt(oracle::pointTriangle(p, d3(tri.p0), d3(tri.p1), d3(tri.p2))); };
            // Ends on opposite sides mean the axis crosses the plane, and -1 only stands for
            // overlapping: it lies beyond the band at both scales, so a hit is still demanded.
            // With both ends on one side the lower end decides, less the radius.
            auto capPlaneGap = [](const capsule& c, const Plane& p) {
                const double h0 = planeH(p, d3(c.p0)), h1 = planeH(p, d3(c.p1));
                if ((h0 < 0) != (h1 < 0)) return -1.0;
                return std::min(std::fabs(h0), std::fabs(h1)) - c.r;
            };
            // Each row names the pair, says whether the depth is exact and whether the push is
            // exact from inside, then gives the call, the gap, the two surface functions and the
            // gap after moving B. Only capsule-capsule adds a fallback condition: segmentSegment
            // is squared, so 0.001 means axes closer than about 0.0316 at either scale.
            const PairCheck checks[] = {
                {"sphere-sphere", true, true, [&](KxHitInfo* a, KxHitInfo* b) { return testSphereSphereInfo(sa, sb, a, b); },
                 [&] { return len(c3(sb) - c3(sa)) - sa.r - sb.r; }, sphSurf(sa), sphSurf(sb),
                 [&](D3 by) { return std::max(0.0, len(c3(moved(sb, by)) - c3(sa)) - sa.r - sb.r); }},
                {"sphere-box", true, true, [&](KxHitInfo* a, KxHitInfo* b) { return testSphereAABBInfo(sa, box, a, b); },
                 [&] { return boxSigned(c3(sa), box) - sa.r; }, sphSurf(sa), boxSurf,
                 [&](D3 by) { return std::max(0.0, std::sqrt(oracle::pointBox(c3(sa), moved(box, by))) - sa.r); }},
                {"sphere-plane", true, true, [&](KxHitInfo* a, KxHitInfo* b) { return testSpherePlaneInfo(sa, pl, a, b); },
                 [&] { return std::fabs(planeH(pl, c3(sa))) - sa.r; }, sphSurf(sa), planeSurf,
                 [&](D3 by) { return std::max(0.0, std::fabs(planeH(moved(pl, by), c3(sa))) - sa.r); }},
                {"capsule-sphere", true, true, [&](KxHitInfo* a, KxHitInfo* b) { return testCapsuleSphereInfo(ca, sb, a, b); },
                 [&] { return capsuleSphereGap(ca, sb); }, capSurf(ca), sphSurf(sb),
                 [&](D3 by) { return std::max(0.0, capsuleSphereGap(ca, moved(sb, by))); }},
                {"capsule-capsule", true, true,
                 [&](KxHitInfo* a, KxHitInfo* b) { return testCapsuleCapsuleInfo(ca, cb, a, b); },
                 [&] { return std::sqrt(oracle::segmentSegment(d3(ca.p0), d3(ca.p1), d3(cb.p0), d3(cb.p1))) - ca.r - cb.r; },
                 capSurf(ca), capSurf(cb),
                 [&](D3 by) {
                     // Only B moves. Measuring again from the moved shape, and not from the gap
                     // minus the push, is what exposes a wrong normal.
                     const capsule m = moved(cb, by);
                     return std::max(0.0, std::sqrt(oracle::segmentSegment(d3(ca.p0), d3(ca.p1), d3(m.p0), d3(m.p1))) -
                                              ca.r - cb.r);
                 },
                 false, [&] { return oracle::segmentSegment(d3(ca.p0), d3(ca.p1), d3(cb.p0), d3(cb.p1)) < 0.001; }},
                {"capsule-plane", false, false,
                 [&](KxHitInfo* a, KxHitInfo* b) { return testCapsulePlaneInfo(ca, pl, a, b); },
                 [&] { return capPlaneGap(ca, pl); }, capSurf(ca), planeSurf,
                 [&](D3 by) { return std::max(0.0, capPlaneGap(ca, moved(pl, by))); }},
                {"box-capsule", false, false, [&](KxHitInfo* a, KxHitInfo* b) { return testAABBCapsuleInfo(box, cb, a, b); },
                 [&] { return segBoxGap(d3(cb.p0), d3(cb.p1), box) - cb.r; }, boxSurf, capSurf(cb),
                 [&](D3 by) {
                     // An axis that enters the box has distance 0, so the gap reads -r at any
                     // depth. That is why this row sets neither exactness flag and lets the
                     // capsule's point lie inside.
                     const capsule m = moved(cb, by);
                     return std::max(0.0, segBoxGap(d3(m.p0), d3(m.p1), box) - cb.r);
                 }, true},
                {"obb-sphere", true, true, [&](KxHitInfo* a, KxHitInfo* b) { return testOBBSphereInfo(ob, sb, a, b); },
                 [&] { return boxSigned(toLocal(ob, c3(sb)), localBox(ob)) - sb.r; }, obbSurf, sphSurf(sb),
                 [&](D3 by) {
                     // The push is a world vector, so the sphere is moved first and then taken
                     // into the box's frame. Here pointBox is enough: inside it gives 0, the
                     // result is negative, and the clamp turns it into touching.
                     return std::max(0.0, std::sqrt(oracle::pointBox(toLocal(ob, c3(moved(sb, by))), localBox(ob))) - sb.r);
                 }},
                {"obb-capsule", false, false, [&](KxHitInfo* a, KxHitInfo* b) { return testOBBCapsuleInfo(ob, cb, a, b); },
                 [&] { return segBoxGap(toLocal(ob, d3(cb.p0)), toLocal(ob, d3(cb.p1)), localBox(ob)) - cb.r; }, obbSurf,
                 capSurf(cb),
                 [&](D3 by) {
                     // Both ends go into the box's frame after the move. The frame change keeps
                     // lengths, so the radius applies unchanged.
                     const capsule m = moved(cb, by);
                     return std::max(0.0, segBoxGap(toLocal(ob, d3(m.p0)), toLocal(ob, d3(m.p1)), localBox(ob)) - cb.r);
                 }, true},
                {"triangle-sphere", false, false,
                 [&](KxHitInfo* a, KxHitInfo* b) { return testTriangleSphereInfo(tri, sb, a, b); },
                 [&] { return triSurf(c3(sb)) - sb.r; }, triSurf, sphSurf(sb),
                 [&](D3 by) { return std::max(0.0, triSurf(c3(moved(sb, by))) - sb.r); }},
                {"triangle-capsule", false, false,
                 [&](KxHitInfo* a, KxHitInfo* b) { return testTriangleCapsuleInfo(tri, cb, a, b); },
                 [&] {
                     // The distance is 0 when the axis pierces the triangle, so the gap then reads
                     // -r and tells contact but not depth.
                     return std::sqrt(oracle::segmentTriangle(d3(cb.p0), d3(cb.p1), d3(tri.p0), d3(tri.p1), d3(tri.p2))) - cb.r;
                 },
                 triSurf, capSurf(cb),
                 [&](D3 by) {
                     const capsule m = moved(cb, by);
                     return std::max(0.0, std::sqrt(oracle::segmentTriangle(d3(m.p0), d3(m.p1), d3(tri.p0), d3(tri.p1),
                                                                            d3(tri.p2))) -
                                              cb.r);
                 }, true},
            };
            // The first failing pair ends the whole test, including the scale still to come. The
            // traces name its index and row, and later pairs add no noise.
            for (const PairCheck& k : checks) {
                SCOPED_TRACE(i);
                checkPair(k, s);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// One-record tests against a point or a line shape: the answer, the gap
// when apart, the point on the shape's surface, and the reported parameter
// at the closest point of the line shape.
struct LineCheck {
    const char* name;
    // Fills the record and, for line shapes, the parameter. The point rows ignore the second
    // argument.
    std::function<bool(KxHitInfo*, float*)> run;
    std::function<double()> gap;          // signed where exact, else any negative when overlapping
    std::function<double(D3)> surf;
    std::function<double(float)> gapAt;   // gap from the line shape's point at the parameter (null: none)
    // Set for rows whose record leaves the hit flag out of the comparison; the returned answer is
    // checked in either case.
    bool threeFields;
    double band = 0;        // the band of doubtful answers when wider than the default
    double sepOffset = 0;   // what the answer's threshold takes off the separation
};

// The single-record counterpart of checkPair. The answer is checked on both sides of the band, but
// separation, point, parameter and normal only when the shapes are clearly apart, where the
// closest points are well defined.
void checkLine(const LineCheck& k, float s) {
    SCOPED_TRACE(k.name);
    // The wider band wins. For the triangle rows that is 0.04 at unit scale, while at 100 units
    // the default of 0.2 is already wider.
    const double band = std::max(2e-3 * s, k.band), tol = 2e-3 * s;
    KxHitInfo h = freshHitInfo();
    float t = 0;
    const bool hit = k.run(&h, &t);
    const double gap = k.gap();
    if (std::fabs(gap) > band) { EXPECT_EQ(hit, gap < 0) << "gap " << gap; }
    if (!k.threeFields) { EXPECT_EQ(h.mHit, hit); }
    if (gap > band) {
        // The gap has the answer's threshold taken off, while the record holds the plain distance.
        // A point 0.5 from a triangle has gap 0.4683, and adding 0.0317 gives the 0.5 expected
        // here.
        EXPECT_NEAR(h.mSeparation, gap + k.sepOffset, tol);
        EXPECT_NEAR(k.surf(d3(h.mPos)), 0, tol);
        // Compares the distance at the reported parameter and not the parameter itself, so where
        // two places are equally close either one passes.
        if (k.gapAt) { EXPECT_NEAR(k.gapAt(t), gap, tol); }
        expectUnit(h.mNormal);
    }
}

// The directions drawn here are unit vectors, so the parameter is a length along the line.
D3 at(const line& l, float t) { return d3(l.from) + d3(l.dir) * t; }
// On a segment the parameter is a length from p0 and not a fraction: on a segment of length 4, t =
// 1 is a quarter of the way. A segment without length gives p0, which avoids dividing by 0.
D3 at(const linesegment& g, float t) {
    const D3 d = d3(g.p1) - d3(g.p0);
    const double l = len(d);
    return l > 0 ? d3(g.p0) + d * (t / l) : d3(g.p0);
}

TEST(ContactOracle, OneRecordAgainstPointsAndLineShapes) {
    for (float s : kOracleScales) {
        oracle::Gen g(s == 1.0f ? 21u : 22u);
        for (int i = 0; i < kPairs; ++i) {
            const sphere sp = randSphere(g, s);
            const capsule ca = randCapsule(g, s);
            const aabb box = g.box(s);
            const obb ob = randOBB(g, s);
            const triangle tri = randTriangle(g, s);
            const vector3 p = g.point(s);
            const line l = {g.point(s), g.unitDir()};
            const ray r = {g.point(s), g.unitDir()};
            const linesegment seg = randSegment(g, s);
            // Stands in for infinity in the numeric search. The shapes have sizes and positions of
            // the order of s, so the closest point of a line lies well within 20 s of its start.
            const double far = 20.0 * s;
            const D3 lf = d3(l.from), ld = d3(l.dir), rf = d3(r.from), rd = d3(r.dir);
            // Distances from a point to each shape. Sphere and capsule are signed, while box and
            // triangle stop at 0 on contact, so only the first two give negative values inside.
            auto sphD = [&](D3 q) { return len(q - c3(sp)) - sp.r; };
            auto capD = [&](D3 q) { return std::sqrt(oracle::pointSegment(q, d3(ca.p0), d3(ca.p1))) - ca.r; };
            auto boxD = [&](D3 q) { return std::sqrt(oracle::pointBox(q, box)); };
            auto obbD = [&](D3 q) { return std::sqrt(oracle::pointBox(toLocal(ob, q), localBox(ob))); };
            auto triD = [&](D3 q) { return std::sqrt(oracle::pointTriangle(q, d3(tri.p0), d3(tri.p1), d3(tri.p2))); };
            // Finds the closest distance by searching along the line, independent of any closed
            // formula in the tested code. The ray version starts at 0, so a shape behind the
            // origin is measured from the origin.
            auto overLine = [&](auto f) { return oracle::minimise([&](double t) { return f(lf + ld * t); }, -far, far); };
            auto overRay = [&](auto f) { return oracle::minimise([&](double t) { return f(rf + rd * t); }, 0, far); };
            auto overSeg = [&](auto f) {
                // Here u is a fraction from 0 to 1, unlike the length the tests report; at() does
                // the conversion for that one.
                return oracle::minimise([&](double u) { return f(d3(seg.p0) + (d3(seg.p1) - d3(seg.p0)) * u); }, 0, 1);
            };
            // Capsule distances along line shapes are not convex once the
            // radius is taken off: minimise the axis distance instead.
            auto capAxis = [&](D3 q) { return std::sqrt(oracle::pointSegment(q, d3(ca.p0), d3(ca.p1))); };
            // The record's point must lie on a face, so these take the distance to the surface,
            // whereas boxD and obbD above count the interior as 0.
            auto boxSurf = [&](D3 q) { return std::fabs(boxSigned(q, box)); };
            auto obbSurf = [&](D3 q) { return std::fabs(boxSigned(toLocal(ob, q), localBox(ob))); };
            // The rows hand the line shape's distance at the reported parameter as gapAt, or null
            // for a point, which has no parameter. A ray is passed to at() as a line with the same
            // start and direction, since the parameter already says where on it.
            const LineCheck checks[] = {
                {"sphere-point", [&](KxHitInfo* h, float*) { return testSpherePointInfo(sp, p, h); },
                 [&] { return sphD(d3(p)); }, sphD, nullptr, false},
                {"sphere-line", [&](KxHitInfo* h, float* t) { return testSphereLineInfo(sp, l, h, t); },
                 [&] { return overLine(sphD); }, sphD, [&](float t) { return sphD(at(l, t)); }, true},
                {"sphere-ray", [&](KxHitInfo* h, float* t) { return testSphereRayInfo(sp, r, h, t); },
                 [&] { return overRay(sphD); }, sphD, [&](float t) { return sphD(at(line{r.from, r.dir}, t)); }, true},
                {"sphere-segment", [&](KxHitInfo* h, float* t) { return testSphereSegmentInfo(sp, seg, h, t); },
                 [&] { return overSeg(sphD); }, sphD, [&](float t) { return sphD(at(seg, t)); }, true},
                {"capsule-point", [&](KxHitInfo* h, float*) { return testCapsulePointInfo(ca, p, h); },
                 [&] { return capD(d3(p)); }, capD, nullptr, false},
                {"capsule-line", [&](KxHitInfo* h, float* t) { return testCapsuleLineInfo(ca, l, h, t); },
                 [&] { return overLine(capAxis) - ca.r; }, capD, [&](float t) { return capD(at(l, t)); }, true},
                {"capsule-ray", [&](KxHitInfo* h, float* t) { return testCapsuleRayInfo(ca, r, h, t); },
                 [&] { return overRay(capAxis) - ca.r; }, capD, [&](float t) { return capD(at(line{r.from, r.dir}, t)); },
                 true},
                {"capsule-segment", [&](KxHitInfo* h, float* t) { return testCapsuleSegmentInfo(ca, seg, h, t); },
                 [&] { return overSeg(capAxis) - ca.r; }, capD, [&](float t) { return capD(at(seg, t)); }, false},
                {"box-point", [&](KxHitInfo* h, float*) { return testAABBPointInfo(box, p, h); },
                 [&] { return boxSigned(d3(p), box); }, boxSurf, nullptr, false},
                {"box-line", [&](KxHitInfo* h, float* t) { return testAABBLineInfo(box, l, h, t); },
                 [&] { return overLine(boxD) - 1e-9; }, boxSurf, [&](float t) { return boxD(at(l, t)); }, false},
                {"box-ray", [&](KxHitInfo* h, float* t) { return testAABBRayInfo(box, r, h, t); },
                 [&] { return overRay(boxD) - 1e-9; }, boxSurf, [&](float t) { return boxD(at(line{r.from, r.dir}, t)); },
                 false},
                {"box-segment", [&](KxHitInfo* h, float* t) { return testAABBSegmentInfo(box, seg, h, t); },
                 [&] { return overSeg(boxD) - 1e-9; }, boxSurf, [&](float t) { return boxD(at(seg, t)); }, false},
                {"obb-point", [&](KxHitInfo* h, float*) { return testOBBPointInfo(ob, p, h); },
                 [&] { return boxSigned(toLocal(ob, d3(p)), localBox(ob)); }, obbSurf, nullptr, false},
                {"obb-line", [&](KxHitInfo* h, float* t) { return testOBBLineInfo(ob, l, h, t); },
                 [&] { return overLine(obbD) - 1e-9; }, obbSurf, [&](float t) { return obbD(at(l, t)); }, false},
                {"obb-segment", [&](KxHitInfo* h, float* t) { return testOBBSegmentInfo(ob, seg, h, t); },
                 [&] { return overSeg(obbD) - 1e-9; }, obbSurf, [&](float t) { return obbD(at(seg, t)); }, false},
                // Touching: within 0.001 of the face, sqrt(0.001) of an edge.
                {"triangle-point", [&](KxHitInfo* h, float*) { return testTrianglePointInfo(tri, p, h); },
                 [&] { return triD(d3(p)) - 0.0317; }, triD, nullptr, false, 0.04, 0.0317},
                {"triangle-segment", [&](KxHitInfo* h, float* t) { return testTriangleSegmentInfo(tri, seg, h, t); },
                 [&] { return overSeg(triD) - 0.0317; }, triD, [&](float t) { return triD(at(seg, t)) - 0.0317; },
                 false, 0.04, 0.0317},
            };
            for (const LineCheck& k : checks) {
                SCOPED_TRACE(i);
                checkLine(k, s);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Fifteen axes in double: the largest separation over them (negative: the
// least overlap).
double satSeparation(const obb& a, const obb& b) {
    // Each axis gives the distance between the boxes' projections on it. One positive value proves
    // them apart, and if none is positive the largest is the least overlap. Two cubes of half size
    // 1 with centres 1.5 apart along x give 1.5 - 2 = -0.5 on x and -2 on y and z, so the result
    // is -0.5.
    D3 ax[3], bx[3];
    for (int i = 0; i < 3; ++i)
        ax[i] = {a.coord.m[i][0], a.coord.m[i][1], a.coord.m[i][2]},
        bx[i] = {b.coord.m[i][0], b.coord.m[i][1], b.coord.m[i][2]};
    const double ea[3] = {a.extent.x, a.extent.y, a.extent.z}, eb[3] = {b.extent.x, b.extent.y, b.extent.z};
    const D3 T = D3{b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]} - D3{a.coord.m[3][0], a.coord.m[3][1], a.coord.m[3][2]};
    // Lower than any real separation, so the first usable axis replaces it.
    double best = -1e300;
    auto test = [&](D3 L) {
        const double l = len(L);
        // Parallel edges have no cross product to use as an axis. Skipping it loses nothing,
        // because the face axes already decide that arrangement.
        if (l < 1e-6) return;
        // Unit length makes the values real distances; without it an edge axis from a short cross
        // product would look shallower than it is.
        L = L * (1 / l);
        double r = 0;
        // Half the length of both projections: each extent counts by how much its axis leans along
        // L.
        for (int k = 0; k < 3; ++k) r += ea[k] * std::fabs(oracle::dot(ax[k], L)) + eb[k] * std::fabs(oracle::dot(bx[k], L));
        best = std::max(best, std::fabs(oracle::dot(T, L)) - r);
    };
    // Six face axes first, then the nine edge products, which catch boxes that pass each other
    // edge to edge.
    for (int i = 0; i < 3; ++i) test(ax[i]), test(bx[i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) test(oracle::cross(ax[i], bx[j]));
    return best;
}

TEST(ContactOracle, BoxPairsAgainstTheSeparatingAxes) {
    for (float s : kOracleScales) {
        oracle::Gen g(s == 1.0f ? 91u : 92u);
        for (int i = 0; i < 2000; ++i) {
            SCOPED_TRACE(i);
            const obb a = randOBB(g, s), b = randOBB(g, s);
            const double sep = satSeparation(a, b);
            KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
            const bool hit = testOBBOBBInfo(a, b, &ra, &rb);
            // A band of 0.0001 of the scale, twenty times narrower than for the random pairs
            // above, since the reference here is exact up to rounding. The plain test and the
            // recording one must both agree with it outside the band.
            if (std::fabs(sep) > 1e-4 * s) {
                ASSERT_EQ(testOBBOBB(a, b), sep <= 0) << sep;
                ASSERT_EQ(hit, sep <= 0) << sep;
            }
            EXPECT_EQ(ra.mHit, hit);
            EXPECT_EQ(ra.mSeparation, rb.mSeparation);
            expectUnit(ra.mNormal);
            EXPECT_NEAR(ra.mNormal.x, -rb.mNormal.x, 1e-6f);
            // Never deeper than the least overlap, but for the edge axis's
            // factor: a face axis stays chosen over an edge up to 1.05 times
            // as deep.
            if (hit) { EXPECT_GE(ra.mSeparation, 1.05 * sep - 1e-4 * s); }
            // The distance is squared and 0 inside, so each record's point may lie in its own box
            // or on its surface, but no more than 0.0001 of the scale outside.
            vector3 cl;
            EXPECT_LT(std::sqrt(closestPointOBBPoint(a, ra.mPos, &cl)), 1e-4 * s);
            EXPECT_LT(std::sqrt(closestPointOBBPoint(b, rb.mPos, &cl)), 1e-4 * s);
        }
    }
}

// A turned box whose lowest corner rests depth d into the top face of a
// wide slab: the contact reports exactly that depth, up the face normal,
// at that corner.
TEST(ContactOracle, CornerRestingOnAFace) {
    oracle::Gen g(93);
    obb slab;
    slab.coord = kIdentityMatrix;
    // Half sizes, so the top face is at z = 1 and the slab is 10 wide each way.
    slab.extent = v3(5, 5, 1);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        obb b = randOBB(g, 1);
        const double d = g.uni(0.001f, 0.1f);
        // How far the turned box extends from its centre along z: each half size times the z part
        // of its axis. An unturned box with half height 0.4 gives 0.4.
        double reach = 0;
        const double e[3] = {b.extent.x, b.extent.y, b.extent.z};
        for (int k = 0; k < 3; ++k) reach += e[k] * std::fabs(b.coord.m[k][2]);
        // Within 2 of the middle. The half sizes are at most 0.6 each, so the box extends less
        // than 1.04 from its centre and stays over the slab, which keeps the side faces out of the
        // contact.
        b.coord.m[3][0] = g.uni(-2, 2), b.coord.m[3][1] = g.uni(-2, 2);
        // The lowest corner is at the centre less reach, so this height puts it at 1 - d. With
        // reach 0.7 and d = 0.1 the centre is at 1.6 and the corner at 0.9.
        b.coord.m[3][2] = float(1 + reach - d);
        const double least = satSeparation(slab, b);
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        ASSERT_TRUE(testOBBOBBInfo(slab, b, &ra, &rb));
        // Checked against the reference and against the depth built in; together they show that
        // the top face is the shallowest way out.
        EXPECT_NEAR(ra.mSeparation, least, 1e-4);
        EXPECT_NEAR(ra.mSeparation, -d, 1e-4);
        expectNear(ra.mNormal, 0, 0, 1);
        // B's point is the sunken corner at 1 - d and A's point lies on the top face, so the two
        // are a depth apart along the normal.
        EXPECT_NEAR(rb.mPos.z, 1 - d, 1e-4);
        EXPECT_NEAR(ra.mPos.z, 1, 1e-4);
    }
}

// ---------------------------------------------------------------------------
// Pushes at every scale: for each two-shape record, B moved along the first
// record's normal by minus its separation is apart from A, to within 1e-4
// of the size, by the double-precision reference's signed distance (GJK
// apart, the least separating push of the cores plus the radii when they
// overlap). Turned shapes, overlapping deep and shallow.

struct Shape {
    // The shape where it was placed, used for placing the partner and for the distance before the
    // push.
    ref::Convex conv;
    std::function<ref::Convex(D3)> moved;   // the reference shape moved by a vector
};

Shape ofSphere(const sphere& q) {
    // The function keeps a copy of the sphere and moves its centre in double, so applying the push
    // adds no float rounding to the result.
    return {ref::ball(c3(q), q.r), [q](D3 by) { return ref::ball(c3(q) + by, q.r); }};
}
Shape ofCapsule(const capsule& q) {
    return {ref::capsule(d3(q.p0), d3(q.p1), q.r),
            [q](D3 by) { return ref::capsule(d3(q.p0) + by, d3(q.p1) + by, q.r); }};
}
Shape ofSegment(const linesegment& q) {
    return {ref::segment(d3(q.p0), d3(q.p1)), [q](D3 by) { return ref::segment(d3(q.p0) + by, d3(q.p1) + by); }};
}
Shape ofBox(const aabb& q) {
    return {ref::box(q), [q](D3 by) { return ref::translated(ref::box(q), by); }};
}
Shape ofBox(const obb& q) {
    // The vertices of the turned box are built first and then shifted, so no inverse of its frame
    // is needed.
    return {ref::box(q), [q](D3 by) { return ref::translated(ref::box(q), by); }};
}
Shape ofTriangle(const triangle& q) {
    const ref::Convex t = ref::triangle(d3(q.p0), d3(q.p1), d3(q.p2));
    return {t, [t](D3 by) { return ref::translated(t, by); }};
}

// B placed along u from A so that their support gap along u is gap.
D3 placeBy(const ref::Convex& a, const ref::Convex& b, D3 u, double gap) {
    // Lines up A's farthest point along u with B's farthest point against it, then opens the gap.
    // For two balls at the origin with radii 1 and 0.5 and a gap of -0.2 the step is 1.3, which
    // leaves the centres 0.2 closer than touching.
    return u * (gap + a.height(u) + b.height(u * -1.0) + a.radius + b.radius);
}

TEST(ContactOracle, PushesSeparateAtEveryScale) {
    bool ok = true;
    for (const double s : ref::kTableScales) {
        // A seed from the scale: 2310 at scale 1 and 2316 at 100. The added 10 keeps the number
        // from going negative for scales down to about 0.0005.
        ref::Rng g(2300 + uint32_t(std::log10(s) * 3 + 10));
        // The order is tied to the case numbers of the switch below: kind indexes both. A new pair
        // needs its name and its case at the same position.
        const char* names[] = {"capsule-sphere",  "capsule-capsule", "AABB-segment",      "AABB-capsule",
                               "OBB-sphere",      "OBB-segment",     "OBB-capsule",       "triangle-sphere",
                               "triangle-segment", "triangle-capsule", "sphere-AABB",     "OBB-OBB"};
        std::vector<ref::Tally> rows = ref::rowsOf(names, s);
        // n goes round the rows, so each kind gets 150 cases at each scale.
        for (int n = 0; n < 150 * int(rows.size()); ++n) {
            const size_t kind = size_t(n) % rows.size();
            auto point = [&](double k) { return g.point(k * s); };
            auto randCap = [&] {
                capsule c;
                // Built from a middle, a direction and a half length of at least 0.05 s, so no
                // axis comes out as a point; degenerate shapes are not this test's subject.
                const D3 m = d3(point(0.3)), u = d3(g.unitDir());
                const double h = g.uni(0.05, 0.5) * s;
                c.p0 = v3(m - u * h), c.p1 = v3(m + u * h), c.r = float(g.uni(0.05, 0.4) * s);
                return c;
            };
            auto randSph = [&] {
                const vector3 c = point(0.3);
                return sphere{{c.x, c.y, c.z}, float(g.uni(0.05, 0.5) * s)};
            };
            auto randSeg = [&] {
                const D3 m = d3(point(0.3)), u = d3(g.unitDir());
                const double h = g.uni(0.05, 0.6) * s;
                return linesegment(v3(m - u * h), v3(m + u * h));
            };
            auto randTri = [&] { return triangle{point(0.6), point(0.6), point(0.6)}; };
            // The segment moved to cross the triangle at a random inner point.
            auto throughTriangle = [&](const triangle& t, const linesegment& q) {
                // Weights of at least 0.05, divided by their sum, give a point strictly inside the
                // triangle, and 0.1 to 0.9 along the segment keeps the ends off it. Shifting the
                // segment by the difference brings the two points together.
                double w0 = g.uni(0.05, 1), w1 = g.uni(0.05, 1), w2 = g.uni(0.05, 1);
                const double sum = w0 + w1 + w2;
                const D3 x = (d3(t.p0) * w0 + d3(t.p1) * w1 + d3(t.p2) * w2) * (1 / sum);
                const D3 at = d3(q.p0) + (d3(q.p1) - d3(q.p0)) * g.uni(0.1, 0.9);
                return movedBy(q, x - at);
            };
            // A, then B placed against it; run(b moved by) gives the record.
            const D3 u = d3(g.unitDir());
            // Never positive, as only overlapping pairs are judged. Cases with n divisible by 4
            // stay within 0.02 s of touching, the others reach up to 0.4 s.
            const double gap = n % 4 == 0 ? -g.uni(0.0, 0.02) * s : -g.uni(0.0, 0.4) * s;
            KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
            bool hit = false;
            // The records' own bands, scored apart: a point within sqrt(0.001)
            // of a capsule's axis (its fallback normal) or of a triangle, and
            // a segment outside a triangle within it (the 0.01 band of the
            // crossing test).
            bool banded = false;
            // A squared distance, about 0.0316 in length. It does not follow the scale, so for
            // small shapes it covers much of their size and for large ones almost nothing.
            const double nearSq = 0.001;
            Shape A, B;
            // B's centre onto A's, then out along u to the gap.
            auto centre = [](const ref::Convex& c) {
                // The mean of the core's vertices, which for a ball or a capsule leaves the radius
                // out.
                D3 m = {0, 0, 0};
                for (const D3& v : c.verts) m = m + v * (1.0 / double(c.verts.size()));
                return m;
            };
            // Puts b in place and fills B. It reads A, so each case must set A first. The function
            // parameter's type depends on b's, which selects the right overload of ofBox.
            auto place = [&](auto& b, Shape (*of)(const std::remove_reference_t<decltype(b)>&)) {
                // Bringing the centres together first removes any sideways offset. Otherwise the
                // shapes could overlap in their extents along u and still pass beside each other.
                b = movedBy(b, centre(A.conv) - centre(of(b).conv));
                b = movedBy(b, placeBy(A.conv, of(b).conv, u, gap));
                // Built again from the final float shape, so that the reference judges the very
                // pair the contact test receives.
                B = of(b);
            };
            switch (kind) {
            case 0: { const capsule a = randCap(); sphere b = randSph(); A = ofCapsule(a); place(b, ofSphere);
                      hit = testCapsuleSphereInfo(a, b, &ra, &rb);
                      // Close to the axis the sphere gets the fallback normal, whose push need not
                      // lead out. This only marks the case; the scoring below decides.
                      banded = ref::pointSegmentSq(c3(b), d3(a.p0), d3(a.p1)) < nearSq; break; }
            case 1: { const capsule a = randCap(); capsule b = randCap(); A = ofCapsule(a); place(b, ofCapsule);
                      hit = testCapsuleCapsuleInfo(a, b, &ra, &rb); break; }
            case 2: { const aabb a = g.box(s); linesegment b = randSeg(); A = ofBox(a); place(b, ofSegment);
                      // The segment tests fill one record, and null goes in for the parameter. rb
                      // stays fresh, which does no harm since the push is read from ra alone.
                      hit = testAABBSegmentInfo(a, b, &ra, nullptr); break; }
            case 3: { const aabb a = g.box(s); capsule b = randCap(); A = ofBox(a); place(b, ofCapsule);
                      hit = testAABBCapsuleInfo(a, b, &ra, &rb); break; }
            case 4: { const obb a = g.orientedBox(s); sphere b = randSph(); A = ofBox(a); place(b, ofSphere);
                      hit = testOBBSphereInfo(a, b, &ra, &rb); break; }
            case 5: { const obb a = g.orientedBox(s); linesegment b = randSeg(); A = ofBox(a); place(b, ofSegment);
                      hit = testOBBSegmentInfo(a, b, &ra, nullptr); break; }
            case 6: { const obb a = g.orientedBox(s); capsule b = randCap(); A = ofBox(a); place(b, ofCapsule);
                      hit = testOBBCapsuleInfo(a, b, &ra, &rb); break; }
            case 7: { const triangle a = randTri(); sphere b = randSph(); A = ofTriangle(a); place(b, ofSphere);
                      hit = testTriangleSphereInfo(a, b, &ra, &rb);
                      banded = ref::pointTriangleSq(c3(b), d3(a.p0), d3(a.p1), d3(a.p2)) < nearSq; break; }
            case 8: { const triangle a = randTri(); linesegment b = randSeg(); A = ofTriangle(a); place(b, ofSegment);
                      // Every other round the segment is moved once more to pierce the triangle. B
                      // must be rebuilt after that, or the reference would judge the earlier
                      // place.
                      if (n / 12 % 2) b = throughTriangle(a, b), B = ofSegment(b);
                      hit = testTriangleSegmentInfo(a, b, &ra, nullptr);
                      // A piercing segment has distance 0 as well, so it has to be excluded by
                      // name: its push is held to the full tolerance, and only a near miss is
                      // banded.
                      banded = !ref::segmentCrossesTriangle(d3(b.p0), d3(b.p1), d3(a.p0), d3(a.p1), d3(a.p2)) &&
                               ref::segmentTriangleSq(d3(b.p0), d3(b.p1), d3(a.p0), d3(a.p1), d3(a.p2)) < nearSq;
                      break; }
            case 9: { const triangle a = randTri(); capsule b = randCap(); A = ofTriangle(a); place(b, ofCapsule);
                      if (n / 12 % 2) {
                          // The axis is moved as a segment and written back, which leaves the
                          // radius alone. The contact test runs only after this, on the final
                          // capsule.
                          const linesegment axis = throughTriangle(a, linesegment(b.p0, b.p1));
                          b.p0 = axis.p0, b.p1 = axis.p1, B = ofCapsule(b);
                      }
                      hit = testTriangleCapsuleInfo(a, b, &ra, &rb);
                      banded = !ref::segmentCrossesTriangle(d3(b.p0), d3(b.p1), d3(a.p0), d3(a.p1), d3(a.p2)) &&
                               ref::segmentTriangleSq(d3(b.p0), d3(b.p1), d3(a.p0), d3(a.p1), d3(a.p2)) < nearSq;
                      break; }
            case 10: { const sphere a = randSph(); aabb b = g.box(s); A = ofSphere(a); place(b, ofBox);
                       hit = testSphereAABBInfo(a, b, &ra, &rb); break; }
            default: { const obb a = g.orientedBox(s); obb b = g.orientedBox(s); A = ofBox(a); place(b, ofBox);
                       hit = testOBBOBBInfo(a, b, &ra, &rb); break; }
            }
            ref::Tally& row = rows[kind];
            // The larger shape's full size, core plus twice the radius, so the tolerance is
            // relative to the pair and not to the scale.
            const double size = std::max(A.conv.size() + 2 * A.conv.radius, B.conv.size() + 2 * B.conv.radius);
            const double tol = 1e-4 * size;
            const double before = ref::signedDistance(A.conv, B.conv);
            // A miss, or an overlap the reference puts below the tolerance, has no push to judge.
            // Such cases are left out before counting, so the row's total covers only judged
            // pairs.
            if (!hit || before > -tol) continue;
            ++row.cases;
            // The separation is negative for an overlap, so the push runs along the normal and
            // moves B away from A.
            const D3 push = d3(ra.mNormal) * -double(ra.mSeparation);
            const double after = ref::signedDistance(A.conv, B.moved(push));
            // Only a banded case that still overlaps is set aside and counted apart. One that
            // separates properly goes on to the error like the others.
            if (banded && -after > tol) {
                ++row.banded;
                continue;
            }
            // Only overlap that remains counts as error; being pushed too far gives 0 here. The
            // error is divided by the size, so the one limit of 1e-4 fits all scales.
            row.error(std::max(0.0, -after) / size, 1e-4, std::string(names[kind]) + " case " + std::to_string(n) +
                                                               ": overlap after the push " + std::to_string(-after));
        }
        // report() stands on the left so that it runs for each row even after one has failed; the
        // other way round the table would stop at the first bad row.
        for (const ref::Tally& t : rows) ok = t.report() && ok;
    }
    EXPECT_TRUE(ok) << "see the table above";
}

} // namespace
