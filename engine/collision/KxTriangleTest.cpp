// Triangle overlap and distance tests.
#include "engine/collision/KxTriangleTest.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <initializer_list>

using namespace kxv;
using namespace kxcontact;

namespace {

constexpr float kSameNormal = 0.9999999f;

inline bool inTriangle(const triangle& t, const Plane& pl, const vector3& q) {
    return isPointInTriangle(t.p0, t.p1, t.p2, make(pl.normal.x, pl.normal.y, pl.normal.z), q, kInTriangle);
}

inline Plane planeOf(const triangle& t) { return planeFromPoints(t.p0, t.p1, t.p2); }

inline vector3 pointAt(const vector3& from, const vector3& dir, float t) { return add(from, scale(dir, t)); }

// The unit normal of a triangle with a face; false for one without (a needle
// or a size below the float range).
bool faceNormal(const triangle& t, vector3* n) {
    const vector3 e0 = sub(t.p1, t.p0), e1 = sub(t.p2, t.p0);
    if (isNeedleTriangle(e0, e1)) return false;
    const vector3 c = cross(e0, e1);
    const float lsq = lengthSq(c);
    if (!(lsq > 0.0f)) return false;
    *n = scale(c, 1.0f / floatSqrt(lsq));
    return true;
}

// Edges in the order the coplanar cases try them.
inline void edgesOf(const triangle& t, linesegment e[3]) {
    e[0] = linesegment(t.p0, t.p1);
    e[1] = linesegment(t.p1, t.p2);
    e[2] = linesegment(t.p0, t.p2);
}

// A segment lying in the triangle's plane: the first edge it comes within
// the coincidence tolerance of gives the point.
bool segmentNearEdges(const linesegment& s, const triangle& t, vector3* outPoint) {
    linesegment e[3];
    edgesOf(t, e);
    for (const linesegment& edge : e) {
        float a = 0.0f;
        if (distSqSegmentSegment(edge, s, nullptr, &a) < kCoincide) {
            const vector3 d = sub(s.p1, s.p0);
            const float lsq = lengthSq(d);
            *outPoint = lsq < kDegenerateLengthSq ? make(s.p0.x, s.p0.y, s.p0.z)
                                                  : pointAt(s.p0, scale(d, 1.0f / floatSqrt(lsq)), a);
            return true;
        }
    }
    return false;
}

// A line (ray) lying in the triangle's plane, or a triangle without a face.
template <class Shape, class Measure>
bool shapeNearEdges(const Shape& sh, const triangle& t, vector3* outPoint, float* outT, Measure measure) {
    linesegment e[3];
    edgesOf(t, e);
    for (const linesegment& edge : e) {
        float u = 0.0f;
        if (measure(sh, edge, &u) < kCoincide) {
            *outPoint = pointAt(sh.from, sh.dir, u);
            *outT = u;
            return true;
        }
    }
    return false;
}

float distSqPointEdges(const vector3& q, const triangle& t) {
    float a = 0.0f;
    const float d0 = distSqPointSegment(q, linesegment(t.p0, t.p1), &a);
    const float d1 = distSqPointSegment(q, linesegment(t.p1, t.p2), &a);
    const float d2 = distSqPointSegment(q, linesegment(t.p2, t.p0), &a);
    return floatMin(floatMin(d0, d1), d2);
}

bool coplanarOverlap(const triangle& a, const triangle& b) {
    vector3 p;
    const linesegment eb[3] = {linesegment(b.p0, b.p1), linesegment(b.p0, b.p2), linesegment(b.p1, b.p2)};
    for (const linesegment& e : eb)
        if (intersectSegmentTriangle(e, &p, a)) return true;
    // A lying inside B touches none of B's edges with its own: test them too.
    const linesegment ea[3] = {linesegment(a.p0, a.p1), linesegment(a.p0, a.p2), linesegment(a.p1, a.p2)};
    for (const linesegment& e : ea)
        if (intersectSegmentTriangle(e, &p, b)) return true;
    return false;
}

// Separating axes of a triangle against the box centred at the origin with
// half sizes h; the corners are already relative to the box centre.
bool triangleBoxAxes(const vector3& v0, const vector3& v1, const vector3& v2, const vector3& h) {
    const vector3 e[3] = {sub(v1, v0), sub(v2, v1), sub(v0, v2)};
    // The corner that differs from v0 on each edge's cross axes.
    const vector3* other[3] = {&v2, &v1, &v1};
    for (int axis = 0; axis < 3; ++axis) {
        for (int i = 0; i < 3; ++i) {
            vector3 a;
            if (axis == 0) a = make(0.0f, -e[i].z, e[i].y);
            else if (axis == 1) a = make(e[i].z, 0.0f, -e[i].x);
            else a = make(-e[i].y, e[i].x, 0.0f);
            const float p = dot(a, v0);
            const float q = dot(a, *other[i]);
            const float r = h.x * absFloat(a.x) + h.y * absFloat(a.y) + h.z * absFloat(a.z);
            if (floatMin(p, q) > r || floatMax(p, q) < -r) return false;
        }
    }
    return true;
}

bool triangleAABB(const triangle& t, const aabb& box) {
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    const vector3 h = sub(box.maxpos, c);
    // The answer does not depend on the order of the axes: the cheap box
    // axes go first.
    const float lo[3] = {floatMin(floatMin(t.p0.x, t.p1.x), t.p2.x), floatMin(floatMin(t.p0.y, t.p1.y), t.p2.y),
                         floatMin(floatMin(t.p0.z, t.p1.z), t.p2.z)};
    const float hi[3] = {floatMax(floatMax(t.p0.x, t.p1.x), t.p2.x), floatMax(floatMax(t.p0.y, t.p1.y), t.p2.y),
                         floatMax(floatMax(t.p0.z, t.p1.z), t.p2.z)};
    const float bmin[3] = {box.minpos.x, box.minpos.y, box.minpos.z};
    const float bmax[3] = {box.maxpos.x, box.maxpos.y, box.maxpos.z};
    for (int i = 0; i < 3; ++i)
        if (lo[i] > bmax[i] || bmin[i] > hi[i]) return false;
    if (!triangleBoxAxes(sub(t.p0, c), sub(t.p1, c), sub(t.p2, c), h)) return false;
    // The box against the triangle's plane (testAABBPlane's sum with the
    // box's own axes written out).
    const Plane pl = planeOf(t);
    const float r = absFloat(pl.normal.x) * h.x + absFloat(pl.normal.y) * h.y + absFloat(pl.normal.z) * h.z;
    return r >= absFloat(planeDistance(pl, c));
}

} // namespace

bool testTrianglePoint(const triangle& t, const vector3& q, bool checkPlane, float planeTolerance) {
    if (isNeedleTriangle(t)) return distSqPointEdges(q, t) < kCoincide;
    const Plane pl = planeOf(t);
    if (checkPlane && absFloat(planeDistance(pl, q)) > planeTolerance) return false;
    return inTriangle(t, pl, q);
}

bool intersectLineTriangle(const line& l, vector3* outPoint, const triangle& t, float* outT) {
    auto nearEdges = [&] {
        return shapeNearEdges(l, t, outPoint, outT, [](const line& sh, const linesegment& e, float* u) {
            return distSqSegmentLine(e, sh, nullptr, u);
        });
    };
    *outT = FLT_MAX;
    if (isNeedleTriangle(t)) return nearEdges();
    const Plane pl = planeOf(t);
    const float c = planeDot(pl, l.dir);
    if (c > -kPlaneParallel && c < kPlaneParallel) {
        // A line in the plane answers as a segment in the plane: by the edges.
        if (absFloat(planeDistance(pl, l.from)) > FLT_EPSILON) return false;
        return nearEdges();
    }
    const float tt = -planeDistance(pl, l.from) / c;
    *outT = tt;
    *outPoint = pointAt(l.from, l.dir, tt);
    return inTriangle(t, pl, *outPoint);
}

bool intersectRayTriangle(const ray& r, vector3* outPoint, const triangle& t, float* outT) {
    *outT = FLT_MAX;
    if (isNeedleTriangle(t))
        return shapeNearEdges(r, t, outPoint, outT, [](const ray& sh, const linesegment& e, float* u) {
            return distSqRaySegment(sh, e, u, nullptr);
        });
    const Plane pl = planeOf(t);
    const float c = planeDot(pl, r.dir);
    if (c > -kPlaneParallel && c < kPlaneParallel) return false;
    const float tt = -planeDistance(pl, r.from) / c;
    *outT = tt;
    if (tt < 0.0f) return false;
    *outPoint = pointAt(r.from, r.dir, tt);
    return inTriangle(t, pl, *outPoint);
}

bool intersectSegmentTriangle(const linesegment& s, vector3* outPoint, const triangle& t) {
    if (isNeedleTriangle(t)) return segmentNearEdges(s, t, outPoint);
    const Plane pl = planeOf(t);
    float d = 0.0f;
    if (testSegmentPlane(s, pl, &d, FLT_EPSILON)) {
        const vector3 dir = sub(s.p1, s.p0);
        const float lsq = lengthSq(dir);
        *outPoint = lsq < kDegenerateLengthSq ? make(s.p0.x, s.p0.y, s.p0.z)
                                              : pointAt(s.p0, scale(dir, 1.0f / floatSqrt(lsq)), d);
        return inTriangle(t, pl, *outPoint);
    }
    if (d != FLT_MAX || !(absFloat(planeDistance(pl, s.p0)) < kCoincide)) return false;
    if (segmentNearEdges(s, t, outPoint)) return true;
    for (const vector3* p : {&s.p0, &s.p1})
        if (inTriangle(t, pl, *p)) {
            *outPoint = make(p->x, p->y, p->z);
            return true;
        }
    return false;
}

bool testTriangleLine(const triangle& t, const line& l) {
    vector3 p;
    float u;
    return intersectLineTriangle(l, &p, t, &u);
}

bool testTriangleRay(const triangle& t, const ray& r) {
    vector3 p;
    float u;
    return intersectRayTriangle(r, &p, t, &u);
}

bool testTriangleSegment(const triangle& t, const linesegment& s) {
    vector3 p;
    return intersectSegmentTriangle(s, &p, t);
}

bool testTriangleSphere(const triangle& t, const sphere& s) {
    const vector3 c = make(s.pos.x, s.pos.y, s.pos.z);
    return distSqPointTriangle(c, t) - s.r * s.r <= kCoincide;
}

bool testTriangleCapsule(const triangle& t, const capsule& c) {
    if (lengthSq(sub(c.p1, c.p0)) < kCoincide) {
        const sphere s = {{c.p0.x, c.p0.y, c.p0.z}, c.r};
        return testTriangleSphere(t, s);
    }
    return distSqTriangleSegment(t, linesegment(c.p0, c.p1), nullptr) - c.r * c.r <= kCoincide;
}

bool testTriangleAABB(const triangle& t, const aabb& box) { return triangleAABB(t, box); }

bool testTriangleOBB(const triangle& t, const obb& box) {
    matrix44 inv;
    inverseMatrix44(box.coord, &inv);
    const triangle local = {transformPoint(t.p0, inv), transformPoint(t.p1, inv), transformPoint(t.p2, inv)};
    const aabb frame = {make(-box.extent.x, -box.extent.y, -box.extent.z), make(box.extent.x, box.extent.y, box.extent.z)};
    return triangleAABB(local, frame);
}

bool testTriangleTriangle(const triangle& a, const triangle& b) {
    vector3 p;
    // A triangle without a face overlaps as its three edges.
    if (isNeedleTriangle(a)) {
        const linesegment ea[3] = {linesegment(a.p0, a.p1), linesegment(a.p0, a.p2), linesegment(a.p1, a.p2)};
        for (const linesegment& e : ea)
            if (intersectSegmentTriangle(e, &p, b)) return true;
        return false;
    }
    if (isNeedleTriangle(b)) {
        const linesegment eb[3] = {linesegment(b.p0, b.p1), linesegment(b.p0, b.p2), linesegment(b.p1, b.p2)};
        for (const linesegment& e : eb)
            if (intersectSegmentTriangle(e, &p, a)) return true;
        return false;
    }
    const vector3 na = getTriangleNormal(a);
    const vector3 nb = getTriangleNormal(b);
    // Opposite normals are coplanar too: the general path would find no
    // crossing edge.
    if (absFloat(dot(na, nb)) >= kSameNormal) return coplanarOverlap(a, b);
    const float da = -dot(na, a.p0);
    const float d0 = dot(na, b.p0) + da, d1 = dot(na, b.p1) + da, d2 = dot(na, b.p2) + da;
    if ((d0 > 0.0f && d1 > 0.0f && d2 > 0.0f) || (d0 < 0.0f && d1 < 0.0f && d2 < 0.0f)) return false;
    const vector3* ends[3][2] = {{&b.p0, &b.p1}, {&b.p0, &b.p2}, {&b.p1, &b.p2}};
    vector3 q = kZeroVector, s = kZeroVector;
    int found = 0;
    for (const auto& e : ends) {
        const vector3 d = sub(*e[1], *e[0]);
        const float dn = dot(d, na);
        if (absFloat(dn) < kPlaneParallel) continue;
        const float f = -(dot(na, *e[0]) + da) / dn;
        if (f < 0.0f || f > 1.0f) continue;
        const vector3 x = pointAt(*e[0], d, f);
        if (found++ == 0) q = x;
        s = x;   // a single crossing is its own end
    }
    // No edge of B crosses A's plane at a usable angle: B lies in it.
    if (found == 0) return coplanarOverlap(a, b);
    const Plane pa = {{na.x, na.y, na.z}, da};
    if (inTriangle(a, pa, q) || inTriangle(a, pa, s)) return true;
    const linesegment ea[3] = {linesegment(a.p0, a.p1), linesegment(a.p0, a.p2), linesegment(a.p1, a.p2)};
    if (lengthSq(sub(s, q)) >= FLT_EPSILON) {
        const linesegment qs(q, s);
        for (const linesegment& e : ea)
            if (distSqSegmentSegment(qs, e, nullptr, nullptr) < kCoincide) return true;
        return false;
    }
    for (const linesegment& e : ea) {
        float u = 0.0f;
        if (distSqPointSegment(q, e, &u) < kCoincide) return true;
    }
    return false;
}

namespace {

// Squared distance from q to the edge a + f (b - a), f clamped to [0, hi]
// (hi 1, or 0 for the corner a): the point-segment distance by fractions,
// without a square root.
inline float distSqPointEdge(const vector3& q, const vector3& a, const vector3& b, float hi = 1.0f) {
    const vector3 d = sub(b, a), w = sub(q, a);
    const float l = dot(d, d);
    // A zero edge divides by 1 instead (dot(w, d) is 0 then): a select
    // rather than a branch around the division.
    float f = dot(w, d) / (l > 0.0f ? l : 1.0f);
    f = f < hi ? f : hi;
    f = f > 0.0f ? f : 0.0f;
    return lengthSq(sub(w, scale(d, f)));
}

[[gnu::noinline]] float distSqPointNeedle(const vector3& q, const triangle& t) {
    return floatMin(floatMin(distSqPointEdge(q, t.p0, t.p1), distSqPointEdge(q, t.p1, t.p2)),
                    distSqPointEdge(q, t.p2, t.p0));
}

// A sliver's weights cancel to their rounding, and the region they pick can
// name the far edge. The foot's side of each edge, measured along the
// normal, errs only by the rounding of q's own offset: inside all three it
// is the plane's distance, else the nearest edge's.
float distSqPointSliver(const vector3& q, const triangle& t, const vector3& n, float nn) {
    const vector3 w = sub(q, t.p0);
    if (dot(n, cross(sub(t.p1, t.p0), w)) >= 0.0f && dot(n, cross(sub(t.p2, t.p1), sub(q, t.p1))) >= 0.0f &&
        dot(n, cross(sub(t.p0, t.p2), sub(q, t.p2))) >= 0.0f) {
        // The height from the nearest corner: a tilt of n in its rounding
        // moves the plane least there.
        const vector3 w1 = sub(q, t.p1), w2 = sub(q, t.p2);
        const float l0 = lengthSq(w), l1 = lengthSq(w1), l2 = lengthSq(w2);
        const vector3& r = l0 <= l1 && l0 <= l2 ? w : (l1 <= l2 ? w1 : w2);
        const float h = dot(n, r);
        return h * h / nn;
    }
    return distSqPointNeedle(q, t);
}

[[gnu::noinline]] float distSqPointThin(const vector3& q, const triangle& t, float ac) {
    const vector3 n = cross(sub(t.p1, t.p0), sub(t.p2, t.p0));
    const float nn = lengthSq(n);
    if (!(nn > FLT_EPSILON * ac)) return distSqPointNeedle(q, t);
    return distSqPointSliver(q, t, n, nn);
}

// Below this share of a c, |n|^2 leaves the weights too little to sign.
constexpr float kSliverShare = 0.01f;

} // namespace

float distSqPointTriangle(const vector3& q, const triangle& t) {
    const vector3 e0 = sub(t.p1, t.p0), e1 = sub(t.p2, t.p0), w = sub(q, t.p0);
    const float a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1);
    const float det = a * c - b * b;
    // Thin triangles: the face's own normal guards the face branch, which
    // divides by |n|^2 (a c - b b can stay positive where |n|^2 rounds to
    // 0). Above this share the two agree to their rounding.
    if (!(det > kSliverShare * a * c)) [[unlikely]]
        return distSqPointThin(q, t, a * c);
    const float d = dot(w, e0), e = dot(w, e1);
    // The weights' signs without the divisions: det is positive for a
    // triangle with a face, so s = sn / det and u = un / det share the
    // signs of their numerators.
    const float sn = c * d - b * e;
    const float un = a * e - b * d;
    const uint32_t code = (det - sn - un < 0.0f ? 4u : 0u) | (sn < 0.0f ? 2u : 0u) | (un < 0.0f ? 1u : 0u);
    switch (code) {
    case 0: {
        // (n.w)^2 with n the unit normal, as (c.w)^2 / |c|^2.
        const vector3 n = cross(e0, e1);
        const float h = dot(n, w);
        return h * h / lengthSq(n);
    }
    case 1: return distSqPointEdge(q, t.p0, t.p1);
    case 2: return distSqPointEdge(q, t.p2, t.p0);
    case 4: return distSqPointEdge(q, t.p1, t.p2);
    // Beyond two edges the corner is nearest only inside its own normal
    // cone (an obtuse corner leaves part of the region to an edge, which a
    // plain corner distance would miss): the projections on the two edges
    // that meet there decide, at most one of them positive.
    case 3:
        if (d > 0.0f) return distSqPointEdge(q, t.p0, t.p1);
        if (e > 0.0f) return distSqPointEdge(q, t.p2, t.p0);
        return lengthSq(w);
    case 5: {
        const float toP0 = a - d, toP2 = e - b - d + a;
        if (toP0 > 0.0f) return distSqPointEdge(q, t.p0, t.p1);
        if (toP2 > 0.0f) return distSqPointEdge(q, t.p1, t.p2);
        return lengthSq(sub(q, t.p1));
    }
    default: {
        const float toP0 = c - e, toP1 = d - b - e + c;
        if (toP0 > 0.0f) return distSqPointEdge(q, t.p2, t.p0);
        if (toP1 > 0.0f) return distSqPointEdge(q, t.p1, t.p2);
        return lengthSq(sub(q, t.p2));
    }
    }
}

float distSqTriangleSegment(const triangle& t, const linesegment& s, float* outAlong) {
    auto put = [&](float v) {
        if (outAlong) *outAlong = v;
    };
    if (isDegenerateSegment(s)) {
        put(0.0f);
        return distSqPointTriangle(s.p0, t);
    }
    const linesegment edges[3] = {linesegment(t.p0, t.p1), linesegment(t.p2, t.p0), linesegment(t.p1, t.p2)};
    float result = FLT_MAX, along = FLT_MAX;
    vector3 n;
    if (!faceNormal(t, &n)) {
        for (const linesegment& e : edges) {
            float a = 0.0f;
            const float d = distSqSegmentSegment(s, e, &a, nullptr);
            if (d < result) result = d, along = a;
        }
        put(along);
        return result;
    }
    const float dist = -dot(n, t.p0);
    const vector3 d = sub(s.p1, s.p0);
    const float len = floatSqrt(lengthSq(d));
    const float nd = dot(n, d);
    const float h0 = dot(n, s.p0) + dist;
    if (absFloat(nd) >= kPlaneParallel) {
        const float f = -h0 / nd;
        if (f >= 0.0f && f <= 1.0f) {
            along = f * len;
            if (isPointInTriangle(t.p0, t.p1, t.p2, n, pointAt(s.p0, d, f), kInTriangle)) {
                put(along);
                return 0.0f;
            }
        }
    }
    const uint32_t r0 = getTrianglePointRegion(t, s.p0);
    const uint32_t r1 = getTrianglePointRegion(t, s.p1);
    if (r0 == 0) result = h0 * h0, along = 0.0f;
    const float h1 = dot(n, s.p1) + dist;
    if (r1 == 0 && h1 * h1 < result) result = h1 * h1, along = len;
    if (r0 || r1) {
        // The edges the end regions name first; then the others, which a
        // segment passing a third region can reach (a mend: the region
        // edges alone miss them).
        bool measured[3] = {false, false, false};
        auto measure = [&](int i) {
            if (measured[i]) return;
            measured[i] = true;
            float a = 0.0f;
            const float dd = distSqSegmentSegment(s, edges[i], &a, nullptr);
            if (dd < result) result = dd, along = a;
        };
        for (uint32_t r : {r0, r1})
            if (r) measure((r & 1) ? 0 : ((r & 2) ? 1 : 2));
        for (int i = 0; i < 3; ++i) measure(i);
    }
    put(along);
    return result;
}
