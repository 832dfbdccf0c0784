// Render-target mode of the screen effects: the depth scratch and layer
// targets made at build, and the draw of the three maps (base colour,
// normal, mask) with their clears, backgrounds, the normal map's compose
// and the mip chains other parts of the scene sample.
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/core/KxNoDestroy.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sPrimitive.h"
#include "platform/base/Sync.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr uint32_t kTargetSourceTexture = 741;
constexpr uint32_t kTargetPixelOperation = 921;
// The screen functions of the recipe: compose modes 1-4 and any other, the
// down-sampling of the mip chains, and their constant blocks.
constexpr uint32_t kComposeFunction[5] = {933, 934, 935, 936, 937};
constexpr uint32_t kDownSampleFunction = 938;
constexpr uint32_t kComposeBlock = 939;
constexpr uint32_t kMipBlock = 940;

// Copies with memcpy because a field in the resource body may sit at an unaligned offset, where a
// direct cast would be undefined. There is no bounds check, so the caller must pass an offset
// whose whole value lies inside the body.
template <class T>
T targetAt(const uint8_t* b, uint32_t off) {
    T v;
    std::memcpy(&v, b + off, sizeof v);
    return v;
}

// The shared table keeps the tag texts it is given for as long as the
// texture lives, which may outlast this unit: one copy of each for good.
const char* lastingTag(const std::string& text) {
    // Guards the set, which all callers share. Set nodes don't move when others are inserted, so
    // pointers handed out earlier stay valid, and a repeated text gets back the pointer of the
    // first copy.
    static constinit KxNoDestroy<plat::CriticalSection> lock;
    static std::set<std::string> tags;
    plat::ScopedLock hold(lock.value);
    return tags.insert(text).first->c_str();
}

// Folds a missing resource, map or texture into one null, so callers need a single test.
nDraw::Texture* mapTexture(const rEffect2D* r, uint32_t i) {
    const rRenderTargetTexture* t = r ? r->getRenderTarget(i) : nullptr;
    return t ? t->getTexture() : nullptr;
}

// Unpacks the lowest byte first: 0xFF000080 gives about 0.502, 0, 0, 1.
void setPacked(float* out, uint32_t c) {
    for (int k = 0; k < 4; ++k) out[k] = float((c >> (8 * k)) & 0xFF) / 255.0f;
}

// Takes the pointer by reference so the member itself is nulled; a second call then does nothing.
void dropTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

} // namespace

void uEffect2D::releaseTargets() {
    for (nDraw::Texture*& t : mpDepthScratch) dropTexture(t);
    dropTexture(mpLayerTarget);
}

// Releases the old targets first, so a rebuild doesn't leak them. Sizes are copied from the maps
// here, so this must run again if a map's size changes.
void uEffect2D::makeTargets() {
    releaseTargets();
    for (uint32_t i = 0; i < 3; ++i) {
        const nDraw::Texture* T = mapTexture(mpEffect2D, i);
        // A skipped map keeps the null left by releaseTargets, and its draw then binds no depth
        // view.
        if (!T || !T->getWidth() || !T->getHeight()) continue;
        char tag[32];
        std::snprintf(tag, sizeof tag, "%dx%d", int(T->getWidth()), int(T->getHeight()));
        mpDepthScratch[i] = nDraw::Texture::createShared("E2DDephtScratch", lastingTag(tag), T->getWidth(),
                                                         T->getHeight(), 1, 1, 15, nDraw::Buffer::USAGE_DEPTHSTENCIL, 0);
    }
    // Only map 1 gets a layer target: its compose samples the drawn layer while writing the map,
    // and one texture can't serve as both.
    if (const nDraw::Texture* N = mapTexture(mpEffect2D, 1); N && N->getWidth() && N->getHeight())
        mpLayerTarget = nDraw::Texture::createShared("uEffect2D", lastingTag(getClassName()), N->getWidth(),
                                                     N->getHeight(), 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0);
}

void uEffect2D::drawRenderTargets(cDraw* context) {
    const uint8_t* b = mpEffect2D ? mpEffect2D->getBody() : nullptr;
    if (!context || !b) return;
    // Scales the rate so that 1.0 becomes 256 and 0.5 becomes 128, capped at 65535. A rate below
    // 1/256 gives 0 and returns before any clear, draw or mip work is issued.
    const float rate = mAlphaRate * 256.0f;
    const uint32_t alpha = rate >= 1.0f ? uint32_t(std::fmin(rate, 65535.0f)) : 0u;
    if (!alpha) return;
    uint8_t* scratch = trailScratch(context);
    sRender* render = IRender();
    sPrimitive* prim = IPrimitive();
    // This mode byte affects map 1 alone: its clear colour, compose function and mip constants.
    const uint32_t m = b[28];
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (uint32_t p = 0; p < 3; ++p) {
        nDraw::Texture* T = mapTexture(mpEffect2D, p);
        if (!T) continue;
        const int32_t w = int32_t(T->getWidth()), h = int32_t(T->getHeight());
        context->selectSceneTargets(0);
        context->beginTag(context->mGroupMask, mpEffect2D->mPath);
        context->setCamera(kIdentity, kIdentity, {0, 0, w, h}, 100.0f);
        context->selectSceneTargets(1);
        context->setPass(1);
        // Without a layer target, map 1 is drawn straight into its own texture and the compose
        // below is skipped.
        nDraw::Texture* colour = p == 1 && mpLayerTarget ? mpLayerTarget : T;
        nDraw::Texture* D = mpDepthScratch[p];
        context->setRenderTargets(colour->getRenderTargetView(0), D ? D->getDepthStencilView(0) : nullptr, 0, 0, 0);
        float clear[4];
        // Map 1 in modes 0 and 5 clears to 0.5, 0.5, 1, 1, the usual encoding of a flat normal (0,
        // 0, 1). Map 2 clears to black with only its alpha configurable.
        if (p == 0) setPacked(clear, mRTBaseMapColor);
        else if (p == 1 && m != 0 && m != 5) setPacked(clear, mRTNormalMapColor);
        else if (p == 1) clear[0] = clear[1] = 0.5f, clear[2] = clear[3] = 1.0f;
        else clear[0] = clear[1] = clear[2] = 0.0f, clear[3] = float(mRTMaskMapAlpha) / 255.0f;
        context->clear(0x3F, clear, 1.0f, 0);
        const rTexture* bg = mpEffect2D->getTexture(p);
        // Stretches the whole background over the whole map, whatever their sizes. It comes after
        // the clear, which would wipe it, and before the generators, which draw on top.
        if (nDraw::Texture* B = bg ? bg->getTexture() : nullptr; B && render) {
            context->setTechnique(shobj::kSystemTechnique, 0);
            context->selectDefault(kTargetPixelOperation, kTargetPixelOperation);
            bindTexture(context, kTargetSourceTexture, B);
            const rect whole{0, 0, w, h}, src{0, 0, int32_t(B->getWidth()), int32_t(B->getHeight())};
            const size bs{int32_t(B->getWidth()), int32_t(B->getHeight())};
            render->drawScreenQuad(context, &whole, &src, &bs);
        }
        if (prim) {
            beginPrimitiveDraw(context, nullptr, false, 0);
            // beginPrim may return null; the end call below still runs to match the begin above.
            if (cPrim* r = prim->beginPrim(context, 16, this)) drawGenerators(context, r, alpha, p, scratch);
            endPrimitiveDraw(context, nullptr, 0);
        }
        // The compose and the mip chain stay in the map's pass: in pass 0
        // they would sort before the draws above and filter the last frame.
        if (p == 1 && mpLayerTarget && render) {
            // Moves output from the layer to the real map so the layer can be sampled. The quad
            // covers the full map, so no depth is bound.
            context->setRenderTargets(T->getRenderTargetView(0), nullptr, 0, 0, 0);
            context->setTechnique(shobj::kSystemTechnique, 0);
            // Modes 1 to 4 pick entries 0 to 3, so mode 2 uses 934. Mode 0 and anything above 4
            // fall to the last entry, 937.
            const uint32_t which = m >= 1 && m <= 4 ? m - 1 : 4;
            context->selectDefault(kTargetPixelOperation, kComposeFunction[which]);
            if (auto* c = static_cast<float*>(context->writeBlock(kComposeBlock))) {
                c[0] = targetAt<float>(b, 16);
                c[1] = c[2] = c[3] = 0.0f;
            }
            bindTexture(context, kTargetSourceTexture, mpLayerTarget);
            const int32_t lw = int32_t(mpLayerTarget->getWidth()), lh = int32_t(mpLayerTarget->getHeight());
            const rect whole{0, 0, w, h}, src{0, 0, lw, lh};
            const size ls{lw, lh};
            render->drawScreenQuad(context, &whole, &src, &ls);
        }
        if (render) {
            if (auto* c = static_cast<float*>(context->writeBlock(kMipBlock))) {
                // Mode 5 counts as normal here, though it shares mode 0's clear colour. With 0.25
                // at offset 20 the block holds 0, 0, 1, 1, 0.75 and zeros; otherwise it holds four
                // ones and zeros.
                const bool normal = p == 1 && m != 0;
                const float base[4] = {normal ? 0.0f : 1.0f, normal ? 0.0f : 1.0f, 1.0f, 1.0f};
                for (int k = 0; k < 4; ++k) c[k] = base[k];
                c[4] = normal ? 1.0f - targetAt<float>(b, 20) : 0.0f;
                c[5] = c[6] = c[7] = 0.0f;
            }
            // Must come last in the map's work, since the smaller levels are filtered from the
            // finished image.
            render->drawMipmaps(context, T, nullptr, kDownSampleFunction, false);
        }
        // Puts the pass back to 0 and closes this map's tag. The skip for a missing texture
        // happens before beginTag, so the pairs stay balanced.
        context->selectSceneTargets(23);
        context->setPass(0);
        context->endTag();
    }
}
