// The viewer's water scene: the light scene's ground and figure with an
// "Ocean" water across the ground (dynamic reflection, ripples, caustics
// over the scene, a detail normal map) and a type-2 heat haze over it all.
// The start scene document puts the viewer area on the stack and these
// units on their line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

constexpr const char* kWaterSceneDetailPath = "viewer\\waterdetail";
constexpr const char* kWaterSceneCausticsPath = "viewer\\watercaustics";
constexpr uint32_t kWaterSceneTextureSize = 64;
// The heat source: a box drawn only in the refraction passes, beside the
// figure's head, above the water. Black: the haze's full strength.
constexpr const char* kWaterSceneHeatPath = "viewer\\heat";
constexpr float kWaterSceneHeatCentre[3] = {0.0f, 190.0f, 60.0f};
constexpr float kWaterSceneHeatHalf[3] = {120.0f, 50.0f, 20.0f};

// The heat source's model: one primitive of the refraction passes alone.
std::vector<uint8_t> waterSceneHeatModel();

// The water and the haze as the document saves them.
std::vector<cUnit*> makeWaterSceneUnits();

// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string waterSceneDocument();

// Writes the light scene's files, this document over its start scene, the
// water's textures and the haze's noise volume below the native folder;
// false on a write error.
bool writeWaterScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
