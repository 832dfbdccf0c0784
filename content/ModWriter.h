// Writer of "mod" model files, byte for byte as the model resource reads
// them: header, joint section (records, rest and inverse bind matrices, the
// joint-number table), groups, material names, primitives with their bounds
// blocks, vertex data and 16-bit indices, each section after the one before.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct ModJoint {
    uint8_t number = 0, parent = 0xFF, symmetry = 0xFF;
    float radius = 1.0f, length = 0.0f;
    float offset[3] = {};
    float rest[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float invBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ModBounds {
    float sphere[4] = {0, 0, 0, 1};
    float min[4] = {-1, -1, -1, 0};
    float max[4] = {1, 1, 1, 0};
    float obb[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float extent[4] = {1, 1, 1, 0};
};

struct ModPrimitive {
    uint32_t passMask = 0x913;
    uint32_t partId = 0, material = 0, lodMask = 7;
    uint8_t flags = 1;        // bit 0 enabled, bit 2 own sort centre, bits 3-7 skinning kind
    uint8_t subKey = 0, stride = 28, topology = 3;
    uint32_t vertexOffset = 0, vertexDecl = 0, firstIndex = 0, indexCount = 0, baseVertex = 0;
    std::vector<ModBounds> bounds;
};

struct ModModel {
    std::vector<ModJoint> joints;
    // Joint number to index; built from the joints' numbers when left empty.
    std::vector<uint8_t> jointNoTable;
    std::vector<std::array<uint8_t, 32>> groups;
    std::vector<std::string> materials;
    std::vector<ModPrimitive> primitives;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t vertexNum = 0, polygonNum = 0;
    float sphere[4] = {0, 0, 0, 1};
    float boxMin[3] = {-1, -1, -1}, boxMax[3] = {1, 1, 1};
    int32_t lod[4] = {1000, 2000, 0, 0};
    uint16_t version = 205;
};

// Where the sections went, for tests that change them.
struct ModLayout {
    uint32_t joints = 0, groups = 0, names = 0, primitives = 0, blockCount = 0, blocks = 0, vertices = 0, indices = 0;
};

std::vector<uint8_t> writeMod(const ModModel& model, ModLayout* layout = nullptr);

// Box vertices (position and a colour, 28 bytes each) and the 36 indices of
// its triangles, appended to the model's data; returns the first index.
uint32_t appendBox(ModModel& model, const float centre[3], const float half[3], uint32_t colour);

// A white square of side 2 * half in the z = 0 plane facing +z, with
// normals, in an input layout of position, normal, tangent, texel
// coordinates and colour (64 bytes a vertex): one primitive, material 0.
ModModel litSquare(uint32_t layout, float half);

// A flat prism: the outline (x, y pairs, counter-clockwise, every point
// seen from the origin) in the z = 0 plane, halfDepth to either side, its
// faces in faceColour and its rim in rimColour; one primitive of id partId
// with its bounds, in layout (position and colour, 28 bytes a vertex).
void appendPrism(ModModel& model, const std::vector<std::array<float, 2>>& outline, float halfDepth,
                 uint32_t faceColour, uint32_t rimColour, uint32_t partId, uint32_t layout);

// A gold coin (a disc of radius 1) and a star (five points, radius 1), both
// facing +z: primitives 0 and 1, ids kCoinPrimitiveId and kStarPrimitiveId.
constexpr uint32_t kCoinPrimitiveId = 1, kStarPrimitiveId = 2;
ModModel coinAndStarModel(uint32_t layout);

} // namespace content
