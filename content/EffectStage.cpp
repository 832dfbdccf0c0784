/*
 * Sets up a small offscreen scene, with targets, camera, units and draw systems, moves it a step
 * at a time and reads the drawn picture back. Call open first and use the stage only if it
 * succeeds; then alternate step and draw. Drawing records a frame while the shader system notes
 * the programs it lacks, loads those and records again, so a picture is read only after they are
 * in place. Recording does not move the units, so repeating it shows the same moment.
 */
#include "content/EffectStage.h"

#include "content/ShaderMapping.h"
#include "engine/app/sUnit.h"
#include "engine/app/uFreeCamera.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sShader2.h"
#include "platform/gfx/Snapshots.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace content {

namespace {

bool stageFailed(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

} // namespace

EffectStage::EffectStage(sRender& r, sShader2& s, uint32_t w, uint32_t h)
    : mRender(r), mShaders(s), mWidth(w), mHeight(h) {}

// The order matters: the viewport lets go of the camera before the unit manager that owns it is
// torn down, and the units go before the particle and primitive systems they draw with. The null
// tests cover an open that failed half way.
EffectStage::~EffectStage() {
    if (cameras) cameras->setViewportCamera(0, nullptr);
    if (units) units->reset();
    units.reset();
    gpuParticles.reset();
    primitives.reset();
    cameras.reset();
    if (mpColour) mpColour->release();
    if (mpDepth) mpDepth->release();
}

// Returns false at the first failure and leaves what was made so far to the destructor.
bool EffectStage::open(float fov, float distance) {
    using B = nDraw::Buffer;
    mpColour = nDraw::Texture::createEx(mWidth, mHeight, 1, 1, 39, B::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    mpDepth = nDraw::Texture::createEx(mWidth, mHeight, 1, 1, 15, B::USAGE_DEPTHSTENCIL, 0, nullptr, nullptr);
    if (!mpColour || !mpDepth) return false;
    cameras = std::make_unique<sCamera>();
    // Viewport 0 covers the target, so the camera's aspect is the target's.
    cameras->setViewportMode(0, 1);
    cameras->getViewport(0).mRegion = {0, 0, int32_t(mWidth), int32_t(mHeight)};
    // Lines 30 and 31 hold the units that particles drive.
    units = std::make_unique<sUnit>(32, 4);
    primitives = std::make_unique<sPrimitive>(0x800000, 0x400000);
    // Only made when no GPU particle system exists yet. One that is already there is used through
    // IGpuParticle and is not destroyed with the stage.
    if (!IGpuParticle()) gpuParticles = std::make_unique<sGpuParticle>(0x200000, 0x80000);
    auto* camera = new uFreeCamera;
    camera->mCameraPos = {0, 0, distance, 0};
    camera->mTargetPos = {0, 0, 0, 0};
    camera->mFov = fov;
    camera->mNearPlane = 1.0f;
    camera->mFarPlane = 1000.0f;
    if (!units->addUnit(kCameraLine, camera, nullptr)) return false;
    cameras->setViewportCamera(0, camera);
    cameras->update();
    return true;
}

// Records one frame of the current state and passes it to the renderer. The draw context must be
// given its targets, viewport, camera and flags before the units draw, and finish must come before
// the item count is used.
void EffectStage::record() {
    sRender& render = mRender;
    render.kickFrame();
    render.mDrawBufferPt = render.mTempVertexBufPt = render.mTempIndexBufPt = 0;
    // The particle buffers stay locked while the units draw into them.
    sGpuParticle* gpu = IGpuParticle();
    if (gpu) gpu->beginFrame();
    cDraw& d = render.mDraw;
    d.begin(render.mpItems[render.mBufferIndex], sRender::kItemCount);
    nDraw::Texture* colour = mpColour;
    nDraw::Texture* depth = mpDepth;
    // A scene replaces the stage's own targets with those of its set 13, the same set draw reads
    // back from.
    if (scene) {
        colour = scene->getSet(13).mpColor[0];
        depth = scene->getSet(13).mpDepth;
        d.mpScene = scene;
    }
    d.setRenderTargets(colour ? colour->getRenderTargetView(0) : nullptr, depth ? depth->getDepthStencilView(0) : nullptr,
                       0, 0, 0);
    const cDrawRect full{0, 0, int32_t(mWidth), int32_t(mHeight)};
    d.setViewport(full);
    // Splits 0xAARRGGBB into red, green, blue, alpha from 0 to 1: 0xFF800000 becomes about {0.502,
    // 0, 0, 1}.
    const float background[4] = {float(clearColour >> 16 & 0xFF) / 255.0f, float(clearColour >> 8 & 0xFF) / 255.0f,
                                 float(clearColour & 0xFF) / 255.0f, float(clearColour >> 24) / 255.0f};
    d.clear(0x1F, background, 1.0f, 0);
    sCamera::Viewport& v = cameras->getViewport(0);
    d.setCamera(&v.mView.m[0][0], &v.mProjection.m[0][0], full, 1.0f);
    d.mGroupMask = uint16_t(groupMask);
    d.mTargetPassFlags = targetPassFlags;
    d.mView = view;
    (drawnUnits ? drawnUnits : units.get())->draw(&d);
    d.mpScene = nullptr;
    render.mItemCount[render.mBufferIndex] = d.finish();
    if (gpu) gpu->endFrame();
    render.syncFrame();
    // With threaded frames one more kick and sync follow. The item count is set to 0, so this
    // extra frame adds no draws.
    if (render.mThreadedFrame) {
        render.kickFrame();
        render.mItemCount[render.mBufferIndex] = 0;
        render.syncFrame();
    }
}

// Records a frame, maps each missing program and loads them as one package. learnt is true only if
// something was loaded, which tells the caller that the recorded frame lacked programs.
bool EffectStage::recordLearning(std::string* error, bool* learnt) {
    *learnt = false;
    std::vector<uint32_t> misses(8192);
    // Must be as long as misses, since recordMissRequests is given no length of its own.
    std::vector<sShader2::MissRequest> requests(misses.size());
    mShaders.recordMisses(misses.data(), uint32_t(misses.size()));
    mShaders.recordMissRequests(requests.data());
    record();
    // The miss count may exceed the 8192 slots, so only the filled ones are read.
    const uint32_t n = std::min<uint32_t>(mShaders.getMissCount(), uint32_t(misses.size()));
    // Both arrays are locals, so the shader system is detached from them before any return below.
    mShaders.recordMisses(nullptr, 0);
    mShaders.recordMissRequests(nullptr);
    std::set<uint32_t> keys;
    std::vector<SpkgProgram> programs;
    for (uint32_t i = 0; i < n; ++i) {
        // Several draws can miss the same program: keys A, B, A load two programs, not three.
        if (!keys.insert(requests[i].mKey).second) continue;
        SpkgProgram p;
        std::string why;
        if (!mapShaderRequest(mShaders, requests[i], &p, &why)) {
            if (error) *error = "a draw has no program: " + why;
            return false;
        }
        programs.push_back(p);
    }
    if (!programs.empty() && !pushProgramPackage(mShaders, programs))
        return stageFailed(error, "the programs do not load");
    *learnt = !programs.empty();
    return true;
}

// Succeeds once per stage and then returns at once; after a failure the next call tries again.
// Whether anything was learnt is ignored, because draw records another frame anyway.
bool EffectStage::learnPrograms(std::string* error) {
    if (mLearned) return true;
    bool learnt = false;
    if (!recordLearning(error, &learnt)) return false;
    mLearned = true;
    return true;
}

// The cameras come last so that they pick up where the camera unit has moved to in this step.
void EffectStage::step() {
    units->update();
    units->sync();
    units->moveAfter();
    cameras->update();
}

// The first call records two frames, or three if the second still learns something; later calls
// record one or two.
bool EffectStage::draw(std::vector<uint32_t>* pixels, std::string* error) {
    if (!learnPrograms(error)) return false;
    // Draws that appear later (a cloud whose dots come in as its phase
    // passes 0) ask for their programs then: learnt, and the frame drawn again.
    bool learnt = false;
    if (!recordLearning(error, &learnt)) return false;
    if (learnt) record();
    // The lock waits for the device's work on the target.
    nDraw::Texture* colour = scene ? scene->getSet(13).mpColor[0] : mpColour;
    if (!colour) return stageFailed(error, "the scene has no main target");
    nDraw::Texture::LockInfo l = colour->lock(0, 0, nullptr);
    if (!l.pData) return stageFailed(error, "the target cannot be read");
    // With no pixels wanted the target is still locked and unlocked, so an unreadable target is
    // reported either way.
    if (pixels) {
        pixels->resize(size_t(mWidth) * mHeight);
        for (uint32_t y = 0; y < mHeight; ++y)
            for (uint32_t x = 0; x < mWidth; ++x)
                (*pixels)[size_t(y) * mWidth + x] = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
    }
    colour->unlock(0);
    return true;
}

// Drops alpha and packs three bytes a pixel: 0x80112233 becomes 11 22 33. argb must hold width x
// height pixels, because the encoder is given only a pointer and the sizes. The result is false if
// encoding, opening or writing fails.
bool writeArgbPng(const std::string& path, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb;
    rgb.reserve(argb.size() * 3);
    for (uint32_t c : argb) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    std::vector<uint8_t> png;
    if (!plat::gfx::encodePng(rgb.data(), width, height, &png)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
}

} // namespace content
