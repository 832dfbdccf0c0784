/*
 * Gathers out-of-focus light in screen passes and lays the result over the view. sync() makes the
 * reduced targets, moveAfter() builds the list of tap offsets, and draw() reads both, so a frame
 * needs those two before it. In draw() the colour is first reduced with its circle of confusion,
 * then the far and near layers are gathered from that reduction, and at the end they are blended
 * over the view, far before near. Focus constants come from the inherited depth of field code, and
 * a target that could not be made drops its layer or the whole draw.
 */
#include "engine/filter/uBokehFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uBokehFilter, uDOFFilter)

namespace bokehpass {

constexpr const char* kGroup = "uBokehFilter";
constexpr uint32_t kPixelSlot = 1063, kVertexSlot = 1061;
constexpr uint32_t kColourSlot = 741, kDepthSlot = 743;
constexpr uint32_t kColourSampler = 0x0AF34000u, kDepthSampler = 0x377B6000u;
constexpr uint32_t kPrepareSwitch = 1716, kPrepareVariant = 1684;
constexpr uint32_t kFarSwitch = 1723, kFarVariant = 1691, kNearVariant = 1692;
constexpr uint32_t kNoiseSwitch = 1728, kPlainReduction = 1696, kCorrectedReduction = 1697;

constexpr float kHexagon[19][2] = {
    {0.0f, 0.0f},          {0.8660254f, 0.5f},    {0.8660254f, -0.5f},   {0.0f, -1.0f},         {-0.8660254f, -0.5f},
    {-0.8660254f, 0.5f},   {0.0f, 1.0f},          {0.4330127f, 0.75f},   {0.8660254f, 0.0f},    {0.4330127f, -0.75f},
    {-0.4330127f, -0.75f}, {-0.8660254f, 0.0f},   {-0.4330127f, 0.75f},  {0.0f, 0.5f},          {0.4330127f, 0.25f},
    {0.4330127f, -0.25f},  {0.0f, -0.5f},         {-0.4330127f, -0.25f}, {-0.4330127f, 0.25f}};

// A zero divisor gives infinity, which becomes 0 here instead of reaching the shader; the default
// divisor of 4 gives 0.25.
float reciprocal(float d) {
    const float r = 1.0f / d;
    return std::isfinite(r) ? r : 0.0f;
}

// The view's colour as the depth of field reads it: the HDR target where
// the view fills it (colour mode 5), else its reduction.
nDraw::Texture* sceneColour(const cDraw* d) {
    const nDraw::Scene* s = d->mpScene;
    // A scene with no reduction falls back to the HDR target whatever its mode. The result can
    // still be null, which draw() tests for.
    if (s->mColorMode == 5 || !s->mpMainTargetReduction) return s->mpHDRTarget;
    return s->mpMainTargetReduction;
}

// The composite lays the layers over by their alpha; where the package made
// 340 another kind of object, the fog's alpha-over state.
uint32_t overBlend(const cDraw* d) {
    const uint32_t b = uBokehFilter::kCompositeBlend;
    // The index is tested against the table's size before the entry is read, so a short or absent
    // table takes the fog state as well.
    const bool isBlend = b < d->mObjectCount && d->mpObjects && d->mpObjects[b].mKind == ShaderObject::KIND_BLEND;
    return isBlend ? b : shobj::kFogBlend;
}

} // namespace bokehpass

uBokehFilter::uBokehFilter() {
    // The block is always written whole: the depth of field's type 0 does that.
    mType = 0;
}

// Each pointer is nulled after its release. mpTempTexture0, which sync() also makes, is inherited
// and is not in this list.
uBokehFilter::~uBokehFilter() {
    for (nDraw::Texture** t : {&mpNearTexture, &mpFarTexture, &mpReducedDepth1, &mpReducedDepth2}) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
}

void uBokehFilter::createPropertyList(KxPropertyList* list) {
    // Calls the list of uFilter, not of the direct base uDOFFilter, so the depth of field
    // contributes just what addFocusProperties() adds below.
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Bluring");
    list->addField(this, PT_VECTOR3, "mGradateColor", mGradateColor);
    list->addMarker(PT_GROUPEND, nullptr);
    addFocusProperties(list);
    list->addMarker(PT_GROUP, "BokehPattern");
    list->addField(this, PT_U32, "mPreset", &mPreset);
    list->addField(this, PT_U64, "mPattern", &mPattern);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "BokehControl");
    list->addField(this, PT_F32, "mMipScale", &mMipScale);
    list->addField(this, PT_F32, "mMipBias", &mMipBias);
    list->addField(this, PT_F32, "mAlphaScale", &mAlphaScale);
    list->addField(this, PT_F32, "mScale", &mScale);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "RenderOption");
    list->addField(this, PT_BOOL, "mDisableNear", &mDisableNear);
    list->addField(this, PT_BOOL, "mDisableFar", &mDisableFar);
    list->addField(this, PT_BOOL, "mUseFarReduction", &mUseFarReduction);
    list->addField(this, PT_BOOL, "mCorrectReductionNoise", &mCorrectReductionNoise);
    list->addField(this, PT_BOOL, "mFast", &mFast);
    list->addField(this, PT_BOOL, "mFP16", &mFP16);
    list->addField(this, PT_BOOL, "mDithering", &mDithering);
    list->addMarker(PT_GROUPEND, nullptr);
    // Rebuilt every frame: shown, not saved.
    list->addMarker(PT_GROUP, "BokehPattern", PF_NOSAVE);
    list->addField(this, PT_FLOAT2, "mTapPattern", mTapPattern, PF_ARRAY | PF_NOSAVE, kMostTaps);
    list->addField(this, PT_U32, "mTapCount", &mTapCount, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Debug", PF_NOSAVE);
    list->addClassRef(this, "mpNearTexture", &mpNearTexture, PF_NOSAVE | PF_NOLOAD);
    list->addClassRef(this, "mpFarTexture", &mpFarTexture, PF_NOSAVE | PF_NOLOAD);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Runs from +1 down to -1 in steps of 0.5, x fastest. Point 0 is (1, 1), point 7 is (0, 0.5),
// point 12 the centre and point 24 (-1, -1).
void uBokehFilter::gridPoint(uint32_t i, float* xy) {
    xy[0] = 1.0f - 0.5f * float(i % 5);
    xy[1] = 1.0f - 0.5f * float(i / 5);
}

// Packs the chosen points at the front of mTapPattern and counts them in mTapCount: 21 for preset
// 0, 25 for preset 1, 19 for preset 2. Any higher preset reads mPattern bit by bit.
void uBokehFilter::buildTapPattern() {
    using namespace bokehpass;
    mTapCount = 0;
    if (mPreset <= 1) {
        // The disc is the square without its corners.
        for (uint32_t i = 0; i < 25; ++i) {
            if (mPreset == 0 && (i == 0 || i == 4 || i == 20 || i == 24)) continue;
            gridPoint(i, mTapPattern[mTapCount++]);
        }
    } else if (mPreset == 2) {
        for (const auto& p : kHexagon) mTapPattern[mTapCount][0] = p[0], mTapPattern[mTapCount++][1] = p[1];
    } else {
        // The centre tap is forced on in the member itself, so a custom pattern never ends up
        // empty: mPattern 0 still gives one tap at (0, 0). The default mPattern leaves out bits 0,
        // 4, 20 and 24 and so matches the disc of preset 0.
        mPattern |= 1ull << 12;
        // Bits 25-63 name no grid point.
        for (uint32_t i = 0; i < 25; ++i)
            if (mPattern >> i & 1) gridPoint(i, mTapPattern[mTapCount++]);
    }
    // Clears what a longer earlier pattern left behind; going from the square to the hexagon
    // zeroes the last six taps.
    for (uint32_t i = mTapCount; i < kMostTaps; ++i) mTapPattern[i][0] = mTapPattern[i][1] = 0.0f;
}

void uBokehFilter::moveAfter() { buildTapPattern(); }

// Fills in missing targets and drops those of disabled layers. A 1920 x 1080 back buffer gives
// "tt1" 480 x 270, "tt2" 384 x 216, "tt3" 960 x 540 with three levels, and 640 x 360 for the near
// and far layers.
void uBokehFilter::sync() {
    using namespace bokehpass;
    const sRender* r = IRender();
    // Clamped before the cast, because a negative size would wrap to a huge unsigned one. With no
    // renderer both sizes are 0 and no target is made.
    const uint32_t W = r ? uint32_t(std::max(r->mBackBufferSize.width, 0)) : 0;
    const uint32_t H = r ? uint32_t(std::max(r->mBackBufferSize.height, 0)) : 0;
    using T = nDraw::Texture;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    // A target that already exists is left alone, so repeated calls make nothing new.
    auto make = [&](nDraw::Texture*& t, const char* name, uint32_t div, uint32_t levels, uint32_t format) {
        // A screen too small for the division makes no target (the draw then skips).
        if (!t && W / div && H / div)
            t = T::createShared(kGroup, name, W / div, H / div, levels, 1, format, rt, T::MISC_SCREEN_RELATIVE);
    };
    auto drop = [](nDraw::Texture*& t) {
        if (t) t->release();
        t = nullptr;
    };
    make(mpReducedDepth1, "tt1", 4, 1, 14);
    make(mpReducedDepth2, "tt2", 5, 1, 14);
    make(mpTempTexture0, "tt3", 2, 3, 2);
    if (mDisableNear) drop(mpNearTexture);
    else make(mpNearTexture, "tt4", 3, 1, 39);
    if (mDisableFar) drop(mpFarTexture);
    else make(mpFarTexture, "tt5", 3, 1, 39);
}

// Tap i takes the first two words of register 2 + i; the other two words are left as the block had
// them.
void uBokehFilter::fillTapBlock(float tw, float th, float* b) const {
    b[0] = mMipBias, b[1] = mMipScale, b[2] = mAlphaScale, b[3] = bokehpass::reciprocal(mBokehDivisor);
    b[4] = 0.0f;
    // Narrows x so the pattern keeps its shape on a wide target. At 960 x 540 the factor is
    // 0.5625, and with mScale 0.01 the tap (1, 1) becomes (0.005625, 0.01).
    const float aspect = tw > 0.0f ? th / tw : 0.0f;
    // mTapCount is also a listed property, so it is held to the array's size before it is used as
    // a bound.
    const uint32_t n = std::min(mTapCount, kMostTaps);
    for (uint32_t i = 0; i < n; ++i) {
        b[8 + 4 * i] = mTapPattern[i][0] * mScale * aspect;
        b[9 + 4 * i] = mTapPattern[i][1] * mScale;
    }
}

// Needs the targets of sync() and the taps of moveAfter(). All the early returns come before a
// successful pushState(), and none follows it, so the state is popped exactly once.
void uBokehFilter::draw(cDraw* d) {
    using namespace bokehpass;
    if (!d || !d->mpScene) return;
    if (const sRender* r = IRender(); r && r->mStereo) return;
    nDraw::Texture* colour = sceneColour(d);
    nDraw::Texture* depthTex = d->mpScene->mpDepthStencilCopy;
    nDraw::Texture* tt3 = mpTempTexture0;
    // A "tt3" of width 0 (a screen under two pixels wide) has nothing to gather.
    if (!colour || !depthTex || !tt3 || !tt3->getWidth() || !tt3->getHeight()) return;
    uint32_t W = 0, H = 0;
    d->mpScene->getTargetSize(&W, &H);
    const float* eye = d->getCameraPosition();
    const float* dir = d->getCameraDirection();
    const float* view = d->getViewMatrix();
    const float* proj = d->getProjectionMatrix();
    const nDraw::RenderTargetView* current = d->state().mTarget.mpColor[0];
    if (!W || !H || !eye || !dir || !view || !proj || !current || !current->getWidth() || !current->getHeight()) return;
    if (!d->pushState(false)) return;
    // Copied by value now, because the passes below set other targets and viewports.
    const cDrawRect vp = d->state().mTarget.mViewport;
    const rect R{vp.left, vp.top, vp.right, vp.bottom};
    const float Wt = float(current->getWidth()), Ht = float(current->getHeight());
    // The viewport as fractions of the current target, so that it can be carried over to targets
    // of other sizes. A view covering the left 1280 of 1920 pixels ends at 0.667, which is pixel
    // 426 of a target 640 wide.
    const float N[4] = {float(R.left) / Wt, float(R.top) / Ht, float(R.right) / Wt, float(R.bottom) / Ht};
    setupDrawPass(d);
    uFilter::screenStates(d, shobj::kBlendOpaque);

    DofCamera cam;
    std::copy(eye, eye + 3, cam.eye);
    std::copy(dir, dir + 3, cam.dir);
    std::copy(view, view + 16, cam.view);
    std::copy(proj, proj + 16, cam.proj);
    cam.nearPlane = d->getCameraPositionW();
    const DofConstants k = computeConstants(cam, mFocal, mNear, mFar, mAperture, mFocalLength);
    setCocScale(k.cocScale);
    setCocBias(k.cocBias);
    const float tw = float(tt3->getWidth()), th = float(tt3->getHeight());
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) fillBlock(k, tw, th, float(W), float(H), b);
    // The same clamp as in fillTapBlock(), so the count given to the shader matches the taps
    // written.
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kCountBlock))) b[0] = std::min(mTapCount, kMostTaps);
    if (auto* b = static_cast<float*>(d->writeBlock(kTapBlock))) fillTapBlock(tw, th, b);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kVertexSlot, kVertexSlot);

    const size scene{int32_t(W), int32_t(H)};
    // Colour layers get a zero border, whose zero alpha adds nothing in the composite; the depth
    // reductions get a border of ones.
    const float clear0[4] = {0, 0, 0, 0}, clear1[4] = {1, 1, 1, 1};
    // One pass into a target of tw x th: the viewport N of it, borders cleared where asked.
    auto pass = [&](nDraw::RenderTargetView* target, uint32_t w, uint32_t h, const float* border) {
        d->setRenderTargets(target, nullptr, 0, 0, 0);
        const rect v{int32_t(N[0] * float(w)), int32_t(N[1] * float(h)), int32_t(N[2] * float(w)), int32_t(N[3] * float(h))};
        if (border) {
            d->setViewport({v.left, v.top, v.right, v.bottom});
            d->clearBorders(15, border, 1.0f, 0);
        }
        uFilter::drawScreenQuad(d, v, R, scene);
    };

    // The colour with its signed circle, into each of the three levels.
    d->selectDefault(kPrepareSwitch, kPrepareVariant);
    d->selectDefault(kPixelSlot, kPrepare);
    // The sizes halve per level, for example 960 x 540, 480 x 270 and 240 x 135, and are held to
    // at least 1 so a small target never gets an empty level.
    for (uint32_t level = 0; level < 3; ++level) {
        nDraw::RenderTargetView* t = tt3->getRenderTargetView(level);
        if (!t) continue;
        bindTexture(d, kColourSlot, colour);
        bindTexture(d, kDepthSlot, depthTex);
        pass(t, std::max(uint32_t(tw) >> level, 1u), std::max(uint32_t(th) >> level, 1u), clear0);
    }

    const bool far = !mDisableFar && mpFarTexture;
    // The near layer needs all three of its targets; on a screen under five pixels in either
    // direction "tt2" is missing and the layer is skipped.
    const bool near = !mDisableNear && mpNearTexture && mpReducedDepth1 && mpReducedDepth2;
    auto farSwitches = [&](bool corrected) {
        d->selectDefault(kFarSwitch, kFarVariant);
        d->selectDefault(kNoiseSwitch, corrected ? kCorrectedReduction : kPlainReduction);
    };
    // The far layer is gathered here at a third of the size and merely laid over later. Without
    // the reduction the gathering happens directly in the composite below.
    if (far && mUseFarReduction) {
        farSwitches(mCorrectReductionNoise);
        d->selectDefault(kPixelSlot, kFarReduction);
        bindTexture(d, kColourSlot, tt3);
        bindTexture(d, kDepthSlot, depthTex);
        pass(mpFarTexture->getRenderTargetView(0), mpFarTexture->getWidth(), mpFarTexture->getHeight(), clear0);
    }
    // A chain in which each step reads the one before: scene depth into "tt1", "tt1" into "tt2",
    // then the near layer gathered from the colour in "tt3" with "tt2" as its depth.
    if (near) {
        d->selectDefault(kPixelSlot, kNearDepth1);
        bindTexture(d, kColourSlot, depthTex);
        bindTexture(d, kDepthSlot, depthTex);
        pass(mpReducedDepth1->getRenderTargetView(0), mpReducedDepth1->getWidth(), mpReducedDepth1->getHeight(), clear1);
        d->selectDefault(kPixelSlot, kNearDepth2);
        bindTexture(d, kColourSlot, mpReducedDepth1);
        pass(mpReducedDepth2->getRenderTargetView(0), mpReducedDepth2->getWidth(), mpReducedDepth2->getHeight(), clear1);
        d->setRenderTargets(mpNearTexture->getRenderTargetView(0), nullptr, 0, 0, 0);
        d->clear(15, clear0, 1.0f, 0);
        d->selectDefault(kFarSwitch, kNearVariant);
        d->selectDefault(kPixelSlot, kNearLayer);
        bindTexture(d, kColourSlot, tt3);
        bindTexture(d, kDepthSlot, mpReducedDepth2);
        pass(mpNearTexture->getRenderTargetView(0), mpNearTexture->getWidth(), mpNearTexture->getHeight(), clear0);
    }

    // The layers over the view, the whole viewport each.
    const uint32_t set = passSlot(mPass);
    nDraw::RenderTargetView* viewTarget = d->mpScene->getTargetTexture(set, 0);
    auto composite = [&] {
        d->setRenderTargets(viewTarget, nullptr, 0, 0, 0);
        uFilter::screenStates(d, overBlend(d));
        uFilter::drawScreenQuad(d, R, R, scene);
    };
    // Far goes down first so that the near layer ends up on top of it.
    if (far && viewTarget) {
        if (mUseFarReduction) {
            d->selectDefault(kPixelSlot, kFarComposite);
            bindTexture(d, kColourSlot, mpFarTexture);
        } else {
            // The near pass may have left kFarSwitch on its own variant, so the far one is
            // selected again before gathering straight into the view.
            farSwitches(false);
            d->selectDefault(kPixelSlot, kFarReduction);
            bindTexture(d, kColourSlot, tt3);
        }
        // Bound again because the near pass leaves "tt2" in this slot.
        bindTexture(d, kDepthSlot, depthTex);
        composite();
    }
    if (near && viewTarget) {
        d->selectDefault(kPixelSlot, kNearComposite);
        bindTexture(d, kColourSlot, mpNearTexture);
        composite();
    }
    d->popState(false);
}
