// The viewer's capture scene: the light scene's ground and figure with the
// captures that render the scene again or project onto it. Three still
// pools in front of the figure mirror one capture each: the environment
// cube (x < 0), the planar reflection (middle) and the cube filled from two
// paraboloid hemispheres (x > 0); the viewer looks along +z, so x < 0 shows
// on the right. A picture-in-picture of the figure from
// above stands in the top right corner, rendered into the shared scene
// texture that a screen map holds loaded, and a projector casts a checker
// onto the ground behind the right pool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

constexpr const char* kCaptureSceneMirrorPath = "viewer\\mirror";
constexpr const char* kCaptureSceneDpCubePath = "viewer\\dpcube";
constexpr const char* kCaptureSceneProjectorPath = "viewer\\projector";
constexpr uint32_t kCaptureSceneProjectorSize = 16;
// The pools' centres on the ground (x, z), each kCaptureScenePoolHalf across.
constexpr float kCaptureScenePoolX[3] = {-280.0f, 0.0f, 280.0f};
constexpr float kCaptureScenePoolZ = 80.0f;
constexpr float kCaptureScenePoolHalf = 120.0f;
constexpr float kCaptureScenePoolY = 1.0f;
// The middle pool, the mirror's plane, is a raised basin in front of the
// figure: the viewer's camera looks level from 200 up, so off a pool on the
// ground the figure (its boxes 90 to 170 up at z 100) would mirror below
// the bottom of the screen. At 60 up the whole figure shows in it.
constexpr float kCaptureSceneMirrorPoolY = 60.0f;
constexpr float kCaptureSceneMirrorPoolZ = -140.0f;
constexpr float kCaptureSceneMirrorPoolHalf = 110.0f;
// Where the cube (x > 0) and the paraboloids (x < 0) capture from: low,
// in front of the figure, so that their pools, seen from the viewer's
// camera, mirror the directions in which the figure stands from there.
constexpr float kCaptureSceneCaptureAt[3] = {130.0f, 20.0f, -265.0f};
// The projector's footprint on the ground: centre (x, z), half side.
constexpr float kCaptureSceneProjectorAt[2] = {300.0f, 380.0f};
constexpr float kCaptureSceneProjectorHalf = 150.0f;
// The picture-in-picture's corners in the 1920 x 1080 screen: left, top, right, bottom.
constexpr float kCaptureScenePip[4] = {1400.0f, 60.0f, 1860.0f, 320.0f};

// The planar reflection's target: the back buffer's size, one level.
std::vector<uint8_t> captureSceneMirrorRtex();
// The paraboloids' cube: edge 64, four levels.
std::vector<uint8_t> captureSceneDpCubeRtex();
// The projector's picture: a red and white checker of 4 x 4 squares.
std::vector<uint8_t> captureSceneProjectorTexture();

// The captures, the pools and the projector as the document saves them.
std::vector<cUnit*> makeCaptureSceneUnits();

// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string captureSceneDocument();

// Writes the light scene's files, this document over its start scene and
// the captures' own files below the native folder; false on a write error.
bool writeCaptureScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
