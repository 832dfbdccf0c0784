// Cuts by a plane: a segment through a disc, the cross-section of an
// oriented box, and one pass of convex polygon clipping.
#pragma once
#include "engine/core/KxMath.h"

// True when the segment crosses the plane (testSegmentPlane with tolerance)
// strictly within radius of centre. outDist is the distance along the
// segment to the crossing; outPoint is the segment point there, written in
// both outcomes.
bool intersectSegmentDisc(const Plane& plane, const linesegment& s, float* outDist, const vector3& centre,
                          float radius, vector3* outPoint, float tolerance);
bool testDiscSegment(const vector3& centre, const linesegment& s, const Plane& plane, float radius);

// The segments in which the plane cuts the box's faces, at most one per
// face; out needs room for 6. Returns their count.
int sliceOBBWithPlane(const obb& box, const Plane& plane, linesegment out[6]);

// The part of a convex polygon on the front side of the plane, starting
// with the last input vertex. The outputs need room for two entries per
// input vertex. True when at least one vertex is left.
bool clipPolygonByPlane(const vector3* vertices, int count, const Plane& plane, vector3* outVertices,
                        float* outDistances, int* outCount);
