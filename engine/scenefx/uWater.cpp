/*
 * Keeps the state behind a water surface: its placement, four travelling waves, scrolling detail
 * maps, short-lived ripples and the render targets its effects need. Property edits that affect
 * targets or buffers go through setters, which create and release them in step with the switches;
 * the presets use the same route. Each move rebuilds the world matrix and bounds, advances phases
 * and offsets by the frame time and ages the ripples. The surface is either a model or a generated
 * grid, so setting a model drops the grid and clearing it builds one. Reflection and refraction
 * lean on a common set of depth and filter targets, released once both are off.
 */
#include "engine/scenefx/uWater.h"

#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/model/rModel.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uWater, cUnit)

namespace {

// Turns degrees into radians; wave directions are stored in degrees and converted where they are
// used.
constexpr float kWaterDegree = 0.017453292f;
constexpr float kTwoPi = 6.2831853f;

// The property callbacks receive the owner as a bare pointer, so it must be the same uWater
// pointer that createPropertyList registered; the cast checks nothing.
uWater* asWater(void* o) { return static_cast<uWater*>(o); }
uint8_t propGetShadow(void* o, uint32_t) { return asWater(o)->mShadowReceiveEnable; }
// The setters here call the unit's own setters instead of writing the fields, so that an edit also
// makes or frees whatever depends on the value.
void propSetShadow(void* o, uint8_t v, uint32_t) { asWater(o)->setShadowReceiveEnable(v != 0); }
uint8_t propGetEnable(void* o, uint32_t) { return asWater(o)->mRippleEnable ? 1 : 0; }
void propSetEnable(void* o, uint8_t v, uint32_t) { asWater(o)->setRippleEnable(v != 0); }
uint32_t propGetNum(void* o, uint32_t) { return asWater(o)->getRippleNum(); }
void propSetNum(void* o, uint32_t v, uint32_t) { asWater(o)->setRippleNum(v); }
uint8_t propGetReflection(void* o, uint32_t) { return asWater(o)->mDynamicReflection ? 1 : 0; }
void propSetReflection(void* o, uint8_t v, uint32_t) { asWater(o)->setDynamicReflection(v != 0); }
uint8_t propGetRefraction(void* o, uint32_t) { return asWater(o)->mDynamicRefraction ? 1 : 0; }
void propSetRefraction(void* o, uint8_t v, uint32_t) { asWater(o)->setDynamicRefraction(v != 0); }
uint32_t propGetResolution(void* o, uint32_t) { return asWater(o)->mResolution; }
void propSetResolution(void* o, uint32_t v, uint32_t) { asWater(o)->setResolution(v); }
uint32_t propGetMapSize(void* o, uint32_t) { return asWater(o)->mRippleMapSize; }
void propSetMapSize(void* o, uint32_t v, uint32_t) { asWater(o)->setRippleMapSize(v); }
uint32_t propGetProjection(void* o, uint32_t) { return asWater(o)->mRippleProjectionMode; }
void propSetProjection(void* o, uint32_t v, uint32_t) { asWater(o)->setRippleProjectionMode(v); }
uint32_t propGetDivX(void* o, uint32_t) { return asWater(o)->getMeshDivX(); }
void propSetDivX(void* o, uint32_t v, uint32_t) { asWater(o)->setMeshDivX(v); }
uint32_t propGetDivZ(void* o, uint32_t) { return asWater(o)->getMeshDivZ(); }
void propSetDivZ(void* o, uint32_t v, uint32_t) { asWater(o)->setMeshDivZ(v); }
KxObject* propGetModel(void* o, uint32_t) { return asWater(o)->mpModel; }
// A null object clears the model, and setModel then falls back to the generated grid.
void propSetModel(void* o, KxObject* v, uint32_t) { asWater(o)->setModel(v ? kxCast<rModel>(v) : nullptr); }

// May be null, so the callers test it before they allocate or free.
KxAllocator* waterAllocator() { return uWater::DTI.getAllocator(); }

// Takes the pointer by reference and nulls it, so releasing twice is harmless and a later "create
// if missing" test sees an empty slot.
void releaseTarget(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}
void releaseResource(auto*& r) {
    if (r) r->release();
    r = nullptr;
}

// A target of one unit, or one shared by every water of the same description.
nDraw::Texture* waterTarget(const char* name, uint32_t w, uint32_t h, uint32_t levels, uint32_t format,
                            int32_t usage, uint32_t flags) {
    // A zero side gives no target, for instance when a tiny screen size has been shifted down to
    // nothing.
    if (!w || !h) return nullptr;
    if (name) return nDraw::Texture::createShared("uWater", name, w, h, levels, 1, format, usage, flags);
    return nDraw::Texture::createEx(w, h, levels, 1, format, usage, flags, nullptr, nullptr);
}

// Without a renderer the size falls back to 1280 by 720, so targets can still be sized.
size screenSize() {
    const sRender* r = IRender();
    return r ? r->mScreenSize : size{1280, 720};
}

void addResourceField(KxPropertyList* list, void* owner, const char* name, void* field, uint16_t flags = 0) {
    KxPropertyNode n;
    n.initCustom(owner, name, "resource", field, flags, 0);
    list->addProperty(n);
}

// Axis 2 turns about Z, 0 about X and any other value about Y. The angle is in radians.
matrix44 rotationRows(int axis, float a) {
    // Row-vector rotations: Z (c, s, 0) (-s, c, 0); X (0, c, s) (0, -s, c); Y (c, 0, -s) (s, 0, c).
    matrix44 m;
    m.setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    if (axis == 2) m.m[0][0] = c, m.m[0][1] = s, m.m[1][0] = -s, m.m[1][1] = c;
    else if (axis == 0) m.m[1][1] = c, m.m[1][2] = s, m.m[2][1] = -s, m.m[2][2] = c;
    else m.m[0][0] = c, m.m[0][2] = -s, m.m[2][0] = s, m.m[2][2] = c;
    return m;
}

} // namespace

// ---- arithmetic ----

matrix44 waterfx::worldMatrix(const vector3& pos, const vector3& angle, const vector3& scale) {
    matrix44 s;
    s.setIdentity();
    s.m[0][0] = scale.x, s.m[1][1] = scale.y, s.m[2][2] = scale.z;
    // With row vectors the leftmost factor acts first: scale, then the turns about Z, X and Y. The
    // position is written into the last row afterwards, so it is neither scaled nor rotated.
    matrix44 m = s * rotationRows(2, angle.z) * rotationRows(0, angle.x) * rotationRows(1, angle.y);
    m.m[3][0] = pos.x, m.m[3][1] = pos.y, m.m[3][2] = pos.z, m.m[3][3] = 1.0f;
    return m;
}

// Moves all eight corners of the local box and takes their extremes, because after a rotation the
// two given corners alone no longer bound it. The result is axis-aligned and can be larger than
// the rotated box.
void waterfx::worldBounds(const matrix44& w, const vector3& lo, const vector3& hi, vector3* outMin, vector3* outMax) {
    vector3 mn = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, mx = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (int k = 0; k < 8; ++k) {
        // The low three bits of k pick the high or low side per axis: k = 5 is binary 101 and
        // gives hi.x, lo.y, hi.z.
        const vector3 c = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z, 0.0f};
        const vector3 p = transformPoint(c, w);
        mn.x = std::fmin(mn.x, p.x), mn.y = std::fmin(mn.y, p.y), mn.z = std::fmin(mn.z, p.z);
        mx.x = std::fmax(mx.x, p.x), mx.y = std::fmax(mx.y, p.y), mx.z = std::fmax(mx.z, p.z);
    }
    *outMin = mn, *outMax = mx;
}

// Zero, negative, infinite and NaN input all yield 0, so a range that is switched off or badly set
// cannot put an infinity into later arithmetic.
float waterfx::reciprocal(float v) { return v > 0.0f && std::isfinite(v) ? 1.0f / v : 0.0f; }

// Finds a and b so that a * x + b runs from 0 at start to 1 at end. For 20 and 120, a is 0.01 and
// b is -0.2, so x = 70 gives 0.5. Equal ends would divide by zero and give a constant 0 instead.
// The result is not clamped here.
void waterfx::fade(float start, float end, float* a, float* b) {
    if (end != start) {
        *a = 1.0f / (end - start);
        *b = -start * *a;
    } else {
        *a = 0.0f, *b = 0.0f;
    }
}

// Builds the view of a camera reflected in the horizontal plane y = h from the camera's inverse
// view, whose rows hold right, up, forward and position. An eye at height 5 over a plane at 2
// lands at 2 * 2 - 5 = -1.
matrix44 waterfx::mirroredView(const matrix44& iv, float h) {
    const float rt[3] = {iv.m[0][0], -iv.m[0][1], iv.m[0][2]};
    const float f[3] = {iv.m[2][0], -iv.m[2][1], iv.m[2][2]};
    const float p[3] = {iv.m[3][0], 2.0f * h - iv.m[3][1], iv.m[3][2]};
    // Up is rebuilt as forward cross right instead of being mirrored. Mirroring all three axes
    // would flip the handedness and with it the triangle winding; for a level camera the cross
    // product gives (0, 1, 0), where the mirrored up would point down.
    const float up[3] = {f[1] * rt[2] - f[2] * rt[1], f[2] * rt[0] - f[0] * rt[2], f[0] * rt[1] - f[1] * rt[0]};
    matrix44 v;
    // The axes go into the columns because the inverse of a rotation is its transpose, and the eye
    // then enters as negated dot products. This holds while the axes are unit length and
    // perpendicular.
    for (int i = 0; i < 3; ++i) v.m[i][0] = rt[i], v.m[i][1] = up[i], v.m[i][2] = f[i], v.m[i][3] = 0.0f;
    auto dot = [&](const float* a) { return p[0] * a[0] + p[1] * a[1] + p[2] * a[2]; };
    v.m[3][0] = -dot(rt), v.m[3][1] = -dot(up), v.m[3][2] = -dot(f), v.m[3][3] = 1.0f;
    return v;
}

// Tells whether a primitive's index range and first vertex lie within the model's buffers. A
// stride of 0 is refused first, since it is divided by below.
bool waterfx::primitiveInBuffers(const rModel& m, const ModelPrimitive& p) {
    if (int32_t(p.mWord[2]) < 0 || !p.getStride()) return false;
    // The records come from a file: a range outside the buffers is not drawn.
    if (uint64_t(p.getStartIndex()) + p.getIndexCount() > m.mIndexNum) return false;
    // The byte offset becomes a vertex number before the base is added: offset 320 with stride 32
    // and base 4 gives vertex 14, which starts at byte 448. The 64-bit type keeps the sum from
    // wrapping and lets a negative result be seen.
    const int64_t firstVertex = int64_t(p.getVertexOffset()) / p.getStride() + p.getBaseVertex();
    return p.getVertexOffset() <= m.mVertexBufferSize && firstVertex >= 0 &&
           uint64_t(firstVertex) * p.getStride() <= m.mVertexBufferSize;
}

// Fills five Gaussian weights for the taps -2 to 2. Dividing by their sum makes them add up to 1,
// so blurring keeps the overall brightness. With s = 1 they come to about 0.054, 0.244, 0.403,
// 0.244 and 0.054.
void waterfx::blurWeights(float s, float* w) {
    if (!(s > 0.0f) || !std::isfinite(s)) {
        // A zero, negative or non-finite spread leaves the centre tap alone, which means no blur.
        for (int j = 0; j < 5; ++j) w[j] = j == 2 ? 1.0f : 0.0f;
        return;
    }
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) sum += w[j + 2] = std::exp(-float(j * j) / (2.0f * s * s));
    for (int j = 0; j < 5; ++j) w[j] /= sum;
}

// ---- ripples ----

uWater::Ripple::~Ripple() {
    // A ripple still running when the array is destroyed holds a reference to its resource, which
    // is dropped here.
    if (mpResource) {
        mpResource->release();
        mpResource = nullptr;
    }
}

// Ages one ripple. A non-null mpResource is what marks a slot as live, so ending the ripple means
// releasing and nulling it.
void uWater::Ripple::update(float elapsed) {
    if (!mpResource) return;
    mCounter.mStep = mFrameSpeed * elapsed;
    // The counter steps before anything else moves; once it reports the end, the slot is emptied
    // and position and growth stay as they were.
    if (!mCounter.step()) {
        mpResource->release();
        mpResource = nullptr;
        return;
    }
    mPosX += mRateX * elapsed;
    mPosZ += mRateZ * elapsed;
    // All three are integrated before any is clamped.
    for (int i = 0; i < 3; ++i) mGrowth[i] += mGrowthRate[i] * elapsed;
    // A negative rate shrinks a value down to 0 and no further: 1.0 at a rate of -2 reaches -0.5
    // after 0.75 seconds and is set to 0.
    for (float& g : mGrowth)
        if (g < 0.0f) g = 0.0f;
}

// Being noexcept, a null return makes the new expression yield null without running a constructor.
// setRippleNum relies on this to notice a failed allocation.
void* uWater::Ripple::operator new(size_t n) noexcept {
    KxAllocator* a = waterAllocator();
    return a ? a->alloc(n, 16) : nullptr;
}
// Takes the block back to the same allocator that operator new used; a null pointer or a missing
// allocator is passed over.
void uWater::Ripple::operator delete(void* p) noexcept {
    if (KxAllocator* a = waterAllocator(); a && p) a->free(p);
}
// The array forms forward to the single ones, so arrays and single ripples come from the same
// allocator with the same 16-byte alignment.
void* uWater::Ripple::operator new[](size_t n) noexcept { return operator new(n); }
void uWater::Ripple::operator delete[](void* p) noexcept { operator delete(p); }

// ---- the unit ----

uWater::uWater() {
    mDrawMode = 1;
    mWorldMatrix.setIdentity();
    // The box starts inverted, with its minimum above its maximum, and so holds nothing until the
    // first move computes real bounds.
    mBoundsMin = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    mBoundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    mBelowCaustics.mDir = {0.0f, -1.0f, 0.0f, 0.0f};
}

// Gives back each reference the unit holds. The ripples go through freeRipples because they hold
// references of their own and their arrays came from the class allocator.
uWater::~uWater() {
    releaseResource(mpModel);
    releaseResource(mpDetailMap);
    releaseResource(mpDetailMap2);
    releaseResource(mpEnvMap);
    releaseResource(mpCausticsTexture);
    releaseResource(mpRippleAnimationTexture);
    releaseResource(mpBubbleTexture);
    releaseResource(mpBubbleTexture2);
    for (nDraw::Texture** t : {&mpReflectionMap, &mpRefractionMap, &mpRippleMap, &mpRippleHeightMap, &mpHeightTempMap,
                               &mpShadowMap, &mpShadowDepth, &mpTempShadowMap, &mpTempCascadeShadowMap,
                               &mpTempShadowCopy, &mpFilterTempMap, &mpDepthStencil, &mpWaterDepth})
        releaseTarget(*t);
    freeRipples();
    releaseResource(mpGridVertexBuffer);
    releaseResource(mpGridIndexBuffer);
    releaseResource(mpTestAnimation);
}

// Publishes the settings in named groups, each opened by a group marker and closed by its end
// marker. Plain values are bound straight to their fields, while those that own targets or buffers
// use accessors, so a write runs the matching setter. Binding such a field directly would change
// the number and leave the old target in place.
void uWater::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Preset", 6);
    // The three presets are events: they carry no value and overwrite many of the settings listed
    // below when triggered.
    list->addEvent(this, "Simple", +[](void* o) { asWater(o)->presetSimple(); })->mFlags = 0xA;
    list->addEvent(this, "Ocean", +[](void* o) { asWater(o)->presetOcean(); })->mFlags = 0xA;
    list->addEvent(this, "River", +[](void* o) { asWater(o)->presetRiver(); })->mFlags = 0xA;
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "System", 6);
    list->addAccessor(this, PT_BOOL, "mDynamicReflection", &propGetReflection, &propSetReflection, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "mDynamicRefraction", &propGetRefraction, &propSetRefraction, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "mRippleEnable", &propGetEnable, &propSetEnable, PF_ACCESSOR);
    list->addField(this, PT_BOOL, "mBubbleEnable", &mBubbleEnable);
    list->addField(this, PT_BOOL, "mAboveCausticsEnable", &mAboveCaustics.mEnable);
    list->addField(this, PT_BOOL, "mBelowCausticsEnable", &mBelowCaustics.mEnable);
    list->addAccessor(this, PT_BOOL, "mShadowReceiveEnable", &propGetShadow, &propSetShadow, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mResolution", &propGetResolution, &propSetResolution, PF_ACCESSOR);
    list->addField(this, PT_BOOL, "mBlurEnable", &mBlurEnable);
    list->addField(this, PT_F32, "mBlurDispersion", &mBlurDispersion);
    list->addAccessor(this, PT_U32, "mRippleMapSize", &propGetMapSize, &propSetMapSize, PF_ACCESSOR);
    list->addField(this, PT_BOOL, "mAutoFog", &mAutoFog);
    list->addField(this, PT_U32, "mPlace", &mPlace, 0x3);
    list->addField(this, PT_F32, "mReflectionClipOffset", &mReflectionClipOffset);
    list->addField(this, PT_F32, "mRefractionClipOffset", &mRefractionClipOffset);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Geometry", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos);
    list->addField(this, PT_VECTOR3, "mAngle", &mAngle);
    list->addField(this, PT_VECTOR3, "mScale", &mScale);
    {
        KxPropertyNode n;
        // The model needs a custom accessor so that a change runs setModel, which swaps references
        // and drops or rebuilds the grid.
        n.initCustomAccessor(this, "mpModel", "resource", kxPropFn(&propGetModel), kxPropFn(&propSetModel),
                             PF_ACCESSOR, nullptr, nullptr);
        list->addProperty(n);
    }
    list->addAccessor(this, PT_U32, "mMeshDivX", &propGetDivX, &propSetDivX, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mMeshDivZ", &propGetDivZ, &propSetDivZ, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Wave", 6);
    list->addField(this, PT_VECTOR4, "mWaveDir", &mWaveDir);
    list->addField(this, PT_VECTOR4, "mWaveHeight", &mWaveHeight);
    list->addField(this, PT_VECTOR4, "mWaveSpeed", &mWaveSpeed);
    list->addField(this, PT_VECTOR4, "mWaveScale", &mWaveScale);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Wind", 6);
    list->addField(this, PT_BOOL, "mWindEnable", &mWindEnable);
    list->addField(this, PT_U32, "mMaxWindNum", &mMaxWindNum);
    list->addField(this, PT_CLASS, "mSwing", &mSwing);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Detail", 6);
    list->addField(this, PT_U32, "mDetailCoordinate", &mDetailCoordinate);
    list->addField(this, PT_F32, "mDetailHeight", &mDetailHeight);
    list->addField(this, PT_FLOAT2, "mDetailSpeed", &mDetailSpeed);
    list->addField(this, PT_F32, "mDetailScale", &mDetailScale);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "DetailMulti", 6);
    list->addField(this, PT_F32, "mDetailHeight2", &mDetailHeight2);
    list->addField(this, PT_FLOAT2, "mDetailSpeed2", &mDetailSpeed2);
    list->addField(this, PT_F32, "mDetailScale2", &mDetailScale2);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Fluctuation", 6);
    list->addField(this, PT_F32, "mFluctuationStart", &mFluctuationStart);
    list->addField(this, PT_F32, "mFluctuationEnd", &mFluctuationEnd);
    list->addField(this, PT_F32, "mReflectionScale", &mReflectionScale);
    list->addField(this, PT_F32, "mRefractionScale", &mRefractionScale);
    list->addField(this, PT_F32, "mFluctuationBase", &mFluctuationBase);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Fresnel", 6);
    list->addField(this, PT_F32, "mAboveFresnelExp", &mAboveFresnelExp);
    list->addField(this, PT_F32, "mAboveFresnelBias", &mAboveFresnelBias);
    list->addField(this, PT_F32, "mAboveFresnelFactor", &mAboveFresnelFactor);
    list->addField(this, PT_F32, "mBelowFresnelExp", &mBelowFresnelExp);
    list->addField(this, PT_F32, "mBelowFresnelBias", &mBelowFresnelBias);
    list->addField(this, PT_F32, "mBelowFresnelFactor", &mBelowFresnelFactor);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Fog", 6);
    list->addField(this, PT_COLOR, "mWaterFogColor", &mWaterFogColor);
    list->addField(this, PT_COLOR, "mAirFogColor", &mAirFogColor);
    list->addField(this, PT_F32, "mWaterFogStart", &mWaterFogStart);
    list->addField(this, PT_F32, "mWaterFogEnd", &mWaterFogEnd);
    list->addField(this, PT_F32, "mAirFogStart", &mAirFogStart);
    list->addField(this, PT_F32, "mAirFogEnd", &mAirFogEnd);
    list->addField(this, PT_COLOR, "mShadowFogColor", &mShadowFogColor);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_COLOR, "mReflectionColor", &mReflectionColor);
    list->addMarker(PT_GROUP, "Caustics", 2);
    // Both sides have the same structure, so one loop publishes them, first above and then below.
    for (int side = 0; side < 2; ++side) {
        Caustics& c = side ? mBelowCaustics : mAboveCaustics;
        // The order of the names has to match the order of the eight addField calls below, as they
        // are paired by column alone.
        static const char* const kNames[2][8] = {
            {"mAboveCausticsColor", "mAboveCausticsDir", "mAboveCausticsScale", "mAboveCausticsRange",
             "mAboveCausticsIncStart", "mAboveCausticsIncEnd", "mAboveCausticsDecStart", "mAboveCausticsDecEnd"},
            {"mBelowCausticsColor", "mBelowCausticsDir", "mBelowCausticsScale", "mBelowCausticsRange",
             "mBelowCausticsIncStart", "mBelowCausticsIncEnd", "mBelowCausticsDecStart", "mBelowCausticsDecEnd"}};
        list->addField(this, PT_VECTOR4, kNames[side][0], &c.mColor);
        list->addField(this, PT_VECTOR3, kNames[side][1], &c.mDir);
        list->addField(this, PT_F32, kNames[side][2], &c.mScale);
        list->addField(this, PT_F32, kNames[side][3], &c.mRange);
        list->addField(this, PT_F32, kNames[side][4], &c.mIncStart);
        list->addField(this, PT_F32, kNames[side][5], &c.mIncEnd);
        list->addField(this, PT_F32, kNames[side][6], &c.mDecStart);
        list->addField(this, PT_F32, kNames[side][7], &c.mDecEnd);
    }
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Ripple", 2);
    list->addAccessor(this, PT_U32, "mRippleProjectionMode", &propGetProjection, &propSetProjection, PF_ACCESSOR);
    list->addField(this, PT_VECTOR3, "mRippleCenter", &mRippleCenter);
    list->addField(this, PT_F32, "mRippleHeight", &mRippleHeight);
    list->addField(this, PT_F32, "mRippleScale", &mRippleScale);
    list->addField(this, PT_F32, "mRippleDetailScale", &mRippleDetailScale);
    list->addAccessor(this, PT_U32, "mRippleNum", &propGetNum, &propSetNum, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Bubble", 2);
    list->addField(this, PT_U32, "mBubbleMode", &mBubbleMode);
    list->addField(this, PT_U32, "mBubbleCoordinate", &mBubbleCoordinate);
    list->addField(this, PT_FLOAT2, "mBubbleScale", &mBubbleScale);
    list->addField(this, PT_FLOAT2, "mBubblePhase", &mBubblePhase);
    list->addField(this, PT_F32, "mBubbleStart", &mBubbleStart);
    list->addField(this, PT_F32, "mBubbleEnd", &mBubbleEnd);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Texture", 2);
    addResourceField(list, this, "mpDetailMap", &mpDetailMap);
    addResourceField(list, this, "mpDetailMap2", &mpDetailMap2);
    addResourceField(list, this, "mpEnvMap", &mpEnvMap);
    addResourceField(list, this, "mpCausticsTexture", &mpCausticsTexture);
    addResourceField(list, this, "mpRippleAnimationTexture", &mpRippleAnimationTexture);
    addResourceField(list, this, "mpBubbleTexture", &mpBubbleTexture);
    addResourceField(list, this, "mpBubbleTexture2", &mpBubbleTexture2);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Debug", 2);
    list->addClassRef(this, "mpReflectionMap", &mpReflectionMap, 0x3);
    list->addClassRef(this, "mpRefractionMap", &mpRefractionMap, 0x3);
    list->addClassRef(this, "mpWaterDepth", &mpWaterDepth, 0x3);
    list->addClassRef(this, "mpRippleMap", &mpRippleMap, 0x3);
    list->addClassRef(this, "mpRippleHeightMap", &mpRippleHeightMap, 0x3);
    list->addClassRef(this, "mpShadowMap", &mpShadowMap, 0x3);
    list->addClassRef(this, "mpTempShadowMap", &mpTempShadowMap, 0x3);
    list->addClassRef(this, "mpTempCascadeShadowMap", &mpTempCascadeShadowMap, 0x3);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addResourceField(list, this, "mpTestAnimation", &mpTestAnimation);
}

// ---- targets ----

size uWater::imageSize(uint32_t resolution, const size& s) {
    // Resolution 0 is a quarter of each side, 1 is half and anything higher is full size. A 1280
    // by 720 screen gives 320 by 180, 640 by 360 or 1280 by 720.
    const uint32_t shift = resolution == 0 ? 2 : resolution == 1 ? 1 : 0;
    return {int32_t(uint32_t(s.width) >> shift), int32_t(uint32_t(s.height) >> shift)};
}

// Fills just the slots that are empty, so reflection and refraction can both call it in either
// order. A slot that is already filled keeps its old size, which is why a new resolution must
// release these targets first.
void uWater::createSharedImageTargets() {
    const size s = imageSize(mResolution, screenSize());
    const uint32_t w = uint32_t(s.width), h = uint32_t(s.height);
    using nDraw::Buffer;
    if (!mpDepthStencil) mpDepthStencil = waterTarget("mpDepthStencil", w, h, 1, 15, Buffer::USAGE_DEPTHSTENCIL, 0x2);
    if (!mpWaterDepth) mpWaterDepth = waterTarget("mpWaterDepth", w, h, 1, 39, Buffer::USAGE_RENDERTARGET, 0x10A002);
    if (!mpFilterTempMap)
        mpFilterTempMap = waterTarget("FilterTempMap", w, h, 1, 39, Buffer::USAGE_RENDERTARGET, 0x2);
}

// Drops this unit's references. Callers first make sure that neither reflection nor refraction
// still needs the targets.
void uWater::releaseSharedImageTargets() {
    releaseTarget(mpFilterTempMap);
    releaseTarget(mpDepthStencil);
    releaseTarget(mpWaterDepth);
}

void uWater::setDynamicReflection(bool on) {
    // Asking for the current state does nothing, so repeated writes do not recreate the target.
    if (on == mDynamicReflection) return;
    mDynamicReflection = on;
    if (on) {
        const size s = imageSize(mResolution, screenSize());
        releaseTarget(mpReflectionMap);
        mpReflectionMap = waterTarget(nullptr, uint32_t(s.width), uint32_t(s.height), 1, 39,
                                      nDraw::Buffer::USAGE_RENDERTARGET, 0x2);
        createSharedImageTargets();
    } else {
        releaseTarget(mpReflectionMap);
        // The common targets stay as long as refraction is on, since it uses them too.
        if (!mDynamicRefraction) releaseSharedImageTargets();
    }
}

// Differs from setDynamicReflection(false) in having no early return: a target is released even if
// the flag is already false.
void uWater::switchReflectionOff() {
    mDynamicReflection = false;
    releaseTarget(mpReflectionMap);
    if (!mDynamicRefraction) releaseSharedImageTargets();
}

// Mirrors the reflection switch: the old map goes in both directions, and the common targets go
// when reflection is off as well.
void uWater::setDynamicRefraction(bool on) {
    if (on == mDynamicRefraction) return;
    mDynamicRefraction = on;
    releaseTarget(mpRefractionMap);
    if (on) {
        const size s = imageSize(mResolution, screenSize());
        mpRefractionMap = waterTarget(nullptr, uint32_t(s.width), uint32_t(s.height), 1, 39,
                                      nDraw::Buffer::USAGE_RENDERTARGET, 0x2);
        createSharedImageTargets();
    } else if (!mDynamicReflection) {
        releaseSharedImageTargets();
    }
}

// Recreates whatever depends on the image size. With both effects off, the value is stored and
// takes effect when one of them is switched on.
void uWater::setResolution(uint32_t resolution) {
    if (resolution == mResolution) return;
    mResolution = resolution;
    const size s = imageSize(mResolution, screenSize());
    const uint32_t w = uint32_t(s.width), h = uint32_t(s.height);
    if (mDynamicReflection) {
        releaseTarget(mpReflectionMap);
        mpReflectionMap = waterTarget(nullptr, w, h, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0x2);
    }
    if (mDynamicRefraction) {
        releaseTarget(mpRefractionMap);
        mpRefractionMap = waterTarget(nullptr, w, h, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0x2);
    }
    // The release comes before the create because createSharedImageTargets skips filled slots and
    // would otherwise keep targets of the old size beside maps of the new one.
    releaseSharedImageTargets();
    if (mpReflectionMap || mpRefractionMap) createSharedImageTargets();
}

void uWater::setShadowReceiveEnable(bool on) {
    // The field is a byte, so the flag is converted before the comparison.
    if (uint8_t(on) == mShadowReceiveEnable) return;
    mShadowReceiveEnable = on;
    using nDraw::Buffer;
    if (on) {
        const size s = screenSize();
        // The shadow targets follow half the screen size and ignore mResolution: 1280 by 720 gives
        // 640 by 360.
        const uint32_t w = uint32_t(s.width) >> 1, h = uint32_t(s.height) >> 1;
        if (!mpShadowMap) mpShadowMap = waterTarget(nullptr, w, h, 1, 39, Buffer::USAGE_RENDERTARGET, 0x2);
        if (!mpShadowDepth) mpShadowDepth = waterTarget("ShadowDepth", w, h, 1, 15, Buffer::USAGE_DEPTHSTENCIL, 0x2);
        if (!mpTempShadowMap)
            mpTempShadowMap = waterTarget("TempDepthMap", 256, 256, 1, 39, Buffer::USAGE_RENDERTARGET, 0x2);
        // As wide as the single shadow map above but three times as tall, 768 being 3 * 256.
        if (!mpTempCascadeShadowMap)
            mpTempCascadeShadowMap =
                waterTarget("TempCascadeDepthMap", 256, 768, 1, 39, Buffer::USAGE_RENDERTARGET, 0x2);
        if (!mpTempShadowCopy)
            mpTempShadowCopy = waterTarget("TempShadowCopy", 256, 256, 1, 39, Buffer::USAGE_RENDERTARGET, 0x2);
    } else {
        for (nDraw::Texture** t :
             {&mpShadowMap, &mpShadowDepth, &mpTempShadowMap, &mpTempCascadeShadowMap, &mpTempShadowCopy})
            releaseTarget(*t);
    }
}

// Overwrites the three pointers without releasing them, so a caller must run releaseRippleTargets
// first or the old references leak.
void uWater::createRippleTargets() {
    // A size of 0 or above 4096 makes no target; the passes then skip.
    const uint32_t s = mRippleMapSize;
    if (!s || s > kMaxRippleMapSize) return;
    using nDraw::Buffer;
    // Mode 0 asks for a level count of 0 and, further down, for a second height target; other
    // modes use one level and do without it.
    const uint32_t levels = mRippleProjectionMode == 0 ? 0 : 1;
    mpRippleMap = waterTarget(nullptr, s, s, levels, 39, Buffer::USAGE_RENDERTARGET, 0x60F000);
    mpRippleHeightMap = waterTarget("HeightMap", s, s, 1, 39, Buffer::USAGE_RENDERTARGET, 0);
    if (mRippleProjectionMode == 0)
        mpHeightTempMap = waterTarget("HeightTempMap", s, s, 1, 39, Buffer::USAGE_RENDERTARGET, 0x60F000);
}

void uWater::releaseRippleTargets() {
    releaseTarget(mpRippleMap);
    releaseTarget(mpRippleHeightMap);
    releaseTarget(mpHeightTempMap);
}

// Switching off frees the targets but leaves the ripples themselves alone. Switching on makes new
// targets and then empties each live slot, so ripples from before do not reappear.
void uWater::setRippleEnable(bool on) {
    if (on == mRippleEnable) return;
    mRippleEnable = on;
    if (!on) {
        releaseRippleTargets();
        return;
    }
    releaseRippleTargets();
    createRippleTargets();
    for (uint32_t i = 0; i < mRippleNum; ++i)
        if (mpRipples[i].mpResource) {
            mpRipples[i].mpResource->release();
            mpRipples[i].mpResource = nullptr;
        }
}

// The targets are released before the new size is stored. While ripples are off, the size is
// merely kept and the next enable uses it.
void uWater::setRippleMapSize(uint32_t s) {
    if (s == mRippleMapSize) return;
    releaseRippleTargets();
    mRippleMapSize = s;
    if (mRippleEnable) createRippleTargets();
}

// The mode decides the level count and whether the second height target exists, so a change while
// ripples are on rebuilds all of them.
void uWater::setRippleProjectionMode(uint32_t mode) {
    if (mode == mRippleProjectionMode) return;
    mRippleProjectionMode = mode;
    if (!mRippleEnable) return;
    releaseRippleTargets();
    createRippleTargets();
}

void uWater::setModel(rModel* model) {
    // Runs even for the same model: the reference is taken before the old one goes.
    if (model) model->addRef();
    releaseResource(mpModel);
    mpModel = model;
    // A model makes the grid buffers redundant and they are freed. Without one the grid is
    // rebuilt, so there is a surface to draw.
    if (model) {
        releaseResource(mpGridVertexBuffer);
        releaseResource(mpGridIndexBuffer);
    } else {
        buildGridMesh();
    }
}

// Sets the inner divisions along X. A row has div + 2 vertices, so 30 by 30 divisions make 32 * 32
// = 1024. Testing div alone first keeps the 64-bit product from wrapping for huge values. When the
// limit is exceeded it returns false, and the old count and mesh stay.
bool uWater::setMeshDivX(uint32_t div) {
    if (uint64_t(div) + 2 > kMaxGridVertices || (uint64_t(div) + 2) * (uint64_t(mMeshDivZ) + 2) > kMaxGridVertices)
        return false;
    mMeshDivX = div;
    buildGridMesh();
    return true;
}

// The same check with the axes swapped: the new row count is tested against the present mMeshDivX.
bool uWater::setMeshDivZ(uint32_t div) {
    if (uint64_t(div) + 2 > kMaxGridVertices || (uint64_t(mMeshDivX) + 2) * (uint64_t(div) + 2) > kMaxGridVertices)
        return false;
    mMeshDivZ = div;
    buildGridMesh();
    return true;
}

// ---- grid ----

void uWater::fillGrid(uint32_t X, uint32_t Z, uint8_t* vertices, uint16_t* indices) {
    // X and Z count inner divisions, giving X + 1 by Z + 1 cells and X + 2 by Z + 2 vertices.
    // Either output may be null to skip it; otherwise the caller must supply room for the full
    // grid.
    if (vertices)
        for (uint32_t i = 0; i <= Z + 1; ++i)
            for (uint32_t j = 0; j <= X + 1; ++j) {
                uint8_t* v = vertices + 16 * (i * (X + 2) + j);
                // Positions span -500 to 500 on both axes and texture coordinates 0 to 32767. With
                // X = 1 the columns lie at -500, 0 and 500 and get u values 0, 16383 and 32767.
                const float p[3] = {float(j) * 1000.0f / float(X + 1) - 500.0f, 0.0f,
                                    float(i) * 1000.0f / float(Z + 1) - 500.0f};
                const uint16_t uv[2] = {uint16_t(j * 0x7FFFu / (X + 1)), uint16_t(i * 0x7FFFu / (Z + 1))};
                // Each 16-byte vertex is three floats followed by two 16-bit coordinates; copying
                // bytes avoids any demand on the type or alignment of the output.
                std::memcpy(v, p, 12);
                std::memcpy(v + 12, uv, 4);
            }
    if (indices) {
        // One triangle strip covers the grid, alternating between the upper and the lower row of
        // vertices.
        uint32_t k = 0;
        for (uint32_t i = 0; i <= Z; ++i) {
            for (uint32_t j = 0; j <= X + 1; ++j) {
                indices[k++] = uint16_t(i * (X + 2) + j);
                indices[k++] = uint16_t((i + 1) * (X + 2) + j);
            }
            // Two extra indices repeat the row's last vertex and the next row's first, joining the
            // rows by triangles of no area. For X = Z = 1, the first row is 0, 3, 1, 4, 2, 5, then
            // 5, 3, and the second starts at 3, 6. The last row gets the pair too, so each row
            // takes 2 * (X + 2) + 2 indices.
            indices[k++] = uint16_t((i + 2) * (X + 2) - 1);
            indices[k++] = uint16_t((i + 1) * (X + 2));
        }
    }
}

// Replaces the grid buffers for the current divisions. The old ones go first, so a missing
// allocator or a failed allocation leaves the water without a grid instead of with an outdated
// one.
void uWater::buildGridMesh() {
    releaseResource(mpGridVertexBuffer);
    releaseResource(mpGridIndexBuffer);
    const uint32_t X = mMeshDivX, Z = mMeshDivZ;
    const uint32_t nv = gridVertexCount(X, Z), ni = gridIndexCount(X, Z);
    KxAllocator* a = waterAllocator();
    if (!a) return;
    auto* v = static_cast<uint8_t*>(a->alloc(16 * nv, 16));
    auto* x = static_cast<uint16_t*>(a->alloc(2 * ni, 16));
    // Both arrays are needed before either buffer is made, so vertices and indices exist together
    // or not at all. The arrays are working memory for this call and are freed below in both
    // cases.
    if (v && x) {
        fillGrid(X, Z, v, x);
        mpGridVertexBuffer = new nDraw::VertexBuffer(16 * nv, nDraw::Buffer::USAGE_DEFAULT, v);
        mpGridIndexBuffer = new nDraw::IndexBuffer(2 * ni, nDraw::Buffer::USAGE_DEFAULT, x);
    }
    a->free(v);
    a->free(x);
}

// ---- presets ----

void uWater::applyPresetCommon() {
    // Scroll offsets and wave phases restart at zero, so a preset gives the same picture however
    // long the water has been running.
    mDetailOffset = {0.0f, 0.0f};
    mDetailOffset2 = {0.0f, 0.0f};
    mWavePhase = {0.0f, 0.0f, 0.0f, 0.0f};
    mAutoFog = false;
    // The effects are switched off through their functions because clearing the flags alone would
    // leave the render targets allocated.
    switchReflectionOff();
    setDynamicRefraction(false);
    setRippleEnable(false);
    mBubbleEnable = false;
    mAboveCaustics.mEnable = false;
    mDetailHeight = 0.5f;
    mDetailHeight2 = 0.0f;
    mDetailSpeed2 = {0.01f, 0.0f};
    mDetailScale2 = 200.0f;
    mFluctuationStart = 0.0f;
    mFluctuationEnd = 20.0f;
    mReflectionScale = 0.0f;
    mAboveFresnelExp = mBelowFresnelExp = 0.87f;
    mAboveFresnelBias = mBelowFresnelBias = 0.0f;
    mAboveFresnelFactor = mBelowFresnelFactor = 1.0f;
    mAirFogColor = {128, 128, 128, 255};
    mWaterFogStart = 0.0f;
    mAirFogStart = 100000.0f;
    mAirFogEnd = 150000.0f;
}

// A flat surface: the wave heights are all 0, and movement comes from the slowly scrolling detail
// map.
void uWater::presetSimple() {
    applyPresetCommon();
    mWaveDir = {0, 0, 0, 0}, mWaveHeight = {0, 0, 0, 0}, mWaveSpeed = {0, 0, 0, 0}, mWaveScale = {1, 1, 1, 1};
    mDetailSpeed = {0.01f, 0.0f};
    mDetailScale = 200.0f;
    mDetailCoordinate = 0;
    mBelowCaustics.mEnable = false;
    mRefractionScale = 0.0f;
    mReflectionColor = {192, 234, 241, 255};
    mWaterFogColor = {0, 167, 255, 255};
    mWaterFogEnd = 1000.0f;
}

void uWater::presetOcean() {
    applyPresetCommon();
    // Four waves from long and high to short and low: scale 2000 with height 50 down to scale 110
    // with height 3. The shorter the wave, the faster its phase runs.
    mWaveDir = {0, 60, 120, 270}, mWaveHeight = {50, 20, 7, 3};
    mWaveSpeed = {0.01f, 0.017f, 0.04f, 0.07f}, mWaveScale = {2000, 700, 270, 110};
    mDetailSpeed = {0.01f, 0.0f};
    mDetailScale = 200.0f;
    mDetailCoordinate = 0;
    mBelowCaustics.mEnable = false;
    mRefractionScale = 0.0f;
    mReflectionColor = {191, 223, 241, 255};
    mWaterFogColor = {0, 21, 129, 255};
    mWaterFogEnd = 100.0f;
}

void uWater::presetRiver() {
    applyPresetCommon();
    // Waves are flat as in the simple preset, but the detail map scrolls along its second axis and
    // uses coordinate mode 1, with a scale of 0.25 where the other presets have 200 with mode 0.
    mWaveDir = {0, 0, 0, 0}, mWaveHeight = {0, 0, 0, 0}, mWaveSpeed = {0, 0, 0, 0}, mWaveScale = {1, 1, 1, 1};
    mDetailSpeed = {0.0f, 0.01f};
    mDetailScale = 0.25f;
    mDetailCoordinate = 1;
    mRefractionScale = 0.2f;
    mReflectionColor = {192, 234, 241, 255};
    mWaterFogColor = {154, 245, 255, 255};
    mWaterFogEnd = 500.0f;
}

// ---- ripples ----

void uWater::freeRipples() {
    // Destroyed last first; the memory goes back to the water's allocator.
    delete[] mpRipples;
    // Nulling the pointers here and below lets this be called again, or after an allocation that
    // failed halfway.
    mpRipples = nullptr;
    if (KxAllocator* a = waterAllocator()) {
        a->free(mpRippleVertices);
        a->free(mpRippleIndices);
    }
    mpRippleVertices = nullptr;
    mpRippleIndices = nullptr;
    // The count goes to 0 together with the arrays, because the loops in move, offset and
    // setRippleEnable index mpRipples by it without testing the pointer.
    mRippleNum = 0;
}

bool uWater::setRippleNum(uint32_t count) {
    // The same count keeps the running ripples. Any other count ends them all, as the arrays are
    // freed before new ones are made.
    if (count == mRippleNum && (count == 0 || mpRipples)) return true;
    freeRipples();
    if (!count) return true;
    KxAllocator* a = waterAllocator();
    // Six 16-bit indices per ripple address four vertices: at most 16384.
    if (!a || count > kMaxRipples) return false;
    mpRipples = new Ripple[count];
    mpRippleVertices = static_cast<RippleVertex*>(a->alloc(sizeof(RippleVertex) * 4 * count, 16));
    mpRippleIndices = static_cast<uint16_t*>(a->alloc(sizeof(uint16_t) * 6 * count, 16));
    // If any of the three allocations fails, the others are given back and the water is left with
    // no ripples. The count is stored after this test, so it never describes arrays that are
    // missing.
    if (!mpRipples || !mpRippleVertices || !mpRippleIndices) {
        freeRipples();
        return false;
    }
    mRippleNum = count;
    std::memset(mpRippleVertices, 0, sizeof(RippleVertex) * 4 * count);
    for (uint32_t j = 0; j < count; ++j) {
        // Ripple j owns vertices 4j to 4j + 3, drawn as two triangles that share an edge: j = 1
        // gives 4, 5, 6 and 5, 6, 7. The indices depend on the slot alone and are written just
        // once.
        const uint16_t b = uint16_t(4 * j);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(mpRippleIndices + 6 * j, quad, sizeof quad);
    }
    return true;
}

// Shifts the live ripples by a world offset, so they stay in place on the water when it is moved.
// Empty slots are skipped.
void uWater::offset(float x, float z) {
    for (uint32_t i = 0; i < mRippleNum; ++i)
        if (mpRipples[i].mpResource) {
            mpRipples[i].mPosX += x;
            mpRipples[i].mPosZ += z;
        }
}

// ---- life ----

void uWater::start() {
    // The default cube map is fetched when no environment map was set beforehand; one that was
    // assigned is kept.
    if (!mpEnvMap)
        if (sResource* r = IResource())
            mpEnvMap = kxCast<rTexture>(r->getResource(&rTexture::DTI, "system\\texture\\DefaultCube_CM", 1));
    // With a model set there is no need for the grid, and setModel builds it if the model is later
    // cleared.
    if (!mpModel) buildGridMesh();
}

void uWater::updatePlace() {
    const sCamera* cameras = ICamera();
    if (!cameras) return;
    // A snapshot the update thread took before the move lines: the move may
    // run on a job thread while cameras change.
    const sCamera::CameraPositions& snap = cameras->getCameraPositions();
    const uint32_t views = getDrawView();
    for (uint32_t v = 0; v < sCamera::kViewportCount; ++v) {
        // The first viewport that both shows this unit and has a stored camera position decides.
        // With views 110 and stored positions 101 in binary, that is viewport 2.
        if (!(views & (1u << v)) || !(snap.mHas & (1u << v))) continue;
        // 1 means the camera is below the surface; a camera exactly at water height counts as
        // above. If no viewport qualifies, mPlace keeps its last value.
        mPlace = waterHeight() > snap.mPos[v].y ? 1u : 0u;
        return;
    }
}

// Advances the water by one frame. The matrix is built first because the bounds are derived from
// it.
void uWater::move() {
    mWorldMatrix = waterfx::worldMatrix(mPos, mAngle, mScale);
    vector3 lo, hi;
    if (mpModel) {
        lo = mpModel->mBoxMin, hi = mpModel->mBoxMax;
    } else {
        const float hy = mWaveHeight.x + mWaveHeight.y + 2.0f * mWaveHeight.z;
        lo = {-1000.0f * mScale.x, -hy, -1000.0f * mScale.z, 0.0f};
        hi = {1000.0f * mScale.x, hy, 1000.0f * mScale.z, 0.0f};
    }
    waterfx::worldBounds(mWorldMatrix, lo, hi, &mBoundsMin, &mBoundsMax);
    const float dt = mDeltaTime;
    float* phase = &mWavePhase.x;
    const float* speed = &mWaveSpeed.x;
    // Wrapping at a full turn leaves the wave unchanged and keeps the phase small enough for float
    // precision. fmod keeps the sign, so a negative speed gives phases between -2 pi and 0.
    for (int i = 0; i < 4; ++i) phase[i] = std::fmod(phase[i] + speed[i] * dt, kTwoPi);
    // Detail offsets wrap at 1, one repeat of the texture: 0.995 plus 0.01 becomes 0.005.
    mDetailOffset.x = std::fmod(mDetailSpeed.x * dt + mDetailOffset.x, 1.0f);
    mDetailOffset.y = std::fmod(mDetailSpeed.y * dt + mDetailOffset.y, 1.0f);
    mDetailOffset2.x = std::fmod(mDetailSpeed2.x * dt + mDetailOffset2.x, 1.0f);
    mDetailOffset2.y = std::fmod(mDetailSpeed2.y * dt + mDetailOffset2.y, 1.0f);
    // Ripples age by the same frame time whether or not mRippleEnable is set; empty slots return
    // at once.
    for (uint32_t i = 0; i < mRippleNum; ++i) mpRipples[i].update(dt);
    // With automatic fog off, mPlace stays as the property or other code set it.
    if (mAutoFog) updatePlace();
}

void uWater::notify(uintptr_t offsetArg, uintptr_t) {
    // The first argument carries the address of an offset vector. A null address means there is
    // nothing to shift.
    const auto* o = reinterpret_cast<const vector3*>(offsetArg);
    if (!o) return;
    mPos.x += o->x, mPos.y += o->y, mPos.z += o->z;
    // Ripples keep their own positions and have to be moved along with the water; the vertical
    // part affects mPos alone.
    offset(o->x, o->z);
    float* phase = &mWavePhase.x;
    const float* dir = &mWaveDir.x;
    const float* scale = &mWaveScale.x;
    for (int i = 0; i < 4; ++i) {
        // A wave of scale 0 has no wave number: its phase stays.
        if (scale[i] == 0.0f) continue;
        const float d = dir[i] * kWaterDegree;
        // The offset's length along the wave direction is turned into an angle, 0.15915494 being 1
        // / (2 pi). With direction 0 and scale 100, a shift of 25 in x gives 25 / 15.9155 =
        // 1.5708, a quarter of a wave.
        const float add = (std::cos(d) * o->x + std::sin(d) * o->z) / (scale[i] * 0.15915494f);
        // A tiny scale can overflow the quotient. Adding an infinity would turn the phase into NaN
        // at the next fmod in move, and it would stay so. The sum is not wrapped here, since move
        // does that.
        if (std::isfinite(add)) phase[i] += add;
    }
}
