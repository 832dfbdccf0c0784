/*
 * Turns a small point cloud into a hull with adjacency, box and sphere, then serialises it. hullOf
 * drops repeated points, tests each triple as a possible face plane, and gathers the edges of
 * those that pass in an ordered set. It then renumbers the kept points, so neighbour lists index
 * the output vertices, not the input. writeHul only lays out what it is given and recomputes
 * nothing.
 */
#include "content/HulWriter.h"

#include "content/CollisionBytes.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace content {

namespace {

using HulPoint = std::array<float, 3>;

std::array<double, 3> hulMinus(const HulPoint& a, const HulPoint& b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }

} // namespace

HulShape hullOf(const std::vector<HulPoint>& in) {
    HulShape h;
    std::vector<HulPoint> points;
    for (const HulPoint& p : in)
        if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
    const size_t n = points.size();
    if (n == 0) return h;
    double extent = 0;
    for (const HulPoint& p : points)
        for (const HulPoint& q : points)
            for (int a = 0; a < 3; ++a) extent = std::max(extent, std::fabs(double(p[a]) - q[a]));
    // Tolerances scale with the input: eps is a distance, while the cross product's length is an
    // area, hence eps * extent below. An extent of 10 gives 1e-8 and 1e-7.
    const double eps = extent * 1e-9;
    std::set<std::pair<uint32_t, uint32_t>> edges;
    // A lone point forms no triple, so it is marked here; otherwise vertices[0] below would not
    // exist.
    std::vector<bool> onFace(n, n == 1);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j)
            for (uint32_t k = j + 1; k < n; ++k) {
                const auto u = hulMinus(points[j], points[i]), v = hulMinus(points[k], points[i]);
                const std::array<double, 3> c = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                if (!(len > eps * extent)) continue;   // a line, not a face
                int above = 0, below = 0;
                for (uint32_t m = 0; m < n; ++m) {
                    const auto w = hulMinus(points[m], points[i]);
                    const double s = (c[0] * w[0] + c[1] * w[1] + c[2] * w[2]) / len;
                    above += s > eps, below += s < -eps;
                }
                // Coplanar points count on neither side, so a cube face's four corners pass as
                // four triples and leave all six pairs as edges, diagonals included.
                if (above && below) continue;
                onFace[i] = onFace[j] = onFace[k] = true;
                edges.insert({i, j}), edges.insert({j, k}), edges.insert({i, k});
            }
    // A flat or straight set has no face: its extreme points are every point.
    if (edges.empty() && n > 1) {
        for (uint32_t i = 0; i < n; ++i) {
            onFace[i] = true;
            for (uint32_t j = i + 1; j < n; ++j) edges.insert({i, j});
        }
    }
    // Edges join only marked points, so no -1 is ever used as an index. The set's order makes each
    // neighbour list ascending.
    std::vector<int32_t> index(n, -1);
    for (uint32_t i = 0; i < n; ++i)
        if (onFace[i]) index[i] = int32_t(h.vertices.size()), h.vertices.push_back(points[i]);
    h.neighbours.resize(h.vertices.size());
    for (auto [a, b] : edges) {
        h.neighbours[size_t(index[a])].push_back(uint32_t(index[b]));
        h.neighbours[size_t(index[b])].push_back(uint32_t(index[a]));
    }
    h.boxMin = h.boxMax = h.vertices[0];
    for (const HulPoint& p : h.vertices)
        for (int a = 0; a < 3; ++a) h.boxMin[a] = std::min(h.boxMin[a], p[a]), h.boxMax[a] = std::max(h.boxMax[a], p[a]);
    double r = 0;
    HulPoint c;
    for (int a = 0; a < 3; ++a) c[a] = (h.boxMin[a] + h.boxMax[a]) * 0.5f;
    for (const HulPoint& p : h.vertices) {
        const auto d = hulMinus(p, c);
        r = std::max(r, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    // Narrowing to float may round the radius down, so it is moved up one step to still reach the
    // farthest vertex.
    h.sphere = {c[0], c[1], c[2], std::nextafter(float(r), FLT_MAX)};
    return h;
}

std::vector<uint8_t> writeHul(const HulShape& h, uint32_t version) {
    CollisionBytes out;
    out.u32(0x004C5548u);
    out.u32(version);
    out.u32(uint32_t(h.vertices.size()));
    for (const HulPoint& p : h.vertices)
        for (float f : p) out.f32(f);
    uint32_t width = 0;
    for (size_t i = 0; i < h.vertices.size(); ++i) {
        const uint32_t c = i < h.neighbours.size() ? uint32_t(h.neighbours[i].size()) : 0;
        out.u32(c);
        width = std::max(width, c);
    }
    out.u32(width);
    // Rows are packed to their own counts, not padded to width.
    for (size_t i = 0; i < h.vertices.size() && i < h.neighbours.size(); ++i)
        for (uint32_t v : h.neighbours[i]) out.u32(v);
    for (float f : h.boxMax) out.f32(f);
    for (float f : h.boxMin) out.f32(f);
    for (float f : h.sphere) out.f32(f);
    return out.b;
}

} // namespace content
