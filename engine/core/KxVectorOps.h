// Small vector3 arithmetic shared by the math and geometry sources. Every
// vector3 produced here has w = 0.
#pragma once
#include "engine/core/KxMath.h"

namespace kxv {

inline vector3 make(float x, float y, float z) { return {x, y, z, 0.0f}; }
inline vector3 add(const vector3& a, const vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline vector3 sub(const vector3& a, const vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline vector3 scale(const vector3& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float lengthSq(const vector3& a) { return dot(a, a); }
inline vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// a / |a|, or a itself when |a| is below kNormaliseEpsilon.
inline vector3 unit(const vector3& a) {
    const float len = floatSqrt(lengthSq(a));
    if (len < kNormaliseEpsilon) return make(a.x, a.y, a.z);
    return scale(a, 1.0f / len);
}

} // namespace kxv
