// Double-precision references for the geometry tests: closed forms where
// they are short, otherwise dense sampling refined by ternary search over a
// convex squared distance. Independent of the code under test.
#pragma once
#include "engine/core/KxMath.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace oracle {

// Inputs widen from float to double exactly, so rounding here stays far below the float error
// being measured. The distance functions built on this type return squared distances.
struct D3 {
    double x, y, z;
};
inline D3 d3(const vector3& v) { return {v.x, v.y, v.z}; }
inline vector3 v3(D3 d) { return {float(d.x), float(d.y), float(d.z), 0.0f}; }
inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double len(D3 a) { return std::sqrt(dot(a, a)); }
inline D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

inline double pointSegment(D3 p, D3 a, D3 b) {
    const D3 d = b - a;
    const double l = dot(d, d);
    // A zero-length segment would divide by zero, so t stays 0 and the result is the distance to
    // a.
    const double t = l > 0 ? std::clamp(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
    const D3 q = a + d * t - p;
    return dot(q, q);
}

inline double pointTriangle(D3 p, D3 t0, D3 t1, D3 t2) {
    const D3 e0 = t1 - t0, e1 = t2 - t0, w = p - t0;
    const double a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1), d = dot(w, e0), e = dot(w, e1);
    const double det = a * c - b * b;
    // det is a * c times the squared sine of the corner angle, so scaling by a * c makes the test
    // independent of triangle size. Slivers and collapsed triangles skip the plane solve and use
    // the edges alone.
    if (det > 1e-12 * a * c) {
        // Solves for the projection of p as t0 + e0 * s + e1 * t. With e0 = (2,0,0), e1 = (0,2,0)
        // and w = (1,0.5,3), det is 16, s = 0.5, t = 0.25, and the squared distance is 9.
        const double s = (c * d - b * e) / det, t = (a * e - b * d) / det;
        if (s >= 0 && t >= 0 && s + t <= 1) {
            const D3 q = t0 + e0 * s + e1 * t - p;
            return dot(q, q);
        }
    }
    // When the projection falls outside, the nearest point lies on the boundary.
    return std::min({pointSegment(p, t0, t1), pointSegment(p, t1, t2), pointSegment(p, t2, t0)});
}

inline double pointBox(D3 p, const aabb& b) {
    auto g = [](double v, double lo, double hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0); };
    const double x = g(p.x, b.minpos.x, b.maxpos.x), y = g(p.y, b.minpos.y, b.maxpos.y),
                 z = g(p.z, b.minpos.z, b.maxpos.z);
    return x * x + y * y + z * z;
}

// Minimum of a convex function on [lo, hi]: a dense scan, then ternary
// search around the best sample.
template <class Fn>
double minimise(Fn f, double lo, double hi, double* argmin = nullptr) {
    constexpr int kSamples = 64;
    int best = 0;
    double bestV = f(lo);
    for (int i = 1; i <= kSamples; ++i) {
        const double v = f(lo + (hi - lo) * i / kSamples);
        if (v < bestV) bestV = v, best = i;
    }
    // Convexity puts a minimum within one step of the best sample; the clamps keep the bracket
    // inside [lo, hi] when that sample is an endpoint.
    double a = lo + (hi - lo) * std::max(0, best - 1) / kSamples;
    double b = lo + (hi - lo) * std::min(kSamples, best + 1) / kSamples;
    // Each pass keeps two thirds of the bracket, so 100 passes shrink it to double precision.
    for (int it = 0; it < 100; ++it) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        if (f(m1) <= f(m2)) b = m2;
        else a = m1;
    }
    const double x = (a + b) / 2;
    if (argmin) *argmin = x;
    return std::min(bestV, f(x));
}

inline double segmentSegment(D3 a0, D3 a1, D3 b0, D3 b1) {
    // Distance to a convex set is convex along a line, which is what minimise needs.
    return minimise([&](double s) { return pointSegment(a0 + (a1 - a0) * s, b0, b1); }, 0.0, 1.0);
}

inline double segmentTriangle(D3 p0, D3 p1, D3 t0, D3 t1, D3 t2) {
    return minimise([&](double s) { return pointTriangle(p0 + (p1 - p0) * s, t0, t1, t2); }, 0.0, 1.0);
}

// Squared distance from the points p + d t, t in [lo, hi], to the box.
inline double paramBox(D3 p, D3 d, double lo, double hi, const aabb& b) {
    return minimise([&](double t) { return pointBox(p + d * t, b); }, lo, hi);
}

// Seeded inputs.
struct Gen {
    std::mt19937 rng;
    explicit Gen(uint32_t seed) : rng(seed) {}
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // Braced initialisers evaluate left to right, so x, y and z take their draws in a fixed order.
    vector3 point(float s) { return {uni(-s, s), uni(-s, s), uni(-s, s), 0.0f}; }
    vector3 unitDir() {
        for (;;) {
            const vector3 v = point(1.0f);
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // Rejecting points outside the unit ball keeps cube corners from biasing directions;
            // the lower bound avoids dividing by a tiny length.
            if (l > 0.1f && l <= 1.0f) return {v.x / l, v.y / l, v.z / l, 0.0f};
        }
    }
    aabb box(float s) {
        const vector3 c = point(s * 0.5f);
        // Positive half extents keep minpos below maxpos for s > 0. With s = 10, sides run from 2
        // to 10 and corners stay within about 10 of the origin per axis.
        const vector3 h = {uni(0.1f * s, 0.5f * s), uni(0.1f * s, 0.5f * s), uni(0.1f * s, 0.5f * s), 0.0f};
        return {{c.x - h.x, c.y - h.y, c.z - h.z, 0.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 0.0f}};
    }
};

} // namespace oracle
