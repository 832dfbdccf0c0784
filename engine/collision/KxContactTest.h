// Contact tests of spheres, capsules and boxes with hit records, and the
// oriented box contact. One record per solid shape, in parameter order:
// mPos on that shape, mNormal toward the other, mSeparation negative for a
// penetration. A line shape as second argument has no record; its
// parameter comes out through t (a distance from p0 for a segment).
// Records and outputs may be null.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

// The normal used when the point to push away lies on an axis: the
// reference axis x (y when the axis is nearly x) made perpendicular to it.
vector3 perpendicularFallback(const vector3& axis);

bool testSpherePointInfo(const sphere& s, const vector3& p, KxHitInfo* info);
// These three write mPos, mNormal and mSeparation only.
bool testSphereLineInfo(const sphere& s, const line& l, KxHitInfo* info, float* outT);
bool testSphereRayInfo(const sphere& s, const ray& r, KxHitInfo* info, float* outT);
bool testSphereSegmentInfo(const sphere& s, const linesegment& g, KxHitInfo* info, float* outDist);
bool testSphereSphereInfo(const sphere& a, const sphere& b, KxHitInfo* infoA, KxHitInfo* infoB);
bool testSphereAABBInfo(const sphere& s, const aabb& box, KxHitInfo* sphereInfo, KxHitInfo* boxInfo);
// Two-sided and strict: a sphere that only touches the plane does not hit.
bool testSpherePlaneInfo(const sphere& s, const Plane& plane, KxHitInfo* sphereInfo, KxHitInfo* planeInfo);

bool testCapsulePointInfo(const capsule& c, const vector3& p, KxHitInfo* info);
// Line and ray write mPos, mNormal and mSeparation only.
bool testCapsuleLineInfo(const capsule& c, const line& l, KxHitInfo* info, float* outT);
bool testCapsuleRayInfo(const capsule& c, const ray& r, KxHitInfo* info, float* outT);
bool testCapsuleSegmentInfo(const capsule& c, const linesegment& g, KxHitInfo* info, float* outDist);
bool testCapsuleSphereInfo(const capsule& c, const sphere& s, KxHitInfo* capsuleInfo, KxHitInfo* sphereInfo);
bool testCapsuleCapsuleInfo(const capsule& a, const capsule& b, KxHitInfo* infoA, KxHitInfo* infoB);
bool testCapsulePlaneInfo(const capsule& c, const Plane& plane, KxHitInfo* capsuleInfo, KxHitInfo* planeInfo);

// True when the point lies in the box (the record is then left alone);
// otherwise the record describes the nearest box point.
bool closestAABBPointInfo(KxHitInfo* info, const vector3& p, const aabb& box);
// Inside: the nearest face, ties to the higher axis.
bool testAABBPointInfo(const aabb& box, const vector3& p, KxHitInfo* info);
bool testAABBLineInfo(const aabb& box, const line& l, KxHitInfo* info, float* outT);
bool testAABBRayInfo(const aabb& box, const ray& r, KxHitInfo* info, float* outT);
// A segment in the box leaves through a face or an edge, whichever push is
// shorter.
bool testAABBSegmentInfo(const aabb& box, const linesegment& g, KxHitInfo* info, float* outDist);
bool testAABBCapsuleInfo(const aabb& box, const capsule& c, KxHitInfo* boxInfo, KxHitInfo* capsuleInfo);

// The same in the box's frame; records come back to world space.
bool testOBBPointInfo(const obb& box, const vector3& p, KxHitInfo* info);
bool testOBBLineInfo(const obb& box, const line& l, KxHitInfo* info, float* outT);
bool testOBBRayInfo(const obb& box, const ray& r, KxHitInfo* info, float* outT);
bool testOBBSegmentInfo(const obb& box, const linesegment& g, KxHitInfo* info, float* outDist);
bool testOBBSphereInfo(const obb& box, const sphere& s, KxHitInfo* boxInfo, KxHitInfo* sphereInfo);
bool testOBBCapsuleInfo(const obb& box, const capsule& c, KxHitInfo* boxInfo, KxHitInfo* capsuleInfo);

// Separating axes of two boxes (three face axes of each, nine edge axes).
// Both records are required and get mHit 0 first. Boolean mode
// (earlyExit, !wantContact) stops at the first separating group and leaves
// the records otherwise alone; contact mode (!earlyExit, wantContact)
// writes both records, for separated boxes with their closest features.
bool collideOBBOBB(const obb& a, const obb& b, KxHitInfo* infoA, KxHitInfo* infoB, bool earlyExit, bool wantContact);
bool testOBBOBBInfo(const obb& a, const obb& b, KxHitInfo* infoA, KxHitInfo* infoB);
bool testAABBAABBInfo(const aabb& a, const aabb& b, KxHitInfo* infoA, KxHitInfo* infoB);
bool testAABBOBBInfo(const aabb& a, const obb& b, KxHitInfo* infoA, KxHitInfo* infoB);

// The box as an obb: identity axes, centre with w 1, half sizes.
obb obbFromAABB(const aabb& box);
