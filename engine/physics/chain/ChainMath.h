// The chain kernels' arithmetic: single-precision vector3 operations (w
// kept 0), the shortest-arc rotation, the slerp towards the identity, the
// rotation of Euler angles in the limits' order and the row-vector
// products on matrix rows. Shared by every chain simulation.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/core/KxVectorOps.h"
#include "engine/model/uModelMath.h"
#include "engine/physics/chain/ChainRecords.h"

#include <cmath>

namespace nChain {

using kxv::add;
using kxv::cross;
using kxv::dot;
using kxv::lengthSq;
using kxv::make;
using kxv::sub;
inline vector3 mul(const vector3& a, float s) { return kxv::scale(a, s); }
inline float length(const vector3& a) { return std::sqrt(lengthSq(a)); }
// False (out untouched) when a has no usable length.
inline bool normalise(const vector3& a, vector3& out) {
    const float l = length(a);
    if (!(l >= kEpsilon)) return false;
    out = mul(a, 1.0f / l);
    return true;
}

inline vector3 row(const matrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }
inline vector3 translation(const matrix44& m) { return row(m, 3); }
inline void setRow(matrix44& m, int r, const vector3& v, float w) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = w;
}
// v.x row 0 + v.y row 1 + v.z row 2: a direction carried into the rows' axes.
inline vector3 alongRows(const vector3& v, const matrix44& m) {
    return add(add(mul(row(m, 0), v.x), mul(row(m, 1), v.y)), mul(row(m, 2), v.z));
}
// Length of a matrix row over its four components.
inline float rowLength4(const matrix44& m, int r) { return qmath::rowLength4(m.m[r]); }
// Row lengths as divisors: a row scaled to nothing counts as length 1.
inline float divisorRow(const matrix44& m, int r) {
    const float l = rowLength4(m, r);
    return l >= kEpsilon ? l : 1.0f;
}
inline bool isFinite(const vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr quaternion kIdentityQuat = {0.0f, 0.0f, 0.0f, 1.0f};

// The shortest-arc rotation from unit a to unit b; beyond -0.999 a half
// turn about an axis perpendicular to a.
inline quaternion shortestArc(const vector3& a, const vector3& b) {
    const float c = dot(a, b);
    if (c >= -0.999f) {
        const float s = std::sqrt((c + 1.0f) * 2.0f);
        const vector3 v = mul(cross(a, b), 1.0f / s);
        return {v.x, v.y, v.z, s * 0.5f};
    }
    vector3 t = std::fabs(a.x) < 0.01f ? make(1, 0, 0) : std::fabs(a.y) < 0.01f ? make(0, 1, 0) : make(0, 0, 1);
    vector3 n;
    if (!normalise(cross(a, t), n)) n = t;   // a of no length: any axis turns it
    // The half angle pi/2 in double precision: sin is 1, cos about 6e-17.
    const double half = 1.5707963705062866;
    const float s = float(std::sin(half)), w = float(std::cos(half));
    return {n.x * s, n.y * s, n.z * s, w};
}

// Rows 0-2 of R(q) (row-vector convention), row 3 (0, 0, 0, 1).
inline matrix44 rotationMatrix(const quaternion& q) {
    matrix44 m;
    qmath::rotationRows(m, q);
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

// Slerp of q towards the identity by b: b 0 gives q, 1 the identity.
quaternion slerpToIdentity(const quaternion& q, float b);
// Rz(z) x Rx(x) x Ry(y) for row vectors; getEulerZXY undoes it.
matrix44 eulerZXY(float x, float y, float z);
// Rx(x) x Ry(y) x Rz(z) for row vectors, row 3 (0, 0, 0, 1): a turned
// box's own rotation.
matrix44 eulerXYZRows(float x, float y, float z);
// The whole 4x4 product a x b.
matrix44 mul44(const matrix44& a, const matrix44& b);

} // namespace nChain
