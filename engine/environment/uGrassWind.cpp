/*
 * Models the winds that move the grass as fields that can be sampled at a world point. The effect
 * base owns an optional animation resource and plays it on the unit. move advances the wave
 * phases, and for point and line winds moveAfter then works out the world position and reach,
 * through a parent's joints if there is one. The wind, swing and shape getters read that stored
 * state. Phases are wrapped to one turn so that long running times do not cost float precision.
 */
#include "engine/environment/uGrassWind.h"

#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/EnvironmentRandom.h"
#include "engine/environment/uWind.h"
#include "engine/scene/sScene.h"

#include <algorithm>
#include <cstring>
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
    // Null clears the resource, while a resource of another type leaves the present one in place.
    if (!v) asEffect(o)->setResource(nullptr);
    else if (auto* r = kxCast<rGrassWind>(v)) asEffect(o)->setResource(r);
}
uint32_t propGetPriority(void* o, uint32_t) { return asEffect(o)->getPriority(); }
void propSetPriority(void* o, uint32_t v, uint32_t) { asEffect(o)->setPriority(v); }
} // namespace

// ---- the grass effect base ----

uGrassEffect::uGrassEffect(uint32_t priority) : Priority(priority) {}

uGrassEffect::~uGrassEffect() {
    // The effect owns one reference, taken in setResource.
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
    // Listed after the resource because setResource overwrites Priority with the resource's own. A
    // priority applied after the resource therefore wins.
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
    // Without a resource Priority keeps its last value, and updateAnimation no longer steps the
    // animator because it tests mpResource.
    if (!resource) return;
    mpResource = resource;
    mAnimator.bind(this, resource);
    Priority = resource->mPriority;
}

void uGrassEffect::updateAnimation() {
    if (!mpResource) return;
    const sMain* m = IMain();
    // The step is measured in frames, so without a main system the animation advances by one frame
    // times its rate.
    mAnimator.update(mAnimationRate * (m ? m->mDeltaTime : 1.0f));
}

// The update thread (job index 0) draws from the program's generator; any
// other thread from its own.
KxRandom& environmentRandomSource() {
    const sMain* m = IMain();
    if (m && m->getJobThreadIndex() != 0) {
        // Built once per thread on first use and seeded with the job index, so the threads do not
        // share a sequence or need a lock. The returned reference belongs to the calling thread
        // and must not be passed to another.
        thread_local KxRandom own(0x5EEDu + uint32_t(m->getJobThreadIndex()));
        return own;
    }
    return gRandom;
}

float environmentRandomFraction() { return environmentFractionOf(environmentRandomSource()); }

// ---- swing parameters ----

namespace {
constexpr float kWindTwoPi = 6.28318530717958647692f;
// Each row is the row above rotated left by one. The columns serve as the wave vectors of the
// three swing waves, which thus have equal length but different directions.
constexpr float kSwingRows[3][3] = {
    {1.1743f, 1.4711f, 1.6447f}, {1.4711f, 1.6447f, 1.1743f}, {1.6447f, 1.1743f, 1.4711f}};

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
} // namespace

uGrassWind::cSwingParameters::cSwingParameters() {
    // Gives getSwing a usable matrix before the first update: frequency 1 and all phases 0. The
    // fourth column set to 0 here is not written by update for these three rows.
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
    // The speeds are read-only in the list because update computes them. The base speed and noise
    // rate are the inputs.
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
    // New target speeds are picked once per elapsed interval. Between picks the old targets stay.
    if (!(mTime > mUpdateInterval)) return;
    if (mUseLogistic) {
        // The logistic map gives a repeatable but irregular sequence. With rate 3.8 a state of 0.3
        // becomes 0.798, which maps to 0.596 in the range -1 to 1. Base 0.5 and noise 0.1 then
        // give a speed of about 0.56.
        mLogistic1 = mLogisticRate1 * mLogistic1 * (1.0f - mLogistic1);
        mPhaseSpeed = (2.0f * mLogistic1 - 1.0f) * mNoiseRate + mBasePhaseSpeed;
        mLogistic2 = mLogisticRate2 * mLogistic2 * (1.0f - mLogistic2);
        mPhaseSpeed2 = (2.0f * mLogistic2 - 1.0f) * mNoiseRate2 + mBasePhaseSpeed2;
    } else {
        // Two separate statements fix the order of the draws, so the same generator state gives
        // the same pair of speeds.
        const float k1 = environmentRandomFraction();
        const float k2 = environmentRandomFraction();
        mPhaseSpeed = mBasePhaseSpeed + mNoiseRate * (2.0f * k1 - 1.0f);
        mPhaseSpeed2 = mBasePhaseSpeed2 + mNoiseRate2 * (2.0f * k2 - 1.0f);
    }
    // Noise can push a target outside 0 to 1: base 0.9 plus noise 0.3 would give 1.2 and is held
    // at 1.
    mPhaseSpeed = clamp01(mPhaseSpeed);
    mPhaseSpeed2 = clamp01(mPhaseSpeed2);
    // Subtracting keeps the remainder, so the average interval stays right. One call picks one
    // pair at most: with interval 0.1 and a frame of 0.25 seconds, 0.15 is left for the following
    // calls.
    mTime -= mUpdateInterval;
}

void uGrassWind::cSwingParameters::update(float frequency, float phaseRate) {
    // Without a main system, or with no frame rate, a frame of the default 60.
    const sMain* m = IMain();
    // mDeltaTime counts frames, so dividing by the frame rate gives seconds. A delta of 1 at 60
    // frames a second is about 0.0167.
    const float dt = m && m->mFps > 0.0f && std::isfinite(m->mFps) ? m->mDeltaTime / m->mFps : 1.0f / 60.0f;
    mTime += dt;
    // Runs before the speeds follow, so a new target already counts in this frame.
    updateTargetSpeeds();
    // After a frame longer than 0.1 seconds the speeds jump to their targets, as they do with
    // interpolation off.
    if (dt > 0.1f || !mUseInterpolateSpeed) {
        mCurrentPhaseSpeed = mPhaseSpeed;
        mCurrentPhaseSpeed2 = mPhaseSpeed2;
    } else {
        // Speeds rise twelve times faster than they fall, so gusts build up quickly and die down
        // slowly. With interpolation speed 1 and 60 frames a second a step is 0.01 up or about
        // 0.0008 down. The step is not cut at the target, so a settled speed hovers around it.
        const auto follow = [&](float& current, float target) {
            current += target > current ? mInterpolateSpeed * dt * 0.6f : -(mInterpolateSpeed * dt * 0.05f);
        };
        follow(mCurrentPhaseSpeed, mPhaseSpeed);
        follow(mCurrentPhaseSpeed2, mPhaseSpeed2);
    }
    // Common factor of the three phase steps: the coefficient and the caller's rate over this
    // frame's seconds.
    const float g = mModelPhaseCoeff * dt * phaseRate;
    mPhase1 = std::fmod(mPhase1 + g * mCurrentPhaseSpeed, kWindTwoPi);
    mPhase2 = std::fmod(mPhase2 + g * mCurrentPhaseSpeed2, kWindTwoPi);
    // The third wave runs at the mean of the two target speeds, not of the smoothed ones.
    mPhase3 = std::fmod(mPhase3 + g * (mPhaseSpeed + mPhaseSpeed2) * 0.5f, kWindTwoPi);
    // Rebuilt from the constant rows and not scaled in place, so a frequency applied each frame
    // does not accumulate.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mSwing[r][c] = frequency * kSwingRows[r][c];
    // The last row holds the phases. getSwing adds it unscaled, as if the point had a fourth
    // component of 1.
    mSwing[3][0] = mPhase1;
    mSwing[3][1] = mPhase2;
    mSwing[3][2] = mPhase3;
    mSwing[3][3] = 0.0f;
}

vector4& uGrassWind::cSwingParameters::getSwing(vector4& out, const vector3& p, float phaseOffset) {
    float v[4];
    // Multiplies the point as a row vector by the swing matrix, giving one wave angle per column.
    // At frequency 1 with zero phases the point (1, 0, 0) gives 1.1743, 1.4711 and 1.6447.
    for (int c = 0; c < 4; ++c) v[c] = mSwing[0][c] * p.x + mSwing[1][c] * p.y + mSwing[2][c] * p.z + mSwing[3][c];
    // Phase offset and bias act on the first component alone. An angle of 1.1743 with amplitude 2
    // and bias 0.1 gives about 0.67.
    out.x = std::cos(std::fmod(v[0] + phaseOffset, kWindTwoPi)) * mModelAmp - mBias;
    // The middle component is formed as the other two: the turbulence wave's cosine.
    out.y = std::cos(v[1]) * mModelAmp;
    out.z = std::cos(v[2]) * mModelAmp;
    out.w = v[3];
    return out;
}

// ---- grass winds ----

namespace {
// Vectors shorter than this are returned as they are instead of being normalised.
constexpr float kWindEps = 1.1920929e-7f;
vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }
float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const vector3& a) { return std::sqrt(dot(a, a)); }
vector3 sub(const vector3& a, const vector3& b) { return v3(a.x - b.x, a.y - b.y, a.z - b.z); }
vector3 asV3(const vector4& a) { return v3(a.x, a.y, a.z); }
// A fade that reaches nothing when its attenuation is not above 0.
float fade(float r, float attenuation) {
    if (!(attenuation > 0.0f)) return 0.0f;
    // Full strength at the centre, falling in a straight line to 0 at the attenuation distance: r
    // = 25 of 100 gives 0.75.
    return clamp01(1.0f - r / attenuation);
}
// The wave a point or line wind blows at offset d (n: its direction there).
vector4& wave(vector4& out, float a, float w, const vector3& n, float t) {
    const float s = std::sin(t), c = std::cos(t), w2 = w * w;
    // Blends from the direction n to the oscillation (s, c, s) with weight w squared, then scales
    // by a * w. At w = 1 the direction drops out. At w = 0.5 it is three quarters direction and
    // one quarter oscillation at half amplitude, and at w = 0 there is no wind.
    out = {a * w * (n.x + w2 * (s - n.x)), a * w * (n.y + w2 * (c - n.y)), a * w * (n.z + w2 * (s - n.z)), 0.0f};
    return out;
}
bool alive(const cUnit* u) { return u && (u->getBeFlag() == cUnit::BE_NEW || u->getBeFlag() == cUnit::BE_ACTIVE); }
void readShift(uintptr_t a, vector3* out) {
    // With address 0 the output is left untouched, so callers set it to zero first.
    if (!a) return;
    float f[3];
    std::memcpy(f, reinterpret_cast<const void*>(a), sizeof f);
    *out = v3(f[0], f[1], f[2]);
}
// Centre and half diagonal of the box, so a point or line wind's bounding sphere reaches beyond
// its attenuation.
void sphereOf(const aabb& b, sphere* out) {
    const vector3 c = v3((b.minpos.x + b.maxpos.x) * 0.5f, (b.minpos.y + b.maxpos.y) * 0.5f,
                         (b.minpos.z + b.maxpos.z) * 0.5f);
    out->pos = {c.x, c.y, c.z};
    out->r = 0.5f * length(sub(v3(b.maxpos.x, b.maxpos.y, b.maxpos.z), v3(b.minpos.x, b.minpos.y, b.minpos.z)));
}
} // namespace

uGrassWind::uGrassWind(uint32_t kind) : uGrassEffect(100), mEffectKind(kind) {
    // Only the base part exists at this point, so virtual calls made while registering would not
    // reach the concrete wind.
    if (sScene* s = IScene()) s->registerUnit(this);
}

uGrassWind::~uGrassWind() {
    // The scene is looked up again because it may be gone by now. While it exists, the wind has to
    // leave it before its memory is freed.
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uGrassWind::createPropertyList(KxPropertyList* list) {
    uGrassEffect::createPropertyList(list);
    list->addField(this, PT_F32, "mAmplification", &mAmplification);
    list->addField(this, PT_F32, "mFrequency", &mFrequency);
    list->addField(this, PT_F32, "mPhase", &mPhase);
    list->addField(this, PT_F32, "mElapsedPhase", &mElapsedPhase);
    list->addMarker(PT_GROUP, "wind group", 6);
    list->addField(this, PT_U32, "mWindGroup", &mWindGroup, 0x800);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

// Neutral defaults for kinds without a shape or wind of their own. The box is left as the caller
// passed it, and the vectors become zero.
void uGrassWind::getAABB(aabb&) {}
void uGrassWind::getShapeParam0(vector4& out) { out = {0, 0, 0, 0}; }
void uGrassWind::getShapeParam1(vector4& out) { out = {0, 0, 0, 0}; }
vector4& uGrassWind::getWindDirection(vector4& out, const vector3&) { return out = {0, 0, 0, 0}; }
vector4& uGrassWind::getModelSwing(vector4& out, const vector3&, const float*) { return out = {0, 0, 0, 0}; }
vector4& uGrassWind::getWind(vector4& out, const vector3&) { return out = {0, 0, 0, 0}; }

void uGrassWind::advancePhase(float ratePerSecond) {
    // A frame rate of 0 (or none) advances no phase.
    const sMain* m = IMain();
    if (!m || !(m->mFps > 0.0f) || !std::isfinite(m->mFps)) return;
    // Uses the unit's own mDeltaTime, while the swing update takes the main system's. A rate of 3
    // per second at 60 frames and a delta of 1 adds 0.05.
    mElapsedPhase = std::fmod(mElapsedPhase + ratePerSecond / m->mFps * mDeltaTime, kWindTwoPi);
}

// global

void uGrassWindGlobal::createPropertyList(KxPropertyList* list) {
    uGrassWind::createPropertyList(list);
    list->addClassRef(this, "mpWind", &mpWind);
    list->addField(this, PT_F32, "mStiffness", &mStiffness);
    list->addField(this, PT_F32, "mDamper", &mDamper);
    list->addField(this, PT_F32, "mPhaseCoefficient", &mPhaseCoefficient);
    list->addField(this, PT_F32, "mPhaseAttenuation", &mPhaseAttenuation);
}

void uGrassWindGlobal::move() {
    // The source wind is only referenced, so a dead one is dropped before getWind can use it. This
    // unit lives on and reports no wind.
    if (mpWind && !alive(mpWind)) mpWind = nullptr;
}

vector4& uGrassWindGlobal::getWind(vector4& out, const vector3& p) {
    if (!mpWind) return out = {0, 0, 0, 0};
    // The source wind's value passes through unscaled: mAmplification has no part in it.
    const vector3 w = mpWind->getWind(p);
    return out = {w.x, w.y, w.z, 0.0f};
}

vector4& uGrassWindGlobal::getWindDirection(vector4& out, const vector3& p) {
    vector4 w;
    getWind(w, p);
    const float l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    // Near calm the tiny vector is returned as it is, which avoids dividing by almost zero.
    // Callers can therefore get a direction shorter than 1.
    if (l < kWindEps) return out = {w.x, w.y, w.z, 0.0f};
    return out = {w.x / l, w.y / l, w.z / l, 0.0f};
}

// directional

void uGrassWindDirection::createPropertyList(KxPropertyList* list) {
    uGrassWind::createPropertyList(list);
    list->addField(this, PT_FLOAT3, "mDirection", &mDirection);
    list->addField(this, PT_CLASS, "mParam", &mParam);
}

void uGrassWindDirection::move() {
    // Has to come first, as the next line reads the speed it has just updated. mPhase acts as a
    // rate in both calls, not as an angle.
    mParam.update(mFrequency, mPhase);
    advancePhase(mParam.mCurrentPhaseSpeed * mPhase);
    // Comes last, so fields changed by the animation count from the next move on.
    updateAnimation();
}

void uGrassWindDirection::notify(uintptr_t a, uintptr_t) {
    vector3 shift = v3(0, 0, 0);
    // getWind uses dot(p, direction) * frequency + elapsed phase, so moving the points by the
    // shift must be cancelled in the elapsed phase. Direction (1, 0, 0), frequency 0.1 and a shift
    // of 50 in x lower it by 5.
    readShift(a, &shift);
    // The wave stays where it was in the world.
    mElapsedPhase = std::fmod(mElapsedPhase - dot(mDirection, shift) * mFrequency, kWindTwoPi);
}

// A directional wind has no position, so its box is a fixed one around the origin. getWind does
// not test it and has no falloff.
void uGrassWindDirection::getAABB(aabb& out) { out = {{-10000, -10000, -10000, 0}, {10000, 10000, 10000, 0}}; }
void uGrassWindDirection::getShapeParam0(vector4& out) { out = {mDirection.x, mDirection.y, mDirection.z, 0}; }
vector4& uGrassWindDirection::getWindDirection(vector4& out, const vector3&) {
    // Given as authored, without normalising. The length of mDirection also scales the wave's
    // frequency in getWind.
    return out = {mDirection.x, mDirection.y, mDirection.z, 0};
}
vector4& uGrassWindDirection::getModelSwing(vector4& out, const vector3& p, const float* offset) {
    return mParam.getSwing(out, p, offset ? *offset : 0.0f);
}
vector4& uGrassWindDirection::getWind(vector4& out, const vector3& p) {
    // The direction sets where along the wave a point lies, not the axis of the push. The result's
    // length swings between the amplitude and about 1.41 times it.
    const float t = dot(p, mDirection) * mFrequency + mElapsedPhase;
    const float a = mAmplification;
    return out = {a * std::sin(t), a * std::cos(t), a * std::sin(t), 0.0f};
}

// point

void uGrassWindPoint::createPropertyList(KxPropertyList* list) {
    uGrassWind::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPoint", &mPoint);
    list->addField(this, PT_F32, "mAttenuation", &mAttenuation);
    list->addMarker(PT_GROUP, "Relation", 6);
    list->addClassRef(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addField(this, PT_CLASS, "mParam", &mParam);
}

void uGrassWindPoint::move() {
    // Same order as the directional wind: swing first, then the elapsed phase from its fresh
    // speed.
    mParam.update(mFrequency, mPhase);
    advancePhase(mParam.mCurrentPhaseSpeed * mPhase);
    updateAnimation();
}

void uGrassWindPoint::place() {
    vector3 p = mPoint;
    // A wind whose parent has died ends with it. The pointer is cleared before the joint lookup
    // below, so a dead unit is not asked for its matrix.
    if (mpParent && !alive(mpParent)) {
        mpParent = nullptr;
        kill();
    }
    if (mpParent) p = transformPoint(mPoint, mpParent->getJointMatrix(mParentNo));
    // Keeps the authored point apart from the placed one, so a joint's transform is applied anew
    // each time and does not build up.
    mWorldPoint = {p.x, p.y, p.z, 0.0f};
    // The reach is a cube of half side mAttenuation, the distance at which fade arrives at 0.
    mReach = {{p.x - mAttenuation, p.y - mAttenuation, p.z - mAttenuation, 0.0f},
              {p.x + mAttenuation, p.y + mAttenuation, p.z + mAttenuation, 0.0f}};
}

void uGrassWindPoint::moveAfter() { place(); }

bool uGrassWindPoint::getBoundingSphere(sphere* out) {
    // Reads the box from the last place call. A null output is accepted and the answer is still
    // true.
    if (out) sphereOf(mReach, out);
    return true;
}

void uGrassWindPoint::notify(uintptr_t a, uintptr_t) {
    // A parented point is stored relative to its joint and must not take the world shift.
    if (mpParent) return;
    vector3 shift = v3(0, 0, 0);
    readShift(a, &shift);
    mPoint = v3(mPoint.x + shift.x, mPoint.y + shift.y, mPoint.z + shift.z);
}

void uGrassWindPoint::getAABB(aabb& out) { out = mReach; }
void uGrassWindPoint::getShapeParam0(vector4& out) { out = {mWorldPoint.x, mWorldPoint.y, mWorldPoint.z, mAttenuation}; }

vector4& uGrassWindPoint::getWindDirection(vector4& out, const vector3& p) {
    const vector3 d = sub(p, asV3(mWorldPoint));
    const float r = length(d);
    // At the wind's own position there is no outward direction, so the near zero offset is
    // returned unscaled.
    if (r < kWindEps) return out = {d.x, d.y, d.z, 0.0f};
    return out = {d.x / r, d.y / r, d.z / r, 0.0f};
}

vector4& uGrassWindPoint::getModelSwing(vector4& out, const vector3& p, const float* offset) {
    mParam.getSwing(out, p, offset ? *offset : 0.0f);
    // Same falloff as fade: a distance of 30 with attenuation 120 keeps 0.75 of the swing. An
    // attenuation of 0 or less counts as full distance and gives no swing.
    const float k = 1.0f - clamp01(mAttenuation > 0.0f ? length(sub(p, asV3(mWorldPoint))) / mAttenuation : 1.0f);
    out = {out.x * k, out.y * k, out.z * k, out.w * k};
    return out;
}

vector4& uGrassWindPoint::getWind(vector4& out, const vector3& p) {
    const vector3 d = sub(p, asV3(mWorldPoint));
    const float r = length(d);
    // At the exact centre the direction is set to zero. With a positive attenuation the fade is 1
    // there, and wave then ignores the direction anyway.
    const vector3 n = r > 0.0f ? v3(d.x / r, d.y / r, d.z / r) : v3(0, 0, 0);
    // The phase depends on distance alone, so points equally far from the centre share the same
    // moment of the oscillation.
    return wave(out, mAmplification, fade(r, mAttenuation), n, mFrequency * r + mElapsedPhase);
}

// line

void uGrassWindLine::createPropertyList(KxPropertyList* list) {
    uGrassWind::createPropertyList(list);
    list->addMarker(PT_GROUP, "Head", 6);
    list->addField(this, PT_VECTOR3, "mHeadPoint", &mHeadPoint);
    list->addField(this, PT_F32, "mHeadAttenuation", &mHeadAttenuation);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Tail", 6);
    list->addField(this, PT_VECTOR3, "mTailPoint", &mTailPoint);
    list->addField(this, PT_F32, "mTailAttenuation", &mTailAttenuation);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Relation", 6);
    list->addClassRef(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_S32, "mHeadParentNo", &mHeadParentNo);
    list->addField(this, PT_S32, "mTailParentNo", &mTailParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uGrassWindLine::move() {
    // This wind has no swing parameters to scale the rate, so mPhase alone drives the elapsed
    // phase.
    advancePhase(mPhase);
    updateAnimation();
}

void uGrassWindLine::place() {
    vector3 head = mHeadPoint, tail = mTailPoint;
    if (mpParent && !alive(mpParent)) {
        mpParent = nullptr;
        kill();
    }
    if (mpParent) {
        // The ends use separate joints, so the line can span two parts of the parent.
        head = transformPoint(mHeadPoint, mpParent->getJointMatrix(mHeadParentNo));
        tail = transformPoint(mTailPoint, mpParent->getJointMatrix(mTailParentNo));
    }
    mWorldTail = {tail.x, tail.y, tail.z, 0.0f};
    // Stored as an offset from the tail, the form that getWind projects onto and getShapeParam1
    // reports.
    mTailToHead = {head.x - tail.x, head.y - tail.y, head.z - tail.z, 0.0f};
    const float th = mTailAttenuation, hh = mHeadAttenuation;
    // Covers both end spheres with their own radii. Tail y 5 with radius 2 and head y 6 with
    // radius 10 reach from -4 to 16.
    mReach = {{std::min(tail.x - th, head.x - hh), std::min(tail.y - th, head.y - hh), std::min(tail.z - th, head.z - hh),
               0.0f},
              {std::max(tail.x + th, head.x + hh), std::max(tail.y + th, head.y + hh), std::max(tail.z + th, head.z + hh),
               0.0f}};
}

void uGrassWindLine::moveAfter() { place(); }

bool uGrassWindLine::getBoundingSphere(sphere* out) {
    if (out) sphereOf(mReach, out);
    return true;
}

void uGrassWindLine::notify(uintptr_t a, uintptr_t) {
    if (mpParent) return;
    vector3 shift = v3(0, 0, 0);
    readShift(a, &shift);
    // Equal shifts keep length and direction of the line. The placed values change at the next
    // place call.
    mHeadPoint = v3(mHeadPoint.x + shift.x, mHeadPoint.y + shift.y, mHeadPoint.z + shift.z);
    mTailPoint = v3(mTailPoint.x + shift.x, mTailPoint.y + shift.y, mTailPoint.z + shift.z);
}

void uGrassWindLine::getAABB(aabb& out) { out = mReach; }
void uGrassWindLine::getShapeParam0(vector4& out) { out = {mWorldTail.x, mWorldTail.y, mWorldTail.z, mTailAttenuation}; }
void uGrassWindLine::getShapeParam1(vector4& out) {
    // The last component is the change in radius along the line, matching the blend by s in
    // getWind.
    out = {mTailToHead.x, mTailToHead.y, mTailToHead.z, mHeadAttenuation - mTailAttenuation};
}

vector4& uGrassWindLine::getWind(vector4& out, const vector3& p) {
    const vector3 D = asV3(mTailToHead), T = asV3(mWorldTail);
    const float dd = dot(D, D);
    // Fraction along the line of the point nearest to p, clamped so that positions past an end use
    // that end. For tail (0, 0, 0), head (10, 0, 0) and p (4, 3, 0) it is 0.4. A line of zero
    // length gives 0 and behaves as a point at the tail.
    const float s = dd > 0.0f ? clamp01(dot(D, sub(p, T)) / dd) : 0.0f;
    const vector3 d = sub(p, v3(T.x + D.x * s, T.y + D.y * s, T.z + D.z * s));
    const float r = length(d);
    // The radius is blended with the same fraction. With 10 at the tail and 20 at the head, s =
    // 0.4 gives 14, and a distance of 3 leaves a fade of about 0.79.
    const float a = mTailAttenuation + (mHeadAttenuation - mTailAttenuation) * s;
    return wave(out, mAmplification, fade(r, a), d, mFrequency * r + mElapsedPhase);
}
