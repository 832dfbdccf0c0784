#include "engine/physics/chain/ChainMath.h"

namespace nChain {

quaternion shortestArc(const vector4& a, const vector4& b) {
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

matrix44 rotationMatrix(const quaternion& q) {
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

quaternion slerpToIdentity(const quaternion& q, float b) {
    float c = q.w;   // q . (0, 0, 0, 1)
    float sign = 1.0f;
    if (c < 0.0f) {
        sign = -1.0f;
        c = -c;
    }
    float w0, w1;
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
    m.m[2][1] = -sx;
    m.m[2][2] = cx * cy;
    m.m[2][3] = 0.0f;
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

matrix44 mulRotation(const matrix44& a, const matrix44& b) {
    matrix44 r = mul44(a, b);
    for (int j = 0; j < 4; ++j) r.m[3][j] = a.m[3][j];
    return r;
}

} // namespace nChain
