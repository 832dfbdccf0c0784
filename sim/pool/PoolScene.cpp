#include "sim/pool/PoolScene.h"

#include "content/PoolContent.h"
#include "content/RtexWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "engine/scenefx/uLightShaft.h"
#include "engine/scenefx/uMirror.h"
#include "engine/scenefx/uSimWater.h"
#include "engine/scenefx/uSimWaterForView.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "sim/pool/MirrorModels.h"

#include <algorithm>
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

rRenderTargetTexture* loadTarget(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    KxMemoryStream s(copy.data(), uint32_t(copy.size()), KxMemoryStream::FLAG_READ);
    auto* t = new rRenderTargetTexture;
    if (!t->load(&s)) {
        t->release();
        return nullptr;
    }
    return t;
}

// The mirror's glass: its rectangle in 8 x 8 pieces, textured with the
// mirror's picture where each corner falls on the screen (the picture is
// drawn through the same projection, so screen place is picture place;
// the pieces keep the error of interpolating it across a slanted glass small).
struct MirrorGlass : cUnit {
    static constexpr int kPieces = 8;
    const uMirror* mirror = nullptr;
    rTexture* image = nullptr;
    void draw(cDraw* d) override {
        sPrimitive* p = IPrimitive();
        if (!p || !mirror || !image || !d->getViewMatrix() || !d->getProjectionMatrix()) return;
        matrix44 view, proj;
        std::copy(d->getViewMatrix(), d->getViewMatrix() + 16, &view.m[0][0]);
        std::copy(d->getProjectionMatrix(), d->getProjectionMatrix() + 16, &proj.m[0][0]);
        const matrix44 vp = view * proj;
        const matrix44& m = mirror->mWmat;
        const float w = mirror->mRectSize[0], h = mirror->mRectSize[1];
        PrimBufferVertex grid[kPieces + 1][kPieces + 1] = {};
        for (int j = 0; j <= kPieces; ++j)
            for (int i = 0; i <= kPieces; ++i) {
                const float lx = w * (float(i) / kPieces - 0.5f), ly = h * (0.5f - float(j) / kPieces);
                float q[3], clip[4];
                for (int c = 0; c < 3; ++c) q[c] = lx * m.m[0][c] + ly * m.m[1][c] + m.m[3][c];
                for (int c = 0; c < 4; ++c) clip[c] = q[0] * vp.m[0][c] + q[1] * vp.m[1][c] + q[2] * vp.m[2][c] + vp.m[3][c];
                if (!(clip[3] > 0.0f)) return;
                PrimBufferVertex& v = grid[j][i];
                v.mX = q[0], v.mY = q[1], v.mZ = q[2];
                v.mColor = 0xFFFFFFFFu;
                v.mU = int16_t(std::lround(std::clamp((clip[0] / clip[3] + 1.0f) * 0.5f, 0.0f, 1.0f) * 4096.0f));
                v.mV = int16_t(std::lround(std::clamp((1.0f - clip[1] / clip[3]) * 0.5f, 0.0f, 1.0f) * 4096.0f));
            }
        for (int j = 0; j < kPieces; ++j)
            for (int i = 0; i < kPieces; ++i) {
                cPrim* r = p->beginPrim(d, 16, this);
                if (!r) return;
                r->setTexture(image, nullptr, nullptr, nullptr);
                const uint32_t material = (r->mTexHandle & 0x3FF) << 16 | (p->mDefaultStateA & 0xFC00FFE3u) | 3;
                const PrimBufferVertex v[4] = {grid[j][i], grid[j][i + 1], grid[j + 1][i], grid[j + 1][i + 1]};
                r->queue(material, p->mDefaultStateB, r->getDepthSortKey(&v[0].mX), v, 4, 6);
            }
    }
};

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
    // The mirror behind the patches, a card before it; the unit manager
    // moves and draws them, the primitive system the glass.
    std::unique_ptr<sPrimitive> prims;
    std::unique_ptr<sUnit> units;
    uMirror mirror;
    uModel card;
    MirrorGlass glass;
    rModel* cardModel = nullptr;
    rRenderTargetTexture* mirrorImage = nullptr;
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
        placeMirror();
    }
    void placeMirror() {
        // The card turns slowly about its upright, so the mirror shows its
        // back turning the other way.
        const float a = 0.45f + 0.35f * std::sin(float(frame) / 30.0f * 0.5f);
        card.mQuat = mul(facing, {0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)});
        card.updateLocalMatrix();
        card.updateWorldMatrix();
        if (uModel::Joint* j = card.getJoint(0)) j->WorldMat = card.mWorldMatrix;
        mirror.move();
        mirror.sync();
    }
    quaternion facing = {0.0f, 0.0f, 0.0f, 1.0f};
    static quaternion mul(const quaternion& a, const quaternion& b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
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
        if (prims) prims->beginFrame();
        d.mGroupMask = 1;
        if (units) units->draw(&d);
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
    mp->prims = std::make_unique<sPrimitive>(0x100000, 0x100000);
    mp->units = std::make_unique<sUnit>(4, 4);
}

PoolScene::~PoolScene() {
    for (cUnit* u : {static_cast<cUnit*>(&mp->mirror), static_cast<cUnit*>(&mp->card), static_cast<cUnit*>(&mp->glass)})
        if (mp->units) mp->units->removeUnit(u);
    mp->card.setModel(nullptr);
    if (mp->cardModel) mp->cardModel->release();
    if (mp->mirrorImage) mp->mirrorImage->release();
    mp->units.reset();
    mp->prims.reset();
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
    // The mirror up behind the water, turned towards the camera and away to
    // the left; a card off to its left, before it, seen in it from the
    // back (red and green), its face to the camera (pale).
    const vector3 eye = {0.0f, 2600.0f, 2600.0f, 0.0f};
    s.mirror.mPos = {-2200.0f, 300.0f, -1400.0f, 0.0f};
    const float tilt = std::atan2(eye.y - s.mirror.mPos.y, eye.z - s.mirror.mPos.z);
    s.mirror.setAngle({-tilt, -0.6f, 0.0f, 0.0f});
    s.mirror.mRectSize[0] = 800.0f;
    s.mirror.mRectSize[1] = 600.0f;
    // No blur here: on the rasteriser its two passes cost more than the
    // frame can spare (the tests and the bench run it).
    s.mirror.mBlur = 0.0f;
    s.mirror.move();
    {
        // The card where the reflection of a point 900 behind the glass's
        // middle, on the line from the eye, lies.
        const vector3& M = s.mirror.mPos;
        float n[3] = {s.mirror.mPlane[0], s.mirror.mPlane[1], s.mirror.mPlane[2]}, e[3] = {M.x - eye.x, M.y - eye.y, M.z - eye.z};
        const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), el = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        float R[3], along = 0.0f;
        for (int k = 0; k < 3; ++k) n[k] /= nl, R[k] = e[k] / el * 900.0f, along += R[k] * n[k];
        s.card.mPos = {M.x + R[0] - 2 * along * n[0], M.y + R[1] - 2 * along * n[1], M.z + R[2] - 2 * along * n[2], 0.0f};
        // Its back mostly to the mirror, its face still towards the eye.
        const vector3& C = s.card.mPos;
        float toEye[3] = {eye.x - C.x, eye.y - C.y, eye.z - C.z}, toMirror[3] = {M.x - C.x, M.y - C.y, M.z - C.z}, f[3];
        const float a = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
        const float b = std::sqrt(toMirror[0] * toMirror[0] + toMirror[1] * toMirror[1] + toMirror[2] * toMirror[2]);
        for (int k = 0; k < 3; ++k) f[k] = 0.35f * toEye[k] / a - toMirror[k] / b;
        const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        uMirror turn;   // its angle setter: local +z onto (sin y cos x, -sin x, cos y cos x)
        turn.setAngle({-std::asin(f[1] / fl), std::atan2(f[0], f[2]), 0.0f, 0.0f});
        s.facing = turn.mQuat;
    }
    s.mirrorImage = loadTarget(content::writeRtex({1, 39, 1, 512, 512, false}));
    s.cardModel = cardModel(480.0f, 400.0f, 0xF0E0A0u, 0xA0C0F0u, 0xE02020u, 0x20C040u);
    if (!s.mirrorImage || !s.cardModel) return *why = "the mirror's target or card could not be made", false;
    s.mirror.setRTTex(s.mirrorImage);

    s.card.setModel(s.cardModel);
    s.card.mDrawMode = uBaseModel::PASS_COLOR | uBaseModel::PASS_REFLECT;
    s.glass.mirror = &s.mirror;
    s.glass.image = s.mirrorImage;
    s.glass.mDrawMode = 1;
    for (cUnit* u : {static_cast<cUnit*>(&s.mirror), static_cast<cUnit*>(&s.card), static_cast<cUnit*>(&s.glass)}) {
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
        u->setDrawView(1);
        if (!s.units->addUnit(0, u, nullptr)) return *why = "the unit manager is full", false;
    }
    s.placeMirror();
    if (!sim::learnPrograms(*s.shaders, 512, [&] { s.draw(), s.draw(); }, why)) return false;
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
