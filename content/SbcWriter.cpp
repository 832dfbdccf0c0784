/*
 * Turns triangle lists into the bytes of a collision mesh. writeSbc works in two passes: the first
 * checks the parts, pairs their triangles into leaves with sbcLeaves and gathers the boxes; the
 * second fills six separate buffers while running totals give the parts their first leaf, polygon
 * and vertex. Those totals then go into the header, which is written last but stands first,
 * followed by the buffers in a fixed order. sbcWriteLevel makes the search structure both inside
 * the parts and over them. A failure at any step yields an empty result.
 */
#include "content/SbcWriter.h"

#include "content/BvhcWriter.h"
#include "content/CollisionBytes.h"
#include "content/GrcoWriter.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace content {

namespace {

constexpr uint32_t kSbcVersion = 0x77CF4744u;
constexpr uint32_t kSbcNone = 0xFFFFFFFFu;

using SbcVec = std::array<float, 3>;

SbcVec sbcSub(const SbcVec& a, const SbcVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
SbcVec sbcCross(const SbcVec& a, const SbcVec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float sbcDot(const SbcVec& a, const SbcVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Unit normal by the right-hand rule over corners 0, 1, 2: (0,0,0), (0,0,1), (1,0,0) gives
// (0,1,0). The length is summed in double so that squares of large or tiny components do not
// overflow or vanish. A triangle without area gets a zero normal, which sbcLeaves takes as a sign
// not to pair it.
SbcVec sbcNormalOf(const SbcPart& p, const SbcTriangle& t) {
    const SbcVec n = sbcCross(sbcSub(p.vertices[t.v[1]], p.vertices[t.v[0]]), sbcSub(p.vertices[t.v[2]], p.vertices[t.v[0]]));
    const double l = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    if (!(l > 0.0)) return {0, 0, 0};
    // + 0: no negative zeros in the file.
    return {float(n[0] / l) + 0.0f, float(n[1] / l) + 0.0f, float(n[2] / l) + 0.0f};
}

// Gives the size of a triangle, so that the plane tolerance in sbcLeaves grows with it.
float sbcLongestEdge(const SbcPart& p, const SbcTriangle& t) {
    float e = 0;
    for (int k = 0; k < 3; ++k) {
        const SbcVec d = sbcSub(p.vertices[t.v[(k + 1) % 3]], p.vertices[t.v[k]]);
        e = std::max(e, std::sqrt(sbcDot(d, d)));
    }
    return e;
}

// The edge k of a triangle runs from corner k to corner k + 1.
int sbcEdgeOf(int a, int b) {
    // The direction does not matter: (2, 0) and (0, 2) both give edge 2. Equal corners give -1,
    // which the callers could not use as an index; paired triangles have area, so their corners
    // differ.
    for (int k = 0; k < 3; ++k)
        if ((a == k && b == (k + 1) % 3) || (b == k && a == (k + 1) % 3)) return k;
    return -1;
}

bool sbcPartValid(const SbcPart& p) {
    // Vertex indices are stored in 16 bits, hence 65536 vertices. Triangles stop one lower, so the
    // highest index is 65534 and 0xFFFF stays free to mark a leaf without a second triangle.
    if (p.vertices.size() > 65536 || p.triangles.size() > 65535) return false;
    for (const SbcTriangle& t : p.triangles)
        for (uint32_t v : t.v)
            if (v >= p.vertices.size()) return false;
    return true;
}

aabb sbcTriangleBox(const SbcPart& p, uint32_t t) {
    aabb b = emptyBox();
    for (uint32_t v : p.triangles[t].v) b = unite(b, pointBox(p.vertices[v].data()));
    return b;
}

// Cells along one side of a square grid with about one item per cell: 10 items give 4, so 4 x 4
// cells. No items still give 1, and the side is capped at 1024.
uint16_t sbcAutoCells(size_t items) {
    const double c = std::ceil(std::sqrt(double(items)));
    return uint16_t(std::clamp(c, 1.0, 1024.0));
}

// A block over the boxes by the level's structure; empty bytes and true
// for none; false when it cannot be made.
bool sbcWriteLevel(const SbcStructure& s, const std::vector<aabb>& boxes, CollisionBytes& out) {
    if (s.split < 3) {
        const auto block = writeBvhc(s.blockType, boxes);
        if (block.empty()) return false;
        out.append(block);
    } else if (s.split == 3) {
        // The two sides are chosen separately, so a caller may fix one and leave the other at 0
        // for the automatic count.
        const uint16_t x = s.cellsX ? s.cellsX : sbcAutoCells(boxes.size());
        const uint16_t z = s.cellsZ ? s.cellsZ : sbcAutoCells(boxes.size());
        const auto grid = writeGrco(gridOver(boxes, gridBounds(boxes), x, z, s.mode, s.packed));
        if (grid.empty()) return false;
        out.append(grid);
        // The elements follow the grid in box order, numbered by their index, which for leaf
        // blocks is the leaf's place within its part.
        for (uint32_t i = 0; i < boxes.size(); ++i) appendGridElement(out.b, boxes[i], i);
    }
    return true;
}

} // namespace

// Greedy pairing in one pass: a triangle not yet taken opens a leaf and looks across its three
// edges for a later partner. Every triangle ends up in exactly one leaf.
std::vector<SbcLeaf> sbcLeaves(const SbcPart& p) {
    const uint32_t n = uint32_t(p.triangles.size());
    std::vector<bool> taken(n, false);
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> byEdge;
    for (uint32_t t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = p.triangles[t].v[k], b = p.triangles[t].v[(k + 1) % 3];
            // The smaller vertex index goes first in the key, so neighbours that run along the
            // edge in opposite directions meet in the same list. The lists are in ascending
            // triangle order.
            byEdge[{std::min(a, b), std::max(a, b)}].push_back(t);
        }
    std::vector<SbcLeaf> leaves;
    for (uint32_t t = 0; t < n; ++t) {
        if (taken[t]) continue;
        taken[t] = true;
        const SbcTriangle& A = p.triangles[t];
        // Starts as a single: no second triangle, and the fourth corner repeats corner 0.
        SbcLeaf leaf{{t, kSbcNone}, {0, 1, 2, 0}, A.material, sbcTriangleBox(p, t)};
        const SbcVec na = sbcNormalOf(p, A);
        const float scale = sbcLongestEdge(p, A);
        // Stops as soon as a partner is found, and never starts for a triangle with a zero normal.
        for (int k = 0; k < 3 && leaf.triangle[1] == kSbcNone && sbcDot(na, na) > 0.0f; ++k) {
            const uint32_t a = A.v[k], b = A.v[(k + 1) % 3];
            for (uint32_t u : byEdge[{std::min(a, b), std::max(a, b)}]) {
                if (u <= t || taken[u] || p.triangles[u].material != A.material) continue;
                const SbcTriangle& B = p.triangles[u];
                int third = -1;
                // Finds the corner of B off the shared edge. It stays -1 when B repeats a vertex
                // and has no such corner.
                for (int j = 0; j < 3; ++j)
                    if (B.v[j] != a && B.v[j] != b) third = j;
                const SbcVec nb = sbcNormalOf(p, B);
                // The normals must point the same way, so a triangle folded back onto the first
                // (dot -1) is refused although it lies in the same plane.
                if (third < 0 || sbcDot(na, nb) < 1.0f - 1e-6f) continue;
                // Distance of B's free corner from the first triangle's plane. The limit is
                // relative: with a longest edge of 100 it is 0.001.
                const float off = std::fabs(sbcDot(na, sbcSub(p.vertices[B.v[third]], p.vertices[A.v[0]])));
                if (off > scale * 1e-5f) continue;
                taken[u] = true;
                leaf.triangle[1] = u;
                // The shared edge, the first triangle's third corner, the second's.
                leaf.corner[0] = uint8_t(k);
                leaf.corner[1] = uint8_t((k + 1) % 3);
                leaf.corner[2] = uint8_t((k + 2) % 3);
                leaf.corner[3] = uint8_t(3 + third);
                leaf.box = unite(leaf.box, sbcTriangleBox(p, u));
                break;
            }
        }
        leaves.push_back(leaf);
    }
    return leaves;
}

std::vector<uint8_t> writeSbc(const SbcModel& m) {
    // Both counts are stored as 16-bit values in the header.
    if (m.parts.size() > 0xFFFF || m.materials.size() > 0xFFFF) return {};
    std::vector<std::vector<SbcLeaf>> leaves;
    uint32_t leafNum = 0, polygonNum = 0, vertexNum = 0;
    aabb bounds = emptyBox();
    std::vector<aabb> partBoxes;
    for (const SbcPart& p : m.parts) {
        if (!sbcPartValid(p)) return {};
        leaves.push_back(sbcLeaves(p));
        if (leaves.back().size() > 65535) return {};
        aabb box = emptyBox();
        for (const SbcVec& v : p.vertices) box = unite(box, pointBox(v.data()));
        // A part without vertices gets a zero box instead of the inverted empty one, and is kept
        // out of the total bounds so that it does not pull them towards the origin.
        if (p.vertices.empty()) box = {};
        partBoxes.push_back(box);
        if (!p.vertices.empty()) bounds = unite(bounds, box);
    }
    if (m.parts.empty() || partBoxes.empty()) bounds = {};

    CollisionBytes parts, leafBytes, polygons, vertices, materials, blocks;
    for (size_t i = 0; i < m.parts.size(); ++i) {
        const SbcPart& p = m.parts[i];
        const std::vector<SbcLeaf>& ls = leaves[i];
        parts.box(partBoxes[i]);
        parts.zeros(12);
        // The totals so far are this part's first indices, so they must be written before the
        // additions at the end of the loop. After a part of 12 triangles, the next one starts at
        // polygon 12.
        parts.u32(leafNum);
        // The leaf count is stored for grids; with other structures the field is 0.
        parts.u16(m.leafBlocks.split == 3 ? uint16_t(ls.size()) : 0);
        parts.zeros(2);
        parts.u32(polygonNum);
        parts.zeros(4);
        parts.u32(vertexNum);
        parts.zeros(4);
        parts.u32(p.partId);
        parts.zeros(8);
        // Polygon edges inside a paired leaf are inactive (1); the rest active.
        std::vector<std::array<uint8_t, 3>> edges(p.triangles.size(), {0, 0, 0});
        // Filled through the leaves, which together cover every triangle, so no default remains by
        // the time the polygons are written.
        std::vector<uint16_t> leafMaterial(p.triangles.size(), 0);
        std::vector<aabb> boxes;
        for (const SbcLeaf& l : ls) {
            leafBytes.u16(uint16_t(l.triangle[0]));
            leafBytes.u16(l.triangle[1] == kSbcNone ? 0xFFFF : uint16_t(l.triangle[1]));
            for (uint8_t c : l.corner) leafBytes.u8(c);
            leafBytes.u16(l.material);
            boxes.push_back(l.box);
            leafMaterial[l.triangle[0]] = l.material;
            if (l.triangle[1] == kSbcNone) continue;
            leafMaterial[l.triangle[1]] = l.material;
            edges[l.triangle[0]][sbcEdgeOf(l.corner[0], l.corner[1])] = 1;
            const SbcTriangle& B = p.triangles[l.triangle[1]];
            const uint32_t a = p.triangles[l.triangle[0]].v[l.corner[0]], b = p.triangles[l.triangle[0]].v[l.corner[1]];
            // B numbers its corners its own way, so the shared vertices are looked up again: found
            // at corners 2 and 1, they make edge 1 of B.
            int ia = 0, ib = 0;
            for (int j = 0; j < 3; ++j) {
                if (B.v[j] == a) ia = j;
                if (B.v[j] == b) ib = j;
            }
            edges[l.triangle[1]][sbcEdgeOf(ia, ib)] = 1;
        }
        // A polygon record is 32 bytes: 12 of normal, 6 of vertex indices, 2 of material, 4 zeros,
        // 3 edge flags and 5 zeros. The indices stay relative to the part.
        for (size_t t = 0; t < p.triangles.size(); ++t) {
            const SbcVec n = sbcNormalOf(p, p.triangles[t]);
            for (float f : n) polygons.f32(f);
            for (uint32_t v : p.triangles[t].v) polygons.u16(uint16_t(v));
            polygons.u16(leafMaterial[t]);
            polygons.zeros(4);
            for (uint8_t e : edges[t]) polygons.u8(e);
            polygons.zeros(5);
        }
        for (const SbcVec& v : p.vertices) {
            for (float f : v) vertices.f32(f);
            vertices.f32(0.0f);
        }
        if (!sbcWriteLevel(m.leafBlocks, boxes, blocks)) return {};
        leafNum += uint32_t(ls.size());
        polygonNum += uint32_t(p.triangles.size());
        vertexNum += uint32_t(p.vertices.size());
    }
    // The block over the parts comes after the leaf blocks, which stand in part order.
    if (!sbcWriteLevel(m.partBlock, partBoxes, blocks)) return {};
    for (const SbcMaterial& mat : m.materials) {
        materials.u32(mat.attribute);
        materials.raw(mat.rest, 28);
    }

    CollisionBytes out;
    out.u8('S');
    out.u8('B');
    out.u8('C');
    out.u8(m.idByte);
    out.u32(kSbcVersion);
    out.u32(m.partBlock.split);
    out.u32(m.leafBlocks.split);
    out.u16(uint16_t(m.parts.size()));
    out.u16(uint16_t(m.materials.size()));
    out.u32(leafNum);
    out.u32(polygonNum);
    out.u32(vertexNum);
    out.u32(m.modifyNum);
    out.zeros(12);
    // The fourth components carry no extent, so they are cleared to keep the header's bytes fixed.
    bounds.minpos.w = bounds.maxpos.w = 0.0f;
    out.box(bounds);
    // The order of the sections is part of the format: the part records hold indices into them,
    // not offsets.
    for (CollisionBytes* b : {&parts, &leafBytes, &polygons, &vertices, &materials, &blocks}) out.append(b->b);
    return out.b;
}

} // namespace content
