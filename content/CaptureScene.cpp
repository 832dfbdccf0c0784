#include "content/CaptureScene.h"

#include "content/CaptureContent.h"
#include "content/LightScene.h"
#include "content/RtexWriter.h"
#include "content/TexWriter.h"
#include "content/WaterContent.h"
#include "engine/model/uBaseModel.h"
#include "engine/render/rTexture.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uDPEnvMap.h"
#include "engine/scenefx/uEnvMap.h"
#include "engine/scenefx/uGraphPatch.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "engine/scenefx/uReflectionMap.h"
#include "engine/scenefx/uScreenSpace.h"
#include "engine/scenefx/uWater.h"

#include <cstdio>

namespace content {

namespace {

template <class T>
T* named(const char* path) {
    auto* t = new T;
    std::snprintf(t->mPath, sizeof t->mPath, "%s", path);
    return t;
}

// A still pool that mirrors what `env` holds: no waves, no detail, the
// reflection at full strength whatever the angle.
uWater* pool(uint32_t i, rTexture* env) {
    auto* w = new uWater;
    w->mWaveHeight = {0.0f, 0.0f, 0.0f, 0.0f};
    const bool mirror = i == 1;
    w->mPos = {kCaptureScenePoolX[i], mirror ? kCaptureSceneMirrorPoolY : kCaptureScenePoolY,
               mirror ? kCaptureSceneMirrorPoolZ : kCaptureScenePoolZ, 0.0f};
    // The grid is 1000 across.
    const float s = 2.0f * (mirror ? kCaptureSceneMirrorPoolHalf : kCaptureScenePoolHalf) / 1000.0f;
    w->mScale = {s, 1.0f, s, 0.0f};
    w->setMeshDivX(2);
    w->setMeshDivZ(2);
    w->mAboveFresnelBias = 1.0f;
    w->mAboveFresnelFactor = 0.0f;
    w->mReflectionColor = {0xFF, 0xFF, 0xFF, 0xFF};
    w->mpEnvMap = env;
    return w;
}

} // namespace

std::vector<uint8_t> captureSceneMirrorRtex() {
    RtexTarget t;
    t.kind = 1, t.format = 39, t.levels = 1, t.width = t.height = 4096, t.screenRelative = true;
    return writeRtex(t);
}

std::vector<uint8_t> captureSceneDpCubeRtex() { return envCubeRtex(); }

std::vector<uint8_t> captureSceneProjectorTexture() {
    const uint32_t n = kCaptureSceneProjectorSize;
    std::vector<uint8_t> t(size_t(n) * n * 4);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint8_t* p = &t[(size_t(y) * n + x) * 4];
            const bool red = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = red ? 0x20 : 0xFF;   // B
            p[1] = red ? 0x20 : 0xFF;   // G
            p[2] = 0xFF;                // R
            p[3] = 0xFF;
        }
    TexWriter w(2, kEffectArgbFormat, n, n, 1);
    w.setStoredLevels(1);
    w.setLevel(0, 0, std::move(t));
    return w.build();
}

std::vector<cUnit*> makeCaptureSceneUnits() {
    std::vector<cUnit*> units;
    // The environment cube for the pool at x < 0.
    auto* env = new uEnvMap;
    env->mCameraTarget = false;
    env->mCenterPos = {kCaptureSceneCaptureAt[0], kCaptureSceneCaptureAt[1], kCaptureSceneCaptureAt[2], 0.0f};
    env->mBkColor = {40, 90, 160, 255};
    env->setCubeMap(named<rRenderTargetTexture>(kEnvCubePath));
    // The planar reflection in the pools' plane.
    auto* mirror = new uReflectionMap;
    mirror->mPos = {0.0f, kCaptureSceneMirrorPoolY, 0.0f, 0.0f};
    mirror->mNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    mirror->setReflectionMap(named<rRenderTargetTexture>(kCaptureSceneMirrorPath));
    // The hemispheres for the pool at x > 0, mirrored across x = 0.
    auto* dp = new uDPEnvMap;
    dp->mCenterPos = {-kCaptureSceneCaptureAt[0], kCaptureSceneCaptureAt[1], kCaptureSceneCaptureAt[2], 0.0f};
    dp->setParaboloidMapSize(128);
    dp->setCubeMap(named<rRenderTargetTexture>(kCaptureSceneDpCubePath));
    // Each named resource now has its holder's reference; drop the makers'.
    for (KxObject* o : {static_cast<KxObject*>(env->getCubeMap()), static_cast<KxObject*>(mirror->getReflectionMap()),
                        static_cast<KxObject*>(dp->getCubeMap())})
        if (auto* r = kxCast<cResource>(o)) r->release();
    units.push_back(env);
    units.push_back(mirror);
    units.push_back(dp);
    units.push_back(pool(0, named<rRenderTargetTexture>(kEnvCubePath)));
    units.push_back(pool(1, named<rRenderTargetTexture>(kCaptureSceneMirrorPath)));
    units.push_back(pool(2, named<rRenderTargetTexture>(kCaptureSceneDpCubePath)));
    // The picture-in-picture: the scene's models seen from above and to the
    // side, into the shared scene texture that the screen map keeps loaded.
    auto* map = new uScreenMap;
    // Named, so the document keeps the path the loaded unit holds.
    if (!map->mpScreenMap) map->mpScreenMap = named<rRenderTargetTexture>(kSceneTexturePath);
    units.push_back(map);
    auto* pip = new uScreenSpace;
    pip->mCameraPos = {500.0f, 700.0f, -500.0f, 0.0f};
    pip->mCameraTarget = {0.0f, 100.0f, 100.0f, 0.0f};
    pip->mNearPlane = 10.0f;
    pip->mFarPlane = 5000.0f;
    pip->mFOV = 40.0f;
    // The models' reflection and environment passes (the ground takes only
    // the latter, see below): the captures themselves stay out.
    pip->mSceneDrawMode = uBaseModel::PASS_REFLECT | uBaseModel::PASS_ENVMAP;
    pip->mSceneView = 0x3FF;
    pip->mClearColor = {30, 30, 60, 255};
    const float* r = kCaptureScenePip;
    const float corners[4][2] = {{r[0], r[1]}, {r[0], r[3]}, {r[2], r[1]}, {r[2], r[3]}};
    for (uint32_t i = 0; i < 4; ++i) pip->mPoint[i].mPos[0] = corners[i][0], pip->mPoint[i].mPos[1] = corners[i][1];
    pip->setRenderTarget(named<rRenderTargetTexture>(kSceneTexturePath));
    if (rRenderTargetTexture* t = pip->getRenderTarget()) t->release();
    units.push_back(pip);
    // The projector straight above its footprint, an orthographic box.
    auto* projector = new uProjectionTexture;
    projector->setProjectionMode(0);
    projector->setCameraPos({kCaptureSceneProjectorAt[0], 600.0f, kCaptureSceneProjectorAt[1], 0.0f});
    projector->setCameraDir({0.0f, -1.0f, 0.0f, 0.0f});
    projector->setUpVector({0.0f, 0.0f, 1.0f, 0.0f});
    projector->setWidth(2.0f * kCaptureSceneProjectorHalf);
    projector->setHeight(2.0f * kCaptureSceneProjectorHalf);
    projector->setNear(10.0f);
    projector->setFar(1000.0f);
    projector->setFadeInEnd(10.0f);
    projector->setFadeOutStart(1000.0f);
    auto* picture = named<rTexture>(kCaptureSceneProjectorPath);
    projector->setTexture(picture);
    picture->release();
    units.push_back(projector);
    return units;
}

// The ground lies under the mirror's plane: seen from the mirrored camera
// it would hide everything, so it stays out of the reflection pass.
std::string captureSceneDocument() {
    return lightSceneDocumentWith(makeCaptureSceneUnits(), false, false, {}, uBaseModel::PASS_REFLECT,
                                  uBaseModel::PASS_ENVMAP);
}

bool writeCaptureScene(const std::string& rootDir, uint32_t meshLayout) {
    if (!writeLightScene(rootDir, meshLayout)) return false;
    const std::string doc = captureSceneDocument();
    if (doc.empty()) return false;
    bool ok = true;
    writeViewerSceneFile(rootDir, "startup", "xfw", std::vector<uint8_t>(doc.begin(), doc.end()), &ok);
    const std::string native = rootDir + "/nativePC";
    writeViewerSceneFile(native, kCaptureSceneMirrorPath, "rtex", captureSceneMirrorRtex(), &ok);
    writeViewerSceneFile(native, kCaptureSceneDpCubePath, "rtex", captureSceneDpCubeRtex(), &ok);
    writeViewerSceneFile(native, kCaptureSceneProjectorPath, "tex", captureSceneProjectorTexture(), &ok);
    // The shared cube and scene texture, as the system archive holds them.
    writeViewerSceneFile(native, kEnvCubePath, "rtex", envCubeRtex(), &ok);
    writeViewerSceneFile(native, kSceneTexturePath, "rtex", sceneTextureRtex(), &ok);
    return ok;
}

} // namespace content
