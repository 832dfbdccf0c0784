// The spot and point shadows' own parts: registration with the shadow
// system and their map sets, which the system's pools create as well.
#include "engine/light/ShadowMath.h"
#include "engine/light/sShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawResource.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sShader2.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kDepthFormat = 14, kVarianceFormat = 12, kDepthStencilFormat = 15;

// Variance maps keep a chain of halvings down to 8 texels.
uint32_t varianceLevels(uint32_t size) {
    // Counts the full size and each halving until 8 is reached: 512 gives 512, 256, 128, 64, 32,
    // 16 and 8, so 7 levels. A size of 8 or less gives 1.
    uint32_t levels = 1;
    for (uint32_t s = size; s > 8; s >>= 1) ++levels;
    return levels;
}

// Near plane of the spot camera and of the point shadow's six. Both camera builders refuse a range
// that is not greater, because the far plane must lie beyond the near one.
constexpr float kNear = 16.0f;
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kDepthCaster = 0x541BA62Au, kVarianceCaster = 0x0E1AF62Bu;
// P3 of the spot and point receivers.
constexpr uint32_t kLocalReceive = 0x5BFC85C4u;
// The point receivers' cube filter.
constexpr uint32_t kCubeFilter = 0x5BE;

// A target in any state but new or active is let go.
void dropDeadTarget(uShadow& s) {
    // Both moveAfter methods run this before they read the light. The flag is read through the
    // pointer itself, so the light must still exist in memory here.
    if (!s.mpTargetLight) return;
    const uint32_t st = s.mpTargetLight->getBeFlag();
    if (st != cUnit::BE_NEW && st != cUnit::BE_ACTIVE) s.mpTargetLight = nullptr;
}

// The light's range box, when it limits its range.
template <class T>
void takeLightVolume(T& s, uLight* light) {
    // Without a light or a box only the flag is cleared and the last box is not replaced, so
    // readers must test mLimitRange first, as getVolumeOBB does. A light with a box that does not
    // limit its range still passes the box on.
    obb box;
    if (light && light->getRangeOBB(&box)) {
        s.mLimitRange = light->isLimitRange() ? 1 : 0;
        s.setLightRange(box);
    } else {
        s.mLimitRange = 0;
    }
}

float reciprocalOrZero(float v) {
    // The finite test catches what the zero test lets through: 1e-40 is not zero, but its
    // reciprocal overflows a float to infinity, and a NaN stays NaN. Both come out as 0.
    const float r = v != 0.0f ? 1.0f / v : 0.0f;
    return std::isfinite(r) ? r : 0.0f;
}

// Block 557: the light's position, 1 / range, and the direction.
void writeLightBlock(cDraw* draw, const vector3& pos, float range, const vector3& dir) {
    // b[4] is left out on purpose of layout: it is the float that uPointShadow::setShadowStates
    // fills with mShadowDistanceBias in the same block.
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
    // Done before createMapSet tests the size, so a size of 0 leaves the caller with null pointers
    // and not stale ones. An argument is null when the caller does not want that map.
    for (nDraw::Texture** t : {depth, temp, depthStencil})
        if (t) *t = nullptr;
}

} // namespace

uSpotShadow::uSpotShadow() {
    mShadowKind = 3;
    mPCFType = 1;
    // IShadow can return null, and the shadow then exists without being registered. The destructor
    // makes the same test again, as the system may be gone by then.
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
    // Type 1 is the variance map. It alone gets the chain of levels and a temp map; for any other
    // type the caller's temp pointer stays null.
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
    // An early return leaves the three map pointers as they are. A shadow with mManagedType 2
    // creates no set of its own here.
    if (!mStarted || mStandBy || mManagedType == 2) return;
    createMapSet(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthStencil);
}

uPointShadow::uPointShadow() {
    mShadowKind = 4;
    // The size of one cube face, not of the whole map: createMapSet turns 512 into an atlas of
    // 1536 x 1024.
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
    // The six faces lie in one texture, three across and two down, in the cells that faceRect
    // computes. There is a single level for both map types.
    if (depth)
        *depth = T::createEx(3 * size, 2 * size, 1, 1, format, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    // Unlike the spot's, this is made for every type and in the depth map's own format, because
    // fillMargins copies the whole atlas into it and reads it back.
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
    // The kind test makes the downcast valid. Without a usable spot light, the position,
    // direction, cone, range and range box flag keep their last values.
    if (mTargetLightEnable && mpTargetLight && mpTargetLight->isKindOf(&uSpotLight::DTI)) {
        auto* light = static_cast<uSpotLight*>(mpTargetLight);
        // Computed here, not read from the light's mWorldPos/mWorldDir: on a
        // parallel line the light's moveAfter may be writing them meanwhile.
        vector3 pos, dir;
        light->worldPlacement(&pos, &dir);
        mLightPos = {pos.x, pos.y, pos.z, 0.0f};
        mLightDir = {dir.x, dir.y, dir.z, 0.0f};
        mLightCone = light->mCone;
        mLightSpread = light->mSpread;
        mShadowViewDistance = light->mEnd;
        takeLightVolume(*this, light);
    }
    // A singular light keeps the last shape (its camera renders nothing).
    matrix44 view, proj;
    // The camera is built only as a validity test and its matrices are dropped. Success means the
    // direction has a finite length above zero, so the divisions by n below are sound.
    if (mManagedType && lightCamera(view, proj)) {
        const float n = std::sqrt(mLightDir.x * mLightDir.x + mLightDir.y * mLightDir.y + mLightDir.z * mLightDir.z);
        mVolumeShape.build(mLightPos, {mLightDir.x / n, mLightDir.y / n, mLightDir.z / n, 0.0f}, mLightCone,
                           mShadowViewDistance);
        mHasVolumeShape = true;
    }
}

bool uSpotShadow::getVolumeShape(cLightShape** out) {
    // On success the caller gets a pointer to the shadow's own member, not a copy, so it must not
    // outlive the shadow. On failure the caller's pointer is not touched.
    if (!mManagedType || !mHasVolumeShape || !out) return false;
    *out = &mVolumeShape;
    return true;
}

void uSpotShadow::getShadowSphere(sphere* out) {
    if (!out) return;
    // The centre lies halfway down the cone, and the radius reaches the rim of its base: half the
    // height is r / 2 and the base radius r * t. A range of 1000 and a cone of 90 degrees give t =
    // 1 and a radius of about 1118, while the apex is only 500 away. This takes mLightDir as a
    // unit vector.
    const float r = mShadowViewDistance, h = r * 0.5f;
    const float t = std::tan(mLightCone * 0.5f * kDegrees);
    *out = {{mLightPos.x + mLightDir.x * h, mLightPos.y + mLightDir.y * h, mLightPos.z + mLightDir.z * h},
            r * std::sqrt(t * t + 0.25f)};
}

bool uSpotShadow::getVolumeOBB(obb* out) {
    if (!mLimitRange || !out) return false;
    *out = mRangeOBB;
    // Clears w in the caller's copy only; the stored box keeps its value.
    out->extent.w = 0.0f;
    return true;
}

bool uSpotShadow::lightCamera(matrix44& view, matrix44& proj) const {
    // All checks come before the matrices are written, so a refusal leaves view and proj untouched
    // and callers must not use them. The negated comparisons also refuse NaN, which would slip
    // through a plain "less or equal" test.
    const float len2 = mLightDir.x * mLightDir.x + mLightDir.y * mLightDir.y + mLightDir.z * mLightDir.z;
    // A range inside the near plane, a cone that is no cone, or no
    // direction has no finite camera.
    if (!(mShadowViewDistance > kNear) || !std::isfinite(mShadowViewDistance)) return false;
    if (!(mLightCone > 0.0f && mLightCone < 180.0f)) return false;
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return false;
    const vector3 target = {mLightPos.x + mLightDir.x, mLightPos.y + mLightDir.y, mLightPos.z + mLightDir.z, 0.0f};
    const float inv = 1.0f / std::sqrt(len2);
    // A direction almost along Y, within about 0.8 degrees, would be parallel to the usual up
    // vector and leave the view without a side axis. Z is up in that case, as for a light pointing
    // straight down.
    const vector3 up = std::fabs(mLightDir.y * inv) > 0.9999f ? vector3{0, 0, 1, 0} : vector3{0, 1, 0, 0};
    view.setLookAtRH(mLightPos, target, up);
    // The full cone angle is the field of view, and the aspect is 1 because the map is square.
    proj.setPerspectiveFovRH(kNear, mShadowViewDistance, mLightCone * kDegrees, 1.0f);
    return true;
}

void uSpotShadow::setCasterStates(cDraw* draw) {
    if (!draw) return;
    uShadow::setCasterStates(draw);
    writeLightBlock(draw, mLightPos, mShadowViewDistance, mLightDir);
    draw->selectDefault(kCasterSlot, shaderIndex(mShadowMapType == 1 ? kVarianceCaster : kDepthCaster));
}

namespace {
// Turns a handle into its shader index and hands it on. No comparison with the current selection
// is made here.
void selectIfNew(cDraw* draw, uint32_t param, uint32_t handle) { draw->selectDefault(param, shaderIndex(handle)); }

// P4: whether the shadow is mapped to its light and whether it is managed.
uint32_t receiveP4(const uShadow& s, uint32_t unmappedManaged, uint32_t unmappedOwn) {
    // A shadow mapped to its light ignores the two handles passed in; they are the caller's choice
    // for the unmapped case, managed and not managed.
    if (s.mMappedToLight) return s.mManagedType ? 0x153225A4u : 0x000005A3u;
    return s.mManagedType ? unmappedManaged : unmappedOwn;
}
} // namespace

void uSpotShadow::setShadowStates(cDraw* draw) {
    if (!draw) return;
    setKindStates(draw);
    matrix44 view, proj;
    // A failed camera does not end the method: the remaining constants and shaders are still set,
    // but the matrix and the range frustum are skipped and no map is bound at the end.
    const bool ok = lightCamera(view, proj);
    const float r = mShadowViewDistance;
    if (ok) setShadowRangeFrustum(draw, view, proj, r);
    if (auto* b = static_cast<float*>(draw->writeBlock(kReceiverBlock))) {
        // Comes first so that the spot's own values below stand wherever both write the same
        // float.
        writeReceiverConstants(b);
        b[0] = b[1] = b[2] = r;
        b[3] = reciprocalOrZero(r);
        if (ok) {
            // Applied left to right: world to view, to clip space, then to map coordinates. The 64
            // bytes fill b[4] to b[19].
            const matrix44 m = view * proj * shadowmath::mapTransform(0, 1);
            std::memcpy(b + 4, &m.m[0][0], 64);
        }
        b[52] = 0.8f * r;
        b[53] = r;
        b[54] = std::cos((mLightCone - mLightSpread) * 0.5f * kDegrees);
        b[55] = std::cos(mLightCone * 0.5f * kDegrees);
        b[68] = b[71] = 0.0f;
        b[72] = mShadowAttn;
    }
    writeLightBlock(draw, mLightPos, r, mLightDir);
    static constexpr uint32_t kPcf[3] = {0xD48BA5B0u, 0x8121B5B3u, 0x3913D5B6u};
    if (mShadowMapType == 1) {
        // Cosines of the inner and outer half angles. A cone of 60 with a spread of 20 gives 20
        // and 30 degrees, so about 0.940 and 0.866; the inner cosine is the larger one.
        selectIfNew(draw, kReceiveParams[0], 0x984525D6u);
        selectIfNew(draw, kReceiveParams[1], 0x828365D7u);
        selectIfNew(draw, kReceiveParams[4], 0x1D5CC5B9u);
    } else {
        selectIfNew(draw, kReceiveParams[0], 0x000005C6u);
        selectIfNew(draw, kReceiveParams[1], 0x000005C7u);
        // The test keeps the index inside the three entries; a type of 3 or more takes the fixed
        // handle instead.
        selectIfNew(draw, kReceiveParams[4], mPCFType < 3 ? kPcf[mPCFType] : 0x000005AEu);
    }
    selectIfNew(draw, kReceiveParams[2], kLocalReceive);
    selectIfNew(draw, kReceiveParams[3], receiveP4(*this, 0x0163F5A9u, 0x6C4F15A8u));
    // Binding null when the camera fails or drawing is off keeps a map left by an earlier shadow
    // from being sampled with these constants.
    bindTexture(draw, shobj::kShadowMapTexture, ok && mDrawEnable ? mpDepthMap : nullptr);
}

void uSpotShadow::postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect) {
    // The base step must come first, since the smaller levels are made from the map it leaves
    // behind.
    uShadow::postProcessMap(draw, map, rect);
    buildMipChain(draw, map, nullptr, kDownSampleTechnique);
}

void uSpotShadow::renderShadowMap(cDraw* draw) {
    if (!draw) return;
    // The query comes before the tests for a map and for drawing, so a managed shadow is still
    // queried while it has no map or is switched off.
    if (sShadow* system = IShadow(); system && mManagedType) system->drawOcclusionQuery(draw, this);
    if (!mpDepthMap || !mDrawEnable) return;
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
        const vector3 pos = light->worldPosition();   // as the spot's
        mLightPos = {pos.x, pos.y, pos.z, 0.0f};
        mShadowViewDistance = light->mEnd;
        takeLightVolume(*this, light);
    }
    // The shape needs only a positive, finite range. A range of 10 builds one here, although
    // faceCamera refuses it for not passing the near plane at 16.
    if (mManagedType && mShadowViewDistance > 0.0f && std::isfinite(mShadowViewDistance)) {
        mVolumeShape.build(mLightPos, mShadowViewDistance);
        mHasVolumeShape = true;
    }
}

bool uPointShadow::getVolumeShape(cLightShape** out) {
    if (!mManagedType || !mHasVolumeShape || !out) return false;
    *out = &mVolumeShape;
    return true;
}

void uPointShadow::getShadowSphere(sphere* out) {
    // The light reaches equally far in all directions, so its position and range are the sphere
    // itself.
    if (out) *out = {{mLightPos.x, mLightPos.y, mLightPos.z}, mShadowViewDistance};
}

bool uPointShadow::getVolumeOBB(obb* out) {
    if (!mLimitRange || !out) return false;
    *out = mRangeOBB;
    out->extent.w = 0.0f;
    return true;
}

cDrawRect uPointShadow::faceRect(uint32_t face, uint32_t size, bool inner) {
    // Faces run left to right, then down. With a size of 512, face 4 has column 1 and row 1, so
    // its cell is (512, 512)-(1024, 1024) and its inner part (520, 520)-(1016, 1016). The 8 texels
    // around it are the margin that fillMargins fills.
    const int32_t s = int32_t(size), x = int32_t(face % 3) * s, y = int32_t(face / 3) * s;
    const int32_t m = inner ? 8 : 0;
    return {x + m, y + m, x + s - m, y + s - m};
}

bool uPointShadow::faceCamera(uint32_t face, matrix44& view, matrix44& proj) const {
    // The faces are +X, -X, +Y, -Y, +Z and -Z. The Y faces need a Z up vector, as Y would be
    // parallel to their view direction. The margin source tables are tied to this order and
    // orientation, so a change here must be made there too.
    static constexpr float kDir[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static constexpr float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    if (face > 5 || !(mShadowViewDistance > kNear) || !std::isfinite(mShadowViewDistance)) return false;
    const vector3 target = {mLightPos.x + kDir[face][0], mLightPos.y + kDir[face][1], mLightPos.z + kDir[face][2], 0};
    view.setLookAtLH(mLightPos, target, {kUp[face][0], kUp[face][1], kUp[face][2], 0});
    // A right angle with aspect 1 makes the six views meet edge to edge and cover every direction
    // once.
    proj.setPerspectiveFovLH(kNear, mShadowViewDistance, 1.5707964f, 1.0f);
    return true;
}

void uPointShadow::setCasterStates(cDraw* draw) {
    if (!draw) return;
    uShadow::setCasterStates(draw);
    writeLightBlock(draw, mLightPos, mShadowViewDistance, {0, 0, 0, 0});
    // Selected for both map types, unlike the spot's, which chooses by mShadowMapType. The
    // direction written above is zero because a point light has none.
    draw->selectDefault(kCasterSlot, shaderIndex(kVarianceCaster));
}

void uPointShadow::renderShadowMap(cDraw* draw) {
    if (!draw) return;
    if (sShadow* system = IShadow(); system && mManagedType) system->drawOcclusionQuery(draw, this);
    if (!mpDepthMap || !mDrawEnable) return;
    // Taken from the map in use and not from mMapSize, so the face cells fit the texture that is
    // really bound.
    const uint32_t size = mpDepthMap->getWidth() / 3;
    matrix44 view, proj;
    for (uint32_t face = 0; face < 6; ++face) {
        // The range is the same for all faces, so this fails on the first face or not at all and
        // cannot leave the atlas half drawn.
        if (!faceCamera(face, view, proj)) return;
        renderCasters(draw, mpDepthMap, view, proj, faceRect(face, size, true), nullptr);
    }
    // The margins are copied from neighbouring faces, so all six must be drawn before this. The
    // blur follows, since its samples near a face's edge reach into the margins.
    fillMargins(draw);
    if (mShadowMapType == 1) blurCube(draw);
    finishShadowMap(draw);
}

namespace {
constexpr uint32_t kCopySource = 741;

// Quads and lists that replace their target's texels.
void replaceStates(cDraw* draw) {
    draw->setBlendState(static_cast<const nDraw::BlendState*>(draw->entry(shobj::kBlendOpaque).mpValue));
    draw->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(draw->entry(shobj::kDepthNone).mpValue),
                               0);
    draw->setRasterizerState(static_cast<const nDraw::RasterizerState*>(draw->entry(shobj::kRasterQuad).mpValue));
}
} // namespace

void uPointShadow::fillMargins(cDraw* draw) {
    // The temp map is required because a texture cannot be read while it is drawn to. The atlas is
    // copied there whole, then the margins are drawn back from the copy.
    if (!draw || !mpDepthMap || !mpTempMap) return;
    const int32_t w = int32_t(mpDepthMap->getWidth()), h = int32_t(mpDepthMap->getHeight());
    const uint32_t s = uint32_t(w) / 3;
    if (!s) return;
    draw->selectSceneTargets(0);
    draw->setPass(0, kReceivePassMode);
    draw->beginTag(mShadowGroup ? 512u : 8u, "ShadowFillMargin");
    draw->selectSceneTargets(21);
    draw->setPass(21, kTargetPassMode);
    // If the push fails nothing is drawn and nothing is popped, but the tag opened above is still
    // ended.
    if (draw->pushState(false)) {
        draw->setTechnique(shobj::kSystemTechnique, 0);
        replaceStates(draw);
        const rect whole{0, 0, w, h};
        const ::size mapSize{w, h};
        setScissor(draw, {0, 0, w, h});
        draw->setRenderTargets(mpTempMap->getRenderTargetView(0), nullptr, 0, 0, 0);
        bindTexture(draw, kCopySource, mpDepthMap);
        sRender::drawScreenQuadEx(draw, whole, whole, mapSize, 0x00FFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
        // Setting the depth map as target first releases the temp map, which can then be bound as
        // the source.
        draw->setRenderTargets(mpDepthMap->getRenderTargetView(0), nullptr, 0, 0, 0);
        bindTexture(draw, kCopySource, mpTempMap);
        // The vertices are in clip space of the whole atlas, so the viewport must span all of it
        // and not one face.
        draw->setViewport({0, 0, w, h});
        draw->setStreamFormat(0, shobj::kScreenQuadFormat);
        draw->setTopology(cDraw::TOPO_TRIANGLES);
        draw->beginDraw();
        // A vertex is 4 floats, hence 16 bytes. Six faces with 4 strips and 4 corners of 6
        // vertices each make 288 vertices, and the buffer must hold them all.
        if (auto* v = static_cast<float*>(draw->addPrimitive(kMarginVertices, 16))) marginFillVertices(s, v);
        draw->endDraw();
        draw->popState(false);
    }
    draw->endTag();
}

void uPointShadow::blurCube(cDraw* draw) {
    if (!draw || !mpDepthMap || !mpTempMap) return;
    const int32_t w = int32_t(mpDepthMap->getWidth()), h = int32_t(mpDepthMap->getHeight());
    const uint32_t s = uint32_t(w) / 3;
    if (!s) return;
    draw->selectSceneTargets(0);
    draw->setPass(0, kReceivePassMode);
    draw->beginTag(mShadowGroup ? 512u : 8u, "ShadowCubeBlur");
    draw->selectSceneTargets(21);
    draw->setPass(21, kTargetPassMode);
    if (draw->pushState(false)) {
        draw->setTechnique(kBlurTechnique, 0);
        replaceStates(draw);
        const ::size mapSize{w, h};
        // The first pass goes from the depth map to the temp map and the second back again, so the
        // result ends in mpDepthMap, where the receivers read it.
        for (int pass = 0; pass < 2; ++pass) {
            nDraw::Texture* target = pass ? mpDepthMap : mpTempMap;
            nDraw::Texture* source = pass ? mpTempMap : mpDepthMap;
            draw->setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
            bindTexture(draw, kBlurSource, source);
            draw->selectDefault(kBlurSlot, shaderIndex(pass ? kBlurSecond : kBlurFirst));
            for (uint32_t face = 0; face < 6; ++face) {
                const float col = float(face % 3), row = float(face / 3);
                // The cell's bounds in texture coordinates: face 4 gets (1/3, 1/2) to (2/3, 1).
                const float lo[2] = {col / 3.0f, row / 2.0f}, hi[2] = {(col + 1.0f) / 3.0f, (row + 1.0f) / 2.0f};
                setBlurStates(draw, 3 * s, lo, hi);
                const cDrawRect cell = faceRect(face, s, false);
                // The whole cell is drawn, margin included, so the border texels are blurred like
                // the face they belong to. The scissor keeps each pass out of the neighbouring
                // cells.
                setScissor(draw, cell);
                const rect r{cell.left, cell.top, cell.right, cell.bottom};
                sRender::drawScreenQuadEx(draw, r, r, mapSize, 0x00FFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
            }
        }
        draw->popState(false);
    }
    draw->endTag();
}

void uPointShadow::setShadowStates(cDraw* draw) {
    if (!draw) return;
    setKindStates(draw);
    selectIfNew(draw, kReceiveParams[0], 0x5BC7B5D8u);
    selectIfNew(draw, kReceiveParams[1], 0x5F1F15D8u);
    selectIfNew(draw, kReceiveParams[2], kLocalReceive);
    selectIfNew(draw, kReceiveParams[3], receiveP4(*this, 0x981775A7u, 0x4738D5A6u));
    if (mShadowMapType == 1) {
        selectIfNew(draw, kCubeFilter, 0x381D35C2u);
    } else {
        for (uint32_t p : {0x5B0u, 0x5B3u, 0x5B6u}) selectIfNew(draw, p, p);
        static constexpr uint32_t kFilters[3] = {0x531D25BFu, 0x06B735C0u, 0xBE8555C1u};
        selectIfNew(draw, kCubeFilter, mPCFType < 3 ? kFilters[mPCFType] : 0xA55945AEu);
    }
    const float r = mShadowViewDistance;
    const float s = mpDepthMap ? float(mpDepthMap->getWidth() / 3) : 0.0f;
    if (auto* b = static_cast<float*>(draw->writeBlock(kReceiverBlock))) {
        writeReceiverConstants(b);
        b[0] = b[1] = b[2] = r;
        b[3] = reciprocalOrZero(r);
        b[52] = 0.8f * r;
        b[53] = r;
        // The margin and the inner face in texture coordinates; 0 without a map.
        b[58] = reciprocalOrZero(3.0f * s) * 8.0f;
        // With a face of 512, the margin is 8 / 1536 across and 8 / 1024 down, and the inner face
        // 496 / 1536 and 496 / 1024.
        b[59] = reciprocalOrZero(2.0f * s) * 8.0f;
        b[60] = reciprocalOrZero(3.0f * s) * (s - 16.0f);
        b[61] = reciprocalOrZero(2.0f * s) * (s - 16.0f);
        b[71] = 0.0f;
        b[72] = mShadowAttn;
    }
    // Written here and not through writeLightBlock, because the receivers need b[4] and no
    // direction is set.
    if (auto* b = static_cast<float*>(draw->writeBlock(kLightDirBlock))) {
        b[0] = mLightPos.x;
        b[1] = mLightPos.y;
        b[2] = mLightPos.z;
        b[3] = reciprocalOrZero(r);
        b[4] = mShadowDistanceBias;
    }
    // Only the units near the light receive: the cube around it.
    const bool ok = mShadowViewDistance > kNear && std::isfinite(mShadowViewDistance);
    if (ok) {
        const vector3& p = mLightPos;
        // Each plane holds a normal and a distance, and a point is inside when the sum is not
        // negative. For p.x = 100 and r = 50 the first pair keeps x from 50 to 150.
        const float planes[6][4] = {{1, 0, 0, r - p.x},  {-1, 0, 0, r + p.x}, {0, 1, 0, r - p.y},
                                    {0, -1, 0, r + p.y}, {0, 0, 1, r - p.z},  {0, 0, -1, r + p.z}};
        if (auto* b = static_cast<float*>(draw->writeBlock(shobj::kFrustum))) std::memcpy(b, planes, sizeof planes);
    }
    bindTexture(draw, shobj::kShadowMapTexture, ok && mDrawEnable ? mpDepthMap : nullptr);
}

// ---- the point shadow's margins ----

namespace {

// A texel coordinate a x S + b of the atlas.
struct AtlasPoint {
    // Storing a factor and an offset lets one table serve any face size: {2, -16} is 1008 for a
    // face of 512.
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
    // Maps atlas texels to clip space, with y turned over because rows count downwards: with a
    // face of 512, x = 768 becomes 0 and y = 0 becomes 1. The size must not be 0, as both lines
    // divide by it; fillMargins returns before that.
    auto put = [&](float x, float y, float sx, float sy) {
        *out++ = 2.0f * x / w - 1.0f;
        *out++ = 1.0f - 2.0f * y / h;
        *out++ = sx / w;
        *out++ = sy / h;
    };
    // Six vertices of a rectangle (x0, y0)-(x1, y1), each with its source.
    auto quad = [&](const float* d, const float (*src)[2]) {
        // The two triangles share the diagonal from top right to bottom left and wind in opposite
        // ways, so the raster state must not cull either side.
        const float xs[6] = {d[0], d[2], d[0], d[2], d[0], d[2]};
        const float ys[6] = {d[1], d[1], d[3], d[1], d[3], d[3]};
        for (int i = 0; i < 6; ++i) put(xs[i], ys[i], src[i][0], src[i][1]);
    };
    for (uint32_t face = 0; face < 6; ++face) {
        const float X = float(face % 3) * s, Y = float(face / 3) * s;
        // Left, right, top, bottom, in the order of kStripSource. Each strip stops 8 texels short
        // of the cell's corners, which are filled separately below.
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
            // For a turned strip, a step across the target moves down the source. The left strip
            // of face 2 is 8 wide while its source is 496 wide, so its x runs along the source's
            // y. Whole texel values are exact in a float, which makes the equality test above
            // reliable.
            const float c10[2] = {straight ? sx1 : sx0, straight ? sy0 : sy1};
            const float c01[2] = {straight ? sx0 : sx1, straight ? sy1 : sy0};
            const float src[6][2] = {{sx0, sy0}, {c10[0], c10[1]}, {c01[0], c01[1]},
                                     {c10[0], c10[1]}, {c01[0], c01[1]}, {sx1, sy1}};
            quad(strips[k], src);
        }
        // Each square is given from its inner corner to its outer one, so the first coordinate may
        // be the larger. The order must match kCornerSource.
        const float corners[4][4] = {{X + 8, Y + 8, X, Y},
                                     {X + s - 8, Y + 8, X + s, Y},
                                     {X + 8, Y + s - 8, X, Y + s},
                                     {X + s - 8, Y + s - 8, X + s, Y + s}};
        for (int k = 0; k < 4; ++k) {
            const AtlasPoint& p = kCornerSource[face][k][0];
            const AtlasPoint& q = kCornerSource[face][k][1];
            const float px = p.x(s), py = p.y(s), qx = q.x(s), qy = q.y(s);
            // The two remaining vertices share the midpoint, so the source runs along the diagonal
            // only. For the top left of face 0 at 512, the inner corner reads (1016, 520), the
            // outer (1000, 520) and the other two (1008, 520).
            const float mx = (px + qx) * 0.5f, my = (py + qy) * 0.5f;
            const float src[6][2] = {{px, py}, {mx, my}, {mx, my}, {mx, my}, {mx, my}, {qx, qy}};
            quad(corners[k], src);
        }
    }
}
