// The axis-aligned box's answers: each hands over to a free test.
#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxPushOut.h"
#include "engine/collision/KxTriangleTest.h"

using namespace kxcontact;

// A NaN coordinate is inside: no comparison says outside.
bool KxGeomAABB::isHit(const vector3& p) const {
    // Faces count as inside, because only strict comparisons put a point outside. With a box from
    // -100 to 100, x = 100 is a hit and x = 100.5 is not.
    const aabb& b = mAABB;
    return !(p.x < b.minpos.x || p.x > b.maxpos.x || p.y < b.minpos.y || p.y > b.maxpos.y || p.z < b.minpos.z ||
             p.z > b.maxpos.z);
}
bool KxGeomAABB::isHit(const aabb& o) const {
    const aabb& b = mAABB;
    // Two boxes miss only if a gap separates them on at least one axis. Touching faces are a hit:
    // for 0..1 and 1..2 on x, neither 0 > 2 nor 1 > 1 holds, so x shows no gap.
    return !(b.minpos.x > o.maxpos.x || o.minpos.x > b.maxpos.x || b.minpos.y > o.maxpos.y || o.minpos.y > b.maxpos.y ||
             b.minpos.z > o.maxpos.z || o.minpos.z > b.maxpos.z);
}
// Both sides are squared, which avoids a square root, and a sphere that just touches the box is a
// hit.
bool KxGeomAABB::isHit(const sphere& o) const { return distSqAABBPoint(mAABB, pos3(o)) <= o.r * o.r; }
bool KxGeomAABB::isHit(const line& o) const { return testLineAABB(o, mAABB, nullptr); }
bool KxGeomAABB::isHit(const ray& o) const { return testRayAABB(o, mAABB, nullptr); }
bool KxGeomAABB::isHit(const linesegment& o) const { return testSegmentAABB(o, mAABB, nullptr); }
bool KxGeomAABB::isHit(const capsule& o) const { return testCapsuleAABB(o, mAABB); }
bool KxGeomAABB::isHit(const obb& o) const { return testAABBOBB(mAABB, o); }
bool KxGeomAABB::isHit(const Plane& o) const { return testAABBPlane(mAABB, o); }
bool KxGeomAABB::isHit(const triangle& o) const { return testTriangleAABB(o, mAABB); }

bool KxGeomAABB::isHitInfo(const vector3& p, KxHitInfo* info) const { return testAABBPointInfo(mAABB, p, info); }
bool KxGeomAABB::isHitInfo(const line& o, KxHitInfo* info) const {
    float t = 0.0f;
    const bool hit = distSqLineAABB(o, &t, mAABB) < FLT_EPSILON;
    if (!info) return hit;
    // The point test stands first so that it runs, and gets the record, even when hit is already
    // true. With the operands swapped, the short circuit would skip it and leave info unwritten.
    return testAABBPointInfo(mAABB, along(o.from, o.dir, t), info) || hit;
}
bool KxGeomAABB::isHitInfo(const ray& o, KxHitInfo* info) const {
    float t = 0.0f;
    const bool hit = distSqAABBRay(mAABB, o, &t) < FLT_EPSILON;
    if (!info) return hit;
    return testAABBPointInfo(mAABB, along(o.from, o.dir, t), info) || hit;
}
bool KxGeomAABB::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    return testAABBSegmentInfo(mAABB, o, info, nullptr);
}
bool KxGeomAABB::isHitInfo(const sphere& o, KxHitInfo* info) const {
    return testSphereAABBInfo(o, mAABB, nullptr, info);
}
bool KxGeomAABB::isHitInfo(const capsule& o, KxHitInfo* info) const {
    KxHitInfo local = freshHitInfo();
    // The capsule is treated as its core segment first. The local record is needed because the
    // separation must be read back even when the caller passes null.
    testAABBSegmentInfo(mAABB, linesegment(o.p0, o.p1), &local, nullptr);
    // The radius is taken off the segment's separation: with separation 3 and radius 5 this is a
    // hit recorded at -2. Equality is a miss here, so exact touch is not reported.
    const bool hit = o.r > local.mSeparation;
    setHitInfo(info, local.mPos, local.mNormal, local.mSeparation - o.r, 0.0f, hit);
    return hit;
}
bool KxGeomAABB::isHitInfo(const aabb& o, KxHitInfo* info) const {
    return testAABBAABBInfo(mAABB, o, info, nullptr);
}
bool KxGeomAABB::isHitInfo(const obb& o, KxHitInfo* info) const { return testAABBOBBInfo(mAABB, o, info, nullptr); }

bool KxGeomAABB::isHitPushOutXZ(const sphere& o, KxHitInfo* info) const {
    return testAABBSpherePushOutXZ(mAABB, o, info, nullptr);
}
bool KxGeomAABB::isHitPushOutXZ(const capsule& o, KxHitInfo* info) const {
    // The box is the second shape in this call and the record goes in the last slot. In the sphere
    // version the box comes first and the record follows directly after the shapes.
    return testCapsuleAABBPushOutXZ(o, mAABB, nullptr, info);
}
