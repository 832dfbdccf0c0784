// Closest features of triangles that may be degenerate (slivers, segments,
// points): the GJK and EPA solvers build such faces themselves.
#pragma once
#include "engine/core/KxMath.h"

struct KxHitInfo;

// The triangle's point nearest p and its distance, into the record. For a
// collapsed or sliver triangle mNormal points from p toward the triangle
// and mHit is left as it was.
void closestTrianglePointInfo(const triangle& t, const vector3& p, KxHitInfo* info);

// True when the triangles touch (closest distance below FLT_EPSILON). The
// records (either may be null) get the closest point on their own triangle
// and the direction toward the other.
bool closestTriangleTriangleInfo(const triangle& a, const triangle& b, KxHitInfo* infoA, KxHitInfo* infoB);

// True when the triangle is too thin or too large for the face test: an
// edge of 500000 or more or below FLT_EPSILON, the first two edges
// parallel, or a vanishing area.
bool isSliverTriangle(const triangle& t);
