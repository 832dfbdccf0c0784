#include "sim/pool/PoolScene.h"

#include "content/PoolContent.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/core/KxStream.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "engine/scenefx/uLightShaft.h"
#include "engine/scenefx/uSimWater.h"
#include "engine/scenefx/uSimWaterForView.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"

#include <cmath>

namespace simpool {

namespace {

rTexture* loadTexture(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    KxMemoryStream s(copy.data(), uint32_t(copy.size()), KxMemoryStream::FLAG_READ);
    auto* t = new rTexture;
    if (!t->load(&s)) {
        t->release();
        return nullptr;
    }
    return t;
}

} // namespace

struct PoolScene::State {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sSyncPoint> sync;
    uSimWater water;
    uSimSand sand;
    uLightShaft shaft;
    uSimWaterForView farWater;
    uint32_t frame = 0;
    uint32_t seed = 0x9E3779B9u;
    bool started = false;
    bool wasRasterising = false;

    float random01() {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return float(seed >> 8) / 16777216.0f;
    }
    // A drop on the water every second, sand heaped every three.
    void drive() {
        if (frame % 30 == 0) water.addDisturbance((random01() - 0.5f) * 1000.0f, (random01() - 0.5f) * 1000.0f, 6.0f);
        if (frame % 90 == 0) sand.addDisturbance((random01() - 0.5f) * 800.0f, (random01() - 0.5f) * 800.0f, 5.0f);
        water.move();
        sand.move();
        farWater.move();
    }
    void draw() {
        sRender* r = render.get();
        cDrawRect screen;
        cDraw& d = sim::beginFrame(r, &screen);
        d.pushState(false);
        d.setRenderTargets(r->getCaptureTexture()->getRenderTargetView(0), nullptr, 0, 0, 0);
        matrix44 view, proj;
        view.setLookAtRH({0.0f, 2600.0f, 2600.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(10.0f, 100000.0f, 0.8f, float(screen.right) / float(screen.bottom));
        d.setCamera(&view.m[0][0], &proj.m[0][0], screen, 100.0f);
        d.setViewport(screen);
        const float sky[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        d.clear(1, sky, 1.0f, 0);
        farWater.draw(&d);
        water.draw(&d);
        sand.draw(&d);
        d.mGroupMask = 1;
        shaft.draw(&d);
        d.popState(false);
        sim::endFrame(r);
    }
};

PoolScene::PoolScene() : mp(std::make_unique<State>()) {
    mp->wasRasterising = plat::gfx::isRasterising();
    plat::gfx::setRasterising(true);
    mp->render = sim::makeSceneRender();
    mp->shaders = sim::makeSystemShaders();
    mp->main = std::make_unique<sMain>();
    mp->scene = std::make_unique<sScene>();
    mp->sync = std::make_unique<sSyncPoint>();
    mp->sync->setup(0x6000);
}

PoolScene::~PoolScene() {
    mp->water.reset();
    mp->sand.reset();
    if (mp->farWater.mpSimpleDraw) mp->farWater.mpSimpleDraw->resizeTex(0);
    mp->sync.reset();
    mp->scene.reset();
    mp->main.reset();
    mp->shaders.reset();
    mp->render.reset();
    plat::gfx::setRasterising(mp->wasRasterising);
}

bool PoolScene::start(std::string* why) {
    State& s = *mp;
    if (!s.render || !IRender() || !s.render->getDevice()) return *why = "no rendering device", false;
    if (s.started) return true;
    // The water on the left, the sand on the right, each 1600 units square.
    s.water.mParam.mMeshWidth = s.water.mParam.mMeshDepth = 1600.0f;
    s.water.mParam.mXsubdivision = s.water.mParam.mZsubdivision = 48;
    // Rings of 240 units, a few cells wide, and mounds of 160.
    s.water.mParam.mLambdaScale = 24.0f;
    s.water.mParam.mStrain = 0.004f;
    s.sand.mParam.mLambdaScale = 40.0f;
    s.water.mPos = {-900.0f, 0.0f, 0.0f, 0.0f};
    s.water.mCycle = 1.0f;
    s.sand.mParam.mMeshWidth = s.sand.mParam.mMeshDepth = 1600.0f;
    s.sand.mParam.mXsubdivision = s.sand.mParam.mZsubdivision = 48;
    s.sand.mPos = {900.0f, 0.0f, 0.0f, 0.0f};
    s.sand.mCycle = 3.0f;   // slow enough to watch a heap slump
    // Slopes steeper than 6 units a cell slide, so each heap slumps.
    s.sand.mFallLimit = 6.0f;
    s.water.start();
    s.sand.start();
    // A beam from high above down onto the water's middle, fading out
    // towards its far end.
    s.shaft.mPosition = {-300.0f, 1500.0f, 0.0f, 0.0f};
    s.shaft.mLookAt = {-900.0f, 0.0f, 0.0f, 0.0f};
    s.shaft.mLSNear = 100.0f;
    s.shaft.mLSFar = 1700.0f;
    s.shaft.mLSFov = 24.0f;
    s.shaft.mDecayStart = 900.0f;
    s.shaft.mColor = {1.0f, 0.9f, 0.6f, 0.8f};
    // Distant water beyond the sand, off to the right of the beam, summed
    // from the default waves.
    s.farWater.mPos = {3600.0f, -200.0f, -3000.0f, 0.0f};
    s.farWater.mMeshWidth = 5000.0f;
    s.farWater.mMeshDepth = 5000.0f;
    s.farWater.start();
    s.farWater.move();   // its first move gives the drawer its count
    if (!s.water.isBuilt() || !s.sand.isBuilt()) return *why = "the patches could not be built", false;
    // No resource manager here: the textures the patches load by path come
    // from the same writers the sample pack uses.
    rTexture* bottom = loadTexture(content::waterBottomTexture(64));
    rTexture* grain = loadTexture(content::sandBoxTexture(64));
    if (!bottom || !grain) return *why = "the textures could not be loaded", false;
    rTexture* cookie = loadTexture(content::spotCookieTexture(32));
    if (!cookie) return *why = "the cookie could not be loaded", false;
    s.shaft.setCookieTexture(cookie);
    cookie->release();
    s.water.setTexRes(bottom);
    if (s.farWater.mpSimpleDraw) s.farWater.mpSimpleDraw->setTex(0, bottom);
    s.sand.setTexRes(grain);
    bottom->release();
    grain->release();
    if (!sim::learnPrograms(*s.shaders, 256, [&] { s.draw(), s.draw(); }, why)) return false;
    s.frame = 0;
    s.started = true;
    return true;
}

void PoolScene::step() {
    if (!mp->started) return;
    mp->drive();
    mp->draw();
    ++mp->frame;
}

uint32_t PoolScene::frame() const { return mp->frame; }
uSimWater& PoolScene::water() { return mp->water; }
uSimSand& PoolScene::sand() { return mp->sand; }

bool PoolScene::readPicture(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height) {
    return sim::readPicture(mp->render.get(), argb, width, height);
}

} // namespace simpool
