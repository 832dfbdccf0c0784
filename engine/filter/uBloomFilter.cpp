/*
 * Draws a glow in two stages. drawBloomChain takes the scene's quarter-size copy through a
 * threshold pass, three successive halvings and a blur of each level, then adds the coarser levels
 * into mpRTBloom[0]; draw afterwards adds that texture onto the target of the filter's own pass.
 * The two texture arrays are paired by level: a blur goes from the bloom texture to the glare
 * texture and back, so its result ends in the bloom array. The constructor makes these targets
 * once, and draw does nothing unless all of them exist.
 */
#include "engine/filter/uBloomFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uBloomFilter, uFilter)

namespace bloompass {

constexpr const char* kBloomGroup = "uBloomFilter";
constexpr uint32_t kBloomChainTargets = 19, kBloomChainPriority = 1;
constexpr uint32_t kBloomBlock = 612, kBloomTapBlock = 613;
constexpr uint32_t kBloomSourceSlot = 741, kBloomMaskSlot = 758, kBloomLevel3Slot = 759;
constexpr uint32_t kBloomBlendAdd = 342;

// The cast is unchecked, so the caller must ask for the state type that the entry at this index
// really holds.
template <class T>
const T* preset(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

void screenStates(cDraw* d, uint32_t blend) { uFilter::screenStates(d, blend); }

size sizeOf(const nDraw::Texture* t) { return {int32_t(t->getWidth()), int32_t(t->getHeight())}; }

// The rectangle held to a texture's extent (the targets' sizes were fixed
// when the filter was made; a viewport may since have grown).
rect clipTo(rect r, const nDraw::Texture* t) {
    r.intersect({0, 0, int32_t(t->getWidth()), int32_t(t->getHeight())});
    return r;
}

// One chain pass: target, viewport, the bands outside it cleared, a quad.
void chainPass(cDraw* d, nDraw::Texture* target, uint32_t pass, nDraw::Texture* source, const rect& to,
               const rect& from) {
    // The new target is bound before the source because the source was often the target of the
    // previous pass, and a texture cannot be read while it is still bound for output.
    d->setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
    const rect r = clipTo(to, target);
    d->setViewport({r.left, r.top, r.right, r.bottom});
    const float black[4] = {0, 0, 0, 0};
    d->clearBorders(15, black, 1.0f, 0);
    d->setTechnique(shobj::kBloomTechnique, pass);
    bindTexture(d, kBloomSourceSlot, source);
    uFilter::drawScreenQuad(d, r, clipTo(from, source), sizeOf(source));
}

// Fills the tap block for one blur direction: seven offsets of four floats each in floats 0 to 27,
// then the eight weights in 28 to 35. The centre tap needs no offset, so k starts at 1. Callers
// give a step on one axis and 0 on the other.
void writeTaps(cDraw* d, const float* w, float dx, float dy) {
    auto* b = static_cast<float*>(d->writeBlock(kBloomTapBlock));
    if (!b) return;
    for (uint32_t k = 1; k < uBloomFilter::kTaps; ++k) {
        b[4 * (k - 1)] = float(k) * dx;
        b[4 * (k - 1) + 1] = float(k) * dy;
        b[4 * (k - 1) + 2] = b[4 * (k - 1) + 3] = 0.0f;
    }
    std::memcpy(b + 28, w, uBloomFilter::kTaps * sizeof(float));
}

} // namespace bloompass


uBloomFilter::uBloomFilter() {
    using namespace bloompass;
    mPriority = 1000;
    const sRender* r = IRender();
    const uint32_t w = r ? uint32_t(std::max(r->mScreenSize.width, 0)) : 0;
    const uint32_t h = r ? uint32_t(std::max(r->mScreenSize.height, 0)) : 0;
    using T = nDraw::Texture;
    // The sRGB code when the device converts: stored linear in 8 bits, the
    // faint tail of the wide levels falls into steps a 1/255 apart, which the
    // composite's encode makes 13/255 bands.
    const uint32_t kBloomFormat = r && r->mSRGB ? 40 : 39;
    static const char* const kGlare[kLevels] = {"GlareTemp0", "GlareTemp1", "GlareTemp2", "GlareTemp3"};
    static const char* const kBloom[kLevels] = {nullptr, "BloomTemp1", "BloomTemp2", "BloomTemp3"};
    for (uint32_t i = 0; i < kLevels; ++i) {
        // A 1920-wide screen gives widths of 480, 240, 120 and 60. A side under 32 pixels comes to
        // 0 at level 3, so that level stays null; with no renderer this happens to every level.
        const uint32_t lw = w / (4u << i), lh = h / (4u << i);
        if (!lw || !lh) continue;
        const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
        mpRTGlare[i] = T::createShared(kBloomGroup, kGlare[i], lw, lh, 1, 1, kBloomFormat, rt, T::MISC_SCREEN_RELATIVE);
        mpRTBloom[i] = i ? T::createShared(kBloomGroup, kBloom[i], lw, lh, 1, 1, kBloomFormat, rt, T::MISC_SCREEN_RELATIVE)
                         : T::createEx(lw, lh, 1, 1, kBloomFormat, rt, T::MISC_SCREEN_RELATIVE, nullptr, nullptr);
    }
}

uBloomFilter::~uBloomFilter() {
    // Levels the constructor skipped are still null here.
    for (uint32_t i = 0; i < kLevels; ++i) {
        if (mpRTGlare[i]) mpRTGlare[i]->release();
        if (mpRTBloom[i]) mpRTBloom[i]->release();
    }
}

void uBloomFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Bloom");
    list->addField(this, PT_F32, "mBloomDispersion", &mBloomDispersion);
    list->addField(this, PT_F32, "mBloomThrethold", &mBloomThrethold);
    list->addField(this, PT_VECTOR3, "mBloomColor", mBloomColor);
    list->addField(this, PT_BOOL, "mConeFilter", &mConeFilter);
    list->addClassRef(this, "mpRTBloom[0]", &mpRTBloom[0], PF_NOSAVE);
}

void uBloomFilter::levelWeights(uint32_t level, float dispersion, float* w) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends in the
    // centre-only kernel instead of reaching the division below.
    if (!(dispersion > 0.0f) || !std::isfinite(dispersion)) {
        w[0] = 1.0f;
        std::fill(w + 1, w + kTaps, 0.0f);
        return;
    }
    // Finer levels step further along the curve: s is 8 at level 0 and 1 at level 3, and larger
    // levels count as 3. With a dispersion of 8, tap 1 before scaling is exp(-4/8), about 0.61, at
    // level 0, but exp(-0.0625/8), about 0.99, at level 3.
    const float s = float(1u << (3u - std::min(level, 3u)));
    float sum = 0.0f;
    for (uint32_t i = 0; i < kTaps; ++i) {
        const float x = float(i) * s * 0.25f;
        w[i] = std::exp(-x * x / dispersion);
        // Taps 1 to 7 count twice because each weight serves a sample on both sides of the centre.
        sum += i ? 2.0f * w[i] : w[i];
    }
    for (uint32_t i = 0; i < kTaps; ++i) w[i] /= sum;
}

rect uBloomFilter::levelRect(const rect& v, uint32_t level) {
    // A 1920 x 1080 viewport gives 480 x 270, and the shift at level 3 leaves 60 x 33, matching
    // the constructor's division by 32.
    const rect q{v.left / 4, v.top / 4, v.right / 4, v.bottom / 4};
    return {q.left >> level, q.top >> level, q.right >> level, q.bottom >> level};
}

void uBloomFilter::draw(cDraw* d) {
    using namespace bloompass;
    if (!d || !d->mpScene || !d->mpScene->mpHDRQuarterTarget) return;
    if (const sRender* r = IRender(); r && r->mStereo) return;
    for (uint32_t i = 0; i < kLevels; ++i)
        if (!mpRTGlare[i] || !mpRTBloom[i]) return;
    // The threshold takes the fourth float, so mBloomColor[3] is not sent.
    if (auto* b = static_cast<float*>(d->writeBlock(kBloomBlock)))
        b[0] = mBloomColor[0], b[1] = mBloomColor[1], b[2] = mBloomColor[2], b[3] = mBloomThrethold;
    // Read before the chain's targets are selected, so the closing quad covers the viewport in
    // force on entry.
    const cDrawRect vp = d->state().mTarget.mViewport;
    d->selectSceneTargets(kBloomChainTargets);
    // Keeps the low five bits of the sort pass and replaces everything above them with the chain's
    // priority.
    d->mSortPass = (d->mSortPass & 0x1Fu) | kBloomChainPriority << 5;
    if (!d->pushState(false)) return;
    screenStates(d, shobj::kBlendOpaque);
    drawBloomChain(d);
    d->popState(false);
    setupDrawPass(d);
    if (!d->pushState(false)) return;
    screenStates(d, kBloomBlendAdd);
    d->setBlendFactor(0xFFFFFFFFu);
    d->setTechnique(shobj::kBloomTechnique, 0);
    bindTexture(d, kBloomSourceSlot, mpRTBloom[0]);
    const sRender* r = IRender();
    const rect v{vp.left, vp.top, vp.right, vp.bottom};
    uFilter::drawScreenQuad(d, v, v, r ? r->mScreenSize : size{0, 0});
    d->popState(false);
}

void uBloomFilter::drawBloomChain(cDraw* d) {
    using namespace bloompass;
    const cDrawRect vp = d->state().mTarget.mViewport;
    const rect v{vp.left, vp.top, vp.right, vp.bottom};
    nDraw::Texture* copy = d->mpScene->mpHDRQuarterTarget;
    rect Q[kLevels];
    for (uint32_t i = 0; i < kLevels; ++i) Q[i] = levelRect(v, i);
    chainPass(d, mpRTBloom[0], 1, copy, Q[0], Q[0]);
    // All halvings must finish before the blur starts, since the blur overwrites each bloom level
    // that the next one is reduced from.
    for (uint32_t i = 1; i < kLevels; ++i) chainPass(d, mpRTBloom[i], 2, mpRTBloom[i - 1], Q[i], Q[i - 1]);
    for (uint32_t n = 0; n < kLevels; ++n) {
        // Runs from level 3 down to 0, so that level 0 is blurred last and remains bound for the
        // additive pass after the loop.
        const uint32_t L = kLevels - 1 - n;
        float w[kTaps];
        levelWeights(L, mBloomDispersion, w);
        const uint32_t pass = L == 0 && mConeFilter ? 4 : 3;
        const float tw = float(mpRTBloom[L]->getWidth()), th = float(mpRTBloom[L]->getHeight());
        // One step is one texel of this level: at 480 texels wide, tap 7 lies 7/480 from the
        // centre.
        writeTaps(d, w, 1.0f / tw, 0.0f);
        chainPass(d, mpRTGlare[L], pass, mpRTBloom[L], Q[L], Q[L]);
        writeTaps(d, w, 0.0f, 1.0f / th);
        chainPass(d, mpRTBloom[L], pass, mpRTGlare[L], Q[L], Q[L]);
    }
    // The coarser levels added onto level 0, still the target.
    d->setBlendState(preset<nDraw::BlendState>(d, kBloomBlendAdd));
    bindTexture(d, kBloomMaskSlot, mpRTBloom[2]);
    bindTexture(d, kBloomLevel3Slot, mpRTBloom[3]);
    const rect q = clipTo(Q[0], mpRTBloom[0]);
    d->setTechnique(shobj::kBloomTechnique, 5);
    bindTexture(d, kBloomSourceSlot, mpRTBloom[1]);
    uFilter::drawScreenQuad(d, q, q, sizeOf(mpRTBloom[0]));
    // Levels 2 and 3 are unbound so they are not left as inputs when they are next rendered to.
    bindTexture(d, kBloomMaskSlot, nullptr);
    bindTexture(d, kBloomLevel3Slot, nullptr);
}
