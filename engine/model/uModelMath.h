// Quaternion and matrix arithmetic of the joints and the motion layers.
// Quaternions are (x, y, z, w); matrices are row-vector style (p x M).
#pragma once
#include "engine/core/KxMath.h"
#include "engine/core/KxMatrixOps.h"

#include <cmath>

namespace qmath {

constexpr float kLengthEpsilon = 1.1920929e-7f;   // 2^-23
constexpr quaternion kIdentityQuat = {0.0f, 0.0f, 0.0f, 1.0f};

inline vector3 make(float x, float y, float z) { return {x, y, z, 0.0f}; }
inline vector3 add(const vector3& a, const vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline vector3 sub(const vector3& a, const vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline vector3 scale(const vector3& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline vector3 mulc(const vector3& a, const vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, 0.0f}; }
inline float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(const vector3& a) { return std::sqrt(dot(a, a)); }
inline vector3 lerp(const vector3& a, const vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

inline float dot4(const quaternion& a, const quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// a·b: w = aw bw - a.b, vector = aw b + bw a + a x b.
inline quaternion mul(const quaternion& a, const quaternion& b) {
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}
// Zero for a zero-length quaternion.
inline quaternion inverse(const quaternion& q) {
    const float n = dot4(q, q);
    if (n == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float r = 1.0f / n;
    return {-q.x * r, -q.y * r, -q.z * r, q.w * r};
}
// Unchanged when it has no length.
inline quaternion normalise(const quaternion& q) {
    const float n = std::sqrt(dot4(q, q));
    if (!(n > 0.0f)) return q;
    const float r = 1.0f / n;
    return {q.x * r, q.y * r, q.z * r, q.w * r};
}
inline quaternion nlerp(const quaternion& a, const quaternion& b, float t) {
    const float s = dot4(a, b) < 0.0f ? -1.0f : 1.0f;
    return normalise({a.x + t * (s * b.x - a.x), a.y + t * (s * b.y - a.y), a.z + t * (s * b.z - a.z),
                      a.w + t * (s * b.w - a.w)});
}
// q·v·q*, what the rotation matrix of q does to a row vector.
inline vector3 rotate(const quaternion& q, const vector3& v) {
    const quaternion p = {v.x, v.y, v.z, 0.0f};
    const quaternion c = {-q.x, -q.y, -q.z, q.w};
    const quaternion r = mul(mul(q, p), c);
    return {r.x, r.y, r.z, 0.0f};
}

// Rows 0-2 of R(q); row 3 untouched.
inline void rotationRows(matrix44& m, const quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + w * z);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[0][3] = 0.0f;
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[1][3] = 0.0f;
    m.m[2][0] = 2.0f * (x * z + w * y);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m.m[2][3] = 0.0f;
}

// The rotation of a 3x3 part by the trace method, its sign as it falls.
inline quaternion fromRotation(const matrix44& m) { return quaternionByTrace(m); }

// L(q, t): R(q) with row 3 = (t, 1).
inline matrix44 localMatrix(const quaternion& q, const vector3& t) {
    matrix44 m;
    rotationRows(m, q);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
    return m;
}

inline float rowLength4(const float (&row)[4]) {
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
}

} // namespace qmath
