// A double-precision reference for the geometry tests, written from
// textbook geometry and independent of the code under test: closed-form
// distances between points, segments, triangles and boxes; convex shapes
// as vertex lists (or a support function) with a GJK distance of their own,
// certified by its lower bound; penetration depths of polytopes by the
// separating axes of their Minkowski difference (face normals of both and
// the cross products of their edges); first contacts of translating shapes
// by minimising their convex distance along the move.
#pragma once
#include "tests/engine/collision/OracleSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <limits>
#include <vector>

namespace ref {

using oracle::D3;
using oracle::cross;
using oracle::dot;
using oracle::operator+;
using oracle::operator-;
using oracle::operator*;

using oracle::len;
inline D3 unit(D3 a) {
    const double l = len(a);
    return l > 0 ? a * (1.0 / l) : a;
}
inline D3 d3(const vector3& v) { return {v.x, v.y, v.z}; }
inline D3 d3(double x, double y, double z) { return {x, y, z}; }
inline vector3 f3(D3 p) { return {float(p.x), float(p.y), float(p.z), 0.0f}; }

// ---------------------------------------------------------------------------
// Closed forms

inline double pointSegmentSq(D3 p, D3 a, D3 b, double* outT = nullptr) {
    const D3 d = b - a;
    const double l = dot(d, d);
    const double t = l > 0 ? std::clamp(dot(p - a, d) / l, 0.0, 1.0) : 0.0;
    if (outT) *outT = t;
    const D3 q = a + d * t - p;
    return dot(q, q);
}

// The closest pair is either interior to both (the lines' own closest pair)
// or has an end point in it.
inline double segmentSegmentSq(D3 a0, D3 a1, D3 b0, D3 b1) {
    double best = std::min({pointSegmentSq(a0, b0, b1), pointSegmentSq(a1, b0, b1), pointSegmentSq(b0, a0, a1),
                            pointSegmentSq(b1, a0, a1)});
    const D3 u = a1 - a0, v = b1 - b0, w = a0 - b0;
    const double a = dot(u, u), b = dot(u, v), c = dot(v, v), d = dot(u, w), e = dot(v, w);
    const double den = a * c - b * b;
    if (den > 1e-14 * a * c) {
        const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
        if (s > 0 && s < 1 && t > 0 && t < 1) {
            const D3 q = (a0 + u * s) - (b0 + v * t);
            best = std::min(best, dot(q, q));
        }
    }
    return best;
}

inline bool pointInTriangle(D3 p, D3 t0, D3 t1, D3 t2, D3* outFoot = nullptr) {
    const D3 e0 = t1 - t0, e1 = t2 - t0, w = p - t0;
    const double a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1), d = dot(w, e0), e = dot(w, e1);
    const double det = a * c - b * b;
    if (!(det > 1e-14 * a * c)) return false;
    const double s = (c * d - b * e) / det, t = (a * e - b * d) / det;
    if (outFoot) *outFoot = t0 + e0 * s + e1 * t;
    return s >= 0 && t >= 0 && s + t <= 1;
}

inline double pointTriangleSq(D3 p, D3 t0, D3 t1, D3 t2) {
    D3 foot;
    if (pointInTriangle(p, t0, t1, t2, &foot)) return dot(foot - p, foot - p);
    return std::min({pointSegmentSq(p, t0, t1), pointSegmentSq(p, t1, t2), pointSegmentSq(p, t2, t0)});
}

// The segment meets the triangle's face (ends on opposite sides of its
// plane, crossing inside).
inline bool segmentCrossesTriangle(D3 p0, D3 p1, D3 t0, D3 t1, D3 t2) {
    const D3 n = cross(t1 - t0, t2 - t0);
    const double h0 = dot(n, p0 - t0), h1 = dot(n, p1 - t0);
    if ((h0 > 0 && h1 > 0) || (h0 < 0 && h1 < 0) || h0 == h1) return false;
    const D3 x = p0 + (p1 - p0) * (h0 / (h0 - h1));
    return pointInTriangle(x, t0, t1, t2);
}

inline double segmentTriangleSq(D3 p0, D3 p1, D3 t0, D3 t1, D3 t2) {
    if (segmentCrossesTriangle(p0, p1, t0, t1, t2)) return 0.0;
    return std::min({pointTriangleSq(p0, t0, t1, t2), pointTriangleSq(p1, t0, t1, t2),
                     segmentSegmentSq(p0, p1, t0, t1), segmentSegmentSq(p0, p1, t1, t2),
                     segmentSegmentSq(p0, p1, t2, t0)});
}

inline double triangleTriangleSq(const std::array<D3, 3>& a, const std::array<D3, 3>& b) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, segmentTriangleSq(a[i], a[(i + 1) % 3], b[0], b[1], b[2]));
        best = std::min(best, segmentTriangleSq(b[i], b[(i + 1) % 3], a[0], a[1], a[2]));
    }
    return best;
}

// ---------------------------------------------------------------------------
// Convex shapes: a vertex list with the face normals and edge directions of
// its polytope, inflated by a radius (spheres, capsules, margins); or a
// support function alone (cylinders), which takes part in distances only.

struct Convex {
    std::vector<D3> verts;
    std::vector<D3> faceNormals;
    std::vector<D3> edgeDirs;
    double radius = 0.0;
    std::function<D3(D3)> customSupport;   // the core's support, when set

    D3 core(D3 u) const {
        if (customSupport) return customSupport(u);
        size_t best = 0;
        double bd = -std::numeric_limits<double>::max();
        for (size_t i = 0; i < verts.size(); ++i) {
            const double d = dot(verts[i], u);
            if (d > bd) bd = d, best = i;
        }
        return verts[best];
    }
    double height(D3 u) const { return dot(core(u), u); }
    // The size the tolerances of a table scale with.
    double size() const {
        double s = radius;
        for (const D3& v : verts)
            for (const D3& w : verts) s = std::max(s, len(v - w));
        return s;
    }
};

inline Convex point(D3 p) { return {{p}, {}, {}, 0.0, {}}; }
inline Convex segment(D3 a, D3 b) { return {{a, b}, {}, {b - a}, 0.0, {}}; }
inline Convex ball(D3 c, double r) { return {{c}, {}, {}, r, {}}; }
inline Convex capsule(D3 a, D3 b, double r) { return {{a, b}, {}, {b - a}, r, {}}; }
inline Convex triangle(D3 a, D3 b, D3 c) {
    return {{a, b, c}, {cross(b - a, c - a)}, {b - a, c - b, a - c}, 0.0, {}};
}
// The parallelepiped centre + sum s_i g_i, |s_i| <= 1.
inline Convex parallelepiped(D3 centre, D3 g0, D3 g1, D3 g2) {
    Convex c;
    for (int i = 0; i < 8; ++i)
        c.verts.push_back(centre + g0 * ((i & 1) ? 1.0 : -1.0) + g1 * ((i & 2) ? 1.0 : -1.0) +
                          g2 * ((i & 4) ? 1.0 : -1.0));
    c.faceNormals = {cross(g1, g2), cross(g2, g0), cross(g0, g1)};
    c.edgeDirs = {g0, g1, g2};
    return c;
}
inline Convex box(const aabb& b) {
    const D3 lo = d3(b.minpos), hi = d3(b.maxpos);
    const D3 c = (lo + hi) * 0.5, h = (hi - lo) * 0.5;
    return parallelepiped(c, {h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z});
}
// An oriented box as the system reads it: local points through coord.
inline Convex box(const obb& o) {
    auto row = [&](int i) { return D3{o.coord.m[i][0], o.coord.m[i][1], o.coord.m[i][2]}; };
    return parallelepiped(row(3), row(0) * o.extent.x, row(1) * o.extent.y, row(2) * o.extent.z);
}
// A point cloud's hull: every plane through three points with all points
// on one side is a face, and its sides are edges.
inline Convex hull(const std::vector<D3>& pts) {
    Convex c;
    c.verts = pts;
    double scale = 0;
    for (const D3& p : pts) scale = std::max(scale, len(p - pts[0]));
    const size_t n = pts.size();
    std::vector<std::array<size_t, 2>> edges;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const D3 nn = cross(pts[j] - pts[i], pts[k] - pts[i]);
                const double l = len(nn);
                if (!(l > 1e-12 * scale * scale)) continue;
                const D3 u = nn * (1.0 / l);
                bool pos = false, neg = false;
                for (size_t m = 0; m < n && !(pos && neg); ++m) {
                    const double h = dot(u, pts[m] - pts[i]);
                    if (h > 1e-12 * scale) pos = true;
                    if (h < -1e-12 * scale) neg = true;
                }
                if (pos && neg) continue;
                c.faceNormals.push_back(u);
                for (const auto& e : {std::array<size_t, 2>{i, j}, {j, k}, {i, k}})
                    if (std::find(edges.begin(), edges.end(), e) == edges.end()) edges.push_back(e);
            }
    for (const auto& e : edges) c.edgeDirs.push_back(pts[e[1]] - pts[e[0]]);
    return c;
}
// The solid cylinder with axis p0-p1 and radius r, by its support.
inline Convex cylinder(D3 p0, D3 p1, double r) {
    Convex c;
    c.verts = {p0, p1};
    const D3 u = unit(p1 - p0);
    c.customSupport = [p0, p1, u, r](D3 d) {
        const D3 rad = d - u * dot(d, u);
        const double l = len(rad);
        const D3 end = dot(d, p1 - p0) >= 0 ? p1 : p0;
        return l > 0 ? end + rad * (r / l) : end;
    };
    return c;
}

// ---------------------------------------------------------------------------
// GJK in double precision on the cores: the distance, its certified lower
// bound, and the direction from A toward B.

struct Gap {
    bool overlap;   // the cores share a point (within rounding)
    double dist;    // between the cores, 0 on overlap
    double lower;   // a certified lower bound of dist
    D3 normal;      // unit, from A toward B, when apart
};

namespace detail {

// The point of the hull of s nearest the origin, by every sub-simplex
// (solving for its affine weights), with the points that support it.
struct Points {
    D3 p[4];
    size_t n = 0;
};

inline D3 nearest(Points& s, bool* inside) {
    *inside = false;
    const size_t n = s.n;
    D3 best = s.p[0];
    double bestD = dot(best, best);
    Points keep;
    keep.p[0] = best, keep.n = 1;
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        Points sub;
        for (size_t i = 0; i < n; ++i)
            if (mask & (1u << i)) sub.p[sub.n++] = s.p[i];
        const D3* q = sub.p;
        const size_t k = sub.n;
        // Weights w with sum 1 minimising |sum w q|: the normal equations
        // of q_i - q_0.
        double lam[4] = {1, 0, 0, 0};
        if (k > 1) {
            double m[3][4] = {};
            const size_t r = k - 1;
            for (size_t i = 0; i < r; ++i) {
                const D3 ei = q[i + 1] - q[0];
                for (size_t j = 0; j < r; ++j) m[i][j] = dot(ei, q[j + 1] - q[0]);
                m[i][r] = -dot(ei, q[0]);
            }
            bool singular = false;
            for (size_t c = 0; c < r && !singular; ++c) {
                size_t piv = c;
                for (size_t i = c + 1; i < r; ++i)
                    if (std::fabs(m[i][c]) > std::fabs(m[piv][c])) piv = i;
                if (std::fabs(m[piv][c]) < 1e-300) singular = true;
                else {
                    for (size_t j = 0; j <= r; ++j) std::swap(m[c][j], m[piv][j]);
                    for (size_t i = 0; i < r; ++i) {
                        if (i == c) continue;
                        const double f = m[i][c] / m[c][c];
                        for (size_t j = 0; j <= r; ++j) m[i][j] -= f * m[c][j];
                    }
                }
            }
            if (singular) continue;
            double sum = 0;
            for (size_t i = 0; i < r; ++i) lam[i + 1] = m[i][r] / m[i][i], sum += lam[i + 1];
            lam[0] = 1 - sum;
            bool ok = true;
            for (size_t i = 0; i < k; ++i) ok = ok && lam[i] >= 0;
            if (!ok) continue;
        }
        D3 p = {0, 0, 0};
        for (size_t i = 0; i < k; ++i) p = p + q[i] * lam[i];
        const double d = dot(p, p);
        if (d < bestD || (k == 4 && d <= bestD)) {
            bestD = d, best = p, keep = sub;
            if (k == 4) *inside = true;
        }
    }
    s = keep;
    return best;
}

} // namespace detail

inline Gap gjk(const Convex& a, const Convex& b) {
    auto support = [&](D3 d) { return a.core(d) - b.core(d * -1.0); };
    D3 v = a.core({1, 0, 0}) - b.core({-1, 0, 0});
    detail::Points s;
    s.p[0] = v, s.n = 1;
    double scale = std::max(a.size(), b.size());
    scale = std::max(scale, len(v));
    double lower = 0;
    for (int it = 0; it < 200; ++it) {
        const double vv = dot(v, v);
        if (vv <= 1e-28 * scale * scale) return {true, 0, 0, {0, 0, 0}};
        const D3 w = support(v * -1.0);
        const double vl = std::sqrt(vv);
        lower = std::max(lower, dot(v, w) / vl);
        if (vv - dot(v, w) <= 1e-10 * vv) break;
        s.p[s.n++] = w;
        bool inside = false;
        v = detail::nearest(s, &inside);
        if (inside) return {true, 0, 0, {0, 0, 0}};
    }
    const double d = len(v);
    return {false, d, std::max(0.0, lower), v * (-1.0 / d)};
}

// The least push of B that separates the two polytope cores, when they
// share a point: the smallest support height of A - B over the candidate
// face normals of the difference.
struct Push {
    double depth;
    D3 dir;   // unit: move B along it
};

inline Push minimumPush(const Convex& a, const Convex& b) {
    std::vector<D3> axes = a.faceNormals;
    axes.insert(axes.end(), b.faceNormals.begin(), b.faceNormals.end());
    for (const D3& e : a.edgeDirs)
        for (const D3& f : b.edgeDirs) axes.push_back(cross(e, f));
    // Flat shapes: their own normal, and the edge normals within the plane.
    if (a.faceNormals.empty() && b.faceNormals.empty()) {
        for (const D3& e : a.edgeDirs)
            for (const D3& f : {D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}) axes.push_back(cross(e, f));
    }
    Push best{std::numeric_limits<double>::max(), {0, 0, 0}};
    double scale = 0;
    for (const D3& u : axes) scale = std::max(scale, len(u));
    for (const D3& raw : axes) {
        if (!(len(raw) > 1e-9 * scale)) continue;
        for (const double sgn : {1.0, -1.0}) {
            const D3 u = unit(raw) * sgn;
            const double h = a.height(u) + b.height(u * -1.0);
            if (h < best.depth) best = {h, u};
        }
    }
    return best;
}

// Signed distance of the inflated shapes: the gap, or minus the least push
// that separates them (polytope cores; a core overlap of support-only
// shapes reads as minus the radii).
inline double signedDistance(const Convex& a, const Convex& b, D3* outDir = nullptr) {
    const Gap g = gjk(a, b);
    const double r = a.radius + b.radius;
    if (!g.overlap) {
        if (outDir) *outDir = g.normal;
        return g.dist - r;
    }
    if (a.customSupport || b.customSupport) return -r;
    const Push p = minimumPush(a, b);
    if (outDir) *outDir = p.dir;
    return -(p.depth + r);
}

// The least push of B that separates two overlapping convex shapes of any
// kind (support-only ones included), radii counted: the least support
// height of A - B over the unit sphere, from seeded directions (face
// normals, edge crosses, a spiral of 120) refined by a shrinking pattern
// search on the sphere.
inline Push leastSupportDepth(const Convex& a, const Convex& b) {
    auto h = [&](D3 u) { return a.height(u) + b.height(u * -1.0) + a.radius + b.radius; };
    std::vector<D3> seeds = a.faceNormals;
    seeds.insert(seeds.end(), b.faceNormals.begin(), b.faceNormals.end());
    for (const D3& e : a.edgeDirs)
        for (const D3& f : b.edgeDirs) seeds.push_back(cross(e, f));
    const int n = 120;
    for (int i = 0; i < n; ++i) {
        const double z = 1 - (2 * i + 1.0) / n, r = std::sqrt(1 - z * z), phi = 2.399963229728653 * i;
        seeds.push_back({r * std::cos(phi), r * std::sin(phi), z});
    }
    std::vector<std::pair<double, D3>> ranked;
    for (const D3& raw : seeds) {
        if (!(len(raw) > 0)) continue;
        for (const double sgn : {1.0, -1.0}) {
            const D3 u = unit(raw) * sgn;
            ranked.push_back({h(u), u});
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    Push best{std::numeric_limits<double>::max(), {0, 0, 0}};
    for (size_t k = 0; k < std::min<size_t>(3, ranked.size()); ++k) {
        D3 u = ranked[k].second;
        double hu = ranked[k].first;
        for (double step = 0.05; step > 1e-10; step *= 0.5) {
            for (bool moved = true; moved;) {
                moved = false;
                const D3 t1 = unit(std::fabs(u.x) < 0.9 ? cross(u, {1, 0, 0}) : cross(u, {0, 1, 0}));
                const D3 t2 = cross(u, t1);
                for (const D3& dir : {t1, t1 * -1.0, t2, t2 * -1.0}) {
                    const D3 v = unit(u + dir * step);
                    const double hv = h(v);
                    if (hv < hu) hu = hv, u = v, moved = true;
                }
            }
        }
        if (hu < best.depth) best = {hu, u};
    }
    return best;
}

inline Convex translated(Convex c, D3 by) {
    for (D3& v : c.verts) v = v + by;
    if (c.customSupport) {
        auto f = c.customSupport;
        c.customSupport = [f, by](D3 d) { return f(d) + by; };
    }
    return c;
}

// ---------------------------------------------------------------------------
// First contact of A moving by `move` against B at rest: the distance along
// the move is convex, so its minimum and then the root before it decide.

struct Contact {
    bool hit;         // the inflated shapes meet within the move
    double t;         // fraction of the move at first contact (0 at a start overlap)
    double closest;   // the least signed distance over the move
};

inline Contact firstContact(const Convex& a, D3 move, const Convex& b) {
    auto f = [&](double t) {
        const Gap g = gjk(translated(a, move * t), b);
        return (g.overlap ? 0.0 : g.dist) - a.radius - b.radius;
    };
    const double f0 = f(0);
    if (f0 <= 0) return {true, 0.0, f0};
    double at = 1.0, fm = f(1.0);
    if (fm > 0) {
        // Golden section for the least distance.
        constexpr double kG = 0.6180339887498949;
        double lo = 0, hi = 1, x1 = hi - kG * (hi - lo), x2 = lo + kG * (hi - lo), f1 = f(x1), f2 = f(x2);
        for (int i = 0; i < 60; ++i) {
            if (f1 <= f2) hi = x2, x2 = x1, f2 = f1, x1 = hi - kG * (hi - lo), f1 = f(x1);
            else lo = x1, x1 = x2, f1 = f2, x2 = lo + kG * (hi - lo), f2 = f(x2);
        }
        if (f1 < fm) fm = f1, at = x1;
        if (f2 < fm) fm = f2, at = x2;
        if (fm > 0) return {false, 1.0, fm};
    }
    double a0 = 0, a1 = at;
    for (int i = 0; i < 56; ++i) {
        const double m = 0.5 * (a0 + a1);
        if (f(m) > 0) a0 = m;
        else a1 = m;
    }
    return {true, a1, fm};
}

// ---------------------------------------------------------------------------
// Seeded inputs at a scale.

struct Rng {
    std::mt19937 g;
    explicit Rng(uint32_t seed) : g(seed) {}
    double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); }
    vector3 point(double s) { return {float(uni(-s, s)), float(uni(-s, s)), float(uni(-s, s)), 0.0f}; }
    vector3 unitDir() {
        for (;;) {
            const double x = uni(-1, 1), y = uni(-1, 1), z = uni(-1, 1), l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1 && l <= 1) return {float(x / l), float(y / l), float(z / l), 0.0f};
        }
    }
    // A random rotation, rows the turned axes.
    std::array<D3, 3> rotation() {
        std::normal_distribution<double> n(0, 1);
        double q[4] = {n(g), n(g), n(g), n(g)};
        const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const double x = q[0] / l, y = q[1] / l, z = q[2] / l, w = q[3] / l;
        return {D3{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                D3{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                D3{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    }
    obb orientedBox(double s) {
        const auto r = rotation();
        obb o;
        for (int i = 0; i < 3; ++i) {
            o.coord.m[i][0] = float(r[i].x), o.coord.m[i][1] = float(r[i].y), o.coord.m[i][2] = float(r[i].z);
            o.coord.m[i][3] = 0.0f;
        }
        const vector3 c = point(0.5 * s);
        o.coord.m[3][0] = c.x, o.coord.m[3][1] = c.y, o.coord.m[3][2] = c.z, o.coord.m[3][3] = 1.0f;
        o.extent = {float(uni(0.1, 0.5) * s), float(uni(0.1, 0.5) * s), float(uni(0.1, 0.5) * s), 0.0f};
        return o;
    }
    aabb box(double s) {
        const vector3 c = point(0.5 * s);
        const vector3 h = {float(uni(0.1, 0.5) * s), float(uni(0.1, 0.5) * s), float(uni(0.1, 0.5) * s), 0.0f};
        return {{c.x - h.x, c.y - h.y, c.z - h.z, 0.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 0.0f}};
    }
};

// ---------------------------------------------------------------------------
// The figures of one table row: a function at a scale.

struct Tally {
    std::string name;
    double scale;
    int cases = 0, wrong = 0, nans = 0, banded = 0, off = 0;
    double worst = 0.0;   // the row's own error measure, relative to the size
    std::string firstWrong;

    Tally(std::string n, double s) : name(std::move(n)), scale(s) {}
    void fail(const std::string& what) {
        if (wrong++ == 0) firstWrong = what;
    }
    void error(double e, double limit, const std::string& what) {
        if (std::isnan(e)) {
            ++nans;
            if (firstWrong.empty()) firstWrong = "NaN: " + what;
            return;
        }
        worst = std::max(worst, e);
        if (e > limit && off++ == 0 && firstWrong.empty()) firstWrong = what;
    }
    // Prints the row; true when nothing in it is wrong, NaN or off.
    bool report() const {
        print();
        return wrong == 0 && nans == 0 && off == 0;
    }
    void print() const {
        std::printf("%-34s scale %-6g %5d cases %4d wrong %4d NaN %4d in band %4d off, worst %.3g%s%s\n",
                    name.c_str(), scale, cases, wrong, nans, banded, off, worst, firstWrong.empty() ? "" : "; first: ",
                    firstWrong.c_str());
    }
};

// The scales every table runs at.
inline constexpr double kTableScales[] = {0.01, 1.0, 100.0, 10000.0};

// One table's rows at a scale, named in order.
template <size_t N>
std::vector<Tally> rowsOf(const char* const (&names)[N], double scale) {
    std::vector<Tally> rows;
    for (const char* n : names) rows.emplace_back(n, scale);
    return rows;
}

} // namespace ref
