// Writes "occ" occluder files: the header ("OCC", 0, version 3411, two
// reserved bytes, the count) and 65-byte records (the active byte, then
// the four corners as x, y, z, w floats), little-endian.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace content {

struct OccQuad {
    bool active = true;
    std::array<std::array<float, 4>, 4> corners{};
};

std::vector<uint8_t> writeOcc(const std::vector<OccQuad>& quads, uint16_t version = 3411, uint16_t reserved = 0);

} // namespace content
