// Writer of "grco" grid blocks, byte for byte as cGridCollision reads
// them: packed (one cell table and one item array) or unpacked (a count and
// the items per cell), with u32 items (mode 0), u16 items (mode 1) or no
// items (mode 2).
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>
#include <vector>

namespace content {

struct GrcoGrid {
    aabb bounds{};
    uint16_t cellsX = 1;
    uint16_t cellsZ = 1;
    uint8_t mode = 0;
    bool packed = true;
    std::vector<std::vector<uint32_t>> cells;   // cell (x, z) at x + z * cellsX
};

// The grid's cells list every item whose box reaches them in x and z
// (touching, and a hair beyond, counts): an item is in every cell a query
// through its box can visit.
GrcoGrid gridOver(const std::vector<aabb>& items, const aabb& bounds, uint16_t cellsX, uint16_t cellsZ,
                  uint8_t mode = 0, bool packed = true);
// Bounds around the items that make cells of positive size in x and z.
aabb gridBounds(const std::vector<aabb>& items);

// Empty when a packed cell lists more than 65,535 items.
std::vector<uint8_t> writeGrco(const GrcoGrid& grid);
// The 28-byte grid element of an item: min x, y, z, item, max x, y, z.
void appendGridElement(std::vector<uint8_t>& out, const aabb& box, uint32_t item);

} // namespace content
