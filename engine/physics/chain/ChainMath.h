// The chain kernels' arithmetic: single-precision vector4 operations (w
// kept 0), the shortest-arc rotation, the slerp towards the identity, the
// rotation of Euler angles in the limits' order and the row-vector
// products on matrix rows. Shared by every chain simulation.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/physics/chain/ChainRecords.h"

#include <cmath>

namespace nChain {

inline vector4 v4(float x, float y, float z) { return {x, y, z, 0.0f}; }
inline vector4 add(const vector4& a, const vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline vector4 sub(const vector4& a, const vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline vector4 mul(const vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline float dot(const vector4& a, const vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float lengthSq(const vector4& a) { return dot(a, a); }
inline float length(const vector4& a) { return std::sqrt(lengthSq(a)); }
inline vector4 cross(const vector4& a, const vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// False (out untouched) when a has no usable length.
inline bool normalise(const vector4& a, vector4& out) {
    const float l = length(a);
    if (!(l >= kEpsilon)) return false;
    out = mul(a, 1.0f / l);
    return true;
}

inline vector4 row(const matrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }
inline vector4 translation(const matrix44& m) { return row(m, 3); }
inline void setRow(matrix44& m, int r, const vector4& v, float w) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = w;
}
// v.x row 0 + v.y row 1 + v.z row 2: a direction carried into the rows' axes.
inline vector4 alongRows(const vector4& v, const matrix44& m) {
    return add(add(mul(row(m, 0), v.x), mul(row(m, 1), v.y)), mul(row(m, 2), v.z));
}
// Length of a matrix row over its four components.
inline float rowLength4(const matrix44& m, int r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] + m.m[r][3] * m.m[r][3]);
}
inline bool isFinite(const vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr quaternion kIdentityQuat = {0.0f, 0.0f, 0.0f, 1.0f};

// The shortest-arc rotation from unit a to unit b; beyond -0.999 a half
// turn about an axis perpendicular to a.
inline quaternion shortestArc(const vector4& a, const vector4& b) {
    const float c = dot(a, b);
    if (c >= -0.999f) {
        const float s = std::sqrt((c + 1.0f) * 2.0f);
        const vector4 v = mul(cross(a, b), 1.0f / s);
        return {v.x, v.y, v.z, s * 0.5f};
    }
    vector4 t = std::fabs(a.x) < 0.01f ? v4(1, 0, 0) : std::fabs(a.y) < 0.01f ? v4(0, 1, 0) : v4(0, 0, 1);
    vector4 n;
    if (!normalise(cross(a, t), n)) n = t;   // a of no length: any axis turns it
    // The half angle pi/2 in double precision: sin is 1, cos about 6e-17.
    const double half = 1.5707963705062866;
    const float s = float(std::sin(half)), w = float(std::cos(half));
    return {n.x * s, n.y * s, n.z * s, w};
}

// Rows 0-2 of R(q) (row-vector convention), row 3 (0, 0, 0, 1).
inline matrix44 rotationMatrix(const quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    matrix44 m;
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + z * w);
    m.m[0][2] = 2.0f * (x * z - y * w);
    m.m[0][3] = 0.0f;
    m.m[1][0] = 2.0f * (x * y - z * w);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + x * w);
    m.m[1][3] = 0.0f;
    m.m[2][0] = 2.0f * (x * z + y * w);
    m.m[2][1] = 2.0f * (y * z - x * w);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m.m[2][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

// Slerp of q towards the identity by b: b 0 gives q, 1 the identity.
quaternion slerpToIdentity(const quaternion& q, float b);
// Rz(z) x Rx(x) x Ry(y) for row vectors; getEulerZXY undoes it.
matrix44 eulerZXY(float x, float y, float z);
// The whole 4x4 product a x b.
matrix44 mul44(const matrix44& a, const matrix44& b);

} // namespace nChain
