// The viewer's line scene (make run SCENARIO=lines): the sample pack's
// beam and lightning arc one above the other on the screen's left, the
// rope on its right and the tethers below, in front of the viewer's
// camera, made once by a schedule (its loop does not make them again: the
// rope and the tethers renew themselves as their particles' lives end).
// The start scene document holds the schedule's player; the schedule, the
// lists, the strip, the beam texture and its pattern lie beside it as
// loose files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kLineSceneSchedulePath = "viewer\\lines";
constexpr uint32_t kLineSceneLine = 2;
// The schedule's length.
constexpr uint32_t kLineSceneFrames = 150;
// The effects stand 300 in front of the camera (which stands 200 up and
// 700 back, looking along +z, so +x is the screen's left), at these x and
// y: beam, arc, rope, tethers (thrown toward the screen's left).
constexpr float kLineSceneZ = -400.0f;
constexpr uint32_t kLineSceneEffects = 4;
constexpr float kLineScenePlaces[kLineSceneEffects][2] = {{100.0f, 285.0f}, {100.0f, 215.0f}, {-100.0f, 255.0f}, {-100.0f, 130.0f}};

std::vector<uint8_t> lineSceneSchedule();
std::string lineSceneDocument();
// The mesh layout is not used (the scene has no models); the scene writers share the form.
bool writeLineScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
