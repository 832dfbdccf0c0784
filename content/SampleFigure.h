// The sample pack's skinned figure: its skeleton, shared by the model
// writer of the figure and the writers of its motions. Indices, numbers,
// parents and rest offsets are fixed; motions address joints by number.
#pragma once
#include <cstdint>

namespace content {

struct SampleFigureJoint {
    const char* name;
    uint8_t number;     // the joint number (the id game code and motions use)
    uint8_t parent;     // parent joint index, 0xFF for the root
    uint8_t symmetry;   // index of the mirrored partner (itself on the middle line)
    float x, y, z;      // rest offset from the parent, model units (y up, facing +z)
};

constexpr uint8_t kFigureRoot = 0xFF;

// In index order; every parent comes before its children.
constexpr SampleFigureJoint kSampleFigureJoints[] = {
    {"hips", 0, kFigureRoot, 0, 0.0f, 100.0f, 0.0f},   // 0
    {"spine", 1, 0, 1, 0.0f, 15.0f, 0.0f},             // 1
    {"chest", 2, 1, 2, 0.0f, 20.0f, 0.0f},             // 2
    {"head", 3, 2, 3, 0.0f, 25.0f, 0.0f},              // 3
    {"thigh_l", 10, 0, 8, 10.0f, -5.0f, 0.0f},         // 4
    {"shin_l", 11, 4, 9, 0.0f, -45.0f, 0.0f},          // 5
    {"foot_l", 12, 5, 10, 0.0f, -45.0f, 0.0f},         // 6
    {"toe_l", 13, 6, 11, 0.0f, -5.0f, 12.0f},          // 7
    {"thigh_r", 20, 0, 4, -10.0f, -5.0f, 0.0f},        // 8
    {"shin_r", 21, 8, 5, 0.0f, -45.0f, 0.0f},          // 9
    {"foot_r", 22, 9, 6, 0.0f, -45.0f, 0.0f},          // 10
    {"toe_r", 23, 10, 7, 0.0f, -5.0f, 12.0f},          // 11
    {"upperarm_l", 30, 2, 15, 18.0f, 15.0f, 0.0f},     // 12
    {"forearm_l", 31, 12, 16, 28.0f, 0.0f, 0.0f},      // 13
    {"hand_l", 32, 13, 17, 25.0f, 0.0f, 0.0f},         // 14
    {"upperarm_r", 40, 2, 12, -18.0f, 15.0f, 0.0f},    // 15
    {"forearm_r", 41, 15, 13, -28.0f, 0.0f, 0.0f},     // 16
    {"hand_r", 42, 16, 14, -25.0f, 0.0f, 0.0f},        // 17
    {"tail1", 50, 0, 18, 0.0f, 0.0f, -12.0f},          // 18
    {"tail2", 51, 18, 19, 0.0f, 0.0f, -12.0f},         // 19
    {"tail3", 52, 19, 20, 0.0f, 0.0f, -12.0f},         // 20
    {"tail4", 53, 20, 21, 0.0f, 0.0f, -12.0f},         // 21
    {"tail5", 54, 21, 22, 0.0f, 0.0f, -12.0f},         // 22
};
constexpr uint32_t kSampleFigureJointNum = sizeof(kSampleFigureJoints) / sizeof(kSampleFigureJoints[0]);

// Joint indices game code and probes name.
constexpr uint32_t kFigureHips = 0, kFigureHead = 3, kFigureToeL = 7, kFigureHandR = 17, kFigureTailEnd = 22;

// Where the pack keeps the figure: the model, its materials and its motion
// list share the path (resource paths, without extension).
constexpr const char* kSampleFigurePath = "chr\\figure\\figure";
constexpr const char* kSampleFigureArchive = "chr\\figure";

// The part the wave's sequence channel switches (a hand-held flag) and the
// LOD-2 stand-in of the body.
constexpr uint32_t kFigurePartBody = 0, kFigurePartFlag = 5, kFigurePartBodyFar = 7;

} // namespace content
