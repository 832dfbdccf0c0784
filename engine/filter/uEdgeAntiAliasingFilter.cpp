/*
 * Smooths the colour of either the transparent or the opaque pass with one screen quad. The draw
 * picks the pass, pushes the draw state, gets that pass's colour into the view's copy texture and
 * binds the copy beside the depth copy, since a target can't be read while it is being written.
 * The two type fields choose the programs and the three float settings reach the shader through
 * one constant block. With the edge-weight check on and a texture supplied, the quad goes to that
 * texture and the scene's colour is not redrawn.
 */
#include "engine/filter/uEdgeAntiAliasingFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

KX_IMPLEMENT_CLASS(uEdgeAntiAliasingFilter, uFilter)

namespace {

// The sort word keeps its low five bits for the slot, which leaves 27 for the priority. This value
// sets all 27, one above the constructor's 0x7FFFFFE, so no item in the same slot can carry a
// higher one.
constexpr uint32_t kLargestPriority = 0x7FFFFFF;
constexpr uint32_t kViewTypeNoTransparent = 5;
constexpr uint32_t kReducedView = nDraw::Scene::FLAG_REDUCTION;

uint32_t typeIndex(int32_t t) { return t == 1 ? 1u : 0u; }

} // namespace

uEdgeAntiAliasingFilter::uEdgeAntiAliasingFilter() {
    mPass = 5;
    mPriority = 0x7FFFFFE;
}

uEdgeAntiAliasingFilter::~uEdgeAntiAliasingFilter() {
    if (mpTempTexture) mpTempTexture->release();
    mpTempTexture = nullptr;
}

void uEdgeAntiAliasingFilter::setTempTexture(nDraw::Texture* t) {
    // The new reference is taken before the old one is dropped, so setting the texture already
    // held can't bring its count to zero in between.
    if (t) t->addRef();
    if (mpTempTexture) mpTempTexture->release();
    mpTempTexture = t;
}

void uEdgeAntiAliasingFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addField(this, PT_S32, "mEdgeDetectionType", &mEdgeDetectionType);
    list->addField(this, PT_S32, "mAntiAliasingType", &mAntiAliasingType);
    list->addField(this, PT_F32, "mDepthFactor", &mDepthFactor);
    list->addField(this, PT_F32, "mDepthMinimum", &mDepthMinimum);
    list->addField(this, PT_F32, "mSamplingFactor", &mSamplingFactor);
    list->addClassRef(this, "mpTempTexture", &mpTempTexture, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_BOOL, "mEnableTransparent", &mEnableTransparent);
    list->addField(this, PT_BOOL, "mCheckEdgeWeight", &mCheckEdgeWeight, PF_NOSAVE);
}

uint32_t uEdgeAntiAliasingFilter::detectObject() const { return kDetectObjects[typeIndex(mEdgeDetectionType)]; }
uint32_t uEdgeAntiAliasingFilter::antiAliasProgram() const {
    return kAntiAliasPrograms[typeIndex(mAntiAliasingType)];
}

void uEdgeAntiAliasingFilter::copyPassColour(cDraw* d, nDraw::Scene* scene, const cDrawRect& r, uint32_t set,
                                             bool bind) {
    // The opaque pass comes here with bind false and copies from the targets that draw selected;
    // the transparent pass needs its colour target bound by itself first.
    if (bind) d->setRenderTargets(scene->getTargetTexture(set, 0), nullptr, 0, 0, 0);
    const int32_t at[2] = {r.left, r.top};
    if (nDraw::Texture* copy = scene->ensureCopyTexture(set)) d->copyTargetToTexture(r, at, copy, 0, 0);
}

void uEdgeAntiAliasingFilter::draw(cDraw* d) {
    if (!d || !d->mpScene) return;
    nDraw::Scene* scene = d->mpScene;
    const bool transparent = mEnableTransparent && scene->mType != kViewTypeNoTransparent;
    uint32_t P;
    if (transparent) {
        d->selectSceneTargets(kTransparentPass);
        d->mSortPass = (d->mSortPass & 0x1Fu) | kLargestPriority << 5;
        P = kTransparentSet;
    } else {
        d->selectSceneTargets(kOpaquePass);
        d->mSortPass = (d->mSortPass & 0x1Fu) | mPriority << 5;
        P = kOpaquePass;
    }
    if (!d->pushState(false)) return;
    screenStates(d, shobj::kBlendOpaque);
    const cDrawRect R = d->state().mTarget.mViewport;
    uint32_t W = 0, H = 0;
    if (scene->mpRTMainTarget) W = scene->mpRTMainTarget->getWidth(), H = scene->mpRTMainTarget->getHeight();
    const rect r{R.left, R.top, R.right, R.bottom};
    const size S{int32_t(W), int32_t(H)};
    d->setTechnique(kTechnique, 0);
    d->selectDefault(kInputSlot, kInputSlot);
    // A reduced transparent view already holds its colour in the copy.
    const bool early =
        !(transparent && (scene->mFlags & kReducedView) && (scene->mType != 0 || scene->mpHDRTarget));
    if (early) copyPassColour(d, scene, R, P, transparent);
    bindTexture(d, kSourceSlot, scene->ensureCopyTexture(P));
    bindTexture(d, kDepthSlot, scene->mpDepthStencilCopy);
    d->selectDefault(kDetectSlot, detectObject());
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) b[0] = mDepthFactor, b[1] = mDepthMinimum, b[2] = mSamplingFactor;
    if (mCheckEdgeWeight && mpTempTexture) {
        d->setRenderTargets(mpTempTexture->getRenderTargetView(0), nullptr, 0, 0, 0);
        d->selectDefault(kFilterPixelSlot, kWeightProgram);
        drawScreenQuad(d, r, r, S);
    } else {
        // Where the early copy was skipped, nothing has bound this target yet, so the quad depends
        // on this call.
        if (transparent) d->setRenderTargets(scene->getTargetTexture(kTransparentSet, 0), nullptr, 0, 0, 0);
        d->selectDefault(kFilterPixelSlot, antiAliasProgram());
        drawScreenQuad(d, r, r, S);
        // In the reduced case the copy served as the quad's input, so it may be overwritten only
        // after the quad; it then holds the smoothed colour.
        if (transparent && !early) copyPassColour(d, scene, R, kTransparentSet, true);
    }
    d->popState(false);
}
