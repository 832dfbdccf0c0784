// Writer of "dsc" skinned collision meshes, byte for byte as rDynamicSbc
// reads them: vertices with four weights and four skin-matrix indices,
// triangles with an attribute index, bind matrices, attributes, the joint
// table (joint number to skin matrix) and parts of triangle numbers.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace content {

struct DscVertex {
    std::array<float, 3> position{};
    uint8_t weight[4] = {255, 0, 0, 0};
    uint8_t matrix[4] = {0, 0, 0, 0};
};

struct DscTriangle {
    uint16_t v[3];
    uint16_t attribute = 0;
};

struct DscPart {
    uint32_t id = 0;
    std::vector<uint32_t> triangles;
};

struct DscMesh {
    std::vector<DscVertex> vertices;
    std::vector<DscTriangle> triangles;
    std::vector<std::array<float, 16>> bindMatrices;   // row-major
    std::vector<uint32_t> attributes;
    std::array<uint8_t, 256> jointTable;                // 0xFF: no matrix
    std::vector<DscPart> parts;
    DscMesh() { jointTable.fill(0xFF); }
};

std::vector<uint8_t> writeDsc(const DscMesh& mesh);

// The sample figure's collision mesh: a box around the hips, one up the
// spine and one down each leg, each bound to its joint's skin matrix.
DscMesh sampleFigureCollision();

} // namespace content
