// Move type 10: each particle is a point light, or a spot light with its
// direction, angles, cone and spread in a record behind the particle's.
// A light ends with its life, its size, or when both of its ranges have
// shrunk to 0.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Sets up and steps light particles, combining a base colour, an alpha and a size into the light
// colour and a start and end range. initLightParticle draws the values and sets a flag for each
// group that changes later; updateLightParticle tests those flags, writes the newest copy and
// returns false to have moveLightParticles free the particle. Form 1 also has a spot record with
// angles, direction and cones. The ranges are kept unscaled, and the size is multiplied in afresh
// for each copy.
constexpr uint32_t kLightColourCurve = 0x20000, kRangeSpeed = 0x1, kConeSpeed = 0x2;

// (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). A vector too short to divide by is returned as
// it is.
vector4 spotDirection(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < FLT_EPSILON) return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

} // namespace

void cParticleGenerator::setLightColorFromBase(ParticleHeader* p, const float* channel) const {
    auto* l = static_cast<LightParticle*>(p);
    const uint32_t c = channel ? applyChannelToColor(l->mBaseColor, *channel) : l->mBaseColor;
    // The top byte and mAlphaValue both act as brightness. With a top byte of 255, an alpha value
    // of 1 and a colour byte of 255 the component comes to about 1; an alpha value of 2 doubles
    // it.
    const float g = float(c >> 24) * p->mAlphaValue * 1.53787e-5f;
    l->mLightColor[p->newest()] = {float(c & 0xFF) * g, float((c >> 8) & 0xFF) * g, float((c >> 16) & 0xFF) * g, 0.0f};
}

void cParticleGenerator::updateSpotCones(SpotLightRecord& r, uint32_t k) {
    const uint32_t prev = k ^ 1;
    // Steps from the other copy and stays within 0 to 180: 175 with speed 10 stops at 180.
    r.mCone[k] = std::clamp(r.mCone[prev] + r.mConeSpeed, 0.0f, 180.0f);
    r.mSpread[k] = std::clamp(r.mSpread[prev] + r.mSpreadSpeed, 0.0f, 180.0f);
}

void cParticleGenerator::initLightParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* l = static_cast<LightParticle*>(p);
    const uint32_t flags = particle32(64);
    l->mForm = uint8_t((particle32(68) >> 8) & 0xF);
    // 0x10 takes precedence over 0x2 and is the one case with a balance of 1.
    if (flags & 0x10) l->mLightAttr = 72, l->mBalance = 1.0f;
    else l->mLightAttr = (flags & 0x2) ? 66 : 72, l->mBalance = 0.0f;
    // Has to run before setLightColorFromBase, which multiplies by mAlphaValue.
    initAlpha(p);
    l->mColorSeed = 0;
    if (const uint8_t* curve = particleCurve(particle16(70))) {
        const uint32_t s = effectRandomIntB();
        const uint32_t pick = (s & 0xFF) ? (s & 0xFF) : (s & 0x100);
        const uint32_t h = cEffectCurve::header(curve);
        if (!(h & 0x80000000u)) p->mFlags2 |= kLightColourCurve;
        l->mColorSeed = uint16_t(pick);
        l->mBaseColor = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                                getCurveTime(curve, p), pick);
    } else {
        const uint32_t pair[2] = {particle32(72), particle32(76)};
        l->mBaseColor = pickColorBetween(pair, particle8(68));
    }
    setLightColorFromBase(p, &info->mChannel);
    // setLightColorFromBase writes the newest copy alone, so the older one is filled here.
    l->mLightColor[p->older()] = l->mLightColor[p->newest()];
    const float m = initSize(p, 0.0f) * mEffectiveScale;
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    // The order of these draws decides which random number each value gets.
    l->mStartValue = range(80);
    l->mEndValue = range(96);
    l->mStartSpeed = range(88);
    l->mEndSpeed = range(104);
    if (l->mStartSpeed != 0.0f || l->mEndSpeed != 0.0f) p->mFlags2 |= kRangeSpeed;
    l->mStart[0] = l->mStart[1] = l->mStartValue * m;
    l->mEnd[0] = l->mEnd[1] = l->mEndValue * m;
    if (l->mForm != 1) return;
    SpotLightRecord& r = *getSpotRecord(p);
    initParticleRotation(p, r.mAngles[0], r.mAngleSpeed, 128, 152, particle16(126), true, false);
    r.mAngles[1] = r.mAngles[0];
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    r.mDirection[0] = r.mDirection[1] = spotDirection(emitter->mDirection);
    const float cone = range(176), spread = range(192);
    r.mConeSpeed = range(184);
    r.mSpreadSpeed = range(200);
    r.mCone[0] = r.mCone[1] = cone;
    r.mSpread[0] = r.mSpread[1] = spread;
    if (r.mConeSpeed != 0.0f || r.mSpreadSpeed != 0.0f) p->mFlags2 |= kConeSpeed;
}

bool cParticleGenerator::updateLightParticle(ParticleHeader* p) {
    auto* l = static_cast<LightParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    updateAlpha(p);
    if (p->mFlags2 & kLightColourCurve)
        if (const uint8_t* curve = particleCurve(particle16(70))) {
            const uint32_t h = cEffectCurve::header(curve);
            l->mBaseColor = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                                    getCurveTime(curve, p), l->mColorSeed);
        }
    const float channel = channelValue(p);
    setLightColorFromBase(p, (p->mFlags & 0x40) ? &channel : nullptr);
    // Skipped when the size is constant, as both copies hold it since birth.
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    if (p->mFlags2 & kRangeSpeed) {
        // One range may reach 0 and wait for the other. Start 2 with speed -1 and end 5 with speed
        // -2 give (1, 3), (0, 1) and then (0, 0), which ends the light.
        const float start = std::max(0.0f, l->mStartValue + l->mStartSpeed);
        const float end = std::max(0.0f, l->mEndValue + l->mEndSpeed);
        if (start == 0.0f && end == 0.0f) return false;
        l->mStartValue = start, l->mEndValue = end;
    }
    const float m = p->mSize[cur] * mEffectiveScale;
    l->mStart[cur] = l->mStartValue * m;
    l->mEnd[cur] = l->mEndValue * m;
    if (l->mForm != 1) return true;
    SpotLightRecord& r = *getSpotRecord(p);
    if (p->mFlags2 & (0x400 | 0x200000))
        advanceVector(p, r.mAngles[cur], r.mAngles[prev], r.mAngleSpeed, particle16(126), 1.0f);
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    r.mDirection[cur] = spotDirection(emitter->mDirection);
    // Here the older direction is overwritten too, so the two copies show no turn between them.
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH))
        r.mDirection[prev] = r.mDirection[cur];
    if (p->mFlags2 & kConeSpeed) updateSpotCones(r, cur);
    return true;
}

void cParticleGenerator::moveLightParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateLightParticle(p) ? p->mpNext : freeParticle(p);
    }
}
