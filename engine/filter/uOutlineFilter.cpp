/*
 * Draws outlines in one of several ways picked by mOutlineType. draw first has setupShader load
 * the detector settings, the switches and the composite blend, then passes control to one routine:
 * type 1 redraws the units, type 2 runs one full-screen quad over the stencil, and types 3 to 5
 * build an edge mask, filter it and lay it over the scene. The last group needs work targets,
 * which setOutlineType makes and releases, so the type has to be changed through that setter and
 * not by writing the member.
 */
#include "engine/filter/uOutlineFilter.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uOutlineFilter, uFilter)
KX_IMPLEMENT_CLASS_FLAGS(uOutlineFilter::Detector, KxObject, "uOutlineFilter::Detector", 0)

namespace outlinepass {

// Full-size and half-size names alternate, and setOutlineType picks them by index in the same
// order.
constexpr const char* kTargetNames[4] = {"Temp1", "TempMini1", "Temp2", "TempMini2"};
constexpr uint32_t kTargetFormat = 39;
constexpr uint32_t kGeometryMask = 0x1000;

// 1 / range, or 0 where the two ends meet (an infinite reciprocal would
// reach the shaders otherwise).
float reciprocal(float range) {
    const float r = 1.0f / range;
    return std::isfinite(r) ? r : 0.0f;
}

// These two adapt the getter and setter to the property list, so that a type loaded or edited
// there also remakes the work targets.
uint32_t getOutlineType(void* o, uint32_t) { return uint32_t(static_cast<uOutlineFilter*>(o)->getOutlineType()); }
void setOutlineType(void* o, uint32_t v, uint32_t) { static_cast<uOutlineFilter*>(o)->setOutlineType(int32_t(v)); }

bool allZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f; }

void quadStates(cDraw* d) {
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(shobj::kDepthNone).mpValue), 0);
    d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
}

void target(cDraw* d, nDraw::Texture* t, nDraw::DepthStencilView* depth = nullptr) {
    d->setRenderTargets(t ? t->getRenderTargetView(0) : nullptr, depth, 0, 0, 0);
}

// The scene's depth-stencil surface, where it matches the mask's size.
nDraw::DepthStencilView* sceneDepthSurface(const nDraw::Scene* s, const nDraw::Texture* mask) {
    // A depth surface can only be bound beside a colour target of matching size. Where the sizes
    // differ, null is returned and the mask is drawn without depth.
    const nDraw::Texture* ds = s->mpDepthStencil;
    if (!ds || !mask || ds->getWidth() != mask->getWidth() || ds->getHeight() != mask->getHeight()) return nullptr;
    return const_cast<nDraw::Texture*>(ds)->getDepthStencilView(0);
}

} // namespace outlinepass

void uOutlineFilter::Detector::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_S32, "mType", &mType);
    list->addField(this, PT_U32, "mIDStart", &mIDStart);
    list->addField(this, PT_U32, "mIDEnd", &mIDEnd);
    list->addField(this, PT_F32, "mDepthStart", &mDepthStart);
    list->addField(this, PT_F32, "mDepthEnd", &mDepthEnd);
    list->addField(this, PT_F32, "mDepthBias", &mDepthBias);
}

uOutlineFilter::uOutlineFilter() {
    mPass = 5;
    mPriority = 0;
}

uOutlineFilter::~uOutlineFilter() { releaseTargets(); }

// Each pointer is cleared after its release, so a second call does nothing and drawScreenSpace can
// tell that the targets are gone.
void uOutlineFilter::releaseTargets() {
    for (nDraw::Texture** t : {&mpTempTarget1, &mpTempTarget2, &mpTempMiniTarget1, &mpTempMiniTarget2}) {
        if (*t) (*t)->release();
        *t = nullptr;
    }
}

void uOutlineFilter::setOutlineType(int32_t type) {
    using namespace outlinepass;
    // Setting the same type again keeps the existing targets. Any real change, even from 3 to 4,
    // releases and remakes them.
    if (type == mOutlineType) return;
    mOutlineType = type;
    releaseTargets();
    // Types below 3 draw without work targets, so changing to one of them only frees memory.
    if (type < 3) return;
    const sRender* r = IRender();
    if (!r) return;
    const uint32_t W = uint32_t(std::max(r->mScreenSize.width, 0)), H = uint32_t(std::max(r->mScreenSize.height, 0));
    using T = nDraw::Texture;
    auto make = [&](const char* name, uint32_t w, uint32_t h) {
        return T::createShared(DTI.getName(), name, w, h, 1, 1, kTargetFormat, nDraw::Buffer::USAGE_RENDERTARGET,
                               T::MISC_SCREEN_RELATIVE);
    };
    mpTempTarget1 = make(kTargetNames[0], W, H);
    mpTempMiniTarget1 = make(kTargetNames[1], W / 2, H / 2);
    // Halved with integer division, so a width of 1921 gives 960.
    mpTempTarget2 = make(kTargetNames[2], W, H);
    mpTempMiniTarget2 = make(kTargetNames[3], W / 2, H / 2);
}

void uOutlineFilter::createPropertyList(KxPropertyList* list) {
    using namespace outlinepass;
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Outline", 6);
    // Goes through the accessors and not a plain field, because storing the number alone would
    // leave the work targets as they were.
    list->addAccessor(this, PT_S32, "mOutlineType", &outlinepass::getOutlineType, &outlinepass::setOutlineType,
                      PF_ACCESSOR);
    list->addField(this, PT_F32, "mGeometryThick", &mGeometryThick);
    list->addField(this, PT_BOOL, "mGeometryIDTest", &mGeometryIDTest);
    list->addMarker(PT_GROUP, "Detector");
    list->addField(this, PT_CLASS, "mDetector", &mDetector[0], PF_ARRAY, kDetectors);
    list->addMarker(PT_GROUP, "Fade");
    list->addField(this, PT_BOOL, "mFadeEnable", &mFadeEnable);
    list->addField(this, PT_F32, "mFadeStart", &mFadeStart);
    list->addField(this, PT_F32, "mFadeEnd", &mFadeEnd);
    list->addField(this, PT_F32, "mFadeLimite", &mFadeLimite);
    list->addMarker(PT_GROUP, "Filtering");
    list->addField(this, PT_S32, "mFilterType", &mFilterType);
    list->addField(this, PT_U32, "mFilterLevel", &mFilterLevel);
    list->addMarker(PT_GROUP, "Composite");
    list->addField(this, PT_S32, "mCompositeType", &mCompositeType);
    list->addField(this, PT_BOOL, "mMultiColor", &mMultiColor);
    list->addField(this, PT_VECTOR4, "mColor", &mColor[0][0], PF_ARRAY, kDetectors);
}

// Modes 0 and 4 share object 1401 and are told apart by the switch words instead. Mode 2 gives
// 1407; a mode outside 0 to 4 gives 0, on which setupShader leaves the slot's selection alone.
uint32_t uOutlineFilter::detectorObject(int32_t mode) {
    static constexpr uint32_t kObjects[5] = {1401, 1406, 1407, 1408, 1401};
    return mode >= 0 && mode <= 4 ? kObjects[mode] : 0u;
}

// Three consecutive objects for one colour and three for several: type 0 with one colour gives
// 1410, type 2 with several gives 1415. An unknown type gives 0, meaning no choice.
uint32_t uOutlineFilter::compositeObject() const {
    if (mCompositeType < 0 || mCompositeType > 2) return 0;
    return (mMultiColor ? 1413u : 1410u) + uint32_t(mCompositeType);
}

uint32_t uOutlineFilter::compositeBlend() const {
    static constexpr uint32_t kBlends[3] = {551, 552, 344};
    return mCompositeType >= 0 && mCompositeType <= 2 ? kBlends[mCompositeType] : 0u;
}

// Filtering takes one quad at level 0 and two at higher levels, with levels above 2 treated as 2.
// Type 1 at level 1 runs 1421 and then 1420; type 3 at level 2 runs 1427 and then 1428. A 0 means
// there is no program for the case, and the caller then keeps the one already selected.
uint32_t uOutlineFilter::filterProgram(bool second) const {
    const uint32_t L = mFilterLevel >= 2 ? 2 : mFilterLevel;
    if (second && L == 0) return 0;
    if (mFilterType == 1) return second ? (L == 1 ? 1420u : 1422u) : (L == 0 ? 1419u : L == 1 ? 1421u : 1423u);
    if (mFilterType >= 2 && mFilterType <= 4)
        return second ? (L == 1 ? 1426u : 1428u) : (L == 0 ? 1424u : L == 1 ? 1425u : 1427u);
    return 0;
}

uint32_t uOutlineFilter::compositeProgram() const {
    return mFilterType == 0 ? 1433u : mFilterType == 4 ? 1431u : 1430u;
}

// Fills 44 words: four per detector in 0 to 15, depth biases in 16 to 19, colours in 20 to 35,
// fade and thickness in 36 to 39, then two flags. Words 42 and 43 stay 0 from the memset.
void uOutlineFilter::settingsWords(float viewportHeight, float p11, float* b) const {
    using outlinepass::reciprocal;
    std::memset(b, 0, 44 * sizeof(float));
    for (uint32_t i = 0; i < kDetectors; ++i) {
        const Detector& k = mDetector[i];
        // IDs are sent as fractions of 255, so an mIDStart of 51 becomes 0.2.
        b[4 * i + 0] = float(k.mIDStart) / 255.0f;
        b[4 * i + 1] = float(k.mIDEnd) / 255.0f;
        b[4 * i + 2] = k.mDepthStart;
        b[4 * i + 3] = reciprocal(k.mDepthEnd - k.mDepthStart);
        b[16 + i] = (k.mType == 2 || k.mType == 3) ? k.mDepthBias : 0.0f;
        // With one colour for all, each detector gets a copy of colour 0, so the shader can index
        // by detector either way.
        std::memcpy(b + 20 + 4 * i, mColor[mMultiColor ? i : 0], 16);
    }
    b[36] = mFadeStart;
    b[37] = reciprocal(mFadeEnd - mFadeStart);
    b[38] = mFadeLimite;
    // Turns a thickness in pixels into view units per unit of depth: thickness 1 at height 1080
    // with p11 of 1.5 gives 2 / 1620, about 0.0012. A missing projection passes p11 as 0, and the
    // thickness becomes 0.
    b[39] = 2.0f * mGeometryThick * reciprocal(viewportHeight * p11);
    const uint32_t flags[2] = {mGeometryIDTest ? 1u : 0u, mOutlineType == 1 ? 1u : 0u};
    // The flags are copied as integer bits; assigning them as floats would store a different
    // pattern.
    std::memcpy(b + 40, flags, sizeof flags);
}

void uOutlineFilter::switchWords(const float* enable, const float* type4, float* b) {
    std::memcpy(b, enable, 16);
    std::memcpy(b + 4, type4, 16);
}

// Fills both arrays for the caller and loads the shared settings. On false, draw stops: there is
// no context or scene, or the renderer is in stereo. Detector types 0, 2, 4, 0 give enable 0, 1,
// 1, 0 and type4 0, 0, 1, 0, so a detector of type 4 counts as enabled as well.
bool uOutlineFilter::setupShader(cDraw* d, float* enable, float* type4) const {
    if (!d || !d->mpScene) return false;
    if (const sRender* r = IRender(); r && r->mStereo) return false;
    for (uint32_t i = 0; i < kDetectors; ++i) {
        enable[i] = 1.0f, type4[i] = 0.0f;
        const int32_t mode = mDetector[i].mType;
        if (const uint32_t o = detectorObject(mode)) d->selectDefault(kDetectorSlot + i, o);
        if (mode == 0) enable[i] = 0.0f;
        if (mode == 4) type4[i] = 1.0f;
    }
    const cDrawRect vp = d->state().mTarget.mViewport;
    const float* proj = d->getProjectionMatrix();
    if (auto* b = static_cast<float*>(d->writeBlock(kSettingsBlock)))
        settingsWords(float(vp.bottom - vp.top), proj ? proj[5] : 0.0f, b);
    if (auto* b = static_cast<float*>(d->writeBlock(kSwitchBlock))) {
        switchWords(enable, type4, b);
        d->sealBlock(kSwitchBlock, kSwitchKeyStart, 8);
    }
    if (const uint32_t o = compositeObject()) {
        d->selectDefault(kCompositeSlot, o);
        setBlendPreset(d, compositeBlend());
    }
    // Selected in both cases, so that switching the fade off also replaces an earlier choice of
    // 1400.
    d->selectDefault(kFadeSlot, mFadeEnable ? 1400u : kFadeSlot);
    return true;
}

// A type outside 1 to 5 still loads the settings but draws nothing.
void uOutlineFilter::draw(cDraw* d) {
    float enable[4], type4[4];
    if (!setupShader(d, enable, type4)) return;
    if (mOutlineType == 1) drawGeometry(d);
    else if (mOutlineType == 2) drawStencil(d, enable, type4);
    else if (mOutlineType >= 3 && mOutlineType <= 5) drawScreenSpace(d, enable, type4);
}

void uOutlineFilter::drawGeometry(cDraw* d) {
    d->selectSceneTargets(16);
    // The low five bits are kept and the priority goes above them: low bits 9 with priority 3 give
    // 9 + 96 = 105.
    d->mSortPass = (d->mSortPass & 0x1Fu) | mPriority << 5;
    if (!d->pushState(true)) return;
    d->mGroupMask = outlinepass::kGeometryMask;
    // Raises the priority part by one, leaving the low five bits as they are, so the units'
    // outline draws sort apart from the filter's own value.
    d->mSortPass += 1u << 5;
    d->selectSceneTargets(11);
    d->state().mRender.mRenderFlags ^= cDraw::RF_VARIANT;
    if (sUnit* units = IUnit()) units->draw(d);
    // The flag is toggled and not set, so this second toggle restores whatever it was before the
    // units drew.
    d->state().mRender.mRenderFlags ^= cDraw::RF_VARIANT;
    d->popState(true);
}

void uOutlineFilter::drawStencil(cDraw* d, const float*, const float*) {
    using namespace outlinepass;
    nDraw::Scene* scene = d->mpScene;
    if (!d->pushState(false)) return;
    d->selectSceneTargets(21);
    d->mSortPass = (d->mSortPass & 0x1Fu) | mPriority << 5;
    // The arrays from setupShader are ignored here: the switch block is rewritten with all four
    // detectors on and no geometry part.
    const float on[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 0};
    if (auto* b = static_cast<float*>(d->writeBlock(kSwitchBlock))) {
        switchWords(on, off, b);
        d->sealBlock(kSwitchBlock, kSwitchKeyStart, 8);
    }
    bindTexture(d, kSourceSlot, scene->mpStencil);
    bindTexture(d, kDepthSlot, scene->mpDepthStencilCopy);
    d->setTechnique(kTechnique, 0);
    d->selectDefault(kFilterPixelSlot, kStencilProgram);
    quadStates(d);
    d->setBlendFactor(0xFFFFFFFFu);
    uint32_t W = 0, H = 0;
    scene->getTargetSize(&W, &H);
    const cDrawRect v = d->state().mTarget.mViewport;
    const rect R{v.left, v.top, v.right, v.bottom};
    // No blend preset is picked in this routine; the quad relies on the composite blend chosen in
    // setupShader.
    drawScreenQuad(d, R, R, size{int32_t(W), int32_t(H)});
    d->popState(false);
}

void uOutlineFilter::drawScreenSpace(cDraw* d, const float* enable, const float* type4) {
    using namespace outlinepass;
    nDraw::Scene* scene = d->mpScene;
    nDraw::Texture* depthTex = scene->mpDepthStencilCopy;
    // Without the depth, or the work targets, nothing is drawn.
    if (!depthTex || !mpTempTarget1 || !mpTempTarget2) return;
    // Filter types 3 and 4 work at half size and need the small targets as well.
    const bool half = mFilterType == 3 || mFilterType == 4;
    if (mFilterType != 0 && half && (!mpTempMiniTarget1 || !mpTempMiniTarget2)) return;
    d->selectDefault(kKindSlot, mOutlineType == 3 ? kKindSlot : mOutlineType == 4 ? 1417u : 1418u);
    quadStates(d);
    d->selectSceneTargets(21);
    d->mSortPass = (d->mSortPass & 0x1Fu) | mPriority << 5;
    uint32_t W = 0, H = 0;
    scene->getTargetSize(&W, &H);
    const cDrawRect v = d->state().mTarget.mViewport;
    rect R{v.left, v.top, v.right, v.bottom};
    size S{int32_t(W), int32_t(H)};
    nDraw::DepthStencilView* sceneDepth = sceneDepthSurface(scene, mpTempTarget1);

    // The mask: the detectors' edges, and the geometry of mode 4.
    d->beginTag(kOutlinePass, "Outline");
    d->selectSceneTargets(1);
    d->setPass(1, 0);
    target(d, mpTempTarget1, sceneDepth);
    // The target still holds an older mask, so with no detector on it has to be cleared. Otherwise
    // the opaque quad overwrites the viewport and no clear is needed. The composite below runs in
    // both cases.
    if (allZero(enable)) {
        const float none[4] = {0, 0, 0, 0};
        d->clear(15, none, 1.0f, 0);
    } else {
        setBlendPreset(d, shobj::kBlendOpaque);
        d->setTechnique(kTechnique, 0);
        d->selectDefault(kFilterPixelSlot, kDetectProgram);
        bindTexture(d, kSourceSlot, scene->mpStencil);
        bindTexture(d, kDepthSlot, depthTex);
        drawScreenQuad(d, R, R, S);
    }
    // Units draw over the detected edges in the same target, so this has to follow the quad, which
    // would otherwise wipe them out.
    if (!allZero(type4)) {
        d->selectSceneTargets(11);
        target(d, mpTempTarget1, sceneDepth);
        d->state().mRender.mRenderFlags ^= cDraw::RF_VARIANT;
        if (sUnit* units = IUnit()) units->draw(d);
        d->state().mRender.mRenderFlags ^= cDraw::RF_VARIANT;
    }
    d->selectSceneTargets(23);
    d->setPass(23, 0);
    // The same values as in setupShader, written again so that the quads below do not depend on
    // what the unit draws left in the block.
    if (auto* b = static_cast<float*>(d->writeBlock(kSwitchBlock))) {
        switchWords(enable, type4, b);
        d->sealBlock(kSwitchBlock, kSwitchKeyStart, 8);
    }

    // The filtering, full size or from a half-size copy.
    nDraw::Texture* cur = mpTempTarget1;
    nDraw::Texture* other = mpTempTarget2;
    if (mFilterType != 0 && d->pushState(false)) {
        d->setTechnique(kTechnique, 0);
        d->selectDefault(kFilterPixelSlot, kPrepareProgram);
        // The prepared mask goes to the second target because the first is being read. That leaves
        // mpTempTarget1 free to be written by the first filter quad.
        target(d, mpTempTarget2);
        quadStates(d);
        setBlendPreset(d, shobj::kBlendOpaque);
        bindTexture(d, kSourceSlot, mpTempTarget1);
        bindTexture(d, kDepthSlot, depthTex);
        drawScreenQuad(d, R, R, S);
        if (half) {
            d->selectDefault(kFilterPixelSlot, kFilterPixelSlot);
            target(d, mpTempMiniTarget2);
            setBlendPreset(d, shobj::kBlendOpaque);
            bindTexture(d, kSourceSlot, mpTempTarget2);
            d->selectDefault(kSamplerSlot, kLinearSampler);
            // Halves the rectangle and size for all later filter quads, for example 1920 x 1080 to
            // 960 x 540, and they stay halved for the composite's source.
            R = rect{R.left / 2, R.top / 2, R.right / 2, R.bottom / 2};
            S = size{S.width / 2, S.height / 2};
            drawScreenQuad(d, R, R, S);
            cur = mpTempMiniTarget1, other = mpTempMiniTarget2;
        }
        // The two targets swap roles: the first quad reads other and writes cur, the second reads
        // cur and writes other. No quad reads the texture it draws into, and cur moves to other
        // after the second quad so that it names the final result.
        target(d, cur);
        if (const uint32_t p = filterProgram(false)) d->selectDefault(kFilterPixelSlot, p);
        bindTexture(d, kSourceSlot, other);
        drawScreenQuad(d, R, R, S);
        if (mFilterLevel != 0) {
            target(d, other);
            if (const uint32_t p = filterProgram(true)) d->selectDefault(kFilterPixelSlot, p);
            bindTexture(d, kSourceSlot, cur);
            drawScreenQuad(d, R, R, S);
            cur = other;
        }
        d->popState(false);
    }
    d->endTag();

    // The mask laid over the scene by the blend chosen above.
    if (!d->pushState(false)) return;
    d->selectSceneTargets(21);
    d->mSortPass = (d->mSortPass & 0x1Fu) | mPriority << 5;
    d->selectDefault(kMaskTargetSlot, kMaskTargetSlot);
    d->setTechnique(kTechnique, 0);
    if (mFilterType == 0) {
        d->selectDefault(kFilterPixelSlot, compositeProgram());
        d->selectDefault(kSamplerSlot, kPointSampler);
    } else {
        // A half-size mask is enlarged by the composite, hence the linear sampler; a full-size one
        // maps texel to pixel and uses the point sampler.
        d->selectDefault(kSamplerSlot, half ? kLinearSampler : kPointSampler);
        // The half-size path leaves the prepared full-size mask untouched in mpTempTarget2, so
        // type 4 can combine it with the filtered one.
        if (mFilterType == 4) bindTexture(d, kFilteredSlot, mpTempTarget2);
        d->selectDefault(kFilterPixelSlot, compositeProgram());
    }
    bindTexture(d, kDepthSlot, depthTex);
    bindTexture(d, kSourceSlot, cur);
    bindTexture(d, kSceneSlot, scene->mpMainTarget);
    quadStates(d);
    d->setBlendFactor(0xFFFFFFFFu);
    // Has to be chosen again, since the mask and filter quads switched to the opaque preset. An
    // unknown composite type gives 0 and changes nothing.
    if (const uint32_t b = compositeBlend()) setBlendPreset(d, b);
    // The destination is the full viewport, while R and S describe the source, which may be half
    // size.
    drawScreenQuad(d, rect{v.left, v.top, v.right, v.bottom}, R, S);
    d->popState(false);
}
