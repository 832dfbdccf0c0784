// The GJK ray cast against a Minkowski difference, shared by the casts of
// moving convex shapes and the capsule casts with their inlined supports.
// support(d) gives the point of the (inflated) difference farthest along d.
#pragma once
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxGjk.h"

namespace kxgjk {

enum class CastEnd { Hit, Miss, BadSimplex };

template <class Support>
CastEnd rayCast(vector3 r, float tolerance, uint32_t iterationLimit, Support&& support, float* outLambda,
                vector3* outNormal) {
    using namespace kxcontact;
    vector3 dir;
    const float rr = lengthSq(r);
    if (rr < tolerance) {
        r = make(1.0f, 0.0f, 0.0f);
        dir = r;
    } else {
        dir = scale(r, 1.0f / floatSqrt(rr));
    }
    const vector3 p0 = support(dir);
    vector3 x = kZeroVector;
    vector3 v = sub(x, p0);
    vector3 p = support(unitGuarded(v));
    vector3 w = sub(x, p);
    float lambda = 0.0f;
    vector3 n = kZeroVector;
    KxGjkSimplex s;
    s.reset();
    uint32_t iteration = 0;
    auto hit = [&] {
        *outLambda = lambda;
        *outNormal = n;
        return CastEnd::Hit;
    };
    if (!(lengthSq(v) > tolerance) || iterationLimit == 0) return hit();
    for (;;) {
        const float vw = dot(v, w);
        if (vw > 0.0f) {
            const float vr = dot(v, r);
            if (vr >= 0.0f) return CastEnd::Miss;
            lambda -= vw / vr;
            s.reset();
            x = scale(r, lambda);
            w = sub(x, p);
            if (lambda > 1.0f) return CastEnd::Miss;
            n = v;
        }
        if (lengthSq(sub(w, s.lastW)) < kGjkRepeatDistSq) {
            if (++s.repeatCount >= kGjkRepeatCount) return hit();
        } else {
            s.repeatCount = 0;
        }
        if (!s.append(w, x, p) || !s.closest()) return CastEnd::BadSimplex;
        v = s.v;
        if (!(lengthSq(v) > tolerance)) return hit();
        p = support(unitGuarded(v));
        w = sub(x, p);
        if (++iteration >= iterationLimit) return hit();
    }
}

} // namespace kxgjk
