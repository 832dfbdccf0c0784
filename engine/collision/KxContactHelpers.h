// Small helpers the contact, overlap, cast and cylinder tests share.
#pragma once
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

namespace kxcontact {

using namespace kxv;

// |n.d| below which a line runs along a plane; barycentric slack of a point
// in a triangle; distance at which two planes or points coincide.
constexpr float kPlaneParallel = 1e-5f;
constexpr float kInTriangle = 0.01f;
constexpr float kCoincide = 0.001f;

// A copy with w cleared.
inline vector3 w0(const vector3& v) { return make(v.x, v.y, v.z); }

// a + along * unit(b - a): the point at a distance along a segment.
inline vector3 pointAlong(const vector3& a, const vector3& b, float alongDist) {
    const vector3 d = sub(b, a);
    const float len = floatSqrt(lengthSq(d));
    if (len < FLT_EPSILON) return make(a.x, a.y, a.z);
    return add(a, scale(d, alongDist / len));
}

inline capsule capsuleOf(const vector3& a, const vector3& b, float r) {
    capsule c;
    c.p0 = make(a.x, a.y, a.z);
    c.p1 = make(b.x, b.y, b.z);
    c.r = r;
    return c;
}

// The source of a copy or transform must be of the destination's class;
// anything else is left alone rather than read past its end.
template <class T, class Geometry>
const T* sameClass(const Geometry& source) {
    return source.isKindOf(&T::DTI) ? static_cast<const T*>(&source) : nullptr;
}

inline void put(float* out, float v) {
    if (out) *out = v;
}

inline float axisOf(const vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline vector3 normalOf(const Plane& pl) { return make(pl.normal.x, pl.normal.y, pl.normal.z); }
inline sphere sphereAt(const vector3& c, float r) { return {{c.x, c.y, c.z}, r}; }

inline bool insideAABB(const aabb& box, const vector3& p) {
    return p.x >= box.minpos.x && p.x <= box.maxpos.x && p.y >= box.minpos.y && p.y <= box.maxpos.y &&
           p.z >= box.minpos.z && p.z <= box.maxpos.z;
}

// A capsule's end sphere at p0; whether its segment is degenerate.
inline sphere endSphere(const capsule& c) { return {{c.p0.x, c.p0.y, c.p0.z}, c.r}; }
inline sphere startSphere(const capsule& c) { return endSphere(c); }
inline bool degenerate(const capsule& c) { return isDegenerateSegment(c.p0, c.p1); }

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
