// Writer of "sbch" height fields, byte for byte as rCollisionHeightField
// reads them: a lattice of heights over a packed grid whose cells list the
// cell groups covering them, the groups (two triangles over their corner
// vertices, normals, materials, flags and box) and the materials.
#pragma once
#include <cstdint>
#include <vector>

namespace content {

struct SbchGroup {
    uint16_t x0 = 0, z0 = 0, x1 = 1, z1 = 1;
    uint16_t material0 = 0, material1 = 0;
    uint8_t enabled0 = 1, enabled1 = 1;
    uint8_t singleCell = 0;   // byte 38: taken as one cell with material 0
    uint8_t castFlag = 0;     // byte 39: one height over the group (flat)
};

struct SbchField {
    uint16_t cellsX = 1, cellsZ = 1;
    float cellWidth = 1.0f, cellDepth = 1.0f;
    float originX = 0.0f, originZ = 0.0f;
    std::vector<float> heights;         // (X + 1) (Z + 1), vertex (x, z) at x + z (X + 1)
    std::vector<SbchGroup> groups;
    std::vector<uint32_t> materials;    // attribute words
    uint8_t mode = 0;                   // of the grid's items: 0 u32, 1 u16
};

// One group per cell; a cell whose four corners share one height is flat
// (cast flag), one whose two triangles share a plane is a single cell; with
// merge, runs of flat cells of one height along x become one group.
SbchField sbchFromHeights(uint16_t cellsX, uint16_t cellsZ, float cellWidth, float cellDepth, float originX,
                          float originZ, const std::vector<float>& heights, bool merge);

// Empty when the heights do not fit the lattice or a group leaves it.
std::vector<uint8_t> writeSbch(const SbchField& field);

} // namespace content
