#include "engine/effect/effect2d/EffectDepthRange.h"

#include "engine/core/KxMath.h"

bool isOutsideDepthRange(const float* m, const vector3& p) {
    const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15] + 5e-7f;
    const float d = z / w;
    // A point that is not a number is outside too.
    return !(d >= 0.0f && d <= 1.0f);
}
