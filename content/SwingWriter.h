// Writer of swing files ("swg"): the whole model's settings, one record a
// primitive pointing into the vertex data, and that data.
#pragma once
#include <cstdint>
#include <vector>

namespace content {

struct SwgRecord {
    float a[3] = {0, 0, 0};
    float b[3] = {0, 0, 0};
    uint32_t offset = 0;   // into the vertex data
    uint8_t stride = 0;    // 0: this primitive has no swing data
    bool noWind = false;
    bool switches = false;
    bool firstVariant = false;
    bool secondVariant = false;
};

struct SwgFile {
    uint8_t mode = 0;
    uint8_t switches[3] = {0, 0, 0};
    uint32_t selector = 0;
    float frequencyFactor = 1.0f;
    std::vector<SwgRecord> records;
    std::vector<uint8_t> vertexData;
};

std::vector<uint8_t> writeSwg(const SwgFile& file);

} // namespace content
