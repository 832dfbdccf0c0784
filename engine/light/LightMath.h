// Shared arithmetic of the lights, shadow regions and cube-map lights: the
// fades over editable ranges (which must never divide by a zero or negative
// difference), the spot's cone and bounding sphere, and the carriers.
#pragma once
#include "engine/app/cUnit.h"

#include <cmath>
#include <cstring>

namespace lightmath {

constexpr float kDegree = 3.14159265358979f / 180.0f;

// 1/d of an editable difference; a difference of 0 or less (or one whose
// reciprocal overflows) gives 0, so no register holds inf or NaN.
inline float safeInverse(float d) {
    if (!(d > 0.0f)) return 0.0f;
    const float r = 1.0f / d;
    return std::isfinite(r) ? r : 0.0f;
}

// The distance fade from start to end, clamped to [0, 1]; with end at or
// before start the fade is a hard edge (1 inside start, 0 beyond).
inline float distanceFade(float t, float start, float end) {
    if (t < start) return 1.0f;
    if (t > end) return 0.0f;
    const float k = safeInverse(end - start);
    if (k == 0.0f) return 0.0f;
    const float f = 1.0f - (t - start) * k;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// The soft edge of a cone for c = cos(angle off the axis): 0 outside the
// cone, fading from the inner cone (cone - spread) out; a spread of 0 or
// less is a hard edge.
inline float coneFade(float c, float cone, float spread) {
    const float outer = std::cos(cone * 0.5f * kDegree);
    if (outer > c) return 0.0f;
    const float inner = std::cos((cone - spread) * 0.5f * kDegree);
    if (!(c < inner)) return 1.0f;
    const float k = safeInverse(inner - outer);
    if (k == 0.0f) return 1.0f;
    const float f = 1.0f - (inner - c) * k;
    return f < 0.0f ? 0.0f : f;
}

// The sphere round a cone from p along unit d, range end; a cone of 180
// degrees or more has no finite sphere, and the range's sphere holds it.
inline sphere spotSphere(const vector3& p, const vector3& d, float end, float cone) {
    const float half = cone * 0.5f * kDegree;
    const float t = std::tan(half);
    const float r = end * std::sqrt(t * t + 0.25f);
    if (!std::isfinite(r) || !(half < 0.5f * 3.14159265358979f)) return {{p.x, p.y, p.z}, end};
    return {{p.x + d.x * end * 0.5f, p.y + d.y * end * 0.5f, p.z + d.z * end * 0.5f}, r};
}

inline void boxAround(aabb& box, const sphere& s) {
    box = {{s.pos.x - s.r, s.pos.y - s.r, s.pos.z - s.r, 0}, {s.pos.x + s.r, s.pos.y + s.r, s.pos.z + s.r, 0}};
}

// A carrier that is neither new nor active is let go.
template <class T>
inline void dropDead(T*& u) {
    if (!u) return;
    const uint32_t s = u->getBeFlag();
    if (s != cUnit::BE_NEW && s != cUnit::BE_ACTIVE) u = nullptr;
}

// The carrier as dropDead would leave it, without writing it.
template <class T>
inline T* living(T* u) {
    if (!u) return nullptr;
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE ? u : nullptr;
}

inline vector3 carryPoint(uCoord* parent, int32_t no, const vector3& p) {
    if (!parent) return {p.x, p.y, p.z, 0.0f};
    const vector3 r = transformPoint({p.x, p.y, p.z, 1.0f}, parent->getJointMatrix(no));
    return {r.x, r.y, r.z, 0.0f};
}

inline vector3 carryVector(uCoord* parent, int32_t no, const vector3& v) {
    if (!parent) return {v.x, v.y, v.z, 0.0f};
    const vector3 r = transformVector({v.x, v.y, v.z, 0.0f}, parent->getJointMatrix(no));
    return {r.x, r.y, r.z, 0.0f};
}

inline vector3 unitOrAsIs(const vector3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len < kNormaliseEpsilon ? vector3{v.x, v.y, v.z, 0.0f} : vector3{v.x / len, v.y / len, v.z / len, 0.0f};
}

// The capsule's box (the ends widened by r) and the sphere round the box.
inline void capsuleBounds(const vector3& a, const vector3& b, float r, aabb& box, sphere& s) {
    box = {{std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r, 0},
           {std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r, 0}};
    const float dx = box.maxpos.x - box.minpos.x, dy = box.maxpos.y - box.minpos.y, dz = box.maxpos.z - box.minpos.z;
    s = {{(box.minpos.x + box.maxpos.x) * 0.5f, (box.minpos.y + box.maxpos.y) * 0.5f,
          (box.minpos.z + box.maxpos.z) * 0.5f},
         0.5f * std::sqrt(dx * dx + dy * dy + dz * dz)};
}

// notify's offset: the address of a vector3 (null shifts nothing).
inline void addOffset(vector3& v, uintptr_t offset) {
    if (!offset) return;
    vector3 o;
    std::memcpy(&o, reinterpret_cast<const void*>(offset), sizeof o);
    v = {v.x + o.x, v.y + o.y, v.z + o.z, 0.0f};
}

} // namespace lightmath
