// The spot and point shadows' own parts: registration with the shadow
// system and their map sets, which the system's pools create as well.
#include "engine/light/sShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawResource.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sShader2.h"

#include <cmath>

namespace {

constexpr uint32_t kDepthFormat = 14, kVarianceFormat = 12, kDepthStencilFormat = 15;

// Variance maps keep a chain of halvings down to 8 texels.
uint32_t varianceLevels(uint32_t size) {
    uint32_t levels = 1;
    for (uint32_t s = size; s > 8; s >>= 1) ++levels;
    return levels;
}

constexpr float kNear = 16.0f;
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kDepthCaster = 0x541BA62Au, kVarianceCaster = 0x0E1AF62Bu;

// A target in any state but new or active is let go.
void dropDeadTarget(uShadow& s) {
    if (!s.mpTargetLight) return;
    const uint32_t st = s.mpTargetLight->getBeFlag();
    if (st != cUnit::BE_NEW && st != cUnit::BE_ACTIVE) s.mpTargetLight = nullptr;
}

// The light's range box, when it limits its range.
template <class T>
void takeLightVolume(T& s, uLight* light) {
    obb box;
    if (light && light->getRangeOBB(&box)) {
        s.mLimitRange = light->isLimitRange() ? 1 : 0;
        s.setLightRange(box);
    } else {
        s.mLimitRange = 0;
    }
}

float reciprocalOrZero(float v) {
    const float r = v != 0.0f ? 1.0f / v : 0.0f;
    return std::isfinite(r) ? r : 0.0f;
}

// Block 557: the light's position, 1 / range, and the direction.
void writeLightBlock(cDraw* draw, const vector3& pos, float range, const vector3& dir) {
    if (auto* b = static_cast<float*>(draw->writeBlock(uShadow::kLightDirBlock))) {
        b[0] = pos.x;
        b[1] = pos.y;
        b[2] = pos.z;
        b[3] = reciprocalOrZero(range);
        b[5] = dir.x;
        b[6] = dir.y;
        b[7] = dir.z;
    }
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

// ---- the spot shadow's light ----

void uSpotShadow::moveAfter() {
    dropDeadTarget(*this);
    if (mTargetLightEnable && mpTargetLight && mpTargetLight->isKindOf(&uSpotLight::DTI)) {
        auto* light = static_cast<uSpotLight*>(mpTargetLight);
        mLightPos = {light->mWorldPos.x, light->mWorldPos.y, light->mWorldPos.z, 0.0f};
        mLightDir = {light->mWorldDir.x, light->mWorldDir.y, light->mWorldDir.z, 0.0f};
        mLightCone = light->mCone;
        mLightSpread = light->mSpread;
        mShadowViewDistance = light->mEnd;
        takeLightVolume(*this, light);
    }
}

void uSpotShadow::getShadowSphere(sphere* out) {
    if (!out) return;
    const float r = mShadowViewDistance, h = r * 0.5f;
    const float t = std::tan(mLightCone * 0.5f * kDegrees);
    *out = {{mLightPos.x + mLightDir.x * h, mLightPos.y + mLightDir.y * h, mLightPos.z + mLightDir.z * h},
            r * std::sqrt(t * t + 0.25f)};
}

bool uSpotShadow::getVolumeOBB(obb* out) {
    if (!mLimitRange || !out) return false;
    *out = mRangeOBB;
    out->extent.w = 0.0f;
    return true;
}

bool uSpotShadow::lightCamera(matrix44& view, matrix44& proj) const {
    const float len2 = mLightDir.x * mLightDir.x + mLightDir.y * mLightDir.y + mLightDir.z * mLightDir.z;
    // A range inside the near plane, a cone that is no cone, or no
    // direction has no finite camera.
    if (!(mShadowViewDistance > kNear) || !std::isfinite(mShadowViewDistance)) return false;
    if (!(mLightCone > 0.0f && mLightCone < 180.0f)) return false;
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return false;
    const vector3 target = {mLightPos.x + mLightDir.x, mLightPos.y + mLightDir.y, mLightPos.z + mLightDir.z, 0.0f};
    const float inv = 1.0f / std::sqrt(len2);
    const vector3 up = std::fabs(mLightDir.y * inv) > 0.9999f ? vector3{0, 0, 1, 0} : vector3{0, 1, 0, 0};
    view.setLookAtRH(mLightPos, target, up);
    proj.setPerspectiveFovRH(kNear, mShadowViewDistance, mLightCone * kDegrees, 1.0f);
    return true;
}

void uSpotShadow::setCasterStates(cDraw* draw) {
    if (!draw) return;
    uShadow::setCasterStates(draw);
    writeLightBlock(draw, mLightPos, mShadowViewDistance, mLightDir);
    draw->selectDefault(kCasterSlot, shaderIndex(mShadowMapType == 1 ? kVarianceCaster : kDepthCaster));
}

void uSpotShadow::renderShadowMap(cDraw* draw) {
    if (!draw || !mpDepthMap || !mDrawEnable) return;
    matrix44 view, proj;
    if (!lightCamera(view, proj)) return;
    const int32_t size = int32_t(mMapSize);
    renderCasters(draw, mpDepthMap, view, proj, {0, 0, size, size}, nullptr);
    finishShadowMap(draw);
}

// ---- the point shadow's light ----

void uPointShadow::moveAfter() {
    dropDeadTarget(*this);
    if (mTargetLightEnable && mpTargetLight && mpTargetLight->isKindOf(&uPointLight::DTI)) {
        auto* light = static_cast<uPointLight*>(mpTargetLight);
        mLightPos = {light->mWorldPos.x, light->mWorldPos.y, light->mWorldPos.z, 0.0f};
        mShadowViewDistance = light->mEnd;
        takeLightVolume(*this, light);
    }
}

void uPointShadow::getShadowSphere(sphere* out) {
    if (out) *out = {{mLightPos.x, mLightPos.y, mLightPos.z}, mShadowViewDistance};
}

bool uPointShadow::getVolumeOBB(obb* out) {
    if (!mLimitRange || !out) return false;
    *out = mRangeOBB;
    out->extent.w = 0.0f;
    return true;
}

cDrawRect uPointShadow::faceRect(uint32_t face, uint32_t size, bool inner) {
    const int32_t s = int32_t(size), x = int32_t(face % 3) * s, y = int32_t(face / 3) * s;
    const int32_t m = inner ? 8 : 0;
    return {x + m, y + m, x + s - m, y + s - m};
}

bool uPointShadow::faceCamera(uint32_t face, matrix44& view, matrix44& proj) const {
    static constexpr float kDir[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static constexpr float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    if (face > 5 || !(mShadowViewDistance > kNear) || !std::isfinite(mShadowViewDistance)) return false;
    const vector3 target = {mLightPos.x + kDir[face][0], mLightPos.y + kDir[face][1], mLightPos.z + kDir[face][2], 0};
    view.setLookAtLH(mLightPos, target, {kUp[face][0], kUp[face][1], kUp[face][2], 0});
    proj.setPerspectiveFovLH(kNear, mShadowViewDistance, 1.5707964f, 1.0f);
    return true;
}

// ---- the point shadow's margins ----

namespace {

// A texel coordinate a x S + b of the atlas.
struct AtlasPoint {
    int32_t ax, bx, ay, by;
    float x(float s) const { return float(ax) * s + float(bx); }
    float y(float s) const { return float(ay) * s + float(by); }
};

// Per face, the neighbours' texels copied into its left, right, top and
// bottom borders (source corners 0 and 1), ...
constexpr AtlasPoint kStripSource[6][4][2] = {
    {{{2, -16, 1, 8}, {2, -8, 2, -8}}, {{2, 8, 1, 8}, {2, 16, 2, -8}}, {{3, -16, 1, -8}, {3, -8, 0, 8}}, {{1, -8, 1, 8}, {1, -16, 2, -8}}},
    {{{3, -16, 1, 8}, {3, -8, 2, -8}}, {{1, 8, 1, 8}, {1, 16, 2, -8}}, {{2, 16, 0, 8}, {2, 8, 1, -8}}, {{0, 8, 2, -8}, {0, 16, 1, 8}}},
    {{{1, 8, 0, 16}, {2, -8, 0, 8}}, {{1, -8, 0, 8}, {0, 8, 0, 16}}, {{3, -8, 1, 16}, {2, 8, 1, 8}}, {{1, 8, 1, 8}, {2, -8, 1, 16}}},
    {{{2, -8, 1, -16}, {1, 8, 1, -8}}, {{0, 8, 1, -8}, {1, -8, 1, -16}}, {{1, 8, 2, -16}, {2, -8, 2, -8}}, {{3, -8, 2, -8}, {2, 8, 2, -16}}},
    {{{2, -16, 0, 8}, {2, -8, 1, -8}}, {{0, 8, 0, 8}, {0, 16, 1, -8}}, {{2, 8, 1, -16}, {3, -8, 1, -8}}, {{0, 8, 1, 8}, {1, -8, 1, 16}}},
    {{{1, -16, 0, 8}, {1, -8, 1, -8}}, {{1, 8, 0, 8}, {1, 16, 1, -8}}, {{3, -8, 0, 16}, {2, 8, 0, 8}}, {{1, -8, 2, -8}, {0, 8, 2, -16}}},
};
// ... and into its corner squares, top-left, top-right, bottom-left,
// bottom-right (the inner corner's source, then the outer one's).
constexpr AtlasPoint kCornerSource[6][4][2] = {
    {{{2, -8, 1, 8}, {2, -24, 1, 8}}, {{2, 8, 1, 8}, {2, 24, 1, 8}}, {{2, -8, 2, -9}, {2, -24, 2, -9}}, {{2, 8, 2, -9}, {2, 24, 2, -9}}},
    {{{3, -8, 1, 8}, {3, -24, 1, 8}}, {{1, 8, 1, 8}, {1, 24, 1, 8}}, {{3, -8, 2, -9}, {3, -24, 2, -9}}, {{1, 8, 2, -9}, {1, 24, 2, -9}}},
    {{{3, -9, 1, 8}, {3, -9, 1, 24}}, {{2, 8, 1, 8}, {2, 8, 1, 24}}, {{1, 8, 1, 8}, {1, 8, 1, 24}}, {{2, -9, 1, 8}, {2, -9, 1, 24}}},
    {{{1, 8, 2, -8}, {1, 8, 2, -24}}, {{2, -9, 2, -8}, {2, -9, 2, -24}}, {{3, -9, 2, -8}, {3, -9, 2, -24}}, {{2, 8, 2, -8}, {2, 8, 2, -24}}},
    {{{2, -8, 0, 8}, {2, -24, 0, 8}}, {{0, 8, 0, 8}, {0, 24, 0, 8}}, {{2, -8, 1, -9}, {2, -24, 1, -9}}, {{0, 8, 1, -9}, {0, 24, 1, -9}}},
    {{{1, -8, 0, 8}, {1, -24, 0, 8}}, {{1, 8, 0, 8}, {1, 24, 0, 8}}, {{1, -8, 1, -9}, {1, -24, 1, -9}}, {{1, 8, 1, -9}, {1, 24, 1, -9}}},
};

} // namespace

void uPointShadow::marginFillVertices(uint32_t size, float* out) {
    if (!out) return;
    const float s = float(size), w = 3.0f * s, h = 2.0f * s;
    auto put = [&](float x, float y, float sx, float sy) {
        *out++ = 2.0f * x / w - 1.0f;
        *out++ = 1.0f - 2.0f * y / h;
        *out++ = sx / w;
        *out++ = sy / h;
    };
    // Six vertices of a rectangle (x0, y0)-(x1, y1), each with its source.
    auto quad = [&](const float* d, const float (*src)[2]) {
        const float xs[6] = {d[0], d[2], d[0], d[2], d[0], d[2]};
        const float ys[6] = {d[1], d[1], d[3], d[1], d[3], d[3]};
        for (int i = 0; i < 6; ++i) put(xs[i], ys[i], src[i][0], src[i][1]);
    };
    for (uint32_t face = 0; face < 6; ++face) {
        const float X = float(face % 3) * s, Y = float(face / 3) * s;
        const float strips[4][4] = {{X, Y + 8, X + 8, Y + s - 8},
                                    {X + s - 8, Y + 8, X + s, Y + s - 8},
                                    {X + 8, Y, X + s - 8, Y + 8},
                                    {X + 8, Y + s - 8, X + s - 8, Y + s}};
        for (int k = 0; k < 4; ++k) {
            const AtlasPoint& a = kStripSource[face][k][0];
            const AtlasPoint& b = kStripSource[face][k][1];
            const float sx0 = a.x(s), sy0 = a.y(s), sx1 = b.x(s), sy1 = b.y(s);
            // A strip whose source runs the other way round is turned.
            const bool straight = std::fabs(strips[k][2] - strips[k][0]) == std::fabs(sx1 - sx0);
            const float c10[2] = {straight ? sx1 : sx0, straight ? sy0 : sy1};
            const float c01[2] = {straight ? sx0 : sx1, straight ? sy1 : sy0};
            const float src[6][2] = {{sx0, sy0}, {c10[0], c10[1]}, {c01[0], c01[1]},
                                     {c10[0], c10[1]}, {c01[0], c01[1]}, {sx1, sy1}};
            quad(strips[k], src);
        }
        const float corners[4][4] = {{X + 8, Y + 8, X, Y},
                                     {X + s - 8, Y + 8, X + s, Y},
                                     {X + 8, Y + s - 8, X, Y + s},
                                     {X + s - 8, Y + s - 8, X + s, Y + s}};
        for (int k = 0; k < 4; ++k) {
            const AtlasPoint& p = kCornerSource[face][k][0];
            const AtlasPoint& q = kCornerSource[face][k][1];
            const float px = p.x(s), py = p.y(s), qx = q.x(s), qy = q.y(s);
            const float mx = (px + qx) * 0.5f, my = (py + qy) * 0.5f;
            const float src[6][2] = {{px, py}, {mx, my}, {mx, my}, {mx, my}, {mx, my}, {qx, qy}};
            quad(corners[k], src);
        }
    }
}
