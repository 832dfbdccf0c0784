/*
 * Blurs the picture a pass has drawn so far and blends the result back over it. draw copies the
 * pass's colour target, reduces the copy to half size, blurs it across and down for rounds()
 * rounds, and draws it onto the same targets tinted by mColor. The two half-size textures made by
 * the constructor take turns as source and target, with mpTempTexture[0] holding the picture
 * before and after each round. When mType is 2, setMaskConstants fills two blocks first and a
 * different reduction program is chosen.
 */
#include "engine/filter/uBlurFilter.h"

#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>

KX_IMPLEMENT_CLASS(uBlurFilter, uFilter)

namespace blurpass {

constexpr const char* kGroup = "uBlurFilter";
constexpr uint32_t kPlainReduction = 1063, kMaskedReduction = 1721, kBlurAcross = 1582, kBlurDown = 1583;
constexpr uint32_t kFinal = 1722;
constexpr uint32_t kPixelSlot = 1063, kVertexSlot = 1061, kVariantSlot = 464, kVariant = 327;
constexpr uint32_t kColourSlot = 741, kDepthSlot = 743;
constexpr uint32_t kBlurBlock = 463, kTapCountBlock = 600;

// The cast is unchecked, so T must match the kind of state stored at this index.
template <class T>
const T* preset(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

// The vertex colour's word: the colour's bytes r, g, b, a from the lowest up.
uint32_t colourWord(const float* c) {
    color k;
    k.setFromFloats(c[0], c[1], c[2], c[3]);
    // The casts come before the shifts because a byte promotes to signed int, where 255 << 24 does
    // not fit. Bytes r = 255, g = 0, b = 0, a = 255 give 0xFF0000FF.
    return uint32_t(k.a) << 24 | uint32_t(k.b) << 16 | uint32_t(k.g) << 8 | k.r;
}

} // namespace blurpass

uBlurFilter::uBlurFilter() {
    using namespace blurpass;
    mPriority = 4129;
    const sRender* r = IRender();
    const uint32_t w = r ? uint32_t(std::max(r->mScreenSize.width, 0)) / 2 : 0;
    const uint32_t h = r ? uint32_t(std::max(r->mScreenSize.height, 0)) / 2 : 0;
    // Without a renderer, or with a side under 2 pixels, no textures are made and draw returns
    // early. Past this line r is known to be non-null, so the next use needs no check.
    if (!w || !h) return;
    using T = nDraw::Texture;
    const uint32_t format = r->mSRGB ? 40 : 39;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    mpTempTexture[0] = T::createShared(kGroup, "TempTexture00", w, h, 1, 1, format, rt, T::MISC_SCREEN_RELATIVE);
    mpTempTexture[1] = T::createShared(kGroup, "TempTexture01", w, h, 1, 1, format, rt, T::MISC_SCREEN_RELATIVE);
}

uBlurFilter::~uBlurFilter() {
    // Iterates by reference so that the null is stored in the member itself, not in a copy.
    for (nDraw::Texture*& t : mpTempTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

void uBlurFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Blend");
    list->addField(this, PT_U32, "mBlendStateType", &mBlendStateType);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Blur");
    list->addField(this, PT_U32, "mType", &mType);
    list->addField(this, PT_U32, "mBlurCount", &mBlurCount);
    list->addField(this, PT_F32, "mBlurParam", &mBlurParam);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Mask");
    list->addField(this, PT_F32, "mAttenuation", &mAttenuation);
    list->addField(this, PT_F32, "mNearDistance", &mNearDistance);
    list->addField(this, PT_SPHERE, "mSpheres", mSpheres, 0, 4);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "texture");
    // The filter makes and holds its targets: a document shows them but
    // never replaces them.
    list->addClassRef(this, "mpTempTexture", mpTempTexture, PF_NOLOAD, 2);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Works on local copies: the blocks' present contents are read in, fillMaskBlocks edits them using
// the draw context's frustum test, and the results are copied back. If one block cannot be had,
// its copy starts at zero and is dropped afterwards, while the other is still written.
void uBlurFilter::setMaskConstants(cDraw* d) const {
    using namespace blurpass;
    auto* spheres = static_cast<float*>(d->writeBlock(kSphereBlock));
    auto* mask = static_cast<uint32_t*>(d->writeBlock(kMaskBlock));
    float s[kSphereBlockFloats] = {};
    uint32_t m[4] = {};
    if (spheres) std::copy(spheres, spheres + kSphereBlockFloats, s);
    if (mask) std::copy(mask, mask + 4, m);
    fillMaskBlocks(s, m, [&](const float* sphere) { return d->isSphereInFrustum(sphere); });
    if (spheres) std::copy(s, s + kSphereBlockFloats, spheres);
    if (mask) std::copy(m, m + 4, mask);
}

void uBlurFilter::draw(cDraw* d) {
    using namespace blurpass;
    if (!d || !d->mpScene) return;
    if (const sRender* r = IRender(); r && r->mStereo) return;
    nDraw::Texture* depthTex = d->mpScene->mpDepthStencilCopy;
    const uint32_t set = passSlot(mPass);
    nDraw::Texture* colour = d->mpScene->ensureCopyTexture(set);
    // The depth copy is required for every mType, since both reductions have it bound.
    if (!depthTex || !colour || !mpTempTexture[0] || !mpTempTexture[1]) return;
    uint32_t W = 0, H = 0;
    d->mpScene->getTargetSize(&W, &H);
    if (!W || !H) return;
    // Every early return comes before this push, so the single popState at the end keeps the state
    // stack balanced.
    if (!d->pushState(false)) return;
    const cDrawRect vp = d->state().mTarget.mViewport;
    const rect R{vp.left, vp.top, vp.right, vp.bottom};
    const rect R2{R.left / 2, R.top / 2, R.right / 2, R.bottom / 2};
    const size scene{int32_t(W), int32_t(H)};
    const uint32_t w = mpTempTexture[0]->getWidth(), h = mpTempTexture[0]->getHeight();
    const size half{int32_t(w), int32_t(h)};
    // The viewport's edges as fractions of the scene size, moved half a pixel inward to the
    // centres of the outermost pixels. For 0 to 1920 on a 1920-wide scene they are 0.5/1920 and
    // 1919.5/1920. Being fractions, they also serve the half-size textures in the blur block.
    const float Q[4] = {(float(R.left) + 0.5f) / float(W), (float(R.top) + 0.5f) / float(H),
                        (float(R.right) - 0.5f) / float(W), (float(R.bottom) - 0.5f) / float(H)};

    // The reduction and blur passes must replace what their targets held from earlier use, so
    // blending stays opaque until the final quad.
    d->setBlendState(preset<nDraw::BlendState>(d, shobj::kBlendOpaque));
    d->setBlendFactor(0xFFFFFFFFu);
    d->setDepthStencilState(preset<nDraw::DepthStencilState>(d, shobj::kDepthNone), 0);
    d->setRasterizerState(preset<nDraw::RasterizerState>(d, shobj::kRasterQuad));
    setupDrawPass(d);
    // The pass's picture so far is the source: its targets cannot be read
    // while they are bound.
    const nDraw::Scene::TargetSet& targets = d->mpScene->getSet(set);
    auto passTargets = [&] {
        d->setRenderTargets(d->mpScene->getTargetTexture(set, 0),
                            targets.mpDepth ? targets.mpDepth->getDepthStencilView(0) : nullptr, 0x3, 0, 0);
    };
    passTargets();
    d->copyTargetToTextureFull(colour, 0, 0);

    // Reduction. The variant slot is set first: the reduction's program
    // does not read it, but its key holds the slot, which would otherwise be
    // what the filter drawn before left there.
    d->selectDefault(kVariantSlot, kVariant);
    d->setRenderTargets(mpTempTexture[0]->getRenderTargetView(0), nullptr, 0, 0, 0);
    bindTexture(d, kColourSlot, colour);
    bindTexture(d, kDepthSlot, depthTex);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kVertexSlot, kVertexSlot);
    // Only the value 2 selects the masked reduction; any other value takes the plain one.
    if (mType == 2) {
        setMaskConstants(d);
        d->selectDefault(kPixelSlot, kMaskedReduction);
    } else {
        d->selectDefault(kPixelSlot, kPlainReduction);
    }
    uFilter::drawScreenQuadEx(d, R2, R, scene, 0xFFFFFFFFu, Q[0], Q[1], Q[2], Q[3]);

    float offX[5], wX[5], offY[5], wY[5];
    // Each axis gets its own table because the texture's width and height usually differ. The
    // count of 5 must agree with the array sizes, the tap-count block and the copy loop below.
    uFilter::computeGaussianWeights(5, offX, wX, w, mBlurParam, 1.0f);
    uFilter::computeGaussianWeights(5, offY, wY, h, mBlurParam, 1.0f);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kTapCountBlock))) b[0] = 5;
    // Each round goes from texture 0 to 1 across, then from 1 back to 0 down. The result is
    // therefore in texture 0 after any number of rounds, including none, where it is just the
    // reduced picture.
    for (uint32_t n = 0; n < rounds(); ++n)
        for (int down = 0; down < 2; ++down) {
            // The target changes first because the texture about to be read was the target of the
            // previous pass.
            d->setRenderTargets(mpTempTexture[down ? 0 : 1]->getRenderTargetView(0), nullptr, 0, 0, 0);
            bindTexture(d, kColourSlot, mpTempTexture[down ? 1 : 0]);
            d->selectDefault(kPixelSlot, down ? kBlurDown : kBlurAcross);
            if (auto* b = static_cast<float*>(d->writeBlock(kBlurBlock))) {
                // The limits take floats 0 to 3. Offsets then go to floats 4, 8, up to 20 and
                // weights to 48, 52, up to 64, using just the first of each four floats.
                std::copy(Q, Q + 4, b);
                for (int t = 0; t < 5; ++t) b[4 * (1 + t)] = (down ? offY : offX)[t], b[4 * (12 + t)] = (down ? wY : wX)[t];
            }
            uFilter::drawScreenQuad(d, R2, R2, half);
        }

    // The blur left a half-size texture bound, so the pass's own colour and depth targets must
    // return before the result is blended.
    passTargets();
    uFilter::setBlendType(d, mBlendStateType);
    bindTexture(d, kColourSlot, mpTempTexture[0]);
    d->selectDefault(kPixelSlot, kFinal);
    // The source rectangle is in scene pixels over the scene size, so the half-size texture is
    // stretched across the whole viewport. The tint travels as the vertex colour, where the
    // reduction passed white.
    uFilter::drawScreenQuadEx(d, R, R, scene, colourWord(mColor), 0.0f, 0.0f, 1.0f, 1.0f);
    d->popState(false);
}
