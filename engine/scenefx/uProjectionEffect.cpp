/*
 * Draws an effect's particles as usual and, on request, a second time into a texture that a child
 * projector then casts onto the scene. Projector settings enter through the property list or the
 * setters, are stored here, and are passed on to the child while one exists; a child made later is
 * filled from the stored copies. The sync step can derive the projector's position from the
 * effect's own, so it must run before the draw that should show it. Within a draw the texture is
 * filled first and cast afterwards, because the child samples that same texture.
 */
#include "engine/scenefx/uProjectionEffect.h"

#include "engine/core/KxPropertyList.h"
#include "engine/effect/particle/cParticleManager.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sScene.h"
#include "engine/scenefx/uProjectionTexture.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uProjectionEffect, uEffect)

// Named: the folder is built as one unit, beside the other units' helpers.
namespace projfx {

constexpr uint32_t kMipTechnique = 0xE8A143A0u;
// This is 2 to the power -23. A direction shorter than this is stored undivided, which keeps a
// zero vector from turning into NaNs.
constexpr float kTinyLength = 1.0f / 8388608.0f;

// The cast from void* adjusts nothing, so the list must be given exactly a uProjectionEffect
// pointer, as createPropertyList does with this.
uProjectionEffect* as(void* o) { return static_cast<uProjectionEffect*>(o); }
// The wrappers below let the property list reach the object through plain function pointers.
// Writes go through the setters rather than to the fields, since a direct write would leave an
// existing child with the old value.
uint8_t getDrawEffect(void* o, uint32_t) { return as(o)->drawsEffect(); }
void setDrawEffect(void* o, uint8_t v, uint32_t) { as(o)->setDrawEffect(v != 0); }
uint8_t getDrawProjection(void* o, uint32_t) { return as(o)->drawsProjection(); }
void setDrawProjection(void* o, uint8_t v, uint32_t) { as(o)->setDrawProjection(v != 0); }
uint8_t getCalcViewPos(void* o, uint32_t) { return as(o)->calcViewPos(); }
void setCalcViewPos(void* o, uint8_t v, uint32_t) { as(o)->setCalcViewPos(v != 0); }
// This property has no field of its own: it reads as whether a child exists, and writing it makes
// or deletes that child.
uint8_t getProjectionTexture(void* o, uint32_t) { return as(o)->hasProjectionTexture(); }
void setProjectionTexture(void* o, uint8_t v, uint32_t) { as(o)->setProjectionTexture(v != 0); }
float getViewWidth(void* o, uint32_t) { return as(o)->mViewWidth; }
void setViewWidth(void* o, float v, uint32_t) { as(o)->setViewWidth(v); }
float getViewHeight(void* o, uint32_t) { return as(o)->mViewHeight; }
void setViewHeight(void* o, float v, uint32_t) { as(o)->setViewHeight(v); }
float getViewNear(void* o, uint32_t) { return as(o)->mViewNear; }
void setViewNear(void* o, float v, uint32_t) { as(o)->setViewNear(v); }
float getViewFar(void* o, uint32_t) { return as(o)->mViewFar; }
void setViewFar(void* o, float v, uint32_t) { as(o)->setViewFar(v); }
float getViewDirDist(void* o, uint32_t) { return as(o)->mViewDirDist; }
void setViewDirDist(void* o, float v, uint32_t) { as(o)->setViewDirDist(v); }
// The reinterpret_cast shifts no address, so it relies on the KxObject part lying at the very
// start of rTexture.
KxObject* getRT(void* o, uint32_t) { return reinterpret_cast<KxObject*>(as(o)->mpRTTexture); }
void setRT(void* o, KxObject* v, uint32_t) { as(o)->setRTTexture(kxCast<rTexture>(v)); }
// The vector getters hand out the address of the live member, so the pointer is good only as long
// as the effect and shows later changes.
const void* getViewPos(void* o, void*, uint32_t) { return &as(o)->mViewPos; }
void setViewPos(void* o, const void* v, uint32_t) { as(o)->setViewPos(*static_cast<const vector3*>(v)); }
const void* getViewDir(void* o, void*, uint32_t) { return &as(o)->mViewDir; }
void setViewDir(void* o, const void* v, uint32_t) { as(o)->setViewDir(*static_cast<const vector3*>(v)); }
const void* getViewUp(void* o, void*, uint32_t) { return &as(o)->mViewUpVec; }
void setViewUp(void* o, const void* v, uint32_t) { as(o)->setViewUpVec(*static_cast<const vector3*>(v)); }
const void* getViewOfs(void* o, void*, uint32_t) { return &as(o)->mViewOfs; }
void setViewOfs(void* o, const void* v, uint32_t) { as(o)->setViewOfs(*static_cast<const vector3*>(v)); }
// The property is 32 bits wide while the field is a byte, so a written value can read back
// smaller.
uint32_t getDrawPass(void* o, uint32_t) { return as(o)->mDrawPass; }
void setDrawPass(void* o, uint32_t v, uint32_t) { as(o)->setDrawPass(v); }
uint32_t getBlendMode(void* o, uint32_t) { return as(o)->mBlendMode; }
void setBlendMode(void* o, uint32_t v, uint32_t) { as(o)->setBlendMode(v); }
uint32_t getProjectionMode(void* o, uint32_t) { return as(o)->mProjectionMode; }
void setProjectionMode(void* o, uint32_t v, uint32_t) { as(o)->setProjectionMode(v); }
const void* getColor(void* o, void*, uint32_t) { return as(o)->mColor; }
void setColor(void* o, const void* v, uint32_t) { as(o)->setColor(static_cast<const float*>(v)); }
float getFov(void* o, uint32_t) { return as(o)->mFov; }
void setFov(void* o, float v, uint32_t) { as(o)->setFov(v); }
float getAspect(void* o, uint32_t) { return as(o)->mAspectRatio; }
void setAspect(void* o, float v, uint32_t) { as(o)->setAspectRatio(v); }
float getUVWrap(void* o, uint32_t) { return as(o)->mUVWrap; }
void setUVWrap(void* o, float v, uint32_t) { as(o)->setUVWrap(v); }
float getFadeIn(void* o, uint32_t) { return as(o)->mFadeInEnd; }
void setFadeIn(void* o, float v, uint32_t) { as(o)->setFadeInEnd(v); }
float getFadeOut(void* o, uint32_t) { return as(o)->mFadeOutStart; }
void setFadeOut(void* o, float v, uint32_t) { as(o)->setFadeOutStart(v); }

} // namespace projfx

uProjectionEffect::uProjectionEffect() = default;

// The child and this effect each hold their own reference to the texture. Deleting the child drops
// its reference, and the release here drops ours.
uProjectionEffect::~uProjectionEffect() {
    delete mpProjection;
    if (mpRTTexture) mpRTTexture->release();
}

uProjectionEffect* uProjectionEffect::create() {
    return new uProjectionEffect;   // the record's allocator; null when it gives none
}

// Class members hide namespace functions of the same name in spite of the using directive. Setters
// such as setViewWidth therefore need the projfx prefix, while setViewUp or setAspect, which have
// no member namesake, do not.
void uProjectionEffect::createPropertyList(KxPropertyList* list) {
    using namespace projfx;
    uEffect::createPropertyList(list);
    list->addMarker(PT_GROUP, "Projection", 6);
    list->addAccessor(this, PT_BOOL, "mDrawEffect", &getDrawEffect, &projfx::setDrawEffect, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "mDrawProjection", &getDrawProjection, &projfx::setDrawProjection, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mViewWidth", &getViewWidth, &projfx::setViewWidth, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mViewHeight", &getViewHeight, &projfx::setViewHeight, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mViewNear", &getViewNear, &projfx::setViewNear, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mViewFar", &getViewFar, &projfx::setViewFar, PF_ACCESSOR);
    // When this flag is on, a position written through mViewPos is stored but not passed to the
    // child, and the next sync replaces it.
    list->addAccessor(this, PT_BOOL, "mCalcViewPos", &getCalcViewPos, &projfx::setCalcViewPos, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mViewDirDist", &getViewDirDist, &projfx::setViewDirDist, PF_ACCESSOR);
    // The texture is registered as a resource with its own accessor pair, so that a change runs
    // through setRTTexture and the reference counts stay right.
    KxPropertyNode rt;
    rt.initCustomAccessor(this, "mpRTTexture", "resource", kxPropFn(&getRT), kxPropFn(&setRT), PF_ACCESSOR, nullptr,
                          nullptr);
    list->addProperty(rt);
    list->addAccessor(this, PT_VECTOR3, "mViewPos", &getViewPos, &projfx::setViewPos, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR3, "mViewDir", &getViewDir, &projfx::setViewDir, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR3, "mViewUpVec", &getViewUp, &setViewUp, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR3, "mViewOfs", &getViewOfs, &projfx::setViewOfs, PF_ACCESSOR);
    // The child may be switched on before or after the other properties are written: earlier
    // values are copied when it is made, later ones reach it through the setters.
    list->addAccessor(this, PT_BOOL, "mProjectionTexture", &getProjectionTexture, &projfx::setProjectionTexture,
                      PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mDrawPass", &getDrawPass, &projfx::setDrawPass, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mBlendMode", &getBlendMode, &projfx::setBlendMode, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mProjectionMode", &getProjectionMode, &projfx::setProjectionMode, PF_ACCESSOR);
    list->addAccessor(this, PT_VECTOR4, "mColor", &getColor, &projfx::setColor, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mFov", &getFov, &projfx::setFov, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mAspectRatio", &getAspect, &setAspect, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mUVWrap", &getUVWrap, &projfx::setUVWrap, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mFadeInEnd", &getFadeIn, &setFadeIn, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mFadeOutStart", &getFadeOut, &setFadeOut, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// The pattern for the setters below: store first, then forward. The stored value serves the
// texture pass and any child made later, the forwarded one keeps an existing child in step.
void uProjectionEffect::setViewWidth(float v) {
    mViewWidth = v;
    if (mpProjection) mpProjection->setWidth(v);
}
void uProjectionEffect::setViewHeight(float v) {
    mViewHeight = v;
    if (mpProjection) mpProjection->setHeight(v);
}
// Near and far are taken unchecked and may cross for a while as they are set one by one. The child
// tests near below far when it draws and casts nothing otherwise.
void uProjectionEffect::setViewNear(float v) {
    mViewNear = v;
    if (mpProjection) mpProjection->setNear(v);
}
void uProjectionEffect::setViewFar(float v) {
    mViewFar = v;
    if (mpProjection) mpProjection->setFar(v);
}
void uProjectionEffect::setRTTexture(rTexture* t) {
    // The new reference first: setting the held texture again keeps it.
    if (t) t->addRef();
    if (mpRTTexture) mpRTTexture->release();
    mpRTTexture = t;
    // The child counts a reference of its own, so the old texture stays valid for it until this
    // call swaps it. A null texture is passed on too and stops the casting.
    if (mpProjection) mpProjection->setTexture(t);
}
void uProjectionEffect::setViewPos(const vector3& v) {
    mViewPos = {v.x, v.y, v.z, 0.0f};
    // A computed position is the sync step's to hand on.
    if (mpProjection && !calcViewPos()) mpProjection->setCameraPos(mViewPos);
}
// Normalises the direction so that mViewDirDist is a distance in world units. For example (0, -3,
// 4) has length 5 and is stored as (0, -0.6, 0.8). The child receives the normalised vector, not
// the argument.
void uProjectionEffect::setViewDir(const vector3& v) {
    vector3 d = {v.x, v.y, v.z, 0.0f};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l >= projfx::kTinyLength) d.x /= l, d.y /= l, d.z /= l;
    mViewDir = d;
    if (mpProjection) mpProjection->setCameraDir(d);
}
// The vector is kept at the length given. It must not be parallel to the view direction, or the
// look-at matrices built from the two have no sideways axis.
void uProjectionEffect::setViewUpVec(const vector3& v) {
    mViewUpVec = {v.x, v.y, v.z, 0.0f};
    if (mpProjection) mpProjection->setUpVector(mViewUpVec);
}
// Only the low eight bits survive: 21 stays 21, but 277 also becomes 21. The child is given the
// truncated value, so both objects agree.
void uProjectionEffect::setDrawPass(uint32_t v) {
    mDrawPass = uint8_t(v);
    if (mpProjection) mpProjection->setDrawPass(mDrawPass);
}
void uProjectionEffect::setBlendMode(uint32_t v) {
    mBlendMode = uint8_t(v);
    if (mpProjection) mpProjection->setBlendMode(mBlendMode);
}
// For the child, zero means orthographic and any other value perspective. The pass that fills the
// texture ignores this setting.
void uProjectionEffect::setProjectionMode(uint32_t v) {
    mProjectionMode = uint8_t(v);
    if (mpProjection) mpProjection->setProjectionMode(mProjectionMode);
}
// Reads four floats, so the pointer must not be null.
void uProjectionEffect::setColor(const float* c) {
    for (int i = 0; i < 4; ++i) mColor[i] = c[i];
    if (mpProjection) mpProjection->setColor(mColor);
}
// The angle is in degrees; the child converts it to radians when it builds its matrix.
void uProjectionEffect::setFov(float v) {
    mFov = v;
    if (mpProjection) mpProjection->setFov(v);
}
void uProjectionEffect::setAspectRatio(float v) {
    mAspectRatio = v;
    if (mpProjection) mpProjection->setAspectRatio(v);
}
void uProjectionEffect::setUVWrap(float v) {
    mUVWrap = v;
    if (mpProjection) mpProjection->setUVWrap(v);
}
// Given on the same scale as near and far, not as a fraction. The child turns it into a share of
// the volume's depth.
void uProjectionEffect::setFadeInEnd(float v) {
    mFadeInEnd = v;
    if (mpProjection) mpProjection->setFadeInEnd(v);
}
void uProjectionEffect::setFadeOutStart(float v) {
    mFadeOutStart = v;
    if (mpProjection) mpProjection->setFadeOutStart(v);
}

// Switching on while a child exists changes nothing, so settings made directly on that child
// survive. Switching off and on again builds a fresh one from the values stored here.
void uProjectionEffect::setProjectionTexture(bool on) {
    if (!on) {
        delete mpProjection;
        mpProjection = nullptr;
        return;
    }
    if (mpProjection) return;
    uProjectionTexture* p = uProjectionTexture::create();
    if (!p) return;   // stays without a child
    // The copies must cover what the setters forward; a setting left out here would keep the
    // child's own default until its setter is next called.
    p->setTexture(mpRTTexture);
    p->setCameraPos(mViewPos);
    p->setCameraDir(mViewDir);
    p->setUpVector(mViewUpVec);
    p->setWidth(mViewWidth);
    p->setHeight(mViewHeight);
    p->setNear(mViewNear);
    p->setFar(mViewFar);
    p->setColor(mColor);
    p->setDrawPass(mDrawPass);
    p->setBlendMode(mBlendMode);
    p->setProjectionMode(mProjectionMode);
    p->setFov(mFov);
    p->setAspectRatio(mAspectRatio);
    p->setUVWrap(mUVWrap);
    p->setFadeInEnd(mFadeInEnd);
    p->setFadeOutStart(mFadeOutStart);
    // Published only once filled, so mpProjection does not point to a child with default settings.
    mpProjection = p;
}

// The base sync runs first, so the position read below is the one it leaves. The projector is then
// placed mViewDirDist back along its direction: with the effect at the origin, no offset,
// direction (0, -1, 0) and distance 500 it sits at (0, 500, 0), looking down at the effect.
void uProjectionEffect::sync() {
    uEffect::sync();
    if (!calcViewPos()) return;
    // This overwrites the stored position, so switching the calculation off later leaves the
    // projector where it last was.
    mViewPos = {mPos.x + mViewOfs.x - mViewDir.x * mViewDirDist, mPos.y + mViewOfs.y - mViewDir.y * mViewDirDist,
                mPos.z + mViewOfs.z - mViewDir.z * mViewDirDist, 0.0f};
    if (mpProjection) mpProjection->setCameraPos(mViewPos);
}

// The effect's normal drawing and the projection are switched separately, so either can run
// without the other. The two result flags are cleared before the first exit, so a skipped draw
// reports nothing done.
void uProjectionEffect::draw(cDraw* d) {
    mDrewTexture = false;
    mDrewProjection = false;
    if (!d || isSleepMode()) return;
    if (drawsEffect()) uEffect::draw(d);
    if (!drawsProjection()) return;
    // The texture is filled only in a draw whose group mask has its lowest bit set. Draws for
    // other groups still cast what the texture already holds.
    if (mpRTTexture && (uint8_t(d->mGroupMask) & 1)) drawIntoTexture(d);
    if (mpProjection) {
        mpProjection->draw(d);
        // Says that the child was asked to draw. It may still have declined, which its own
        // mLastPath shows.
        mDrewProjection = true;
    }
}

// The caller must have checked mpRTTexture. A texture without a drawable surface is refused before
// beginTag, so the tag opened below is closed on each path that opens it.
void uProjectionEffect::drawIntoTexture(cDraw* d) {
    nDraw::Texture* t = mpRTTexture->getTexture();
    if (!t) return;
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 0);
    d->beginTag(1, mpEffectList ? mpEffectList->mPath : "");
    matrix44 view, proj;
    // The look-at call wants a point, not a direction, so the direction is added to the eye: (0,
    // 1000, 0) with (0, -0.5, 0.5) looks at (0, 999.5, 0.5).
    const vector3 at = {mViewPos.x + mViewDir.x, mViewPos.y + mViewDir.y, mViewPos.z + mViewDir.z, 0.0f};
    view.setLookAtRH(mViewPos, at, mViewUpVec);
    // Always orthographic, whatever the child projects with.
    proj.setOrthoRH(mViewWidth, mViewHeight, mViewNear, mViewFar);
    // Covers the whole texture, whatever the size of the screen, and serves both the camera and
    // the viewport.
    const cDrawRect rect = {0, 0, int32_t(t->getWidth()), int32_t(t->getHeight())};
    d->setCamera(&view.m[0][0], &proj.m[0][0], rect, 100.0f);
    if (sScene* s = IScene()) s->applyFog(d, 0);
    d->selectSceneTargets(1);
    d->setPass(d->getPass(), 1);
    d->setRenderTargets(t->getRenderTargetView(0), nullptr, 0, 0, 0);
    d->setViewport(rect);
    // Clears to zero in colour and alpha, so texels that no particle touches hold nothing from an
    // earlier draw.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    d->clear(15, clear, 1.0f, 0);
    beginPrimitiveDraw(d, nullptr, false, 0);
    void* work = nullptr;
    // The work area is asked for by thread number, since two contexts may draw this unit at once.
    // It stays null when no size is set or there is no effect system, and the generators are then
    // called with null.
    if (const sEffect* e = IEffect(); e && mDrawWorkSize) work = e->getWorkArea(d->mThreadNo, mDrawWorkSize);
    // Every generator, without the normal draw's bit and layer tests.
    for (cParticleManager* g = mpGenerators; g; g = g->mpNext) g->draw(d, work);
    endPrimitiveDraw(d, nullptr, 0);
    d->selectSceneTargets(22);
    d->setPass(d->getPass(), 1);
    // The mipmaps are built after the particles are finished, because the smaller levels are made
    // from the top one and would otherwise show the previous contents.
    if (sRender* r = IRender()) r->drawMipmaps(d, t, nullptr, projfx::kMipTechnique, false);
    d->endTag();
    mDrewTexture = true;
}
