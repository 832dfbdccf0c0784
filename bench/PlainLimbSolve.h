// The reference the limb benchmarks measure against: a two-bone limb solved
// by the law of cosines with one axis-angle quaternion per joint and no
// matrices, written plainly in the bench.
#pragma once
#include "engine/core/KxMath.h"

#include <cmath>

namespace bench {

struct PlainLimb {
    float root[3], target[3], hint[3];
    float upper, lower;
};
struct PlainLimbPose {
    quaternion upper, lower;
    float middle[3];
};

inline PlainLimbPose plainTwoBoneSolve(const PlainLimb& in) {
    float d[3] = {in.target[0] - in.root[0], in.target[1] - in.root[1], in.target[2] - in.root[2]};
    float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float reach = in.upper + in.lower;
    if (dist > reach) dist = reach;
    if (dist < 1e-6f) dist = 1e-6f;
    for (float& c : d) c /= dist;
    // Hinge at right angles to the span and the hint.
    float a[3] = {d[1] * in.hint[2] - d[2] * in.hint[1], d[2] * in.hint[0] - d[0] * in.hint[2],
                  d[0] * in.hint[1] - d[1] * in.hint[0]};
    const float al = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (al > 1e-12f)
        for (float& c : a) c /= al;
    auto clampUnit = [](float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); };
    const float u = in.upper, l = in.lower;
    const float rootAngle = std::acos(clampUnit((u * u + dist * dist - l * l) / (2.0f * u * dist)));
    const float kneeAngle = 3.14159265f - std::acos(clampUnit((u * u + l * l - dist * dist) / (2.0f * u * l)));
    auto axisAngle = [&](float angle) {
        const float s = std::sin(angle * 0.5f);
        return quaternion{a[0] * s, a[1] * s, a[2] * s, std::cos(angle * 0.5f)};
    };
    PlainLimbPose p;
    p.upper = axisAngle(rootAngle);
    p.lower = axisAngle(-kneeAngle);
    // The middle joint: the span direction turned by the upper rotation (q v q*).
    const quaternion& q = p.upper;
    const float tx = 2.0f * (q.y * d[2] - q.z * d[1]), ty = 2.0f * (q.z * d[0] - q.x * d[2]),
                tz = 2.0f * (q.x * d[1] - q.y * d[0]);
    const float r[3] = {d[0] + q.w * tx + (q.y * tz - q.z * ty), d[1] + q.w * ty + (q.z * tx - q.x * tz),
                        d[2] + q.w * tz + (q.x * ty - q.y * tx)};
    for (int k = 0; k < 3; ++k) p.middle[k] = in.root[k] + r[k] * u;
    return p;
}

} // namespace bench
