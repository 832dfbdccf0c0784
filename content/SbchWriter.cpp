/*
 * Makes height fields and writes them as bytes. sbchFromHeights splits the lattice into groups,
 * finding flat and single-plane cells; writeSbch takes such a field, or one filled in by hand,
 * checks it, builds a box per group and a grid whose cells list the groups over them, and then
 * writes counts, grid, groups, materials and heights. Both rest on sbchLatticePoint for positions
 * and on sbchFaceNormal for planes. Bad input to the writer gives an empty result.
 */
#include "content/SbchWriter.h"

#include "content/CollisionBytes.h"
#include "content/GrcoWriter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace content {

namespace {

using SbchVec = std::array<float, 3>;

// A row holds one more vertex than it has cells: with 4 cells along x, vertex (1, 2) is height 1 +
// 2 * 5 = 11. The caller must keep x and z within the lattice, as nothing is checked here.
SbchVec sbchLatticePoint(const SbchField& f, uint32_t x, uint32_t z) {
    return {float(x) * f.cellWidth + f.originX, f.heights[x + size_t(z) * (f.cellsX + 1u)],
            float(z) * f.cellDepth + f.originZ};
}

// The cross product is taken in double and rounded at the end. A triangle without area gives a
// zero vector.
SbchVec sbchFaceNormal(const SbchVec& a, const SbchVec& b, const SbchVec& c) {
    const SbchVec u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {double(u[1]) * v[2] - double(u[2]) * v[1], double(u[2]) * v[0] - double(u[0]) * v[2],
                         double(u[0]) * v[1] - double(u[1]) * v[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l > 0.0)) return {0, 0, 0};
    // + 0: no negative zeros in the file.
    return {float(n[0] / l) + 0.0f, float(n[1] / l) + 0.0f, float(n[2] / l) + 0.0f};
}

// Compares exactly, with no tolerance: a cell that is off by the last bit counts as sloped.
bool sbchCellFlat(const SbchField& f, uint32_t x, uint32_t z) {
    const float h = sbchLatticePoint(f, x, z)[1];
    return sbchLatticePoint(f, x + 1, z)[1] == h && sbchLatticePoint(f, x, z + 1)[1] == h && sbchLatticePoint(f, x + 1, z + 1)[1] == h;
}

} // namespace

SbchField sbchFromHeights(uint16_t cellsX, uint16_t cellsZ, float cellWidth, float cellDepth, float originX,
                          float originZ, const std::vector<float>& heights, bool merge) {
    SbchField f;
    f.cellsX = cellsX, f.cellsZ = cellsZ;
    f.cellWidth = cellWidth, f.cellDepth = cellDepth;
    f.originX = originX, f.originZ = originZ;
    f.heights = heights;
    f.materials = {0x1};
    // With a wrong number of heights the field comes back without groups, and writeSbch then
    // refuses it by the same test.
    if (heights.size() != size_t(cellsX + 1) * (cellsZ + 1)) return f;
    for (uint32_t z = 0; z < cellsZ; ++z)
        for (uint32_t x = 0; x < cellsX;) {
            SbchGroup g;
            g.x0 = uint16_t(x), g.z0 = uint16_t(z), g.x1 = uint16_t(x + 1), g.z1 = uint16_t(z + 1);
            const bool flat = sbchCellFlat(f, x, z);
            // Stretches the group along its row while the next cell is flat at the same height. If
            // cells 0 to 2 are flat at 0 and cell 3 slopes, the group runs from x 0 to 3 and the
            // loop goes on at cell 3.
            if (flat && merge)
                while (g.x1 < cellsX && sbchCellFlat(f, g.x1, z) && sbchLatticePoint(f, g.x1, z)[1] == sbchLatticePoint(f, x, z)[1])
                    ++g.x1;
            g.castFlag = flat;
            // Triangle 1's far corner on triangle 0's plane: one plane for the cell.
            const SbchVec a = sbchLatticePoint(f, x, z + 1), b = sbchLatticePoint(f, x + 1, z), c = sbchLatticePoint(f, x, z),
                     d = sbchLatticePoint(f, x + 1, z + 1);
            const SbchVec n = sbchFaceNormal(a, b, c);
            const float off = n[0] * (d[0] - a[0]) + n[1] * (d[1] - a[1]) + n[2] * (d[2] - a[2]);
            // The fourth corner may be off the plane by a millionth of the larger cell side. A
            // flat cell passes without the test, which also covers merged runs.
            g.singleCell = flat || std::fabs(off) <= 1e-6f * std::max(cellWidth, cellDepth);
            f.groups.push_back(g);
            x = g.x1;
        }
    return f;
}

std::vector<uint8_t> writeSbch(const SbchField& f) {
    const uint32_t X = f.cellsX, Z = f.cellsZ;
    if (!X || !Z || f.heights.size() != size_t(X + 1) * (Z + 1) || f.mode > 1) return {};
    std::vector<aabb> boxes;
    for (const SbchGroup& g : f.groups) {
        // Group corners are vertices, not cells, so x1 may equal X and z1 may equal Z.
        if (g.x0 > g.x1 || g.z0 > g.z1 || g.x1 > X || g.z1 > Z) return {};
        aabb b = emptyBox();
        // Goes over the inner vertices too, so a peak in the middle of a group is inside its box.
        for (uint32_t z = g.z0; z <= g.z1; ++z)
            for (uint32_t x = g.x0; x <= g.x1; ++x) b = unite(b, pointBox(sbchLatticePoint(f, x, z).data()));
        boxes.push_back(b);
    }
    // The grid's cells list the groups whose corner rectangle covers them.
    GrcoGrid grid;
    grid.cellsX = f.cellsX, grid.cellsZ = f.cellsZ;
    grid.mode = f.mode;
    grid.packed = true;
    grid.cells.resize(size_t(X) * Z);
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (float h : f.heights) lo = std::min(lo, h), hi = std::max(hi, h);
    grid.bounds = {{f.originX, lo, f.originZ, 0.0f},
                   {f.originX + float(X) * f.cellWidth, hi, f.originZ + float(Z) * f.cellDepth, 0.0f}};
    for (uint32_t i = 0; i < f.groups.size(); ++i) {
        const SbchGroup& g = f.groups[i];
        // The far corner is exclusive for cells: x0 2 and x1 5 cover cells 2, 3 and 4. A group of
        // no width still claims the cell at x0, unless that lies past the last one.
        for (uint32_t z = g.z0; z < std::max<uint32_t>(g.z1, g.z0 + 1) && z < Z; ++z)
            for (uint32_t x = g.x0; x < std::max<uint32_t>(g.x1, g.x0 + 1) && x < X; ++x)
                grid.cells[x + size_t(z) * X].push_back(i);
    }
    const std::vector<uint8_t> block = writeGrco(grid);
    if (block.empty()) return {};

    CollisionBytes out;
    out.u32(0x48434253u);
    out.u32(0x77CF4168u);
    out.u32(uint32_t(f.groups.size()));
    out.u32(uint32_t(f.materials.size()));
    out.u32(uint32_t(f.heights.size()));
    out.append(block);
    for (uint32_t i = 0; i < f.groups.size(); ++i) {
        const SbchGroup& g = f.groups[i];
        // The triangles share the diagonal from (x0, z1) to (x1, z0). The corner orders a, b, c
        // and a, d, b make both normals point up over level ground when the cell sizes are
        // positive.
        const SbchVec a = sbchLatticePoint(f, g.x0, g.z1), b = sbchLatticePoint(f, g.x1, g.z0), c = sbchLatticePoint(f, g.x0, g.z0),
                 d = sbchLatticePoint(f, g.x1, g.z1);
        for (float v : sbchFaceNormal(a, b, c)) out.f32(v);
        out.u16(g.material0);
        out.u16(g.material1);
        for (float v : sbchFaceNormal(a, d, b)) out.f32(v);
        // These follow 28 bytes of normals and materials, which puts the four flags at bytes 36 to
        // 39. The grid element with the group's box and index comes straight after.
        for (uint16_t v : {g.x0, g.z0, g.x1, g.z1}) out.u16(v);
        out.u8(g.enabled0);
        out.u8(g.enabled1);
        out.u8(g.singleCell);
        out.u8(g.castFlag);
        appendGridElement(out.b, boxes[i], i);
    }
    // A material takes 32 bytes, of which the attribute word is the first four.
    for (uint32_t m : f.materials) {
        out.u32(m);
        out.zeros(28);
    }
    // The heights go out in lattice order, so the indexing of sbchLatticePoint holds for the file
    // as well.
    for (float h : f.heights) out.f32(h);
    return out.b;
}

} // namespace content
