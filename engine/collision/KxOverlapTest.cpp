// Overlap tests of points, segments, planes, spheres, capsules and boxes.
#include "engine/collision/KxOverlapTest.h"

#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;
using namespace kxcontact;

namespace {

inline linesegment axisOf(const capsule& c) { return linesegment(c.p0, c.p1); }

// Takes points only: it applies the whole inverse frame, translation included. Directions are
// therefore formed as the difference of two converted points, as in testOBBLine and testOBBRay, so
// the translation cancels.
inline vector3 local(const vector3& p, const Frame& f) {
    const vector3 q = transformPoint(p, f.inv);
    return make(q.x, q.y, q.z);
}

// The largest squared length of the inverse's axis rows, over all four
// components.
float frameScaleSq(const Frame& f) {
    // Returned squared so callers take one root: a longest row of (2, 0, 0, 0) gives 4, and a
    // radius of 0.5 becomes 0.5 * 2 = 1 in the box frame.
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float* r = f.inv.m[i];
        const float s = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
        if (s > best) best = s;
    }
    return best;
}

// Uses r rather than c.r, because the capsule may already be in a box frame where its radius has
// another size. The axis is checked for degeneracy here again, since its length can change with
// the frame.
bool capsuleAABB(const capsule& c, const aabb& box, float r) {
    if (degenerate(c)) return distSqAABBPoint(box, c.p0) <= r * r;
    float a = 0.0f;
    return distSqAABBSegment(box, axisOf(c), &a) <= r * r;
}

} // namespace

// The bound applies to the squared distance, so a point passes within the root of FLT_EPSILON,
// about 0.00035 units, of the segment.
bool testSegmentPoint(const linesegment& s, const vector3& p) {
    float a = 0.0f;
    return distSqPointSegment(p, s, &a) < FLT_EPSILON;
}

bool testSegmentSegment(const linesegment& a, const linesegment& b) {
    return distSqSegmentSegment(a, b, nullptr, nullptr) < FLT_EPSILON;
}

bool testSpherePoint(const sphere& s, const vector3& p) { return s.r * s.r >= lengthSq(sub(p, pos3(s))); }

bool testSphereSegment(const sphere& s, const linesegment& g) {
    float a = 0.0f;
    return distSqPointSegment(pos3(s), g, &a) <= s.r * s.r;
}

// Compares squares to avoid a root: radii 1 and 2 overlap up to a squared centre distance of 9,
// inclusive.
bool testSphereSphere(const sphere& a, const sphere& b) {
    const float r = a.r + b.r;
    return r * r >= lengthSq(sub(pos3(b), pos3(a)));
}

// Works in the box frame, where the box is the axis-aligned f.local. One radius cannot follow a
// different scale on each axis, so the largest one is used for all directions.
bool testSphereOBB(const sphere& s, const obb& box) {
    const Frame f = frameOf(box);
    const float r = s.r * floatSqrt(frameScaleSq(f));
    return distSqAABBPoint(f.local, local(pos3(s), f)) <= r * r;
}

bool testSpherePlane(const sphere& s, const Plane& plane) { return s.r >= planeDistance(plane, pos3(s)); }

// As in the other capsule tests, the degenerate case goes first, so the segment distance is only
// asked for an axis that has a length.
bool testCapsulePoint(const capsule& c, const vector3& p) {
    if (degenerate(c)) return testSpherePoint(endSphere(c), p);
    float a = 0.0f;
    return distSqPointSegment(p, axisOf(c), &a) <= c.r * c.r;
}

bool testCapsuleLine(const capsule& c, const line& l) {
    if (degenerate(c)) return distSqPointLine(c.p0, l, nullptr) <= c.r * c.r;
    return distSqSegmentLine(axisOf(c), l, nullptr, nullptr) <= c.r * c.r;
}

bool testCapsuleRay(const capsule& c, const ray& r) {
    if (degenerate(c)) return distSqPointRay(c.p0, r, nullptr) <= c.r * c.r;
    return distSqRaySegment(r, axisOf(c), nullptr, nullptr) <= c.r * c.r;
}

bool testCapsuleSegment(const capsule& c, const linesegment& g) {
    if (degenerate(c)) return testSphereSegment(endSphere(c), g);
    return distSqSegmentSegment(axisOf(c), g, nullptr, nullptr) <= c.r * c.r;
}

bool testCapsuleSphere(const capsule& c, const sphere& s) {
    if (degenerate(c)) return testSphereSphere(endSphere(c), s);
    float a = 0.0f;
    const float r = c.r + s.r;
    return distSqPointSegment(pos3(s), axisOf(c), &a) <= r * r;
}

bool testCapsuleCapsule(const capsule& a, const capsule& b) {
    const bool da = degenerate(a), db = degenerate(b);
    // The both-degenerate case must come first; after it, a single degenerate capsule can be
    // passed as the sphere. The swapped arguments are harmless because overlap is symmetric.
    if (da && db) return testSphereSphere(endSphere(a), endSphere(b));
    if (da) return testCapsuleSphere(b, endSphere(a));
    if (db) return testCapsuleSphere(a, endSphere(b));
    const float r = a.r + b.r;
    return distSqSegmentSegment(axisOf(a), axisOf(b), nullptr, nullptr) <= r * r;
}

bool testCapsuleAABB(const capsule& c, const aabb& box) { return capsuleAABB(c, box, c.r); }

bool testCapsuleOBB(const capsule& c, const obb& box) {
    if (degenerate(c)) return testSphereOBB(endSphere(c), box);
    const Frame f = frameOf(box);
    capsule lc;
    lc.p0 = local(c.p0, f);
    lc.p1 = local(c.p1, f);
    lc.r = c.r;
    // The scaled radius is passed separately; lc.r keeps the world value and does not decide the
    // result.
    return capsuleAABB(lc, f.local, c.r * floatSqrt(frameScaleSq(f)));
}

bool testCapsulePlane(const capsule& c, const Plane& plane) {
    if (degenerate(c)) return c.r >= planeDistance(plane, c.p0);
    const vector3 d = sub(c.p1, c.p0);
    const float len = floatSqrt(lengthSq(d));
    // No division by zero: the degenerate return above guarantees a length.
    const vector3 u = scale(d, 1.0f / len);
    const float cs = planeDot(plane, u);
    const float h0 = planeDistance(plane, c.p0);
    // Nearly parallel axis: both ends are about equally far from the plane, so p0 speaks for the
    // whole capsule and the division by cs is avoided.
    if (absFloat(cs) < 0.001f) return h0 <= c.r;
    // Distance from p0 along the axis to the plane. Negative means the axis leads away from the
    // plane, so p0 decides; up to len the axis itself crosses; beyond len p1 decides. With h0 = 5,
    // an axis of length 3 straight towards the plane and radius 1, t is 5 and p1 is at distance 2,
    // so there is no overlap.
    const float t = -h0 / cs;
    if (t < 0.0f) return c.r >= h0;
    return t <= len || c.r >= planeDistance(plane, c.p1);
}

bool testAABBRay(const aabb& box, const ray& r) { return testRayAABB(r, box, nullptr); }

bool testAABBSegment(const aabb& box, const linesegment& g) { return testSegmentAABB(g, box, nullptr); }

bool testAABBSphere(const aabb& box, const sphere& s) { return distSqAABBPoint(box, pos3(s)) <= s.r * s.r; }

bool testAABBOBB(const aabb& a, const obb& b) {
    // The hit infos only satisfy the call's signature here; the result is the return value alone.
    KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
    return collideOBBOBB(obbFromAABB(a), b, &ra, &rb, true, false);
}

bool testOBBPoint(const obb& box, const vector3& p) {
    const Frame f = frameOf(box);
    const vector3 q = local(p, f);
    // The box is centred on the origin of its frame, so one comparison per axis covers both
    // opposite faces. Points on a face count as inside.
    return absFloat(q.x) <= box.extent.x && absFloat(q.y) <= box.extent.y && absFloat(q.z) <= box.extent.z;
}

bool testOBBLine(const obb& box, const line& l) {
    const Frame f = frameOf(box);
    const vector3 a = local(l.from, f);
    // Made unit length again because the frame may scale it, and the slab test compares each
    // component with a fixed parallel threshold.
    const vector3 dir = kxv::unit(sub(local(add(l.from, l.dir), f), a));
    return testLineAABB({a, dir}, f.local, nullptr);
}

bool testOBBRay(const obb& box, const ray& r) {
    const Frame f = frameOf(box);
    const vector3 a = local(r.from, f);
    // The direction keeps the length the frame gives it; that length only sets the unit of the hit
    // parameter, which is not requested here.
    return testRayAABB({a, sub(local(add(r.from, r.dir), f), a)}, f.local, nullptr);
}

bool testOBBSegment(const obb& box, const linesegment& g) {
    const Frame f = frameOf(box);
    return testSegmentAABB(linesegment(local(g.p0, f), local(g.p1, f)), f.local, nullptr);
}

bool testOBBSphere(const obb& box, const sphere& s) {
    const Frame f = frameOf(box);
    // Keeps s.r as it is, so with a scaled frame the answer can differ from testSphereOBB; the two
    // argument orders are not interchangeable there.
    return distSqAABBPoint(f.local, local(pos3(s), f)) <= s.r * s.r;
}

bool testOBBCapsule(const obb& box, const capsule& c) {
    const Frame f = frameOf(box);
    capsule lc;
    lc.p0 = local(c.p0, f);
    lc.p1 = local(c.p1, f);
    lc.r = c.r;
    // Passes the unscaled c.r, unlike testCapsuleOBB, and leaves the degenerate case to
    // capsuleAABB, which judges it in the box frame.
    return capsuleAABB(lc, f.local, c.r);
}

bool testOBBAABB(const obb& a, const aabb& b) { return testAABBOBB(b, a); }

bool testOBBOBB(const obb& a, const obb& b) {
    KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
    return collideOBBOBB(a, b, &ra, &rb, true, false);
}
