/*
 * Gives three kinds of shadow unit their light cameras, their map passes and the constants their
 * receivers read. In the move pass a unit may take its direction from an infinite light.
 * renderShadowMap then draws the casters into one depth map, with cascades stacked as square tiles
 * from top to bottom, and setShadowStates works out the same cameras again for a receiver's draw.
 * Both sides call one shared camera method per kind, so map and lookup agree as long as the
 * settings and the draw's camera are the same for both. When a camera cannot be built, receivers
 * get no map.
 */
#include "engine/light/uDirectionalShadow.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/ShadowMath.h"
#include "engine/light/uLight.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sShader2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uStableShadow, uShadow)
KX_IMPLEMENT_CLASS(uUniformShadow, uShadow)
KX_IMPLEMENT_CLASS(uLightSpaceShadow, uShadow)

namespace {

// Copies the sixteen floats row by row. A null pointer gives the identity, so callers can pass a
// draw's matrix pointers straight in without testing them first.
matrix44 matrixOf(const float* m) {
    matrix44 r;
    if (m) std::memcpy(&r.m[0][0], m, sizeof r.m);
    else r.setIdentity();
    return r;
}

// The target light's direction when it is an infinite light; a target in
// any state but new or active is let go.
void followTarget(uShadow& s, vector3& lightDir) {
    if (s.mpTargetLight) {
        // The state test runs whether or not following is switched on. A dead unit waits a limited
        // number of move passes before it is freed, so a pointer kept here beyond that would be
        // read after the light is gone.
        const uint32_t st = s.mpTargetLight->getBeFlag();
        if (st != cUnit::BE_NEW && st != cUnit::BE_ACTIVE) s.mpTargetLight = nullptr;
    }
    // The infinite light's mDir is the way its light travels (the lit
    // programs light along -mDir); the shadow's direction points back
    // towards the light.
    if (s.mTargetLightEnable && s.mpTargetLight && s.mpTargetLight->isKindOf(&uInfiniteLight::DTI)) {
        // A light travelling straight down, mDir (0, -1, 0), gives (0, 1, 0), which is also the
        // default mLightDir. The length is copied as it stands, so later code cannot count on a
        // unit vector.
        const vector3& d = static_cast<const uInfiniteLight*>(s.mpTargetLight)->mDir;
        lightDir = {-d.x, -d.y, -d.z, 0.0f};
    }
}

void select(cDraw* draw, uint32_t param, uint32_t handle) { draw->selectDefault(param, shaderIndex(handle)); }

// Types 0 to 2 index the table; a larger value, such as one from a bad property, falls back to one
// handle instead of reading past the end.
uint32_t pcfHandle(uint32_t type) { return type < 3 ? uStableShadow::kPcfHandles[type] : 0x000005AEu; }

// P1-P5 of the receive side; P5 of 0 stays as it is.
void selectReceive(cDraw* draw, uint32_t p1, uint32_t p2, uint32_t p4, uint32_t p5) {
    select(draw, uShadow::kReceiveParams[0], p1);
    select(draw, uShadow::kReceiveParams[1], p2);
    select(draw, uShadow::kReceiveParams[2], 0x000005C3u);
    select(draw, uShadow::kReceiveParams[3], p4);
    // The variance cases with three cascades pass 0, so the parameter keeps the selection it had
    // before.
    if (p5) select(draw, uShadow::kReceiveParams[4], p5);
}

void writeLightDir(cDraw* draw, const vector3& dir) {
    // Undoes the sign that followTarget put in: the units store the way towards the light, the
    // block holds the way the light travels. A stored (0, 1, 0) is written as (0, -1, 0). A null
    // block is skipped.
    if (auto* b = static_cast<float*>(draw->writeBlock(uShadow::kLightDirBlock))) {
        b[5] = -dir.x;
        b[6] = -dir.y;
        b[7] = -dir.z;
    }
}

// The 64 bytes are sixteen floats, so cascade i fills floats 4 + 16 * i to 19 + 16 * i of the
// receiver block, and three cascades end at float 51.
void putShadowMatrix(float* at, const matrix44& m) { std::memcpy(at, &m.m[0][0], 64); }

float reciprocal(float v) {
    // Zero gives 0 rather than infinity, and so does a value so small that its reciprocal
    // overflows. Callers can therefore test the result against 0 to find an unusable distance or
    // size.
    const float r = v != 0.0f ? 1.0f / v : 0.0f;
    return std::isfinite(r) ? r : 0.0f;
}

// The map, or none when the unit does not draw or stopped this frame.
void bindMap(cDraw* draw, const uShadow& s, bool ok) {
    bindTexture(draw, shobj::kShadowMapTexture, ok && s.mDrawEnable ? s.mpDepthMap : nullptr);
}

// The directional kinds' page entries of the target light.
void addTarget(KxPropertyList* list, uShadow* s) {
    list->addField(s, PT_BOOL, "mTargetLightEnable", &s->mTargetLightEnable, 0);
    list->addClassRef(s, "mpTargetLight", &s->mpTargetLight, 16);
}

} // namespace

// ---- stable cascades ----

uStableShadow::uStableShadow() { mShadowKind = 1; }

namespace {
// These thunks send a property edit through setCascadeEnable. Writing the flag directly would
// change cascadeCount while the map still had the old number of tiles.
uint8_t getCascade(void* o, uint32_t) { return static_cast<uStableShadow*>(o)->getCascadeEnable(); }
void setCascade(void* o, uint8_t v, uint32_t) { static_cast<uStableShadow*>(o)->setCascadeEnable(v != 0); }
uint8_t getLsmCascade(void* o, uint32_t) { return static_cast<uLightSpaceShadow*>(o)->getCascadeEnable(); }
void setLsmCascade(void* o, uint8_t v, uint32_t) { static_cast<uLightSpaceShadow*>(o)->setCascadeEnable(v != 0); }
} // namespace

void uStableShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    list->addMarker(PT_GROUP, "StableShadow", 6);
    list->addField(this, PT_VECTOR3, "mLightDir", &mLightDir, 0);
    addTarget(list, this);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "StableCascadeShadow", 6);
    list->addAccessor(this, PT_BOOL, "mCascadeEnable", &getCascade, &setCascade, 128);
    list->addField(this, PT_BOOL, "mSmoothCascade", &mSmoothCascade, 0);
    list->addField(this, PT_F32, "mShadowDistribution", &mShadowDistribution, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uStableShadow::moveAfter() { followTarget(*this, mLightDir); }

void uStableShadow::setCascadeEnable(bool v) {
    if (v == mCascadeEnable) return;
    // The flag changes before the targets are made again, because createTargets takes the number
    // of tiles from cascadeCount, which reads it.
    mCascadeEnable = v;
    recreateTargets();
}

// Packs the unit's settings and the draw's camera into one call that the map pass and the receiver
// pass share; a setting applied in just one of them would shift the shadows against their casters.
// The map pass wants the corners and passes a null split, the receivers the reverse. A failed fit
// reports a split of 0.
bool uStableShadow::fitCascade(matrix44& view, matrix44& proj, vector3* corners, const cDraw* draw, uint32_t i,
                               uint32_t n, float* split) const {
    shadowmath::CascadeParams p;
    p.lightDir = mLightDir;
    p.distribution = mShadowDistribution;
    p.smooth = mSmoothCascade;
    p.viewDistance = mShadowViewDistance;
    p.backDistance = mBackforwardViewDistance;
    p.mapSize = mMapSize;
    p.mapType = mShadowMapType;
    shadowmath::CascadeFit fit;
    const bool ok = shadowmath::fitCascade(matrixOf(draw->getViewMatrix()), matrixOf(draw->getProjectionMatrix()),
                                           draw->getCameraPositionW(), p, i, n, view, proj, corners, &fit);
    if (split) *split = ok ? fit.split : 0.0f;
    return ok;
}

void uStableShadow::setShadowStates(cDraw* draw) {
    if (!draw) return;
    setKindStates(draw);
    const uint32_t n = cascadeCount();
    bool ok = true;
    if (auto* b = static_cast<float*>(draw->writeBlock(kReceiverBlock))) {
        writeReceiverConstants(b);
        // Fills the block cascade by cascade and stops at the first fit that fails. The later
        // matrices then keep what the block held, which does no harm because bindMap is told not
        // to bind the map.
        for (uint32_t i = 0; i < n; ++i) {
            matrix44 view, proj;
            float split = 0.0f;
            if (!fitCascade(view, proj, nullptr, draw, i, n, &split)) {
                ok = false;
                break;
            }
            // Points are row vectors here, so the product applies the light's view first, then its
            // projection, then the step into the map. mapTransform gets the same i and n that
            // chose the tile in renderShadowMap.
            putShadowMatrix(b + 4 + 16 * i, view * proj * shadowmath::mapTransform(i, n));
            b[i] = split;
        }
        // With a single cascade the two unused splits repeat the first, so the block holds no
        // stale distance from an earlier three-cascade draw.
        if (n == 1) b[1] = b[2] = b[0];
        b[3] = reciprocal(mShadowViewDistance);
        // These two floats carry the light-space kind's scaled depth bias and near distance. The
        // block is shared between kinds, so they are cleared here.
        b[68] = b[71] = 0.0f;
    }
    writeLightDir(draw, mLightDir);
    // The order of the tests matters: variance comes first, so mSmoothCascade counts just for
    // three cascades without variance. With one cascade, variance and plain maps share P1 and P2
    // and differ in P5.
    const bool variance = mShadowMapType == 1;
    if (variance && n == 3) selectReceive(draw, 0xF47545D2u, 0xF7A7C5D3u, kP4, 0);
    else if (variance) selectReceive(draw, 0x000005C6u, 0x000005C7u, kP4, kVarianceOneP5);
    else if (n == 3 && mSmoothCascade) selectReceive(draw, 0x8C9305CAu, 0xE89FF5CBu, kP4, pcfHandle(mPCFType));
    else if (n == 3) selectReceive(draw, 0xE253F5C8u, 0xA6BD55C9u, kP4, pcfHandle(mPCFType));
    else selectReceive(draw, 0x000005C6u, 0x000005C7u, kP4, pcfHandle(mPCFType));
    bindMap(draw, *this, ok);
    // The range follows the viewer's own camera out to mShadowViewDistance, not the light's
    // camera, since the cascades were fitted to slices of that view.
    setShadowRangeFrustum(draw, matrixOf(draw->getViewMatrix()), matrixOf(draw->getProjectionMatrix()),
                          mShadowViewDistance);
}

// The directional caster: the light's travel and the caster variant.
void directionalCaster(uShadow& s, cDraw* draw, const vector3& lightDir) {
    writeLightDir(draw, lightDir);
    // The callers run uShadow::setCasterStates before this, so this choice of caster is the one
    // that stands.
    select(draw, uShadow::kCasterSlot, uShadow::kDirectionalCaster);
    (void)s;
}

// Variance maps of one cascade keep a mip chain down to 8 texels.
uint32_t mipLevels(uint32_t size) {
    // Counts the full-size level and then each halving while the size is above 8. A 1024 map gives
    // 1024, 512, 256, 128, 64, 32, 16 and 8, so 8 levels; a map of 8 or less gives 1.
    uint32_t levels = 1;
    for (uint32_t s = size; s > 8; s >>= 1) ++levels;
    return levels;
}

void uStableShadow::createTargets() {
    // A unit that has not started or is standing by makes no maps; renderShadowMap then returns
    // early if mpDepthMap is null.
    if (!mStarted || mStandBy) return;
    const uint32_t n = cascadeCount();
    // The level count has to match postProcessMap, which builds a mip chain just when cascades are
    // off.
    createMaps(n, n == 1 && mShadowMapType == 1 ? mipLevels(mMapSize) : 1u);
}

void uStableShadow::setCasterStates(cDraw* draw) {
    uShadow::setCasterStates(draw);
    directionalCaster(*this, draw, mLightDir);
}

void uStableShadow::postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect) {
    uShadow::postProcessMap(draw, map, rect);
    if (!mCascadeEnable) buildMipChain(draw, map, nullptr, kDownSampleTechnique);
}

void uStableShadow::renderShadowMap(cDraw* draw) {
    if (!draw || !mpDepthMap || !mDrawEnable) return;
    const uint32_t n = cascadeCount();
    // The tile size comes from the map that exists, not from mMapSize, so the rectangles fit it
    // even if the setting has changed since. With a width of 1024, cascade 2 is drawn between rows
    // 2048 and 3072.
    const int32_t size = int32_t(mpDepthMap->getWidth());
    for (uint32_t i = 0; i < n; ++i) {
        matrix44 view, proj;
        vector3 corners[8];
        // A degenerate fit stops the map for this frame; receivers bind none.
        if (!fitCascade(view, proj, corners, draw, i, n, nullptr)) return;
        renderCasters(draw, mpDepthMap, view, proj, {0, int32_t(i) * size, size, int32_t(i + 1) * size}, corners);
    }
    finishShadowMap(draw);
}

// Narrows the caster pass to the part of the light's view that the cascade really covers, first
// through the culling planes and then through the scissor. The draw must already hold the light's
// view, projection and viewport, and the eight corners must be in the light's view space, as they
// are multiplied by the projection alone.
void uStableShadow::cropCasterPass(cDraw* draw, const vector3* corners) {
    if (!draw || !corners) return;
    const float* pm = draw->getProjectionMatrix();
    if (!pm) return;
    const matrix44 proj = matrixOf(pm);
    // A copy of the projection tightened to the corners' extents in the
    // light's view gives the casters' culling planes; the map keeps the
    // snapped projection. A zero-width extent keeps it as it is.
    float ex0 = FLT_MAX, ex1 = -FLT_MAX, ey0 = FLT_MAX, ey1 = -FLT_MAX;
    // fmin and fmax pass over a NaN operand, so one bad coordinate does not spoil the bounds. If
    // no coordinate is usable, the low bound stays above the high one and tighten refuses the
    // axis.
    for (int k = 0; k < 8; ++k) {
        ex0 = std::fmin(ex0, corners[k].x), ex1 = std::fmax(ex1, corners[k].x);
        ey0 = std::fmin(ey0, corners[k].y), ey1 = std::fmax(ey1, corners[k].y);
    }
    matrix44 tight = proj;
    bool tightened = false;
    const auto tighten = [&](float lo, float hi, int axis) {
        // Maps lo to -1 and hi to 1. For -10 to 30 the scale is 0.05 and the offset -0.5, so -10
        // gives -1 and 30 gives 1.
        const float scale = 2.0f / (hi - lo), offset = -(hi + lo) / (hi - lo);
        // An axis is taken just when its scale exceeds the projection's, so the culling volume can
        // shrink but not grow. Dividing before the test is harmless: an empty extent yields a
        // value that this line rejects.
        if (!(hi > lo) || !std::isfinite(scale) || !std::isfinite(offset) || !(scale > proj.m[axis][axis])) return;
        tight.m[axis][axis] = scale;
        tight.m[3][axis] = offset;
        tightened = true;
    };
    tighten(ex0, ex1, 0);
    tighten(ey0, ey1, 1);
    if (tightened) {
        // The planes are made from the clip volume's corners carried back through the inverse of
        // view and tightened projection. If neither axis was tightened, the planes already set on
        // the draw stay in force.
        const matrix44 vp = matrixOf(draw->getViewMatrix()) * tight;
        matrix44 ivp;
        inverseByCofactors(&ivp.m[0][0], &vp.m[0][0]);
        float c[8][3];
        cDraw::frustumCorners(&ivp.m[0][0], c);
        draw->writeFrustumPlanes(c, tight.m[2][2] < 0.0f);
    }
    // Corners projected, bounds within the clip square.
    float px0 = FLT_MAX, px1 = -FLT_MAX, py0 = FLT_MAX, py1 = -FLT_MAX;
    for (int k = 0; k < 8; ++k) {
        const vector3& c = corners[k];
        const float x = c.x * proj.m[0][0] + c.y * proj.m[1][0] + c.z * proj.m[2][0] + proj.m[3][0];
        const float y = c.x * proj.m[0][1] + c.y * proj.m[1][1] + c.z * proj.m[2][1] + proj.m[3][1];
        const float w = c.x * proj.m[0][3] + c.y * proj.m[1][3] + c.z * proj.m[2][3] + proj.m[3][3];
        // An orthographic projection leaves w at 1. A w of 0 sends the corner to the middle of the
        // clip square instead of dividing by zero.
        const float f = w == 0.0f ? 0.0f : 1.0f / w;
        px0 = std::fmin(px0, x * f), px1 = std::fmax(px1, x * f);
        py0 = std::fmin(py0, y * f), py1 = std::fmax(py1, y * f);
    }
    auto clip = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    px0 = clip(px0), px1 = clip(px1), py0 = clip(py0), py1 = clip(py1);
    cDraw::TargetState& t = draw->state().mTarget;
    const cDrawRect v = t.mViewport;
    const float w = float(v.right - v.left), h = float(v.bottom - v.top);
    const int32_t grow = mShadowMapType == 1 ? 6 : 2;
    // Clip y points up and pixel rows run down, so the top edge comes from py1. In a viewport 1024
    // wide starting at 0, px0 of -0.5 lands on pixel 256, and the margin of 2 moves it to 254.
    // Type 1 maps use a margin of 6.
    cDrawRect r = {v.left + int32_t((px0 + 1.0f) * w / 2.0f) - grow, v.top + int32_t((1.0f - py1) * h / 2.0f) - grow,
                   v.left + int32_t((px1 + 1.0f) * w / 2.0f) + grow, v.top + int32_t((1.0f - py0) * h / 2.0f) + grow};
    // Clamping after the margin was added keeps the scissor from spilling over the viewport into a
    // neighbouring cascade's tile.
    r.left = std::max(r.left, v.left), r.top = std::max(r.top, v.top);
    r.right = std::min(r.right, v.right), r.bottom = std::min(r.bottom, v.bottom);
    // Edges that crossed in the clamp would make a negative size, so they collapse to an empty
    // rectangle.
    if (r.right < r.left) r.left = r.right = 0;
    if (r.bottom < r.top) r.top = r.bottom = 0;
    // The target is marked dirty just when the scissor really changes, and the half-size scissor
    // must change along with it.
    if (!(r == t.mScissor)) {
        t.mScissor = r;
        t.mAltScissor = {r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
        t.mTargetFlags |= cDraw::TF_DIRTY;
    }
}

// ---- uniform ----

uUniformShadow::uUniformShadow() {
    mShadowKind = 2;
    mPCFType = 1;
}

void uUniformShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    list->addMarker(PT_GROUP, "uUniformShadow", 6);
    list->addField(this, PT_VECTOR3, "mLightDir", &mLightDir, 0);
    addTarget(list, this);
    // Shown as four values, but lightCamera reads x and y alone.
    list->addField(this, PT_VECTOR4, "mShadowViewSize", &mShadowViewSize, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uUniformShadow::moveAfter() { followTarget(*this, mLightDir); }

void uUniformShadow::createTargets() {
    if (!mStarted || mStandBy) return;
    // There is one tile in every case, so the map type alone decides whether levels are needed.
    createMaps(1, mShadowMapType == 1 ? mipLevels(mMapSize) : 1u);
}

void uUniformShadow::setCasterStates(cDraw* draw) {
    uShadow::setCasterStates(draw);
    directionalCaster(*this, draw, mLightDir);
}

void uUniformShadow::postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect) {
    uShadow::postProcessMap(draw, map, rect);
    buildMipChain(draw, map, nullptr, kDownSampleTechnique);
}

void uUniformShadow::renderShadowMap(cDraw* draw) {
    if (!draw || !mpDepthMap || !mDrawEnable) return;
    matrix44 view, proj;
    if (!lightCamera(draw, view, proj)) return;
    const int32_t size = int32_t(mpDepthMap->getWidth());
    renderCasters(draw, mpDepthMap, view, proj, {0, 0, size, size}, nullptr);
    finishShadowMap(draw);
}

// Centres the map on the point the viewer looks at. A camera at (0, 100, 0) facing (0, 0, -1) with
// distance 300 gives the focus (0, 100, -300); without a position or direction the focus is the
// origin. Both passes call this, so a change here reaches map and receivers together.
bool uUniformShadow::lightCamera(const cDraw* draw, matrix44& view, matrix44& proj) const {
    const float* pos = draw->getCameraPosition();
    const float* dir = draw->getCameraDirection();
    const float dist = draw->getCameraDistance();
    const vector3 focus = pos && dir ? vector3{pos[0] + dir[0] * dist, pos[1] + dir[1] * dist, pos[2] + dir[2] * dist, 0}
                                     : vector3{0, 0, 0, 0};
    shadowmath::UniformParams p;
    p.lightDir = mLightDir;
    p.viewSizeX = mShadowViewSize.x;
    p.viewSizeY = mShadowViewSize.y;
    p.viewDistance = mShadowViewDistance;
    p.backDistance = mBackforwardViewDistance;
    p.mapSize = mMapSize;
    return shadowmath::uniformCamera(focus, p, view, proj, nullptr);
}

void uUniformShadow::setShadowStates(cDraw* draw) {
    if (!draw) return;
    setKindStates(draw);
    matrix44 view, proj;
    const bool ok = lightCamera(draw, view, proj);
    const float r = mBackforwardViewDistance + mShadowViewDistance;
    // Here the range frustum is the light's own camera, unlike in the cascaded kinds, because the
    // uniform map is not fitted to the viewer's frustum.
    if (ok) setShadowRangeFrustum(draw, view, proj, r);
    if (auto* b = static_cast<float*>(draw->writeBlock(kReceiverBlock))) {
        writeReceiverConstants(b);
        // There is a single map, so the three splits are the same distance, and b[3] has to be the
        // reciprocal of that same sum.
        b[0] = b[1] = b[2] = r;
        b[3] = reciprocal(r);
        if (ok) putShadowMatrix(b + 4, view * proj * shadowmath::mapTransform(0, 1));
        b[68] = b[71] = 0.0f;
    }
    writeLightDir(draw, mLightDir);
    selectReceive(draw, 0x000005C6u, 0x000005C7u, 0x000005A3u,
                  mShadowMapType == 1 ? uStableShadow::kVarianceOneP5 : pcfHandle(mPCFType));
    bindMap(draw, *this, ok);
}

// ---- light-space perspective ----

uLightSpaceShadow::uLightSpaceShadow() { mShadowKind = 0; }

void uLightSpaceShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    list->addMarker(PT_GROUP, "LSM", 6);
    list->addField(this, PT_VECTOR3, "mLightDir", &mLightDir, 0);
    addTarget(list, this);
    list->addAccessor(this, PT_BOOL, "mCascadeEnable", &getLsmCascade, &setLsmCascade, 128);
    list->addField(this, PT_BOOL, "mSmoothCascade", &mSmoothCascade, 0);
    list->addField(this, PT_F32, "mThreshold0", &mThreshold0, 0);
    list->addField(this, PT_F32, "mThreshold1", &mThreshold1, 0);
    list->addField(this, PT_F32, "mLSMMaxReduction", &mLSMMaxReduction, 0);
    list->addField(this, PT_EASECURVE, "mLSMReductionCurve", &mLSMReductionCurve, 0);
    list->addField(this, PT_BOOL, "mAdjustNearPlane", &mAdjustNearPlane, 0);
    list->addField(this, PT_F32, "mNearPlaneDistance", &mNearPlaneDistance, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uLightSpaceShadow::moveAfter() { followTarget(*this, mLightDir); }

void uLightSpaceShadow::createTargets() {
    if (!mStarted || mStandBy) return;
    // One mip level whatever the map type, and this class does not build a chain in postProcessMap
    // either.
    createMaps(cascadeCount(), 1);
}

void uLightSpaceShadow::setCasterStates(cDraw* draw) {
    uShadow::setCasterStates(draw);
    directionalCaster(*this, draw, mLightDir);
    // The casters cull against the occluders seen by an orthographic camera
    // along the light, not by the warp: selected here, and the cascade's
    // camera set next does not select again.
    matrix44 vp;
    const bool ok = occluderCamera(draw, vp);
    cDraw::StateWords& st = draw->state();
    st.mOcclusion &= ~0x80u;
    if (!ok) {
        st.mOcclusion &= ~0x7Fu;   // no occluders rather than the viewer's
        return;
    }
    matrix44 inv;
    // occluderCamera has already turned down zero scales and values that are not finite, so the
    // matrix inverted here is usable.
    inverseByCofactors(&inv.m[0][0], &vp.m[0][0]);
    draw->selectOccluders(&vp.m[0][0], &inv.m[0][0]);
}

bool uLightSpaceShadow::occluderCamera(const cDraw* draw, matrix44& viewProj) const {
    const float* pos = draw->getCameraPosition();
    const float* dir = draw->getCameraDirection();
    const float dist = draw->getCameraDistance();
    if (!pos || !dir) return false;
    const vector3 p0 = {pos[0] + dir[0] * dist, pos[1] + dir[1] * dist, pos[2] + dir[2] * dist, 0.0f};
    const vector3& l = mLightDir;
    if (l.x == 0.0f && l.y == 0.0f && l.z == 0.0f) return false;
    // The offset uses mLightDir at its stored length, so a direction of length 2 puts the eye
    // twice as far back.
    const vector3 eye = {p0.x + l.x * mBackforwardViewDistance, p0.y + l.y * mBackforwardViewDistance,
                         p0.z + l.z * mBackforwardViewDistance, 0.0f};
    // A look-at needs an up vector that is not parallel to the view. The default light (0, 1, 0)
    // is such a case and takes the z axis instead.
    const vector3 up = std::fabs(l.y) <= 0.9999f ? vector3{0, 1, 0, 0} : vector3{0, 0, 1, 0};
    matrix44 view, ortho;
    view.setLookAtRH(eye, p0, up);
    ortho.setIdentity();
    // x and y are divided by the view size itself, so mShadowViewSize acts as a half extent: a
    // size of 500 covers -500 to 500.
    ortho.m[0][0] = reciprocal(mShadowViewSize.x);
    ortho.m[1][1] = reciprocal(mShadowViewSize.y);
    ortho.m[2][2] = reciprocal(1.0f - (mShadowViewDistance + mBackforwardViewDistance));
    // reciprocal marks an unusable size with 0. The depth term fails this way when the two
    // distances add up to exactly 1.
    if (ortho.m[0][0] == 0.0f || ortho.m[1][1] == 0.0f || ortho.m[2][2] == 0.0f) return false;
    viewProj = view * ortho;
    for (const auto& row : viewProj.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

void uLightSpaceShadow::renderShadowMap(cDraw* draw) {
    if (!draw || !mpDepthMap || !mDrawEnable) return;
    float nearDist = 0.0f, end = 0.0f;
    if (!shadowRange(draw, nearDist, end)) return;
    const uint32_t n = cascadeCount();
    const float R = end - nearDist;
    // Cascades 1 and 2 start at nine tenths of the previous threshold, so neighbours overlap. With
    // a near of 0, an end of 1200 and the default thresholds they cover 0 to 100, 90 to 300 and
    // 270 to 1200. setShadowStates repeats these two tables, and both must change together.
    const float from[3] = {0.0f, 0.9f * mThreshold0, 0.9f * mThreshold1};
    const float to[3] = {mThreshold0, mThreshold1, 1.0f};
    const int32_t size = int32_t(mpDepthMap->getWidth());
    for (uint32_t i = 0; i < n; ++i) {
        matrix44 view, proj;
        const float a = n == 3 ? nearDist + from[i] * R : nearDist;
        const float b = n == 3 ? nearDist + to[i] * R : end;
        if (!computeProjection(view, proj, draw, a, b)) return;
        renderCasters(draw, mpDepthMap, view, proj, {0, int32_t(i) * size, size, int32_t(i + 1) * size}, nullptr);
    }
    finishShadowMap(draw);
}

void uLightSpaceShadow::setCascadeEnable(bool v) {
    if (v == mCascadeEnable) return;
    mCascadeEnable = v;
    recreateTargets();
}

bool uLightSpaceShadow::shadowRange(const cDraw* draw, float& nearDist, float& rangeEnd) const {
    const matrix44 proj = matrixOf(draw->getProjectionMatrix());
    const matrix44 invProj = matrixOf(draw->getInvProjectionMatrix());
    const matrix44 invView = matrixOf(draw->getInvViewMatrix());
    const sRender* r = IRender();
    // proj.m[1][1] grows as the field of view narrows, so a zoomed camera gets shadows further
    // out. At 90 degrees it is 1, and with the 0.5 used when there is no renderer a distance of
    // 3000 reaches 1500.
    const float reach = proj.m[1][1] * (r ? r->mPersRate : 0.5f) * mShadowViewDistance;
    if (mAdjustNearPlane) {
        nearDist = mNearPlaneDistance;
    } else {
        // The last row of the inverse projection is the clip point (0, 0, 0) carried back to view
        // space. The view looks along negative z, hence the minus sign.
        const float z = invProj.m[3][2], w = invProj.m[3][3];
        nearDist = w != 0.0f ? -z / w : 0.0f;
    }
    // The view-light cosine of the light's direction, whatever its stored length.
    const vector3 l = kxv::unit(mLightDir);
    // The third row of the inverse view is the camera's z axis in the world. The absolute value
    // treats a light ahead and a light behind alike: 1 when light and view are parallel, 0 when
    // they are at right angles. The reduction curve is read at this value.
    const float c = std::fabs(l.x * invView.m[2][0] + l.y * invView.m[2][1] + l.z * invView.m[2][2]);
    return shadowmath::lightSpaceRangeEnd(reach, nearDist, mLSMReductionCurve.evaluate(c), mLSMMaxReduction,
                                          rangeEnd);
}

bool uLightSpaceShadow::computeProjection(matrix44& view, matrix44& proj, const cDraw* draw, float a,
                                          float b) const {
    // a and b are the near and far ends of one slice, measured from the viewer. Map pass and
    // receivers have to hand in identical ends or the warps will differ.
    return shadowmath::lightSpaceProjection(matrixOf(draw->getInvViewMatrix()), matrixOf(draw->getViewProjMatrix()),
                                            mLightDir, mBackforwardViewDistance, a, b, view, proj);
}

void uLightSpaceShadow::setShadowStates(cDraw* draw) {
    if (!draw) return;
    setKindStates(draw);
    float nearDist = 0.0f, end = 0.0f;
    bool ok = shadowRange(draw, nearDist, end);
    const uint32_t n = cascadeCount();
    const bool variance = mShadowMapType == 1;
    if (n == 3 && variance) selectReceive(draw, 0x5A3195D4u, 0xF7A2F5D5u, uStableShadow::kP4, 0);
    else if (n == 3 && mSmoothCascade) selectReceive(draw, 0x22D7D5D0u, 0xE89AC5D1u, uStableShadow::kP4, pcfHandle(mPCFType));
    else if (n == 3) selectReceive(draw, 0x4C1725CEu, 0xA6B865CFu, uStableShadow::kP4, pcfHandle(mPCFType));
    else if (variance) selectReceive(draw, 0xC896F5CCu, 0x17B605CDu, uStableShadow::kP4, 0x768765BAu);
    else selectReceive(draw, 0xC896F5CCu, 0x17B605CDu, uStableShadow::kP4, pcfHandle(mPCFType));
    if (auto* b = static_cast<float*>(draw->writeBlock(kReceiverBlock))) {
        writeReceiverConstants(b);
        const float inv = ok ? reciprocal(end) : 0.0f;
        // Dividing by the range end makes the bias relative to the range: a setting of 3 with an
        // end of 1500 writes 0.002. A failed range writes 0.
        b[68] = mShadowDistanceScaledDepthBias * inv;
        const float R = end - nearDist;
        const float from[3] = {0.0f, 0.9f * mThreshold0, 0.9f * mThreshold1};
        const float to[3] = {mThreshold0, mThreshold1, 1.0f};
        // The first projection that fails clears ok, which ends the loop and later withholds both
        // the range frustum and the map.
        for (uint32_t i = 0; ok && i < n; ++i) {
            matrix44 view, proj;
            const float a = n == 3 ? nearDist + from[i] * R : nearDist;
            const float e = n == 3 ? nearDist + to[i] * R : end;
            if (!computeProjection(view, proj, draw, a, e)) ok = false;
            else putShadowMatrix(b + 4 + 16 * i, view * proj * shadowmath::mapTransform(i, n));
        }
        if (n == 3) {
            // Splits mark where a cascade ends, not where the next one's overlap begins. With a
            // near of 0, an end of 1200 and the default thresholds they are 100, 300 and 1200.
            b[0] = nearDist + mThreshold0 * R;
            b[1] = nearDist + mThreshold1 * R;
        } else {
            b[0] = b[1] = end;
        }
        b[2] = end;
        b[3] = inv;
        b[71] = mAdjustNearPlane ? mNearPlaneDistance * inv : 0.0f;
        // A stopped range leaves no value that is not finite.
        for (uint32_t k = 0; k < 4; ++k)
            if (!std::isfinite(b[k])) b[k] = 0.0f;
    }
    writeLightDir(draw, mLightDir);
    if (ok)
        setShadowRangeFrustum(draw, matrixOf(draw->getViewMatrix()), matrixOf(draw->getProjectionMatrix()), end);
    bindMap(draw, *this, ok);
}
