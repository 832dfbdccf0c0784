// Region codes of points against an aabb, the box features that bound a
// region, and the distances from lines, rays and segments to a box that
// measure only the features a region can reach.
//
// Region code: 1 x < min.x, 2 x > max.x, 4 y < min.y, 8 y > max.y,
// 16 z < min.z, 32 z > max.z (strict). One bit a face region, two bits an
// edge region, three bits a corner region, 0 inside.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

uint8_t getAABBRegionCode(const aabb& box, const vector3& p);
// One flag per box edge 0-11: code 0 selects all twelve, otherwise the four
// edges of the face on the side of each set bit.
void selectAABBEdges(uint8_t outFlags[12], uint32_t code);
// Edge 0-11 of the box; writes x, y, z of both end points.
bool getAABBEdge(linesegment* out, int edge, const aabb& box);
bool getAABBRegionFace(vector3* c0, vector3* c1, vector3* c2, vector3* c3, const aabb& box, uint32_t code);
bool getAABBRegionEdge(linesegment* out, const aabb& box, uint32_t code);
bool getAABBRegionCorner(vector3* out, const aabb& box, uint32_t code);
// The edges that bound the region's feature: 4, 1 or 3; 0 for a code that
// is no region.
int getAABBRegionEdges(linesegment out[4], const aabb& box, uint32_t code);
// Smallest squared distance from the line (ray) to the selected edges; the
// parameter of the first edge that reaches it. FLT_MAX when none is selected.
float distSqAABBLineMasked(uint32_t code, const aabb& box, const line& l, float* outT);
float distSqAABBRayMasked(uint32_t code, const aabb& box, const ray& r, float* outT);

// Squared distances to the box, 0 as soon as the shape enters it; the
// parameter of the closest point (the entry parameter when inside).
float distSqLineAABB(const line& l, float* outT, const aabb& box);
float distSqAABBRay(const aabb& box, const ray& r, float* outT);
float distSqAABBSegment(const aabb& box, const linesegment& s, float* outAlong);
