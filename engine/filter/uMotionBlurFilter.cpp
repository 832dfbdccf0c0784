/*
 * Smears the picture along per-pixel velocities in three stages that share one constant block.
 * draw copies the pass's target and renders that copy into mpTempTexture, fills mpVelocityMap with
 * the camera's motion and then the units' own, and finally blurs from mpTempTexture into the
 * pass's target, in one or more rounds. The blur comes last because it reads both textures. The
 * constructor makes the two textures and the destructor releases them; while either is missing,
 * draw returns before it records anything.
 */
#include "engine/filter/uMotionBlurFilter.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uMotionBlurFilter, uFilter)

namespace motionpass {

constexpr const char* kGroup = "uMotionBlurFilter";
constexpr uint32_t kPixelSlot = 1063, kVertexSlot = 1061;
constexpr uint32_t kColourSlot = 741, kDepthSlot = 743;
constexpr uint32_t kVelocityFormat = 39;

// a / b, or 0 where that is not a finite number (a range of 0).
float over(float a, float b) {
    // Division by 0 gives infinity, or NaN for 0 / 0, and both come back as 0. So an mDepthLimit
    // of 0 zeroes the first two words of the block.
    const float r = a / b;
    return std::isfinite(r) ? r : 0.0f;
}

// A block as the context holds it now (the low bits of the entry are flags).
const float* heldBlock(cDraw* d, uint32_t index) {
    // Masking with ~15 clears the low four bits, so this holds only for blocks aligned to 16
    // bytes. An entry without a value comes out as null, which draw tests for.
    const auto v = reinterpret_cast<uintptr_t>(d->entry(index).mpValue);
    return reinterpret_cast<const float*>(v & ~uintptr_t(15));
}

} // namespace motionpass

uMotionBlurFilter::uMotionBlurFilter() {
    using namespace motionpass;
    mPriority = 2;
    const sRender* r = IRender();
    // Clamped before the cast, since a negative size would turn into a huge unsigned one. Without
    // a renderer or with an empty screen both textures stay null, and draw then does nothing.
    const uint32_t w = r ? uint32_t(std::max(r->mScreenSize.width, 0)) : 0;
    const uint32_t h = r ? uint32_t(std::max(r->mScreenSize.height, 0)) : 0;
    if (!w || !h) return;
    using T = nDraw::Texture;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    mpTempTexture = T::createShared(kGroup, "Temp", w, h, 1, 1, r->mSRGB ? 40 : 39, rt, T::MISC_SCREEN_RELATIVE);
    mpVelocityMap = T::createEx(w, h, 1, 1, kVelocityFormat, rt, 0, nullptr, nullptr);
}

uMotionBlurFilter::~uMotionBlurFilter() {
    if (mpTempTexture) mpTempTexture->release();
    if (mpVelocityMap) mpVelocityMap->release();
    mpTempTexture = mpVelocityMap = nullptr;
}

void uMotionBlurFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Common");
    list->addField(this, PT_BOOL, "mStretchBlur", &mStretchBlur);
    list->addField(this, PT_BOOL, "mCameraBlur", &mCameraBlur);
    list->addField(this, PT_BOOL, "mMedianBlur", &mMedianBlur);
    list->addField(this, PT_F32, "mDepthLimit", &mDepthLimit);
    list->addField(this, PT_U32, "mFeedbackNum", &mFeedbackNum);
    list->addField(this, PT_S32, "mSampleLevel", &mSampleLevel);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Camera Blur");
    list->addField(this, PT_F32, "mFBLimit", &mFBLimit);
    list->addField(this, PT_F32, "mFBScale", &mFBScale);
    list->addField(this, PT_F32, "mFBDepthBias", &mFBDepthBias);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Object Blur");
    list->addField(this, PT_F32, "mOBLimit", &mOBLimit);
    list->addField(this, PT_F32, "mSBScale", &mSBScale);
    list->addField(this, PT_F32, "mSBDepthBias", &mSBDepthBias);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "TempTexture");
    // The filter makes and holds both: a document shows them, never replaces them.
    list->addClassRef(this, "mpVelocityMap", &mpVelocityMap, PF_NOLOAD);
    list->addClassRef(this, "mpTempTexture", &mpTempTexture, PF_NOLOAD);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uMotionBlurFilter::velocityWords(bool object, bool cameraPass, float* w) const {
    using namespace motionpass;
    // A range of 0 sends 0, not an infinite reciprocal.
    w[0] = over(1.0f, mDepthLimit);
    // The bias is sent as a fraction of the depth limit, on the same scale as w[0]: with the
    // defaults 20 / 3000, about 0.0067.
    w[1] = over(object ? mSBDepthBias : mFBDepthBias, mDepthLimit);
    w[2] = object ? mOBLimit : mFBLimit;
    w[3] = object ? mSBScale : cameraPass ? 4.0f * mFBScale : mFBScale;
}

// A plain 4 x 4 product, first matrix times second for row vectors; draw also uses it to build
// view times projection. The result is written while the inputs are still being read, so rows must
// not overlap either of them.
void uMotionBlurFilter::reprojection(const float* ivp, const float* prev, float* rows) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int n = 0; n < 4; ++n) s += ivp[4 * i + n] * prev[4 * n + j];
            rows[4 * i + j] = s;
        }
}

// The limit is applied before the 1 is added, so a huge mFeedbackNum cannot wrap round to 0. A
// value of 0 gives 1 round, 3 gives 4, and 15 or more gives 16, the size of draw's weights array.
uint32_t uMotionBlurFilter::rounds() const { return std::min(mFeedbackNum, kMostRounds - 1) + 1; }

// Weights fall as 1, 1/2, 1/3 and so on, scaled so that they add up to 0.25 whatever n is. For n =
// 2 the sum s is 1.5 and the weights are about 0.167 and 0.083; for n = 1 the only weight is 0.25.
void uMotionBlurFilter::roundWeights(uint32_t n, float* weights) {
    float s = 0.0f;
    for (uint32_t i = 1; i <= n; ++i) s += 1.0f / float(i);
    for (uint32_t j = 0; j < n; ++j) weights[j] = (1.0f / float(j + 1)) / s * 0.25f;
}

void uMotionBlurFilter::draw(cDraw* d) {
    using namespace motionpass;
    if (!d || !d->mpScene) return;
    nDraw::Texture* depthTex = d->mpScene->mpDepthStencilCopy;
    const uint32_t set = passSlot(mPass);
    nDraw::Texture* source = d->mpScene->ensureCopyTexture(set);
    // Without its velocity map or working image the filter records nothing.
    if (!depthTex || !source || !mpTempTexture || !mpVelocityMap) return;
    uint32_t W = 0, H = 0;
    d->mpScene->getTargetSize(&W, &H);
    const float* ivp = d->getInvViewProjMatrix();
    if (!W || !H || !ivp) return;

    // The camera block as the camera left it (its previous frame), or this
    // frame's matrices in its place.
    float remembered[48];
    const float* cameraBlock = heldBlock(d, kCameraBlock);
    const bool replaced = mCameraBlur && cameraBlock;
    // With this frame's own view and projection in the block, the reprojection below compares the
    // frame with itself, so the camera adds next to no motion. The 48 floats are saved first
    // because the block belongs to the camera and is put back at the end.
    if (replaced) {
        std::memcpy(remembered, cameraBlock, sizeof remembered);
        const float* view = d->getViewMatrix();
        const float* proj = d->getProjectionMatrix();
        if (auto* b = static_cast<float*>(d->writeBlock(kCameraBlock)); b && view && proj) {
            reprojection(view, proj, b);
            std::memcpy(b + 16, view, 64);
            std::memcpy(b + 32, proj, 64);
        }
        // Looked up again, since the entry may point to other memory once the block has been
        // written.
        cameraBlock = heldBlock(d, kCameraBlock);
    }
    float prev[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (cameraBlock) std::memcpy(prev, cameraBlock, sizeof prev);

    const cDrawRect vp = d->state().mTarget.mViewport;
    const rect R{vp.left, vp.top, vp.right, vp.bottom};
    const size scene{int32_t(W), int32_t(H)};
    setupDrawPass(d);
    uFilter::screenStates(d, shobj::kBlendOpaque);
    const nDraw::Scene::TargetSet& targets = d->mpScene->getSet(set);
    nDraw::DepthStencilView* sceneDepth = targets.mpDepth ? targets.mpDepth->getDepthStencilView(0) : nullptr;
    // Used twice: before the copy, so that the copy takes this pass's picture, and again before
    // the blur, after the other stages have bound their own targets.
    auto passTargets = [&] { d->setRenderTargets(d->mpScene->getTargetTexture(set, 0), sceneDepth, 0x3, 0, 0); };
    passTargets();
    d->copyTargetToTextureFull(source, 0, 0);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kVertexSlot, kVertexSlot);

    // The picture into the working image.
    d->beginTag(1, "MotionBlurSource");
    d->selectSceneTargets(23);
    d->setPass(23, 0);
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) velocityWords(false, false, b);
    d->setRenderTargets(mpTempTexture->getRenderTargetView(0), nullptr, 0, 0, 0);
    bindTexture(d, kColourSlot, source);
    bindTexture(d, kDepthSlot, depthTex);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kPixelSlot, kSourceProgram);
    uFilter::drawScreenQuad(d, R, R, scene);
    d->endTag();

    // The velocity map: the camera's part, then the units' own.
    d->beginTag(kVelocityMode, "Velocity");
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) {
        velocityWords(false, true, b);
        // Words 4 to 19 carry a position on this frame's screen straight to the previous frame's,
        // so the shader needs one matrix and no world position in between.
        reprojection(ivp, prev, b + 4);
    }
    d->selectSceneTargets(1);
    d->setPass(1, 0);
    d->setRenderTargets(mpVelocityMap->getRenderTargetView(0), sceneDepth, 0x3, 0, 0);
    bindTexture(d, kDepthSlot, depthTex);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kPixelSlot, kVelocityProgram);
    uFilter::drawScreenQuad(d, R, R, scene);
    // Only the first four words change to the units' limits and scale. The units draw into the
    // same map after the camera's quad, so their velocities replace the camera's where they land.
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) velocityWords(true, false, b);
    if (mStretchBlur)
        if (sUnit* units = IUnit()) units->draw(d);
    d->endTag();

    // The blur, in the filter's own pass, each round over the last.
    if (!d->pushState(false)) return;
    passTargets();
    uFilter::screenStates(d, shobj::kBlendOpaque);
    const uint32_t n = rounds();
    float weights[kMostRounds];
    roundWeights(n, weights);
    // Any level other than 1, 0 and negative values included, takes the second row: level 2 with
    // the median gives 1383.
    const uint32_t program = kBlurPrograms[mSampleLevel == 1 ? 0 : 1][mMedianBlur ? 1 : 0];
    for (uint32_t j = 0; j < n; ++j) {
        // The first round reads the picture the source stage left in mpTempTexture. Later rounds
        // first copy the previous result there, because a texture cannot be read while it is the
        // render target.
        if (j > 0) d->copyTargetToTextureFull(mpTempTexture, 0, 0);
        if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) b[3] = weights[j];
        bindTexture(d, kColourSlot, mpTempTexture);
        bindTexture(d, kVelocitySlot, mpVelocityMap);
        d->setTechnique(shobj::kFilterScreenTechnique, 0);
        d->selectDefault(kVertexSlot, kVertexSlot);
        d->selectDefault(kPixelSlot, program);
        uFilter::drawScreenQuad(d, R, R, scene);
    }
    d->popState(false);
    // Gives the camera block its saved contents back, so that what draws after this filter does
    // not see the substituted matrices.
    if (replaced)
        if (auto* b = static_cast<float*>(d->writeBlock(kCameraBlock))) std::memcpy(b, remembered, sizeof remembered);
}
