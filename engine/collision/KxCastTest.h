// Casts of lines, rays and segments: the first hit on a sphere, capsule,
// box, plane, triangle or disc. Normals point from the record's shape
// toward the other at the hit; distances are lengths from the line shape's
// start. A line reports its entry also behind its origin (a negative
// distance); a ray starting inside reports its exit; a segment starting
// inside reports its exit, or p1 when it lies wholly inside. Records and
// distance outputs may be null unless noted.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

bool castLineSphere(const line& l, const sphere& s, KxHitInfo* lineInfo, float* outDist);
bool castLineCapsule(const line& l, const capsule& c, KxHitInfo* lineInfo);
bool castRaySphere(const ray& r, const sphere& s, KxHitInfo* rayInfo, KxHitInfo* sphereInfo, float* outDist);
// The entry (or, with exit, the exit) root of the ray's line; no sign test.
// The record's normal points out of the sphere; its mHit is left alone.
bool castRaySphereRoot(const ray& r, const sphere& s, bool exit, float* outDist, KxHitInfo* info);
bool castRayCapsule(const ray& r, const capsule& c, float* outDist, KxHitInfo* rayInfo);
bool castSegmentSphere(const linesegment& g, const sphere& s, float* outDist, KxHitInfo* segmentInfo,
                       KxHitInfo* sphereInfo);
bool castSegmentCapsule(const linesegment& g, const capsule& c, float* outDist, KxHitInfo* segmentInfo,
                        KxHitInfo* capsuleInfo);

bool castLineAABB(const line& l, const aabb& box, KxHitInfo* lineInfo);
bool castSegmentAABB(const linesegment& g, const aabb& box, float* outDist, KxHitInfo* segmentInfo,
                     KxHitInfo* boxInfo);
bool castRayOBB(const ray& r, const obb& box, KxHitInfo* rayInfo);
// The ray against a box by slabs: true when it meets the box, also from
// inside it. The point written (and *outT) is at the slab entry, which lies
// behind the origin (a negative t) when the origin is inside: on a ray from
// inside, the crossing on the side it comes from.
bool castAABBRayInfo(const aabb& box, const ray& r, KxHitInfo* info, float* outT);
bool castOBBRayInfo(const obb& box, const ray& r, KxHitInfo* info, float* outT);
bool castLineOBB(const line& l, const obb& box, KxHitInfo* lineInfo);
bool castSegmentOBB(const linesegment& g, const obb& box, float* outDist, KxHitInfo* segmentInfo,
                    KxHitInfo* boxInfo);
bool castLinePlane(const line& l, const Plane& plane, KxHitInfo* lineInfo);
// A crossing of the plane outside the triangle leaves the crossing in the
// record, with mHit false.
bool castLineTriangle(const line& l, const triangle& t, KxHitInfo* lineInfo);
bool castRayTriangle(const ray& r, const triangle& t, KxHitInfo* rayInfo);
bool castTriangleRayInfo(const triangle& t, const ray& r, KxHitInfo* info, float* outT);
bool castSegmentTriangle(const linesegment& g, const triangle& t, float* outDist, KxHitInfo* segmentInfo,
                         KxHitInfo* triangleInfo);

// The line shape against a disc in the plane (t and point required, written
// in every case); true when it crosses strictly within the radius.
bool testDiscLine(const Plane& plane, float* outT, vector3* outPoint, const vector3& centre, const line& l,
                  float radius);
bool testDiscRay(const Plane& plane, float* outT, vector3* outPoint, const vector3& centre, const ray& r,
                 float radius);
