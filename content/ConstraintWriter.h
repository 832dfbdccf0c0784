// Writers of the small fixed constraint files, byte for byte as their
// resources read them: "lim" rotate limits, "lat" look-ats, "par" parents,
// "scl" scale normalizes and "pan" parent-N lists. Each is the kind's three
// letters and a zero byte, u32 version 0, u32 id, u32 priority, then the
// kind's block.
#pragma once
#include <cstdint>
#include <vector>

namespace content {

struct CnsHeader {
    uint32_t id = 0;
    uint32_t pri = 1000;
};

struct LimFile {
    CnsHeader head;
    uint8_t jointNo = 0, order = 0, axis = 0;
    float rotMax[3] = {0, 0, 0};
    float rotMin[3] = {0, 0, 0};
};

struct LatFile {
    CnsHeader head;
    uint8_t dir = 2, up = 1, jointNo = 0, targetJointNo = 255;
    float targetPos[3] = {0, 0, 0};
};

struct ParFile {
    CnsHeader head;
    uint16_t attr = 7;
    uint8_t jointNo = 0, parentNo = 0;
};

struct SclFile {
    CnsHeader head;
    uint32_t jointNo = 0;
};

struct PanFile {
    CnsHeader head;
    uint32_t attr = 0;
    std::vector<uint8_t> joints;    // the constrained joints
    std::vector<uint8_t> parents;   // their parents in the parent model, one each
};

std::vector<uint8_t> writeLim(const LimFile& f);
std::vector<uint8_t> writeLat(const LatFile& f);
std::vector<uint8_t> writePar(const ParFile& f);
std::vector<uint8_t> writeScl(const SclFile& f);
// The count written is the joints' count; parents are padded or cut to it.
std::vector<uint8_t> writePan(const PanFile& f);

} // namespace content
