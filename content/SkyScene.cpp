#include "content/SkyScene.h"

#include "content/LightScene.h"
#include "content/ModWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "content/SkyWriter.h"
#include "content/CloudWriter.h"
#include "content/TexWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/environment/rCloud.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uCameraEffect.h"
#include "engine/environment/uFog.h"
#include "engine/environment/uSky.h"
#include "engine/environment/uWeather.h"
#include "engine/light/uLight.h"
#include "engine/model/rModel.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uModel.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace content {

namespace {

// The viewer's camera starts at (0, 200, -700) looking along +z (the
// schedule then walks it round): the figures stand 0.8, 2 and 3.5 km
// away, the ground runs 12 km out, into the full fog.
constexpr float kSkyGroundHalf = 12000.0f;
// In squares of 1000, so that the fog, worked out at their corners, follows it.
constexpr uint32_t kSkyGroundCells = 24;
constexpr float kSkyFigureZ[3] = {100.0f, 1300.0f, 2800.0f};
constexpr float kSkyFigureX[3] = {0.0f, -500.0f, 700.0f};
// The models' materials take the fog (their flag word's fog bit).
// The views the models draw in: the fogs' own (views 0-3), so that no
// view draws them unfogged with the fog's kinds left selected.
constexpr uint32_t kSkySceneViews = 0xF;

} // namespace

std::vector<uint8_t> skyDiscTexture(uint32_t size, bool moon) {
    TexWriter w(2, kEffectArgbFormat, size, size);
    w.setStoredLevels(1);
    std::vector<uint8_t> px(size_t(size) * size * 4);
    const float r = float(size) * 0.5f;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - r) / r, dy = (float(y) + 0.5f - r) / r;
            const float d = std::sqrt(dx * dx + dy * dy);
            // A disc with a rim one texel soft.
            const float a = std::fmin(std::fmax((1.0f - d) * r, 0.0f), 1.0f);
            float v = 1.0f;
            if (moon) {
                // Seas: two darker patches and a speckle.
                const float s1 = std::hypot(dx + 0.3f, dy + 0.25f), s2 = std::hypot(dx - 0.25f, dy - 0.3f);
                if (s1 < 0.35f || s2 < 0.25f) v = 0.62f;
                if (((x * 7 + y * 13) % 11) == 0) v *= 0.85f;
            }
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            const uint8_t c = uint8_t(std::lround(v * 255.0f));
            p[0] = p[1] = p[2] = c;
            p[3] = uint8_t(std::lround(a * 255.0f));
        }
    w.setLevel(0, 0, std::move(px));
    return w.build();
}

std::vector<cUnit*> makeSkySceneLights() {
    auto* sun = new uInfiniteLight;
    sun->mDir = {0.3f, -1.0f, 0.5f, 0.0f};
    sun->mColor = {0.5f, 0.5f, 0.45f, 0.0f};
    sun->mGroup = kSkySceneLightGroup;
    auto* sky = new uHemiSphereLight;
    sky->mColor = {0.3f, 0.32f, 0.36f, 0.0f};
    sky->mGroup = kSkySceneLightGroup;
    return {sun, sky};
}

SkySceneEye skySceneEyeAt(uint32_t frame) {
    // At the day's quarters: the viewer's start, left of the figures,
    // behind and above, right of them, and back to the start.
    static constexpr float kAt[kSkySceneWalkKeys][3] = {
        {0.0f, 200.0f, -700.0f}, {-1400.0f, 260.0f, -300.0f}, {0.0f, 320.0f, -1100.0f},
        {1400.0f, 260.0f, -300.0f}, {0.0f, 200.0f, -700.0f}};
    const uint32_t quarter = kSkySceneDayFrames / (kSkySceneWalkKeys - 1);
    frame %= kSkySceneDayFrames;
    const uint32_t k = frame / quarter;
    const float t = float(frame - k * quarter) / float(quarter);
    SkySceneEye e;
    for (int a = 0; a < 3; ++a) e.pos[a] = kAt[k][a] + (kAt[k + 1][a] - kAt[k][a]) * t;
    return e;
}

uint32_t addSkySceneSky(SdlWriter& w, uint32_t sky) {
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    w.addResource("mpResource", sky, 0, once, {{rSky::DTI.getClassId(), kSkySceneSettingPath}});
    w.addResource("mpStarCatalog", sky, 0, once, {{rStarCatalog::DTI.getClassId(), kSkySceneCatalogPath}});
    w.addResource("mpStarTexture", sky, 0, once, {{rTexture::DTI.getClassId(), kSkySceneStarPath}});
    w.addFloat("mStarIntensity", sky, PT_F32, once, {3.0f});
    w.addFloat("mStarSize", sky, PT_F32, once, {3.0f});
    w.addFlag("mMoonEnable", sky, PT_BOOL, once, {1});
    return sky;
}

SkySceneWeatherTracks addSkySceneWeather(SdlWriter& w, uint32_t line) {
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    const uint32_t weather = w.addUnit("weather", &uWeather::DTI, line);
    // The weather moves and draws its sky: the scene's sky is this one, and
    // the clouds take their light from it.
    const uint32_t sky = addSkySceneSky(w, w.addMember("mSkyUnit", weather, PT_CLASS));
    w.addFloat("mCloudSunColorScale", weather, PT_F32, once, {kSkySceneCloudSunScale});
    w.addFloat("mCloudAmbientColorScale", weather, PT_F32, once, {kSkySceneCloudAmbientScale});
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uint32_t c = w.addMember("mCloudUnit", weather, PT_CLASS, layer);
        const SkySceneClouds& k = kSkySceneCloudLayers[layer];
        w.addInteger("mMode", c, PT_U32, once, {int32_t(k.mode)});
        w.addFloat4("mCenter", c, PT_VECTOR3, once, {{k.center[0], k.center[1], k.center[2], 0.0f}});
        w.addFloat("mInnerRadius", c, PT_F32, once, {k.inner});
        w.addFloat("mOuterRadius", c, PT_F32, once, {k.outer});
        w.addFloat("mAxis0", c, PT_F32, once, {k.outer});
        w.addFloat("mAxis1", c, PT_F32, once, {k.inner});
        w.addFloat("mThickness", c, PT_F32, once, {k.thickness});
        w.addFloat("mFreq", c, PT_F32, once, {k.freq});
        w.addFloat4("mWind", c, PT_VECTOR3, once, {{k.wind[0], k.wind[1], k.wind[2], 0.0f}});
        w.addInteger("mCloudLine", c, PT_U32, once, {int32_t(kSkySceneCloudLine)});
        w.addInteger("mPresetNum", c, PT_U32, once, {int32_t(k.preset)});
        w.addResource("mpResourceArray", c, 0, once, {{rCloud::DTI.getClassId(), kSkySceneCumulusPath}}, 0);
        w.addResource("mpResourceArray", c, 0, once, {{rCloud::DTI.getClassId(), kSkySceneStratusPath}}, 1);
        w.addFloat("mAppearanceRatio", c, PT_F32, once, {3.0f}, 0);
        w.addFloat("mAppearanceRatio", c, PT_F32, once, {layer == 0 ? 1.0f : 0.0f}, 1);
        w.addFloat("mAppearanceRatio", c, PT_F32, once, {0.0f}, 2);
        w.addFloat("mAppearanceRatio", c, PT_F32, once, {0.0f}, 3);
        // After the values above are in, at the day's start.
        w.addEvent("Preset", c, PT_EVENT, {{1, 2}}, {0});
        w.addEvent("Start", c, PT_EVENT, {{1, 2}}, {0});
    }
    return {weather, sky};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> skySceneWeatherFiles() {
    return {{kSkySceneCumulusPath, writeCloud(sampleCumulus(kSkySceneCloudSheet))},
            {kSkySceneStratusPath, writeCloud(sampleStratus(kSkySceneCloudSheet))},
            {kSkySceneCloudSheet, cloudSheetTexture()}};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> skySceneSkyFiles() {
    SkyFile setting;
    setting.sunTexture = kSkySceneSunPath;
    setting.moonTexture = kSkySceneMoonPath;
    return {{kSkySceneSettingPath, writeSky(setting)},
            {kSkySceneCatalogPath, writeStarCatalog(sampleStars())},
            {kSkySceneStarPath, softDotTexture(16)},
            {kSkySceneSunPath, skyDiscTexture(64, false)},
            {kSkySceneMoonPath, skyDiscTexture(64, true)}};
}

std::vector<uint8_t> skySceneSchedule(SkySceneFogs fogs) {
    const bool screen = fogs == SkySceneFogs::Screen;
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kSkySceneDayFrames);
    w.addPlain("sky");
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    // The weather's two cloud layers drift over the figures with the wind:
    // a ring round the walk and a box ahead of it, each filled at once by
    // its preset and then kept going, lit by the weather's sky.
    const uint32_t sky = addSkySceneWeather(w, kSkySceneLine).sky;
    // By day the sky's own fog, its air thickened so that its aerial
    // perspective shows over the scene's few tens of metres, its sunlight
    // halved; by night (when it has no sunlight to scatter) the colour fog
    // alone. One at a time: the scene would pick one of two it sees alike
    // by their places in memory.
    w.addFloat("mFogRayleighScale", sky, PT_F32, once, {800.0f});
    w.addFloat("mFogMieScale", sky, PT_F32, once, {800.0f});
    w.addFloat4("mFogSunColorScale", sky, PT_VECTOR3, once, {{0.5f, 0.5f, 0.5f, 0.0f}});
    const std::vector<SdlWriter::Key> dayAndNight = {{0, 0}, {kSkySceneDawnFrame, 0}, {kSkySceneDuskFrame, 0}};
    if (screen) w.addFlag("UseFog", sky, PT_BOOL, once, {0});
    else w.addFlag("UseFog", sky, PT_BOOL, dayAndNight, {0, 1, 0});
    // The clock: midnight to midnight, linear.
    w.addInteger("mTime", sky, PT_U32, {{0, 3}, {kSkySceneDayFrames, 3}}, {0, int32_t(kSkySceneDayMs)});
    if (!screen) {
        // The viewer's camera walks round the figures, looking at them: the
        // unit manager's line of the viewer's camera, its first unit.
        const uint32_t units = w.addObject("units", &sUnit::DTI);
        const uint32_t line = w.addMember("mMoveLine", units, PT_CLASS, kSkySceneCameraLine);
        const uint32_t camera = w.addMember("Unit", line, PT_CLASSREF, 0);
        std::vector<SdlWriter::Key> walk;
        std::vector<std::vector<float>> eyes;
        for (uint32_t k = 0; k < kSkySceneWalkKeys; ++k) {
            walk.push_back({kSkySceneDayFrames * k / (kSkySceneWalkKeys - 1), 3});
            const SkySceneEye e = skySceneEyeAt(walk.back().frame);
            eyes.push_back({e.pos[0], e.pos[1], e.pos[2], 0.0f});
        }
        w.addFloat4("mCameraPos", camera, PT_VECTOR3, walk, eyes);
        w.addFloat4("mTargetPos", camera, PT_VECTOR3, once,
                    {{kSkySceneLookAt[0], kSkySceneLookAt[1], kSkySceneLookAt[2], 0.0f}});
    }
    // Soft dots falling around the camera, kept in their box as it moves.
    const uint32_t dots = w.addUnit("dots", &uCameraEffect::DTI, kSkySceneLine);
    w.addResource("mpEffectList", dots, 0, once, {{rEffectList::DTI.getClassId(), kSkySceneDotsPath}});
    w.addFlag("mRepeatFlag", dots, PT_BOOL, once, {1});
    const uint32_t fog = w.addUnit("fog", &uColorFog::DTI, kSkySceneLine);
    w.addInteger("mDistanceType", fog, PT_S32, once, {1});
    w.addFloat("mStart", fog, PT_F32, once, {600.0f});
    w.addFloat("mEnd", fog, PT_F32, once, {5000.0f});
    w.addFloat("mDensity", fog, PT_F32, once, {0.9f});
    w.addFloat4("mColor", fog, PT_VECTOR3, once, {{0.62f, 0.68f, 0.76f, 0.0f}});
    w.addFlag("Draw", fog, PT_BOOL, dayAndNight, {1, 0, 1});
    if (screen) {
        // Both fogs as passes over the finished scene, reading its depth.
        w.addInteger("mRenderType", fog, PT_S32, once, {2});
        const uint32_t air = w.addUnit("air", &uLightScatteringFog::DTI, kSkySceneLine);
        w.addInteger("mRenderType", air, PT_S32, once, {2});
        w.addFloat4("mRaylieghScattering", air, PT_VECTOR3, once,
                    {{kSkyScreenRayleigh[0], kSkyScreenRayleigh[1], kSkyScreenRayleigh[2], 0.0f}});
        w.addFloat4("mMeiScattering", air, PT_VECTOR3, once, {{kSkyScreenMie, kSkyScreenMie, kSkyScreenMie, 0.0f}});
        w.addFloat("mMeiDirective", air, PT_F32, once, {0.3f});
        w.addFloat4("mSunColor", air, PT_VECTOR3, once,
                    {{kSkyScreenSunColor, kSkyScreenSunColor, kSkyScreenSunColor, 0.0f}});
        w.addFloat4("mSunDir", air, PT_VECTOR3, once, {{0.2f, 0.5f, 1.0f, 0.0f}});
        w.addFlag("Draw", air, PT_BOOL, dayAndNight, {0, 1, 0});
    }
    return w.build();
}

namespace {

// The lights, the ground and the three figures.
void makeSkySceneUnits(std::vector<cUnit*>& all, std::vector<cResource*>& named) {
    all = makeSkySceneLights();
    auto* ground = new rModel;
    std::snprintf(ground->mPath, sizeof ground->mPath, "%s", kSkySceneGroundPath);
    auto* groundUnit = new uBaseModel;
    groundUnit->setModel(ground);
    groundUnit->mLightGroup = kSkySceneLightGroup;
    groundUnit->setDrawView(kSkySceneViews);
    all.push_back(groundUnit);
    named.push_back(ground);
    auto* figure = new rModel;
    std::snprintf(figure->mPath, sizeof figure->mPath, "%s", kSkySceneFigurePath);
    named.push_back(figure);
    for (int i = 0; i < 3; ++i) {
        auto* u = new uModel;
        u->setModel(figure);
        u->mLightGroup = kSkySceneLightGroup;
        u->setDrawView(kSkySceneViews);
        u->mPos = {kSkyFigureX[i], 0.0f, kSkyFigureZ[i], 0.0f};
        all.push_back(u);
    }
}

}  // namespace

// The sky and the fog the schedule makes are drawn and applied only with
// its draw switch on.
std::string skySceneDocument() {
    return scheduledSceneDocument(kSkySceneSchedulePath, kSkySceneLine, makeSkySceneUnits);
}

namespace {

bool writeSkySceneWith(const std::string& rootDir, uint32_t meshLayout, SkySceneFogs fogs) {
    bool ok = true;
    // Models, schedules, textures and the sky's files lie under the native
    // folder, materials under the resource folder.
    const std::string resourceDir = rootDir + "/resource", nativeDir = rootDir + "/nativePC";
    const std::string doc = skySceneDocument();
    const std::vector<uint8_t> schedule = skySceneSchedule(fogs);
    if (doc.empty() || schedule.empty()) return false;
    {
        std::ofstream out(std::filesystem::path(rootDir) / "startup.xfw", std::ios::binary);
        out.write(doc.data(), std::streamsize(doc.size()));
        if (!out) ok = false;
    }
    SkyFile setting;
    setting.sunTexture = kSkySceneSunPath;
    setting.moonTexture = kSkySceneMoonPath;
    const struct {
        const std::string& dir;
        const char *path, *ext;
        std::vector<uint8_t> bytes;
    } files[] = {
        {nativeDir, kSkySceneGroundPath, "mod", lightSceneGround(meshLayout, kSkyGroundHalf, kSkyGroundCells)},
        {resourceDir, kSkySceneGroundPath, "mrl", lightSceneGroundMaterial(true)},
        {nativeDir, kSkySceneFigurePath, "mod", writeMod(sampleFigureModel())},
        {resourceDir, kSkySceneFigurePath, "mrl", sampleFigureMaterials(true)},
        {nativeDir, kSkySceneSettingPath, "sky", writeSky(setting)},
        {nativeDir, kSkySceneCatalogPath, "stc", writeStarCatalog(sampleStars())},
        {nativeDir, kSkySceneStarPath, "tex", softDotTexture(16)},
        {nativeDir, kSkySceneSunPath, "tex", skyDiscTexture(64, false)},
        {nativeDir, kSkySceneMoonPath, "tex", skyDiscTexture(64, true)},
        {nativeDir, kSkySceneSchedulePath, "sdl", schedule},
        {nativeDir, kSkySceneDotsPath, "efl", fallingDotsList(kSkySceneDotsHalf, kSkySceneDotsSheet, kSkySceneDotsAnim)},
        {nativeDir, kSkySceneDotsSheet, "tex", sampleEffectTexture()},
        {nativeDir, kSkySceneDotsAnim, "ean", sampleEffectAnim()},
        {nativeDir, kSkySceneCumulusPath, "cld", writeCloud(sampleCumulus(kSkySceneCloudSheet))},
        {nativeDir, kSkySceneStratusPath, "cld", writeCloud(sampleStratus(kSkySceneCloudSheet))},
        {nativeDir, kSkySceneCloudSheet, "tex", cloudSheetTexture()},
    };
    for (const auto& f : files) writeViewerSceneFile(f.dir, f.path, f.ext, f.bytes, &ok);
    return ok;
}

} // namespace

bool writeSkyScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeSkySceneWith(rootDir, meshLayout, SkySceneFogs::Forward);
}

bool writeSkyScreenFogScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeSkySceneWith(rootDir, meshLayout, SkySceneFogs::Screen);
}

} // namespace content
