// The viewer's periphery scene: the light scene seen through a fish-eye, a
// picture laid over it that turns slowly, and a cross-fade that captures
// the screen at 5 s and fades that picture out over 2 s. A schedule makes
// the three filters and drives the picture's angle and the fade's blend;
// the start scene document holds its player beside the light scene's
// units. The picture, and a small cube backdrop, lie beside it as files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kPeripherySchedulePath = "viewer\\periphery";
constexpr const char* kPeripheryPicturePath = "viewer\\backdrop";
constexpr const char* kPeripheryCubePath = "viewer\\backdropcube";
// The schedule at 30 frames a second: the capture at 5 s, the fade over 2 s,
// one turn of the picture over the 20 s loop.
constexpr uint32_t kPeripheryFrames = 600, kPeripheryCaptureFrame = 150, kPeripheryFadeFrames = 60;
constexpr uint32_t kPeripheryPictureSize = 64, kPeripheryCubeSize = 8;

// The picture: rings of colour in a disc, transparent outside it and along
// its edge (the plane's clamped reads beyond the picture see nothing).
std::vector<uint8_t> peripheryPicture();
// The cube: each face a colour of its own, brighter towards its middle.
std::vector<uint8_t> peripheryCube();
std::vector<uint8_t> peripherySchedule();
// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string peripherySceneDocument();
// Writes the light scene's files, this document over its start scene, the
// schedule and the textures; false on a write error.
bool writePeripheryScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
