/*
 * Keeps one image of the pass between frames and blends it over the next frame to leave a trail.
 * The draw first matches the kept image to the target's size, then lays the old image over the new
 * picture, and last copies the blended result back for the following frame. The last frame number
 * and the drawn flag decide whether the kept image is recent enough to show. The directional glow
 * beside it only exposes its settings and owns a shared screen-sized texture.
 */
#include "engine/filter/uFeedbackBlurFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(uFeedbackBlurFilter, uFilter)
KX_IMPLEMENT_CLASS(uDirectionalGlowFilter, uFilter)

namespace {

constexpr uint32_t kFeedbackProgram = 1599, kFeedbackBlock = 602, kAlphaOver = 340;
constexpr uint32_t kKeptFormat = 39;

using T = nDraw::Texture;

T* makeTarget(uint32_t w, uint32_t h) {
    // An empty size gives null, which draw accepts: it then skips both the trail quad and the
    // copy.
    if (!w || !h) return nullptr;
    return T::createEx(w, h, 1, 1, kKeptFormat, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
}

void outputSize(uint32_t* w, uint32_t* h) {
    // Negative sizes are held to 0 before the cast, which would turn -1 into 4294967295. Without a
    // renderer both are 0 and the constructors make no texture.
    const sRender* r = IRender();
    *w = r ? uint32_t(std::max(r->mScreenSize.width, 0)) : 0;
    *h = r ? uint32_t(std::max(r->mScreenSize.height, 0)) : 0;
}

} // namespace

uFeedbackBlurFilter::uFeedbackBlurFilter() {
    mPriority = 4112;
    uint32_t w, h;
    outputSize(&w, &h);
    mpTempTexture = makeTarget(w, h);
}

uFeedbackBlurFilter::~uFeedbackBlurFilter() {
    if (mpTempTexture) mpTempTexture->release();
    mpTempTexture = nullptr;
}

uint32_t uFeedbackBlurFilter::alphaByte(float alpha) {
    // Clamping passes a NaN through, and converting NaN to an integer is undefined, so it is
    // turned into 0 first. The product is cut, not rounded: 0.7 gives 178.
    const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    return uint32_t(a * 255.0f);
}

void uFeedbackBlurFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Feedback Blur");
    list->addField(this, PT_F32, "mBlurStart", &mBlurStart);
    list->addField(this, PT_F32, "mBlurWidth", &mBlurWidth);
    list->addField(this, PT_VECTOR4, "mCenter", mCenter);
    list->addField(this, PT_F32, "mAlpha", &mAlpha);
    list->addField(this, PT_BOOL, "mReset", &mReset);
    list->addClassRef<T>(this, "mpTempTexture", &mpTempTexture, PF_NOSAVE);
}

void uFeedbackBlurFilter::draw(cDraw* d) {
    if (!d || !d->mpScene) return;
    const sRender* r = IRender();
    // The frame number serves two tests: equal to the last one means a second draw in this frame,
    // and exactly one more means the kept image is the previous frame's. The drawn flag must go
    // with both, because the last frame number starts at 0, which can also be a real frame.
    const uint32_t frame = r ? r->mFrameCount : 0;
    // One kept image: drawn for a second view in the same frame it would
    // feed that view's trail with the first one's picture.
    if (mDrawn && frame == mLastFrame) return;
    d->pushState(false);
    setupDrawPass(d);
    // The kept image is the pass's whole target, copied and read back over
    // it: it takes that target's size.
    const uint32_t W = d->state().mTarget.mWidth, H = d->state().mTarget.mHeight;
    if (W && H && (!mpTempTexture || mpTempTexture->getWidth() != W || mpTempTexture->getHeight() != H)) {
        if (mpTempTexture) mpTempTexture->release();
        mpTempTexture = makeTarget(W, H);
        // A new image holds no picture yet. Clearing the flag keeps the quad below from showing
        // it, while the copy after it fills it for the next frame.
        mDrawn = false;
    }
    screenStates(d, kAlphaOver);
    // A reset lasts one draw: the old picture is laid over with opacity 0, the flag is cleared,
    // and the copy below then starts a fresh trail.
    const uint32_t alpha = mReset ? 0u : alphaByte(mAlpha);
    mReset = false;
    if (auto* b = static_cast<float*>(d->writeBlock(kFeedbackBlock))) {
        b[0] = mCenter[0], b[1] = mCenter[1];
        b[2] = mBlurStart + mBlurWidth;
    }
    d->selectDefault(kFilterPixelSlot, kFeedbackProgram);
    bindTexture(d, kSourceSlot, mpTempTexture);
    if (mpTempTexture) {
        // Only the directly preceding frame counts. With the last draw in frame 41 the trail shows
        // in frame 42, but if the next draw is in 43 it is left out and only the copy is taken.
        if (mDrawn && mLastFrame + 1 == frame) {
            d->setTechnique(shobj::kFilterScreenTechnique, 0);
            const cDrawRect& v = d->state().mTarget.mViewport;
            const rect vr{v.left, v.top, v.right, v.bottom};
            // The opacity goes in the top byte over a white colour, so 178 gives 0xB2FFFFFF.
            drawScreenQuadEx(d, vr, vr, {int32_t(W), int32_t(H)}, 0x00FFFFFFu | alpha << 24, 0, 0, 1, 1);
        }
        // Copying after the quad is what makes the trail build up: the kept image holds the new
        // picture with the older ones already blended in. Copied before it, the image would reach
        // back one frame only.
        d->copyTargetToTextureFull(mpTempTexture, 0, 0);
    }
    mLastFrame = frame;
    mDrawn = true;
    d->popState(false);
}

uDirectionalGlowFilter::uDirectionalGlowFilter() {
    uint32_t w, h;
    outputSize(&w, &h);
    if (w && h)
        mpTempScene = T::createShared("uDirectionalGlowFilter", "TempScene", w, h, 1, 1, kKeptFormat,
                                      nDraw::Buffer::USAGE_RENDERTARGET, T::MISC_SCREEN_RELATIVE);
}

uDirectionalGlowFilter::~uDirectionalGlowFilter() {
    if (mpTempScene) mpTempScene->release();
    mpTempScene = nullptr;
}

void uDirectionalGlowFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Directional glow");
    list->addField(this, PT_F32, "mLength", &mLength);
    list->addField(this, PT_VECTOR4, "mPos", mPos);
    list->addField(this, PT_VECTOR4, "mDirection", mDirection);
    list->addField(this, PT_F32, "mAlpha", &mAlpha);
    list->addField(this, PT_F32, "mGlowThreshold", &mGlowThreshold);
    list->addField(this, PT_F32, "mGlowOffset", &mGlowOffset);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
}
