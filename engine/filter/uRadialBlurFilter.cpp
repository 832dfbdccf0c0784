/*
 * Draws a blur towards a centre by copying the viewport and sampling the copy back over the scene.
 * drawRadialBlur has the pass state set up, takes a snapshot of camera, viewport and scene size
 * through radialBlurView, and hands it with the parameters to computeRadialBlur, which works out
 * every shader value without touching the draw context. Recording starts only when that result
 * says it draws and a copy texture is available. The filter unit owns one parameter set, exposes
 * part of it as properties and holds the reference to the mask resource.
 */
#include "engine/filter/uRadialBlurFilter.h"

#include "engine/app/cResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(uRadialBlurFilter, uFilter)

namespace {

// Below this length a vector is taken to have no usable direction; normalise and the camera
// distance test share it.
constexpr float kTiny = 1.1920929e-7f;

// Takes the point with a w of 1 and leaves c undivided, so a caller has to test c[3] for 0 before
// dividing.
void project(const float* m, const float* p, float* c) {
    for (int j = 0; j < 4; ++j) c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

// Normalised unless shorter than the float epsilon (then as it is).
void normalise(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l >= kTiny)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

// The vertical ramp is kept in e and multiplied into the horizontal one, so a centre off in both
// directions gets the product. With mStartW 0.5 and mEndW 1, a cx of 1.25 lies 0.75 from the
// middle and gives (1 - 0.75) / 0.5 = 0.5. An end at or before its start cuts to 0 instead of
// dividing by zero or a negative span. The caller must preset fade to 1, as it stays unwritten
// inside both start distances.
void screenFade(const RadialBlurParam& p, float cx, float cy, float* fade) {
    const float c = std::fabs(0.5f - cx), d = std::fabs(0.5f - cy);
    float e = 1.0f;
    if (p.mEndW < c || d > p.mEndH) e = 0.0f, *fade = 0.0f;
    if (d > p.mStartH) {
        e = p.mStartH >= p.mEndH ? 0.0f : e * (p.mEndH - d) / (p.mEndH - p.mStartH);
        *fade = e;
    }
    if (c > p.mStartW) *fade = p.mEndW <= p.mStartW ? 0.0f : e * (p.mEndW - c) / (p.mEndW - p.mStartW);
}

} // namespace

RadialBlurPass computeRadialBlur(const RadialBlurParam& p, const RadialBlurView& v) {
    RadialBlurPass r;
    const int32_t x0 = v.viewport[0], y0 = v.viewport[1], x1 = v.viewport[2], y1 = v.viewport[3];
    // Modes above 5 are not drawn (the multi filter gives them weight 0);
    // an empty viewport or a scene of no size has nothing to blur.
    if (p.mMode > 5) return r;
    float fade = 1.0f, width = p.mBlurWidth;
    float centre[2] = {p.mCenter[0], p.mCenter[1]};
    const uint32_t mode = p.mMode;
    // Modes 0 and 3 take mCenter as a screen position; 1, 2, 4 and 5 project mWPos. The angle and
    // edge fades apply only to the projected modes.
    if (mode == 0 || mode == 3) {
        screenFade(p, centre[0], centre[1], &fade);
    } else {
        const float* cam = v.cameraPosition;
        const float d[3] = {p.mWPos[0] - cam[0], p.mWPos[1] - cam[1], p.mWPos[2] - cam[2]};
        const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // With mStartZ 0 and mEndZ 10000, a distance of 2500 gives 0.75.
        if (dist > p.mEndZ) fade = 0.0f;
        else if (dist > p.mStartZ) fade = p.mEndZ <= p.mStartZ ? 0.0f : (p.mEndZ - dist) / (p.mEndZ - p.mStartZ);
        const float f[3] = {-v.cameraDirection[0], -v.cameraDirection[1], -v.cameraDirection[2]};
        float u[3] = {-d[0], -d[1], -d[2]};
        // A camera sitting on the point has no direction to it; using the view axis makes the
        // point count as straight ahead.
        if (dist < kTiny) std::copy(f, f + 3, u);
        else normalise(u);
        const float w = u[0] * f[0] + u[1] * f[1] + u[2] * f[2];
        // For a unit camera direction, w is the cosine between the view axis and the line to the
        // point. The width is full straight ahead or behind and falls to half when the point is at
        // a right angle.
        width = (std::fabs(w) + 1.0f) * width * 0.5f;
        float c[4], x = 0.0f, y = 0.0f;
        // In these cases the point lies in the camera's own plane, where the perspective divide
        // breaks down, so a point moved along the view direction is projected instead.
        if (dist == 0.0f || w == 0.0f) {
            const float ahead[3] = {p.mWPos[0] + v.cameraDirection[0], p.mWPos[1] + v.cameraDirection[1],
                                    p.mWPos[2] + v.cameraDirection[2]};
            project(v.viewProj, ahead, c);
            if (c[3] != 0.0f) x = c[0] / c[3], y = -c[1] / c[3];
        } else {
            project(v.viewProj, p.mWPos, c);
            // Behind the camera the projection mirrors; undo it.
            const float s = w > 0.0f ? 1.0f : -1.0f;
            if (c[3] != 0.0f) x = s * c[0] / c[3], y = -s * c[1] / c[3];
        }
        // Limits the centre to one viewport size beyond each edge. A NaN passes through clamp
        // because its comparisons are all false, so the tests for it below are still needed.
        centre[0] = std::clamp((x + 1.0f) * 0.5f, -1.0f, 2.0f);
        centre[1] = std::clamp((y + 1.0f) * 0.5f, -1.0f, 2.0f);
        if (std::isnan(centre[0])) centre[0] = 0.5f;
        if (std::isnan(centre[1])) centre[1] = 0.5f;
        // Modes 2 and 5 shorten the blur with distance as well; 1 and 4 carry the distance fade in
        // the colour alone.
        if (mode == 2 || mode == 5) width *= fade;
        if (p.mAngleFade) {
            // The fourth row of the inverse view matrix is the camera position.
            float toCamera[3] = {v.invView[12] - p.mWPos[0], v.invView[13] - p.mWPos[1], v.invView[14] - p.mWPos[2]};
            normalise(toCamera);
            const float g = uFilter::computeAngleFade(p.mAngleFloor, p.mAngleStart, p.mAngleEnd, p.mAngleTwoSided,
                                                      p.mAngleUseMinimum, toCamera, p.mAngleAxis);
            fade *= g, width *= g;
        }
        if (p.mEdgeFade) {
            project(v.viewProj, p.mWPos, c);
            const float cw = c[3] != 0.0f ? c[3] : 1.0f;
            const float vw = float(x1 - x0), vh = float(y1 - y0);
            // The position is passed in pixels from the viewport's top left, hence the flipped y.
            const float g = uFilter::screenEdgeFade((c[0] / cw + 1.0f) * vw / 2.0f, (1.0f - c[1] / cw) * vh / 2.0f, c[3],
                                                    vw, vh, p.mEdgeFloor, p.mEdgeDistance);
            fade *= g, width *= g;
        }
    }
    // Keep this ahead of the size test, so that the fade is reported even when draws stays false.
    r.fade = fade;
    if (x1 <= x0 || y1 <= y0 || !v.sceneWidth || !v.sceneHeight) return r;
    const float Ws = float(v.sceneWidth), Hs = float(v.sceneHeight);
    r.draws = true;
    r.width = width;
    r.centre[0] = centre[0], r.centre[1] = centre[1];
    r.samples = std::min<uint32_t>(p.mSamples, 15);
    r.blends = p.mBlendStateType != 0;
    r.accumulates = mode >= 3;
    float rgb[3], a;
    // Without blending the fade pulls the colour towards white: a fade of 0.25 and a component of
    // 0.2 give 0.75 + 0.05 = 0.8. With blending the colour stays as set and the alpha carries the
    // fade.
    for (int i = 0; i < 3; ++i) rgb[i] = r.blends ? p.mColor[i] : (1.0f - fade) + fade * p.mColor[i];
    a = r.blends ? p.mColor[3] * fade : p.mColor[3];
    // The accumulating program sums its samples; a count of 0 divides by 1.
    if (r.accumulates)
        for (float& c : rgb) c /= float(std::max(r.samples, 1u));
    // Turns the centre from viewport fractions into fractions of the whole scene target. A
    // viewport from 640 to 1280 in a scene 1280 wide puts a centre of 0.5 at (320 + 640) / 1280 =
    // 0.75.
    r.block602[0] = (float(x1 - x0) * centre[0] + float(x0)) / Ws;
    r.block602[1] = (float(y1 - y0) * centre[1] + float(y0)) / Hs;
    r.block602[2] = p.mBlurStart;
    r.block602[3] = width;
    for (int i = 0; i < 3; ++i) r.block602[4 + i] = rgb[i];
    r.block602[7] = a;
    r.block602[8] = p.mBrightThreshold;
    // The bounds lie on the centres of the outermost viewport texels, half a texel in, so that
    // linear filtering at the limit takes nothing from outside the viewport.
    r.clamp463[0] = (float(x0) + 0.5f) / Ws, r.clamp463[1] = (float(y0) + 0.5f) / Hs;
    r.clamp463[2] = (float(x1) - 0.5f) / Ws, r.clamp463[3] = (float(y1) - 0.5f) / Hs;
    // A mask scale of no size draws the fixed rectangle.
    const float scale = p.mMaskScale;
    // Written as a negated comparison so that a NaN scale also ends up here, before the division
    // by scale below.
    if (p.mFixedMask || !(scale > 0.0f) || !std::isfinite(scale)) {
        r.maskRect[0] = p.lt[0], r.maskRect[1] = p.lt[1], r.maskRect[2] = p.rb[0], r.maskRect[3] = p.rb[1];
    } else {
        const float vw = float(x1 - x0), vh = float(y1 - y0);
        // Stretches the coordinates along the longer side so the mask stays square on screen, with
        // its middle on the blur centre. For 1600 by 800, scale 1 and centre 0.5, aw is 2 and s
        // runs from -0.5 to 1.5 while t runs from 0 to 1. Doubling the scale halves both ranges,
        // which doubles the mask's size.
        const float aw = vh < vw ? vw / vh : 1.0f, ah = vw < vh ? vh / vw : 1.0f;
        const float k = 1.0f / scale, hk = 0.5f * k;
        const float sx = (0.5f - centre[0]) * aw * k, sy = (0.5f - centre[1]) * ah * k;
        r.maskRect[0] = sx - (aw - 1.0f) * hk + 0.5f - hk;
        r.maskRect[2] = sx + (aw - 1.0f) * hk + 0.5f + hk;
        r.maskRect[1] = sy - (ah - 1.0f) * hk + 0.5f - hk;
        r.maskRect[3] = sy + (ah - 1.0f) * hk + 0.5f + hk;
    }
    return r;
}

namespace {

constexpr uint32_t kRadialTechnique = 0x852478D4;
constexpr uint32_t kClampBlock = 463, kRadialBlock = 602, kSampleBlock = 603;
constexpr uint32_t kSourceSlot = 741, kMaskSlot = 758;
// A block that cannot be obtained is skipped and the draw goes on.
void writeFloats(cDraw* d, uint32_t block, const float* v, uint32_t n) {
    if (auto* b = static_cast<float*>(d->writeBlock(block)))
        for (uint32_t i = 0; i < n; ++i) b[i] = v[i];
}

// A resource that is not a texture counts as no mask, and the pass then draws the plain quad.
nDraw::Texture* maskTexture(const RadialBlurParam& p) {
    const cResource* r = p.mpMaskTexture;
    return r && r->isKindOf(&rTexture::DTI) ? static_cast<const rTexture*>(r)->getTexture() : nullptr;
}

} // namespace

bool radialBlurView(const cDraw* d, RadialBlurView* out) {
    if (!d || !out) return false;
    const float* pos = d->getCameraPosition();
    const float* dir = d->getCameraDirection();
    const float* vp = d->getViewProjMatrix();
    const float* iv = d->getInvViewMatrix();
    // Tested before the first write, so a failed call leaves out untouched.
    if (!pos || !dir || !vp || !iv) return false;
    std::copy(pos, pos + 3, out->cameraPosition);
    std::copy(dir, dir + 3, out->cameraDirection);
    std::copy(vp, vp + 16, out->viewProj);
    std::copy(iv, iv + 16, out->invView);
    const cDrawRect& r = d->state().mTarget.mViewport;
    out->viewport[0] = r.left, out->viewport[1] = r.top, out->viewport[2] = r.right, out->viewport[3] = r.bottom;
    // Without a scene the sizes in out keep their old values, which are 0 in a fresh
    // RadialBlurView.
    if (d->mpScene) d->mpScene->getTargetSize(&out->sceneWidth, &out->sceneHeight);
    return true;
}

void drawRadialBlur(cDraw* d, const uFilter* unit, const RadialBlurParam& p) {
    if (!d || !unit || !d->mpScene) return;
    unit->setupDrawPass(d);
    RadialBlurView v;
    if (!radialBlurView(d, &v)) return;
    const RadialBlurPass r = computeRadialBlur(p, v);
    if (!r.draws) return;
    // The pass writes to the target it blurs, so it has to sample a copy.
    nDraw::Texture* copy = d->mpScene->ensureCopyTexture(d->getPass());
    if (!copy) return;
    const cDrawRect view{v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]};
    // The copy keeps the viewport's offset, so the scene coordinates in blocks 602 and 463 address
    // the same pixels in it.
    const int32_t at[2] = {v.viewport[0], v.viewport[1]};
    d->copyTargetToTexture(view, at, copy, 0, 0);
    nDraw::Texture* mask = maskTexture(p);
    d->setTechnique(kRadialTechnique, r.blends ? 1 : 0);
    d->selectDefault(1595, r.blends ? 1595 : 1596);
    // This choice and the quad drawn at the end both depend on mask and must agree: only
    // drawScreenQuadEx is given the mask rectangle.
    d->selectDefault(1593, mask ? 1593 : 1594);
    d->selectDefault(1591, r.accumulates ? 1591 : 1592);
    d->selectDefault(464, 332);
    uFilter::setBlendType(d, p.mBlendStateType);
    writeFloats(d, kClampBlock, r.clamp463, 4);
    writeFloats(d, kRadialBlock, r.block602, 9);
    // The count is written as an integer, so it does not go through writeFloats.
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kSampleBlock))) b[0] = r.samples;
    bindTexture(d, kSourceSlot, copy);
    bindTexture(d, kMaskSlot, mask);
    const rect vr{v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]};
    const size scene{int32_t(v.sceneWidth), int32_t(v.sceneHeight)};
    if (mask)
        uFilter::drawScreenQuadEx(d, vr, vr, scene, 0xFFFFFFFFu, r.maskRect[0], r.maskRect[1], r.maskRect[2],
                                  r.maskRect[3]);
    else uFilter::drawScreenQuad(d, vr, vr, scene);
}

// ---- the filter unit ----

namespace {

uint32_t radialGetBlendType(void* o, uint32_t) { return static_cast<uRadialBlurFilter*>(o)->mParam.mBlendStateType; }
// The property is 32 bits wide but the field holds 8, so the setters keep only the low byte: 256
// becomes 0. The mode and sample setters do the same.
void radialSetBlendType(void* o, uint32_t v, uint32_t) { static_cast<uRadialBlurFilter*>(o)->mParam.mBlendStateType = uint8_t(v); }
uint32_t radialGetMode(void* o, uint32_t) { return static_cast<uRadialBlurFilter*>(o)->mParam.mMode; }
void radialSetMode(void* o, uint32_t v, uint32_t) { static_cast<uRadialBlurFilter*>(o)->mParam.mMode = uint8_t(v); }
uint32_t radialGetSamples(void* o, uint32_t) { return static_cast<uRadialBlurFilter*>(o)->mParam.mSamples; }
// Values above 15 are stored as given and capped when the pass is computed.
void radialSetSamples(void* o, uint32_t v, uint32_t) { static_cast<uRadialBlurFilter*>(o)->mParam.mSamples = uint8_t(v); }

KxObject* radialGetMask(void* o, uint32_t) { return static_cast<uRadialBlurFilter*>(o)->mParam.mpMaskTexture; }
// Goes through setMaskTexture to keep the reference count right; a null object clears the mask.
void radialSetMask(void* o, KxObject* v, uint32_t) {
    static_cast<uRadialBlurFilter*>(o)->setMaskTexture(v ? kxCast<cResource>(v) : nullptr);
}

} // namespace

uRadialBlurFilter::uRadialBlurFilter() { mPriority = 4100; }

uRadialBlurFilter::~uRadialBlurFilter() { setMaskTexture(nullptr); }

// The new reference is taken before the old one is released, so setting the mask already held
// cannot destroy it in between.
void uRadialBlurFilter::setMaskTexture(cResource* resource) {
    if (resource) resource->addRef();
    if (mParam.mpMaskTexture) mParam.mpMaskTexture->release();
    mParam.mpMaskTexture = resource;
}

// mFixedMask, mMaskScale and the angle and edge fields are not listed. Unless code sets them in
// mParam, this unit keeps their defaults: the mask rectangle from lt to rb, and no angle or edge
// fade.
void uRadialBlurFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    RadialBlurParam& p = mParam;
    list->addMarker(PT_GROUP, "Radial Blur");
    list->addAccessor(this, PT_U32, "mBlendStateType", &radialGetBlendType, &radialSetBlendType);
    list->addAccessor(this, PT_U32, "mMode", &radialGetMode, &radialSetMode);
    list->addAccessor(this, PT_U32, "mSamples", &radialGetSamples, &radialSetSamples);
    list->addField(this, PT_F32, "mBlurStart", &p.mBlurStart);
    list->addField(this, PT_F32, "mBlurWidth", &p.mBlurWidth);
    list->addField(this, PT_F32, "mBrightThreshold", &p.mBrightThreshold);
    list->addField(this, PT_VECTOR4, "mColor", p.mColor);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "2D");
    // Listed with four components, but the pass reads only the first two.
    list->addField(this, PT_VECTOR4, "mCenter", p.mCenter);
    list->addField(this, PT_F32, "mStartW", &p.mStartW);
    list->addField(this, PT_F32, "mEndW", &p.mEndW);
    list->addField(this, PT_F32, "mStartH", &p.mStartH);
    list->addField(this, PT_F32, "mEndH", &p.mEndH);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "3D");
    list->addField(this, PT_VECTOR3, "mWPos", p.mWPos);
    list->addField(this, PT_F32, "mStartZ", &p.mStartZ);
    list->addField(this, PT_F32, "mEndZ", &p.mEndZ);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Mask");
    // The mask is a counted reference, so it is listed with accessors and not as a plain field.
    KxPropertyNode mask;
    mask.initCustomAccessor(this, "MaskTexture", "resource", kxPropFn(&radialGetMask), kxPropFn(&radialSetMask), 0,
                            nullptr, nullptr);
    list->addProperty(mask);
    list->addField(this, PT_FLOAT2, "lt", p.lt);
    list->addField(this, PT_FLOAT2, "rb", p.rb);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uRadialBlurFilter::draw(cDraw* d) {
    if (d && d->mpScene) drawRadialBlur(d, this, mParam);
}
