#include "content/WaterScene.h"

#include "content/LightScene.h"
#include "content/WaterContent.h"
#include "engine/render/rTexture.h"
#include "engine/scenefx/uMirage.h"
#include "engine/scenefx/uWater.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace content {

namespace {

rTexture* named(const char* path) {
    auto* t = new rTexture;
    std::snprintf(t->mPath, sizeof t->mPath, "%s", path);
    return t;
}

} // namespace

std::vector<cUnit*> makeWaterSceneUnits() {
    auto* water = new uWater;
    water->presetOcean();
    // Across the ground, a little above it, so the figure stands in it.
    water->mPos = {0.0f, 30.0f, 0.0f, 0.0f};
    water->mScale = {4.0f, 1.0f, 4.0f, 0.0f};
    water->setMeshDivX(24);
    water->setMeshDivZ(24);
    water->setDynamicReflection(true);
    water->setResolution(1);
    water->setRippleEnable(true);
    water->mpDetailMap = named(kWaterSceneDetailPath);
    water->mpCausticsTexture = named(kWaterSceneCausticsPath);
    water->mAboveCaustics.mEnable = true;
    water->mReflectionScale = 0.05f;
    auto* haze = new uMirage;
    // The document names the noise volume, so the loaded haze finds its file.
    if (!haze->mpNoiseTexture) haze->mpNoiseTexture = named(kVolumeNoisePath);
    haze->mNear = 200.0f;
    haze->setType(2);
    // The refraction gives the shimmer its strength (mRefractConst).
    haze->mRefraction = true;
    return {water, haze};
}

std::string waterSceneDocument() { return lightSceneDocumentWith(makeWaterSceneUnits()); }

bool writeWaterScene(const std::string& rootDir, uint32_t meshLayout) {
    if (!writeLightScene(rootDir, meshLayout)) return false;
    const std::string doc = waterSceneDocument();
    if (doc.empty()) return false;
    bool ok = true;
    auto put = [&ok](const std::filesystem::path& p, const std::vector<uint8_t>& data) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out) ok = false;
    };
    put(std::filesystem::path(rootDir) / "startup.xfw", std::vector<uint8_t>(doc.begin(), doc.end()));
    const std::filesystem::path native = std::filesystem::path(rootDir) / "nativePC";
    auto texturePath = [&](std::string path) {
        for (char& c : path)
            if (c == '\\') c = '/';
        return native / (path + ".tex");
    };
    put(texturePath(kWaterSceneDetailPath), waterDetailTexture(kWaterSceneTextureSize));
    put(texturePath(kWaterSceneCausticsPath), causticsTexture(kWaterSceneTextureSize));
    return ok && writeWaterSystemTextures(native.string());
}

} // namespace content
