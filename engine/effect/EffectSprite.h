// The corners of a sprite vertex (kind 4): texel coordinates of a pattern
// cell and the corner offset bytes the vertex stage expands. Vertex order:
// 0 top left, 1 top right, 2 bottom left, 3 bottom right.
#pragma once
#include <cstdint>
#include <cstring>

// The texel corners of cell (x, y, w, h) under the UV flags of a state
// word: bit 26 mirrors u, bit 27 mirrors v, bit 28 turns a quarter.
inline void spriteTexelCorners(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, int32_t uv[4][2]) {
    int32_t uL = x, uR = x + w, vT = y, vB = y + h;
    if (flags & (1u << 26)) uL = x + w - 1, uR = x - 1;
    if (flags & (1u << 27)) vT = y + h - 1, vB = y - 1;
    const int32_t plain[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    const int32_t turned[4][2] = {{uR - 1, vT}, {uR, vB}, {uL, vT}, {uL + 1, vB}};
    std::memcpy(uv, (flags & (1u << 28)) ? turned : plain, sizeof plain);
}

// Corner offset bytes in units of 4 texels (128 the centre, y upward):
// cx[0] left, cx[1] right, cy[0] top, cy[1] bottom; centred on the cell,
// or about the pivot (px, py) measured from its left and top edges.
inline void spriteCornerOffsets(int32_t w, int32_t h, bool pivot, int32_t px, int32_t py, int32_t cx[2],
                                int32_t cy[2]) {
    if (!pivot) {
        cx[0] = 128 - (w >> 3), cx[1] = 128 + (w >> 3);
        cy[0] = 128 + (h >> 3), cy[1] = 128 - (h >> 3);
        return;
    }
    cx[0] = 128 + ((0 - px) >> 2), cx[1] = 128 + ((w - px) >> 2);
    cy[0] = 128 - ((0 - py) >> 2), cy[1] = 128 - ((h - py) >> 2);
}
