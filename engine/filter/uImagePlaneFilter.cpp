/*
 * Draws one texture across the viewport, shifted, scaled and turned in the picture's plane, tinted
 * by a colour and blended with a selectable preset. draw sends the colour and the matrix from
 * imagePlaneMatrix to the shader, and for a cube map also the view rows from imagePlaneCubeRows.
 * The filter holds a counted reference to its texture, so every change goes through setTexture.
 */
#include "engine/filter/uImagePlaneFilter.h"

#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uImagePlaneFilter, uFilter)

namespace {

constexpr uint32_t kPlaneBlock = 615, kCubeBlock = 319, kCubeSlot = 742, kVariantSlot = 464;
constexpr uint32_t kPictureVariant = 330, kCubeVariant = 327;
// Indexed by blend type; entry 0 also serves out-of-range types.
constexpr uint32_t kBlendObjects[7] = {337, 368, 367, 372, 343, 379, 380};
// The package may make 368 another kind of object; its alpha-over state then.
constexpr uint32_t kOverFallback = 340;
constexpr float kDegrees = 0.017453292f;

KxObject* planeGetTexture(void* o, uint32_t) { return static_cast<uImagePlaneFilter*>(o)->mpTexture; }
void planeSetTexture(void* o, KxObject* v, uint32_t) {
    // Uses setTexture so the reference counts stay balanced; null clears the picture.
    static_cast<uImagePlaneFilter*>(o)->setTexture(v ? kxCast<rTexture>(v) : nullptr);
}

} // namespace

// Maps screen coordinates to picture coordinates, so the scale is inverted: a scale of 2 halves
// the range read and doubles the picture. The aspect a is height over width and must not be 0.
void imagePlaneMatrix(const float* pos, const float* scale, float angle, float a, float* m) {
    const float t = angle * kDegrees, c = std::cos(t), s = std::sin(t);
    // A zero scale gives a factor of 0 instead of infinity, so that axis reads the picture's
    // middle, 0.5, everywhere.
    const float ix = scale[0] != 0.0f ? 1.0f / scale[0] : 0.0f, iy = scale[1] != 0.0f ? 1.0f / scale[1] : 0.0f;
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    // u' = ix (c x - s y - pos.x) + 1/2, v' = iy (s x + c y - pos.y) / a + 1/2
    // with x = u - 1/2 and y = (v - 1/2) a.
    m[0] = ix * c;
    m[4] = -ix * s * a;
    m[12] = ix * (-0.5f * c + 0.5f * s * a - pos[0]) + 0.5f;
    m[1] = iy * s / a;
    // No aspect here: the a inside y cancels the division by a.
    m[5] = iy * c;
    m[13] = iy * (-0.5f * s - 0.5f * c * a - pos[1]) / a + 0.5f;
    m[15] = 1.0f;
}

void imagePlaneCubeRows(const float* C, bool worldRows, float* out) {
    if (worldRows) {
        // Transposes: column k of C becomes row k, so the translation C[12] lands in out[3].
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 4; ++r) out[4 * k + r] = C[4 * r + k];
        return;
    }
    vector3 eye, target, up;
    eye.x = C[12], eye.y = C[13], eye.z = C[14], eye.w = 0.0f;
    // Looks from the matrix's fourth row along its third, with the second as up.
    target.x = C[12] + C[8], target.y = C[13] + C[9], target.z = C[14] + C[10], target.w = 0.0f;
    up.x = C[4], up.y = C[5], up.z = C[6], up.w = 0.0f;
    matrix44 L;
    L.setLookAtRH(eye, target, up);
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 4; ++r) out[4 * k + r] = L.m[r][k];
    // For an identity C the right-handed look-at yields an x axis of (-1, 0, 0); this turns it
    // back to (1, 0, 0).
    for (int i = 0; i < 3; ++i) out[i] = -out[i];
}

uint32_t imagePlaneBlendObject(int32_t blendType, uint32_t slot) {
    // Pass 11 ignores the blend type and uses entry 0.
    if (slot == 11 || blendType < 1 || blendType > 6) return kBlendObjects[0];
    return kBlendObjects[blendType];
}

uImagePlaneFilter::uImagePlaneFilter() = default;

uImagePlaneFilter::~uImagePlaneFilter() { setTexture(nullptr); }

void uImagePlaneFilter::setTexture(rTexture* texture) {
    // Taking the new reference first keeps the object alive when the same texture is set again.
    if (texture) texture->addRef();
    if (mpTexture) mpTexture->release();
    mpTexture = texture;
}

void uImagePlaneFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
    KxPropertyNode texture;
    texture.initCustomAccessor(this, "mpTexture", "resource", kxPropFn(&planeGetTexture), kxPropFn(&planeSetTexture), 0,
                               nullptr, nullptr);
    list->addProperty(texture);
    list->addField(this, PT_S32, "mBlendType", &mBlendType);
    list->addMarker(PT_GROUP, "Transform", 6);
    list->addField(this, PT_FLOAT2, "mPos", mPos);
    list->addField(this, PT_FLOAT2, "mScale", mScale);
    list->addField(this, PT_F32, "mAngle", &mAngle);
}

void uImagePlaneFilter::draw(cDraw* d) {
    if (!d) return;
    setupDrawPass(d);
    nDraw::Texture* T = mpTexture ? mpTexture->getTexture() : nullptr;
    // A picture of no size has no aspect: nothing is drawn.
    if (!T || !T->getWidth() || !T->getHeight()) return;
    d->pushState(false);
    const uint32_t w = T->getWidth(), h = T->getHeight();
    const uint32_t blend = imagePlaneBlendObject(mBlendType, d->getPass());
    // If the preset cannot be set, alpha-over falls back to its own substitute and the others to
    // opaque.
    if (!setBlendPreset(d, blend)) setBlendPreset(d, blend == kBlendObjects[1] ? kOverFallback : shobj::kBlendOpaque);
    d->setBlendFactor(0xFFFFFFFFu);
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(shobj::kDepthNone).mpValue), 0);
    d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
    const bool cube = T->getKind() == nDraw::Texture::TEXKIND_CUBE;
    if (cube) {
        bindTexture(d, kCubeSlot, T);
        const float* C = d->getInvViewMatrix();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float rows[12];
        // Without a camera matrix the identity stands in, so the cube is still drawn.
        imagePlaneCubeRows(C ? C : identity, (d->state().mRender.mRenderFlags & 0x100u) != 0, rows);
        if (auto* b = static_cast<float*>(d->writeBlock(kCubeBlock)))
            for (int i = 0; i < 12; ++i) b[i] = rows[i];
    } else {
        bindTexture(d, kSourceSlot, T);
    }
    float m[16];
    // A 1920x1080 picture passes 1080 / 1920 = 0.5625.
    imagePlaneMatrix(mPos, mScale, mAngle, float(h) / float(w), m);
    if (auto* b = static_cast<float*>(d->writeBlock(kPlaneBlock))) {
        // The colour fills floats 0 to 3 and the matrix 4 to 19.
        for (int i = 0; i < 4; ++i) b[i] = mColor[i];
        for (int i = 0; i < 16; ++i) b[4 + i] = m[i];
    }
    d->setTechnique(shobj::kImagePlaneTechnique, cube ? 1 : 0);
    d->selectDefault(kVariantSlot, cube ? kCubeVariant : kPictureVariant);
    const cDrawRect& v = d->state().mTarget.mViewport;
    // The source rectangle is the whole picture, since the matrix alone does the placing.
    drawScreenQuad(d, {v.left, v.top, v.right, v.bottom}, {0, 0, int32_t(w), int32_t(h)}, {int32_t(w), int32_t(h)});
    d->popState(false);
}
