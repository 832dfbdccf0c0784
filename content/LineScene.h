// The viewer's line scene (make run SCENARIO=lines): the sample pack's
// beam, lightning arc and rope one above the other in front of the
// viewer's camera, made by a schedule that starts them again every few
// seconds (so the rope falls and swings anew). The start scene document
// holds the schedule's player; the schedule, the lists, the beam texture
// and its pattern lie beside it as loose files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kLineSceneSchedulePath = "viewer\\lines";
constexpr uint32_t kLineSceneLine = 2;
// The schedule's length: the effects are made again at its start.
constexpr uint32_t kLineSceneFrames = 150;
// The effects stand 300 in front of the camera (which stands 200 up and
// 700 back, looking along +z), one above the other.
constexpr float kLineSceneZ = -400.0f;
constexpr float kLineSceneHeights[3] = {300.0f, 225.0f, 150.0f};

std::vector<uint8_t> lineSceneSchedule();
std::string lineSceneDocument();
// The mesh layout is not used (the scene has no models); the scene writers share the form.
bool writeLineScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
