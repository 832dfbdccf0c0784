// Writers of the chain files, byte for byte as their resources read them:
// "chn" chains (header, the 32-byte chain table, then each chain's 92-byte
// node records) and "ccl" chain collision shapes (header, 64-byte entries).
#pragma once
#include <cstdint>
#include <vector>

namespace content {

struct ChnNode {
    uint32_t flags = 0;   // bit 0 fixed, bit 2 keep motion
    uint16_t jointNo = 0;
    std::vector<uint8_t> links;   // joint numbers of linked nodes; the count is written as it is
    float angleMin[3] = {-3.2f, -3.2f, -3.2f};
    float angleMax[3] = {3.2f, 3.2f, 3.2f};
    float stiffness = 1.0f;
    float linkDamping = 0.0f;
    float mass = 1.0f;
    uint8_t angleLimit = 0;
    uint8_t colShape = 0;   // 2 capsules along the links, else a sphere
    float colRadius = 1.0f;
    float damping = 0.0f;
    float friction = 0.0f;
    float followRatio = 0.0f;
    float bendStiffness = 0.0f;
};

struct ChnChain {
    uint8_t kind = 1;   // 1 linked springs, 2 shape keeping
    float gravityScale = 1.0f, timeScale = 1.0f, speedDumpScale = 1.0f;
    std::vector<ChnNode> nodes;   // at most 255
};

// Node records follow the table chain after chain, each chain's offset
// measured from its own table record.
std::vector<uint8_t> writeChn(const std::vector<ChnChain>& chains);

struct CclShape {
    uint32_t flags = 0;   // bit 0 attached to joint A
    uint16_t jointA = 0, jointB = 0xFFF;
    uint8_t kind = 0;   // 0 sphere, 1 capsule, 2 box, 3 turned box
    float pos0[3] = {}, pos1[3] = {};
    float radius = 1.0f;
    float angle[3] = {};
};

std::vector<uint8_t> writeCcl(const std::vector<CclShape>& shapes);

} // namespace content
