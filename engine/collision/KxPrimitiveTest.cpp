// Slab, plane and triangle-region primitives.
#include "engine/collision/KxPrimitiveTest.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <initializer_list>

using namespace kxv;
using namespace kxcontact;

namespace {

using kxcontact::axisOf;   // the component overload, found beside other files' axisOf

// Compared with the direction component as passed in, so the length of the direction matters: a
// very short one counts as parallel on all axes.
constexpr float kSlabParallel = 0.001f;

inline vector3 planeNormal(const Plane& pl) { return make(pl.normal.x, pl.normal.y, pl.normal.z); }

// Slab of a line shape on one axis; false when it rules the shape out.
// rejectBehind: both parameters negative (ray, segment); rejectBeyond: both
// above the segment's length.
inline bool slab(float from, float dir, float lo, float hi, float parallel, float& tmin, float& tmax,
                 bool rejectBehind, float beyond) {
    // A parallel line never crosses the slab's faces, so it passes only if it starts between them,
    // and tmin and tmax stay as they are. Returning here also avoids dividing by a near-zero
    // component.
    if ((dir < 0.0f ? -dir : dir) < parallel) return from >= lo && from <= hi;
    const float inv = 1.0f / dir;
    float t0 = (lo - from) * inv;
    float t1 = (hi - from) * inv;
    // A negative direction meets hi before lo, so the parameters are ordered to make t0 the entry.
    // From -5 with direction 1 and faces at -1 and 1, t0 is 4 and t1 is 6.
    if (t0 > t1) {
        const float t = t0;
        t0 = t1;
        t1 = t;
    }
    if (rejectBehind && t0 < 0.0f && t1 < 0.0f) return false;
    if (t0 > beyond && t1 > beyond) return false;
    // tmin and tmax carry over between the axes: the latest entry and the earliest exit so far.
    // Once they pass each other, no point lies in all the slabs.
    if (t0 > tmin) tmin = t0;
    if (t1 < tmax) tmax = t1;
    return tmin <= tmax;
}

// Shared by lines and rays, which differ only in rejectBehind; FLT_MAX as the far limit switches
// the end check off. outT is in multiples of dir, is negative when the start lies inside the
// slabs, and stays untouched on a miss.
bool slabs(const vector3& from, const vector3& dir, const aabb& box, bool rejectBehind, float* outT) {
    float tmin = -FLT_MAX, tmax = FLT_MAX;
    for (int i = 0; i < 3; ++i)
        if (!slab(axisOf(from, i), axisOf(dir, i), axisOf(box.minpos, i), axisOf(box.maxpos, i), kSlabParallel, tmin,
                  tmax, rejectBehind, FLT_MAX))
            return false;
    if (outT) *outT = tmin;
    return true;
}

inline void fill(KxHitInfo* info, const vector3& pos, const vector3& normal, float dist) {
    // Lets callers pass null when they want no hit details.
    if (info) *info = KxHitInfo(pos, normal, 0.0f, dist, true);
}

} // namespace

// Writes outDist on every path: FLT_MAX for a parallel segment or a point off the plane, otherwise
// the distance to the plane along the segment's line, even if that lies before p0 or past p1.
bool testSegmentPlane(const linesegment& s, const Plane& plane, float* outDist, float tolerance) {
    const vector3 d = sub(s.p1, s.p0);
    const float lsq = lengthSq(d);
    if (lsq < kDegenerateLengthSq) {
        // A point: its own plane distance decides.
        const float h = planeDistance(plane, s.p0);
        // The tolerance is a squared length, here as in the end check below.
        const bool on = h * h <= tolerance;
        *outDist = on ? 0.0f : FLT_MAX;
        return on;
    }
    const vector3 u = scale(d, 1.0f / floatSqrt(lsq));
    const float c = planeDot(plane, u);
    if (c > -kPlaneParallel && c < kPlaneParallel) {
        *outDist = FLT_MAX;
        return false;
    }
    const float t = -planeDistance(plane, s.p0) / c;
    *outDist = t;
    // Compared squared, so the tolerance extends only the p1 end; the p0 end is exact.
    return t >= 0.0f && t * t <= lsq + tolerance;
}

bool testLineAABB(const line& l, const aabb& box, float* outT) { return slabs(l.from, l.dir, box, false, outT); }

bool testRayAABB(const ray& r, const aabb& box, float* outT) { return slabs(r.from, r.dir, box, true, outT); }

// Normalises the direction so that outDist is a length and the slabs can be checked against len.
// Starting inside the box gives a negative outDist, as the entry then lies behind p0.
bool testSegmentAABB(const linesegment& s, const aabb& box, float* outDist) {
    const vector3 d = sub(s.p1, s.p0);
    const float lsq = lengthSq(d);
    if (lsq < kDegenerateLengthSq) {
        if (outDist) *outDist = 0.0f;
        return insideAABB(box, s.p0);
    }
    const float len = floatSqrt(lsq);
    const vector3 u = scale(d, 1.0f / len);
    float tmin = -FLT_MAX, tmax = FLT_MAX;
    // The per-axis end checks are enough: the final tmin is some axis's entry, and an entry beyond
    // len has its exit beyond len too and was already rejected.
    for (int i : {0, 2, 1})
        if (!slab(axisOf(s.p0, i), axisOf(u, i), axisOf(box.minpos, i), axisOf(box.maxpos, i), kSlabParallel, tmin,
                  tmax, true, len))
            return false;
    if (outDist) *outDist = tmin;
    return true;
}

// Adds up how far the box reaches along the plane's normal and compares that with the centre's
// distance. Unturned extents 1, 2, 3 with normal (0, 1, 0) give r = 2, so a centre up to 2 away on
// either side touches the plane.
bool testOBBPlane(const obb& box, const Plane& plane) {
    float r = 0.0f;
    const float ext[3] = {box.extent.x, box.extent.y, box.extent.z};
    for (int i = 0; i < 3; ++i) {
        const float* row = box.coord.m[i];
        r += absFloat(plane.normal.x * row[0] + plane.normal.y * row[1] + plane.normal.z * row[2]) * ext[i];
    }
    const vector3 centre = make(box.coord.m[3][0], box.coord.m[3][1], box.coord.m[3][2]);
    return r >= absFloat(planeDistance(plane, centre));
}

// Reuses the box test with an identity rotation, the centre in row 3 and half the size as extents.
bool testAABBPlane(const aabb& box, const Plane& plane) {
    obb o;
    o.coord = kIdentityMatrix;
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    o.coord.m[3][0] = c.x;
    o.coord.m[3][1] = c.y;
    o.coord.m[3][2] = c.z;
    o.extent = sub(box.maxpos, c);
    return testOBBPlane(o, plane);
}

// Tests one face per axis, in a space centred on the box: the entry face from outside, the exit
// face from inside. The first face whose hit point lies within the other two half extents wins, so
// on an edge the lower axis decides. Outputs are written only on a hit.
bool castRayAABB(const ray& r, const aabb& box, KxHitInfo* info, float* outDist) {
    const bool inside = insideAABB(box, r.from);
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    const vector3 h = sub(box.maxpos, c);
    const vector3 a = sub(r.from, c);
    for (int i = 0; i < 3; ++i) {
        // The face the ray enters on this axis: normal -axis when dir >= 0.
        const float sign = axisOf(r.dir, i) >= 0.0f ? -1.0f : 1.0f;
        const float hi = axisOf(h, i);
        // Distance from the start to the chosen face. With x direction 1, half extent 1 and start
        // -5, it is 5 - 1 = 4 and t is 4; from the centre, it is 0 + 1 = 1, the far face. A
        // negative value means the start is already past the entry face.
        const float s = sign * axisOf(a, i) + (inside ? hi : -hi);
        if (s < 0.0f) continue;
        const float k = sign * axisOf(r.dir, i);
        if (k > -kPlaneParallel && k < kPlaneParallel) continue;
        const float t = -s / k;
        if (t < 0.0f) continue;
        const vector3 p = add(a, scale(r.dir, t));
        bool within = true;
        for (int j = 0; j < 3; ++j)
            if (j != i && absFloat(axisOf(p, j)) > axisOf(h, j)) within = false;
        if (!within) continue;
        if (outDist) *outDist = t;
        vector3 n = kZeroVector;
        // From outside the normal points the way the ray travels on this axis, from inside against
        // it.
        const float ns = inside ? sign : -sign;
        if (i == 0) n.x = ns;
        else if (i == 1) n.y = ns;
        else n.z = ns;
        fill(info, add(p, c), n, t);
        return true;
    }
    return false;
}

// Hits from either side of the plane, and reports the negated plane normal in both cases. The
// outputs stay untouched on a miss.
bool castRayPlane(const ray& r, const Plane& plane, KxHitInfo* info, float* outDist) {
    const float o = planeDot(plane, r.dir);
    if (o > -kPlaneParallel && o < kPlaneParallel) return false;
    const float t = planeDistance(plane, r.from) * (-1.0f / o);
    if (t < 0.0f) return false;
    if (outDist) *outDist = t;
    fill(info, add(r.from, scale(r.dir, t)), scale(planeNormal(plane), -1.0f), t);
    return true;
}

bool castSegmentPlane(const linesegment& s, const Plane& plane, float* outDist, KxHitInfo* segmentInfo,
                      KxHitInfo* planeInfo) {
    const vector3 d = sub(s.p1, s.p0);
    const float lsq = lengthSq(d);
    const vector3 n = planeNormal(plane);
    if (lsq < kDegenerateLengthSq) {
        // A point crosses the plane only when it lies on it.
        const float h = planeDistance(plane, s.p0);
        if (h * h > FLT_EPSILON) {
            if (outDist) *outDist = FLT_MAX;
            return false;
        }
        if (outDist) *outDist = 0.0f;
        fill(segmentInfo, s.p0, scale(n, -1.0f), 0.0f);
        fill(planeInfo, s.p0, n, 0.0f);
        return true;
    }
    // Uses the full edge vector, not a unit one, so f below is a fraction of the segment and the
    // parallel threshold depends on its length. With p0 at distance 2 and p1 at -6, k is -8 and f
    // is 0.25; a perpendicular segment of length 8 then gives dist 2.
    const float k = planeDot(plane, d);
    if (k > -kPlaneParallel && k < kPlaneParallel) {
        if (outDist) *outDist = FLT_MAX;
        return false;
    }
    const float f = -planeDistance(plane, s.p0) / k;
    // Here outDist keeps its old value, unlike the parallel and degenerate misses, which set it to
    // FLT_MAX.
    if (f < 0.0f || f > 1.0f) return false;
    const float len = floatSqrt(lsq);
    const float dist = f * len;
    const vector3 x = add(s.p0, scale(scale(d, 1.0f / len), dist));
    if (outDist) *outDist = dist;
    fill(segmentInfo, x, scale(n, -1.0f), dist);
    fill(planeInfo, x, n, dist);
    return true;
}

namespace {

// One bit per negative weight: 4 for u, 2 for v, 1 for w. 0 means inside or on the border, since a
// zero weight sets no bit.
inline uint32_t regionOf(float u, float v, float w) {
    return (u < 0.0f ? 4u : 0u) | (v < 0.0f ? 2u : 0u) | (w < 0.0f ? 1u : 0u);
}

} // namespace

uint32_t getTriangleBarycentric(const triangle& t, const vector3& p, float* outU, float* outV, float* outW) {
    const vector3 e1 = sub(t.p1, t.p0), e2 = sub(t.p2, t.p0), q = sub(p, t.p0);
    const float d00 = dot(e1, e1), d01 = dot(e1, e2), d11 = dot(e2, e2);
    float u, v, w;
    // Must be decided before the general branch, whose divisor den approaches zero as the triangle
    // loses its area.
    if (isNeedleTriangle(d00, d01, d11)) {
        // No face: the weights of the point's projection on the longest edge,
        // the third weight 0; a triangle shrunk to a point is its p0.
        const float d12 = lengthSq(sub(t.p2, t.p1));
        const vector3* a = &t.p0;
        const vector3* b = &t.p1;
        float lsq = d00;
        int kind = 0;   // 0 edge p0-p1, 1 edge p0-p2, 2 edge p1-p2
        // Strict comparisons keep the earlier edge on a tie.
        if (d11 > lsq) a = &t.p0, b = &t.p2, lsq = d11, kind = 1;
        if (d12 > lsq) a = &t.p1, b = &t.p2, lsq = d12, kind = 2;
        // Not clamped: a point beyond an end gets a negative weight and so a non-zero region. On
        // edge p0-p1, f = 1.5 gives u = -0.5 and region 4.
        const float f = lsq < kDegenerateLengthSq ? 0.0f : dot(sub(p, *a), sub(*b, *a)) / lsq;
        if (kind == 0) u = 1.0f - f, v = f, w = 0.0f;
        else if (kind == 1) u = 1.0f - f, v = 0.0f, w = f;
        else u = 0.0f, v = 1.0f - f, w = f;
    } else {
        const float d20 = dot(q, e1), d21 = dot(q, e2);
        // Solves for the weights of p1 and p2 from the dot products. For corners (0,0,0), (1,0,0),
        // (0,1,0) and point (0.25, 0.25, 0), den is 1, v and w are 0.25 and u is 0.5: region 0.
        const float den = d00 * d11 - d01 * d01;
        v = (d11 * d20 - d01 * d21) / den;
        w = (d00 * d21 - d01 * d20) / den;
        u = 1.0f - v - w;
    }
    put(outU, u);
    put(outV, v);
    put(outW, w);
    return regionOf(u, v, w);
}

// Gives the same region codes as regionOf without dividing: a and b are v and w multiplied by den,
// which is positive for a triangle with area, so their signs are unchanged.
uint32_t getTrianglePointRegion(const triangle& t, const vector3& p) {
    const vector3 e1 = sub(t.p1, t.p0), e2 = sub(t.p2, t.p0), q = sub(p, t.p0);
    const float d00 = dot(e1, e1), d01 = dot(e1, e2), d11 = dot(e2, e2);
    const float d20 = dot(q, e1), d21 = dot(q, e2);
    const float a = d11 * d20 - d01 * d21;
    const float b = d00 * d21 - d01 * d20;
    const float den = d00 * d11 - d01 * d01;
    // Equivalent to u >= 0, because u * den = den - a - b.
    if (den >= a + b) {
        if (a < 0.0f && b < 0.0f) return 3;
        if (a < 0.0f) return 2;
        if (b < 0.0f) return 1;
        return 0;
    }
    // Here u is negative, so a + b exceeds den and at most one of them can be negative; 7 cannot
    // occur.
    if (a < 0.0f) return 6;
    if (b < 0.0f) return 5;
    return 4;
}
