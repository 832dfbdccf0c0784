/*
 * Draws an old-television look over the finished view from settings that move() animates. Each
 * move() lowers the rolling band, picks a new noise offset if asked to, and runs a countdown that
 * keeps a sync shock going. draw() copies the scene, passes the animated members to the shader
 * through fillBlock, draws one full quad and then, if enabled, a translucent band on top. Both
 * methods share the band's position: move() lowers it and bandEdges wraps it during the draw,
 * where the scene's height is at hand.
 */
#include "engine/filter/uTVNoiseFilter.h"

#include "engine/app/sResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS(uTVNoiseFilter, uFilter)

namespace tvnoise {

constexpr const char* kNoisePath = "system\\filter\\TVNoise_LIN";
constexpr const char* kMaskPath = "system\\filter\\TVMask_LIN";
constexpr uint32_t kPixelSlot = 1063;

// The value is cast without a check, so the caller must name an index whose object really is a T.
template <class T>
const T* preset(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

// Gives nullptr without a resource manager. No addRef is made here: the result's reference passes
// to the caller, which has to release it once.
rTexture* acquire(const char* path) {
    sResource* m = IResource();
    return m ? kxCast<rTexture>(m->getResource(&rTexture::DTI, path, sResource::FLAG_NOW)) : nullptr;
}

KxObject* getNoise(void* o, uint32_t) { return static_cast<uTVNoiseFilter*>(o)->mpTVNoiseTexture; }
// Going through setNoiseTexture keeps the reference counts right, which writing the member
// directly would not. A null object empties the slot.
void setNoise(void* o, KxObject* v, uint32_t) {
    static_cast<uTVNoiseFilter*>(o)->setNoiseTexture(v ? kxCast<rTexture>(v) : nullptr);
}
KxObject* getMask(void* o, uint32_t) { return static_cast<uTVNoiseFilter*>(o)->mpTVMaskTexture; }
void setMask(void* o, KxObject* v, uint32_t) {
    static_cast<uTVNoiseFilter*>(o)->setMaskTexture(v ? kxCast<rTexture>(v) : nullptr);
}

// Adds the new reference before dropping the old one. If t already sits in the slot with a count
// of 1, the count goes 1, 2, 1; released first, it would reach 0 while the texture is still
// wanted.
void hold(rTexture*& slot, rTexture* t) {
    if (t) t->addRef();
    if (slot) slot->release();
    slot = t;
}

} // namespace tvnoise

// The seed is read from gRandom's state, not drawn from it, so the game's sequence stays where it
// was.
uTVNoiseFilter::uTVNoiseFilter() : mRandom(gRandom.w) {
    using namespace tvnoise;
    mPriority = 32;
    // The resource manager's reference is the filter's.
    mpTVNoiseTexture = acquire(kNoisePath);
    mpTVMaskTexture = acquire(kMaskPath);
}

uTVNoiseFilter::~uTVNoiseFilter() {
    if (mpTVNoiseTexture) mpTVNoiseTexture->release();
    if (mpTVMaskTexture) mpTVMaskTexture->release();
    if (mpTempTexture) mpTempTexture->release();
    mpTVNoiseTexture = mpTVMaskTexture = nullptr;
    mpTempTexture = nullptr;
}

void uTVNoiseFilter::setNoiseTexture(rTexture* t) { tvnoise::hold(mpTVNoiseTexture, t); }
void uTVNoiseFilter::setMaskTexture(rTexture* t) { tvnoise::hold(mpTVMaskTexture, t); }

// Each type tag has to fit its member: mBlankAlpha is one byte and goes in as PT_U8. The noise and
// mask textures use accessors so that a new value passes through hold. Running state such as
// mBlankPos and the shock countdown is not listed.
void uTVNoiseFilter::createPropertyList(KxPropertyList* list) {
    using namespace tvnoise;
    uFilter::createPropertyList(list);
    auto resource = [&](const char* name, KxPropFn get, KxPropFn set) {
        KxPropertyNode n;
        n.initCustomAccessor(this, name, "resource", get, set, 0, nullptr, nullptr);
        list->addProperty(n);
    };
    list->addMarker(PT_GROUP, "TV Noise");
    list->addField(this, PT_VECTOR3, "mNoisyUVOffset", mNoisyUVOffset);
    list->addField(this, PT_BOOL, "mRandomUVOffset", &mRandomUVOffset);
    list->addField(this, PT_F32, "mNoisePower", &mNoisePower);
    list->addField(this, PT_F32, "mNoisePowerCroma", &mNoisePowerCroma);
    list->addField(this, PT_F32, "mScaleY", &mScaleY);
    list->addField(this, PT_F32, "mScaleCrCb", &mScaleCrCb);
    resource("mpTVNoiseTexture", kxPropFn(&getNoise), kxPropFn(&setNoise));
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Scanline");
    list->addField(this, PT_U32, "mScanlineSize", &mScanlineSize);
    list->addField(this, PT_F32, "mScanlineAlpha", &mScanlineAlpha);
    resource("mpTVMaskTexture", kxPropFn(&getMask), kxPropFn(&setMask));
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "CRT Flicker");
    list->addField(this, PT_BOOL, "mEnableBlankScan", &mEnableBlankScan);
    list->addField(this, PT_F32, "mBlankSpeed", &mBlankSpeed);
    list->addField(this, PT_U8, "mBlankAlpha", &mBlankAlpha);
    list->addField(this, PT_F32, "mBlankSize", &mBlankSize);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Shock Noise");
    list->addField(this, PT_F32, "mShockNoiseFreq", &mShockNoiseFreq);
    list->addField(this, PT_F32, "mHSyncNoiseAmplitude", &mHSyncNoiseAmplitude);
    list->addField(this, PT_F32, "mVSyncNoiseAmplitude", &mVSyncNoiseAmplitude);
    list->addField(this, PT_F32, "mShockDetailReduction", &mShockDetailReduction);
    list->addField(this, PT_F32, "mHSyncBlankWidth", &mHSyncBlankWidth);
    list->addField(this, PT_F32, "mVSyncBlankWidth", &mVSyncBlankWidth);
    list->addField(this, PT_VECTOR4, "mVSyncBlankColor", mVSyncBlankColor);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Debug");
    // Shown only: the filter never sets it, and a document does not either.
    list->addClassRef(this, "mpTempTexture", &mpTempTexture, PF_NOLOAD);
    list->addMarker(PT_GROUPEND, nullptr);
}

// One animation step, counted in calls: neither the band's speed nor a shock's length is scaled by
// elapsed time. The order of the rnd() calls is part of the result, since they all take from one
// sequence.
void uTVNoiseFilter::move() {
    auto rnd = [&] { return mRandom.nextFloat(); };
    if (mRandomUVOffset) {
        mNoisyUVOffset[1] = rnd();
        mNoisyUVOffset[0] = rnd();
        mNoisyUVOffset[2] = mNoisyUVOffset[3] = 0.0f;
    }
    mBlankPos -= mBlankSpeed;
    // With rnd() between 0 and 1, the horizontal offset lands between 0 and its amplitude, while
    // the vertical offset and the detail reduction vary by up to a tenth above theirs. The return
    // prevents a new shock until the countdown reaches 0.
    if (mShockFrames > 0) {
        mHSyncOffset = mShockHAmplitude * rnd();
        mVSyncOffset = (rnd() * 0.1f + 1.0f) * mShockVAmplitude;
        mShockFrames -= 1;
        mDetailReduction = (rnd() * 0.1f + 1.0f) * mShockDetailReduction;
        return;
    }
    if (mShockNoiseFreq > rnd()) {
        // The low four bits give 0 to 15 moves. A 0 sets new amplitudes but shows no shock.
        mShockFrames = int32_t(mRandom.next() & 15u);
        // 2 * rnd() - 1 turns 0 .. 1 into -1 .. 1, so a shock can pull either way: 0.25 with an
        // amplitude of 0.4 gives -0.2.
        mShockHAmplitude = mHSyncNoiseAmplitude * (2.0f * rnd() - 1.0f);
        mShockVAmplitude = (2.0f * rnd() - 1.0f) * mVSyncNoiseAmplitude;
        mShockRandom = rnd();
    }
    // Also reached by the move that starts a shock, whose offsets therefore appear from the next
    // move on.
    mHSyncOffset = mVSyncOffset = mDetailReduction = 0.0f;
}

void uTVNoiseFilter::fillBlock(float* b) const {
    const float c[20] = {mNoisePower,       mNoisePowerCroma * mNoisePower, mScaleY,       mScaleCrCb,
                         mNoisyUVOffset[0], mNoisyUVOffset[1],              float(mScanlineSize), mScanlineAlpha,
                         mHSyncOffset,      mVSyncOffset,                   mDetailReduction, mShockRandom,
                         mHSyncBlankWidth + 1.0f, mVSyncBlankWidth + 1.0f,  0.0f,          0.0f,
                         mVSyncBlankColor[0], mVSyncBlankColor[1],          mVSyncBlankColor[2], mVSyncBlankColor[3]};
    std::copy(c, c + 20, b);
}

// Repeats the mask so that one of its texels covers one pixel: a viewport 1920 wide and a mask 256
// wide give 7.5.
void uTVNoiseFilter::maskTiling(float w, float h, uint32_t mw, uint32_t mh, bool haveMask, float* g, float* t) {
    if (!haveMask || !mw || !mh) {
        *g = *t = 2.0f;
        return;
    }
    *g = w / float(mw);
    *t = h / float(mh);
}

// The band is half of mBlankSize high, with y0 as its lower edge. For H = 1080, a size of 360 and
// a position of 540, y0 is 0 and y1 is 0.333.
void uTVNoiseFilter::bandEdges(float H, float* y0, float* y1) {
    // This changes the member, so the next move() continues from H, where the lower edge is 1.0
    // and the band waits just above the screen.
    if (mBlankPos < -mBlankSize) mBlankPos = H;
    *y0 = mBlankPos / H * 2.0f - 1.0f;
    *y1 = (mBlankPos + mBlankSize * 0.5f) / H * 2.0f - 1.0f;
}

void uTVNoiseFilter::draw(cDraw* d) {
    using namespace tvnoise;
    if (!d || !d->mpScene) return;
    const uint32_t set = passSlot(mPass);
    nDraw::Texture* scene = d->mpScene->ensureCopyTexture(set);
    if (!scene) return;
    // The checks that can give up come before the push, so popState at the end always has its
    // partner.
    if (!d->pushState(false)) return;
    setupDrawPass(d);
    d->setBlendState(preset<nDraw::BlendState>(d, shobj::kBlendOpaque));
    d->setBlendFactor(0xFFFFFFFFu);
    d->setDepthStencilState(preset<nDraw::DepthStencilState>(d, shobj::kDepthNone), 0);
    d->setRasterizerState(preset<nDraw::RasterizerState>(d, shobj::kRasterQuad));
    // Must come before the quad: the pass reads the scene while it draws into the same target, so
    // it needs a separate picture of it.
    d->copyTargetToTextureFull(scene, 0, 0);
    const float W = float(scene->getWidth()), H = float(scene->getHeight());
    nDraw::Texture* noise = mpTVNoiseTexture ? mpTVNoiseTexture->getTexture() : nullptr;
    nDraw::Texture* mask = mpTVMaskTexture ? mpTVMaskTexture->getTexture() : nullptr;
    bindTexture(d, kSceneSlot, scene);
    bindTexture(d, kNoiseSlot, noise);
    bindTexture(d, kMaskSlot, mask);
    const cDrawRect vp = d->state().mTarget.mViewport;
    // The viewport in texture coordinates, pulled in by half a texel so that filtering at the
    // border does not mix in pixels beyond it: 0 to 1920 of a 1920 wide scene becomes 0.5 / 1920
    // to 1919.5 / 1920.
    if (auto* b = static_cast<float*>(d->writeBlock(kClampBlock))) {
        b[0] = (float(vp.left) + 0.5f) / W, b[1] = (float(vp.top) + 0.5f) / H;
        b[2] = (float(vp.right) - 0.5f) / W, b[3] = (float(vp.bottom) - 0.5f) / H;
    }
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) fillBlock(b);
    float g = 2.0f, t = 2.0f;
    maskTiling(float(vp.right - vp.left), float(vp.bottom - vp.top), mask ? mask->getWidth() : 0,
               mask ? mask->getHeight() : 0, mask != nullptr, &g, &t);
    d->setTechnique(kTechnique, 0);
    uFilter::drawOffsetScreenQuad(d, 0.0f, 0.0f, 0x00FFFFFFu, 0.0f, 0.0f, g, t);

    if (mEnableBlankScan) {
        float y0 = 0.0f, y1 = 0.0f;
        bandEdges(H, &y0, &y1);
        // A band of no height draws nothing; a scene of no height has no band.
        if (H > 0.0f && y1 > y0) {
            const nDraw::BlendState* over = nullptr;
            // Tests the table's length and the object's kind before the unchecked cast in preset;
            // if either fails, the fog blend is used.
            if (kBandBlend < d->mObjectCount && d->mpObjects && d->mpObjects[kBandBlend].mKind == ShaderObject::KIND_BLEND)
                over = preset<nDraw::BlendState>(d, kBandBlend);
            d->setBlendState(over ? over : preset<nDraw::BlendState>(d, shobj::kFogBlend));
            d->setTechnique(shobj::kFilterScreenTechnique, 0);
            d->selectDefault(kPixelSlot, kBandProgram);
            d->setStreamFormat(0, kBandLayout);
            d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
            d->beginDraw();
            // Each vertex is two floats of position and a 32-bit colour. The corners run lower
            // left, upper left, lower right, upper right, the zigzag a strip needs for two
            // triangles.
            if (auto* v = static_cast<uint8_t*>(d->addPrimitive(4, 12))) {
                // Only the top byte is set: an alpha of 32 gives 0x20000000.
                const uint32_t colour = uint32_t(mBlankAlpha) << 24;
                const float corner[4][2] = {{-1.0f, y0}, {-1.0f, y1}, {1.0f, y0}, {1.0f, y1}};
                for (int i = 0; i < 4; ++i) {
                    std::memcpy(v + 12 * i, corner[i], 8);
                    std::memcpy(v + 12 * i + 8, &colour, 4);
                }
            }
            d->endDraw();
        }
    }
    d->popState(false);
}
