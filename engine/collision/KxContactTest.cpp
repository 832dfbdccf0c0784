// Contact tests of spheres, capsules and boxes with hit records.
#include "engine/collision/KxContactTest.h"

#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;
using namespace kxcontact;

namespace {

using kxcontact::axisOf;   // the component overload, found beside other files' axisOf
// Closest points nearer than 1e-5 of their magnitude (squared share) meet.
constexpr float kMeetShareSq = 1e-10f;

// Compared with squared lengths, so the cutoff as a distance is about 0.032, the root of 0.001.
// Below it the direction between two points is taken as unusable and a fallback normal is chosen.
constexpr float kCoincideSq = 0.001f;

// Writes mPos, mNormal and mSeparation only.
inline void setThree(KxHitInfo* info, const vector3& pos, const vector3& normal, float separation) {
    // A null record skips the write, so callers pass their info pointer straight through. mRayDist
    // and mHit keep what they held; a caller that promises a full record must set them itself.
    if (!info) return;
    info->mPos = make(pos.x, pos.y, pos.z);
    info->mNormal = make(normal.x, normal.y, normal.z);
    info->mSeparation = separation;
}

// Needs a capsule of some length: unitGuarded hands a near-zero difference back unscaled. The
// capsule tests therefore check degenerate() before they ask for an axis.
inline vector3 unitAxis(const capsule& c) { return unitGuarded(sub(c.p1, c.p0)); }

// A line shape through the centre takes the fallback of its own direction.
bool sphereLineShape(const sphere& s, const vector3& q, const vector3& dir, KxHitInfo* info) {
    const vector3 c = pos3(s);
    const vector3 d = sub(q, c);
    const float dist = floatSqrt(lengthSq(d));
    // With q on the centre there is no direction to divide out, so the normal is taken square to
    // the line's own direction, along which the sphere can be pushed clear.
    const vector3 n = dist < FLT_EPSILON ? perpendicularFallback(dir) : scale(d, 1.0f / dist);
    setThree(info, add(c, scale(n, s.r)), n, dist - s.r);
    return s.r >= dist;
}

inline vector3 unitAxisK(int k, float sign) {
    return make(k == 0 ? sign : 0.0f, k == 1 ? sign : 0.0f, k == 2 ? sign : 0.0f);
}

// A record of the box frame back in world space.
void toWorld(KxHitInfo* info, const obb& box) {
    if (!info) return;
    // The box-frame test writes the record first and this converts it in place, so it must run
    // once per record. mSeparation is not touched, which holds as long as the placement has no
    // scale.
    info->mPos = transformPoint(info->mPos, box.coord);
    info->mPos.w = 0.0f;
    info->mNormal = unitGuarded(transformVector(info->mNormal, box.coord));
}

inline vector3 toLocalPoint(const vector3& p, const Frame& f) {
    const vector3 q = transformPoint(p, f.inv);
    return make(q.x, q.y, q.z);
}
inline vector3 toLocalVector(const vector3& v, const Frame& f) {
    const vector3 q = transformVector(v, f.inv);
    return make(q.x, q.y, q.z);
}

} // namespace

vector3 perpendicularFallback(const vector3& axis) {
    const vector3 a = unitOrX(axis);
    // The reference must not be nearly parallel to the axis, or the cross product would vanish.
    // For axis z the reference is x: z cross x is y, and y cross z gives x. For axis x the
    // reference turns to y and the result is y.
    const vector3 ref = absFloat(a.x) > 0.999f ? make(0.0f, 1.0f, 0.0f) : make(1.0f, 0.0f, 0.0f);
    return unitOrX(cross(cross(a, ref), a));
}

// ---- spheres

bool testSpherePointInfo(const sphere& s, const vector3& p, KxHitInfo* info) {
    const vector3 c = pos3(s);
    const vector3 d = sub(p, c);
    const float q = lengthSq(d);
    // Stands when p is within the cutoff of the centre: the normal is then +x, the distance counts
    // as 0 and the separation is the full -r.
    vector3 n = make(1.0f, 0.0f, 0.0f);
    float dist = 0.0f;
    if (q >= kCoincideSq) {
        dist = floatSqrt(q);
        n = scale(d, 1.0f / dist);
    }
    const bool hit = s.r * s.r >= q;
    setHitInfo(info, add(c, scale(n, s.r)), n, dist - s.r, 0.0f, hit);
    return hit;
}

bool testSphereLineInfo(const sphere& s, const line& l, KxHitInfo* info, float* outT) {
    // The projection of the centre on the line. It is the nearest point only for a unit l.dir, and
    // t is then also a distance from l.from. It may be negative, as a line has no start.
    const float t = dot(l.dir, sub(pos3(s), l.from));
    put(outT, t);
    return sphereLineShape(s, along(l.from, l.dir, t), l.dir, info);
}

bool testSphereRayInfo(const sphere& s, const ray& r, KxHitInfo* info, float* outT) {
    float t = dot(r.dir, sub(pos3(s), r.from));
    if (t < 0.0f) t = 0.0f;
    put(outT, t);
    return sphereLineShape(s, along(r.from, r.dir, t), r.dir, info);
}

bool testSphereSegmentInfo(const sphere& s, const linesegment& g, KxHitInfo* info, float* outDist) {
    float a = 0.0f;
    // The parameter comes back as a distance from p0, not a 0 to 1 share, which is why it is
    // applied to a unit direction below.
    distSqPointSegment(pos3(s), g, &a);
    put(outDist, a);
    const vector3 u = isDegenerateSegment(g) ? kZeroVector : unitGuarded(sub(g.p1, g.p0));
    return sphereLineShape(s, along(g.p0, u, a), u, info);
}

bool testSphereSphereInfo(const sphere& a, const sphere& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    const vector3 ca = pos3(a), cb = pos3(b);
    const vector3 d = sub(cb, ca);
    const float q = lengthSq(d);
    const float rr = a.r + b.r;
    vector3 n = make(1.0f, 0.0f, 0.0f);
    float dist = 0.0f;
    // With radius 1 at the origin and radius 2 at x = 2, q is 4, dist 2 and the separation 2 - 3 =
    // -1. The record points are x = 1 on the first sphere and x = 0 on the second, one unit past
    // each other.
    if (q >= kCoincideSq) {
        dist = floatSqrt(q);
        n = scale(d, 1.0f / dist);
    }
    const float sep = dist - rr;
    const bool hit = rr * rr >= q;
    setHitInfo(infoA, add(ca, scale(n, a.r)), n, sep, 0.0f, hit);
    setHitInfo(infoB, sub(cb, scale(n, b.r)), neg(n), sep, 0.0f, hit);
    return hit;
}

bool testSphereAABBInfo(const sphere& s, const aabb& box, KxHitInfo* sphereInfo, KxHitInfo* boxInfo) {
    KxHitInfo t = freshHitInfo();
    // The sphere is reduced to its centre: the point test gives the signed distance to the box,
    // negative inside, and taking off the radius gives that of the sphere. A centre 1.5 from a
    // face with radius 1 leaves 0.5 and no hit.
    testAABBPointInfo(box, pos3(s), &t);
    const float sep = t.mSeparation - s.r;
    const bool hit = sep <= 0.0f;
    setHitInfo(sphereInfo, sub(pos3(s), scale(t.mNormal, s.r)), neg(t.mNormal), sep, 0.0f, hit);
    setHitInfo(boxInfo, t.mPos, t.mNormal, sep, 0.0f, hit);
    return hit;
}

bool testSpherePlaneInfo(const sphere& s, const Plane& plane, KxHitInfo* sphereInfo, KxHitInfo* planeInfo) {
    const vector3 c = pos3(s);
    const vector3 n = make(plane.normal.x, plane.normal.y, plane.normal.z);
    const float h = planeDistance(plane, c);
    const bool hit = s.r > absFloat(h);
    const vector3 foot = sub(c, scale(n, h));
    // The normals flip with the side the centre is on, so the sphere is pushed back to its own
    // side. At h = -0.5 with radius 1 the separation is -1 + 0.5 = -0.5, the same as at h = 0.5. A
    // centre exactly on the plane takes the second branch.
    if (h > 0.0f) {
        const float sep = h - s.r;
        setHitInfo(sphereInfo, sub(c, scale(n, s.r)), neg(n), sep, 0.0f, hit);
        setHitInfo(planeInfo, foot, n, sep, 0.0f, hit);
    } else {
        const float sep = -s.r - h;
        setHitInfo(sphereInfo, add(c, scale(n, s.r)), n, sep, 0.0f, hit);
        setHitInfo(planeInfo, foot, neg(n), sep, 0.0f, hit);
    }
    return hit;
}

// ---- capsules

bool testCapsulePointInfo(const capsule& c, const vector3& p, KxHitInfo* info) {
    if (degenerate(c)) return testSpherePointInfo(endSphere(c), p, info);
    const vector3 a = unitAxis(c);
    float s = 0.0f;
    const float q = distSqPointSegment(p, linesegment(c.p0, c.p1), &s);
    const float dist = floatSqrt(q);
    const vector3 foot = along(c.p0, a, s);
    const vector3 n = q < kCoincideSq ? perpendicularFallback(a) : scale(sub(p, foot), 1.0f / dist);
    const float sep = dist - c.r;
    setHitInfo(info, add(foot, scale(n, c.r)), n, sep, 0.0f, sep <= 0.0f);
    return sep <= 0.0f;
}

namespace {

// The shared tail of the capsule tests against line shapes.
float capsuleLineShape(const capsule& c, float q, float s, const vector3& w, vector3* outFoot, vector3* outN) {
    const vector3 a = unitAxis(c);
    const float dist = floatSqrt(q);
    *outFoot = along(c.p0, a, s);
    *outN = q < kCoincideSq ? perpendicularFallback(a) : scale(sub(w, *outFoot), 1.0f / dist);
    return dist;
}

} // namespace

bool testCapsuleLineInfo(const capsule& c, const line& l, KxHitInfo* info, float* outT) {
    if (degenerate(c)) return testSphereLineInfo(endSphere(c), l, info, outT);
    float s = 0.0f, t = 0.0f;
    const float q = distSqSegmentLine(linesegment(c.p0, c.p1), l, &s, &t);
    vector3 foot, n;
    const float dist = capsuleLineShape(c, q, s, along(l.from, l.dir, t), &foot, &n);
    const float sep = dist - c.r;
    setThree(info, add(foot, scale(n, c.r)), n, sep);
    put(outT, t);
    return sep <= 0.0f;
}

bool testCapsuleRayInfo(const capsule& c, const ray& r, KxHitInfo* info, float* outT) {
    if (degenerate(c)) return testSphereRayInfo(endSphere(c), r, info, outT);
    float s = 0.0f, t = 0.0f;
    // This function returns the ray's parameter before the segment's, the reverse of the line and
    // segment calls; swapping them would put the foot at the wrong place.
    const float q = distSqRaySegment(r, linesegment(c.p0, c.p1), &t, &s);
    vector3 foot, n;
    const float dist = capsuleLineShape(c, q, s, along(r.from, r.dir, t), &foot, &n);
    const float sep = dist - c.r;
    setThree(info, add(foot, scale(n, c.r)), n, sep);
    put(outT, t);
    return sep <= 0.0f;
}

bool testCapsuleSegmentInfo(const capsule& c, const linesegment& g, KxHitInfo* info, float* outDist) {
    if (degenerate(c)) {
        const bool hit = testSphereSegmentInfo(endSphere(c), g, info, outDist);
        // The sphere test fills three fields, while this test delivers a full record, so the
        // remaining two are set here.
        if (info) info->mRayDist = 0.0f, info->mHit = hit;
        return hit;
    }
    float s = 0.0f, t = 0.0f;
    const float q = distSqSegmentSegment(linesegment(c.p0, c.p1), g, &s, &t);
    const vector3 gu = isDegenerateSegment(g) ? kZeroVector : unitGuarded(sub(g.p1, g.p0));
    vector3 foot, n;
    const float dist = capsuleLineShape(c, q, s, along(g.p0, gu, t), &foot, &n);
    const bool hit = c.r >= dist;
    setHitInfo(info, add(foot, scale(n, c.r)), n, dist - c.r, 0.0f, hit);
    put(outDist, t);
    return hit;
}

bool testCapsuleSphereInfo(const capsule& c, const sphere& s, KxHitInfo* capsuleInfo, KxHitInfo* sphereInfo) {
    if (degenerate(c)) return testSphereSphereInfo(endSphere(c), s, capsuleInfo, sphereInfo);
    const vector3 a = unitAxis(c);
    const vector3 centre = pos3(s);
    float along_ = 0.0f;
    const float q = distSqPointSegment(centre, linesegment(c.p0, c.p1), &along_);
    const float dist = floatSqrt(q);
    const vector3 foot = along(c.p0, a, along_);
    const vector3 v = sub(centre, foot);
    vector3 n;
    if (q >= kCoincideSq) {
        n = unitGuarded(v);
    } else {
        // The double cross product is v without its part along the unit axis. For a centre
        // slightly off the axis this gives a sideways normal that ignores rounding along the axis.
        const vector3 w = cross(cross(a, v), a);
        if (floatSqrt(lengthSq(w)) >= FLT_EPSILON) n = unitGuarded(w);
        // On the axis line: beyond an end the way out is along the axis,
        // on the axis itself sideways; never a zero normal.
        else if (floatSqrt(lengthSq(v)) >= FLT_EPSILON) n = unitGuarded(v);
        else n = perpendicularFallback(a);
    }
    const float sep = dist - (c.r + s.r);
    const bool hit = sep <= 0.0f;
    setHitInfo(capsuleInfo, add(foot, scale(n, c.r)), n, sep, 0.0f, hit);
    setHitInfo(sphereInfo, sub(centre, scale(n, s.r)), neg(n), sep, 0.0f, hit);
    return hit;
}

bool testCapsuleCapsuleInfo(const capsule& a, const capsule& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    const bool da = degenerate(a), db = degenerate(b);
    if (da && db) return testSphereSphereInfo(endSphere(a), endSphere(b), infoA, infoB);
    if (da) return testCapsuleSphereInfo(b, endSphere(a), infoB, infoA);
    if (db) return testCapsuleSphereInfo(a, endSphere(b), infoA, infoB);
    float sa = 0.0f, sb = 0.0f;
    const float q = distSqSegmentSegment(linesegment(a.p0, a.p1), linesegment(b.p0, b.p1), &sa, &sb);
    const vector3 qa = along(a.p0, unitAxis(a), sa);
    const vector3 qb = along(b.p0, unitAxis(b), sb);
    // Axes that meet, to the rounding of their points, leave no direction
    // between them: their common perpendicular then, along which a push by
    // the radii separates them (a perpendicular of A alone need not);
    // parallel ones take A's perpendicular fallback.
    const float r = a.r + b.r;
    // The cutoff grows with the coordinates because their rounding does. Closest points 1000 from
    // the origin give 1e6, so axes nearer than 0.01 count as meeting; near the origin the radii
    // set the scale.
    const float scaleSq = floatMax(floatMax(lengthSq(qa), lengthSq(qb)), r * r);
    vector3 v = sub(qb, qa);
    if (q < kMeetShareSq * scaleSq) {
        const vector3 c = cross(unitAxis(a), unitAxis(b));
        if (lengthSq(c) >= FLT_EPSILON) {
            // This is twice the step from A's middle to B's. Its sign against c is what matters:
            // it turns the normal to point from A toward B.
            const vector3 between = sub(add(b.p0, b.p1), add(a.p0, a.p1));
            v = dot(c, between) < 0.0f ? neg(c) : c;
        } else {
            v = perpendicularFallback(sub(a.p1, a.p0));
        }
    }
    const vector3 n = unitGuarded(v);
    const float sep = floatSqrt(q) - (a.r + b.r);
    const bool hit = sep <= 0.0f;
    setHitInfo(infoA, add(qa, scale(n, a.r)), n, sep, 0.0f, hit);
    setHitInfo(infoB, sub(qb, scale(n, b.r)), neg(n), sep, 0.0f, hit);
    return hit;
}

bool testCapsulePlaneInfo(const capsule& c, const Plane& plane, KxHitInfo* capsuleInfo, KxHitInfo* planeInfo) {
    KxHitInfo t = freshHitInfo();
    float d0, d1, s = 0.0f;
    // Mode 0: a crossing axis reports the shortest push, as the sphere test
    // is two-sided.
    const bool crossing = testPlaneSegmentInfo(plane, linesegment(c.p0, c.p1), &d0, &d1, &t, &s, 0);
    // An axis through the plane is a hit at any radius; otherwise the radius must exceed the
    // distance, so mere touching does not count.
    const bool hit = crossing || c.r > t.mSeparation;
    const float sep = t.mSeparation - c.r;
    const vector3 a = degenerate(c) ? kZeroVector : unitAxis(c);
    setHitInfo(capsuleInfo, sub(along(c.p0, a, s), scale(t.mNormal, c.r)), neg(t.mNormal), sep, 0.0f, hit);
    setHitInfo(planeInfo, t.mPos, t.mNormal, sep, 0.0f, hit);
    return hit;
}

// ---- axis-aligned boxes

bool closestAABBPointInfo(KxHitInfo* info, const vector3& p, const aabb& box) {
    vector3 k;
    const float q = closestPointAABBPoint(box, p, &k);
    // A point in the box or within about 0.00035 of it counts as inside, and the record stays
    // unwritten; testAABBPointInfo relies on that to fill it from the faces instead. It also keeps
    // the division below away from zero.
    if (q < FLT_EPSILON) return true;
    const float d = floatSqrt(q);
    setHitInfo(info, k, scale(sub(p, k), 1.0f / d), d, 0.0f, false);
    return false;
}

bool testAABBPointInfo(const aabb& box, const vector3& p, KxHitInfo* info) {
    if (!closestAABBPointInfo(info, p, box)) return false;
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    float s[3];
    vector3 n[3];
    for (int k = 0; k < 3; ++k) {
        // The centre decides which of the two faces on this axis is nearer, so s holds the signed
        // distance to that face, negative inside. In the box from -1 to 1, p = (0.5, 0, -0.8)
        // gives -0.5, -1 and about -0.2.
        if (axisOf(p, k) - axisOf(c, k) < 0.0f) {
            n[k] = unitAxisK(k, -1.0f);
            s[k] = -axisOf(p, k) + axisOf(box.minpos, k);
        } else {
            n[k] = unitAxisK(k, 1.0f);
            s[k] = axisOf(p, k) - axisOf(box.maxpos, k);
        }
    }
    // The greatest of the negative values is the shallowest way out. In that example axis 2 wins
    // with normal -z, and mPos is p moved onto z = -1.
    const int k = s[2] >= floatMax(s[0], s[1]) ? 2 : (s[1] >= s[0] ? 1 : 0);
    setHitInfo(info, sub(p, scale(n[k], s[k])), n[k], s[k], 0.0f, true);
    return true;
}

bool testAABBLineInfo(const aabb& box, const line& l, KxHitInfo* info, float* outT) {
    float t = 0.0f;
    const float q = distSqLineAABB(l, &t, box);
    bool hit = q < FLT_EPSILON;
    if (info && testAABBPointInfo(box, along(l.from, l.dir, t), info)) hit = true;
    put(outT, t);
    return hit;
}

bool testAABBRayInfo(const aabb& box, const ray& r, KxHitInfo* info, float* outT) {
    float t = 0.0f;
    const float q = distSqAABBRay(box, r, &t);
    bool hit = q < FLT_EPSILON;
    if (info && testAABBPointInfo(box, along(r.from, r.dir, t), info)) hit = true;
    put(outT, t);
    return hit;
}

namespace {

// The least push of a segment out of a box it meets, by the separating
// axes of their Minkowski difference: the three face axes and the three
// edge axes e_k x d. Along each, the push either way is the overlap of the
// projections; the least of them all is the least push.
struct SegmentPush {
    float depth;
    vector3 normal;   // the segment's way out
    int axis;         // 0-2 a face axis, 3-5 the edge axis of box axis k - 3
};

SegmentPush leastSegmentPush(const aabb& box, const linesegment& g, const vector3& u) {
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f), h = scale(sub(box.maxpos, box.minpos), 0.5f);
    SegmentPush best{FLT_MAX, kZeroVector, 0};
    auto offer = [&](const vector3& a, int axis) {
        // reach is the half width of the box's projection on a, so the box covers centre - reach
        // to centre + reach. up and down are the pushes along +a and -a that bring the segment's
        // projection just past that range.
        const float centre = dot(a, c), reach = absFloat(a.x) * h.x + absFloat(a.y) * h.y + absFloat(a.z) * h.z;
        const float s0 = dot(a, g.p0), s1 = dot(a, g.p1);
        const float up = centre + reach - floatMin(s0, s1), down = floatMax(s0, s1) - (centre - reach);
        // Faces first on equal depths, and the higher axis among them.
        const float d = floatMin(up, down);
        if (d < best.depth || (axis < 3 && d <= best.depth)) best = {d, up <= down ? a : neg(a), axis};
    };
    // The edge axes go first so that a face of equal depth replaces them. For the box from -1 to 1
    // and the segment (0.5, 0, 0) to (3, 0, 0), the edge axes offer 1 and the +x face 0.5, which
    // wins.
    for (int k = 3; k < 6; ++k) {
        const vector3 e = cross(unitAxisK(k - 3, 1.0f), u);
        const float ee = lengthSq(e);
        // A segment parallel to a box axis has no cross product with it; such an axis is skipped,
        // and the face axes still supply a push.
        if (ee > FLT_EPSILON) offer(scale(e, 1.0f / floatSqrt(ee)), k);
    }
    for (int k = 0; k < 3; ++k) offer(unitAxisK(k, 1.0f), k);
    return best;
}

} // namespace

bool testAABBSegmentInfo(const aabb& box, const linesegment& g, KxHitInfo* info, float* outDist) {
    const vector3 d = sub(g.p1, g.p0);
    const float lsq = lengthSq(d);
    if (lsq < FLT_EPSILON) {
        put(outDist, 0.0f);
        return testAABBPointInfo(box, g.p0, info);
    }
    const float len = floatSqrt(lsq);
    const vector3 u = scale(d, 1.0f / len);
    float entry = 0.0f;
    // A segment that misses gets depth 0, and one that merely touches may do so too. Both then
    // take the closest point path, so the code after it can rely on a positive depth.
    const SegmentPush push = testSegmentAABB(g, box, &entry) ? leastSegmentPush(box, g, u) : SegmentPush{0.0f, {}, 0};
    if (!(push.depth > 0.0f)) {
        float s = 0.0f;
        distSqAABBSegment(box, g, &s);
        put(outDist, s);
        if (!info) return false;
        // Apart: the closest point's own distance, however small the box
        // (the point test's band of sqrt(FLT_EPSILON) would exceed it).
        const vector3 p = along(g.p0, u, s);
        vector3 k;
        const float q = closestPointAABBPoint(box, p, &k);
        if (!(q > 0.0f)) return testAABBPointInfo(box, p, info);
        const float dist = floatSqrt(q);
        setHitInfo(info, k, scale(sub(p, k), 1.0f / dist), dist, 0.0f, false);
        return false;
    }
    const vector3 n = push.normal;
    if (push.axis < 3) {
        // Out through a face: of the segment's part over the face, the end
        // deepest behind it (the later on a tie), moved onto the face.
        const int k = push.axis;
        float lo = 0.0f, hi = len;
        for (int i = 0; i < 3; ++i) {
            const float di = axisOf(u, i);
            if (i == k || di == 0.0f) continue;
            float t0 = (axisOf(box.minpos, i) - axisOf(g.p0, i)) / di, t1 = (axisOf(box.maxpos, i) - axisOf(g.p0, i)) / di;
            if (t0 > t1) {
                const float x = t0;
                t0 = t1, t1 = x;
            }
            lo = floatMax(lo, t0), hi = floatMin(hi, t1);
        }
        if (lo > hi) lo = hi = floatMin(floatMax(0.5f * (lo + hi), 0.0f), len);
        // Where u runs against n the segment goes deeper with t, so the far end of the range is
        // deepest; where it runs with n the near end is. The segment from (0.5, 0, 0) out past +x
        // gives t = 0 and the point (1, 0, 0).
        const float t = dot(n, u) < 0.0f ? hi : (dot(n, u) > 0.0f ? lo : hi);
        vector3 q = along(g.p0, u, t);
        const float face = axisOf(n, k) > 0.0f ? axisOf(box.maxpos, k) : axisOf(box.minpos, k);
        q = make(k == 0 ? face : q.x, k == 1 ? face : q.y, k == 2 ? face : q.z);
        setHitInfo(info, q, n, -push.depth, 0.0f, true);
        put(outDist, t);
        return true;
    }
    // Out past an edge: the box's edge along axis k farthest along the push,
    // and its closest point to the segment.
    const int k = push.axis - 3;
    // The normal has no part along axis k, being a cross product with it, so the other two signs
    // pick the edge; the ends along k are set below to span the box.
    vector3 e0 = make(n.x > 0.0f ? box.maxpos.x : box.minpos.x, n.y > 0.0f ? box.maxpos.y : box.minpos.y,
                      n.z > 0.0f ? box.maxpos.z : box.minpos.z);
    vector3 e1 = e0;
    if (k == 0) e0.x = box.minpos.x, e1.x = box.maxpos.x;
    if (k == 1) e0.y = box.minpos.y, e1.y = box.maxpos.y;
    if (k == 2) e0.z = box.minpos.z, e1.z = box.maxpos.z;
    float sg = 0.0f, se = 0.0f;
    distSqSegmentSegment(g, linesegment(e0, e1), &sg, &se);
    setHitInfo(info, along(e0, unitAxisK(k, 1.0f), se), n, -push.depth, 0.0f, true);
    put(outDist, sg);
    return true;
}

bool testAABBCapsuleInfo(const aabb& box, const capsule& c, KxHitInfo* boxInfo, KxHitInfo* capsuleInfo) {
    if (degenerate(c)) return testSphereAABBInfo(endSphere(c), box, capsuleInfo, boxInfo);
    KxHitInfo t = freshHitInfo();
    testAABBSegmentInfo(box, linesegment(c.p0, c.p1), &t, nullptr);
    const bool hit = c.r > t.mSeparation;
    const float sep = t.mSeparation - c.r;
    setHitInfo(boxInfo, t.mPos, t.mNormal, sep, 0.0f, hit);
    // The axis point is t.mPos + t.mNormal * t.mSeparation, and the capsule's surface lies a
    // radius back from it, which together is the step sep along the normal.
    setHitInfo(capsuleInfo, add(t.mPos, scale(t.mNormal, sep)), neg(t.mNormal), sep, 0.0f, hit);
    return hit;
}

// ---- oriented boxes

bool testOBBPointInfo(const obb& box, const vector3& p, KxHitInfo* info) {
    const Frame f = frameOf(box);
    const bool hit = testAABBPointInfo(f.local, toLocalPoint(p, f), info);
    toWorld(info, box);
    return hit;
}

bool testOBBLineInfo(const obb& box, const line& l, KxHitInfo* info, float* outT) {
    const Frame f = frameOf(box);
    const line local = {toLocalPoint(l.from, f), unitGuarded(toLocalVector(l.dir, f))};
    const bool hit = testAABBLineInfo(f.local, local, info, outT);
    toWorld(info, box);
    return hit;
}

bool testOBBRayInfo(const obb& box, const ray& r, KxHitInfo* info, float* outT) {
    const Frame f = frameOf(box);
    const ray local = {toLocalPoint(r.from, f), toLocalVector(r.dir, f)};
    const bool hit = testAABBRayInfo(f.local, local, info, outT);
    toWorld(info, box);
    return hit;
}

bool testOBBSegmentInfo(const obb& box, const linesegment& g, KxHitInfo* info, float* outDist) {
    const Frame f = frameOf(box);
    const linesegment local(toLocalPoint(g.p0, f), toLocalPoint(g.p1, f));
    const bool hit = testAABBSegmentInfo(f.local, local, info, outDist);
    toWorld(info, box);
    return hit;
}

bool testOBBSphereInfo(const obb& box, const sphere& s, KxHitInfo* boxInfo, KxHitInfo* sphereInfo) {
    const Frame f = frameOf(box);
    const vector3 c = toLocalPoint(pos3(s), f);
    // The sphere test lists the sphere's record first and this one the box's, so the two are
    // passed crosswise; the conversion to world space then applies to each.
    const bool hit = testSphereAABBInfo({{c.x, c.y, c.z}, s.r}, f.local, sphereInfo, boxInfo);
    toWorld(boxInfo, box);
    toWorld(sphereInfo, box);
    return hit;
}

bool testOBBCapsuleInfo(const obb& box, const capsule& c, KxHitInfo* boxInfo, KxHitInfo* capsuleInfo) {
    const Frame f = frameOf(box);
    capsule local;
    local.p0 = toLocalPoint(c.p0, f);
    local.p1 = toLocalPoint(c.p1, f);
    local.r = c.r;
    const bool hit = testAABBCapsuleInfo(f.local, local, boxInfo, capsuleInfo);
    toWorld(boxInfo, box);
    toWorld(capsuleInfo, box);
    return hit;
}
