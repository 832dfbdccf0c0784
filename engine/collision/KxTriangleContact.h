// Plane and triangle tests with hit records: points, line shapes, spheres
// and capsules. The triangle's (plane's) record comes first; its normal
// points toward the other shape, for a penetration the way the other shape
// leaves. Distances along a segment are lengths from p0. Records and
// distance outputs may be null unless noted.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

// True when the point lies within 0.001 of the plane.
bool testPlanePointInfo(const vector3& p, KxHitInfo* info, const Plane& plane);

// outD0 and outD1 (required): the plane distances of p0 and p1. Mode 0
// reports the shortest push of a crossing segment; mode 1 the depth of the
// end below the plane.
bool testPlaneSegmentInfo(const Plane& plane, const linesegment& s, float* outD0, float* outD1, KxHitInfo* info,
                          float* outDist, int mode);

bool testTrianglePointInfo(const triangle& t, const vector3& p, KxHitInfo* info);
// The distance along the line is also written to the record's mRayDist.
bool testTriangleLineInfo(const triangle& t, const line& l, KxHitInfo* info, float* outT);
bool testTriangleRayInfo(const triangle& t, const ray& r, KxHitInfo* info, float* outT);
bool testTriangleSegmentInfo(const triangle& t, const linesegment& s, KxHitInfo* info, float* outDist);
bool testTriangleSphereInfo(const triangle& t, const sphere& s, KxHitInfo* triangleInfo, KxHitInfo* sphereInfo);
bool testTriangleCapsuleInfo(const triangle& t, const capsule& c, KxHitInfo* triangleInfo, KxHitInfo* capsuleInfo);

// The contact of a segment with a triangle, which the line, segment and
// capsule tests share. outNormal, outD0 and outD1 (required) receive the
// triangle's normal and the signed plane distances of the ends. A crossing
// takes its least push, off the plane or sideways past an edge, whatever
// the mode.
bool testTriangleSegmentContact(const triangle& t, const linesegment& s, vector3* outNormal, float* outD0,
                                float* outD1, KxHitInfo* info, float* outDist, int mode);
