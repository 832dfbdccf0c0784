/*
 * Creates the render targets of one view and groups them into numbered sets of colour textures,
 * depth and result. The constructor picks formats from the type, the flags and the renderer's
 * capability word, makes the textures in an order their sharing needs, and then buildSets copies
 * the pointers into mSets. The sets hold no references of their own, so they are valid only as
 * long as the scene's texture fields. Copy textures, and the history texture if not made at
 * construction, are created on request under mEnsureLock. The destructor gives back one reference
 * per field.
 */
#include "engine/scene/nDrawScene.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

#include <initializer_list>
#include <utility>

KX_IMPLEMENT_CLASS_FLAGS(nDraw::Scene, nDraw::Resource, "nDraw::Scene", 0)

namespace nDraw {

namespace {

constexpr const char* kGroup = "nDraw::Scene";
// Bits tested in the renderer's mRenderTargetBlend word; each one permits the format number in its
// name.
constexpr uint32_t kCapFormat2 = 0x2, kCapFormat6 = 0x4, kCapFormat38 = 0x8;

// The smaller of the device's two texture limits. Without a renderer, a device or its caps this is
// 0, which makes sizeFits refuse every size.
uint32_t maxTextureSize() {
    sRender* r = IRender();
    plat::gfx::Caps caps{};
    if (!r || !r->getDevice() || r->getDevice()->GetDeviceCaps(&caps) != plat::gfx::D3D_OK) return 0;
    return caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth : caps.MaxTextureHeight;
}

// A target that cannot be made (no size, beyond the device) stays null and
// binds nothing.
bool sizeFits(uint32_t w, uint32_t h) {
    const uint32_t limit = maxTextureSize();
    return w && h && w <= limit && h <= limit;
}

Texture* make(uint32_t w, uint32_t h, uint32_t format, int32_t usage, uint32_t flags, Texture* share = nullptr) {
    return sizeFits(w, h) ? Texture::createEx(w, h, 1, 1, format, usage, flags, share, nullptr) : nullptr;
}

Texture* pooled(const char* group, const char* name, uint32_t w, uint32_t h, uint32_t format, int32_t usage,
                uint32_t flags) {
    return sizeFits(w, h) ? Texture::createShared(group, name, w, h, 1, 1, format, usage, flags) : nullptr;
}

// Gives a second field its own reference to the same texture, since the destructor releases field
// by field. Null passes through.
Texture* keep(Texture* t) {
    if (t) t->addRef();
    return t;
}

} // namespace

// Picks the light accumulation format for count targets from the capability bits c, with 39 as the
// fallback. *mode is also an output: modes 1 and 2 turn into 3 when none of their formats is
// available. A negative count, a mode above 3 or a count above 2 gives 39 and leaves the mode
// alone.
uint32_t Scene::lightAccumulationFormat(uint32_t* mode, int32_t count, uint32_t c) {
    uint32_t f = 39;
    if (count < 0 || *mode > 3) return f;
    switch (*mode) {
    case 0:
    case 3:
        if (count == 2 && (c & kCapFormat6)) f = 6;
        break;
    case 1:
    case 2:
        if (count <= 1) {
            if (c & kCapFormat2) f = 2;
            else *mode = 3;
        } else if (count == 2) {
            // In order of preference; the first format whose bit is set wins. With c = 0xA (38 and
            // 2 available), mode 1 takes 38, while mode 2, which swaps the first two entries,
            // takes 2.
            const uint32_t order[3][2] = {{38, kCapFormat38}, {2, kCapFormat2}, {6, kCapFormat6}};
            const uint32_t* pick[3] = {order[0], order[1], order[2]};
            if (*mode == 2) std::swap(pick[0], pick[1]);
            bool found = false;
            for (const uint32_t* p : pick)
                if (!found && (c & p[1])) {
                    f = p[0];
                    found = true;
                }
            if (!found) *mode = 3;
        }
        break;
    default: break;
    }
    return f;
}

Scene::Scene(uint32_t width, uint32_t height, uint32_t type, uint32_t multisample, uint32_t flags, float hdrEmphasis,
             uint32_t clearColor, uint32_t count, uint32_t formatMode)
    : mHDREmphasis(hdrEmphasis), mFlags(flags), mType(type), mMultisample(multisample), mClearColor(clearColor),
      mLightAccumulationCount(count), mLightAccumulationFormatMode(formatMode) {
    // Deferred scenes are never multisampled: m below becomes 0, so the depth used for drawing is
    // mpDepthStencil itself.
    if (flags & FLAG_DEFERRED) mMultisample = 0;
    sRender* render = IRender();
    const uint32_t c = render ? render->mRenderTargetBlend : 0;
    const uint32_t W = render && render->mSRGB ? 40 : 39;
    const uint32_t w = width, h = height;

    uint32_t fm = W, fp = W, mainFlags = 0x20, postFlags = 0x20;
    switch (type) {
    case 1:
        fm = fp = (c & kCapFormat6) ? 6 : W;
        mainFlags = 0x40D020;
        break;
    case 2:
        fm = (c & kCapFormat2) ? 2 : W;
        // Without format 2 the scene records itself as type 1. Only the member changes; the
        // parameter type keeps the value 2 for the rest of the constructor.
        if (!(c & kCapFormat2)) mType = 1;
        fp = (c & kCapFormat6) ? 6 : W;
        mainFlags = 0x40D020;
        break;
    case 3:
        fm = fp = (c & kCapFormat6) ? 6 : W;
        mainFlags = 0x50D020;
        break;
    case 4:
        fm = fp = (c & kCapFormat6) ? 6 : W;
        mainFlags = 0x912020;
        break;
    case 5:
        fm = W;
        fp = (c & kCapFormat6) ? 6 : W;
        mainFlags = 0x811020;
        break;
    default: break;
    }
    // Has to follow the switch, because it replaces the formats and flag words chosen there.
    if (flags & FLAG_HIGH_PRECISION) {
        fm = type == 0 ? W : 2;
        fp = W;
        mainFlags = postFlags = 0xF00020;
    }
    const uint32_t s = (flags & FLAG_SCREEN_RELATIVE) ? 2 : 0;
    // Any mMultisample other than 1 or 2 gives 0 and takes the single-sample path.
    const uint32_t m = mMultisample == 1 ? 0x100 : mMultisample == 2 ? 0x200 : 0;
    const int32_t RT = Buffer::USAGE_RENDERTARGET, DS = Buffer::USAGE_DEPTHSTENCIL;

    // Takes the main target's format and the sample bits m, because buildSets pairs it with
    // mpRenderDepth when the depth is not readable.
    mpZPrepass = pooled("ZPrepass", "ZPrepass Dummy", w, h, fm, RT, m | 0xB00000);
    // A lambda because the two branches need the masks at different moments: the multisampled one
    // must have mpLightMask before it makes mpRTPostTarget, which is created with it as the share
    // texture.
    auto masks = [&] {
        if (flags & FLAG_LIGHT_MASK) mpLightMask = pooled(kGroup, "LightMask", w, h, 39, RT, s);
        if (flags & FLAG_AMBIENT_MASK) mpAmbientMask = pooled(kGroup, "AmbientMask", w, h, 39, RT, s);
    };
    if (m) {
        mpRTMainTarget = make(w, h, fm, RT, s | m | mainFlags);
        // Colour and depth bound together need the same sample count, so multisampled drawing gets
        // a depth of its own besides the single-sample mpDepthStencil.
        mpRenderDepth = make(w, h, 15, DS, s | m);
        masks();
        mpMainTarget = make(w, h, fm, RT, s | mainFlags);
        mpRTPostTarget = make(w, h, fp, RT, s | postFlags, mpLightMask);
        mpPostTarget = make(w, h, fp, RT, s | postFlags, mpMainTarget);
    } else {
        mpRTMainTarget = make(w, h, fm, RT, s | mainFlags);
        mpRTPostTarget = make(w, h, fp, RT, s | postFlags, mpRTMainTarget);
        mpMainTarget = make(w, h, fm, RT, s | mainFlags);
        mpPostTarget = make(w, h, fp, RT, s | postFlags, mpMainTarget);
    }
    if (flags & FLAG_READABLE_DEPTH) {
        mpDepthStencil = make(w, h, 15, DS, s | 0x80);
        // Created with mpDepthStencil as its share texture, so that one must be made first.
        mpStencil = make(w, h, 15, DS, s + 0x10000, mpDepthStencil);
    } else {
        mpDepthStencil = make(w, h, 15, DS, s);
    }
    if (!m) {
        // Single-sample drawing uses the scene depth directly, under a second reference.
        mpRenderDepth = keep(mpDepthStencil);
        masks();
    }
    // Halves round down: 1281 gives 640, and 1 gives 0, which sizeFits refuses, leaving the
    // half-size targets null.
    const uint32_t hw = w / 2, hh = h / 2;
    if (flags & FLAG_DEFERRED) {
        mpGBuffer = pooled(kGroup, "GBuffer", w, h, 39, RT, s);
        // Goes through a local because lightAccumulationFormat may change the mode; the stored
        // member then tells which mode is really in effect.
        uint32_t mode = mLightAccumulationFormatMode;
        const uint32_t f = lightAccumulationFormat(&mode, int32_t(count), c);
        mLightAccumulationFormatMode = mode;
        // A count of 0 or 1 makes one target, 2 makes both, and more than 2 makes none.
        if (count <= 2) mpLightAccumulation0 = pooled(kGroup, "LightAccumulation0", w, h, f, RT, s);
        if (count == 2) mpLightAccumulation1 = pooled(kGroup, "LightAccumulation1", w, h, f, RT, s);
        if (flags & FLAG_HALF_TRANSLUCENT) {
            mpReductionDepth = pooled("Reduction", "Depth", hw, hh, 15, DS, s);
            mpGBufferTrans = pooled("Reduction", "GBuffer", hw, hh, 39, RT, s);
            mpDSFBufferTrans = pooled("Reduction", "DSFBuffer", hw, hh, 39, RT, s);
            if (count <= 2) mpLightAccumulationTrans0 = pooled("Reduction", "LightAccumulationTrans0", hw, hh, f, RT, s);
            if (count == 2) mpLightAccumulationTrans1 = pooled("Reduction", "LightAccumulationTrans1", hw, hh, f, RT, s);
        }
    }
    if (flags & FLAG_REDUCTION) {
        mReduction = true;
        mpMainTargetReduction = make(hw, hh, W, RT, 0xA0D020);
        // The half-translucent branch may already have made this depth; making it again would lose
        // the reference held.
        if (!mpReductionDepth) mpReductionDepth = pooled("Reduction", "Depth", hw, hh, 15, DS, s);
    }
    if (flags & FLAG_HDR) {
        mpHDRTarget = make(hw, hh, W, RT, s + 0x811000);
        mpHDRQuarterTarget = make(w / 4, h / 4, W, RT, s + 0x811000);
    }
    if (mType == 5) mpBlendTarget = pooled(kGroup, "BlendTarget", w, h, W, RT, s | 0xA0D020);
    // The same texture under another reference; no pixels are copied here.
    if (flags & FLAG_READABLE_DEPTH) mpDepthStencilCopy = keep(mpDepthStencil);
    if (flags & FLAG_BACK_FACE_DEPTH) mpBackFaceDepthStencil = make(w, h, 15, DS, s | 0x80);
    mpMaskTexture = keep(mpLightMask);
    // Receivers and mask volumes only add to the mask: with it, every frame
    // starts from a cleared one (drawScene's pass-6 clear).
    mPass6Switch = mpLightMask ? 1u : 0u;
    // Kept for ensureHistoryTexture, which may run long after fp and postFlags are gone.
    mHistoryFormat = fp;
    mHistoryMisc = s | postFlags;
    // Needs every target above to exist, as it copies the pointers as they are now.
    buildSets();
    if (flags & FLAG_HISTORY) ensureHistoryTexture();
}

// Returns the scene's own pointer without adding a reference. The size comes from mpRTMainTarget,
// so without that target the result is null; a failed creation is tried again on the next call.
Texture* Scene::ensureHistoryTexture() {
    plat::ScopedLock<> hold(mEnsureLock);
    if (mpHistoryTexture) return mpHistoryTexture;
    uint32_t w = 0, h = 0;
    getTargetSize(&w, &h);
    mpHistoryTexture = make(w, h, mHistoryFormat, Buffer::USAGE_RENDERTARGET, mHistoryMisc);
    return mpHistoryTexture;
}

// One copy texture per set number, not per target: sets 11 and 12 both draw to mpRTMainTarget but
// get separate copies. Null for a set out of range or without a first colour.
Texture* Scene::ensureCopyTexture(uint32_t set) {
    if (set >= kSetCount) return nullptr;
    plat::ScopedLock<> hold(mEnsureLock);
    if (mpCopyTexture[set]) return mpCopyTexture[set];
    const Texture* c = mSets[set].mpColor[0];
    if (!c) return nullptr;
    // Encoded like the target it copies, so a pass reads the colours decoded
    // as the target holds them (not its encoded bytes as colours).
    // A half-float target is copied as it is: an 8-bit copy of it cannot be filled.
    const uint32_t format = c->getGPUFormat() == Texture::gpuFormatOf(2) ? 2 : c->isSRGB() ? 40 : 39;
    mpCopyTexture[set] = make(c->getWidth(), c->getHeight(), format, Buffer::USAGE_RENDERTARGET, 0);
    return mpCopyTexture[set];
}

void Scene::buildSets() {
    auto set = [&](uint32_t n, std::initializer_list<Texture*> colors, Texture* depth, Texture* result) {
        TargetSet& t = mSets[n];
        uint32_t i = 0;
        for (Texture* c : colors)
            if (i < 4) t.mpColor[i++] = c;
        t.mpDepth = depth;
        t.mpResult = result;
    };
    const bool readable = mFlags & FLAG_READABLE_DEPTH, deferred = mFlags & FLAG_DEFERRED;
    const bool translucent = deferred && (mFlags & FLAG_HALF_TRANSLUCENT);
    set(2, {mpBackFaceDepthStencil}, mpBackFaceDepthStencil, nullptr);
    // With readable depth the depth texture fills both the colour and the depth slot; otherwise
    // the dummy colour target goes with the depth used for drawing.
    for (uint32_t n : {3u, 17u})
        set(n, {readable ? mpDepthStencil : mpZPrepass}, readable ? mpDepthStencil : mpRenderDepth, nullptr);
    if (deferred)
        for (uint32_t n : {4u, 5u}) set(n, {mpGBuffer}, mpDepthStencil, mpGBuffer);
    if (mpLightMask) set(6, {mpLightMask}, mpDepthStencil, mpLightMask);
    if (deferred) set(7, {mpLightAccumulation0, mpLightAccumulation1}, mpDepthStencil, mpLightAccumulation0);
    if (translucent) {
        set(8, {mpGBufferTrans, mpDSFBufferTrans}, mpReductionDepth, mpGBufferTrans);
        set(9, {mpLightAccumulationTrans0, mpLightAccumulationTrans1}, mpReductionDepth, mpLightAccumulationTrans0);
    }
    if (mpAmbientMask) set(10, {mpAmbientMask}, mpDepthStencil, mpAmbientMask);
    // Drawing goes to mpRTMainTarget, while the result names mpMainTarget, a different texture.
    for (uint32_t n : {11u, 12u, 13u}) set(n, {mpRTMainTarget}, mpRenderDepth, mpMainTarget);
    for (uint32_t n : {14u, 15u, 16u}) {
        if (mType == 5) set(n, {mpBlendTarget}, mpDepthStencil, mpBlendTarget);
        else set(n, {mpRTMainTarget}, mpRenderDepth, mpMainTarget);
    }
    // Must come after the loop above, since without reduction set 18 is a copy of set 14,
    // including its type 5 redirection.
    if (mReduction) set(18, {mpMainTargetReduction}, mpReductionDepth, mpMainTargetReduction);
    else mSets[18] = mSets[14];
    set(19, {mpRTMainTarget}, nullptr, mpMainTarget);
    for (uint32_t n = 20; n <= 23; ++n) set(n, {mpRTPostTarget}, mpDepthStencil, mpPostTarget);
    // A colour list stops at its first empty slot.
    for (TargetSet& t : mSets) {
        bool ended = false;
        for (Texture*& c : t.mpColor) {
            // If the first of two targets could not be made, {null, B} becomes {null, null}: later
            // colours are dropped rather than moved down a slot.
            if (!c) ended = true;
            if (ended) c = nullptr;
        }
    }
}

Scene::~Scene() {
    // Each owning field has to be listed once. Several may name the same texture, such as
    // mpDepthStencil, mpRenderDepth and mpDepthStencilCopy, and each then drops its own reference.
    Texture** targets[] = {&mpDepthStencil, &mpStencil, &mpRTMainTarget, &mpRTPostTarget, &mpMainTarget,
                           &mpMainTargetReduction, &mpPostTarget, &mpHDRTarget, &mpLightMask, &mpAmbientMask,
                           &mpBlendTarget, &mpGBuffer, &mpLightAccumulation0, &mpLightAccumulation1, &mpGBufferTrans,
                           &mpDSFBufferTrans, &mpLightAccumulationTrans0, &mpLightAccumulationTrans1,
                           &mpBackFaceDepthStencil, &mpRenderDepth, &mpDepthStencilCopy, &mpZPrepass,
                           &mpReductionDepth, &mpHDRQuarterTarget, &mpMaskTexture, &mpHistoryTexture};
    for (Texture** t : targets) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
    for (Texture*& t : mpCopyTexture) {
        if (t) t->release();
        t = nullptr;
    }
}

RenderTargetView* Scene::getTargetTexture(uint32_t set, uint32_t index) const {
    if (set >= kSetCount || index >= 4 || !mSets[set].mpColor[index]) return nullptr;
    return mSets[set].mpColor[index]->getRenderTargetView(0);
}

// Reports 0 by 0 when the main target could not be made. Either pointer may be null if that value
// is not wanted.
void Scene::getTargetSize(uint32_t* width, uint32_t* height) const {
    const RenderTargetView* v = mpRTMainTarget ? mpRTMainTarget->getRenderTargetView(0) : nullptr;
    if (width) *width = v ? v->getWidth() : 0;
    if (height) *height = v ? v->getHeight() : 0;
}

void Scene::createPropertyList(KxPropertyList* list) {
    Resource::createPropertyList(list);
    list->addMarker(PT_GROUP, "Scene Textures", 6);
    const struct {
        const char* name;
        Texture** field;
    } named[] = {{"mpDepthStencil", &mpDepthStencil},
                 {"mpStencil", &mpStencil},
                 {"mpRTMainTarget", &mpRTMainTarget},
                 {"mpRTPostTarget", &mpRTPostTarget},
                 {"mpMainTarget", &mpMainTarget},
                 {"mpMainTargetReduction", &mpMainTargetReduction},
                 {"mpPostTarget", &mpPostTarget},
                 {"mpHDRTarget", &mpHDRTarget},
                 {"mpLightMask", &mpLightMask},
                 {"mpAmbientMask", &mpAmbientMask},
                 {"mpBlendTarget", &mpBlendTarget},
                 {"mpGBuffer", &mpGBuffer},
                 {"mpLightAccumulation0", &mpLightAccumulation0},
                 {"mpLightAccumulation1", &mpLightAccumulation1},
                 {"mpGBufferTrans", &mpGBufferTrans},
                 {"mpDSFBufferTrans", &mpDSFBufferTrans},
                 {"mpLightAccumulationTrans0", &mpLightAccumulationTrans0},
                 {"mpLightAccumulationTrans1", &mpLightAccumulationTrans1},
                 {"mpBackFaceDepthStencil", &mpBackFaceDepthStencil}};
    // Targets are shown read-only and not saved, as the constructor makes them; the two values
    // below lack PF_READONLY but are not saved either.
    for (const auto& n : named) list->addField(this, PT_CLASSREF, n.name, n.field, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_COLOR, "mClearColor", &mClearColor, PF_NOSAVE);
    list->addField(this, PT_F32, "mHDREmphasis", &mHDREmphasis, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
}

} // namespace nDraw
