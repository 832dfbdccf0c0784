/*
 * Blurs the view by distance from a focus. sync() makes two half-size textures, and draw() does
 * nothing until the first of them exists. draw() turns the camera and the focus distances into
 * constants, writes a half-size copy of the view with a blur amount per pixel into the first
 * texture, blurs it across and down through the second, then blends the result over the view's
 * colour target. The distances are clamped when they are set, against the focus and the camera
 * planes, and the constants are worked out anew for each draw.
 */
#include "engine/filter/uDOFFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uDOFFilter, uFilter)

float saturate(float x) {
    // A NaN passes through std::min unchanged, then fails the comparison below, so it comes out as
    // 0 like a negative number does.
    x = std::min(x, 1.0f);
    return x > 0.0f ? x : 0.0f;
}

namespace dofpass {

// The group name under which sync() asks for the shared textures.
constexpr const char* kGroup = "uDOFFilter";
constexpr uint32_t kTempFormat = 39;
constexpr uint32_t kPrepare = 1658, kBlurAcross = 1582, kBlurDown = 1583;
constexpr uint32_t kPixelSlot = 1063, kVertexSlot = 1061, kBlurVariantSlot = 464;
constexpr uint32_t kColourSlot = 741, kDepthSlot = 743, kBlurredSlot = 836;
constexpr uint32_t kBlurBlock = 463, kTapCountBlock = 600;
constexpr uint32_t kCompositeBlend = 368;
// The smallest depth span the constants allow. Its reciprocal, about 100000, is therefore the
// steepest ramp that invNear and invFar can reach.
constexpr float kLeast = 0.00001f;
// The prepare's spread of taps (texels of the half target).
constexpr float kTaps[8][2] = {{0.0f, 0.0f},           {0.527837f, -0.085868f}, {-0.040088f, 0.536087f},
                               {-0.670445f, -0.179949f}, {-0.419418f, -0.616039f}, {0.440453f, -0.639399f},
                               {-0.757088f, 0.349334f}, {0.574619f, 0.685879f}};

// The float's bit pattern, not its rounded value: the circle of confusion pair is stored as
// integers. The memcpy avoids reading a float through an integer pointer, which the language
// leaves undefined.
uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
float value(uint32_t u) {
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

template <class T>
const T* preset(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

// A 4 x 4 inverse by cofactors; the identity when singular.
void invert(const float* m, float* out) {
    // The input is copied before anything is written, so out may be the same array as m. Doubles
    // keep the cofactors' differences of products from losing the small terms of a projection
    // matrix.
    double a[16], inv[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // The first row of the input times the first column of the cofactor result gives the
    // determinant, so the sixteen terms above serve both purposes.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A NaN or infinite element in the input usually ends up here too, through the determinant.
    // Indices 0, 5, 10 and 15 are the diagonal.
    if (det == 0.0 || !std::isfinite(det)) {
        for (int i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    for (int i = 0; i < 16; ++i) out[i] = float(inv[i] / det);
}

// 1 / d, or 0 where that is not a finite number.
float reciprocal(float d) {
    // Testing the result rather than d also catches divisors so small that the quotient overflows.
    const float r = 1.0f / d;
    return std::isfinite(r) ? r : 0.0f;
}

// The composite lays the blur over the view by its alpha. The package may
// make 368 another kind of object (here it is also an output-encoding
// function); then its alpha-over state, the fog's, is taken.
uint32_t overBlend(const cDraw* d) {
    // The index is checked against the object count and the table against null before the kind is
    // read, so a smaller package falls back to the fog's blend as well.
    const bool isBlend = kCompositeBlend < d->mObjectCount && d->mpObjects &&
                         d->mpObjects[kCompositeBlend].mKind == ShaderObject::KIND_BLEND;
    return isBlend ? kCompositeBlend : shobj::kFogBlend;
}

void screenStates(cDraw* d, uint32_t blend) { uFilter::screenStates(d, blend); }

// The composite binds the target set's own depth while it samples this texture, so the two are
// taken from separate scene fields. Null without a scene, which makes draw() give up.
nDraw::Texture* depthTexture(const cDraw* d) { return d->mpScene ? d->mpScene->mpDepthStencilCopy : nullptr; }

// The view's half-size colour: the HDR target where the view fills it
// (colour mode 5), else its reduction, which every other mode fills.
nDraw::Texture* halfColour(const cDraw* d) {
    const nDraw::Scene* s = d->mpScene;
    if (!s) return nullptr;
    // A scene with no reduction texture also falls back to the HDR target, so the result is null
    // only when the scene is missing or that target is.
    if (s->mColorMode == 5 || !s->mpMainTargetReduction) return s->mpHDRTarget;
    return s->mpMainTargetReduction;
}

} // namespace dofpass

// The scale and bias given here only last until the first draw that gets as far as computing its
// own.
uDOFFilter::uDOFFilter() : mCoCScale(dofpass::bits(0.953756f)), mCoCBias(dofpass::bits(0.267385f)) {
    mPriority = 16;
}

uDOFFilter::~uDOFFilter() {
    // Each texture holds a reference obtained in sync(), and either may still be null if sync()
    // never succeeded.
    if (mpTempTexture0) mpTempTexture0->release();
    if (mpTempTexture1) mpTempTexture1->release();
    mpTempTexture0 = mpTempTexture1 = nullptr;
}

// The pair is atomic so that it can be read while a draw stores new values. Relaxed order keeps
// each value whole but promises nothing across the two: a reader may see a new scale beside an old
// bias.
float uDOFFilter::cocScale() const { return dofpass::value(mCoCScale.load(std::memory_order_relaxed)); }
float uDOFFilter::cocBias() const { return dofpass::value(mCoCBias.load(std::memory_order_relaxed)); }
void uDOFFilter::setCocScale(float v) { mCoCScale.store(dofpass::bits(v), std::memory_order_relaxed); }
void uDOFFilter::setCocBias(float v) { mCoCBias.store(dofpass::bits(v), std::memory_order_relaxed); }

// The limits are applied in order, so the later ones win: first no farther than the focus, then no
// nearer than viewport 0's camera plane, then not negative. With the focus at 10, a request for 12
// gives 10. A focus in front of the camera's near plane leaves mNear beyond it, which the floors
// in computeConstants() absorb.
void uDOFFilter::setNear(float x) {
    mNear = x;
    if (x > mFocal) mNear = mFocal;
    if (sCamera* c = ICamera())
        if (const uCamera* cam = c->getViewport(0).mpCamera; cam && mNear < cam->mNearPlane) mNear = cam->mNearPlane;
    if (mNear < 0.0f) mNear = 0.0f;
}

// The mirror of setNear(): no nearer than the focus, then no farther than the camera's far plane,
// which wins if the two conflict. Without a camera only the focus limits it.
void uDOFFilter::setFar(float x) {
    mFar = x;
    if (x < mFocal) mFar = mFocal;
    if (sCamera* c = ICamera())
        if (const uCamera* cam = c->getViewport(0).mpCamera; cam && mFar > cam->mFarPlane) mFar = cam->mFarPlane;
}

namespace {

// Turns a pair of member functions into the plain function pointers that addAccessor takes. The
// cast from void* is unchecked, so the object registered with it must be a uDOFFilter.
template <auto Get, auto Set>
float getF(void* o, uint32_t) {
    return (static_cast<uDOFFilter*>(o)->*Get)();
}
template <auto Get, auto Set>
void setF(void* o, float v, uint32_t) {
    (static_cast<uDOFFilter*>(o)->*Set)(v);
}
uint32_t getCount(void* o, uint32_t) { return static_cast<uDOFFilter*>(o)->getBlurCount(); }
void setCount(void* o, uint32_t v, uint32_t) { static_cast<uDOFFilter*>(o)->setBlurCount(v); }

} // namespace

void uDOFFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addField(this, PT_U32, "mType", &mType);
    list->addMarker(PT_GROUP, "Bluring");
    list->addField(this, PT_U32, "mBlurType", &mBlurType);
    list->addField(this, PT_F32, "mBlurSize", &mBlurSize);
    list->addField(this, PT_VECTOR3, "mGradateColor", mGradateColor);
    list->addAccessor(this, PT_U32, "mBlurCount", &getCount, &setCount, 0x80);
    list->addMarker(PT_GROUPEND, nullptr);
    addFocusProperties(list);
}

void uDOFFilter::addFocusProperties(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Depth of field");
    list->addField(this, PT_F32, "mNearBlurLimit", &mNearBlurLimit);
    list->addField(this, PT_F32, "mFarBlurLimit", &mFarBlurLimit);
    // The three distances go through their setters, so an edit is clamped like any other call. The
    // focus is listed first because the other two are clamped against its current value.
    list->addAccessor(this, PT_F32, "mFocal", &getF<&uDOFFilter::getFocal, &uDOFFilter::setFocal>,
                      &setF<&uDOFFilter::getFocal, &uDOFFilter::setFocal>, 0x80);
    list->addAccessor(this, PT_F32, "mNear", &getF<&uDOFFilter::getNear, &uDOFFilter::setNear>,
                      &setF<&uDOFFilter::getNear, &uDOFFilter::setNear>, 0x80);
    list->addAccessor(this, PT_F32, "mFar", &getF<&uDOFFilter::getFar, &uDOFFilter::setFar>,
                      &setF<&uDOFFilter::getFar, &uDOFFilter::setFar>, 0x80);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Details");
    list->addField(this, PT_F32, "mAperture", &mAperture);
    list->addField(this, PT_F32, "mFocalLength", &mFocalLength);
    // draw() overwrites this value and the bias below with computed ones and fills the block from
    // those, so a number entered here does not steer the blur.
    list->addAccessor(this, PT_F32, "mCoCScale", &getF<&uDOFFilter::cocScale, &uDOFFilter::setCocScale>,
                      &setF<&uDOFFilter::cocScale, &uDOFFilter::setCocScale>, 1);
    list->addAccessor(this, PT_F32, "mCoCBias", &getF<&uDOFFilter::cocBias, &uDOFFilter::setCocBias>,
                      &setF<&uDOFFilter::cocBias, &uDOFFilter::setCocBias>, 1);
    list->addField(this, PT_F32, "mLowCoCScale", &mLowCoCScale);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uDOFFilter::sync() {
    using namespace dofpass;
    const sRender* r = IRender();
    // A negative size becomes 0 before the unsigned cast, which would otherwise make it huge.
    // Halving rounds down: 1920 x 1080 gives 960 x 540, and 1081 lines also give 540.
    const uint32_t w = r ? uint32_t(std::max(r->mScreenSize.width, 0)) / 2 : 0;
    const uint32_t h = r ? uint32_t(std::max(r->mScreenSize.height, 0)) / 2 : 0;
    if (!w || !h) return;
    using T = nDraw::Texture;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    // Each texture is made only while its pointer is null, so repeated calls are cheap and a
    // failed creation is tried again on the next one. An existing texture is not resized here.
    if (!mpTempTexture0) mpTempTexture0 = T::createShared(kGroup, "TempTexture00", w, h, 1, 1, kTempFormat, rt, T::MISC_SCREEN_RELATIVE);
    if (!mpTempTexture1) mpTempTexture1 = T::createShared(kGroup, "TempTexture01", w, h, 1, 1, kTempFormat, rt, T::MISC_SCREEN_RELATIVE);
}

DofConstants uDOFFilter::computeConstants(const DofCamera& c, float focal, float nearDist, float farDist,
                                          float aperture, float focalLength) {
    using namespace dofpass;
    DofConstants k;
    // M = V x P (row vectors).
    float M[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int n = 0; n < 4; ++n) s += c.view[4 * i + n] * c.proj[4 * n + j];
            M[4 * i + j] = s;
        }
    // Depth of the point dist along the view direction from the eye: the point goes through
    // columns 2 and 3 of M as a row vector, then z is divided by w. Points outside the depth range
    // land on 0 or 1.
    auto depth = [&](float dist) {
        const float X[3] = {c.eye[0] + dist * c.dir[0], c.eye[1] + dist * c.dir[1], c.eye[2] + dist * c.dir[2]};
        const float z = X[0] * M[2] + X[1] * M[6] + X[2] * M[10] + M[14];
        const float w = X[0] * M[3] + X[1] * M[7] + X[2] * M[11] + M[15];
        return saturate(w != 0.0f ? z / w : 0.0f);
    };
    k.zFocal = depth(focal), k.zNear = depth(nearDist), k.zFar = depth(farDist);
    // Keeps the far depth strictly above the near one, for instance when both distances lie beyond
    // the far plane and saturate to 1.
    if (!(k.zFar - k.zNear > 0.0f)) k.zFar = k.zNear + kLeast;
    float inv[16];
    invert(c.proj, inv);
    // The clip point (0, 0, 1, 1) taken back through the inverse projection, which is the
    // view-space position at depth 1. The view looks down negative z, hence the sign: planes at 1
    // and 100 give z = -1 and w = 0.01, so farPlane is 100.
    const float z = inv[14] + inv[10], w = inv[15] + inv[11];
    k.farPlane = -(z / w);
    const float A = aperture, f = focalLength, Pf = k.zFocal, n = c.nearPlane, far = k.farPlane;
    // A divisor of 0 (a focus at the lens, a near plane at the eye) or a
    // result that is no number gives 0, not an infinity in the block.
    auto guarded = [](float num, float den) {
        if (den == 0.0f) return 0.0f;
        const float v = num / den;
        return std::isfinite(v) ? v : 0.0f;
    };
    // With an infinite far plane both products stop being finite, and guarded() turns the bias
    // into 0.
    k.cocBias = guarded((far - n) * A * f * Pf, (Pf - f) * far * n);
    k.cocScale = guarded((n - Pf) * A * f, f * Pf * n);
    // The near distance is often clamped onto the focus; both spans keep the
    // floor the far side has.
    k.invNear = reciprocal(std::max(k.zFocal - k.zNear, kLeast));
    // With the focus and the far distance at the same depth the span is 0, the floor takes over
    // and the result is about 100000: an almost hard step instead of a division by zero.
    k.invFar = reciprocal(std::max(k.zFar - k.zFocal, kLeast));
    return k;
}

// The indices are floats in rows of four and must match the block the shaders read; b needs room
// for at least 50. Rows 0 to 8 and the first three floats of row 11 are written for type 0 alone,
// and other types leave them untouched.
void uDOFFilter::fillBlock(const DofConstants& k, float tw, float th, float W, float H, float* b) const {
    using namespace dofpass;
    const float itw = reciprocal(tw), ith = reciprocal(th);
    if (mType == 0) {
        // Tap offsets are in texels and become texture coordinates here: 0.527837 on a target 960
        // wide is about 0.00055.
        for (int i = 0; i < 8; ++i) b[4 * i] = kTaps[i][0] * itw, b[4 * i + 1] = kTaps[i][1] * ith;
        b[32] = itw, b[33] = ith, b[34] = reciprocal(W), b[35] = reciprocal(H);
        b[44] = k.cocScale, b[45] = k.cocBias, b[46] = mLowCoCScale;
    }
    b[36] = mGradateColor[0], b[37] = mGradateColor[1], b[38] = mGradateColor[2], b[39] = k.zFocal;
    b[40] = k.zNear, b[41] = k.zFar, b[42] = mNearBlurLimit, b[43] = mFarBlurLimit;
    b[47] = k.invNear;
    b[48] = k.invFar;
}

// Types 0, 1 and 2 map to objects 1660, 1661 and 1662; larger values share the last, so a stray
// property value cannot select an unrelated object.
uint32_t uDOFFilter::compositeObject(uint32_t type) { return 1660 + std::min(type, 2u); }

// Types 0 and 2 take object 326, 1 object 327; others leave the slot.
void uDOFFilter::selectBlurVariant(cDraw* d) const {
    if (mBlurType == 0 || mBlurType == 2) d->selectDefault(dofpass::kBlurVariantSlot, 326);
    else if (mBlurType == 1) d->selectDefault(dofpass::kBlurVariantSlot, 327);
}

void uDOFFilter::draw(cDraw* d) {
    using namespace dofpass;
    if (!d || !d->mpScene) return;
    // Nothing is drawn in stereo. Like the other early exits, this one comes before pushState(),
    // so there is no state to restore.
    if (const sRender* r = IRender(); r && r->mStereo) return;
    nDraw::Texture* colour = halfColour(d);
    nDraw::Texture* depthTex = depthTexture(d);
    if (!colour || !depthTex || !mpTempTexture0) return;
    uint32_t W = 0, H = 0;
    d->mpScene->getTargetSize(&W, &H);
    if (!W || !H) return;
    const float* eye = d->getCameraPosition();
    const float* dir = d->getCameraDirection();
    const float* view = d->getViewMatrix();
    const float* proj = d->getProjectionMatrix();
    if (!eye || !dir || !view || !proj) return;
    // From here on there must be no return before the popState() at the end.
    if (!d->pushState(false)) return;
    setupDrawPass(d);
    DofCamera cam;
    std::copy(eye, eye + 3, cam.eye);
    std::copy(dir, dir + 3, cam.dir);
    std::copy(view, view + 16, cam.view);
    std::copy(proj, proj + 16, cam.proj);
    cam.nearPlane = d->getCameraPositionW();
    const DofConstants k = computeConstants(cam, mFocal, mNear, mFar, mAperture, mFocalLength);
    // Published for the property list only; fillBlock() below takes the constants from k directly.
    setCocScale(k.cocScale);
    setCocBias(k.cocBias);
    const float tw = float(mpTempTexture0->getWidth()), th = float(mpTempTexture0->getHeight());
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) fillBlock(k, tw, th, float(W), float(H), b);

    const cDrawRect vp = d->state().mTarget.mViewport;
    const rect R{vp.left, vp.top, vp.right, vp.bottom};
    const rect R2{R.left / 2, R.top / 2, R.right / 2, R.bottom / 2};
    const size scene{int32_t(W), int32_t(H)};
    const size half{int32_t(tw), int32_t(th)};
    // Texture coordinates half a full-size pixel inside the viewport's edges, so that sampling
    // stays off the border. For a 1920 wide view they run from about 0.00026 to 0.99974. The
    // prepare and each blur pass share them.
    const float Q[4] = {(float(R.left) + 0.5f) / float(W), (float(R.top) + 0.5f) / float(H),
                        (float(R.right) - 0.5f) / float(W), (float(R.bottom) - 0.5f) / float(H)};

    // Prepare: the half copy with each pixel's blur amount. The blur
    // variant is chosen first: the prepare's program does not read it, but
    // its key holds the slot, which would otherwise be what the filter drawn
    // before left there.
    selectBlurVariant(d);
    d->setRenderTargets(mpTempTexture0->getRenderTargetView(0), nullptr, 0, 0, 0);
    screenStates(d, shobj::kBlendOpaque);
    bindTexture(d, kColourSlot, colour);
    bindTexture(d, kDepthSlot, depthTex);
    // The technique and the vertex object are selected once and hold for the blur and the
    // composite, which change only the pixel object.
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kPixelSlot, kPrepare);
    d->selectDefault(kVertexSlot, kVertexSlot);
    uFilter::drawScreenQuadEx(d, R2, R, scene, 0xFFFFFFFFu, Q[0], Q[1], Q[2], Q[3]);

    float offX[5], wX[5], offY[5], wY[5];
    // Offsets and weights depend on the target size and mBlurSize but not on the round, so one set
    // per direction is enough. The count of 5 must agree with the arrays, the tap count block and
    // the copy loop below.
    uFilter::computeGaussianWeights(5, offX, wX, uint32_t(tw), mBlurSize, 1.0f);
    uFilter::computeGaussianWeights(5, offY, wY, uint32_t(th), mBlurSize, 1.0f);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kTapCountBlock))) b[0] = 5;
    // Without the second texture there is nowhere to blur to, so the composite uses the prepared
    // copy unblurred.
    const uint32_t rounds = mpTempTexture1 ? std::min(mBlurCount, kMostRounds) : 0u;
    for (uint32_t n = 0; n < rounds; ++n)
        for (int down = 0; down < 2; ++down) {
            // Across writes texture 1 from texture 0 and down writes it back, so no pass samples
            // its own target and the result ends in texture 0 after any number of rounds,
            // including none.
            d->setRenderTargets((down ? mpTempTexture0 : mpTempTexture1)->getRenderTargetView(0), nullptr, 0, 0, 0);
            bindTexture(d, kColourSlot, down ? mpTempTexture1 : mpTempTexture0);
            d->selectDefault(kPixelSlot, down ? kBlurDown : kBlurAcross);
            if (auto* b = static_cast<float*>(d->writeBlock(kBlurBlock))) {
                std::copy(Q, Q + 4, b);
                // Offsets fill the first element of rows 1 to 5 and weights that of rows 12 to 16;
                // row 0 holds the coordinates from Q.
                for (int t = 0; t < 5; ++t) b[4 * (1 + t)] = (down ? offY : offX)[t], b[4 * (12 + t)] = (down ? wY : wX)[t];
            }
            uFilter::drawScreenQuad(d, R2, R2, half);
        }

    // Composite over the view's colour target (the set is still the
    // selected one, so it is bound again by hand).
    const uint32_t set = passSlot(mPass);
    const nDraw::Scene::TargetSet& targets = d->mpScene->getSet(set);
    d->setRenderTargets(d->mpScene->getTargetTexture(set, 0),
                        targets.mpDepth ? targets.mpDepth->getDepthStencilView(0) : nullptr, 0x3, 0, 0);
    // The prepare and blur passes overwrite their targets with opaque blending; only this pass
    // must let the view show through.
    screenStates(d, overBlend(d));
    d->selectDefault(kPixelSlot, compositeObject(mType));
    // The blur rounds left a temporary texture in this slot, so the view's colour has to be bound
    // again.
    bindTexture(d, kColourSlot, colour);
    bindTexture(d, kDepthSlot, depthTex);
    bindTexture(d, kBlurredSlot, mpTempTexture0);
    uFilter::drawScreenQuadEx(d, R, R, scene, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
    d->popState(false);
}
