/*
 * Turns fog settings into shader constants and selector choices, then puts the fog on in one of
 * two ways. moveAfter fills the constant arrays and picks the function entries; apply and draw
 * bind what it left, so it has to run before them. Render type 0 works through apply alone, type 1
 * through apply in passes with bit 16 and also a full-screen draw, and other types through the
 * full-screen draw alone. The colour fog can first render its curves into a lookup texture, while
 * the scattering fog lays two full-screen quads in turn.
 */
#include "engine/environment/uFog.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(uFog, cUnit)
KX_IMPLEMENT_CLASS(uColorFog, uFog)
KX_IMPLEMENT_CLASS(uLightScatteringFog, uFog)

namespace {

using namespace shobj;

// A straight ramp from (0, 0) to (1, 1); the six spare keys repeat the end point.
constexpr hermitecurve kRampCurve = {{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};

float fourth(float v) {
    const float sq = v * v;
    return sq * sq;
}

// The property list keeps the owner as void*, so it has to be registered as a uFog pointer for
// this cast to hold.
uFog* asFog(void* o) { return static_cast<uFog*>(o); }
KxObject* propGetHeightMap(void* o, uint32_t) { return asFog(o)->mpHeightMap; }
void propSetHeightMap(void* o, KxObject* v, uint32_t) { asFog(o)->setHeightMap(v ? kxCast<rTexture>(v) : nullptr); }

// A selector takes one of its values; the context skips an equal one.
void select(cDraw* d, uint32_t slot, uint32_t value) { d->selectDefault(slot, value); }

// The view's depth texture: the readable one, which only views made with
// readable depth have (every view has a depth-stencil target).
nDraw::Texture* depthTexture(const cDraw* d) { return d->mpScene ? d->mpScene->mpDepthStencilCopy : nullptr; }
// True also means that d->mpScene is set, which the draw methods rely on when they use it
// untested.
bool hasDepth(const cDraw* d) { return depthTexture(d) != nullptr; }

template <class T>
const T* preset(cDraw* d, uint32_t index) {
    // The cast is unchecked: index has to name an entry whose value really is a T.
    return static_cast<const T*>(d->entry(index).mpValue);
}

void screenStates(cDraw* d) {
    d->setDepthStencilState(preset<nDraw::DepthStencilState>(d, kDepthNone), 0);
    d->setRasterizerState(preset<nDraw::RasterizerState>(d, kRasterQuad));
}

void bindBlock(cDraw* d, uint32_t index, const float* values, uint32_t count) {
    // If writeBlock gives no memory, the block is left unwritten. The values array must hold at
    // least count floats.
    if (auto* b = static_cast<float*>(d->writeBlock(index)))
        for (uint32_t i = 0; i < count; ++i) b[i] = values[i];
}

} // namespace

// ---- uFog ----

uFog::uFog(uint32_t fogMask)
    : mFogFunction(kFogFunctionColour + 1), mForwardFogFunction(kFogForwardFunctionColour + 1),
      mHeightFunction(kFogHeightFunction + 1), mFogMask(fogMask) {
    mDrawMode = 1;
    // Paired with the unregistering in the destructor, so the scene is told before the fog is
    // gone.
    if (sScene* s = IScene()) s->registerUnit(this);
}

uFog::~uFog() {
    setHeightMap(nullptr);
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uFog::setHeightMap(rTexture* map) {
    // The new reference is taken before the old one is released, so setting the same map again
    // cannot free it.
    if (map) map->addRef();
    if (mpHeightMap) mpHeightMap->release();
    mpHeightMap = map;
}

nDraw::Texture* uFog::heightTexture() const { return mpHeightMap ? mpHeightMap->getTexture() : nullptr; }

void uFog::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Fog Common", 6);
    list->addField(this, PT_S32, "mRenderType", &mRenderType, 0x800);
    list->addField(this, PT_S32, "mHeightType", &mHeightType, 0x800);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "HeightFog", 6);
    list->addField(this, PT_F32, "mHeightStart", &mHeightStart);
    list->addField(this, PT_F32, "mHeightEnd", &mHeightEnd);
    list->addField(this, PT_F32, "mHeightDensity", &mHeightDensity);
    list->addField(this, PT_VECTOR3, "mHeightColor", &mHeightColor, 0x800);
    KxPropertyNode map;
    map.initCustomAccessor(this, "mpHeightMap", "resource", kxPropFn(&propGetHeightMap), kxPropFn(&propSetHeightMap),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(map);
    list->addField(this, PT_F32, "mHeightSlopeBias", &mHeightSlopeBias);
    list->addField(this, PT_F32, "mUVScale", &mUVScale);
    list->addField(this, PT_FLOAT2, "mUVOffset", &mUVOffset);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uFog::moveAfter() {
    // The shared slots are 4, 5 and 8 to 15; the derived classes fill 0 to 3, 6 and 7.
    float* c = mFogConstants;
    c[8] = mHeightColor.x, c[9] = mHeightColor.y, c[10] = mHeightColor.z, c[11] = mHeightDensity;
    c[4] = mHeightStart;
    // Reciprocal of the height range: a start of 100 and an end of 600 give 0.002.
    c[5] = 1.0f / (mHeightEnd - mHeightStart);
    c[12] = mUVScale * 0.001f;
    c[14] = mUVOffset.x, c[15] = mUVOffset.y;
    c[13] = 0.0f;
    if (nDraw::Texture* t = heightTexture()) {
        const uint32_t w = t->getWidth(), h = t->getHeight();
        // Scales with the map's longer side: a bias of 0.5 on a 512 by 256 map gives 0.5 * 512 *
        // 0.25 = 64. Without a map the slot stays 0.
        c[13] = mHeightSlopeBias * float(w > h ? w : h) * 0.25f;
    }
    // Types 1 to 3 take the entries at offsets 2 to 4; 0 and any other value fall back to offset
    // 1.
    mHeightFunction = mHeightType >= 1 && mHeightType <= 3 ? kFogHeightFunction + 1 + uint32_t(mHeightType)
                                                           : kFogHeightFunction + 1;
}

// The base leaves the context as it is; a derived fog has to override this to select anything.
void uFog::apply(cDraw*) {}

void uFog::writeNoFog(cDraw* d) {
    // All three selectors are written, since a choice made by an earlier apply would otherwise
    // stay in force.
    select(d, kFogFunction, kFogFunctionNone);
    select(d, kFogForwardFunction, kFogFunctionNone);
    select(d, kFogSwitch, kFogSwitchOff);
}

// ---- uColorFog ----

uColorFog::uColorFog()
    : mDistanceFunction(kFogDistanceFunction + 1), mCurve(kRampCurve), mRCurve(kRampCurve), mGCurve(kRampCurve),
      mBCurve(kRampCurve) {
    // One row of 256 texels, made as a render target because draw fills it by drawing the curves.
    // Draw tests the pointer before it renders into it.
    mpFogTable = nDraw::Texture::createEx(256, 1, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
}

uColorFog::~uColorFog() {
    if (mpFogTable) mpFogTable->release();
    mpFogTable = nullptr;
}

void uColorFog::createPropertyList(KxPropertyList* list) {
    uFog::createPropertyList(list);
    list->addMarker(PT_GROUP, "DistanceFog", 6);
    list->addField(this, PT_S32, "mDistanceType", &mDistanceType);
    list->addField(this, PT_BOOL, "mRangeBase", &mRangeBase);
    list->addField(this, PT_F32, "mDensity", &mDensity);
    list->addField(this, PT_F32, "mExponentDensity", &mExponentDensity);
    list->addField(this, PT_F32, "mStart", &mStart);
    list->addField(this, PT_F32, "mEnd", &mEnd);
    list->addField(this, PT_HERMITECURVE, "mCurve", &mCurve, 0x800);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "FogColor", 6);
    list->addField(this, PT_S32, "mFogColorType", &mFogColorType, 0x800);
    list->addField(this, PT_HERMITECURVE, "mRCurve", &mRCurve);
    list->addField(this, PT_HERMITECURVE, "mGCurve", &mGCurve);
    list->addField(this, PT_HERMITECURVE, "mBCurve", &mBCurve);
    list->addClassRef(this, "mpFogTable", &mpFogTable, 3);
    list->addField(this, PT_VECTOR3, "mColor", &mColor, 0x800);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uColorFog::moveAfter() {
    uFog::moveAfter();
    float* c = mFogConstants;
    c[0] = mColor.x, c[1] = mColor.y, c[2] = mColor.z, c[3] = mDensity;
    c[6] = mStart;
    // These types take a reciprocal fourth power in slot 7, the others a reciprocal range: an
    // mExponentDensity of 2 gives 1 / 16 = 0.0625, while a start of 100 and an end of 600 give
    // 0.002.
    const bool exponent = mDistanceType == 2 || mDistanceType == 3 || mDistanceType == 5 || mDistanceType == 6;
    // Equal start and end, or a density of 0, give an infinite factor: the
    // shaders treat a non-finite factor as no fog.
    c[7] = exponent ? 1.0f / fourth(mExponentDensity) : 1.0f / (mEnd - mStart);
    // Row of the function table: colour, range base, curves, curves with distance curve.
    uint32_t row = mFogColorType == 1 ? (mDistanceType == 4 ? 4u : 2u) : 0u;
    // Colour curves start from row 2, or 4 with the distance curve, and the range base adds 1:
    // colour curves, distance type 4 and mRangeBase give row 5. The same row indexes both function
    // tables, so their order must match.
    if (mRangeBase) row += 1;
    mFogFunction = kFogFunctionColour + row;
    mForwardFogFunction = kFogForwardFunctionColour + row;
    // Maps the distance type to its table offset. Type 4, the curve, sits at 7, behind types 5 and
    // 6; entry 0 is not read, because types outside 1 to 6 take offset 1.
    static constexpr uint32_t kKinds[7] = {0, 2, 3, 4, 7, 5, 6};
    mDistanceFunction = mDistanceType >= 1 && mDistanceType <= 6 ? kFogDistanceFunction + kKinds[mDistanceType]
                                                                 : kFogDistanceFunction + 1;
    // With neither distance nor height fog chosen, this replaces the function picked above.
    if (mDistanceType == 0 && mHeightType == 0) mFogFunction = kFogFunctionNone;
}

void uColorFog::apply(cDraw* d) {
    if (!d) return;
    const bool applies =
        mRenderType == 0 || (mRenderType == 1 && (d->getPass() & 16) && hasDepth(d));
    // Type 1 lands here in passes without bit 16 and in views without readable depth, and types
    // above 1 always do, so that geometry is not fogged in addition to the screen pass.
    if (!applies) {
        writeNoFog(d);
        return;
    }
    bindBlock(d, kFogConstants, mFogConstants, 16);
    bindTexture(d, kFogTableTexture, mpFogTable);
    bindTexture(d, kFogHeightTexture, heightTexture());
    select(d, kFogFunction, mFogFunction);
    select(d, kFogForwardFunction, mForwardFogFunction);
    // The forward functions have a table slot of their own, so the same texture is bound a second
    // time.
    bindTexture(d, kFogForwardTableTexture, mpFogTable);
    select(d, kFogDistanceFunction, mDistanceFunction);
    select(d, kFogHeightFunction, mHeightFunction);
    select(d, kFogSwitch, kFogSwitchOn);
}

void uColorFog::draw(cDraw* d) {
    if (!d) return;
    bindBlock(d, kFogConstants, mFogConstants, 16);
    const bool colours = mFogColorType == 1, curve = mDistanceType == 4;
    // Without a fog table there is nothing to render into: the pass is skipped.
    if ((colours || curve) && mpFogTable) {
        d->selectSceneTargets(0);
        d->mSortKey = 1000;
        // State is saved around the table pass, so that its target, viewport and blending do not
        // reach what is drawn afterwards.
        d->pushState(false);
        d->setRenderTargets(mpFogTable->getRenderTargetView(0), nullptr, 0, 0, 0);
        d->setViewport({0, 0, 256, 1});
        // White is the neutral fill: a channel whose curve is skipped below keeps the value 1
        // along the whole table.
        const float white[4] = {1, 1, 1, 1};
        d->clear(15, white, 1.0f, 0);
        d->setDepthStencilState(preset<nDraw::DepthStencilState>(d, kDepthNone), 0);
        d->setStreamFormat(0, shaderHandle("ILFogTable", kFogTableFormat));
        d->setTopology(cDraw::TOPO_LINES);
        d->setTechnique(shaderHandle("FogTableTechnique", kFogTableTechnique), 0);
        // The order matters, because index i also selects the blend entry by 1 << i: 0 to 2 are
        // the colour curves, 3 is the distance curve.
        const hermitecurve* curves[4] = {&mRCurve, &mGCurve, &mBCurve, &mCurve};
        for (uint32_t i = 0; i < 4; ++i) {
            if (i < 3 ? !colours : !curve) continue;
            // One group of four floats for each of the eight keys: time, value and two zeros.
            if (auto* k = static_cast<float*>(d->writeBlock(kFogCurveKeys)))
                for (uint32_t j = 0; j < 8; ++j) k[4 * j] = curves[i]->t[j], k[4 * j + 1] = curves[i]->v[j], k[4 * j + 2] = 0, k[4 * j + 3] = 0;
            d->setBlendState(preset<nDraw::BlendState>(d, kBlendClearMask + (1u << i)));
            d->setBlendFactor(0xFFFFFFFFu);
            d->beginDraw();
            if (auto* v = static_cast<float*>(d->addPrimitive(2, 20))) {
                // The line spans the full row, x from -1 to 1, while the third float of the vertex
                // runs from 0 to 1 along it.
                const float line[10] = {-1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
                for (uint32_t n = 0; n < 10; ++n) v[n] = line[n];
                const uint32_t white = 0xFFFFFFFFu;
                // The fifth float of each vertex holds the colour as raw bits. They are copied as
                // bytes because this pattern is a NaN when read as a float.
                __builtin_memcpy(v + 4, &white, 4);
                __builtin_memcpy(v + 9, &white, 4);
            }
            d->endDraw();
        }
        d->popState(false);
    }
    // This test has to stay behind the table pass: apply binds the table for type 0 too, so it
    // must be filled even when no screen pass follows.
    if (!hasDepth(d) || mRenderType == 0) return;
    d->pushState(false);
    bindTexture(d, kSceneDepthTexture, depthTexture(d));
    if (mRenderType == 1) d->selectSceneTargets(15), d->mSortKey = 0x7FFFFFFu;
    else d->selectSceneTargets(20), d->mSortKey = 0;
    screenStates(d);
    d->setBlendState(preset<nDraw::BlendState>(d, kFogBlend));
    d->setBlendFactor(0xFFFFFFFFu);
    bindTexture(d, kFogTableTexture, mpFogTable);
    bindTexture(d, kFogHeightTexture, heightTexture());
    select(d, kFogFunction, mFogFunction);
    select(d, kFogDistanceFunction, mDistanceFunction);
    select(d, kFogHeightFunction, mHeightFunction);
    d->setTechnique(shaderHandle("FogScreenTechnique", kFogScreenTechnique), 0);
    uint32_t w = 0, h = 0;
    d->mpScene->getTargetSize(&w, &h);
    // Read after selectSceneTargets and kept as a copy, since drawFogScreenQuad sets the viewport
    // itself. The one rectangle gives both the area drawn and the texture coordinates.
    const cDrawRect vp = d->mS.mTarget.mViewport;
    drawFogScreenQuad(d, vp, vp, w, h);
    d->popState(false);
}

// ---- uLightScatteringFog ----

void uLightScatteringFog::createPropertyList(KxPropertyList* list) {
    uFog::createPropertyList(list);
    list->addMarker(PT_GROUP, "Scattering", 6);
    list->addField(this, PT_VECTOR3, "mRaylieghScattering", &mRaylieghScattering);
    list->addField(this, PT_VECTOR3, "mMeiScattering", &mMeiScattering);
    list->addField(this, PT_F32, "mMeiDirective", &mMeiDirective);
    list->addField(this, PT_F32, "mDensity", &mDensity);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Sun", 6);
    list->addField(this, PT_VECTOR3, "mSunColor", &mSunColor);
    list->addField(this, PT_VECTOR3, "mSunDir", &mSunDir);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uLightScatteringFog::moveAfter() {
    uFog::moveAfter();
    const float len = std::sqrt(mSunDir.x * mSunDir.x + mSunDir.y * mSunDir.y + mSunDir.z * mSunDir.z);
    // Normalised in place, so the setting itself becomes a unit vector. One shorter than the
    // epsilon is left alone, which avoids dividing by zero.
    if (len >= kNormaliseEpsilon) mSunDir.x /= len, mSunDir.y /= len, mSunDir.z /= len;
    mSunDir.w = 0.0f;
    float* c = mFogConstants;
    // This fog has no flat colour or distance range, so those slots hold zeros.
    c[0] = c[1] = c[2] = 0.0f, c[6] = c[7] = 0.0f;
    c[3] = mDensity;
    const float R[3] = {mRaylieghScattering.x, mRaylieghScattering.y, mRaylieghScattering.z};
    const float M[3] = {mMeiScattering.x, mMeiScattering.y, mMeiScattering.z};
    const float S[3] = {mSunColor.x, mSunColor.y, mSunColor.z};
    const float g = mMeiDirective, D = mDensity;
    float* s = mScatteringConstants;
    for (uint32_t k = 0; k < 3; ++k) {
        // The settings work inversely: R = 10 gives bR = 0.0001, and R = 20 a sixteenth of that.
        // With M = 1, bM is 0.00001, so R = 10 makes e = -0.00011.
        const float r4 = fourth(R[k]);
        const float bR = 1.0f / r4;
        const float bM = 0.00001f / float(std::pow(double(M[k]), double(0.84f)));
        const float e = -(bR + bM);
        // As e is negative, the factor is positive: e = -0.00011 multiplies the sun colour by
        // about 9091.
        const float sun = S[k] * (-1.0f / e);
        float v[4] = {e, D * sun * 0.059683103f / r4, D * sun * (1.0f - g) * (1.0f - g) * bM * 0.07957747f, sun};
        // A parameter of 0 gives infinite or NaN terms: such a channel scatters nothing.
        for (float x : v)
            if (!std::isfinite(x)) v[0] = v[1] = v[2] = v[3] = 0.0f;
        // Term i is the row and channel k the column, so channel 1 fills slots 1, 5, 9 and 13. The
        // fourth slot of each row is filled after the loop.
        for (uint32_t i = 0; i < 4; ++i) s[4 * i + k] = v[i];
    }
    // The terms in g do not depend on the channel and are stored once: g = 0.5 gives -1, 1.25 and
    // 0.25.
    s[3] = -2.0f * g;
    s[7] = 1.0f + g * g;
    s[11] = (1.0f - g) * (1.0f - g);
    s[15] = 0.0f;
    s[16] = mSunDir.x, s[17] = mSunDir.y, s[18] = mSunDir.z;
}

void uLightScatteringFog::apply(cDraw* d) {
    if (!d) return;
    if (!(mRenderType == 0 || (mRenderType == 1 && (d->getPass() & 16)))) {
        writeNoFog(d);
        return;
    }
    bindBlock(d, kScatteringConstants, mScatteringConstants, 20);
    bindBlock(d, kFogConstants, mFogConstants, 16);
    bindTexture(d, kFogHeightTexture, heightTexture());
    select(d, kFogFunction, kFogFunctionScattering);
    select(d, kFogForwardFunction, kFogFunctionScattering);
    select(d, kFogHeightFunction, mHeightFunction);
    select(d, kFogSwitch, kFogSwitchOn);
}

void uLightScatteringFog::draw(cDraw* d) {
    if (!d || !hasDepth(d) || mRenderType == 0) return;
    d->pushState(false);
    bindTexture(d, kSceneDepthTexture, depthTexture(d));
    const uint32_t pass = mRenderType == 1 ? 15u : 20u;
    if (mRenderType == 1) d->selectSceneTargets(15), d->mSortKey = 0x7FFFFFFu;
    else d->selectSceneTargets(20), d->mSortKey = 0;
    bindTexture(d, kSceneExtraTexture, d->mpScene->mpMainTarget);
    bindTexture(d, kSceneDepthTexture, depthTexture(d));
    bindTexture(d, kFogHeightTexture, heightTexture());
    screenStates(d);
    select(d, kFogHeightFunction, mHeightFunction);
    bindBlock(d, kScatteringConstants, mScatteringConstants, 20);
    bindBlock(d, kFogConstants, mFogConstants, 16);
    // Half-float targets of the composed pass take the second variant.
    const nDraw::Texture* target = d->mpScene->getSet(pass == 15 ? 16 : 20).mpColor[0];
    const bool floating = target && (target->Format == 2 || target->Format == 14);
    d->setTechnique(shaderHandle("ScatteringFirstTechnique", kScatteringFirstTechnique), 0, floating ? 1 : 0);
    d->setBlendState(preset<nDraw::BlendState>(d, kScatteringBlend));
    uint32_t w = 0, h = 0;
    d->mpScene->getTargetSize(&w, &h);
    const cDrawRect vp = d->mS.mTarget.mViewport;
    drawFogScreenQuad(d, vp, vp, w, h);
    // A second quad over the same area. Targets, textures and constants carry over from the first,
    // so only the technique and the blend state change.
    d->setTechnique(shaderHandle("ScatteringSecondTechnique", kScatteringSecondTechnique), 0);
    d->setBlendState(preset<nDraw::BlendState>(d, kFogBlend));
    drawFogScreenQuad(d, vp, vp, w, h);
    d->popState(false);
}

void drawFogScreenQuad(cDraw* d, const cDrawRect& viewport, const cDrawRect& t, uint32_t width, uint32_t height) {
    if (!d) return;
    d->setViewport(viewport);
    d->setStreamFormat(0, kScreenQuadFormat);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->beginDraw();
    // A size of 0 counts as 1, so the divisions below stay finite.
    const float W = float(width ? width : 1), H = float(height ? height : 1);
    // The rectangle as fractions of the target: a right edge of 640 on a width of 1280 gives 0.5.
    const float L = float(t.left) / W, T = float(t.top) / H, R = float(t.right) / W, B = float(t.bottom) / H;
    if (auto* v = static_cast<float*>(d->addPrimitive(4, 16))) {
        // Each vertex is clip x, y and texture u, v, in strip order top left, bottom left, top
        // right, bottom right. Clip y points up while texture rows run down, so y = 1 goes with T.
        const float q[16] = {-1, 1, L, T, -1, -1, L, B, 1, 1, R, T, 1, -1, R, B};
        for (uint32_t i = 0; i < 16; ++i) v[i] = q[i];
    }
    d->endDraw();
}
