// Squared distances and closest points between points, lines, rays,
// segments and boxes. A line's or ray's dir is a unit vector and its
// parameter is in units of dir; a segment's parameter is a distance along it
// from p0, never a fraction. Out-parameters may be null unless noted.
// Directions within 1 - c*c <= 0.001 of each other count as parallel.
#pragma once
#include "engine/core/KxMath.h"

// Squared distance from p to the segment; *outAlong (required) receives the
// distance along the segment of the closest point, in [0, |p1 - p0|].
float distSqPointSegment(const vector3& p, const linesegment& segment, float* outAlong);

// The same with the arguments swapped; outAlong may be null.
float distSqSegmentPoint(const linesegment& segment, const vector3& p, float* outAlong);

// The same, also giving the closest point and the offset p - closest point
// (all three outputs required).
float closestPointPointSegment(const vector3& p, const linesegment& segment, vector3* outClosest, vector3* outOffset,
                               float* outAlong);

float distSqPointLine(const vector3& p, const line& l, float* outT);
float distSqPointRay(const vector3& p, const ray& r, float* outT);   // t clamped at 0
float distSqLineLine(const line& a, const line& b, float* outTA, float* outTB);
float distSqLineRay(const line& l, const ray& r, float* outTLine, float* outTRay);
float distSqRayRay(const ray& a, const ray& b, float* outTA);
float distSqSegmentLine(const linesegment& s, const line& l, float* outAlong, float* outTLine);
float distSqRaySegment(const ray& r, const linesegment& s, float* outTRay, float* outAlong);
float distSqSegmentSegment(const linesegment& a, const linesegment& b, float* outAlongA, float* outAlongB);

// The box point nearest p (required) and its squared distance.
float closestPointAABBPoint(const aabb& box, const vector3& p, vector3* outClosest);
float distSqAABBPoint(const aabb& box, const vector3& p);
// The same in the frame of an oriented box; the distance is measured in the
// box frame (the world distance when the axes are unit).
float closestPointOBBPoint(const obb& box, const vector3& p, vector3* outClosest);
inline float distSqAABBPointClosest(const aabb& box, const vector3& p, vector3* outClosest) {
    return closestPointAABBPoint(box, p, outClosest);
}
inline float distSqOBBPointClosest(const obb& box, const vector3& p, vector3* outClosest) {
    return closestPointOBBPoint(box, p, outClosest);
}
