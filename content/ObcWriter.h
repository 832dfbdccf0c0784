// Writer of "obc" object collision sets, byte for byte as rCollisionObj
// reads them: records kept as given, parts of primitive shapes (sphere,
// capsule, box, oriented box, triangle) in their stream forms, each part
// with shapes followed by a "BVHC" tree block over the shapes' boxes.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace content {

struct ObcShape {
    uint32_t type = 5;            // 5 sphere, 6 capsule, 7 box, 8 oriented box, 11 triangle
    std::vector<float> values;    // in the type's stream order (16, 36, 32, 80 or 48 bytes)
    uint32_t word = 0;
};

struct ObcPart {
    uint32_t word = 0;
    std::vector<ObcShape> shapes;
};

struct ObcSet {
    uint32_t magic = 0x0063626Fu;   // "obc"; the loader keeps it unchecked
    std::vector<std::array<uint8_t, 32>> records;
    std::vector<ObcPart> parts;
    uint32_t blockType = 1;         // of every part's tree block
};

ObcShape obcSphere(float x, float y, float z, float r);
ObcShape obcCapsule(const std::array<float, 3>& p0, const std::array<float, 3>& p1, float r);
ObcShape obcBox(const std::array<float, 3>& lo, const std::array<float, 3>& hi);
// Rows of the frame (three axes, then the centre) and the half extents.
ObcShape obcOrientedBox(const std::array<float, 16>& frame, const std::array<float, 3>& extent);
ObcShape obcTriangle(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c);

// Empty when a shape's values do not fit its type or a block cannot be made.
std::vector<uint8_t> writeObc(const ObcSet& set);

} // namespace content
