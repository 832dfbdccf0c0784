// Writer of "sbc" static collision meshes, byte for byte as rCollision
// reads them: parts from triangle lists, leaves that pair two triangles
// sharing an edge and a plane (else hold one), polygons with their normals,
// edge flags and leaf material, vertices, materials, and per part and over
// the parts a "BVHC" tree block or a "grco" grid with its elements.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/KxMath.h"

namespace content {

struct SbcTriangle {
    uint32_t v[3];   // vertices of the part
    uint16_t material = 0;
};

struct SbcPart {
    std::vector<std::array<float, 3>> vertices;
    std::vector<SbcTriangle> triangles;
    uint32_t partId = 0;
};

struct SbcMaterial {
    uint32_t attribute = 0;
    uint8_t rest[28] = {};
};

// The structure of one level: a tree block (split 0-2, of block type 1, 2
// or 3), a grid (split 3) or none (any other split).
struct SbcStructure {
    uint32_t split = 0;
    uint32_t blockType = 1;
    uint16_t cellsX = 0;   // 0: about one item per cell
    uint16_t cellsZ = 0;
    uint8_t mode = 0;
    bool packed = true;
};

struct SbcModel {
    std::vector<SbcPart> parts;
    std::vector<SbcMaterial> materials;
    SbcStructure leafBlocks;   // inside every part
    SbcStructure partBlock;    // over the parts
    uint8_t idByte = 0;        // the fourth byte of "SBC"
    uint32_t modifyNum = 0;
};

// One leaf as the writer makes it: triangles of the part (the second
// 0xFFFFFFFF for a single), corners as the quad test reads them, and the box.
struct SbcLeaf {
    uint32_t triangle[2];
    uint8_t corner[4];
    uint16_t material;
    aabb box;
};

// Leaves in the order of their first triangle: each triangle is paired
// with the first later one of the same material that shares an edge and a
// plane with it.
std::vector<SbcLeaf> sbcLeaves(const SbcPart& part);

// Empty when a part has more than 65,535 triangles or 65,536 vertices or
// leaves, a triangle names no vertex of its part, or a block cannot be made.
std::vector<uint8_t> writeSbc(const SbcModel& model);

} // namespace content
