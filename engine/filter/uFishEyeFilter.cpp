/*
 * Draws the lens distortion and the fade from a captured screen picture. The fish-eye copies its
 * pass's target, then draws a quad that reads the copy back through the lens program, with the
 * curvature and the readable area passed in two constant blocks. The cross-fade leaves the picture
 * to the renderer: capture requests it, each draw lays it over the pass at the current blend, and
 * the destructor releases the request. Both draws push the state before selecting the pass and pop
 * it at the end.
 */
#include "engine/filter/uFishEyeFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(uFishEyeFilter, uFilter)
KX_IMPLEMENT_CLASS(uCrossFadeFilter, uFilter)

namespace {

constexpr uint32_t kFishEyeProgram = 1603, kFishEyeBlock = 606, kFishClampBlock = 463;
constexpr uint32_t kCrossFadeBlend = 347;

} // namespace

uFishEyeFilter::uFishEyeFilter() { mPriority = 4160; }

void uFishEyeFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "FishEye", 6);
    list->addField(this, PT_F32, "mCurvature", &mCurvature);
}

void uFishEyeFilter::draw(cDraw* d) {
    if (!d || !d->mpScene) return;
    d->pushState(false);
    setupDrawPass(d);
    uint32_t W = 0, H = 0;
    d->mpScene->getTargetSize(&W, &H);
    screenStates(d, shobj::kBlendOpaque);
    // The lens samples the picture it replaces, so it needs a copy: a target can't be read while
    // it is drawn to. With no copy or an empty target nothing is drawn, but the state is still
    // popped.
    nDraw::Texture* copy = d->mpScene->ensureCopyTexture(d->getPass());
    if (copy && W && H) {
        d->copyTargetToTextureFull(copy, 0, 0);
        bindTexture(d, kSourceSlot, copy);
        bindTexture(d, kDepthSlot, d->mpScene->mpDepthStencilCopy);
        d->selectDefault(kFilterPixelSlot, kFishEyeProgram);
        if (auto* b = static_cast<float*>(d->writeBlock(kFishEyeBlock))) b[0] = mCurvature;
        // The lens turns about the viewport's middle and reads inside it.
        const cDrawRect& v = d->state().mTarget.mViewport;
        if (auto* b = static_cast<float*>(d->writeBlock(kFishClampBlock))) {
            // The limits sit half a texel inside the viewport, at the centres of its outermost
            // texels, so filtering can't pull in colour from outside. A full view 1280 wide allows
            // about 0.0004 to 0.9996.
            b[0] = (float(v.left) + 0.5f) / float(W), b[1] = (float(v.top) + 0.5f) / float(H);
            b[2] = (float(v.right) - 0.5f) / float(W), b[3] = (float(v.bottom) - 0.5f) / float(H);
        }
        d->setTechnique(shobj::kFilterScreenTechnique, 0);
        const rect vr{v.left, v.top, v.right, v.bottom};
        drawScreenQuad(d, vr, vr, {int32_t(W), int32_t(H)});
    }
    d->popState(false);
}

uCrossFadeFilter::uCrossFadeFilter() { mPriority = 100000; }

uCrossFadeFilter::~uCrossFadeFilter() {
    // A later request made by another filter is not ours to cut short.
    if (mCaptureHeld)
        if (sRender* r = IRender()) r->releaseCapture(mCaptureTicket);
}

void uCrossFadeFilter::capture() {
    sRender* r = IRender();
    if (!r) return;
    mCaptureTicket = r->requestCapture();
    // The flag, not the ticket's value, tells the destructor that there is a request to release.
    mCaptureHeld = true;
}

uint32_t uCrossFadeFilter::blendColour(float blend) {
    // Held to 0-1 first: a blend past 1 would wrap the byte and jump the fade.
    const float b = std::isnan(blend) ? 0.0f : std::clamp(blend, 0.0f, 1.0f);
    // The multiplication repeats the byte four times without a carry: 0.5 gives 127, or
    // 0x7F7F7F7F.
    return uint32_t(b * 255.0f) * 0x01010101u;
}

void uCrossFadeFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addAccessor(this, PT_EVENT, "Capture", +[](void* o) { static_cast<uCrossFadeFilter*>(o)->capture(); }, nullptr, 10);
    list->addField(this, PT_F32, "mBlend", &mBlend);
}

void uCrossFadeFilter::draw(cDraw* d) {
    if (!d || !d->mpScene) return;
    d->pushState(false);
    setupDrawPass(d);
    screenStates(d, kCrossFadeBlend);
    // This must follow screenStates, which sets the blend factor to white and would undo the fade.
    d->setBlendFactor(blendColour(mBlend));
    const cDrawRect& v = d->state().mTarget.mViewport;
    const rect vr{v.left, v.top, v.right, v.bottom};
    if (sRender* r = IRender()) r->drawCapture(d, &vr, &vr);
    d->popState(false);
}
