#include "content/WaterScene.h"

#include "content/LightScene.h"
#include "content/ModWriter.h"
#include "content/SampleFigureWriter.h"
#include "content/WaterContent.h"
#include "engine/model/rModel.h"
#include "engine/model/uBaseModel.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scenefx/uMirage.h"
#include "engine/scenefx/uWater.h"

#include <cmath>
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

std::vector<uint8_t> waterSceneHeatModel() {
    ModModel m;
    m.materials = {"body"};
    ModPrimitive p;
    p.vertexDecl = shobj::kQuadFormat;
    // Seen by the haze's refraction pass alone: not in colour, reflection or shadow.
    p.passMask = uBaseModel::PASS_REFRACT;
    appendBox(m, kWaterSceneHeatCentre, kWaterSceneHeatHalf, 0xFF000000u);
    p.indexCount = uint32_t(m.indices.size());
    ModBounds b;
    float r2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        b.sphere[k] = b.obb[12 + k] = m.sphere[k] = kWaterSceneHeatCentre[k];
        b.min[k] = m.boxMin[k] = kWaterSceneHeatCentre[k] - kWaterSceneHeatHalf[k];
        b.max[k] = m.boxMax[k] = kWaterSceneHeatCentre[k] + kWaterSceneHeatHalf[k];
        b.extent[k] = kWaterSceneHeatHalf[k];
        r2 += kWaterSceneHeatHalf[k] * kWaterSceneHeatHalf[k];
    }
    b.sphere[3] = m.sphere[3] = std::sqrt(r2);
    p.bounds = {b};
    m.primitives = {p};
    return writeMod(m);
}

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
    // The heat source the haze's refraction pass draws (its unit draws in those passes only).
    auto* heat = new uBaseModel;
    auto* model = new rModel;
    std::snprintf(model->mPath, sizeof model->mPath, "%s", kWaterSceneHeatPath);
    heat->setModel(model);
    model->release();
    heat->mLightGroup = 0;   // its box has no normals to light
    heat->mDrawMode = uBaseModel::PASS_REFRACT;
    return {water, haze, heat};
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
    // Models below the native folder, materials below the resource folder.
    put(native / "viewer" / "heat.mod", waterSceneHeatModel());
    put(std::filesystem::path(rootDir) / "resource" / "viewer" / "heat.mrl", sampleFigureMaterials());
    return ok && writeWaterSystemTextures(native.string());
}

} // namespace content
