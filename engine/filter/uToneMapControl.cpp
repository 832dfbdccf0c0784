/*
 * Measures how bright each view is and turns that into the exposure its scene draws use. draw()
 * shrinks the quarter-size scene to one texel per view, move() rotates the ring of result
 * textures, reads the latest result and calls adapt(), and applyToneMap() writes the resulting
 * factor for the shaders. The path is a loop: draw() scales its texel by the luminance adapt()
 * last reached, so that scale is kept beside the ring slot and multiplied back at read-back. The
 * views share the intermediate targets, which fixes the order of the steps inside draw().
 */
#include "engine/filter/uToneMapControl.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawQuery.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

KX_IMPLEMENT_CLASS(uToneMapControl, uFilter)

namespace {

constexpr const char* kToneGroup = "uToneMapControl";
constexpr uint32_t kToneFormatR32F = 14, kToneFormatD24S8 = 15, kToneFormatArgb = 39;
constexpr uint32_t kToneLogTargets = 19;   // the scene view's target set of the chain
constexpr uint32_t kToneChainPriority = 10000;
constexpr uint32_t kToneSourceSlot = 741, kToneMaskSlot = 758, kToneProgramSlot = 464, kToneAverageProgram = 329;
constexpr uint32_t kToneScreenPixelSlot = 1063;
constexpr uint32_t kToneToneMapBlock = 324, kToneReadBlock = 617, kToneToneMapSlot = 920;
constexpr uint32_t kToneBlendOpaque = 337, kToneDepthNoTest = 386, kToneRasterQuad = 394;
constexpr float kToneDummySide = 256.0f;

// Below `floor` (or not a number): the floor.
float toneAtLeast(float v, float floor) { return v >= floor ? v : floor; }

// Takes the pointer by reference so that the slot is null afterwards; a second release then does
// nothing, and makeTargets sees the slot as empty.
template <class T>
void toneReleaseRef(T*& p) {
    if (p) p->release();
    p = nullptr;
}

nDraw::RenderTargetView* toneColourView(nDraw::Texture* t) { return t ? t->getRenderTargetView(0) : nullptr; }

// Reads through t without a test, so a source given to toneDrawPass must not be null, unlike a
// target, for which toneColourView accepts null.
size toneSizeOf(const nDraw::Texture* t) { return {int32_t(t->getWidth()), int32_t(t->getHeight())}; }

// One step of the chain. `to` is in texels of the target and `from` in texels of the source.
// Blend, depth and raster states are not set here; draw() sets them once before the first step.
void toneDrawPass(cDraw* d, nDraw::Texture* target, uint32_t technique, uint32_t pass, nDraw::Texture* source,
              const rect& to, const rect& from) {
    d->setRenderTargets(toneColourView(target), nullptr, 0, 0, 0);
    d->setTechnique(technique, pass);
    bindTexture(d, kToneSourceSlot, source);
    uFilter::drawScreenQuad(d, to, from, toneSizeOf(source));
}

} // namespace

// The member defaults are already in place, so the start value is 1 / 0.18 = 5.56. Multiplied by
// mMidGray that is 1, which agrees with the factor of 1 set beside it.
uToneMapControl::uToneMapControl() {
    for (uint32_t v = 0; v < kViews; ++v) {
        mAvgLuminance[v] = mCurLuminance[v] = 1.0f / mMidGray;
        mToneMapFactor[v] = 1.0f;
        for (auto& row : mReadScale) row[v] = 1.0f;
    }
    if (sScene* s = IScene()) s->registerUnit(this);
}

// Leaves the scene first, so the filter is no longer registered there when its textures go.
uToneMapControl::~uToneMapControl() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
    releaseTargets();
}

void uToneMapControl::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "ToneMapping");
    list->addField(this, PT_U32, "mToneMapType", &mToneMapType);
    list->addField(this, PT_HERMITECURVE, "mAdjustCurve", &mAdjustCurve);
    list->addField(this, PT_F32, "mMidGray", &mMidGray);
    list->addField(this, PT_F32, "mMinLuminance", &mMinLuminance);
    list->addField(this, PT_F32, "mMaxLuminance", &mMaxLuminance);
    list->addField(this, PT_F32, "mBtSensitivity", &mBtSensitivity);
    list->addField(this, PT_F32, "mDkSensitivity", &mDkSensitivity);
    list->addField(this, PT_F32, "mCenterRegion", &mCenterRegion);
    list->addField(this, PT_F32, "mCenterWeight", &mCenterWeight);
    list->addField(this, PT_F32, "mCompressRange", &mCompressRange);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "AvgLuminance");
    list->addField(this, PT_F32, "mAvgLuminance", mAvgLuminance, PF_ARRAY, kViews);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "ToneMapFactor");
    list->addField(this, PT_F32, "mCurLuminance", mCurLuminance, PF_ARRAY, kViews);
    list->addField(this, PT_F32, "mToneMapFactor", mToneMapFactor, PF_ARRAY, kViews);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "TempTexture");
    list->addClassRef(this, "mpLogScene", &mpLogScene, PF_NOSAVE);
    list->addClassRef(this, "mpLogScene64", &mpLogScene64, PF_NOSAVE);
    list->addClassRef(this, "mpLogScene16", &mpLogScene16, PF_NOSAVE);
    list->addClassRef(this, "mpLogScene4", &mpLogScene4, PF_NOSAVE);
    list->addClassRef(this, "mpLogScene4C", &mpLogScene4C, PF_NOSAVE);
    // Lists ring slot 0 alone, and move() puts a different texture there each time.
    list->addClassRef(this, "mpAvgLuminance", &mpAvgLuminance[0], PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_BOOL, "mQueryEnable", &mQueryEnable);
}

// ---- the targets ----

// A view nested in another view's job (the test view's small one) draws
// the filter on a second job thread: the two make the targets in turn.
bool uToneMapControl::ensureTargets() {
    sRender* r = IRender();
    if (!r) return false;
    // The lock spans both the test and the creation, so a second thread waits and then finds the
    // targets made.
    r->lock();
    const bool made = makeTargets(r);
    r->unlock();
    return made;
}

bool uToneMapControl::makeTargets(const sRender* r) {
    if (mpLogScene && mpLogScene4C && mpAvgLuminance[kRing - 1] && mpDummyZ && mpQuery[kViews - 1]) return true;
    using T = nDraw::Texture;
    // One eighth of the screen in whole pixels: 1920 x 1080 gives 240 x 135. A negative side
    // counts as 0. A side below 8 pixels also gives 0, for which no LogScene is made and the
    // result is false.
    const uint32_t w = uint32_t(std::max(r->mScreenSize.width, 0)) / 8, h = uint32_t(std::max(r->mScreenSize.height, 0)) / 8;
    // Fills a slot only while it is empty, so a repeated call keeps the targets it already has
    // instead of losing their references.
    auto shared = [](T*& slot, const char* name, uint32_t sw, uint32_t sh, uint32_t format, int32_t usage,
                     uint32_t misc) {
        if (!slot && sw && sh) slot = T::createShared(kToneGroup, name, sw, sh, 1, 1, format, usage, misc);
    };
    shared(mpLogScene, "LogScene", w, h, kToneFormatR32F, nDraw::Buffer::USAGE_RENDERTARGET, T::MISC_SCREEN_RELATIVE);
    shared(mpLogScene64, "LogScene64", 64, 64, kToneFormatR32F, nDraw::Buffer::USAGE_RENDERTARGET, 0);
    shared(mpLogScene16, "LogScene16", 16, 16, kToneFormatR32F, nDraw::Buffer::USAGE_RENDERTARGET, 0);
    shared(mpLogScene4, "LogScene4", 4, 4, kToneFormatR32F, nDraw::Buffer::USAGE_RENDERTARGET, 0);
    shared(mpLogScene4C, "LogScene4C", 4, 4, kToneFormatR32F, nDraw::Buffer::USAGE_RENDERTARGET, 0);
    shared(mpDummy, "Dummy", 256, 256, kToneFormatArgb, nDraw::Buffer::USAGE_RENDERTARGET, 0);
    shared(mpDummyZ, "DummyZ", 256, 256, kToneFormatD24S8, nDraw::Buffer::USAGE_DEPTHSTENCIL, 0);
    // Each view owns one texel of a row of 16, so kViews cannot grow past 16 without a wider
    // texture.
    for (T*& t : mpAvgLuminance)
        if (!t) t = T::createEx(16, 1, 1, 1, kToneFormatR32F, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    for (nDraw::OcclusionQuery*& q : mpQuery)
        if (!q) q = new nDraw::OcclusionQuery;
    return mpLogScene && mpLogScene64 && mpLogScene16 && mpLogScene4 && mpLogScene4C && mpDummy && mpDummyZ &&
           mpAvgLuminance[0] && mpAvgLuminance[1] && mpAvgLuminance[2] && mpAvgLuminance[3] && mpQuery[kViews - 1];
}

// Empty slots are passed over, so this also works for a filter that has never drawn.
void uToneMapControl::releaseTargets() {
    for (nDraw::Texture** t : {&mpLogScene, &mpLogScene64, &mpLogScene16, &mpLogScene4, &mpLogScene4C, &mpDummy,
                               &mpDummyZ})
        toneReleaseRef(*t);
    for (nDraw::Texture*& t : mpAvgLuminance) toneReleaseRef(t);
    for (nDraw::OcclusionQuery*& q : mpQuery) toneReleaseRef(q);
}

// ---- measurement ----

void uToneMapControl::centreRect(const int32_t* e, float region, int32_t* out) {
    // A region outside 0-1 (or not a number) is held to it.
    const float k = region >= 0.0f ? (region <= 1.0f ? region : 1.0f) : 0.0f;
    // Takes the same margin m off both sides. For 0 .. 240 and a region of 0.5, m is 60 and 60 ..
    // 180 remains. For 0 .. 135 the product 67.5 is cut to 67, m is 34 and 34 .. 101 remains. A
    // region of 0 leaves one texel of an odd extent and none of an even one.
    for (int axis = 0; axis < 2; ++axis) {
        const int32_t d = e[axis + 2] - e[axis];
        const int32_t m = (d - int32_t(float(d) * k)) / 2;
        out[axis] = e[axis] + m;
        out[axis + 2] = e[axis + 2] - m;
    }
}

void uToneMapControl::draw(cDraw* d) {
    if (!d || !d->mpScene || !d->mpScene->mpHDRQuarterTarget) return;
    // A view number of 10 or more has no place in the per-view arrays and is not measured.
    const uint32_t v = d->mS.mView & 0x1F;
    if (v >= kViews || !ensureTargets()) return;
    nDraw::Texture* S = d->mpScene->mpHDRQuarterTarget;
    const cDrawRect vp = d->state().mTarget.mViewport;
    // Each division drops the fraction. A viewport of 1920 x 1080 gives a Q of 480 x 270 and an E
    // of 240 x 135, the size LogScene has for a screen that large.
    const rect Q{vp.left / 4, vp.top / 4, vp.right / 4, vp.bottom / 4};
    const rect E{Q.left / 2, Q.top / 2, Q.right / 2, Q.bottom / 2};
    // An empty one-eighth rectangle measures nothing.
    if (E.right <= E.left || E.bottom <= E.top) return;
    int32_t c[4];
    const int32_t e[4] = {E.left, E.top, E.right, E.bottom};
    centreRect(e, mCenterRegion, c);
    const rect C{c[0], c[1], c[2], c[3]};
    if (!d->pushState(false)) return;
    d->selectSceneTargets(kToneLogTargets);
    // Keeps the low five bits and puts the priority above them: 10000 << 5 is 320000.
    d->mSortPass = (d->mSortPass & 0x1Fu) | kToneChainPriority << 5;
    d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(kToneBlendOpaque).mpValue));
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(kToneDepthNoTest).mpValue), 0);
    d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(kToneRasterQuad).mpValue));
    const uint32_t tone = shobj::kToneMapTechnique, screen = shobj::kFilterScreenTechnique;
    const rect r64{0, 0, 64, 64}, r16{0, 0, 16, 16}, r4{0, 0, 4, 4};
    // Both chains below start from this picture, so it is drawn first and not written again.
    toneDrawPass(d, mpLogScene, tone, 0, S, E, Q);
    // The whole view, then its centre, down to 4 x 4.
    d->selectDefault(kToneScreenPixelSlot, kToneScreenPixelSlot);
    d->selectDefault(kToneProgramSlot, kToneAverageProgram);
    toneDrawPass(d, mpLogScene64, screen, 0, mpLogScene, r64, E);
    toneDrawPass(d, mpLogScene16, tone, 1, mpLogScene64, r16, r64);
    toneDrawPass(d, mpLogScene4, tone, 1, mpLogScene16, r4, r16);
    d->selectDefault(kToneScreenPixelSlot, kToneScreenPixelSlot);
    // The centre chain reuses LogScene64 and LogScene16, so the whole-view chain must have reached
    // LogScene4 before they are overwritten. Only the last target differs.
    toneDrawPass(d, mpLogScene64, screen, 0, mpLogScene, r64, C);
    toneDrawPass(d, mpLogScene16, tone, 1, mpLogScene64, r16, r64);
    toneDrawPass(d, mpLogScene4C, tone, 1, mpLogScene16, r4, r16);
    // The view's texel of the read-back texture, scaled to stay below 1.
    const float s = 4.0f * mCurLuminance[v];
    // Two job contexts drawing one view both write the view's scale.
    if (sRender* r = IRender()) {
        r->lock();
        // Slot 0 goes with mpAvgLuminance[0], the texture written below. move() shifts both arrays
        // together, so a texel is multiplied by the scale of its own slot.
        mReadScale[0][v] = s;
        r->unlock();
    }
    // The shader gets the inverse of s. An adapted luminance of 5.56 makes s 22.2, so an average
    // of 10 is stored as 0.45, and move() gets the 10 back as 0.45 * 22.2.
    if (auto* b = static_cast<float*>(d->writeBlock(kToneReadBlock))) b[0] = mCenterWeight, b[1] = 1.0f / toneAtLeast(s, 0.01f);
    bindTexture(d, kToneMaskSlot, mpLogScene4C);
    // The target rectangle is the single texel v, so the views write side by side without touching
    // each other's result.
    toneDrawPass(d, mpAvgLuminance[0], tone, 2, mpLogScene4, {int32_t(v), 0, int32_t(v) + 1, 1}, r4);
    // The next chain renders into LogScene4C again, so it should not stay bound as an input.
    bindTexture(d, kToneMaskSlot, nullptr);
    if (mQueryEnable) {
        // Each of the 65536 pixels has its own threshold: the count over
        // 65536 is the texel.
        d->setRenderTargets(toneColourView(mpDummy), mpDummyZ->getDepthStencilView(0), 0, 0, 0);
        d->setTechnique(tone, 3);
        bindTexture(d, kToneSourceSlot, mpAvgLuminance[0]);
        d->setViewport({0, 0, 256, 256});
        // Both ends of the quad get the same u, so all its pixels read the one texel: view 3 gives
        // 3 / 16 = 0.1875.
        const float u = float(v) / float(mpAvgLuminance[0]->getWidth());
        const float second[4] = {0.0f, 0.0f, 1.0f / kToneDummySide, 1.0f};
        sRender::ScreenQuad q;
        q.format = shobj::kFilterScreenFormatEx;
        q.uv[0] = q.uv[2] = u;
        q.uv[1] = q.uv[3] = 0.0f;
        q.second = second;
        // The query encloses this quad alone, since any other draw inside it would add to the
        // count. A texel of 0.45 should let about 29491 of the 65536 pixels pass.
        d->beginQuery(mpQuery[v]);
        sRender::writeScreenQuad(d, q);
        d->endQuery(mpQuery[v]);
    }
    d->popState(false);
}

// ---- read-back and adaptation ----

void uToneMapControl::move() {
    // Slot 0 is the one draw() writes. It is set aside with its scales, the others move down by
    // one and it goes to the end, so the next draw gets the slot that has waited longest. Before
    // the first draw this only moves null pointers.
    nDraw::Texture* last = mpAvgLuminance[0];
    float row[kViews];
    std::memcpy(row, mReadScale[0], sizeof row);
    for (uint32_t i = 0; i + 1 < kRing; ++i) {
        mpAvgLuminance[i] = mpAvgLuminance[i + 1];
        std::memcpy(mReadScale[i], mReadScale[i + 1], sizeof row);
    }
    mpAvgLuminance[kRing - 1] = last;
    std::memcpy(mReadScale[kRing - 1], row, sizeof row);
    if (mQueryEnable) {
        for (uint32_t v = 0; v < kViews; ++v) {
            if (!mpQuery[v]) continue;
            // 29491 counted pixels with a scale of 22.2 give 29491 / 65536 * 22.2 = 10. A count of
            // 65536 gives the scale itself, the highest average such a reading can report. An
            // answer of -1 leaves the last average in place.
            const int32_t n = mpQuery[v]->getPixelCount(nullptr);
            if (n != -1) mAvgLuminance[v] = row[v] * float(uint32_t(n)) * (1.0f / 65536.0f);
        }
    } else if (last) {
        // A failed lock keeps the last values.
        const nDraw::Texture::LockInfo l = last->lock(0, 0, nullptr);
        if (l.pData) {
            const auto* texels = static_cast<const float*>(l.pData);
            // The width test keeps the loop inside the row of texels, whatever kViews is.
            for (uint32_t v = 0; v < kViews && v < last->getWidth(); ++v) mAvgLuminance[v] = row[v] * texels[v];
            last->unlock(0);
        }
    }
    // A view whose bit is not set keeps its luminance and factor as they are.
    const uint32_t views = getDrawView();
    for (uint32_t v = 0; v < kViews; ++v)
        if (views & (1u << v)) adapt(v);
}

// Moves the view's luminance a share k of the way to its average: from 5.56 towards 10 with k =
// 0.05 it reaches 5.78. The share is taken per call, not per unit of time.
void uToneMapControl::adapt(uint32_t v) {
    if (v >= kViews) return;
    float t = mAvgLuminance[v];
    // Each step starts from the last result, so an infinity or NaN let in here could stay in
    // mCurLuminance; the neutral start value replaces it.
    if (!std::isfinite(t)) t = 1.0f / mMidGray;
    const float u = mCurLuminance[v];
    // A rising average uses mDkSensitivity, a falling or equal one mBtSensitivity.
    const float k = t > u ? mDkSensitivity : mBtSensitivity;
    float n = u + (t - u) * k;
    // The upper limit is applied last, so it wins if the minimum is set above it.
    if (n < mMinLuminance) n = mMinLuminance;
    if (n > mMaxLuminance) n = mMaxLuminance;
    mCurLuminance[v] = n;
    float L = n;
    // The curve works on log(n + 1), mapped so that the minimum is 0 and the maximum 1. For limits
    // of 0.1 and 50, lo is 0.095 and span 3.837, so 5.78 becomes x = 0.474; a curve returning x
    // unchanged leads back to 5.78. The test keeps the logarithm's argument above 0 and refuses an
    // empty or reversed range.
    if (mMaxLuminance > mMinLuminance && mMinLuminance + 1.0f > 0.0f) {
        const float lo = std::log(mMinLuminance + 1.0f);
        const float span = std::log(mMaxLuminance + 1.0f) - lo;
        const float x = (std::log(n + 1.0f) - lo) / span;
        const float y = mAdjustCurve.evaluate(x);
        const float curved = std::exp(y * span + lo) - 1.0f;
        // A curve term that is not finite leaves the adapted value.
        if (std::isfinite(lo) && std::isfinite(span) && std::isfinite(x) && std::isfinite(curved)) L = curved;
    }
    // A luminance of 5.78 gives 1 / 1.04 = 0.96 and one of 0.1 gives 1 / 0.018 = 55.6. The floor
    // limits the factor to 1000.
    mToneMapFactor[v] = 1.0f / toneAtLeast(mMidGray * L, 0.001f);
}

// ---- the scene draws' constants ----

uint32_t uToneMapControl::toneMapObject(uint32_t type) { return type >= 1 && type <= 4 ? 1641 + type : kToneToneMapSlot; }

// Reads the filter's state without changing it. Type 0 uses a factor of 1, and a view number
// beyond the arrays takes view 0's factor.
void uToneMapControl::applyToneMap(cDraw* d) {
    if (!d) return;
    const uint32_t v = d->mS.mView & 0x1F;
    // A factor of no size (a mid grey of infinity) is held above 0 for its inverse.
    const float a = mToneMapType != 0 ? toneAtLeast(mToneMapFactor[v < kViews ? v : 0], 1e-6f) : 1.0f;
    // The product is held to 0.001 .. the largest float so the block holds
    // no infinity (a huge range overflows it).
    const float ab = std::min(toneAtLeast(a * mCompressRange, 0.001f), std::numeric_limits<float>::max());
    // A factor of 1 with a range of 2 fills the block with 0.5, 2, 1, 1. The floors above keep
    // both divisors from being 0.
    if (auto* b = static_cast<float*>(d->writeBlock(kToneToneMapBlock))) {
        b[0] = 1.0f / ab;
        b[1] = ab;
        b[2] = 1.0f / a;
        b[3] = a;
    }
    // Types 1 to 4 select objects 1642 to 1645; 0 and anything above 4 select 920.
    d->selectDefault(kToneToneMapSlot, toneMapObject(mToneMapType));
}
