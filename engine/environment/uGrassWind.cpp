#include "engine/environment/uGrassWind.h"

#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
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
KX_IMPLEMENT_CLASS_FLAGS(uGrassWind::cSwingParameters, KxObject, "uGrassWind::cSwingParameters", 0)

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

// ---- swing parameters ----

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kSwingRows[3][3] = {
    {1.1743f, 1.4711f, 1.6447f}, {1.4711f, 1.6447f, 1.1743f}, {1.6447f, 1.1743f, 1.4711f}};

// The update thread (job index 0) draws from the program's generator; any
// other thread from its own, so the game's draws are never stepped off the
// update thread.
float nextFraction() {
    const sMain* m = IMain();
    if (m && m->getJobThreadIndex() != 0) {
        thread_local KxRandom own(0x5EEDu + uint32_t(m->getJobThreadIndex()));
        return float(double(own.next()) * 0x1p-32);
    }
    return float(double(gRandom.next()) * 0x1p-32);
}
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
} // namespace

uGrassWind::cSwingParameters::cSwingParameters() {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) mSwing[r][c] = kSwingRows[r][c];
        mSwing[r][3] = 0.0f;
    }
    for (float& v : mSwing[3]) v = 0.0f;
}

void uGrassWind::cSwingParameters::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "common", 6);
    list->addField(this, PT_BOOL, "mUseInterpolateSpeed", &mUseInterpolateSpeed);
    list->addField(this, PT_F32, "mInterpolateSpeed", &mInterpolateSpeed);
    list->addField(this, PT_BOOL, "mUseLogistic", &mUseLogistic);
    list->addField(this, PT_F32, "mUpdateInterval", &mUpdateInterval);
    list->addField(this, PT_F32, "mBias", &mBias);
    list->addField(this, PT_F32, "mModelAmp", &mModelAmp);
    list->addField(this, PT_F32, "mModelPhaseCoeff", &mModelPhaseCoeff);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "directional", 6);
    list->addField(this, PT_F32, "mBasePhaseSpeed", &mBasePhaseSpeed);
    list->addField(this, PT_F32, "mNoiseRate", &mNoiseRate);
    list->addField(this, PT_F32, "mPhaseSpeed", &mPhaseSpeed, PF_READONLY);
    list->addField(this, PT_F32, "mCurrentPhaseSpeed", &mCurrentPhaseSpeed, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "turblance", 6);
    list->addField(this, PT_F32, "mBasePhaseSpeed2", &mBasePhaseSpeed2);
    list->addField(this, PT_F32, "mNoiseRate2", &mNoiseRate2);
    list->addField(this, PT_F32, "mPhaseSpeed2", &mPhaseSpeed2, PF_READONLY);
    list->addField(this, PT_F32, "mCurrentPhaseSpeed2", &mCurrentPhaseSpeed2, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uGrassWind::cSwingParameters::updateTargetSpeeds() {
    if (!(mTime > mUpdateInterval)) return;
    if (mUseLogistic) {
        mLogistic1 = mLogisticRate1 * mLogistic1 * (1.0f - mLogistic1);
        mPhaseSpeed = (2.0f * mLogistic1 - 1.0f) * mNoiseRate + mBasePhaseSpeed;
        mLogistic2 = mLogisticRate2 * mLogistic2 * (1.0f - mLogistic2);
        mPhaseSpeed2 = (2.0f * mLogistic2 - 1.0f) * mNoiseRate2 + mBasePhaseSpeed2;
    } else {
        const float k1 = nextFraction();
        const float k2 = nextFraction();
        mPhaseSpeed = mBasePhaseSpeed + mNoiseRate * (2.0f * k1 - 1.0f);
        mPhaseSpeed2 = mBasePhaseSpeed2 + mNoiseRate2 * (2.0f * k2 - 1.0f);
    }
    mPhaseSpeed = clamp01(mPhaseSpeed);
    mPhaseSpeed2 = clamp01(mPhaseSpeed2);
    mTime -= mUpdateInterval;
}

void uGrassWind::cSwingParameters::update(float frequency, float phaseRate) {
    // Without a main system, or with no frame rate, a frame of the default 60.
    const sMain* m = IMain();
    const float dt = m && m->mFps > 0.0f && std::isfinite(m->mFps) ? m->mDeltaTime / m->mFps : 1.0f / 60.0f;
    mTime += dt;
    updateTargetSpeeds();
    if (dt > 0.1f || !mUseInterpolateSpeed) {
        mCurrentPhaseSpeed = mPhaseSpeed;
        mCurrentPhaseSpeed2 = mPhaseSpeed2;
    } else {
        const auto follow = [&](float& current, float target) {
            current += target > current ? mInterpolateSpeed * dt * 0.6f : -(mInterpolateSpeed * dt * 0.05f);
        };
        follow(mCurrentPhaseSpeed, mPhaseSpeed);
        follow(mCurrentPhaseSpeed2, mPhaseSpeed2);
    }
    const float g = mModelPhaseCoeff * dt * phaseRate;
    mPhase1 = std::fmod(mPhase1 + g * mCurrentPhaseSpeed, kTwoPi);
    mPhase2 = std::fmod(mPhase2 + g * mCurrentPhaseSpeed2, kTwoPi);
    mPhase3 = std::fmod(mPhase3 + g * (mPhaseSpeed + mPhaseSpeed2) * 0.5f, kTwoPi);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mSwing[r][c] = frequency * kSwingRows[r][c];
    mSwing[3][0] = mPhase1;
    mSwing[3][1] = mPhase2;
    mSwing[3][2] = mPhase3;
    mSwing[3][3] = 0.0f;
}

vector4& uGrassWind::cSwingParameters::getSwing(vector4& out, const vector3& p, float phaseOffset) {
    float v[4];
    for (int c = 0; c < 4; ++c) v[c] = mSwing[0][c] * p.x + mSwing[1][c] * p.y + mSwing[2][c] * p.z + mSwing[3][c];
    out.x = std::cos(std::fmod(v[0] + phaseOffset, kTwoPi)) * mModelAmp - mBias;
    // The middle component is formed as the other two: the turbulence wave's cosine.
    out.y = std::cos(v[1]) * mModelAmp;
    out.z = std::cos(v[2]) * mModelAmp;
    out.w = v[3];
    return out;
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
