// Cylinder overlap and contact tests.
#include "engine/collision/KxCylinderTest.h"

#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPlaneCut.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <initializer_list>

using namespace kxv;
using namespace kxcontact;

namespace {

// Slack, as a length, for calling an axis parameter the p1 end. The cylinder's length comes out of
// a square root, so a closest point at p1 may not equal it exactly; p0 is plain 0 and in several
// tests needs no slack.
constexpr float kEndMargin = 0.001f;


inline vector3 radial(const vector3& v, const vector3& u) { return sub(v, scale(u, dot(u, v))); }

// Direction and length of a cylinder's axis, worked out once per test. point marks a cylinder too
// short for a direction: u and len are then zero, so the tests look at it before they use u and
// treat the cylinder as a sphere about p0.
struct Axis {
    vector3 u;
    float len;
    bool point;
};

Axis axisOf(const cylinder& c) {
    const vector3 d = sub(c.p1, c.p0);
    const float lsq = lengthSq(d);
    if (lsq < kDegenerateLengthSq) return {kZeroVector, 0.0f, true};
    const float len = floatSqrt(lsq);
    return {scale(d, 1.0f / len), len, false};
}

inline sphere asSphere(const cylinder& c) { return {{c.p0.x, c.p0.y, c.p0.z}, c.r}; }
inline linesegment axisSegment(const cylinder& c) { return linesegment(c.p0, c.p1); }

// Cap planes: outward normal -u at p0, +u at p1.
inline Plane capPlane0(const cylinder& c, const vector3& u) { return {{-u.x, -u.y, -u.z}, dot(u, c.p0)}; }
// The offsets make each plane zero at its own end, so inside the cylinder both distances are
// negative, which the depth comparisons below rely on.
inline Plane capPlane1(const cylinder& c, const vector3& u) { return {{u.x, u.y, u.z}, -dot(u, c.p1)}; }

// Whether the segment p-q meets the solid cylinder: the part of it between
// the cap planes, and on that part its least distance from the axis line,
// a quadratic's minimum.
bool segmentMeetsCylinder(const cylinder& c, const Axis& ax, const vector3& p, const vector3& q) {
    const vector3 a = sub(p, c.p0), d = sub(q, p);
    const float h = dot(a, ax.u), hd = dot(d, ax.u);
    float lo = 0.0f, hi = 1.0f;
    // Clips the segment to the heights 0 to ax.len. Running from height -1 to 3 past a cylinder of
    // length 2, it keeps t from 1/4 to 3/4. A segment at constant height has no crossing to divide
    // by and is either wholly between the caps or out.
    if (hd != 0.0f) {
        float t0 = -h / hd, t1 = (ax.len - h) / hd;
        if (t0 > t1) {
            const float x = t0;
            t0 = t1, t1 = x;
        }
        lo = floatMax(lo, t0), hi = floatMin(hi, t1);
        if (lo > hi) return false;
    } else if (h < 0.0f || h > ax.len) {
        return false;
    }
    const vector3 ra = radial(a, ax.u), rd = radial(d, ax.u);
    const float dd = lengthSq(rd);
    // A segment parallel to the axis has the same distance everywhere, so any t in the range
    // serves. Otherwise the clamp below is right because the squared distance is a parabola in t:
    // the point nearest the vertex is lowest.
    float t = dd > 0.0f ? -dot(ra, rd) / dd : lo;
    t = floatMin(floatMax(t, lo), hi);
    return lengthSq(along(ra, rd, t)) <= c.r * c.r;
}

// A point where the plane through o with normal n (any length) cuts the
// solid cylinder, when it does: where the axis crosses it, else on the
// radial segment of the nearer end toward the plane.
bool planeWitness(const cylinder& c, const Axis& ax, const vector3& o, const vector3& n, vector3* out) {
    const float h0 = dot(n, sub(c.p0, o)), h1 = dot(n, sub(c.p1, o));
    if (h0 == h1 && h0 == 0.0f) return *out = c.p0, true;
    if ((h0 <= 0.0f) != (h1 <= 0.0f) || h0 == 0.0f || h1 == 0.0f) {
        *out = along(c.p0, sub(c.p1, c.p0), h0 / (h0 - h1));
        return true;
    }
    // Both ends are on one side. The nearer cap is searched, stepping from its centre in the cap's
    // own plane along the steepest way to the plane.
    const bool first = absFloat(h0) <= absFloat(h1);
    const vector3& e = first ? c.p0 : c.p1;
    const float he = first ? h0 : h1;
    const vector3 w = radial(he > 0.0f ? neg(n) : n, ax.u);
    const float ww = lengthSq(w);
    if (!(ww > 0.0f)) return false;   // caps parallel to the plane, which misses them
    const vector3 uw = scale(w, 1.0f / floatSqrt(ww));
    // m is the step to the plane; n's length cancels in the quotient. An end 1 above a plane
    // tilted 45 degrees to the cap gives 1 / 0.7071, about 1.414, so the plane is reached for a
    // radius of 1.5 but not of 1.
    const float m = -he / dot(n, uw);
    if (!(m <= c.r)) return false;
    *out = along(e, uw, m);
    return true;
}

// The convex pieces' rule: a triangle or a box face (a planar convex
// polygon) meets the cylinder when an edge does, or else when the plane's
// whole cut lies inside it, so that any one point of the cut decides.
inline bool insideFace(const vector3& n, const vector3* corners, int count, const vector3& x) {
    // The corners must run counter-clockwise seen from the side n points to; the other winding
    // would reject inner points. A point on an edge gives 0 and counts as inside.
    for (int i = 0; i < count; ++i) {
        const vector3& a = corners[i];
        const vector3& b = corners[(i + 1) % count];
        if (dot(n, cross(sub(b, a), sub(x, a))) < 0.0f) return false;
    }
    return true;
}

bool faceMeetsCylinder(const cylinder& c, const Axis& ax, const vector3* corners, int count, const vector3& n) {
    for (int i = 0; i < count; ++i)
        if (segmentMeetsCylinder(c, ax, corners[i], corners[(i + 1) % count])) return true;
    // planeWitness leaves x unset when the plane misses, so it must come first in the condition.
    // The edges are tried beforehand because one witness settles the matter only when no edge
    // meets the cylinder.
    vector3 x;
    return planeWitness(c, ax, corners[0], n, &x) && insideFace(n, corners, count, x);
}

inline bool inBox(const aabb& box, const vector3& e) {
    return e.x >= box.minpos.x && e.x <= box.maxpos.x && e.y >= box.minpos.y && e.y <= box.maxpos.y &&
           e.z >= box.minpos.z && e.z <= box.maxpos.z;
}

// The box test in the box's own frame: the axis meeting the box, or apart
// from it by more than the radius, decide at once, as does a closest
// approach between the ends; near an end, the exact test of the six faces
// (or the cylinder wholly inside).
bool cylinderAABB(const cylinder& c, const aabb& box) {
    const Axis ax = axisOf(c);
    if (ax.point) return testAABBSphere(box, asSphere(c));
    // The axis's distance, not the segment record's hit flag, whose
    // coincidence band would exceed a small box.
    float a = 0.0f;
    const float dsq = distSqAABBSegment(box, axisSegment(c), &a);
    if (dsq > c.r * c.r) return false;
    // A closest approach strictly between the ends is square to the axis, so the nearest box point
    // lies between the caps and within the radius. At an end it may lie beyond the cap, so the
    // distance alone would add a round end there.
    if (dsq == 0.0f || (a > 0.0f && a < ax.len - kEndMargin)) return true;
    if (inBox(box, c.p0)) return true;
    const vector3 lo = box.minpos, hi = box.maxpos;
    const vector3 k[8] = {make(lo.x, lo.y, lo.z), make(hi.x, lo.y, lo.z), make(hi.x, hi.y, lo.z),
                          make(lo.x, hi.y, lo.z), make(lo.x, lo.y, hi.z), make(hi.x, lo.y, hi.z),
                          make(hi.x, hi.y, hi.z), make(lo.x, hi.y, hi.z)};
    // Corner indices into k and the outward normal; each face is wound counter-clockwise about n,
    // as insideFace requires.
    struct Face {
        int c[4];
        vector3 n;
    };
    const Face faces[6] = {{{0, 3, 2, 1}, make(0.0f, 0.0f, -1.0f)}, {{4, 5, 6, 7}, make(0.0f, 0.0f, 1.0f)},
                           {{0, 1, 5, 4}, make(0.0f, -1.0f, 0.0f)}, {{3, 7, 6, 2}, make(0.0f, 1.0f, 0.0f)},
                           {{0, 4, 7, 3}, make(-1.0f, 0.0f, 0.0f)}, {{1, 2, 6, 5}, make(1.0f, 0.0f, 0.0f)}};
    for (const Face& f : faces) {
        const vector3 q[4] = {k[f.c[0]], k[f.c[1]], k[f.c[2]], k[f.c[3]]};
        if (faceMeetsCylinder(c, ax, q, 4, f.n)) return true;
    }
    return false;
}

} // namespace

bool testCylinderPoint(const cylinder& c, const vector3& p) {
    const Axis ax = axisOf(c);
    if (ax.point) return testSpherePoint(asSphere(c), p);
    const vector3 w = sub(p, c.p0);
    const vector3 d = sub(c.p1, c.p0);
    return lengthSq(radial(w, ax.u)) <= c.r * c.r && dot(w, d) >= 0.0f && dot(sub(c.p1, p), d) >= 0.0f;
}

bool testCylinderLine(const cylinder& c, const line& l) {
    const Axis ax = axisOf(c);
    if (ax.point) return distSqPointLine(c.p0, l, nullptr) <= c.r * c.r;
    float s = 0.0f, tl = 0.0f;
    // The axis is taken as an endless line here, so s may fall outside 0 to ax.len. The line's
    // distance from the axis grows on both sides of the closest approach, so if that is past an
    // end, the line's best chance is at that end's cap.
    if (distSqLineLine({c.p0, ax.u}, l, &s, &tl) > c.r * c.r) return false;
    float t;
    vector3 pt;
    if (s < 0.0f) return testDiscLine(capPlane0(c, ax.u), &t, &pt, c.p0, l, c.r);
    if (s < ax.len - kEndMargin) return true;
    return testDiscLine(capPlane1(c, ax.u), &t, &pt, c.p1, l, c.r);
}

bool testCylinderRay(const cylinder& c, const ray& r) {
    const Axis ax = axisOf(c);
    if (ax.point) return distSqPointRay(c.p0, r, nullptr) <= c.r * c.r;
    float s = 0.0f, tr = 0.0f;
    if (distSqLineRay({c.p0, ax.u}, r, &s, &tr) > c.r * c.r) return false;
    float t;
    vector3 pt;
    if (s < 0.0f) return testDiscRay(capPlane0(c, ax.u), &t, &pt, c.p0, r, c.r);
    if (s < ax.len - kEndMargin) return true;
    return testDiscRay(capPlane1(c, ax.u), &t, &pt, c.p1, r, c.r);
}

bool testCylinderSegment(const cylinder& c, const linesegment& s) {
    const Axis ax = axisOf(c);
    if (ax.point) return testSphereSegment(asSphere(c), s);
    float a = 0.0f, b = 0.0f;
    if (distSqSegmentSegment(axisSegment(c), s, &a, &b) > c.r * c.r) return false;
    if (a > 0.0f && a < ax.len - kEndMargin) return true;
    if (a <= 0.0f) return testDiscSegment(c.p0, s, capPlane0(c, ax.u), c.r);
    return testDiscSegment(c.p1, s, capPlane1(c, ax.u), c.r);
}

bool testDiscSphere(const vector3& axis, const sphere& s, const vector3& centre, float radius) {
    const vector3 u = unitGuarded(axis);
    // On the axis line the radial segment is the centre itself: the disc's
    // nearest point.
    const vector3 w = unitGuarded(radial(sub(pos3(s), centre), u));
    float a = 0.0f;
    // The disc's nearest point to the sphere lies on the radius that points toward the sphere's
    // centre, so a segment test stands for the whole disc.
    return distSqPointSegment(pos3(s), linesegment(centre, along(centre, w, radius)), &a) <= s.r * s.r;
}

bool testCylinderSphere(const cylinder& c, const sphere& s) {
    const Axis ax = axisOf(c);
    if (ax.point) return testSphereSphere(asSphere(c), s);
    float a = 0.0f;
    const float rr = s.r + c.r;
    // Tests against the capsule around the cylinder first. Between the ends that is already exact;
    // at an end it would accept a sphere above the cap by up to both radii, so the disc decides
    // there.
    if (distSqPointSegment(pos3(s), axisSegment(c), &a) > rr * rr) return false;
    const vector3 d = sub(c.p1, c.p0);
    if (absFloat(a - ax.len) <= kEndMargin) return testDiscSphere(d, s, c.p1, c.r);
    if (a <= 0.0f) return testDiscSphere(d, s, c.p0, c.r);
    return true;
}

bool testCylinderCapsule(const cylinder& c, const capsule& k) {
    float a = 0.0f, b = 0.0f;
    distSqSegmentSegment(axisSegment(c), linesegment(k.p0, k.p1), &a, &b);
    const vector3 ku = isDegenerateSegment(k.p0, k.p1) ? kZeroVector : unitGuarded(sub(k.p1, k.p0));
    const vector3 centre = along(k.p0, ku, b);
    if (testCylinderSphere(c, {{centre.x, centre.y, centre.z}, k.r})) return true;
    // That one sphere misses a capsule that enters through a cap or across
    // the rim away from the axes' closest approach. The squared distance of
    // the capsule's axis from the solid cylinder is convex along the axis:
    // its minimum decides.
    const Axis ax = axisOf(c);
    // For a cylinder that is no more than a point with a radius, the nearest sphere tried above
    // was the exact answer, and the zero axis would be useless below.
    if (ax.point) return false;
    // Squared distance from the capsule's axis at share f to the solid cylinder: the overshoot
    // past the side and past a cap, each 0 inside. Height 3 and distance 5 from the axis, with
    // length 2 and radius 1, give 1 and 4, so 17.
    auto distSq = [&](float f) {
        const vector3 q = sub(add(k.p0, scale(sub(k.p1, k.p0), f)), c.p0);
        const float h = dot(q, ax.u);
        const float rhoSq = lengthSq(q) - h * h;
        const float rho = rhoSq > 0.0f ? floatSqrt(rhoSq) : 0.0f;
        const float dr = rho > c.r ? rho - c.r : 0.0f;
        const float dz = h < 0.0f ? -h : (h > ax.len ? h - ax.len : 0.0f);
        return dr * dr + dz * dz;
    };
    constexpr float kGolden = 0.618034f;
    float lo = 0.0f, hi = 1.0f;
    float x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    float f1 = distSq(x1), f2 = distSq(x2);
    float best = floatMin(distSq(0.0f), distSq(1.0f));
    // Golden section search: x1 and x2 start at about 0.382 and 0.618, and the ratio lets one
    // sample be reused in each step, since 0.382 / 0.618 is again 0.618. Forty steps shrink the
    // range to some 4e-9 of its length, finer than a float resolves near 1.
    for (int i = 0; i < 40; ++i) {
        if (f1 <= f2) {
            hi = x2, x2 = x1, f2 = f1, x1 = hi - kGolden * (hi - lo), f1 = distSq(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2, x2 = lo + kGolden * (hi - lo), f2 = distSq(x2);
        }
    }
    best = floatMin(best, floatMin(f1, f2));
    return best <= k.r * k.r;
}

bool testCylinderAABB(const cylinder& c, const aabb& box) { return cylinderAABB(c, box); }

bool testCylinderOBB(const cylinder& c, const obb& box) {
    matrix44 inv;
    // The radius is copied below without scaling, so the box's placement must be free of scale.
    inverseMatrix44(box.coord, &inv);
    cylinder local;
    local.p0 = transformPoint(c.p0, inv);
    local.p1 = transformPoint(c.p1, inv);
    local.r = c.r;
    const aabb lb = {make(-box.extent.x, -box.extent.y, -box.extent.z), make(box.extent.x, box.extent.y, box.extent.z)};
    return cylinderAABB(local, lb);
}

bool testCylinderPlane(const cylinder& c, const Plane& plane) {
    const Axis ax = axisOf(c);
    if (ax.point) return absFloat(planeDistance(plane, c.p0)) <= c.r;
    KxHitInfo rec = freshHitInfo();
    float d0, d1, a = 0.0f;
    if (testPlaneSegmentInfo(plane, axisSegment(c), &d0, &d1, &rec, &a, 0)) return true;
    vector3 e;
    if (a <= 0.0f) e = c.p0;
    else if (a < ax.len - kEndMargin) return c.r > rec.mSeparation;
    else e = c.p1;
    // From the nearer end the cap is followed toward the plane: w is the normal's part in the cap,
    // turned to the plane.
    const vector3 w = unitGuarded(radial(scale(rec.mNormal, -c.r), ax.u));
    const float nw = planeDot(plane, w);
    if (absFloat(nw) < kPlaneParallel) return false;
    const float m = -planeDistance(plane, e) / nw;
    return m >= 0.0f && m < c.r;
}

bool testCylinderTriangle(const cylinder& c, const triangle& t) {
    const Axis ax = axisOf(c);
    if (ax.point) return testTriangleSphere(t, asSphere(c));
    // Farther from the axis than the radius: apart.
    if (distSqTriangleSegment(t, axisSegment(c), nullptr) > c.r * c.r) return false;
    const vector3 corners[3] = {t.p0, t.p1, t.p2};
    const vector3 e0 = sub(t.p1, t.p0), e1 = sub(t.p2, t.p0);
    // A needle triangle has no dependable normal, so its edges stand for the whole of it.
    if (isNeedleTriangle(e0, e1)) {
        for (int i = 0; i < 3; ++i)
            if (segmentMeetsCylinder(c, ax, corners[i], corners[(i + 1) % 3])) return true;
        return false;
    }
    return faceMeetsCylinder(c, ax, corners, 3, cross(e0, e1));
}

// ---- with hit records

bool testCylinderPointInfo(const cylinder& c, const vector3& p, KxHitInfo* info) {
    const Axis ax = axisOf(c);
    if (ax.point) {
        const bool hit = testSpherePointInfo(asSphere(c), p, info);
        return hit;
    }
    float t = 0.0f;
    distSqPointSegment(p, axisSegment(c), &t);
    if (t <= 0.0f || t >= ax.len - kEndMargin) {
        const vector3& e = t <= 0.0f ? c.p0 : c.p1;
        // Drops p onto the cap's plane; the next line pulls it in to the rim when it lands
        // outside. For radius 1, p0 at the origin and axis z, the point (3, 0, -2) drops to (3, 0,
        // 0), moves to (1, 0, 0), and is about 2.83 away.
        vector3 q = sub(p, scale(ax.u, dot(sub(p, e), ax.u)));
        if (lengthSq(sub(q, e)) > c.r * c.r) q = along(e, unitGuarded(sub(q, e)), c.r);
        setHitInfo(info, q, unitGuarded(sub(p, q)), floatSqrt(lengthSq(sub(p, q))), 0.0f, false);
        return false;
    }
    const vector3 cp = along(c.p0, ax.u, t);
    const float m = floatSqrt(lengthSq(sub(p, cp)));
    const vector3 v = unitGuarded(sub(p, cp));
    const vector3 s = along(cp, v, c.r);
    if (c.r > m) {
        // s1 is the depth behind the side and s2 behind the nearer cap, both negative, and the
        // greater is the shorter way out. At height 0.3 and 0.5 from the axis, with radius 1 and
        // length 4, they are -0.5 and -0.3, so p leaves through the cap at p0.
        const float s1 = -(c.r - m);
        const Plane cap = t > ax.len * 0.5f ? capPlane1(c, ax.u) : capPlane0(c, ax.u);
        const float s2 = planeDistance(cap, p);
        if (s1 > s2) {
            setHitInfo(info, s, v, s1, 0.0f, true);
        } else {
            const vector3 n = normalOf(cap);
            setHitInfo(info, sub(p, scale(n, s2)), n, s2, 0.0f, true);
        }
        return true;
    }
    setHitInfo(info, s, v, m - c.r, 0.0f, false);
    return false;
}

namespace {

// A degenerate cylinder is its sphere; the record in full.
template <class Shape, class Fn>
bool sphereFallback(const cylinder& c, const Shape& sh, KxHitInfo* info, float* outT, Fn fn) {
    const bool hit = fn(asSphere(c), sh, info, outT);
    // The sphere tests passed in write position, normal and separation alone, so the other two
    // fields are completed here.
    if (info) info->mRayDist = 0.0f, info->mHit = hit;
    return hit;
}

} // namespace

bool testCylinderLineInfo(const cylinder& c, const line& l, KxHitInfo* info, float* outT) {
    const Axis ax = axisOf(c);
    if (ax.point) return sphereFallback(c, l, info, outT, testSphereLineInfo);
    float s = 0.0f, tl = 0.0f;
    distSqSegmentLine(axisSegment(c), l, &s, &tl);
    const vector3 cp = along(c.p0, ax.u, s);
    // A slice of the cylinder at the closest axis point: the depth is measured in that slice, from
    // the crossing to the side. A crossing 0.25 from the axis with radius 1 gives -0.75.
    const Plane disc = {{ax.u.x, ax.u.y, ax.u.z}, -dot(ax.u, cp)};
    float q = 0.0f;
    vector3 x;
    if (testDiscLine(disc, &q, &x, cp, l, c.r)) {
        put(outT, q);
        const float d = floatSqrt(lengthSq(sub(x, cp)));
        const vector3 v = unitGuarded(sub(x, cp));
        setHitInfo(info, along(cp, v, c.r), v, -(c.r - d), 0.0f, true);
        return true;
    }
    put(outT, tl);
    return testCylinderPointInfo(c, along(l.from, l.dir, tl), info);
}

bool testCylinderRayInfo(const cylinder& c, const ray& r, KxHitInfo* info, float* outT) {
    const Axis ax = axisOf(c);
    if (ax.point) return sphereFallback(c, r, info, outT, testSphereRayInfo);
    float tr = 0.0f, s = 0.0f;
    distSqRaySegment(r, axisSegment(c), &tr, &s);
    const vector3 cp = along(c.p0, ax.u, s);
    const Plane disc = {{ax.u.x, ax.u.y, ax.u.z}, -dot(ax.u, cp)};
    const sphere ball = {{cp.x, cp.y, cp.z}, c.r};
    float q = 0.0f;
    vector3 x;
    const bool within = testDiscRay(disc, &q, &x, cp, r, c.r);
    // Both f and x lie in the slice's plane, where the ball's outline is the cylinder's circle, so
    // the cast follows the ray as seen along the axis.
    const vector3 f = sub(r.from, scale(ax.u, planeDistance(disc, r.from)));
    if (within) {
        put(outT, q);
        const float d = floatSqrt(lengthSq(sub(x, cp)));
        const vector3 v = unitGuarded(sub(x, cp));
        const vector3 sp = along(cp, v, c.r);
        const float s1 = -(c.r - d);
        float cd = 0.0f;
        if (!castSegmentSphere(linesegment(f, x), ball, &cd, nullptr, nullptr)) {
            setHitInfo(info, sp, v, s1, 0.0f, true);
            return true;
        }
        const Plane cap = dot(r.dir, ax.u) >= 0.999f ? capPlane1(c, ax.u) : capPlane0(c, ax.u);
        const vector3 n = normalOf(cap);
        const float k = dot(r.dir, n);
        const vector3 e = testCylinderPoint(c, r.from) ? r.from : along(r.from, unitGuarded(sub(x, r.from)), cd);
        const float s2 = planeDistance(cap, e);
        if (k < 0.0f || s2 >= 0.0f || s1 > s2) {
            setHitInfo(info, sp, v, s1, 0.0f, true);
        } else {
            put(outT, cd);
            setHitInfo(info, sub(e, scale(n, s2)), n, s2, 0.0f, true);
        }
        return true;
    }
    put(outT, tr);
    vector3 probe = along(r.from, r.dir, tr);
    float cd = 0.0f;
    // A ray parallel to the disc has no crossing to walk toward.
    if (q != FLT_MAX && castSegmentSphere(linesegment(f, x), ball, &cd, nullptr, nullptr))
        probe = along(f, unitGuarded(sub(x, f)), cd);
    return testCylinderPointInfo(c, probe, info);
}

bool testCylinderSegmentInfo(const cylinder& c, const linesegment& g, KxHitInfo* info, float* outDist) {
    const Axis ax = axisOf(c);
    if (ax.point) return sphereFallback(c, g, info, outDist, testSphereSegmentInfo);
    const vector3 gd = sub(g.p1, g.p0);
    const float ls = floatSqrt(lengthSq(gd));
    const vector3 w = unitGuarded(gd);
    float s = 0.0f, ts = 0.0f;
    const float dsq = distSqSegmentSegment(axisSegment(c), g, &s, &ts);
    const vector3 cp = along(c.p0, ax.u, s);
    const vector3 cs = along(g.p0, w, ts);
    const float k = dot(w, ax.u);
    // A segment square to the axis runs along the slice's plane and has no single crossing with
    // it; its closest point is tested instead. A segment without length ends up here too.
    if (absFloat(k) <= FLT_EPSILON) {
        put(outDist, ts);
        return testCylinderPointInfo(c, cs, info);
    }
    const Plane disc = {{ax.u.x, ax.u.y, ax.u.z}, -dot(ax.u, cp)};
    float q = 0.0f;
    vector3 x;
    if (intersectSegmentDisc(disc, g, &q, cp, c.r, &x, 0.1f)) {
        put(outDist, q);
        const float d = floatSqrt(lengthSq(sub(x, cp)));
        const vector3 v = unitGuarded(sub(x, cp));
        const vector3 sp = along(cp, v, c.r);
        const float s1 = -(c.r - d);
        const vector3 p0p = sub(g.p0, scale(ax.u, planeDistance(disc, g.p0)));
        const sphere ball = {{cp.x, cp.y, cp.z}, c.r};
        float cd = 0.0f;
        if (!castSegmentSphere(linesegment(p0p, x), ball, &cd, nullptr, nullptr)) {
            setHitInfo(info, sp, v, s1, 0.0f, true);
            return true;
        }
        const bool in0 = testCylinderPoint(c, g.p0), in1 = testCylinderPoint(c, g.p1);
        if (!in0 && !in1) {
            setHitInfo(info, sp, v, s1, 0.0f, true);
            return true;
        }
        float s2 = -FLT_MAX;
        vector3 pe = g.p0, n = kZeroVector;
        if (in0) {
            // Pushed the way the segment heads, p0 is its last point to clear the cap, so its
            // depth is that of the whole segment. For p1 the same holds with the direction
            // reversed.
            const Plane cap = k > 0.0f ? capPlane1(c, ax.u) : capPlane0(c, ax.u);
            s2 = planeDistance(cap, g.p0), pe = g.p0, n = normalOf(cap);
        }
        if (in1) {
            const Plane cap = k < 0.0f ? capPlane1(c, ax.u) : capPlane0(c, ax.u);
            const float h = planeDistance(cap, g.p1);
            if (!in0 || h > s2) s2 = h, pe = g.p1, n = normalOf(cap);
        }
        if (s1 > s2) setHitInfo(info, sp, v, s1, 0.0f, true);
        else setHitInfo(info, sub(pe, scale(n, s2)), n, s2, 0.0f, true);
        return true;
    }
    if (s > kEndMargin && s < ax.len - kEndMargin) {
        const vector3 n = unitGuarded(radial(sub(cs, cp), ax.u));
        put(outDist, ts);
        setHitInfo(info, along(cp, n, c.r), n, floatSqrt(dsq) - c.r, 0.0f, false);
        return false;
    }
    const bool atP0 = s <= kEndMargin;
    const vector3 cc = atP0 ? c.p0 : c.p1;
    const Plane cap = atP0 ? capPlane0(c, ax.u) : capPlane1(c, ax.u);
    const vector3 nc = normalOf(cap);
    const float h0 = planeDistance(cap, g.p0), h1 = planeDistance(cap, g.p1);
    const vector3 p0p = sub(g.p0, scale(nc, h0)), p1p = sub(g.p1, scale(nc, h1));
    // An end that projects within the circle has its height as the distance to the cap. The test
    // is strict: an end above the rim itself is left to the rim candidate.
    const bool in0 = c.r * c.r > lengthSq(sub(cc, p0p));
    const bool in1 = c.r * c.r > lengthSq(sub(cc, p1p));
    const vector3 b = along(cc, unitGuarded(radial(sub(cs, cc), ax.u)), c.r);
    vector3 qn, off;
    float tb = 0.0f;
    const float e = floatSqrt(closestPointPointSegment(b, g, &qn, &off, &tb));
    const vector3 n = unitGuarded(sub(qn, b));
    // The least of the rim distance and the end heights wins, ties going to the earlier one. With
    // e = 0.8, h0 = 0.5 and h1 = 0.3, both ends over the cap, the choice moves from 0 to 1 to 2.
    int choice = 0;
    float value = e;
    if (in0 && e > absFloat(h0)) choice = 1, value = absFloat(h0);
    if (in1 && value > absFloat(h1)) choice = 2, value = absFloat(h1);
    if (choice == 0) {
        put(outDist, tb);
        setHitInfo(info, b, n, e, 0.0f, false);
    } else if (choice == 1) {
        // The distance follows the reported end.
        put(outDist, 0.0f);
        setHitInfo(info, p0p, nc, absFloat(h0), 0.0f, false);
    } else {
        put(outDist, ls);
        setHitInfo(info, p1p, nc, absFloat(h1), 0.0f, false);
    }
    return false;
}
