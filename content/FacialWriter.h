// Writer of facial files: "fca" curves (byte for byte as the facial
// animation loader reads them, written here without the resource's own
// save) and "fpt" face patterns.
#pragma once
#include <cstdint>
#include <vector>

namespace content {

struct FcaKey {
    int32_t frame = 0;
    uint32_t kind = 2;   // 0 default, 1 step, 2 linear, 3 Bezier, 4 Hermite
    float value = 0.0f;
    float outSlope = 0.0f;
    float inSlope = 0.0f;
    float leaveValue = 0.0f;
    float arriveValue = 0.0f;
    float outFrame = 0.0f;
    float inFrame = 0.0f;
};

struct FcaTrack {
    float defaultValue = 0.0f;
    std::vector<FcaKey> keys;
};

struct FcaAnimation {
    uint32_t frameNum = 100;
    int32_t eyeJoint[2] = {-1, -1};   // right, left
    bool eyeOff = false;
    std::vector<FcaTrack> tracks;
};

std::vector<uint8_t> writeFca(const FcaAnimation& animation);

// One face joint's channel: value 0 the base, value k shape k (four floats
// for a rotation, the first three for translation and scale).
struct FptEntry {
    uint8_t mode = 3;      // rotation 3 / translation and scale 1: one value a shape
    uint8_t channel = 0;   // 0 rotation, 1 translation, 2 scale
    uint8_t jointNo = 0;
    std::vector<std::vector<float>> values;
};

std::vector<uint8_t> writeFpt(const std::vector<FptEntry>& entries);

} // namespace content
