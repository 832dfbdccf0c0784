// The viewer's scene-light scene: the light scene's ground, figure and
// lights, and blocks standing on the ground and against a wall, seen through the scene-light filters; so far a glow around the
// bright parts and a warm colour grade (gains toward red, a little less
// saturation with the warm offset, the red curve lifted in the shadows). The start scene document puts the
// viewer area on the stack and these units on their line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

// What the occlusion has to darken: lit blocks standing on the ground (at
// y 0), a wall behind the figure, a plinth to its left and a crate to its
// right against the wall. Centres and half extents; each block's file
// places it.
constexpr const char* kLightFxWallPath = "viewer\\backwall";
constexpr const char* kLightFxPlinthPath = "viewer\\plinth";
constexpr const char* kLightFxCratePath = "viewer\\crate";
constexpr float kLightFxWallCentre[3] = {0.0f, 150.0f, 420.0f}, kLightFxWallHalf[3] = {600.0f, 150.0f, 20.0f};
constexpr float kLightFxPlinthCentre[3] = {-260.0f, 50.0f, 180.0f}, kLightFxPlinthHalf[3] = {60.0f, 50.0f, 60.0f};
constexpr float kLightFxCrateCentre[3] = {240.0f, 60.0f, 340.0f}, kLightFxCrateHalf[3] = {60.0f, 60.0f, 60.0f};
// Their vertex colours: a grey wall and plinth, a red crate.
constexpr float kLightFxWallColour[3] = {0.45f, 0.45f, 0.45f}, kLightFxPlinthColour[3] = {0.6f, 0.6f, 0.6f};
constexpr float kLightFxCrateColour[3] = {0.8f, 0.12f, 0.08f};
// The occlusion's indirect bounce, on in this scene, at this strength.
constexpr float kLightFxBounceIntensity = 1.5f;

// The blocks' files as the scene writes them: the model (in the mesh
// layout) and the ground's material, under each block's path.
struct LightFxBlockFiles {
    const char* path;
    std::vector<uint8_t> model, material;
};
std::vector<LightFxBlockFiles> lightFxSceneBlocks(uint32_t meshLayout);

// The filters, as the document saves them.
std::vector<cUnit*> makeLightFxSceneFilters();

// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string lightFxSceneDocument();

// Writes the light scene's files and this document over its start scene;
// false on a write error.
bool writeLightFxScene(const std::string& rootDir, uint32_t meshLayout);
// The light scene's files with the blocks' models and materials, then the
// start scene `document` makes: the scenes built on the blocks share it.
bool writeLightFxBlocksScene(const std::string& rootDir, uint32_t meshLayout, std::string (*document)());

} // namespace content
