/*
 * Rotation arithmetic for the chain kernels: a quaternion eased towards no turn, two Euler orders
 * written out as matrix rows, and the full matrix product. Vectors are rows, so in a product the
 * left matrix acts first.
 */
#include "engine/physics/chain/ChainMath.h"

namespace nChain {

quaternion slerpToIdentity(const quaternion& q, float b) {
    float c = q.w;   // q . (0, 0, 0, 1)
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative w is flipped to take the shorter way round.
    if (c < 0.0f) {
        sign = -1.0f;
        c = -c;
    }
    float w0, w1;
    // Near the identity sin(t) goes to 0 and cannot divide, so the weights turn linear. Otherwise,
    // with w 0.5 and b 0.5, t is 60 degrees, both weights are 0.577 and the new w is 0.866: a turn
    // of 120 degrees becomes 60.
    if (c >= 0.9999999f) {
        w0 = 1.0f - b;
        w1 = b;
    } else {
        const float t = std::acos(c), s = std::sin(t);
        w0 = std::sin((1.0f - b) * t) / s;
        w1 = std::sin(b * t) / s;
    }
    const float k = sign * w0;
    return {k * q.x, k * q.y, k * q.z, k * q.w + w1};
}

matrix44 eulerZXY(float x, float y, float z) {
    const float sx = std::sin(x), cx = std::cos(x), sy = std::sin(y), cy = std::cos(y), sz = std::sin(z),
                cz = std::cos(z);
    matrix44 m;
    m.m[0][0] = cz * cy + sx * sy * sz;
    m.m[0][1] = cx * sz;
    m.m[0][2] = sx * cy * sz - cz * sy;
    m.m[0][3] = 0.0f;
    m.m[1][0] = sx * cz * sy - cy * sz;
    m.m[1][1] = cx * cz;
    m.m[1][2] = sx * cz * cy + sz * sy;
    m.m[1][3] = 0.0f;
    m.m[2][0] = cx * sy;
    // -sin(x) stands alone in this cell, so x can be read back from it.
    m.m[2][1] = -sx;
    m.m[2][2] = cx * cy;
    m.m[2][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

matrix44 eulerXYZRows(float x, float y, float z) {
    const float sx = std::sin(x), cx = std::cos(x), sy = std::sin(y), cy = std::cos(y), sz = std::sin(z),
                cz = std::cos(z);
    matrix44 m;
    m.m[0][0] = cy * cz;
    m.m[0][1] = cy * sz;
    m.m[0][2] = -sy;
    m.m[1][0] = sx * sy * cz - cx * sz;
    m.m[1][1] = sx * sy * sz + cx * cz;
    m.m[1][2] = sx * cy;
    m.m[2][0] = cx * sy * cz + sx * sz;
    m.m[2][1] = cx * sy * sz - sx * cz;
    m.m[2][2] = cx * cy;
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

matrix44 mul44(const matrix44& a, const matrix44& b) {
    matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

} // namespace nChain
