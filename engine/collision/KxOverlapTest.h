// Overlap tests without contact output: points, segments, planes, spheres,
// capsules and boxes. Touching shapes overlap. A capsule whose axis is
// shorter than the degenerate length is its end sphere. Sphere and capsule
// against a plane are one-sided: anything behind the plane overlaps it.
#pragma once
#include "engine/core/KxMath.h"

bool testSegmentPoint(const linesegment& s, const vector3& p);
bool testSegmentSegment(const linesegment& a, const linesegment& b);

bool testSpherePoint(const sphere& s, const vector3& p);
bool testSphereSegment(const sphere& s, const linesegment& g);
bool testSphereSphere(const sphere& a, const sphere& b);
// The radius is scaled by the box frame's largest axis scale.
bool testSphereOBB(const sphere& s, const obb& box);
bool testSpherePlane(const sphere& s, const Plane& plane);

bool testCapsulePoint(const capsule& c, const vector3& p);
bool testCapsuleLine(const capsule& c, const line& l);
bool testCapsuleRay(const capsule& c, const ray& r);
bool testCapsuleSegment(const capsule& c, const linesegment& g);
bool testCapsuleSphere(const capsule& c, const sphere& s);
bool testCapsuleCapsule(const capsule& a, const capsule& b);
bool testCapsuleAABB(const capsule& c, const aabb& box);
bool testCapsuleOBB(const capsule& c, const obb& box);
bool testCapsulePlane(const capsule& c, const Plane& plane);

bool testAABBRay(const aabb& box, const ray& r);
bool testAABBSegment(const aabb& box, const linesegment& g);
bool testAABBSphere(const aabb& box, const sphere& s);
bool testAABBOBB(const aabb& a, const obb& b);

bool testOBBPoint(const obb& box, const vector3& p);
bool testOBBLine(const obb& box, const line& l);
bool testOBBRay(const obb& box, const ray& r);
bool testOBBSegment(const obb& box, const linesegment& g);
// Radius unchanged in the box frame (equal to testSphereOBB for unit axes).
bool testOBBSphere(const obb& box, const sphere& s);
bool testOBBCapsule(const obb& box, const capsule& c);
bool testOBBAABB(const obb& a, const aabb& b);
bool testOBBOBB(const obb& a, const obb& b);
