// The answers of the sphere, the capsule, the swept sphere, the oriented
// box, the triangle and the cylinder: each hands over to a free test with
// this shape's record in its own position and null for the other's.
#include "engine/collision/KxCapsuleSweep.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxCylinderTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxPushOut.h"
#include "engine/collision/KxSweep.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"

using namespace kxcontact;

namespace {

// Answers yes-or-no, contact, push-out and sweep queries between pairs of shapes by picking the
// free function for the pair. Those functions fix the order of their operands, so this shape's
// value goes first for some pairs and second for others, and the caller's record has to move to
// the matching slot. Nothing here changes a shape; results come back through the return value and
// the caller's records. Sphere against plane, sphere and point is worked out in place, and
// cylinder against capsule and sphere is reduced to an axis or a centre. Squared lengths spare the
// sphere tests a square root.
float lengthSq3(float x, float y, float z) { return x * x + y * y + z * z; }

} // namespace

// ---- sphere

bool KxGeomSphere::isHit(const triangle& o) const { return testTriangleSphere(o, mSphere); }
// Touching the plane or anywhere behind it.
bool KxGeomSphere::isHit(const Plane& o) const {
    // The right side is the signed distance of the centre from the plane, which holds as a
    // distance when the normal has unit length. With normal (0,1,0), dist 0 and radius 1, a centre
    // at y = 1 hits, y = 1.5 misses, and y = -5 hits because the far side counts as solid.
    const sphere& s = mSphere;
    return s.r >= o.normal.x * s.pos.x + o.normal.y * s.pos.y + o.normal.z * s.pos.z + o.dist;
}
bool KxGeomSphere::isHit(const obb& o) const { return testSphereOBB(mSphere, o); }
// Both sides are squares, so the radius must be squared too. Equality counts, so a sphere that
// just touches the box is a hit.
bool KxGeomSphere::isHit(const aabb& o) const { return distSqAABBPoint(o, pos3(mSphere)) <= mSphere.r * mSphere.r; }
bool KxGeomSphere::isHit(const capsule& o) const { return testCapsuleSphere(o, mSphere); }
bool KxGeomSphere::isHit(const sphere& o) const {
    // The radii are added before squaring. Radii 1 and 2 give rr = 3 and a limit of 9 on the
    // squared distance; squaring them apart would give 5 and lose real overlaps.
    const float rr = mSphere.r + o.r;
    return lengthSq3(o.pos.x - mSphere.pos.x, o.pos.y - mSphere.pos.y, o.pos.z - mSphere.pos.z) <= rr * rr;
}
bool KxGeomSphere::isHit(const linesegment& o) const {
    // The helper also reports where along the segment the nearest point lies. This query needs
    // just the distance, so the value is dropped; the ray and line forms below do the same with t.
    float along = 0.0f;
    return distSqPointSegment(pos3(mSphere), o, &along) <= mSphere.r * mSphere.r;
}
bool KxGeomSphere::isHit(const ray& o) const {
    float t = 0.0f;
    return distSqPointRay(pos3(mSphere), o, &t) <= mSphere.r * mSphere.r;
}
bool KxGeomSphere::isHit(const line& o) const {
    float t = 0.0f;
    return distSqPointLine(pos3(mSphere), o, &t) <= mSphere.r * mSphere.r;
}
bool KxGeomSphere::isHit(const vector3& p) const {
    return lengthSq3(p.x - mSphere.pos.x, p.y - mSphere.pos.y, p.z - mSphere.pos.z) <= mSphere.r * mSphere.r;
}

// The triangle is the first operand here, so this sphere's record belongs in the second slot.
// Swapping info and nullptr would still compile, and would give the caller the triangle's side of
// the contact.
bool KxGeomSphere::isHitInfo(const triangle& o, KxHitInfo* info) const {
    return testTriangleSphereInfo(o, mSphere, nullptr, info);
}
// The sphere is the first operand of this function, so info comes before the null. The box above
// and the capsule below are paired the other way round.
bool KxGeomSphere::isHitInfo(const Plane& o, KxHitInfo* info) const {
    return testSpherePlaneInfo(mSphere, o, info, nullptr);
}
bool KxGeomSphere::isHitInfo(const obb& o, KxHitInfo* info) const { return testOBBSphereInfo(o, mSphere, nullptr, info); }
bool KxGeomSphere::isHitInfo(const aabb& o, KxHitInfo* info) const {
    return testSphereAABBInfo(mSphere, o, info, nullptr);
}
bool KxGeomSphere::isHitInfo(const capsule& o, KxHitInfo* info) const {
    return testCapsuleSphereInfo(o, mSphere, nullptr, info);
}
bool KxGeomSphere::isHitInfo(const sphere& o, KxHitInfo* info) const {
    return testSphereSphereInfo(mSphere, o, info, nullptr);
}
bool KxGeomSphere::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    return testSphereSegmentInfo(mSphere, o, info, nullptr);
}
bool KxGeomSphere::isHitInfo(const ray& o, KxHitInfo* info) const {
    return testSphereRayInfo(mSphere, o, info, nullptr);
}
bool KxGeomSphere::isHitInfo(const line& o, KxHitInfo* info) const {
    return testSphereLineInfo(mSphere, o, info, nullptr);
}
bool KxGeomSphere::isHitInfo(const vector3& p, KxHitInfo* info) const { return testSpherePointInfo(mSphere, p, info); }

// The box, the capsule and the aligned box come first in their push-out functions, so the sphere
// reads the second record. Sphere against sphere puts this sphere first and so takes the first
// record.
bool KxGeomSphere::isHitPushOutXZ(const obb& o, KxHitInfo* info) const {
    return testOBBSpherePushOutXZ(o, mSphere, nullptr, info);
}
bool KxGeomSphere::isHitPushOutXZ(const aabb& o, KxHitInfo* info) const {
    return testAABBSpherePushOutXZ(o, mSphere, nullptr, info);
}
bool KxGeomSphere::isHitPushOutXZ(const capsule& o, KxHitInfo* info) const {
    return testCapsuleSpherePushOutXZ(o, mSphere, nullptr, info);
}
bool KxGeomSphere::isHitPushOutXZ(const sphere& o, KxHitInfo* info) const {
    return testSphereSpherePushOutXZ(mSphere, o, info, nullptr);
}

// In the sphere sweeps the target comes before the motion, and the motion belongs to this sphere
// while the target stands still. The last two arguments are the records of this sphere and of the
// target. The null before them is a further argument for which this interface has no parameter.
bool KxGeomSphere::isHitCast(const triangle& o, const vector3& move, KxHitInfo* info) const {
    return sweepSphereTriangle(mSphere, o, move, nullptr, info, nullptr);
}
bool KxGeomSphere::isHitCast(const Plane& o, const vector3& move, KxHitInfo* info) const {
    return sweepSpherePlane(mSphere, o, move, nullptr, info, nullptr);
}
bool KxGeomSphere::isHitCast(const obb& o, const vector3& move, KxHitInfo* info) const {
    return sweepSphereOBB(mSphere, o, move, nullptr, info, nullptr);
}
bool KxGeomSphere::isHitCast(const aabb& o, const vector3& move, KxHitInfo* info) const {
    return sweepSphereAABB(mSphere, o, move, nullptr, info, nullptr);
}
bool KxGeomSphere::isHitCast(const capsule& o, const vector3& move, KxHitInfo* info) const {
    return sweepSphereCapsule(mSphere, o, move, nullptr, info, nullptr);
}
bool KxGeomSphere::isHitCast(const sphere& o, const vector3& move, KxHitInfo* info) const {
    return sweepSphereSphere(mSphere, o, move, nullptr, info, nullptr);
}
// This function takes each shape followed by its own motion: sphere, moveThis, capsule, moveOther.
// Both records are passed on, this sphere's first.
bool KxGeomSphere::isHitCastBoth(const capsule& o, const vector3& moveThis, const vector3& moveOther,
                                 KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    return sweepBothSphereCapsule(mSphere, moveThis, o, moveOther, nullptr, infoThis, infoOther);
}
// Here both shapes come first and then both motions, unlike the capsule form above. The two
// motions have the same type, so exchanging them would compile and quietly move the wrong sphere.
bool KxGeomSphere::isHitCastBoth(const sphere& o, const vector3& moveThis, const vector3& moveOther,
                                 KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    return sweepBothSphereSphere(mSphere, o, moveThis, moveOther, nullptr, infoThis, infoOther);
}

// ---- capsule

bool KxGeomCapsule::isHit(const triangle& o) const { return testTriangleCapsule(o, mCapsule); }
bool KxGeomCapsule::isHit(const Plane& o) const { return testCapsulePlane(mCapsule, o); }
bool KxGeomCapsule::isHit(const obb& o) const { return testCapsuleOBB(mCapsule, o); }
bool KxGeomCapsule::isHit(const aabb& o) const { return testCapsuleAABB(mCapsule, o); }
bool KxGeomCapsule::isHit(const capsule& o) const { return testCapsuleCapsule(mCapsule, o); }
bool KxGeomCapsule::isHit(const sphere& o) const { return testCapsuleSphere(mCapsule, o); }
bool KxGeomCapsule::isHit(const linesegment& o) const { return testCapsuleSegment(mCapsule, o); }
bool KxGeomCapsule::isHit(const ray& o) const { return testCapsuleRay(mCapsule, o); }
bool KxGeomCapsule::isHit(const line& o) const { return testCapsuleLine(mCapsule, o); }
bool KxGeomCapsule::isHit(const vector3& p) const { return testCapsulePoint(mCapsule, p); }

// The triangle and both kinds of box lead in their contact functions, so the capsule takes the
// second record for those three. For the plane, capsule, sphere, segment, ray and line the capsule
// leads and takes the first.
bool KxGeomCapsule::isHitInfo(const triangle& o, KxHitInfo* info) const {
    return testTriangleCapsuleInfo(o, mCapsule, nullptr, info);
}
bool KxGeomCapsule::isHitInfo(const Plane& o, KxHitInfo* info) const {
    return testCapsulePlaneInfo(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitInfo(const obb& o, KxHitInfo* info) const {
    return testOBBCapsuleInfo(o, mCapsule, nullptr, info);
}
bool KxGeomCapsule::isHitInfo(const aabb& o, KxHitInfo* info) const {
    return testAABBCapsuleInfo(o, mCapsule, nullptr, info);
}
bool KxGeomCapsule::isHitInfo(const capsule& o, KxHitInfo* info) const {
    return testCapsuleCapsuleInfo(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitInfo(const sphere& o, KxHitInfo* info) const {
    return testCapsuleSphereInfo(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    return testCapsuleSegmentInfo(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitInfo(const ray& o, KxHitInfo* info) const {
    return testCapsuleRayInfo(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitInfo(const line& o, KxHitInfo* info) const {
    return testCapsuleLineInfo(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitInfo(const vector3& p, KxHitInfo* info) const {
    return testCapsulePointInfo(mCapsule, p, info);
}

// The push-out functions for the boxes put the capsule first, whereas the contact functions for
// the same pairs put it second. The position of info therefore cannot be carried over from
// isHitInfo.
bool KxGeomCapsule::isHitPushOutXZ(const obb& o, KxHitInfo* info) const {
    return testCapsuleOBBPushOutXZ(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitPushOutXZ(const aabb& o, KxHitInfo* info) const {
    return testCapsuleAABBPushOutXZ(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitPushOutXZ(const capsule& o, KxHitInfo* info) const {
    return testCapsuleCapsulePushOutXZ(mCapsule, o, info, nullptr);
}
bool KxGeomCapsule::isHitPushOutXZ(const sphere& o, KxHitInfo* info) const {
    return testCapsuleSpherePushOutXZ(mCapsule, o, info, nullptr);
}

// The capsule sweeps take the motion directly after the moving shape and the target third, where
// the sphere sweeps take the target second and the motion third.
bool KxGeomCapsule::isHitCast(const triangle& o, const vector3& move, KxHitInfo* info) const {
    return sweepCapsuleTriangle(mCapsule, move, o, nullptr, info, nullptr);
}
bool KxGeomCapsule::isHitCast(const obb& o, const vector3& move, KxHitInfo* info) const {
    return sweepCapsuleOBB(mCapsule, move, o, nullptr, info, nullptr);
}
bool KxGeomCapsule::isHitCast(const aabb& o, const vector3& move, KxHitInfo* info) const {
    return sweepCapsuleAABB(mCapsule, move, o, nullptr, info, nullptr);
}
bool KxGeomCapsule::isHitCast(const capsule& o, const vector3& move, KxHitInfo* info) const {
    return sweepCapsuleCapsule(mCapsule, move, o, nullptr, info, nullptr);
}
bool KxGeomCapsule::isHitCast(const sphere& o, const vector3& move, KxHitInfo* info) const {
    return sweepCapsuleSphere(mCapsule, move, o, nullptr, info, nullptr);
}
// For two capsules both shapes come before both motions, so the motions must be kept in the order
// this, other. The sphere form below pairs each shape with its motion instead.
bool KxGeomCapsule::isHitCastBoth(const capsule& o, const vector3& moveThis, const vector3& moveOther,
                                  KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    return sweepBothCapsuleCapsule(mCapsule, o, moveThis, moveOther, nullptr, infoThis, infoOther);
}
bool KxGeomCapsule::isHitCastBoth(const sphere& o, const vector3& moveThis, const vector3& moveOther,
                                  KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    return sweepBothCapsuleSphere(mCapsule, moveThis, o, moveOther, nullptr, infoThis, infoOther);
}

// ---- swept sphere: the sphere at p0 moving to p1, whatever move says

namespace {

// The motion is the end minus the start, so p0 plus the result is p1 again. From (1,0,0) to
// (4,0,0) it is (3,0,0), and equal ends give a zero motion.
vector3 sweepMotion(const capsule& c) { return make(c.p1.x - c.p0.x, c.p1.y - c.p0.y, c.p1.z - c.p0.z); }

} // namespace

// The move parameter has no name because it is not used: the path is already stored in the two
// ends of mCapsule. Two calls with different moves give the same answer, and the path is changed
// by changing mCapsule. The same goes for the other targets below.
bool KxGeomLineSweptSphere::isHitCast(const triangle& o, const vector3&, KxHitInfo* info) const {
    return sweepSphereTriangle(startSphere(mCapsule), o, sweepMotion(mCapsule), nullptr, info, nullptr);
}
bool KxGeomLineSweptSphere::isHitCast(const obb& o, const vector3&, KxHitInfo* info) const {
    return sweepSphereOBB(startSphere(mCapsule), o, sweepMotion(mCapsule), nullptr, info, nullptr);
}
bool KxGeomLineSweptSphere::isHitCast(const aabb& o, const vector3&, KxHitInfo* info) const {
    return sweepSphereAABB(startSphere(mCapsule), o, sweepMotion(mCapsule), nullptr, info, nullptr);
}
bool KxGeomLineSweptSphere::isHitCast(const capsule& o, const vector3&, KxHitInfo* info) const {
    return sweepSphereCapsule(startSphere(mCapsule), o, sweepMotion(mCapsule), nullptr, info, nullptr);
}
bool KxGeomLineSweptSphere::isHitCast(const sphere& o, const vector3&, KxHitInfo* info) const {
    return sweepSphereSphere(startSphere(mCapsule), o, sweepMotion(mCapsule), nullptr, info, nullptr);
}
// Only this shape's own motion is replaced by the stored path. The other shape's motion is still
// the caller's and must be given.
bool KxGeomLineSweptSphere::isHitCastBoth(const capsule& o, const vector3&, const vector3& moveOther,
                                          KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    return sweepBothSphereCapsule(startSphere(mCapsule), sweepMotion(mCapsule), o, moveOther, nullptr, infoThis,
                                  infoOther);
}
bool KxGeomLineSweptSphere::isHitCastBoth(const sphere& o, const vector3&, const vector3& moveOther,
                                          KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    return sweepBothSphereSphere(startSphere(mCapsule), o, sweepMotion(mCapsule), moveOther, nullptr, infoThis,
                                 infoOther);
}

// ---- oriented box

bool KxGeomOBB::isHit(const triangle& o) const { return testTriangleOBB(o, mOBB); }
bool KxGeomOBB::isHit(const Plane& o) const { return testOBBPlane(mOBB, o); }
// The box routine wants a record for either box, so two local ones are handed in and dropped on
// return. The query with a record goes through testOBBOBBInfo instead, so a change to one path
// does not reach the other.
bool KxGeomOBB::isHit(const obb& o) const {
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    return collideOBBOBB(mOBB, o, &a, &b, true, false);
}
bool KxGeomOBB::isHit(const aabb& o) const { return testAABBOBB(o, mOBB); }
bool KxGeomOBB::isHit(const capsule& o) const { return testOBBCapsule(mOBB, o); }
bool KxGeomOBB::isHit(const sphere& o) const { return testOBBSphere(mOBB, o); }
bool KxGeomOBB::isHit(const linesegment& o) const { return testOBBSegment(mOBB, o); }
bool KxGeomOBB::isHit(const ray& o) const { return testOBBRay(mOBB, o); }
bool KxGeomOBB::isHit(const line& o) const { return testOBBLine(mOBB, o); }
bool KxGeomOBB::isHit(const vector3& p) const { return testOBBPoint(mOBB, p); }

bool KxGeomOBB::isHitInfo(const obb& o, KxHitInfo* info) const { return testOBBOBBInfo(mOBB, o, info, nullptr); }
// The aligned box leads in this function, so the oriented box is second and takes the second
// record. With the other shapes in this group the oriented box leads.
bool KxGeomOBB::isHitInfo(const aabb& o, KxHitInfo* info) const { return testAABBOBBInfo(o, mOBB, nullptr, info); }
bool KxGeomOBB::isHitInfo(const capsule& o, KxHitInfo* info) const {
    return testOBBCapsuleInfo(mOBB, o, info, nullptr);
}
bool KxGeomOBB::isHitInfo(const sphere& o, KxHitInfo* info) const { return testOBBSphereInfo(mOBB, o, info, nullptr); }
bool KxGeomOBB::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    return testOBBSegmentInfo(mOBB, o, info, nullptr);
}
bool KxGeomOBB::isHitInfo(const ray& o, KxHitInfo* info) const { return testOBBRayInfo(mOBB, o, info, nullptr); }
bool KxGeomOBB::isHitInfo(const line& o, KxHitInfo* info) const { return testOBBLineInfo(mOBB, o, info, nullptr); }
bool KxGeomOBB::isHitInfo(const vector3& p, KxHitInfo* info) const { return testOBBPointInfo(mOBB, p, info); }

// The capsule leads in this push-out, so this box takes the second record; in the sphere form
// below the box leads and takes the first.
bool KxGeomOBB::isHitPushOutXZ(const capsule& o, KxHitInfo* info) const {
    return testCapsuleOBBPushOutXZ(o, mOBB, nullptr, info);
}
bool KxGeomOBB::isHitPushOutXZ(const sphere& o, KxHitInfo* info) const {
    return testOBBSpherePushOutXZ(mOBB, o, info, nullptr);
}

// ---- triangle

bool KxGeomTriangle::isHit(const triangle& o) const { return testTriangleTriangle(mTriangle, o); }
bool KxGeomTriangle::isHit(const Plane&) const { return false; }
bool KxGeomTriangle::isHit(const obb& o) const { return testTriangleOBB(mTriangle, o); }
bool KxGeomTriangle::isHit(const aabb& o) const { return testTriangleAABB(mTriangle, o); }
bool KxGeomTriangle::isHit(const capsule& o) const { return testTriangleCapsule(mTriangle, o); }
bool KxGeomTriangle::isHit(const sphere& o) const {
    // The tolerance is added to the squared distance, not to the distance, so its reach depends on
    // the radius. A sphere of radius 1 hits up to a distance of about 1.0005, while one of radius
    // 0 hits up to about 0.032. The sphere's own query against a triangle goes through
    // testTriangleSphere, so changing the number here leaves that direction as it is.
    return distSqPointTriangle(pos3(o), mTriangle) - o.r * o.r <= 0.001f;
}
// The intersection routines' crossing point and parameter are not wanted.
bool KxGeomTriangle::isHit(const linesegment& o) const {
    vector3 at;
    return intersectSegmentTriangle(o, &at, mTriangle);
}
bool KxGeomTriangle::isHit(const ray& o) const {
    vector3 at;
    float t = 0.0f;
    return intersectRayTriangle(o, &at, mTriangle, &t);
}
bool KxGeomTriangle::isHit(const line& o) const {
    vector3 at;
    float t = 0.0f;
    return intersectLineTriangle(o, &at, mTriangle, &t);
}
bool KxGeomTriangle::isHit(const vector3& p) const { return testTrianglePoint(mTriangle, p, true, 0.001f); }

bool KxGeomTriangle::isHitInfo(const capsule& o, KxHitInfo* info) const {
    return testTriangleCapsuleInfo(mTriangle, o, info, nullptr);
}
bool KxGeomTriangle::isHitInfo(const sphere& o, KxHitInfo* info) const {
    return testTriangleSphereInfo(mTriangle, o, info, nullptr);
}
bool KxGeomTriangle::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    // The routine needs somewhere to put a vector and two floats besides the records. They are of
    // no use to this caller and end with the call.
    vector3 n;
    float d0 = 0.0f, d1 = 0.0f;
    return testTriangleSegmentContact(mTriangle, o, &n, &d0, &d1, info, nullptr, 0);
}
bool KxGeomTriangle::isHitInfo(const ray& o, KxHitInfo* info) const {
    return testTriangleRayInfo(mTriangle, o, info, nullptr);
}
bool KxGeomTriangle::isHitInfo(const line& o, KxHitInfo* info) const {
    return testTriangleLineInfo(mTriangle, o, info, nullptr);
}
bool KxGeomTriangle::isHitInfo(const vector3& p, KxHitInfo* info) const {
    return testTrianglePointInfo(mTriangle, p, info);
}

// ---- cylinder

bool KxGeomCylinder::isHit(const triangle& o) const { return testCylinderTriangle(mCylinder, o); }
bool KxGeomCylinder::isHit(const Plane& o) const { return testCylinderPlane(mCylinder, o); }
bool KxGeomCylinder::isHit(const obb& o) const { return testCylinderOBB(mCylinder, o); }
bool KxGeomCylinder::isHit(const aabb& o) const { return testCylinderAABB(mCylinder, o); }
bool KxGeomCylinder::isHit(const capsule& o) const { return testCylinderCapsule(mCylinder, o); }
bool KxGeomCylinder::isHit(const sphere& o) const { return testCylinderSphere(mCylinder, o); }
bool KxGeomCylinder::isHit(const linesegment& o) const { return testCylinderSegment(mCylinder, o); }
bool KxGeomCylinder::isHit(const ray& o) const { return testCylinderRay(mCylinder, o); }
bool KxGeomCylinder::isHit(const line& o) const { return testCylinderLine(mCylinder, o); }
bool KxGeomCylinder::isHit(const vector3& p) const { return testCylinderPoint(mCylinder, p); }

// A contact at exactly the radius counts (inclusive).
bool KxGeomCylinder::isHitInfo(const capsule& o, KxHitInfo* info) const {
    // The capsule is first treated as its bare axis, and its thickness is taken off afterwards.
    // The return value of the segment test is ignored on purpose: the axis may miss the cylinder
    // while the capsule's side still reaches it. The step relies on the local record carrying the
    // separation in that case too.
    KxHitInfo local = freshHitInfo();
    testCylinderSegmentInfo(mCylinder, linesegment(o.p0, o.p1), &local, nullptr);
    const bool hit = o.r >= local.mSeparation;
    // The stored separation is that of the surfaces. An axis 0.5 away with radius 0.75 gives a hit
    // at -0.25, radius 0.5 gives a hit at 0, and radius 0.25 gives a miss at 0.25. Position and
    // normal are passed on as found for the axis; they are not moved by the radius.
    setHitInfo(info, local.mPos, local.mNormal, local.mSeparation - o.r, 0.0f, hit);
    return hit;
}
bool KxGeomCylinder::isHitInfo(const sphere& o, KxHitInfo* info) const {
    // The same reduction with the sphere's centre as the point. As above, the point test's own
    // answer does not matter, since a centre outside the cylinder can still be within the radius.
    KxHitInfo local = freshHitInfo();
    testCylinderPointInfo(mCylinder, pos3(o), &local);
    const bool hit = o.r >= local.mSeparation;
    setHitInfo(info, local.mPos, local.mNormal, local.mSeparation - o.r, 0.0f, hit);
    return hit;
}
bool KxGeomCylinder::isHitInfo(const linesegment& o, KxHitInfo* info) const {
    return testCylinderSegmentInfo(mCylinder, o, info, nullptr);
}
bool KxGeomCylinder::isHitInfo(const ray& o, KxHitInfo* info) const {
    return testCylinderRayInfo(mCylinder, o, info, nullptr);
}
bool KxGeomCylinder::isHitInfo(const line& o, KxHitInfo* info) const {
    return testCylinderLineInfo(mCylinder, o, info, nullptr);
}
bool KxGeomCylinder::isHitInfo(const vector3& p, KxHitInfo* info) const {
    // The test writes to a local record, so it has a valid target even when the caller passes
    // null. A caller's record is overwritten on a miss as well, so the return value has to be
    // checked before the contact is used.
    KxHitInfo local = freshHitInfo();
    const bool hit = testCylinderPointInfo(mCylinder, p, &local);
    if (info) *info = local;
    return hit;
}
