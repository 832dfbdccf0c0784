// The viewer's filter scene: the light scene's ground, figure and lights
// seen through a radial blur about the figure, masked by a soft dot so the
// smear shows most in the middle, and a tone-map control that measures the
// view and adapts its exposure. The start scene document puts the viewer
// area on the stack and these units on their line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

constexpr const char* kFilterSceneMaskPath = "viewer\\blurmask";
constexpr uint32_t kFilterSceneMaskSize = 64;
// The world point the blur centres on: the figure's middle.
constexpr float kFilterSceneCentre[3] = {0.0f, 120.0f, 100.0f};

// The blur (holding a mask reference of the mask path) and the tone-map
// control, as the document saves them.
std::vector<cUnit*> makeFilterSceneFilters();

// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string filterSceneDocument();

// Writes the light scene's files, this document over its start scene and
// the mask texture below the native folder; false on a write error.
bool writeFilterScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
