// Writer of the painted grass file ("gr2"), byte for byte as the resource
// reads it: little-endian, or most significant byte first for the swapped
// targets (whose baked blocks carry no blade bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content::gr2 {

struct Cell {
    float min[3] = {}, max[3] = {};
    uint32_t range[3][2] = {};   // per channel: first slot, count
};

struct Vertex {
    float pos[3] = {};
    uint8_t weight[3] = {};
    uint8_t density = 0, brightness = 0, height = 0;
    float u = 0.0f, v = 0.0f;
};

struct Triangle {
    double cumulativeArea = 0.0;
    uint32_t brightnessMap = 0xFFFFFFFFu, heightMap = 0xFFFFFFFFu;
    Vertex v[3];
};

struct InstanceSet {
    uint32_t attempts = 0, instanceNum = 0, channelNum[3] = {};
    bool complete = false;
    uint32_t settle = 0;
    Cell cells[25];
    std::vector<uint8_t> blades;   // instanceNum x 64 bytes
};

struct Block {
    uint32_t random[4] = {123456789u, 362436069u, 521288629u, 88675123u};
    float min[3] = {}, max[3] = {};
    uint32_t channelTotal[3] = {};
    double totalArea = 0.0;
    Cell cells[25];
    std::vector<Triangle> triangles;   // unbaked
    InstanceSet set;                   // baked
};

struct File {
    bool onlineMode = false, baked = false;
    uint32_t channelMask = 0xFFFFFFFFu;
    float density = 1.0f, clusterSize = 5000.0f, minThreshold = 0.1f, maxThreshold = 1.0f;
    float minScale = 0.2f, maxScale = 1.0f, axisBlend = 1.0f, axisOffset = 0.0f;
    float aabbMin[3] = {}, aabbMax[3] = {};
    std::vector<Block> blocks;
    std::string settings[3];   // "gr2s" paths; empty: none
};

// Every block is written (the resource's own write leaves out empty ones).
std::vector<uint8_t> write(const File& file, bool swapped = false);

// A square patch centred on the origin, cut into blocks x blocks blocks of
// quads x quads quads each, with the density painted in a disc (full inside,
// none outside) and the channel weights running from channel 0 at the left
// to channel 2 at the right. Each block's cell ranges come from a counting
// pass of the resource's own generator, so its blades fill them exactly.
struct PatchPlan {
    float size = 1200.0f;
    uint32_t blocks = 2, quads = 6;
    float discRadius = 400.0f;
    float density = 60.0f;   // candidates per 10,000 of area
    float ground = 0.0f;
    float centre[2] = {0.0f, 0.0f};   // x, z of the patch's middle (and its disc's)
    bool online = false;
    std::string settings[3];
};
File paintedPatch(const PatchPlan& plan);

} // namespace content::gr2
