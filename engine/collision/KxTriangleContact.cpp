// Plane and triangle contact tests.
#include "engine/collision/KxTriangleContact.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <initializer_list>

using namespace kxv;
using namespace kxcontact;

namespace {


// Tests a triangle or plane against points, lines, rays, segments, spheres and capsules, and fills
// contact records. Lines, segments and capsule axes go through testTriangleSegmentContact, which
// sorts them into in-plane, crossing and apart cases; points and sphere centres go to
// testTrianglePointInfo, and a ray is first reduced to its crossing with the plane. On a miss the
// triangle's record holds its contact point and a normal toward the other shape. A negative
// separation is the depth of an overlap, and distances along a segment start at its p0.
struct EdgeAxis {
    vector3 u;
    float len;
};

inline EdgeAxis edgeAxisOf(const linesegment& s) {
    const vector3 d = sub(s.p1, s.p0);
    const float lsq = lengthSq(d);
    // A segment too short to have a direction gets a zero axis and zero length. Callers rely on
    // this: len == 0 marks the case, and a step of any size along the axis stays at p0.
    if (lsq < kDegenerateLengthSq) return {kZeroVector, 0.0f};
    const float len = floatSqrt(lsq);
    return {scale(d, 1.0f / len), len};
}

// Edge by region: 1 p0-p1, 2 p2-p0, 4 p1-p2; corner by region: 3 p0, 5 p1, 6 p2.
inline linesegment edgeOfRegion(const triangle& t, uint32_t region) {
    if (region == 1) return linesegment(t.p0, t.p1);
    if (region == 2) return linesegment(t.p2, t.p0);
    return linesegment(t.p1, t.p2);
}
inline const vector3& cornerOfRegion(const triangle& t, uint32_t region) {
    return region == 3 ? t.p0 : (region == 5 ? t.p1 : t.p2);
}

// The two edges at a corner region, in the order the apart case tries them.
inline void cornerEdges(uint32_t region, uint32_t* first, uint32_t* second) {
    // A corner's code is the sum of its two edges' codes: 3 = 1 + 2 is p0, 5 = 1 + 4 is p1 and 6 =
    // 2 + 4 is p2.
    if (region == 3) *first = 1, *second = 2;
    else if (region == 5) *first = 1, *second = 4;
    else *first = 2, *second = 4;
}

// Behind an obtuse corner the nearest point lies on one of the corner's
// edges, not always at the corner: the nearer edge, the second on a tie.
float cornerClosest(const triangle& t, uint32_t region, const vector3& p, vector3* outPoint) {
    uint32_t first, second;
    cornerEdges(region, &first, &second);
    vector3 c1, c2, off;
    float a;
    // Take p0 = (0, 0), p1 = (4, 0), p2 = (-3, 3) and p = (1, -2), which is behind both edges at
    // p0. Edge p0-p1 gives (1, 0) at squared distance 4, while p2-p0 clamps to the corner at 5, so
    // (1, 0) is the answer and not p0.
    const float d1 = closestPointPointSegment(p, edgeOfRegion(t, first), &c1, &off, &a);
    const float d2 = closestPointPointSegment(p, edgeOfRegion(t, second), &c2, &off, &a);
    *outPoint = d1 < d2 ? c1 : c2;
    return d1 < d2 ? d1 : d2;
}

// The nearest of the three edges, for a triangle without a face.
float nearestEdgePoint(const triangle& t, const vector3& p, vector3* outPoint) {
    const linesegment edges[3] = {linesegment(t.p0, t.p1), linesegment(t.p1, t.p2), linesegment(t.p2, t.p0)};
    float best = FLT_MAX;
    for (const linesegment& e : edges) {
        vector3 c, off;
        float a;
        const float d = closestPointPointSegment(p, e, &c, &off, &a);
        if (d < best) best = d, *outPoint = c;
    }
    return best;
}

// Closest point on a segment to another, with the distances along both.
struct SegPair {
    float distSq;
    float alongA;   // along the first segment
    vector3 onA, onB;
};

SegPair segmentPair(const linesegment& a, const linesegment& b) {
    SegPair r;
    float sa = 0.0f, sb = 0.0f;
    r.distSq = distSqSegmentSegment(a, b, &sa, &sb);
    r.alongA = sa;
    // The distances along are lengths, not fractions, so they multiply the unit axis.
    r.onA = along(a.p0, edgeAxisOf(a).u, sa);
    r.onB = along(b.p0, edgeAxisOf(b).u, sb);
    return r;
}

bool coplanarInfo(const triangle& t, const linesegment& s, const EdgeAxis& ax, const vector3& n, bool face,
                  KxHitInfo* info, float* outDist) {
    if (face) {
        // The region test needs a face, hence the flag. p0 is tried first, so a segment wholly
        // inside reports p0 at distance 0.
        if (getTrianglePointRegion(t, s.p0) == 0) {
            setHitInfo(info, s.p0, n, 0.0f, 0.0f, true);
            put(outDist, 0.0f);
            return true;
        }
        if (getTrianglePointRegion(t, s.p1) == 0) {
            setHitInfo(info, s.p1, n, 0.0f, 0.0f, true);
            // The distance follows the reported end.
            put(outDist, ax.len);
            return true;
        }
    }
    // With both ends outside, a segment that passes over the triangle within its plane must cut an
    // edge, so the edge distances also find that contact.
    const linesegment edges[3] = {linesegment(t.p0, t.p1), linesegment(t.p1, t.p2), linesegment(t.p2, t.p0)};
    SegPair best{FLT_MAX, 0.0f, kZeroVector, kZeroVector};
    for (const linesegment& e : edges) {
        const SegPair c = segmentPair(s, e);
        if (c.distSq < best.distSq) best = c;
    }
    const vector3 ps = along(s.p0, ax.u, best.alongA);
    const vector3 pe = best.onB;
    const bool touching = best.distSq < kCoincide;
    // With no gap there is no direction from triangle to segment, so the normal runs against the
    // segment instead.
    if (touching)
        setHitInfo(info, pe, scale(ax.u, -1.0f), 0.0f, 0.0f, true);
    else
        setHitInfo(info, pe, unitGuarded(sub(ps, pe)), floatSqrt(lengthSq(sub(ps, pe))), 0.0f, false);
    put(outDist, best.alongA);
    return touching;
}

bool crossingInfo(const triangle& t, const linesegment& s, const EdgeAxis& ax, const Plane& pl, const vector3& hint,
                  float d0, float d1, KxHitInfo* info, float* outDist) {
    float e = 0.0f;
    KxHitInfo cross = freshHitInfo();
    vector3 x;
    if (castSegmentPlane(s, pl, &e, &cross, nullptr)) {
        x = cross.mPos;
    } else {
        // Rounding put the crossing just off the segment: the triangle
        // test's point, at its distance.
        x = hint;
        e = (d0 != d1) ? ax.len * (d0 / (d0 - d1)) : 0.0f;
        e = e < 0.0f ? 0.0f : (e > ax.len ? ax.len : e);
    }
    const vector3 n = normalOf(pl);
    float u = 0.0f, v = 0.0f, w = 0.0f;
    // Near an edge this test can disagree with the one that led here. The mask uses the region
    // codes, and a nonzero one puts the crossing outside the face; the nearest edge then decides,
    // so the result is still a miss unless the segment comes within tolerance of it.
    const uint32_t mask = getTriangleBarycentric(t, x, &u, &v, &w);
    if (mask != 0) {
        float sd = 0.0f, dsq;
        vector3 f;
        if (mask == 1 || mask == 2 || mask == 4) {
            const SegPair c = segmentPair(s, edgeOfRegion(t, mask == 1 ? 1u : (mask == 2 ? 2u : 4u)));
            dsq = c.distSq, sd = c.alongA, f = c.onB;
        } else {
            // The nearer of the corner's two edges (the corner itself when
            // the angle there is not obtuse).
            uint32_t first, second;
            cornerEdges(mask, &first, &second);
            const SegPair a = segmentPair(s, edgeOfRegion(t, first));
            const SegPair b = segmentPair(s, edgeOfRegion(t, second));
            const SegPair& c = a.distSq < b.distSq ? a : b;
            dsq = c.distSq, sd = c.alongA, f = c.onB;
        }
        const vector3 ps = along(s.p0, ax.u, sd);
        put(outDist, sd);
        if (dsq < kCoincide) {
            setHitInfo(info, ps, n, 0.0f, 0.0f, true);
            return true;
        }
        setHitInfo(info, f, unitGuarded(sub(ps, f)), floatSqrt(dsq), 0.0f, false);
        return false;
    }
    // The crossing lies inside: the least push of the segment out of the
    // triangle, by the separating axes of their Minkowski difference (a
    // prism): the plane's normal either way, and across each edge the axis
    // square to the edge and to the segment, along which the segment is a
    // point and the triangle an interval.
    KxHitInfo pp = freshHitInfo();
    float tp = 0.0f, pd0, pd1;
    testPlaneSegmentInfo(pl, s, &pd0, &pd1, &pp, &tp, 0);
    float best = -pp.mSeparation;   // the plane push: its depth
    int side = -1;
    vector3 sideNormal = kZeroVector;
    const vector3* corners[3] = {&t.p0, &t.p1, &t.p2};
    // Take corners (0, 0, 0), (4, 0, 0), (0, 4, 0) and a segment from (1, 0.5, -3) to (1, 0.5, 3).
    // The plane push is 3. For the first edge a = (0, -1, 0), sp = -0.5 and the triangle spans -4
    // to 0, so up = 0.5 and down = 3.5. The other edges need about 1.77 and 1, so the push is 0.5
    // along (0, -1, 0), with contact (1, 0, 0) at distance 3 along the segment.
    for (int i = 0; i < 3; ++i) {
        const vector3 c = kxv::cross(sub(*corners[(i + 1) % 3], *corners[i]), ax.u);
        const float cc = lengthSq(c);
        // An edge nearly parallel to the segment gives no dependable axis. Scaling by the edge's
        // squared length makes this a test of the angle alone, whatever the triangle's size.
        if (!(cc > FLT_EPSILON * lengthSq(sub(*corners[(i + 1) % 3], *corners[i])))) continue;
        const vector3 a = scale(c, 1.0f / floatSqrt(cc));
        const float sp = dot(a, s.p0);
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const vector3* q : corners) lo = floatMin(lo, dot(a, *q)), hi = floatMax(hi, dot(a, *q));
        const float up = hi - sp, down = sp - lo;
        const float depth = floatMin(up, down);
        if (depth < best) best = depth, side = i, sideNormal = up <= down ? a : neg(a);
    }
    if (side < 0) {
        if (info) info->assign(pp);
        put(outDist, tp);
        return true;
    }
    // The triangle's feature farthest along the push: the edge across
    // which the push goes, or the corner opposite it; its nearest point to
    // the segment is the contact.
    const vector3& e0 = *corners[side];
    const vector3& e1 = *corners[(side + 1) % 3];
    const vector3& k = *corners[(side + 2) % 3];
    SegPair c;
    // The axis is square to the edge, so the whole edge projects to one end of the interval and
    // the opposite corner to the other. The sign tells which end the push leaves by.
    if (dot(sideNormal, sub(k, e0)) > 0.0f) {
        float sd = 0.0f;
        const float d = distSqPointSegment(k, s, &sd);
        c = {d, sd, along(s.p0, ax.u, sd), make(k.x, k.y, k.z)};
    } else {
        c = segmentPair(s, linesegment(e0, e1));
    }
    setHitInfo(info, c.onB, sideNormal, -best, 0.0f, true);
    put(outDist, c.alongA);
    return true;
}

bool apartInfo(const triangle& t, const linesegment& s, const Plane& pl, KxHitInfo* info, float* outDist) {
    // Mode 1 reports the crossing itself when the ends straddle the plane, where mode 0 would give
    // a push. The region of that plane point then picks the face, an edge or a corner's two edges.
    KxHitInfo pp = freshHitInfo();
    float tp = 0.0f, pd0, pd1;
    testPlaneSegmentInfo(pl, s, &pd0, &pd1, &pp, &tp, 1);
    const uint32_t region = getTrianglePointRegion(t, pp.mPos);
    if (region == 0) {
        if (info) info->assign(pp);
        put(outDist, tp);
        return false;
    }
    SegPair c;
    if (region == 1 || region == 2 || region == 4) {
        c = segmentPair(s, edgeOfRegion(t, region));
    } else {
        uint32_t first, second;
        cornerEdges(region, &first, &second);
        const SegPair a = segmentPair(s, edgeOfRegion(t, first));
        const SegPair b = segmentPair(s, edgeOfRegion(t, second));
        c = a.distSq < b.distSq ? a : b;
    }
    setHitInfo(info, c.onB, unitGuarded(sub(c.onA, c.onB)), floatSqrt(c.distSq), 0.0f, false);
    put(outDist, c.alongA);
    return false;
}

} // namespace

bool testPlanePointInfo(const vector3& p, KxHitInfo* info, const Plane& plane) {
    const float s = planeDistance(plane, p);
    const bool hit = absFloat(s) < kCoincide;
    const vector3 n = normalOf(plane);
    // Subtracting the signed distance along n gives the foot of p on the plane. The normal faces
    // the side p is on, and is -n when s is exactly 0.
    setHitInfo(info, sub(p, scale(n, s)), s > 0.0f ? n : scale(n, -1.0f), absFloat(s), 0.0f, hit);
    return hit;
}

bool testPlaneSegmentInfo(const Plane& plane, const linesegment& s, float* outD0, float* outD1, KxHitInfo* info,
                          float* outDist, int mode) {
    const EdgeAxis ax = edgeAxisOf(s);
    const vector3 n = normalOf(plane);
    const float d0 = planeDistance(plane, s.p0);
    const float d1 = planeDistance(plane, s.p1);
    *outD0 = d0;
    *outD1 = d1;
    // A parallel segment is judged by p0 alone. A segment without length also lands here through
    // its zero axis, which keeps the division below away from a zero divisor.
    if (absFloat(dot(n, ax.u)) < kCoincide) {
        put(outDist, 0.0f);
        if (absFloat(d0) < kCoincide) {
            setHitInfo(info, s.p0, n, 0.0f, 0.0f, true);
            return true;
        }
        setHitInfo(info, sub(s.p0, scale(n, d0)), d0 >= 0.0f ? n : scale(n, -1.0f), absFloat(d0), 0.0f, false);
        return false;
    }
    if (mode == 0 && ((d0 < 0.0f && d1 > 0.0f) || (d1 < 0.0f && d0 > 0.0f))) {
        // The nearer end, the one below on a tie: the shortest push.
        const float a0 = absFloat(d0), a1 = absFloat(d1);
        // With d0 = -1 and d1 = 3 the nearer end is p0: the record gets its foot on the plane,
        // normal n and separation -1, since moving the segment by 1 along n clears the plane.
        const bool first = a0 < a1 || (a0 == a1 && d0 < 0.0f);
        const vector3& end = first ? s.p0 : s.p1;
        const float h = first ? d0 : d1;
        setHitInfo(info, sub(end, scale(n, h)), h > 0.0f ? scale(n, -1.0f) : n, -absFloat(h), 0.0f, true);
        put(outDist, first ? 0.0f : ax.len);
        return true;
    }
    // The divisor equals d1 - d0, so f is the crossing's fraction of the segment. Distances 2 and
    // 6 give -0.5, so p0 is nearest; 6 and 2 give 1.5, so p1 is; -2 and 6 give 0.25, a crossing a
    // quarter of the way along, with separation -2.
    const float f = -d0 / dot(n, sub(s.p1, s.p0));
    if (f < 0.0f) {
        setHitInfo(info, sub(s.p0, scale(n, d0)), d0 >= 0.0f ? n : scale(n, -1.0f), absFloat(d0), 0.0f, false);
        put(outDist, 0.0f);
        return false;
    }
    if (f > 1.0f) {
        setHitInfo(info, sub(s.p1, scale(n, d1)), d1 >= 0.0f ? n : scale(n, -1.0f), absFloat(d1), 0.0f, false);
        put(outDist, ax.len);
        return false;
    }
    setHitInfo(info, add(s.p0, scale(sub(s.p1, s.p0), f)), n, d0 < d1 ? d0 : d1, 0.0f, true);
    put(outDist, f * ax.len);
    return true;
}

bool testTrianglePointInfo(const triangle& t, const vector3& p, KxHitInfo* info) {
    if (isNeedleTriangle(t)) {
        // No face: the nearest edge point.
        vector3 c = kZeroVector;
        const float d = nearestEdgePoint(t, p, &c);
        const bool hit = d < kCoincide;
        setHitInfo(info, c, unitOrX(sub(p, c)), hit ? 0.0f : floatSqrt(d), 0.0f, hit);
        return hit;
    }
    const Plane pl = planeFromPoints(t.p0, t.p1, t.p2);
    const vector3 n = normalOf(pl);
    const uint32_t region = getTrianglePointRegion(t, p);
    bool hit;
    // Over the face the nearest point is the foot on the plane. Separation is not negative on any
    // path here, so the sphere test can simply subtract its radius.
    if (region == 0) {
        const float s = planeDistance(pl, p);
        hit = absFloat(s) < kCoincide;
        if (hit) setHitInfo(info, p, n, 0.0f, 0.0f, true);
        else setHitInfo(info, sub(p, scale(n, s)), s >= 0.0f ? n : scale(n, -1.0f), absFloat(s), 0.0f, false);
        return hit;
    }
    vector3 c;
    float dsq;
    if (region == 1 || region == 2 || region == 4) {
        vector3 off;
        float a;
        dsq = closestPointPointSegment(p, edgeOfRegion(t, region), &c, &off, &a);
    } else {
        dsq = cornerClosest(t, region, p, &c);
    }
    hit = dsq < kCoincide;
    // mHit carries the result.
    if (hit) setHitInfo(info, c, n, 0.0f, 0.0f, true);
    else setHitInfo(info, c, unitGuarded(sub(p, c)), floatSqrt(dsq), 0.0f, false);
    return hit;
}

bool testTriangleLineInfo(const triangle& t, const line& l, KxHitInfo* info, float* outT) {
    const vector3 c = scale(add(add(t.p0, t.p1), t.p2), 0.3334f);
    const float dc = floatSqrt(lengthSq(sub(c, l.from)));
    float reach = 0.0f;
    for (const vector3* p : {&t.p0, &t.p1, &t.p2}) {
        const float r = floatSqrt(lengthSq(sub(*p, c)));
        if (r > reach) reach = r;
    }
    // Half-length: long enough to span the triangle from the line's origin.
    float f = dc * dc;
    // By the triangle inequality dc + reach is at least the distance to the farthest corner. It
    // holds although c is only roughly the centre, because reach is measured from the same c.
    if (dc + reach > f) f = dc + reach;
    const linesegment seg(sub(l.from, scale(l.dir, f)), add(l.from, scale(l.dir, f)));
    vector3 n;
    float d0, d1, ts = 0.0f;
    const bool hit = testTriangleSegmentContact(t, seg, &n, &d0, &d1, info, &ts, 0);
    // ts counts from the far end of the segment; taking off the stretch up to l.from makes it
    // signed. With a unit direction, f = 9 and ts = 7 give -2, a point behind the origin.
    const float tl = ts - dot(l.dir, sub(l.from, seg.p0));
    put(outT, tl);
    if (info) info->mRayDist = tl;
    return hit;
}

bool testTriangleRayInfo(const triangle& t, const ray& r, KxHitInfo* info, float* outT) {
    const Plane pl = planeFromPoints(t.p0, t.p1, t.p2);
    float tt = 0.0f;
    // A ray that does not reach the plane is answered by its start point, at distance 0.
    if (!castRayPlane(r, pl, nullptr, &tt)) {
        put(outT, 0.0f);
        return testTrianglePointInfo(t, r.from, info);
    }
    const vector3 x = along(r.from, r.dir, tt);
    put(outT, tt);
    const vector3 n = normalOf(pl);
    if (!isNeedleTriangle(t) && isPointInTriangle(t.p0, t.p1, t.p2, n, x, kInTriangle)) {
        setHitInfo(info, x, scale(n, -1.0f), 0.0f, 0.0f, true);
        return true;
    }
    testTrianglePointInfo(t, x, info);
    // The point test may have set mHit for x within tolerance of an edge, so it is cleared to
    // agree with the return value. The separation is measured from x, the plane crossing.
    if (info) info->mHit = false;
    return false;
}

bool testTriangleSegmentInfo(const triangle& t, const linesegment& s, KxHitInfo* info, float* outDist) {
    vector3 n;
    float d0, d1;
    return testTriangleSegmentContact(t, s, &n, &d0, &d1, info, outDist, 0);
}

bool testTriangleSphereInfo(const triangle& t, const sphere& s, KxHitInfo* triangleInfo, KxHitInfo* sphereInfo) {
    const vector3 c = make(s.pos.x, s.pos.y, s.pos.z);
    KxHitInfo tmp = freshHitInfo();
    testTrianglePointInfo(t, c, &tmp);
    // A centre 3 away with radius 5 gives -2. The sphere's own point lies one radius from the
    // centre toward the triangle.
    const float sep = tmp.mSeparation - s.r;
    const bool hit = sep < kCoincide;
    setHitInfo(triangleInfo, tmp.mPos, tmp.mNormal, sep, tmp.mRayDist, hit);
    setHitInfo(sphereInfo, sub(c, scale(tmp.mNormal, s.r)), scale(tmp.mNormal, -1.0f), sep, 0.0f, hit);
    return hit;
}

bool testTriangleCapsuleInfo(const triangle& t, const capsule& c, KxHitInfo* triangleInfo, KxHitInfo* capsuleInfo) {
    const linesegment axis(c.p0, c.p1);
    const EdgeAxis ax = edgeAxisOf(axis);
    KxHitInfo tmp = freshHitInfo();
    vector3 n;
    float d0, d1, ts = 0.0f;
    testTriangleSegmentContact(t, axis, &n, &d0, &d1, &tmp, &ts, 1);
    const bool hit = c.r > tmp.mSeparation;
    // The axis separation is already negative when the axis pierces the face, so a push of 0.5 and
    // a radius of 1 give -1.5. The capsule's point starts from the axis point at ts.
    const float sep = tmp.mSeparation - c.r;
    setHitInfo(triangleInfo, tmp.mPos, tmp.mNormal, sep, tmp.mRayDist, hit);
    setHitInfo(capsuleInfo, sub(along(c.p0, ax.u, ts), scale(tmp.mNormal, c.r)), scale(tmp.mNormal, -1.0f), sep,
               0.0f, hit);
    return hit;
}

bool testTriangleSegmentContact(const triangle& t, const linesegment& s, vector3* outNormal, float* outD0,
                                float* outD1, KxHitInfo* info, float* outDist, int /*mode*/) {
    const Plane pl = planeFromPoints(t.p0, t.p1, t.p2);
    const vector3 n = normalOf(pl);
    *outNormal = n;
    const float d0 = planeDistance(pl, s.p0);
    const float d1 = planeDistance(pl, s.p1);
    *outD0 = d0;
    *outD1 = d1;
    const EdgeAxis ax = edgeAxisOf(s);
    if (ax.len == 0.0f) {
        // A segment without length is its p0.
        put(outDist, 0.0f);
        return testTrianglePointInfo(t, s.p0, info);
    }
    // A triangle without a face is tested by its edges alone.
    if (isNeedleTriangle(t)) return coplanarInfo(t, s, ax, n, false, info, outDist);
    // A segment lying in the plane has no single crossing point, so it is taken out before the
    // intersection test. Either end may be the one within tolerance.
    if (absFloat(dot(n, ax.u)) < kCoincide && floatMin(absFloat(d0), absFloat(d1)) < kCoincide)
        return coplanarInfo(t, s, ax, n, true, info, outDist);
    // The offset is taken from p0, which puts that corner at distance zero for the normal used
    // here.
    const Plane rebuilt = {{n.x, n.y, n.z}, -dot(n, t.p0)};
    vector3 x;
    if (intersectSegmentTriangle(s, &x, t)) return crossingInfo(t, s, ax, rebuilt, x, d0, d1, info, outDist);
    return apartInfo(t, s, rebuilt, info, outDist);
}
