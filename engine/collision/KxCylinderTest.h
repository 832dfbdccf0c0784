// Cylinder tests: a solid cylinder with flat caps against points, line
// shapes, spheres, capsules, boxes, planes and triangles, and the contact
// records against points and line shapes. A cylinder whose axis is shorter
// than the degenerate length is tested as the sphere (p0, r).
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

bool testCylinderPoint(const cylinder& c, const vector3& p);
bool testCylinderLine(const cylinder& c, const line& l);
bool testCylinderRay(const cylinder& c, const ray& r);
bool testCylinderSegment(const cylinder& c, const linesegment& s);
bool testCylinderSphere(const cylinder& c, const sphere& s);
bool testCylinderCapsule(const cylinder& c, const capsule& k);
bool testCylinderAABB(const cylinder& c, const aabb& box);
bool testCylinderOBB(const cylinder& c, const obb& box);
bool testCylinderPlane(const cylinder& c, const Plane& plane);
bool testCylinderTriangle(const cylinder& c, const triangle& t);
// The sphere against the disc of the radius about centre, perpendicular to
// the axis vector.
bool testDiscSphere(const vector3& axis, const sphere& s, const vector3& centre, float radius);

// The record is the cylinder's: mPos on its surface, mNormal toward the
// other shape (for a penetration the way out), mSeparation negative inside.
// The line shapes give the parameter of the contact along them.
bool testCylinderPointInfo(const cylinder& c, const vector3& p, KxHitInfo* info);
bool testCylinderLineInfo(const cylinder& c, const line& l, KxHitInfo* info, float* outT);
bool testCylinderRayInfo(const cylinder& c, const ray& r, KxHitInfo* info, float* outT);
bool testCylinderSegmentInfo(const cylinder& c, const linesegment& s, KxHitInfo* info, float* outDist);
