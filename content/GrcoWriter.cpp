/*
 * Builds a grid over the x and z extent of a list of boxes and writes it as a grid block.
 * gridBounds gives bounds with a usable width, gridOver lists item indices per cell, and writeGrco
 * turns those lists into either layout. Cells are stored at x + z * cellsX, though the unpacked
 * layout is written in another order.
 */
#include "content/GrcoWriter.h"

#include "content/CollisionBytes.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

constexpr uint32_t kGrcoMagic = 0x6F637267u, kGrcoVersion = 0x77C09C94u;

// The cell of a coordinate as the grid numbers it, capped and raised.
int32_t grcoCellOf(float v, float origin, float inverse, uint32_t cells) {
    const float c = (v - origin) * inverse;
    // The negated test also sends NaN to cell 0, and the cap comes before the cast because
    // converting an out-of-range float to an integer is undefined. cells must be at least 1, or
    // cells - 1 wraps.
    if (!(c >= 0.0f)) return 0;
    return c > float(cells - 1) ? int32_t(cells - 1) : int32_t(c);
}

} // namespace

aabb gridBounds(const std::vector<aabb>& items) {
    aabb b = emptyBox();
    for (const aabb& i : items) b = unite(b, i);
    if (items.empty()) b = {{0, 0, 0, 0}, {1, 1, 1, 0}};
    const float extent = std::max({b.maxpos.x - b.minpos.x, b.maxpos.y - b.minpos.y, b.maxpos.z - b.minpos.z});
    // A flat x or z axis is widened on both sides by 1% of the largest extent, so gridOver has no
    // zero cell size to divide by: a wall 200 long and 0 thick becomes 4 thick.
    const float pad = extent > 0.0f ? extent * 0.01f : 1.0f;
    if (!(b.maxpos.x - b.minpos.x > 0.0f)) b.minpos.x -= pad, b.maxpos.x += pad;
    if (!(b.maxpos.z - b.minpos.z > 0.0f)) b.minpos.z -= pad, b.maxpos.z += pad;
    return b;
}

GrcoGrid gridOver(const std::vector<aabb>& items, const aabb& bounds, uint16_t cellsX, uint16_t cellsZ, uint8_t mode,
                  bool packed) {
    GrcoGrid g;
    g.bounds = bounds;
    g.cellsX = cellsX;
    g.cellsZ = cellsZ;
    g.mode = mode;
    g.packed = packed;
    g.cells.resize(size_t(cellsX) * cellsZ);
    if (mode > 1) return g;
    const float w = (bounds.maxpos.x - bounds.minpos.x) / float(cellsX);
    const float d = (bounds.maxpos.z - bounds.minpos.z) / float(cellsZ);
    const float iw = 1.0f / w, id = 1.0f / d;
    // With cells 10 wide from an origin of 0 the margin is 0.001, so a box ending exactly at 20 is
    // also listed in the cell beyond that border.
    const float hx = w * 1e-4f, hz = d * 1e-4f;
    for (uint32_t i = 0; i < items.size(); ++i) {
        const aabb& b = items[i];
        const int32_t x0 = grcoCellOf(b.minpos.x - hx, bounds.minpos.x, iw, cellsX);
        const int32_t x1 = grcoCellOf(b.maxpos.x + hx, bounds.minpos.x, iw, cellsX);
        const int32_t z0 = grcoCellOf(b.minpos.z - hz, bounds.minpos.z, id, cellsZ);
        const int32_t z1 = grcoCellOf(b.maxpos.z + hz, bounds.minpos.z, id, cellsZ);
        for (int32_t x = x0; x <= x1; ++x)
            for (int32_t z = z0; z <= z1; ++z) g.cells[size_t(x) + size_t(z) * cellsX].push_back(i);
    }
    return g;
}

std::vector<uint8_t> writeGrco(const GrcoGrid& g) {
    CollisionBytes out;
    out.u32(kGrcoMagic);
    out.u32(kGrcoVersion);
    aabb box = g.bounds;
    box.minpos.w = box.maxpos.w = 0.0f;
    out.box(box);
    out.u16(g.cellsX);
    out.u16(g.cellsZ);
    out.u8(g.mode);
    out.u8(g.packed ? 1 : 0);
    const size_t cells = size_t(g.cellsX) * g.cellsZ;
    auto items = [&](size_t i) -> const std::vector<uint32_t>& {
        static const std::vector<uint32_t> none;
        return i < g.cells.size() ? g.cells[i] : none;
    };
    auto item = [&](uint32_t v) {
        if (g.mode == 0) out.u32(v);
        else if (g.mode == 1) out.u16(uint16_t(v));
    };
    if (g.packed) {
        for (size_t i = 0; i < cells && g.mode <= 1; ++i)
            if (items(i).size() > 0xFFFF) return {};   // a packed cell counts its items in 16 bits
        // The running start of each cell in the item array: sizes 2, 0 and 3 give 0, 2 and 2, and
        // the total of 5 closes the table. Mode 2 keeps the table with zero counts.
        uint32_t first = 0;
        for (size_t i = 0; i < cells; ++i) {
            const uint32_t n = g.mode > 1 ? 0 : uint32_t(items(i).size());
            out.u16(uint16_t(n));
            out.zeros(2);
            out.u32(first);
            first += n;
        }
        out.u32(first);
        for (size_t i = 0; i < cells && g.mode <= 1; ++i)
            for (uint32_t v : items(i)) item(v);
        return out.b;
    }
    if (g.mode > 1) return out.b;
    // z is the inner loop here, so a 2 x 2 grid is written as cells 0, 2, 1, 3, unlike the packed
    // order.
    for (uint32_t x = 0; x < g.cellsX; ++x)
        for (uint32_t z = 0; z < g.cellsZ; ++z) {
            const auto& list = items(x + size_t(z) * g.cellsX);
            out.u32(uint32_t(list.size()));
            for (uint32_t v : list) item(v);
        }
    return out.b;
}

void appendGridElement(std::vector<uint8_t>& b, const aabb& box, uint32_t item) {
    CollisionBytes out;
    for (float f : {box.minpos.x, box.minpos.y, box.minpos.z}) out.f32(f);
    // The item number takes the fourth word, where the minimum's w would stand.
    out.u32(item);
    for (float f : {box.maxpos.x, box.maxpos.y, box.maxpos.z}) out.f32(f);
    b.insert(b.end(), out.b.begin(), out.b.end());
}

} // namespace content
