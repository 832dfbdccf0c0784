// Triangle tests against points, line shapes, spheres, capsules, boxes and
// other triangles, and squared distances from points and segments. Corners
// wind counter-clockwise about the normal (p1 - p0) x (p2 - p0). A triangle
// without area (KxGeometryUtil.h) measures and tests as its three edges.
#pragma once
#include "engine/core/KxMath.h"

// The triangle's point overload passes checkPlane with tolerance 0.001.
bool testTrianglePoint(const triangle& t, const vector3& q, bool checkPlane, float planeTolerance);

// Crossing point and parameter (both required).
bool intersectLineTriangle(const line& l, vector3* outPoint, const triangle& t, float* outT);
bool intersectRayTriangle(const ray& r, vector3* outPoint, const triangle& t, float* outT);
bool intersectSegmentTriangle(const linesegment& s, vector3* outPoint, const triangle& t);

bool testTriangleLine(const triangle& t, const line& l);
bool testTriangleRay(const triangle& t, const ray& r);
bool testTriangleSegment(const triangle& t, const linesegment& s);
bool testTriangleSphere(const triangle& t, const sphere& s);
bool testTriangleCapsule(const triangle& t, const capsule& c);
bool testTriangleAABB(const triangle& t, const aabb& box);
bool testTriangleOBB(const triangle& t, const obb& box);
bool testTriangleTriangle(const triangle& a, const triangle& b);

float distSqPointTriangle(const vector3& q, const triangle& t);
// outAlong (optional): the distance along the segment of its closest point.
float distSqTriangleSegment(const triangle& t, const linesegment& s, float* outAlong);
