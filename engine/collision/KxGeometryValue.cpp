// Copies of the geometry values that write 0 into every w word.
#include "engine/core/KxMath.h"

namespace {
// Copies values field by field, passing the plain vectors through withW0 so that a stray w in the
// source does not spread.
inline vector3 withW0(const vector3& v) { return {v.x, v.y, v.z, 0.0f}; }
} // namespace

void triangle::copy(const triangle& src) {
    p0 = withW0(src.p0);
    p1 = withW0(src.p1);
    p2 = withW0(src.p2);
}

void obb::copy(const obb& src) {
    coord = src.coord;
    extent = withW0(src.extent);
}

// Takes all twelve elements unchanged, fourth column included.
void float3x4::copy(const float3x4& src) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = src.m[r][c];
}

// Edges, lengths and axes come along, so the copy needs no updateEdges.
void rect3d_collision::copy(const rect3d_collision& src) {
    c0 = withW0(src.c0);
    c1 = withW0(src.c1);
    c2 = withW0(src.c2);
    c3 = withW0(src.c3);
    plane = src.plane;
    e1 = withW0(src.e1);
    e2 = withW0(src.e2);
    len1 = src.len1;
    len2 = src.len2;
    axis1 = withW0(src.axis1);
    axis2 = withW0(src.axis2);
}
