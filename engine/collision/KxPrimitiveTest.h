// The lowest free tests: slab tests of line shapes against boxes, plane
// crossings and casts, the two-sided box-plane overlap and the region of a
// point against a triangle by the signs of its barycentric weights. Record
// and distance pointers may be null unless noted.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

struct KxHitInfo;

// The distance along the segment to its plane crossing (required; FLT_MAX
// when parallel); true when it lies in [0, |p1 - p0|] within tolerance on
// the squared distance. A degenerate segment is its p0: true with 0 when
// (n.p0 + dist)^2 <= tolerance.
bool testSegmentPlane(const linesegment& s, const Plane& plane, float* outDist, float tolerance);

// Slab tests; the entry parameter (negative from inside) when given.
bool testLineAABB(const line& l, const aabb& box, float* outT);
bool testRayAABB(const ray& r, const aabb& box, float* outT);
bool testSegmentAABB(const linesegment& s, const aabb& box, float* outDist);

// Two-sided: true when the box straddles or touches the plane.
bool testOBBPlane(const obb& box, const Plane& plane);
bool testAABBPlane(const aabb& box, const Plane& plane);

// Face by face; the record's normal points back into the box from the face
// hit (the exit face when the ray starts inside).
bool castRayAABB(const ray& r, const aabb& box, KxHitInfo* info, float* outDist);
bool castRayPlane(const ray& r, const Plane& plane, KxHitInfo* info, float* outDist);
bool castSegmentPlane(const linesegment& s, const Plane& plane, float* outDist, KxHitInfo* segmentInfo,
                      KxHitInfo* planeInfo);

// Region code: 4 when u < 0, plus 2 when v < 0, plus 1 when w < 0 (weights
// of p0, p1, p2); 0 inside, 1 beyond p0-p1, 2 beyond p0-p2, 4 beyond p1-p2,
// 3, 5, 6 the corners p0, p1, p2.
uint32_t getTriangleBarycentric(const triangle& t, const vector3& p, float* outU, float* outV, float* outW);
// The same code without a division.
uint32_t getTrianglePointRegion(const triangle& t, const vector3& p);
