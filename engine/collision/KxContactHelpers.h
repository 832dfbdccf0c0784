// Small helpers the contact, overlap, cast and cylinder tests share.
#pragma once
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

namespace kxcontact {

using namespace kxv;

inline void put(float* out, float v) {
    if (out) *out = v;
}

inline vector3 pos3(const sphere& s) { return make(s.pos.x, s.pos.y, s.pos.z); }
inline vector3 along(const vector3& from, const vector3& dir, float t) { return add(from, scale(dir, t)); }
inline vector3 neg(const vector3& v) { return scale(v, -1.0f); }

// v / |v|, or v itself when shorter than FLT_EPSILON.
inline vector3 unitGuarded(const vector3& v) {
    const float len = floatSqrt(lengthSq(v));
    if (len < FLT_EPSILON) return make(v.x, v.y, v.z);
    return scale(v, 1.0f / len);
}

// Box frame of an obb: the inverse of its placement and its extent as a box
// about the origin.
struct Frame {
    matrix44 inv;
    aabb local;
};

inline Frame frameOf(const obb& box) {
    Frame f;
    inverseMatrix44(box.coord, &f.inv);
    f.local = {make(-box.extent.x, -box.extent.y, -box.extent.z), make(box.extent.x, box.extent.y, box.extent.z)};
    return f;
}

} // namespace kxcontact
