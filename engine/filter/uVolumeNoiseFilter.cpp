/*
 * Screen filters whose volume noise drifts along a set direction and with the camera. In the
 * overlay and haze filters, draw() stores the camera position in mEyePos, the next move() gives it
 * to driftVolumeNoise, and the shifted mUVWOffset reaches the shader through fillBlock in the draw
 * after that. The overlay is laid over the view by a selectable blend, while the haze filter
 * copies the scene and draws it again through a program chosen by its source. The helpers in
 * volnoise keep the reference counts of the textures and serve all three classes.
 */
#include "engine/filter/uVolumeNoiseFilter.h"

#include "engine/app/sResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

KX_IMPLEMENT_CLASS(uVolumeNoiseFilter, uFilter)
KX_IMPLEMENT_CLASS(uNoiseFogFilter, uFilter)
KX_IMPLEMENT_CLASS(uHazeFilter, uFilter)

namespace volnoise {

constexpr const char* kNoisePath = "system\\filter\\VolumeNoise_LIN";
constexpr uint16_t kGroupFlags = 6, kOffsetFlags = 1;
// The camera's motion in world units per 1280 of the offset.
constexpr float kMoveFactor = 0.00078125f;

// The constructors store the result without an addRef and the destructors release it, so the
// reference from the resource manager becomes the filter's own. Without a manager the slot stays
// null.
rTexture* acquire() {
    sResource* m = IResource();
    return m ? kxCast<rTexture>(m->getResource(&rTexture::DTI, kNoisePath, sResource::FLAG_NOW)) : nullptr;
}

// The new reference is taken before the old one is given up, so setting the texture that is
// already held cannot bring its count to 0 in between.
void hold(rTexture*& slot, rTexture* t) {
    if (t) t->addRef();
    if (slot) slot->release();
    slot = t;
}

void drop(rTexture*& slot) {
    if (slot) slot->release();
    slot = nullptr;
}

// Lets a filter without a texture hand on null instead of calling through a null pointer.
nDraw::Texture* device(rTexture* t) { return t ? t->getTexture() : nullptr; }

// The void pointer is cast without a check, so o must be a U. noiseTexture guarantees this by
// using one U for both the object and its two accessors.
template <class U>
KxObject* getNoise(void* o, uint32_t) {
    return static_cast<U*>(o)->mpVolumeNoiseTexture;
}
template <class U>
void setNoise(void* o, KxObject* v, uint32_t) {
    static_cast<U*>(o)->setNoiseTexture(v ? kxCast<rTexture>(v) : nullptr);
}
KxObject* getSource(void* o, uint32_t) { return static_cast<uHazeFilter*>(o)->mpHazeSrc; }
void setSource(void* o, KxObject* v, uint32_t) {
    static_cast<uHazeFilter*>(o)->setSource(v ? kxCast<rTexture>(v) : nullptr);
}

template <class U>
void noiseTexture(KxPropertyList* list, U* self) {
    KxPropertyNode n;
    n.initCustomAccessor(self, "mpVolumeNoiseTexture", "resource", kxPropFn(&getNoise<U>), kxPropFn(&setNoise<U>), 0,
                         nullptr, nullptr);
    list->addProperty(n);
}

// The scene texture a pass reads: the copy of its set's main colour target.
nDraw::Texture* sceneTexture(cDraw* d, uint32_t pass) {
    return d->mpScene ? d->mpScene->ensureCopyTexture(uFilter::passSlot(pass)) : nullptr;
}

// Reads through mpScene without a test; the draws check it before they call this.
size targetSize(const cDraw* d) {
    uint32_t w = 0, h = 0;
    d->mpScene->getTargetSize(&w, &h);
    return {int32_t(w), int32_t(h)};
}

rect viewportRect(const cDraw* d) {
    const cDrawRect& v = d->state().mTarget.mViewport;
    return {v.left, v.top, v.right, v.bottom};
}

} // namespace volnoise

// Moves uvw in place and stores the eye for the next call. The function has no state of its own,
// so uvw and lastEye must belong to the same filter. The direction is not normalised: its length
// multiplies the speed.
void driftVolumeNoise(float* uvw, const float* direction, float* lastEye, const float* eye, float speed,
                      float moveScale, float dt) {
    using volnoise::kMoveFactor;
    // With a moveScale and dt of 1, a camera move of 128 units adds 128 / 1280 = 0.1.
    for (int i = 0; i < 3; ++i) uvw[i] += (eye[i] - lastEye[i]) * kMoveFactor * moveScale * dt;
    for (int i = 0; i < 3; ++i) uvw[i] += direction[i] * speed * dt;
    // Going past a limit jumps to the opposite one and drops the excess: 1.03 becomes -1, not
    // -0.97. The next loop leaves that -1 alone because its comparison is strict.
    for (int i = 0; i < 3; ++i)
        if (uvw[i] > 1.0f) uvw[i] = -1.0f;
    for (int i = 0; i < 3; ++i)
        if (uvw[i] < -1.0f) uvw[i] = 1.0f;
    // Must follow the first loop; stored earlier, the difference from the last eye would be 0 and
    // the camera would have no effect.
    for (int i = 0; i < 3; ++i) lastEye[i] = eye[i];
    lastEye[3] = 0.0f;
}

// ---- uVolumeNoiseFilter ----

uVolumeNoiseFilter::uVolumeNoiseFilter() {
    mPriority = 8;
    mpVolumeNoiseTexture = volnoise::acquire();
}

uVolumeNoiseFilter::~uVolumeNoiseFilter() { volnoise::drop(mpVolumeNoiseTexture); }

// Adds a reference of the filter's own, so the caller keeps and releases its own, unlike the
// constructor, which takes over the one it was given.
void uVolumeNoiseFilter::setNoiseTexture(rTexture* t) { volnoise::hold(mpVolumeNoiseTexture, t); }

void uVolumeNoiseFilter::createPropertyList(KxPropertyList* list) {
    using namespace volnoise;
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Volume Noise", kGroupFlags);
    list->addField(this, PT_U32, "mBlendStateType", &mBlendStateType);
    noiseTexture(list, this);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
    list->addField(this, PT_F32, "mTexScale", &mTexScale);
    list->addField(this, PT_F32, "mBias", &mBias);
    list->addField(this, PT_EASECURVE, "mEaseCurve", &mEaseCurve);
    list->addField(this, PT_F32, "mDepthCenter", &mDepthCenter);
    list->addField(this, PT_VECTOR3, "mUVWOffset", mUVWOffset, kOffsetFlags);
    // Listed with four components, though the drift reads only the first three.
    list->addField(this, PT_VECTOR4, "mDirection", mDirection);
    list->addField(this, PT_F32, "mSpeed", &mSpeed);
    list->addField(this, PT_F32, "mMoveScale", &mMoveScale);
}

// Works with the eye position of the last draw. If the filter is not drawn, the camera part falls
// to 0 after one move and only the set direction goes on.
void uVolumeNoiseFilter::move() {
    driftVolumeNoise(mUVWOffset, mDirection, mLastEyePos, mEyePos, mSpeed, mMoveScale, mDeltaTime);
}

void uVolumeNoiseFilter::draw(cDraw* d) {
    using namespace volnoise;
    if (!d || !d->mpScene) return;
    // The screen pass's states; the overlay by its blend type.
    uFilter::screenStates(d, shobj::kBlendOpaque);
    // Has to come after screenStates, which would otherwise put the opaque blend back.
    uFilter::setBlendType(d, mBlendStateType);
    setupDrawPass(d);
    bindTexture(d, kSourceSlot, sceneTexture(d, mPass));
    bindTexture(d, kDepthSlot, d->mpScene->mpDepthStencilCopy);
    bindTexture(d, kNoiseSlot, device(mpVolumeNoiseTexture));
    d->setTechnique(kTechnique, 0);
    d->selectDefault(kFilterPixelSlot, kProgram);
    // If the block cannot be written, the quad is still drawn.
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) fillBlock(b);
    const rect vp = viewportRect(d);
    // The same rectangle is target and source, so the picture is not shifted or scaled.
    drawScreenQuad(d, vp, vp, targetSize(d));
    // Kept for the next move(). Without a camera position the old one stays, which counts as no
    // motion instead of a jump to the origin.
    if (const float* eye = d->getCameraPosition())
        mEyePos[0] = eye[0], mEyePos[1] = eye[1], mEyePos[2] = eye[2];
    mEyePos[3] = 0.0f;
}

// b needs room for 12 floats in groups of four: the colour, the offset with the texture scale in
// fourth place, then the curve's two values, the bias and the depth centre. The order is what the
// shader reads, so it cannot change on this side alone.
void uVolumeNoiseFilter::fillBlock(float* b) const {
    const float c[12] = {mColor[0],     mColor[1],     mColor[2],     mColor[3], mUVWOffset[0], mUVWOffset[1],
                         mUVWOffset[2], mTexScale,     mEaseCurve.a,  mEaseCurve.b, mBias,      mDepthCenter};
    for (int i = 0; i < 12; ++i) b[i] = c[i];
}

// ---- uNoiseFogFilter ----

uNoiseFogFilter::uNoiseFogFilter() {
    mPriority = 8;
    mpVolumeNoiseTexture = volnoise::acquire();
}

// Releases whichever texture is in the slot, the one from the constructor or one set later.
uNoiseFogFilter::~uNoiseFogFilter() { volnoise::drop(mpVolumeNoiseTexture); }

void uNoiseFogFilter::setNoiseTexture(rTexture* t) { volnoise::hold(mpVolumeNoiseTexture, t); }

void uNoiseFogFilter::createPropertyList(KxPropertyList* list) {
    using namespace volnoise;
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Volume Noise", kGroupFlags);
    noiseTexture(list, this);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
    list->addField(this, PT_F32, "mTexScale", &mTexScale);
    list->addField(this, PT_F32, "mBias", &mBias);
    list->addField(this, PT_VECTOR3, "mUVWOffset", mUVWOffset, kOffsetFlags);
    list->addField(this, PT_VECTOR4, "mDirection", mDirection);
    list->addField(this, PT_F32, "mSpeed", &mSpeed);
    list->addField(this, PT_F32, "mMoveScale", &mMoveScale);
    list->addMarker(PT_GROUP, "Depth", kGroupFlags);
    list->addField(this, PT_F32, "mDepthStart", &mDepthStart);
    list->addField(this, PT_F32, "mDepthEnd", &mDepthEnd);
    list->addMarker(PT_GROUP, "Height", kGroupFlags);
    list->addField(this, PT_F32, "mHeightStart", &mHeightStart);
    list->addField(this, PT_F32, "mHeightEnd", &mHeightEnd);
}

// The fog passes its own offset and eye positions, so its noise moves independently of the other
// filters.
void uNoiseFogFilter::move() {
    driftVolumeNoise(mUVWOffset, mDirection, mLastEyePos, mEyePos, mSpeed, mMoveScale, mDeltaTime);
}

// ---- uHazeFilter ----

uHazeFilter::uHazeFilter() {
    mPriority = 0x1020;
    mpVolumeNoiseTexture = volnoise::acquire();
}

// The constructor loads no haze source, so that slot may be empty here; drop passes over an empty
// slot.
uHazeFilter::~uHazeFilter() {
    volnoise::drop(mpVolumeNoiseTexture);
    volnoise::drop(mpHazeSrc);
}

void uHazeFilter::setNoiseTexture(rTexture* t) { volnoise::hold(mpVolumeNoiseTexture, t); }
void uHazeFilter::setSource(rTexture* t) { volnoise::hold(mpHazeSrc, t); }

void uHazeFilter::createPropertyList(KxPropertyList* list) {
    using namespace volnoise;
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Volume Noise", kGroupFlags);
    noiseTexture(list, this);
    KxPropertyNode n;
    // The setter needs the volnoise prefix because, inside this member function, the plain name
    // would find uHazeFilter::setSource.
    n.initCustomAccessor(this, "mpHazeSrc", "resource", kxPropFn(&getSource), kxPropFn(&volnoise::setSource), 0,
                         nullptr, nullptr);
    list->addProperty(n);
    list->addField(this, PT_F32, "mNoiseTexScale", &mNoiseTexScale);
    list->addField(this, PT_BOOL, "mInvSrc", &mInvSrc);
    list->addField(this, PT_F32, "mHazeScale", &mHazeScale);
    list->addField(this, PT_VECTOR3, "mUVWOffset", mUVWOffset, kOffsetFlags);
    list->addField(this, PT_VECTOR4, "mDirection", mDirection);
    list->addField(this, PT_F32, "mSpeed", &mSpeed);
    list->addField(this, PT_F32, "mMoveScale", &mMoveScale);
    list->addMarker(PT_GROUP, "Depth&Height", kGroupFlags);
    list->addField(this, PT_BOOL, "mSrcZ", &mSrcZ);
    list->addMarker(PT_GROUP, "Depth", kGroupFlags);
    list->addField(this, PT_F32, "mDepthStart", &mDepthStart);
    list->addField(this, PT_F32, "mDepthEnd", &mDepthEnd);
    list->addMarker(PT_GROUP, "Height", kGroupFlags);
    list->addField(this, PT_F32, "mHeightStart", &mHeightStart);
    list->addField(this, PT_F32, "mHeightEnd", &mHeightEnd);
}

void uHazeFilter::move() {
    driftVolumeNoise(mUVWOffset, mDirection, mLastEyePos, mEyePos, mSpeed, mMoveScale, mDeltaTime);
}

// mSrcZ comes first, so mInvSrc has no effect while depth is the source. draw() tests mSrcZ again
// to choose the texture it binds, and the two choices have to change together.
uint32_t uHazeFilter::program() const { return mSrcZ ? kDepthProgram : mInvSrc ? kInvertedProgram : kProgram; }

// Sends each range as its start and 1 / length, so that a value can be placed in it by a
// multiplication: 10 to 50 goes out as 10 and 0.025, which puts 30 at (30 - 10) * 0.025 = 0.5. An
// end before the start gives a negative factor. Nine floats are written.
void uHazeFilter::fillBlock(float* b) const {
    float d = mDepthEnd - mDepthStart, h = mHeightEnd - mHeightStart;
    // A range of no length sends 0, not an infinity.
    if (d != 0.0f) d = 1.0f / d;
    if (h != 0.0f) h = 1.0f / h;
    const float c[9] = {mDepthStart, d, mHeightStart, h, mUVWOffset[0], mUVWOffset[1], mUVWOffset[2], mNoiseTexScale,
                        mHazeScale};
    for (int i = 0; i < 9; ++i) b[i] = c[i];
}

void uHazeFilter::draw(cDraw* d) {
    using namespace volnoise;
    // The depth copy is required even when mSrcZ is off. This return also leaves mEyePos alone, so
    // the next move() sees no new camera motion.
    if (!d || !d->mpScene || !d->mpScene->mpDepthStencilCopy) return;
    nDraw::Texture* scene = sceneTexture(d, mPass);
    if (!d->pushState(false)) return;
    uFilter::screenStates(d, shobj::kBlendOpaque);
    setupDrawPass(d);
    // Saves what has been drawn so far, because the pass reads the scene while writing to the same
    // target. Without a copy texture this step is left out, but the quad is still drawn.
    if (scene) d->copyTargetToTextureFull(scene, 0, 0);
    const size S = targetSize(d);
    d->setTechnique(kTechnique, 0);
    d->selectDefault(kFilterPixelSlot, program());
    if (mSrcZ) bindTexture(d, kDepthSlot, d->mpScene->mpDepthStencilCopy);
    else bindTexture(d, kSourceAmountSlot, device(mpHazeSrc));
    bindTexture(d, kNoiseSlot, device(mpVolumeNoiseTexture));
    if (auto* b = static_cast<float*>(d->writeBlock(kBlock))) fillBlock(b);
    bindTexture(d, kSourceSlot, scene);
    const rect vp = viewportRect(d);
    drawScreenQuad(d, vp, vp, S);
    // Balances the push above; the early returns all lie before it or at its failure.
    d->popState(false);
    // Elements 12 to 14 of the inverse view matrix are its translation, the camera's position in
    // the world. Without a matrix the last position stays.
    if (const float* inv = d->getInvViewMatrix()) mEyePos[0] = inv[12], mEyePos[1] = inv[13], mEyePos[2] = inv[14];
    mEyePos[3] = 0.0f;
}
