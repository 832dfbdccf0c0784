/*
 * Renders shadow maps for shadow units, applies them to the scene's receivers, and works out how
 * strongly shadow regions act on a bounding sphere. Drawing a shadow starts it if needed, writes
 * its pass constants and renders its map; renderCasters draws the scene's units from the light and
 * blurs variance maps, and finishShadowMap draws the units again as receivers. A shadow owns its
 * maps unless its managed type is 2, when acquireManagedMaps borrows them from the shadow system,
 * so the release and resize paths depend on that type. Regions follow a carrier: moveAfter
 * refreshes the world-space data and bounds that getIntensity reads, so it has to run first. The
 * box-shaped region leaves that work to cCuboidVolume.
 */
#include "engine/light/uShadow.h"

#include "engine/core/KxAllocator.h"
#include "engine/collision/KxDistance.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/LightMath.h"
#include "engine/render/cDraw.h"
#include "engine/light/ShadowMath.h"
#include "engine/light/sShadow.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/app/sUnit.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(uShadow, cUnit)
KX_IMPLEMENT_CLASS(uShadowRegion, cUnit)
KX_IMPLEMENT_CLASS(uPointShadowRegion, uShadowRegion)
KX_IMPLEMENT_CLASS(uSpotShadowRegion, uShadowRegion)
KX_IMPLEMENT_CLASS(uCapsuleShadowRegion, uShadowRegion)
KX_IMPLEMENT_CLASS(uCuboidShadowRegion, uShadowRegion)
KX_IMPLEMENT_CLASS(uSpotShadow, uShadow)
KX_IMPLEMENT_CLASS(uPointShadow, uShadow)

namespace {

uint32_t propGetManaged(void* o, uint32_t) { return static_cast<uShadow*>(o)->mManagedType; }
uShadowRegion* asRegion(void* o) { return static_cast<uShadowRegion*>(o); }
uint32_t propGetGroup(void* o, uint32_t) { return asRegion(o)->mShadowGroup; }
// The value is cut to 16 bits, so 65537 is stored as 1.
void propSetGroup(void* o, uint32_t v, uint32_t) { asRegion(o)->mShadowGroup = uint16_t(v); }
uint32_t regionGetAttr(void* o, uint32_t) { return asRegion(o)->mAttr; }
void regionSetAttr(void* o, uint32_t v, uint32_t) { asRegion(o)->mAttr = uint16_t(v); }

// The owner comes in as an untyped pointer and is cast straight to T, so T has to be the class
// that was registered. uSpotShadow and uPointShadow each use their own instance of this pair
// through addLimitRange.
template <class T>
uint8_t propGetLimit(void* o, uint32_t) {
    return static_cast<T*>(o)->mLimitRange;
}
template <class T>
void propSetLimit(void* o, uint8_t v, uint32_t) {
    static_cast<T*>(o)->mLimitRange = v;
}

// Shared by the spot and point shadows. The shadow is passed as its own class so that the
// accessors made for T cast back to the same type.
template <class T>
void addLimitRange(KxPropertyList* list, T* shadow) {
    list->addMarker(PT_PAGEBEGIN, "LimitRange", PF_NOSAVE);
    list->addAccessor(shadow, PT_BOOL, "LimitRangeEnable", &propGetLimit<T>, &propSetLimit<T>, 0x82);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}

} // namespace

namespace {

// These accessors let the property list go through the unit's setters where a change has
// consequences: map type, map size, stand-by, managed type and precision may release or rebuild
// maps, and blur type and dispersion recompute the blur taps. The two biases and the mapped flag
// have no such effect and are stored directly.
uShadow* asShadowUnit(void* o) { return static_cast<uShadow*>(o); }
uint32_t getMapType(void* o, uint32_t) { return asShadowUnit(o)->mShadowMapType; }
void setMapType(void* o, uint32_t v, uint32_t) { asShadowUnit(o)->setShadowMapType(v); }
uint32_t getMapSize(void* o, uint32_t) { return asShadowUnit(o)->mMapSize; }
void setMapSizeProp(void* o, uint32_t v, uint32_t) { asShadowUnit(o)->setMapSize(v); }
float getSlope(void* o, uint32_t) { return asShadowUnit(o)->mShadowSlopeScaledDepthBias; }
void setSlope(void* o, float v, uint32_t) { asShadowUnit(o)->mShadowSlopeScaledDepthBias = v; }
float getDistanceBias(void* o, uint32_t) { return asShadowUnit(o)->mShadowDistanceScaledDepthBias; }
void setDistanceBias(void* o, float v, uint32_t) { asShadowUnit(o)->mShadowDistanceScaledDepthBias = v; }
uint8_t getStandBy(void* o, uint32_t) { return asShadowUnit(o)->mStandBy; }
void setStandByProp(void* o, uint8_t v, uint32_t) { asShadowUnit(o)->setStandBy(v != 0); }
uint8_t getMapped(void* o, uint32_t) { return asShadowUnit(o)->mMappedToLight; }
void setMapped(void* o, uint8_t v, uint32_t) { asShadowUnit(o)->mMappedToLight = v != 0; }
void setManaged(void* o, uint32_t v, uint32_t) { asShadowUnit(o)->setManagedType(v); }
uint8_t getHighPrecision(void* o, uint32_t) { return asShadowUnit(o)->mVSMHighPrecision; }
void setHighPrecision(void* o, uint8_t v, uint32_t) { asShadowUnit(o)->setVSMHighPrecision(v != 0); }
uint32_t getBlurType(void* o, uint32_t) { return asShadowUnit(o)->mVSMBlurType; }
void setBlurType(void* o, uint32_t v, uint32_t) { asShadowUnit(o)->setVSMBlurType(v); }
float getDispersion(void* o, uint32_t) { return asShadowUnit(o)->mDispersion; }
void setDispersionProp(void* o, float v, uint32_t) { asShadowUnit(o)->setDispersion(v); }
uint32_t getPCF(void* o, uint32_t) { return asShadowUnit(o)->getPCFType(); }
void setPCF(void* o, uint32_t v, uint32_t) { asShadowUnit(o)->setPCFType(v); }

} // namespace

void uShadow::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Common", 6);
    list->addField(this, PT_U32, "mShadowGroup", &mShadowGroup, 0);
    list->addAccessor(this, PT_U32, "mShadowMapType", &getMapType, &setMapType, 0x80);
    list->addAccessor(this, PT_U32, "mMapSize", &getMapSize, &setMapSizeProp, 0x80);
    list->addField(this, PT_F32, "mShadowViewDistance", &mShadowViewDistance, 0);
    list->addField(this, PT_F32, "mShadowDepthBias", &mShadowDepthBias, 0);
    list->addAccessor(this, PT_F32, "mShadowSlopeScaledDepthBias", &getSlope, &setSlope, 0x80);
    list->addField(this, PT_F32, "mShadowDistanceScaledDepthBias", &mShadowDistanceScaledDepthBias, 0);
    // Reads and writes the same value as the field above under a second name, so when both are set
    // the later one stays.
    list->addAccessor(this, PT_F32, "mShadowSlopeDepthBias", &getDistanceBias, &setDistanceBias, 130);
    list->addField(this, PT_F32, "mAlphaThreshold", &mAlphaThreshold, 0);
    list->addField(this, PT_F32, "mBackforwardViewDistance", &mBackforwardViewDistance, 0);
    list->addField(this, PT_BOOL, "mForceHiZ", &mForceHiZ, 0);
    list->addAccessor(this, PT_BOOL, "mStandBy", &getStandBy, &setStandByProp, 0x80);
    list->addAccessor(this, PT_BOOL, "mMappedToLight", &getMapped, &setMapped, 0x80);
    // Only kinds 0 and 1 can run the deferred receive pass, and finishShadowMap tests the same
    // limit, so the switch is not offered to other kinds.
    if (mShadowKind <= 1) list->addField(this, PT_BOOL, "mDeferredShadow", &mDeferredShadow, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Management", 6);
    list->addAccessor(this, PT_U32, "mManagedType", &propGetManaged, &setManaged, 0x80);
    list->addField(this, PT_F32, "mPriorityBias", &mPriorityBias, 0);
    list->addField(this, PT_BOOL, "mDrawEnable", &mDrawEnable, 3);
    list->addField(this, PT_F32, "mShadowAttn", &mShadowAttn, 3);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "VSM", 6);
    list->addAccessor(this, PT_BOOL, "mVSMHighPrecision", &getHighPrecision, &setHighPrecision, 0x80);
    list->addAccessor(this, PT_U32, "mVSMBlurType", &getBlurType, &setBlurType, 0x80);
    list->addAccessor(this, PT_F32, "mDispersion", &getDispersion, &setDispersionProp, 0x80);
    list->addField(this, PT_F32, "mVarianceEpsilon", &mVarianceEpsilon, 0);
    list->addField(this, PT_F32, "mPmaxPower", &mPmaxPower, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "PCF", 6);
    list->addAccessor(this, PT_U32, "mPCFType", &getPCF, &setPCF, 0x80);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Color", 6);
    list->addField(this, PT_F32, "mBorderGradation", &mBorderGradation, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uShadowRegion::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Shadow", 6);
    list->addAccessor(this, PT_U32, "mShadowGroup", &propGetGroup, &propSetGroup, 0x80);
    list->addAccessor(this, PT_U32, "mAttr", &regionGetAttr, &regionSetAttr, 0x80);
    list->addField(this, PT_F32, "mIntensity", &mIntensity, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addClassRef(this, "mpParent", &mpParent);
    list->addField(this, PT_S32, "mParentNo", &mParentNo, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uSpotShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    list->addMarker(PT_GROUP, "uSpotShadow", 6);
    list->addField(this, PT_VECTOR3, "mLightPos", &mLightPos, 0);
    list->addField(this, PT_VECTOR3, "mLightDir", &mLightDir, 0);
    list->addField(this, PT_F32, "mLightCone", &mLightCone, 0);
    list->addField(this, PT_F32, "mLightSpread", &mLightSpread, 0);
    list->addField(this, PT_BOOL, "mTargetLightEnable", &mTargetLightEnable, 0);
    list->addClassRef(this, "mpTargetLight", &mpTargetLight, 16);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addLimitRange(list, this);
}

void uPointShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    list->addMarker(PT_GROUP, "uPointShadow", 6);
    list->addField(this, PT_F32, "mShadowDistanceBias", &mShadowDistanceBias, 0);
    list->addField(this, PT_VECTOR3, "mLightPos", &mLightPos, 0);
    list->addField(this, PT_BOOL, "mTargetLightEnable", &mTargetLightEnable, 0);
    list->addClassRef(this, "mpTargetLight", &mpTargetLight, 16);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addLimitRange(list, this);
}

// Being noexcept, this may return null: a new expression then skips the constructor and yields
// null, so code that creates a bounded shadow has to check the result. Blocks are aligned to 16
// bytes.
void* cBoundedShadow::operator new(size_t n) noexcept {
    KxAllocator* a = kxGetAllocator(1);
    return a ? a->alloc(n, 16) : nullptr;
}

// Memory goes back to the same allocator, number 1, that operator new took it from.
void cBoundedShadow::operator delete(void* p) noexcept {
    if (KxAllocator* a = kxGetAllocator(1)) a->free(p);
}

// The blur taps are computed here from the default settings, because later only a changed setting
// recomputes them. No map is created yet; that waits for start.
uShadow::uShadow() {
    mDrawMode = 1;
    computeBlurWeights();
    if (sScene* s = IScene()) s->registerUnit(this);
}

// The unit leaves the scene's register before its maps go, so the scene does not keep a registered
// unit whose targets are already released.
uShadow::~uShadow() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
    releaseTargets();
}

// mStarted gates map creation in the setters too. Until it is set, changing the size, type or
// stand-by state creates no map, so properties can be loaded in any order and the maps are made
// once, here, with the final values.
void uShadow::start() {
    mStarted = true;
    if (!mStandBy && !mpDepthMap) createTargets();
}

void uShadow::draw(cDraw* draw) {
    // Shadow maps are drawn only in passes whose group mask has bit 0 set. A unit on stand-by
    // stops here, before the late start below, so it stays unstarted until it is wanted.
    if (!draw || mStandBy || !(draw->mGroupMask & 1)) return;
    // A unit placed active (a scene document's) was never started: it is now.
    if (!mStarted) start();
    writePassConstants(draw);
    renderShadowMap(draw);
}

void uShadow::writePassConstants(cDraw* draw) {
    if (auto* w = static_cast<uint32_t*>(draw->writeBlock(kPassBlock))) {
        const sScene* s = IScene();
        w[0] = s && s->hasSharedShadowGroup() ? 1u : 0u;
    }
}

// Tells the shaders which kind of shadow is active and how many cascades it has. When no block can
// be had, the constants are left as they were.
void uShadow::setKindStates(cDraw* draw) {
    if (!draw) return;
    if (auto* w = static_cast<uint32_t*>(draw->writeBlock(kKindBlock))) {
        w[0] = mShadowKind;
        w[1] = cascadeCount();
    }
}

// Fills the receiver block at fixed float positions. The highest index written is 87 (76 + 11), so
// b must hold at least 88 floats. A border gradation of 0.25 is stored as its inverse, 4, which
// spares the shader a division.
void uShadow::writeReceiverConstants(float* b) const {
    if (!b) return;
    b[56] = mBorderGradation > 0.0f ? 1.0f / mBorderGradation : 0.0f;   // no border: no fade
    b[57] = 1024.0f;
    if (mShadowMapType == 0) {
        const float w = mpDepthMap ? float(mpDepthMap->getWidth()) : 0.0f;
        const float h = mpDepthMap ? float(mpDepthMap->getHeight()) : 0.0f;
        if (w > 0.0f && h > 0.0f) {
            // Map size and texel size: a map of 1024 by 4096 gives 1024, 4096, 1/1024 and 1/4096.
            // Without a map all four are 1, so no infinite texel size reaches the shader.
            b[64] = w, b[65] = h, b[66] = 1.0f / w, b[67] = 1.0f / h;
        } else {
            b[64] = b[65] = b[66] = b[67] = 1.0f;
        }
    } else {
        // These floats serve the variance test. A plain depth map leaves them unwritten, just as a
        // variance map leaves 64 to 67 unwritten.
        b[69] = mVarianceEpsilon;
        b[70] = mPmaxPower;
    }
    if (mLightRange)
        for (int i = 0; i < 12; ++i) b[76 + i] = mRangeInverse[i];
}

void uShadow::setCasterStates(cDraw* draw) {
    if (!draw) return;
    if (auto* c = static_cast<float*>(draw->writeBlock(kCasterBlock))) {
        c[0] = mShadowDepthBias;
        c[1] = mShadowSlopeScaledDepthBias;
        c[2] = mAlphaThreshold;
    }
}

namespace {
constexpr uint32_t kFormatDepthMap = 14, kFormatVarianceMap = 12, kFormatDepthStencil = 15;
constexpr uint32_t kTargetMode = 1;    // pass bits 0x20 above the set number
constexpr uint32_t kReceiveMode = 2;   // 0x40
} // namespace

namespace {
// The scissor rectangle follows a pass's viewport (with its halved copy).
void scissorTo(cDraw* draw, const cDrawRect& r) {
    cDraw::TargetState& t = draw->state().mTarget;
    // An unchanged rectangle returns before the dirty flag is raised, so repeated calls cost no
    // state change. Otherwise both copies change together; the halves use integer division, so an
    // edge at 1023 becomes 511.
    if (t.mScissor == r) return;
    t.mScissor = r;
    t.mAltScissor = {r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
    t.mTargetFlags |= cDraw::TF_DIRTY;
}
} // namespace

void uShadow::setScissor(cDraw* draw, const cDrawRect& r) {
    if (draw) scissorTo(draw, r);
}

// Creates the maps for count squares stacked downwards in one texture. The map pointers are
// overwritten without a release, so a caller must have let the old maps go first, as
// recreateTargets does. A fitted size of 0 leaves the unit without maps, and the drawing code
// copes with that.
void uShadow::createMaps(uint32_t count, uint32_t levels) {
    // A size that the setter could not clamp (a cascade switch since) is
    // fitted here: count maps stack in the device's largest edge.
    const uint32_t size = shadowmath::roundMapSize(mMapSize, largestMapEdge(), count);
    if (!size) return;
    const bool variance = mShadowMapType == 1;
    using T = nDraw::Texture;
    mpDepthMap = T::createEx(size, size * count, levels, 1, variance ? kFormatVarianceMap : kFormatDepthMap,
                             nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    const char* group = getClassName();
    // The depth buffer matches the whole stack, while the blur's temporary map is one square,
    // since one square is blurred at a time. With size 1024 and count 4 the map and depth buffer
    // are 1024 by 4096 and the temporary map 1024 by 1024. Both are requested under the class
    // name, so shadows of one class ask for the same shared textures.
    mpDepthStencil = T::createShared(group, "DepthStencil", size, size * count, 1, 1, kFormatDepthStencil,
                                     nDraw::Buffer::USAGE_DEPTHSTENCIL, 0);
    if (variance)
        mpTempMap = T::createShared(group, "TempTexture", size, size, 1, 1, kFormatVarianceMap,
                                    nDraw::Buffer::USAGE_RENDERTARGET, 0);
}

// Draws the scene's units into one rectangle of the map as seen from the light, then blurs that
// rectangle if the map holds variance. A shadow with several squares needs a call for each, with
// that square's matrices and rectangle.
void uShadow::renderCasters(cDraw* draw, nDraw::Texture* map, const matrix44& view, const matrix44& proj,
                            const cDrawRect& rect, const vector3* corners) {
    if (!draw || !map) return;
    draw->selectSceneTargets(0);
    draw->setPass(0, kTargetMode);
    // The viewer's position has to be saved before setCamera below replaces it with the light's.
    // It stays at the origin when the draw has no camera position.
    float camera[3] = {0, 0, 0};
    if (const float* c = draw->getCameraPosition()) std::memcpy(camera, c, sizeof camera);
    draw->beginTag(mShadowGroup ? 512u : 8u, "ShadowCast");
    setCasterStates(draw);
    draw->selectSceneTargets(1);
    draw->setPass(1, kTargetMode);
    draw->setCamera(&view.m[0][0], &proj.m[0][0], rect, 100.0f);
    scissorTo(draw, rect);
    draw->setRenderTargets(map->getRenderTargetView(0),
                           mpDepthStencil ? mpDepthStencil->getDepthStencilView(0) : nullptr, 0, 0, 0);
    const float white[4] = {1, 1, 1, 1};
    // The clear takes the lowest sort word of its pass, so that it goes
    // first: a caster keys by its depth in the light's view, and the warp's
    // eye sits beside the casters, not behind them, so one nearer the light
    // keys 0 and sorted ahead of a clear keyed by the target mode.
    const uint32_t key = draw->mSortKey;
    draw->setPass(1, 0);
    draw->mSortKey = 0;
    draw->clear(0x3F, white, 1.0f, 0);
    draw->mSortKey = key;
    draw->setPass(1, kTargetMode);
    // The crop comes after the clear and narrows the scissor, which is why postProcessMap sets the
    // scissor again for its quads.
    cropCasterPass(draw, corners);
    // The casters' programs read the viewer's position, not the light's.
    if (const float* c = static_cast<const float*>(draw->entry(shobj::kCamera).mpValue)) {
        // The block's 12 floats are copied aside before a new block is requested, so the write
        // cannot disturb what is being read. The light's words go back in first, then the viewer's
        // position overwrites the first three.
        float words[12];
        std::memcpy(words, c, sizeof words);
        if (auto* b = static_cast<float*>(draw->writeBlock(shobj::kCamera))) {
            std::memcpy(b, words, sizeof words);
            std::memcpy(b, camera, sizeof camera);
        }
    }
    if (sUnit* units = IUnit()) units->draw(draw);
    // The blur needs the finished casters, so it follows the units' draw. Plain depth maps are not
    // blurred, and kind 4 is left out here.
    if (mShadowKind != 4 && mShadowMapType == 1) postProcessMap(draw, map, rect);
    draw->endTag();
}

// Writes the blur constants: the clamp corners, then one offset and one weight per tap, each four
// floats apart. Offsets are held in texels and scaled by the map size here, so an offset of 2 in a
// 1024 map becomes 2/1024, about 0.00195.
void uShadow::setBlurStates(cDraw* draw, uint32_t size, const float* clampMin, const float* clampMax) {
    if (!draw) return;
    if (auto* b = static_cast<float*>(draw->writeBlock(kBlurBlock))) {
        b[0] = clampMin[0], b[1] = clampMin[1], b[2] = clampMax[0], b[3] = clampMax[1];
        const float texel = size ? 1.0f / float(size) : 0.0f;
        // The limit of 11 keeps the two tables apart: the offset of tap 10 goes to float 44, and a
        // tap 11 would land on 48, where the weights begin.
        for (uint32_t i = 0; i < mBlurTaps && i < 11; ++i) {
            b[4 + 4 * i] = mBlurOffsets[i] * texel;
            b[48 + 4 * i] = mBlurWeights[i];
        }
    }
    if (auto* n = static_cast<uint32_t*>(draw->writeBlock(kBlurTapBlock))) n[0] = mBlurTaps;
}

// Blurs one square of the map in two draws: from the map into the temporary map, then back into
// the same square. The two textures swap roles between the draws, so neither draw reads the
// texture it writes. Without a temporary map, which createMaps makes only for variance maps,
// nothing happens.
void uShadow::postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& area) {
    if (!draw || !map || !mpTempMap || !mMapSize) return;
    const float lo[2] = {0.0f, 0.0f}, hi[2] = {1.0f, 1.0f};
    setBlurStates(draw, mMapSize, lo, hi);
    draw->selectSceneTargets(21);
    draw->setPass(21, kTargetMode);
    if (!draw->pushState(false)) return;
    draw->setTechnique(kBlurTechnique, 0);
    // The quads replace the texels: no blending, no depth.
    draw->setBlendState(static_cast<const nDraw::BlendState*>(draw->entry(shobj::kBlendOpaque).mpValue));
    draw->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(draw->entry(shobj::kDepthNone).mpValue),
                               0);
    draw->setRasterizerState(static_cast<const nDraw::RasterizerState*>(draw->entry(shobj::kRasterQuad).mpValue));
    const int32_t n = int32_t(mMapSize);
    // For the second square of a 1024 stack, area runs from y 1024 to 2048. The first quad reads
    // that part of the map into the whole temporary map, and the second writes it back to y 1024
    // to 2048, leaving the other squares untouched.
    const rect whole{0, 0, n, n}, source{area.left, area.top, area.right, area.bottom};
    const size mapSize{int32_t(map->getWidth()), int32_t(map->getHeight())}, square{n, n};
    draw->setRenderTargets(mpTempMap->getRenderTargetView(0), nullptr, 0, 0, 0);
    bindTexture(draw, kBlurSource, map);
    draw->selectDefault(kBlurSlot, shaderIndex(kBlurFirst));
    // The casters' crop narrowed the scissor; the quads cover their viewports.
    scissorTo(draw, {0, 0, n, n});
    sRender::drawScreenQuadEx(draw, whole, source, mapSize, 0x00FFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
    draw->setRenderTargets(map->getRenderTargetView(0), nullptr, 0, 0, 0);
    bindTexture(draw, kBlurSource, mpTempMap);
    draw->selectDefault(kBlurSlot, shaderIndex(kBlurSecond));
    scissorTo(draw, area);
    sRender::drawScreenQuadEx(draw, source, whole, square, 0x00FFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
    draw->popState(false);
}

// Fills the smaller levels of a map by drawing a screen quad for each, reading the level before
// it. The loop must go upwards, since level 2 needs a finished level 1. A map with a single level
// returns before any state is pushed.
void uShadow::buildMipChain(cDraw* draw, nDraw::Texture* map, nDraw::Texture* single, uint32_t technique) {
    if (!draw || !map) return;
    const uint32_t levels = map->getLevelCount();
    if (levels < 2 || !draw->pushState(false)) return;
    draw->setTechnique(technique, 0);
    // Each level replaces its texels from the level above it.
    draw->setBlendState(static_cast<const nDraw::BlendState*>(draw->entry(shobj::kBlendOpaque).mpValue));
    draw->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(draw->entry(shobj::kDepthNone).mpValue),
                               0);
    draw->setRasterizerState(static_cast<const nDraw::RasterizerState*>(draw->entry(shobj::kRasterQuad).mpValue));
    for (uint32_t i = 1; i < levels; ++i) {
        // Each edge halves per level but never drops below 1. A 256 by 1024 map at level 9 gives
        // shifts of 0 and 2, so that level is drawn as 1 by 2.
        const int32_t w = int32_t(std::max(1u, map->getWidth() >> i)), h = int32_t(std::max(1u, map->getHeight() >> i));
        draw->setRenderTargets(single ? single->getRenderTargetView(0) : map->getRenderTargetView(i), nullptr, 0, 0, 0);
        draw->setViewport({0, 0, w, h});
        scissorTo(draw, {0, 0, w, h});
        if (auto* b = static_cast<float*>(draw->writeBlock(kMipSourceBlock))) b[0] = float(i - 1);
        bindTexture(draw, kBlurSource, map);
        sRender::ScreenQuad q;
        q.format = shobj::kScreenQuadFormat;
        sRender::writeScreenQuad(draw, q);
    }
    draw->popState(false);
}

// Writes the frustum planes of a view whose far side is moved to the given distance. The eight
// corners come from the inverse of view times projection, and each far corner slides along its own
// edge, which keeps the side planes in place.
void uShadow::setShadowRangeFrustum(cDraw* draw, const matrix44& view, const matrix44& proj, float range) {
    if (!draw) return;
    const matrix44 vp = view * proj;
    matrix44 ivp;
    inverseByCofactors(&ivp.m[0][0], &vp.m[0][0]);
    float c[8][3];
    cDraw::frustumCorners(&ivp.m[0][0], c);
    // Corners 2k (far) and 2k + 1 (near) share an edge; the far one moves
    // along it to the depth.
    const auto depth = [&](const float* p) {
        // View-space z of a point, using row vectors: the third column of the view matrix plus its
        // translation.
        return p[0] * view.m[0][2] + p[1] * view.m[1][2] + p[2] * view.m[2][2] + view.m[3][2];
    };
    for (int k = 0; k < 8; k += 2) {
        float* f = c[k];
        const float* n = c[k + 1];
        const float zf = depth(f), zn = depth(n);
        // An edge with no depth between its ends cannot be scaled and would divide by zero below,
        // so its far corner stays.
        if (zf == zn) continue;
        // The view looks along negative z, hence -range. With the near corner at -1, the far at
        // -101 and a range of 51, t is (-51 + 1) / (-101 + 1) = 0.5, so the far corner moves
        // halfway in. A range beyond the far plane gives t above 1 and pushes it out.
        const float t = (-range - zn) / (zf - zn);
        for (int j = 0; j < 3; ++j) f[j] = n[j] + t * (f[j] - n[j]);
    }
    // One corner that is not finite would spoil the planes, so nothing is written then and the
    // draw keeps the planes it had.
    for (const auto& p : c)
        for (float v : p)
            if (!std::isfinite(v)) return;
    draw->writeFrustumPlanes(c, proj.m[2][2] < 0.0f);
}

// Opens the receive pass for finishShadowMap. It does not test draw, so the caller must. After
// true the caller owes a popState(true); after false nothing was pushed and there must be no pop.
bool uShadow::beginReceive(cDraw* draw) {
    draw->selectSceneTargets(6);
    draw->setPass(6, kReceiveMode);
    // A whole entry: the receivers' map, blocks and parameters go with the
    // pass, so the units drawn after the shadow do not take them.
    if (!draw->pushState(true)) return false;
    // The mask picks the units that draw as receivers: 256 for a nonzero shadow group, 4 for group
    // 0.
    draw->mGroupMask = uint16_t(mShadowGroup ? 256u : 4u);
    return true;
}

// Applies the finished map to the view. If the deferred pass is enabled and possible it runs
// first, as one strip over the screen; the units then draw as receivers in either case and are
// told whether it ran. Nothing is drawn when the view's set 6 has neither a colour nor a depth
// target.
void uShadow::finishShadowMap(cDraw* draw) {
    if (!draw || mMappedToLight || !draw->mpScene) return;
    // Without the view's receive set the casters' map would still be bound.
    const nDraw::Scene::TargetSet& set = draw->mpScene->getSet(6);
    if (!set.mpColor[0] && !set.mpDepth) return;
    bool deferred = false;
    // beginReceive has to stay last in this condition: it pushes state, and a later test that
    // failed would leave that push without its pop.
    if (mDeferredShadow && (draw->mpScene->mFlags & 0x4002u) && mShadowKind <= 1 && beginReceive(draw)) {
        setShadowStates(draw);
        setReceiveTechnique(draw, true);
        // The scene point under each pixel from the depth the scene drew first.
        nDraw::Texture* depth = draw->mpScene->mpDepthStencilCopy ? draw->mpScene->mpDepthStencilCopy
                                                                  : draw->mpScene->mpDepthStencil;
        bindTexture(draw, shobj::kSceneDepthTexture, depth);
        draw->selectDefault(kReceiveParams[2], shaderIndex(kDeferredVariant));
        draw->setTechnique(kDeferredTechnique, 0);
        // The strip covers the view; it writes the shadow group's channel
        // of the mask as the receivers do, with no depth test.
        draw->setTechniqueBlendState(kDeferredTechnique);
        draw->setDepthStencilState(
            static_cast<const nDraw::DepthStencilState*>(draw->entry(shobj::kDepthNone).mpValue), 0);
        draw->setRasterizerState(static_cast<const nDraw::RasterizerState*>(draw->entry(shobj::kRasterQuad).mpValue));
        draw->setStreamFormat(0, shobj::kPositionFormat);
        draw->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        draw->beginDraw();
        if (auto* v = static_cast<float*>(draw->addPrimitive(4, 12))) {
            // Four clip-space corners, three floats each, in strip order: top left, bottom left,
            // top right, bottom right. The two triangles share the diagonal and cover the whole
            // viewport.
            const float strip[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
            std::memcpy(v, strip, sizeof strip);
        }
        draw->endDraw();
        draw->popState(true);
        deferred = true;
    }
    if (!beginReceive(draw)) return;
    // Written after beginReceive, so the flag belongs to the pushed entry and goes away with the
    // pop below.
    if (deferred)
        if (auto* b = static_cast<uint32_t*>(draw->writeBlock(kDeferredRanBlock))) b[0] = 1;
    setShadowStates(draw);
    setReceiveTechnique(draw, true);
    if (sUnit* units = IUnit()) units->draw(draw);
    draw->popState(true);
}

void uShadow::setReceiveTechnique(cDraw* draw, bool variant) {
    if (!draw) return;
    // The range-box variant is chosen only when the caller allows it and mLightRange is set;
    // writeReceiverConstants supplies its matrix under the same mLightRange test.
    const uint32_t source = variant && mLightRange ? kReceiveRangeBox : kReceiveSlot;
    draw->selectDefault(kReceiveSlot, shaderIndex(source));   // records nothing when already held
}

// Lets go of the maps this unit owns. For managed type 2 it returns without touching even the
// pointers, so a caller that wants them cleared, such as setManagedType, must do that itself.
void uShadow::releaseTargets() {
    if (mManagedType == 2) return;   // the shadow system's maps
    for (nDraw::Texture** t : {&mpDepthMap, &mpTempMap, &mpDepthStencil}) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
}

// Applies a changed map setting. A unit that has not started or is on stand-by only loses its old
// maps; start or setStandBy creates new ones later.
void uShadow::recreateTargets() {
    releaseTargets();
    if (mStarted && !mStandBy) createTargets();
}

// Both tables are cleared first, so when a new setting uses fewer taps no old values remain behind
// the last one.
void uShadow::computeBlurWeights() {
    for (float& w : mBlurWeights) w = 0.0f;
    for (float& o : mBlurOffsets) o = 0.0f;
    mBlurTaps = shadowmath::blurTaps(mVSMBlurType, mDispersion, mBlurOffsets, mBlurWeights);
}

// The smaller of the device's two texture limits is used, because a map may be stacked along one
// edge. Without a device, or when the query fails, 8192 is assumed.
uint32_t uShadow::largestMapEdge() {
    sRender* r = IRender();
    plat::gfx::Caps caps{};
    if (!r || !r->getDevice() || r->getDevice()->GetDeviceCaps(&caps) != plat::gfx::D3D_OK) return 8192;
    return caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth : caps.MaxTextureHeight;
}

// Ignored for managed type 2, where the type comes with the assigned maps; acquireManagedMaps
// writes the field directly for that reason.
void uShadow::setShadowMapType(uint32_t v) {
    if (v == mShadowMapType || mManagedType == 2) return;
    mShadowMapType = v;
    recreateTargets();
}

void uShadow::setMapSize(uint32_t v) {
    if (mManagedType == 2) return;
    // Rounded up to 32 without wrapping near 2^32, within the device.
    const uint32_t size = shadowmath::roundMapSize(v, largestMapEdge(), cascadeCount());
    // The fitted size is compared, not the requested one: asking for 1000 on a unit that already
    // has 1024 rounds to 1024 and keeps the maps.
    if (size == mMapSize) return;
    mMapSize = size;
    recreateTargets();
    computeBlurWeights();
}

void uShadow::setVSMHighPrecision(bool v) {
    if (v == mVSMHighPrecision) return;
    mVSMHighPrecision = v;
    recreateTargets();
}

// Stand-by gives up the unit's own maps to free their memory. Leaving it creates them again only
// for a started unit with no map; otherwise start does so later.
void uShadow::setStandBy(bool v) {
    if (v == mStandBy) return;
    mStandBy = v;
    if (v) releaseTargets();
    else if (mStarted && !mpDepthMap) createTargets();
}

// The order matters. The release runs under the old type, so owned maps are released and borrowed
// ones are not; setting the new type first would leak owned maps on a change to 2 and release the
// pool's on a change from 2. The pointers are then cleared, since a release under type 2 leaves
// them set.
void uShadow::setManagedType(uint32_t type) {
    if (type == mManagedType) return;
    releaseTargets();
    mpDepthMap = mpTempMap = mpDepthStencil = nullptr;
    // A managed shadow may have been hidden by the system; an unmanaged one has nobody to show it
    // again.
    if (type == 0) mDrawEnable = true;
    mManagedType = type;
    if (mStarted && !mStandBy && type != 2) createTargets();
}

// Takes the shadow system's decision for one view. Type 1 keeps its own maps and receives only
// visibility and fade, type 2 also borrows the maps, and type 0 is left alone. Assignments belong
// to a view, so borrowed maps should not be carried over to another.
void uShadow::acquireManagedMaps(uint32_t view) {
    sShadow* system = IShadow();
    if (mManagedType == 1) {
        if (system) mDrawEnable = system->getAttenuation(view, this, &mShadowAttn);
    } else if (mManagedType == 2) {
        sShadow::Assignment a;
        if (!system || !system->findAssignment(view, this, &a)) {
            // Nothing to draw with, and no maps a pool may have released.
            mpDepthMap = mpTempMap = mpDepthStencil = nullptr;
            mDrawEnable = false;
            mShadowAttn = 0.0f;
            return;
        }
        // The set's maps are borrowed: the pool keeps the references.
        const uint32_t size = uint32_t((uint64_t(a.getMapSize()) + 31u) & ~uint64_t(31));
        if (size != mMapSize) {
            mMapSize = size;
            computeBlurWeights();
        }
        mShadowMapType = a.getMapType();
        mpDepthMap = a.getDepthMap();
        mpTempMap = a.getTempMap();
        mpDepthStencil = a.getDepthStencil();
        mShadowAttn = a.getAttenuation();
        mDrawEnable = a.isVisible();
    }
}

void uShadow::setDispersion(float v) {
    if (v == mDispersion) return;
    mDispersion = v;
    computeBlurWeights();
}

void uShadow::setVSMBlurType(uint32_t v) {
    if (v == mVSMBlurType) return;
    mVSMBlurType = v;
    computeBlurWeights();
}

uShadowRegion::uShadowRegion() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

// A region without a shape of its own contributes nothing; the shaped regions override this.
float uShadowRegion::getIntensity(const sphere&) { return 0.0f; }

// Reports the sphere left by the last moveAfter. A null out is allowed, and the result is true
// either way.
bool uShadowRegion::getBoundingSphere(sphere* out) {
    if (out) *out = mBoundingSphere;
    return true;
}

// Leaves the group open on purpose, so that a region can add its own fields to it, as the spot
// does with its cone and spread. The caller must add the closing marker.
void uShadowRegion::addAttenuation(KxPropertyList* list, float* start, float* end) {
    list->addMarker(PT_GROUP, "Attenuation", 6);
    list->addField(this, PT_F32, "mStart", start, 0);
    list->addField(this, PT_F32, "mEnd", end, 0);
}

using namespace lightmath;

namespace {
float dist(const vector3& a, const float3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
} // namespace

// ---- point ----

void uPointShadowRegion::createPropertyList(KxPropertyList* list) {
    uShadowRegion::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    addAttenuation(list, &mStart, &mEnd);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// The position is carried before dropDead, so a parent that is dying still places the region in
// this update. The bounds reach to mEnd, the distance at which the fade ends.
void uPointShadowRegion::moveAfter() {
    mWorldPos = carryPoint(mpParent, mParentNo, mPos);
    dropDead(mpParent);
    mBoundingSphere = {{mWorldPos.x, mWorldPos.y, mWorldPos.z}, mEnd};
    boxAround(mBox, mBoundingSphere);
}

float uPointShadowRegion::getIntensity(const sphere& s) {
    // The fade uses the distance to the near side of the object's sphere: a centre 10 away with
    // radius 3 counts as 7. Inside the sphere the value goes negative.
    return distanceFade(dist(mWorldPos, s.pos) - s.r, mStart, mEnd) * mIntensity;
}

// ---- capsule ----

void uCapsuleShadowRegion::createPropertyList(KxPropertyList* list) {
    uShadowRegion::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPosA", &mPosA, 0);
    list->addField(this, PT_VECTOR3, "mPosB", &mPosB, 0);
    addAttenuation(list, &mStart, &mEnd);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uCapsuleShadowRegion::moveAfter() {
    mWorldPosA = carryPoint(mpParent, mParentNo, mPosA);
    mWorldPosB = carryPoint(mpParent, mParentNo, mPosB);
    dropDead(mpParent);
    // Both ends hang on the same parent joint, and the bounds enclose the whole segment widened by
    // mEnd.
    capsuleBounds(mWorldPosA, mWorldPosB, mEnd, mBox, mBoundingSphere);
}

float uCapsuleShadowRegion::getIntensity(const sphere& s) {
    const vector3 c = {s.pos.x, s.pos.y, s.pos.z, 0.0f};
    // The helper returns a squared distance to the nearest point of the segment, so the root is
    // taken before the radius is subtracted.
    const float d = std::sqrt(distSqSegmentPoint(linesegment(mWorldPosA, mWorldPosB), c, nullptr));
    return distanceFade(d - s.r, mStart, mEnd) * mIntensity;
}

// ---- spot ----

void uSpotShadowRegion::createPropertyList(KxPropertyList* list) {
    uShadowRegion::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
    list->addField(this, PT_VECTOR3, "mTargetPos", &mTargetPos, 0);
    list->addField(this, PT_BOOL, "mTargetMode", &mTargetMode, 0);
    list->addClassRef(this, "mpTarget", &mpTarget);
    list->addField(this, PT_S32, "mTargetNo", &mTargetNo, 0);
    addAttenuation(list, &mStart, &mEnd);
    list->addField(this, PT_F32, "mCone", &mCone, 0);
    list->addField(this, PT_F32, "mSpread", &mSpread, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// The world position comes first because target mode aims from it. Target and parent are separate
// carriers, and both are let go only after position and direction have been taken from them.
void uSpotShadowRegion::moveAfter() {
    mWorldPos = carryPoint(mpParent, mParentNo, mPos);
    if (mTargetMode) {
        const vector3 t = carryPoint(mpTarget, mTargetNo, mTargetPos);
        mWorldDir = unitOrAsIs({t.x - mWorldPos.x, t.y - mWorldPos.y, t.z - mWorldPos.z, 0.0f});
    } else {
        mWorldDir = carryVector(mpParent, mParentNo, mDir);
    }
    dropDead(mpTarget);
    dropDead(mpParent);
    mBoundingSphere = spotSphere(mWorldPos, mWorldDir, mEnd, mCone);
    boxAround(mBox, mBoundingSphere);
}

// Combines a fade by distance with a fade by angle. The distance allows for the object's radius,
// but the angle looks at its centre alone, so a large object half inside the cone is judged by
// where its centre lies.
float uSpotShadowRegion::getIntensity(const sphere& s) {
    const vector3 v = {s.pos.x - mWorldPos.x, s.pos.y - mWorldPos.y, s.pos.z - mWorldPos.z, 0.0f};
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // An object at the region's apex lies on its axis.
    const vector3 u = d < kNormaliseEpsilon ? mWorldDir : vector3{v.x / d, v.y / d, v.z / d, 0.0f};
    // Cosine of the angle off the axis, given a unit direction. For an axis of (0, 0, 1) and an
    // object at offset (0, 3, 4), d is 5, u is (0, 0.6, 0.8) and c is 0.8.
    const float c = mWorldDir.x * u.x + mWorldDir.y * u.y + mWorldDir.z * u.z;
    const float cone = coneFade(c, mCone, mSpread);
    if (cone == 0.0f) return 0.0f;
    return distanceFade(d - s.r, mStart, mEnd) * cone * mIntensity;
}

// ---- cuboid ----

void uCuboidShadowRegion::createPropertyList(KxPropertyList* list) {
    uShadowRegion::createPropertyList(list);
    mCuboid.addProperties(list, this, cCuboidVolume::access<uCuboidShadowRegion>());
}

void uCuboidShadowRegion::moveAfter() {
    // Without a parent a null matrix is passed, and the box's local matrix then serves as its
    // world matrix.
    const matrix44* parent = mpParent ? &mpParent->getJointMatrix(mParentNo) : nullptr;
    mCuboid.update(parent, mBoundingSphere, mBox);
    // Regions let a dying carrier go after this update, the lights before theirs.
    dropDead(mpParent);
}

float uCuboidShadowRegion::getIntensity(const sphere& s) {
    // Only the sphere's centre is tested; unlike the other shapes, the box takes no account of the
    // object's radius.
    return mIntensity * mCuboid.decayAt({s.pos.x, s.pos.y, s.pos.z, 0.0f});
}

// The faces are distances from mCenter, which need not be the middle of the box. With right 3 and
// left 1 the box spans -1 to 3, so its middle lies 1 along local x; that offset is turned by the
// rotation before it is added.
vector3 cCuboidVolume::boxCenter() const {
    matrix44 r;
    r.setIdentity();
    setRotationRows(r, mQuat);
    const vector3 o = {(mRightFace - mLeftFace) * 0.5f, (mTopFace - mBottomFace) * 0.5f,
                       (mBackFace - mFrontFace) * 0.5f, 0.0f};
    const vector3 t = transformVector(o, r);
    return {mCenter.x + t.x, mCenter.y + t.y, mCenter.z + t.z, 0.0f};
}

vector3 cCuboidVolume::halfExtents() const {
    return {(mLeftFace + mRightFace) * 0.5f, (mTopFace + mBottomFace) * 0.5f, (mFrontFace + mBackFace) * 0.5f, 0.0f};
}

// Moves mCenter to the true middle without moving the box. Both results are computed before any
// field changes, since each depends on the old faces. Right 3 and left 1 become 2 and 2, with the
// centre shifted by 1.
void cCuboidVolume::adjustCenter() {
    const vector3 c = boxCenter();
    const vector3 h = halfExtents();
    mCenter = c;
    mLeftFace = mRightFace = h.x;
    mBottomFace = mTopFace = h.y;
    mFrontFace = mBackFace = h.z;
}

vector3 cCuboidVolume::getAngle() const {
    matrix44 r;
    r.setIdentity();
    setRotationRows(r, mQuat);
    return r.getEulerZXY();
}

// Uses the same ZXY order as getAngle, so angles read from the property and written back describe
// the same rotation.
void cCuboidVolume::setAngle(const vector3& angles) { mQuat.setEuler(angles, uCoord::ORDER_ZXY); }

// Rebuilds what decayAt reads: the inverse world matrix and the decay factors. A change to the
// faces, centre, rotation or decay start has no effect on the decay until this runs.
void cCuboidVolume::update(const matrix44* parent, sphere& s, aabb& box) {
    matrix44 r;
    r.setIdentity();
    setRotationRows(r, mQuat);
    const vector3 h = halfExtents();
    const float hs[3] = {h.x, h.y, h.z};
    const vector3 c = boxCenter();
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) mLocalMatrix.m[k][j] = r.m[k][j] * hs[k];
    for (int k = 0; k < 3; ++k) mLocalMatrix.m[k][3] = 0.0f;
    mLocalMatrix.m[3][0] = c.x, mLocalMatrix.m[3][1] = c.y, mLocalMatrix.m[3][2] = c.z, mLocalMatrix.m[3][3] = 1.0f;
    mWorldMatrix = parent ? mLocalMatrix * *parent : mLocalMatrix;
    // A flat box (a face pair summing to 0) has no inverse: the identity.
    inverseByCofactors(&mInvWorldMatrix.m[0][0], &mWorldMatrix.m[0][0]);
    const float start[3] = {mDecayStart.x, mDecayStart.y, mDecayStart.z};
    float k[3];
    for (int i = 0; i < 3; ++i) {
        // A decay start of 1 or more never fades; k stays finite.
        const float d = 1.0f - start[i];
        // The slope that takes the fade from 1 at the start to 0 at the face: a start of 0.75
        // leaves 0.25 to fade over, so k is 4.
        k[i] = d > 0.0f ? std::fmin(1.0f / d, 3.4e38f) : 0.0f;
    }
    mDecayFactor = {k[0], k[1], k[2], 0.0f};
    const float len = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
    s = {{mWorldMatrix.m[3][0], mWorldMatrix.m[3][1], mWorldMatrix.m[3][2]}, len};
    boxAround(box, s);
}

// Fades each axis separately in the box's own coordinates and multiplies the results. With a start
// of 0.75, a coordinate of 0.875 is 0.125 over and gives 1 - 4 * 0.125 = 0.5; two such axes give
// 0.25.
float cCuboidVolume::decayAt(const vector3& p) const {
    const vector3 q = transformPoint(p, mInvWorldMatrix);
    const float v[3] = {q.x, q.y, q.z};
    const float start[3] = {mDecayStart.x, mDecayStart.y, mDecayStart.z};
    const float k[3] = {mDecayFactor.x, mDecayFactor.y, mDecayFactor.z};
    float product = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // Points beyond a face count as lying on it. With a start of 0.75 that gives 1 - 4 * 0.25
        // = 0, so they get nothing, but an axis whose start is 1 or more does not limit the region
        // at all.
        const float t = std::fmin(std::fabs(v[i]), 1.0f);
        const float over = std::fmax(t - start[i], 0.0f);
        // No fade left to apply: the factor is 1, never inf x 0.
        if (!(over > 0.0f)) continue;
        const float f = 1.0f - k[i] * over;
        product *= f > 0.0f ? f : 0.0f;
    }
    return product;
}

// The fields live in this volume but are listed under the unit that holds it. The accessors
// receive only that owner, so each owning class passes functions that find the volume inside it.
// mAngle and mQuat show the same rotation, so changing one changes the other.
void cCuboidVolume::addProperties(KxPropertyList* list, void* owner, const Access& access) {
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(owner, PT_VECTOR3, "mCenter", &mCenter, 0);
    list->addAccessor(owner, PT_VECTOR3, "mAngle", access.getAngle, access.setAngle, 0x80);
    list->addField(owner, PT_QUATERNION, "mQuat", &mQuat, 0);
    list->addField(owner, PT_F32, "mTopFace", &mTopFace, 0);
    list->addField(owner, PT_F32, "mBottomFace", &mBottomFace, 0);
    list->addField(owner, PT_F32, "mFrontFace", &mFrontFace, 0);
    list->addField(owner, PT_F32, "mBackFace", &mBackFace, 0);
    list->addField(owner, PT_F32, "mLeftFace", &mLeftFace, 0);
    list->addField(owner, PT_F32, "mRightFace", &mRightFace, 0);
    list->addEvent(owner, "Adjust center", access.adjust);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Attenuation", 6);
    list->addField(owner, PT_VECTOR3, "mDecayStart", &mDecayStart, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}
