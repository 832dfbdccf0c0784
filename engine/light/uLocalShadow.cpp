// The spot and point shadows' own parts: registration with the shadow
// system and their map sets, which the system's pools create as well.
#include "engine/light/sShadow.h"
#include "engine/light/uShadow.h"
#include "engine/render/nDrawResource.h"
#include "engine/render/nDrawTexture.h"

namespace {

constexpr uint32_t kDepthFormat = 14, kVarianceFormat = 12, kDepthStencilFormat = 15;

// Variance maps keep a chain of halvings down to 8 texels.
uint32_t varianceLevels(uint32_t size) {
    uint32_t levels = 1;
    for (uint32_t s = size; s > 8; s >>= 1) ++levels;
    return levels;
}

void clearMaps(nDraw::Texture** depth, nDraw::Texture** temp, nDraw::Texture** depthStencil) {
    for (nDraw::Texture** t : {depth, temp, depthStencil})
        if (t) *t = nullptr;
}

} // namespace

uSpotShadow::uSpotShadow() {
    mShadowKind = 3;
    mPCFType = 1;
    if (sShadow* s = IShadow()) s->addNode(this);
}

uSpotShadow::~uSpotShadow() {
    if (sShadow* s = IShadow()) s->removeNode(this);
}

void uSpotShadow::createMapSet(uint32_t type, uint32_t size, nDraw::Texture** depth, nDraw::Texture** temp,
                               nDraw::Texture** depthStencil) {
    clearMaps(depth, temp, depthStencil);
    if (!size) return;
    using T = nDraw::Texture;
    const bool variance = type == 1;
    const char* group = uSpotShadow::DTI.getName();
    if (depth)
        *depth = T::createEx(size, size, variance ? varianceLevels(size) : 1u, 1, variance ? kVarianceFormat : kDepthFormat,
                             nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    if (temp && variance)
        *temp = T::createShared(group, "TempTexture", size, size, 1, 1, kVarianceFormat,
                                nDraw::Buffer::USAGE_RENDERTARGET, 0);
    if (depthStencil)
        *depthStencil = T::createShared(group, "DepthStencil", size, size, 1, 1, kDepthStencilFormat,
                                        nDraw::Buffer::USAGE_DEPTHSTENCIL, 0);
}

void uSpotShadow::createTargets() {
    if (!mStarted || mStandBy || mManagedType == 2) return;
    createMapSet(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthStencil);
}

uPointShadow::uPointShadow() {
    mShadowKind = 4;
    mMapSize = 512;
    mShadowMapType = 1;
    mPCFType = 1;
    computeBlurWeights();
    if (sShadow* s = IShadow()) s->addNode(this);
}

uPointShadow::~uPointShadow() {
    if (sShadow* s = IShadow()) s->removeNode(this);
}

void uPointShadow::createMapSet(uint32_t type, uint32_t size, nDraw::Texture** depth, nDraw::Texture** temp,
                                nDraw::Texture** depthStencil) {
    clearMaps(depth, temp, depthStencil);
    if (!size) return;
    using T = nDraw::Texture;
    const uint32_t format = type == 1 ? kVarianceFormat : kDepthFormat;
    const char* group = uPointShadow::DTI.getName();
    if (depth)
        *depth = T::createEx(3 * size, 2 * size, 1, 1, format, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    if (temp)
        *temp = T::createShared(group, "TempTexture", 3 * size, 2 * size, 1, 1, format,
                                nDraw::Buffer::USAGE_RENDERTARGET, 0);
    if (depthStencil)
        *depthStencil = T::createShared(group, "DepthStencil", 3 * size, 2 * size, 1, 1, kDepthStencilFormat,
                                        nDraw::Buffer::USAGE_DEPTHSTENCIL, 0);
}

void uPointShadow::createTargets() {
    if (!mStarted || mStandBy || mManagedType == 2) return;
    createMapSet(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthStencil);
}
