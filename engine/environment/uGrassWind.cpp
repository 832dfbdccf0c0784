#include "engine/environment/uGrassWind.h"

#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/sScene.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_ABSTRACT(uGrassEffect, cUnit)
KX_IMPLEMENT_CLASS(uGrassWind, uGrassEffect)
KX_IMPLEMENT_CLASS(uGrassWindGlobal, uGrassWind)
KX_IMPLEMENT_CLASS(uGrassWindDirection, uGrassWind)
KX_IMPLEMENT_CLASS(uGrassWindPoint, uGrassWind)
KX_IMPLEMENT_CLASS(uGrassWindLine, uGrassWind)

namespace {
constexpr float kFar = 3.4028235e38f;

uGrassEffect* asEffect(void* o) { return static_cast<uGrassEffect*>(o); }
KxObject* propGetResource(void* o, uint32_t) { return asEffect(o)->getResource(); }
// Scene data may name any resource: only a grass-wind animation is taken.
void propSetResource(void* o, KxObject* v, uint32_t) {
    if (!v) asEffect(o)->setResource(nullptr);
    else if (auto* r = kxCast<rGrassWind>(v)) asEffect(o)->setResource(r);
}
uint32_t propGetPriority(void* o, uint32_t) { return asEffect(o)->getPriority(); }
void propSetPriority(void* o, uint32_t v, uint32_t) { asEffect(o)->setPriority(v); }
} // namespace

// ---- the grass effect base ----

uGrassEffect::uGrassEffect(uint32_t priority) : Priority(priority) {}

uGrassEffect::~uGrassEffect() {
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void uGrassEffect::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "basic", 6);
    KxPropertyNode res;
    res.initCustomAccessor(this, "mpResource", "resource", kxPropFn(&propGetResource), kxPropFn(&propSetResource),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
    list->addAccessor(this, PT_U32, "Priority", &propGetPriority, &propSetPriority);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uGrassEffect::start() {
    // Bound again on the finished unit: its list may have grown since.
    if (mpResource) mAnimator.bind(this, mpResource);
}

void uGrassEffect::setResource(rGrassWind* resource) {
    // The new reference first: the same resource again stays alive.
    if (resource) resource->addRef();
    if (mpResource) {
        mpResource->release();
        mpResource = nullptr;
    }
    if (!resource) return;
    mpResource = resource;
    mAnimator.bind(this, resource);
    Priority = resource->mPriority;
}

void uGrassEffect::updateAnimation() {
    if (!mpResource) return;
    const sMain* m = IMain();
    mAnimator.update(mAnimationRate * (m ? m->mDeltaTime : 1.0f));
}

// ---- grass winds ----

uGrassWind::uGrassWind(uint32_t kind) : mEffectKind(kind) {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uGrassWind::~uGrassWind() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uGrassWind::getBounds(aabb& out) { out = {{-kFar, -kFar, -kFar, 0}, {kFar, kFar, kFar, 0}}; }
void uGrassWind::getShapeParam0(vector4& out) { out = {0, 0, 0, 0}; }
void uGrassWind::getShapeParam1(vector4& out) { out = {0, 0, 0, 0}; }

bool uGrassWindGlobal::getBoundingSphere(sphere* out) {
    if (out) *out = {{0, 0, 0}, kFar};
    return true;
}

void uGrassWindDirection::getShapeParam0(vector4& out) { out = {mDirection.x, mDirection.y, mDirection.z, 0}; }

bool uGrassWindDirection::getBoundingSphere(sphere* out) {
    if (out) *out = {{0, 0, 0}, kFar};
    return true;
}

void uGrassWindPoint::getBounds(aabb& out) {
    out = {{mPosition.x - mRadius, mPosition.y - mRadius, mPosition.z - mRadius, 0},
           {mPosition.x + mRadius, mPosition.y + mRadius, mPosition.z + mRadius, 0}};
}
void uGrassWindPoint::getShapeParam0(vector4& out) { out = {mPosition.x, mPosition.y, mPosition.z, mRadius}; }
bool uGrassWindPoint::getBoundingSphere(sphere* out) {
    if (out) *out = {{mPosition.x, mPosition.y, mPosition.z}, mRadius};
    return true;
}

void uGrassWindLine::getBounds(aabb& out) {
    out = {{std::min(mStart.x, mEnd.x) - mRadius, std::min(mStart.y, mEnd.y) - mRadius,
            std::min(mStart.z, mEnd.z) - mRadius, 0},
           {std::max(mStart.x, mEnd.x) + mRadius, std::max(mStart.y, mEnd.y) + mRadius,
            std::max(mStart.z, mEnd.z) + mRadius, 0}};
}
void uGrassWindLine::getShapeParam0(vector4& out) { out = {mStart.x, mStart.y, mStart.z, mRadius}; }
void uGrassWindLine::getShapeParam1(vector4& out) { out = {mEnd.x, mEnd.y, mEnd.z, mRadius}; }
bool uGrassWindLine::getBoundingSphere(sphere* out) {
    if (!out) return true;
    const float dx = mEnd.x - mStart.x, dy = mEnd.y - mStart.y, dz = mEnd.z - mStart.z;
    *out = {{(mStart.x + mEnd.x) * 0.5f, (mStart.y + mEnd.y) * 0.5f, (mStart.z + mEnd.z) * 0.5f},
            0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + mRadius};
    return true;
}
