// The viewer's sky scene: a day passing over a ground with the sample
// figure standing at a few distances, fogged by them. The start scene
// document puts the viewer area on the stack and the lights and models on
// their line; a schedule beside it makes the sky (its setting, star
// catalogue and star texture by path), its own fog by day and a colour
// fog by night, and a camera effect of falling dots, walks the viewer's
// camera round the figures and turns the sky's clock through a day.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class cUnit;

namespace content {

constexpr const char* kSkySceneSettingPath = "sample\\sky\\setting";
constexpr const char* kSkySceneCatalogPath = "sample\\sky\\stars";
constexpr const char* kSkySceneStarPath = "sample\\sky\\star";
constexpr const char* kSkySceneSunPath = "sample\\sky\\sun";
constexpr const char* kSkySceneMoonPath = "sample\\sky\\moon";
constexpr const char* kSkySceneSchedulePath = "viewer\\sky";
constexpr const char* kSkySceneGroundPath = "viewer\\skyground";
constexpr const char* kSkySceneFigurePath = "viewer\\skyfigure";
// The camera effect's falling dots, a box of 20 m around the camera.
constexpr const char* kSkySceneDotsPath = "sample\\sky\\dots";
constexpr const char* kSkySceneDotsSheet = "sample\\sky\\dotsheet";
constexpr const char* kSkySceneDotsAnim = "sample\\sky\\dotanim";
constexpr float kSkySceneDotsHalf = 1000.0f;
constexpr uint32_t kSkySceneLine = 2;
// The weather's clouds: two kinds on one sheet, spawned onto their own line.
constexpr const char* kSkySceneCumulusPath = "sample\\sky\\cumulus";
constexpr const char* kSkySceneStratusPath = "sample\\sky\\stratus";
constexpr const char* kSkySceneCloudSheet = "sample\\sky\\cloudsheet";
constexpr uint32_t kSkySceneCloudLine = 10;
struct SkySceneClouds {
    uint32_t mode;        // 0 ring (inner, outer), 1 box (outer x inner)
    float center[3];
    float inner, outer, thickness;
    float freq;           // seconds between spawns
    float wind[3];
    uint32_t preset;
};
constexpr SkySceneClouds kSkySceneCloudLayers[2] = {
    {0, {0.0f, 1400.0f, 0.0f}, 2500.0f, 9000.0f, 300.0f, 2.0f, {30.0f, 0.0f, 10.0f}, 24},
    {1, {0.0f, 1100.0f, 4500.0f}, 3000.0f, 6000.0f, 200.0f, 3.0f, {30.0f, 0.0f, 10.0f}, 16},
};
// The weather's scales on what its sky gives the clouds: the sky's light
// at a cloud's height is a few ten-thousandths of its sunlight, its
// sunlight some twelve times white by day.
constexpr float kSkySceneCloudSunScale = 0.15f, kSkySceneCloudAmbientScale = 2500.0f;
// The schedule walks the viewer's camera (the first unit of its line)
// through keys at the day's quarters, looking at one point among the
// figures all the while; the screen-fog variant's stands still.
constexpr uint32_t kSkySceneCameraLine = 1;
constexpr uint32_t kSkySceneWalkKeys = 5;
constexpr float kSkySceneLookAt[3] = {0.0f, 200.0f, 1000.0f};
// The light group (a bit of its own) of the scene's models and lights: the shader pack's
// sample lights its own copies alike, whatever else it lights.
constexpr uint32_t kSkySceneLightGroup = 4;
// A day of the sky's clock in 72 s of 30 frames.
constexpr uint32_t kSkySceneDayFrames = 72 * 30;
constexpr uint32_t kSkySceneDayMs = 86400000u;
// 06:00 and 18:00: the sky's own fog by day, the colour fog by night.
constexpr uint32_t kSkySceneDawnFrame = kSkySceneDayFrames / 4, kSkySceneDuskFrame = kSkySceneDayFrames * 3 / 4;

// The scene's fogs: the colour fog (night) and the sky's own (day) drawn
// forward with the models, or (make run SCENARIO=sky-screenfog) as screen
// passes over the depth: the colour fog by night, a light-scattering fog by
// day in the place of the sky's own.
enum class SkySceneFogs { Forward, Screen };

// The screen variant's scattering fog: its air thick enough to show over
// the scene's few kilometres (blue thickest), its sun ahead of the camera
// and dim enough that the nearest figures still show through the light.
constexpr float kSkyScreenRayleigh[3] = {10.0f, 9.0f, 8.0f};
constexpr float kSkyScreenMie = 0.1f;
constexpr float kSkyScreenSunColor = 3.0f;

// Where the walk puts the camera's eye at a frame of the day (linear
// between the keys, as the schedule plays them).
struct SkySceneEye {
    float pos[3];
};
SkySceneEye skySceneEyeAt(uint32_t frame);

// The sun's and the moon's disc textures: a disc of size x size texels
// (the moon's with darker seas).
std::vector<uint8_t> skyDiscTexture(uint32_t size, bool moon);

// The scene's lights: an infinite and a hemisphere light of its group.
std::vector<cUnit*> makeSkySceneLights();

class SdlWriter;

// The sky's tracks (its setting, stars and moon) on the schedule's track
// of a sky; that track. The files they name, by path.
uint32_t addSkySceneSky(SdlWriter& w, uint32_t sky);
std::vector<std::pair<std::string, std::vector<uint8_t>>> skySceneSkyFiles();
// The weather on a line of a schedule: its own sky, the one seen (with the
// tracks above), and two cloud layers lit by it. The indices of its unit
// track and of its sky's; the cloud files and sheet they name.
struct SkySceneWeatherTracks {
    uint32_t weather, sky;
};
SkySceneWeatherTracks addSkySceneWeather(SdlWriter& w, uint32_t line);
std::vector<std::pair<std::string, std::vector<uint8_t>>> skySceneWeatherFiles();

// The schedule: the sky and the colour fog, and the clock's track.
std::vector<uint8_t> skySceneSchedule(SkySceneFogs fogs = SkySceneFogs::Forward);

// The start scene document ("startup.xfw"), or empty when the serialiser
// fails.
std::string skySceneDocument();

// Writes the document into the root folder and the files it and the
// schedule name below it; false on a write error.
bool writeSkyScene(const std::string& rootDir, uint32_t meshLayout);
bool writeSkyScreenFogScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
