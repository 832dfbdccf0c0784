// Squared distances and closest points between points and segments. A
// segment's parameter is a distance along it from p0, never a fraction.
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
