// Writer of the grass file ("grs"), byte for byte as the resource reads it,
// and a field generator: blades scattered over a square patch, cut into
// square clusters, with two settings (each its share of every cluster).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content::grs {

struct Setting {
    float weightAt0 = 0.0f, weightAt1 = 1.0f, ratio = 0.0f;
    float positions[16][4] = {}, normals[16][4] = {}, sides[16][4] = {};
    float scale = 100.0f, aspect = 1.0f, begin = 0.0f, width = 1.0f;
    float action[4] = {100.0f, 1.0f, 0.0f, 0.0f};
    float colorOne[4] = {1.0f, 1.0f, 1.0f, 1.0f}, colorDiff[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float specularPower = 5.0f;
    std::string albedo, mask, normal;   // texture paths; empty: none
};

struct Cluster {
    int32_t vertexBase = 0;
    uint32_t vertexCount = 0, indexCount = 0;
    float scale[4] = {}, offset[4] = {};
};

struct File {
    bool useComp = true;
    uint32_t shapeType = 1;   // 1: eight-vertex blades; otherwise quads
    uint32_t vertexStride = 8;
    float maxLength = 100.0f;
    std::vector<uint8_t> vertices;   // vertexNum x vertexStride bytes
    std::vector<Cluster> clusters;
    std::vector<Setting> settings;
};

std::vector<uint8_t> write(const File& file);
// One setting in the file's setting form (the "gr2s" file holds eight).
void putSetting(std::vector<uint8_t>& out, const Setting& s);

// One compressed vertex: the root quantised over its cluster box, the
// corner 0-7 and the variant 0-1.
void putCompressedVertex(std::vector<uint8_t>& out, uint16_t x, uint16_t y, uint16_t z, uint8_t corner, uint8_t variant);

struct FieldPlan {
    uint32_t seed = 1;
    float size = 2000.0f;           // side of the patch, centred on the origin
    uint32_t cellsPerSide = 4;      // clusters per side
    uint32_t bladesPerCluster = 200;
    float bladeScale = 6.0f;        // half-width
    float bladeAspect = 4.0f;       // length over width
    std::string albedo[2];          // texture of each setting
    float share0 = 0.6f;            // the first setting's share of each cluster
    float ground = 0.0f;            // height of the patch
};

// A setting of a blade shape (half-width, length over width, root and tip
// colours as r, g, b, a): its blade tables and colours from the grass
// resource's own rebuild of the shape.
Setting shapedSetting(float scale, float aspect, const uint8_t colorOne[4], const uint8_t colorTwo[4]);

// Eight-vertex blades; the settings' blade tables come from the grass
// resource's own rebuild of their shapes.
File field(const FieldPlan& plan);

} // namespace content::grs
