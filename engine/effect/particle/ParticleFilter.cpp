// Move type 9: each particle stands for one screen filter (a blur, a
// colour correction or god rays, by the block's filter kind). The particle
// keeps the filter's range values, which may grow every step, and its
// colour, whose components may exceed 1; fading moves that intensity toward
// 1 together with the colour.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/unit/cEffectCurve.h"

#include <algorithm>

namespace {

constexpr uint32_t kFilterOwnColour = 0x1, kFilterOwnIntensity = 0x2, kFilterColourCurve = 0x20000;

float filterIntensity(float x, float y, float z) { return std::max({1.0f, x, y, z}); }

} // namespace

vector4 cParticleGenerator::getParticleFilterColor3(const ParticleHeader* p, const float* c) const {
    const uint32_t bits = p->mFlags2 & (kFilterOwnColour | kFilterOwnIntensity);
    if (!bits) return {c[0], c[1], c[2], 0.0f};
    const float d = filterIntensity(c[0], c[1], c[2]);
    const float e = (bits & kFilterOwnIntensity) ? p->mAlphaValue : d;
    vector4 base;
    if (bits & kFilterOwnColour) {
        const uint32_t w = static_cast<const FilterParticle*>(p)->mColorWord;
        base = {float(w & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f, float((w >> 16) & 0xFF) / 255.0f, 0.0f};
    } else if (d > 1.0f) {
        base = {c[0] / d, c[1] / d, c[2] / d, 0.0f};
    } else {
        base = {c[0], c[1], c[2], 0.0f};
    }
    return {base.x * e, base.y * e, base.z * e, 0.0f};
}

vector4 cParticleGenerator::getParticleFilterColor4(const ParticleHeader* p, const float* c) const {
    vector4 r = getParticleFilterColor3(p, c);
    r.w = (p->mFlags2 & kFilterOwnColour) ? float(static_cast<const FilterParticle*>(p)->mColorWord >> 24) / 255.0f : c[3];
    return r;
}

vector4 cParticleGenerator::fadeFilterColor(const ParticleHeader* p, float t) const {
    const float block[4] = {particleF(128), particleF(132), particleF(136), particleF(140)};
    vector4 c = getParticleFilterColor4(p, block);
    const float d = filterIntensity(c.x, c.y, c.z);
    if (d > 1.0f) c.x /= d, c.y /= d, c.z /= d;
    const uint32_t word = particle32(96);
    vector4 r;
    if (!(word & 0x1000000)) {
        r = {c.x * d, c.y * d, c.z * d, 0.0f};
    } else {
        const float k = (d - 1.0f) * t + 1.0f;
        auto fade = [&](float v) { return ((word & 0xFF) == 0 ? 1.0f - (1.0f - v) * t : v * t) * k; };
        r = {fade(c.x), fade(c.y), fade(c.z), 0.0f};
    }
    r.w = (word & 0x2000000) ? c.w * t : c.w;
    return r;
}

vector4 cParticleGenerator::fadeCorrectionColor(const ParticleHeader* p, float t) const {
    const uint32_t mode = particle8(128);
    if (mode == 0) return {0.5f, 0.5f, 0.5f, 0.0f};
    const float block[3] = {particleF(96), particleF(100), particleF(104)};
    vector4 c = getParticleFilterColor3(p, block);
    const float d = filterIntensity(c.x, c.y, c.z);
    if (d > 1.0f) c.x /= d, c.y /= d, c.z /= d;
    auto fade = [&](float v) {
        if (mode >= 2 && mode <= 5) return 0.5f + (v - 0.5f) * t;
        if (mode == 8 || mode == 9) return 1.0f + (v - 1.0f) * t;
        return v * t;
    };
    const float k = (d - 1.0f) * t + 1.0f;
    return {fade(c.x) * k, fade(c.y) * k, fade(c.z) * k, 0.0f};
}

vector4 cParticleGenerator::fadeGodRaysColor(const ParticleHeader* p, float f) const {
    const float block[4] = {particleF(144), particleF(148), particleF(152), particleF(156)};
    const vector4 c = getParticleFilterColor4(p, block);
    const float d = filterIntensity(c.x, c.y, c.z);
    const float k = (d - 1.0f) * f + 1.0f;
    auto scale = [&](float v) { return (d > 1.0f ? v / d : v) * f * k; };
    return {scale(c.x), scale(c.y), scale(c.z), c.w * f};
}

void cParticleGenerator::growFilterRange(ParticleHeader* p, float t) const {
    auto* f = static_cast<FilterParticle*>(p);
    const uint32_t k = p->newest(), prev = p->older();
    if (particle8(66)) {
        const float s = std::max(0.0f, f->mValues[prev].x + particleF(88));
        f->mValues[k].x = s;
        f->mValues[k].y = std::max(s, f->mValues[prev].y + particleF(92));
    }
    f->mFade[k] = t;
}

void cParticleGenerator::initFilterParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* f = static_cast<FilterParticle*>(p);
    initAlpha(p);
    f->mColorSeed = 0;
    if (const uint8_t* curve = particleCurve(particle16(72))) {
        const uint32_t s = effectRandomIntB();
        const uint32_t pick = (s & 0xFF) ? (s & 0xFF) : (s & 0x100);
        const uint32_t h = cEffectCurve::header(curve);
        if (!(h & 0x80000000u)) p->mFlags2 |= kFilterColourCurve;
        f->mColorSeed = uint16_t(pick);
        f->mColorWord = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                                getCurveTime(curve, p), pick);
    }
    initSize(p, 0.01f);
    const float fade = info->mChannel;
    vector4 values = {particleF(80), particleF(84), 0.0f, 0.0f}, colour;
    switch (particle8(64)) {
    case 0:
        values.z = particleF(108) * ((particle32(96) & 0x4000000) ? fade : 1.0f);
        colour = fadeFilterColor(p, fade);
        break;
    case 1: colour = fadeCorrectionColor(p, fade); break;
    case 2: colour = fadeGodRaysColor(p, fade); break;
    default: initPostMoveRecord(p); return;
    }
    f->mValues[0] = f->mValues[1] = values;
    f->mFilterColor[0] = f->mFilterColor[1] = colour;
    f->mFade[0] = f->mFade[1] = fade;
    initPostMoveRecord(p);
}

bool cParticleGenerator::updateFilterParticle(ParticleHeader* p) {
    auto* f = static_cast<FilterParticle*>(p);
    updateAlpha(p);
    if (p->mFlags2 & kFilterColourCurve)
        if (const uint8_t* curve = particleCurve(particle16(72))) {
            const uint32_t h = cEffectCurve::header(curve);
            f->mColorWord = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                                    getCurveTime(curve, p), f->mColorSeed);
        }
    // A filter's size is held at its floor; it never ends the particle.
    if (p->mFlags2 & (0x100 | 0x100000)) updateSize(p, 0.01f);
    const float fade = channelValue(p);
    const uint32_t k = p->newest();
    const uint32_t kind = particle8(64);
    growFilterRange(p, fade);
    if (kind == 0) {
        if (particle32(96) & 0x4000000) f->mValues[k].z = particleF(108) * fade;
        f->mFilterColor[k] = fadeFilterColor(p, fade);
    } else if (kind == 1) {
        f->mFilterColor[k] = fadeCorrectionColor(p, fade);
    } else if (kind == 2) {
        f->mFilterColor[k] = fadeGodRaysColor(p, fade);
    }
    return true;
}

void cParticleGenerator::moveFilterParticles() {
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        ++mMoveCount;
        updateFilterParticle(p);
    }
}

int32_t cParticleGenerator::getLifeFramesLeft(const void* channelRecord) const {
    const uint32_t kind = getChannelKind();
    if (!(kind == 1 || kind == 2 || kind == 5 || kind == 6) || !channelRecord) return -1;
    const auto* c = static_cast<const ChannelEnvelope*>(channelRecord);
    if ((c->mHoldFlag & 1) && (mType & TYPE_HOLD)) return -1;
    const int32_t in = c->mFadeIn, hold = c->mHold, out = c->mFadeOut, n = c->mCounter;
    switch (c->mState) {
    case 0: return in + hold + out + n;
    case 1: return in + hold + out - n;
    case 2: return out + n;
    case 3: return n;
    default: return 0;
    }
}

uint32_t cParticleGenerator::blurSampleCount(uint32_t s, uint32_t volume) {
    if (volume == 2) return s;
    const uint32_t r = volume == 0 ? s >> 2 : s >> 1;
    return r < 2 ? 2 : r;
}

uint32_t cParticleGenerator::godRaysModeWord(uint8_t form, uint8_t flags, uint8_t extra, bool angleFade,
                                             bool twoSided, bool keepSmaller, bool edgeFade) {
    const uint32_t lo = form & 0xF, hi = form >> 4;
    uint32_t w = (lo == 0 ? 2u : lo == 1 ? 1u : 0u) | (hi == 0 ? 0u : hi == 1 ? 1u : 2u) << 4;
    w |= uint32_t(extra) << 8;
    if (flags & 0x01) w |= 1u << 16;
    if (flags & 0x08) w |= 1u << 17;
    if (flags & 0x12) w |= 1u << 18;
    if (flags & 0x10) w |= 1u << 19;
    if (flags & 0x20) w |= 1u << 20;
    if ((flags & 0x01) && angleFade) {
        w |= 1u << 24;
        if (twoSided) w |= 1u << 25;
        if (keepSmaller) w |= 1u << 26;
    }
    if (edgeFade) w |= 1u << 27;
    return w;
}
