// Move type 19: a two-colour particle whose attached object (its sub-type
// picks the kind) is a list of points the sprite chain draw puts a sprite
// on. Size, roll angle and shape value move as a plain sprite's do.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/unit/cEffectCurve.h"

namespace {

constexpr float kLargestChainShape = 15.9375f;

} // namespace

void cParticleGenerator::initSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<SubtypedParticle*>(p);
    s->mSubtype = readSubtypeWord(nullptr);
    s->mBetween = uint8_t(particle8(432));
    // The pattern runs as a sprite's: a one-frame track without an animation.
    PatternStart start;
    initPatternStart(p, start);
    initPatternTrack0(p, s->mTrack, getPatternAnim(), start);
    s->mDraw[0].w = s->mDraw[1].w = start.mStart;
    s->mPatternSeed = start.mSeed;
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initSubtypedColors(p, info);
    s->mDraw[0].x = s->mDraw[1].x = initSize(p, 0.0f) * mEffectiveScale;
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    float angle, speed;
    bool speedRule = true;
    if (const uint8_t* curve = particleCurve(particle32(408))) {
        const float seed = effectRandomFloatB();
        angle = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
        if (!cEffectCurve::isBirthOnly(curve)) {
            p->mFlags2 |= 0x1000000;
            speed = seed;
            speedRule = false;
        } else {
            speed = range(376);
        }
    } else {
        angle = range(368);
        speed = range(376);
    }
    if (speedRule && speed != 0.0f) {
        p->mFlags2 |= 0x1;
        if (particle32(404) && (effectRandomIntB() & 1)) speed = -speed;
    }
    if (p->mFlags2 & 0x4000) {
        angle = -angle;
        if (p->mFlags2 & 0x1) speed = -speed;
    }
    s->mDraw[0].y = s->mDraw[1].y = angle;
    s->mAngleSpeed = speed;
    s->mDraw[0].z = s->mDraw[1].z = range(384);
    s->mShapeSpeed = range(392);
    if (s->mShapeSpeed != 0.0f) p->mFlags2 |= 0x8;
    finishSubtypedBirth(p, info);
}

bool cParticleGenerator::updateSubtypedParticle(ParticleHeader* p) {
    auto* s = static_cast<SubtypedParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
        s->mDraw[cur].w = s->mTrack.mFrame;
    }
    updateAlpha(p);
    updateSubtypedColors(p);
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    s->mDraw[cur].x = p->mSize[cur] * mEffectiveScale;
    if (p->mFlags & 0x8) {
        p->mFlags2 &= ~(0x1000000u | 0x1u);
        s->mDraw[cur].y = s->mDraw[prev].y;
    }
    if (p->mFlags2 & 0x1000000) {
        if (const uint8_t* curve = particleCurve(particle32(408))) {
            const float a = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), s->mAngleSpeed);
            s->mDraw[cur].y = (mInitParticleFlags2 & 0x4000) ? -a : a;
        }
    } else if (p->mFlags2 & 0x1) {
        s->mDraw[cur].y = s->mDraw[prev].y + s->mAngleSpeed;
        float factor = particleF(400);
        if (p->mFlags & 0x2000)
            factor *= static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mBounceFactor;
        s->mAngleSpeed *= factor;
    }
    if (p->mFlags2 & 0x8) {
        const float v = s->mDraw[prev].z + s->mShapeSpeed;
        if (v < 0.0f) return false;
        s->mDraw[cur].z = v < kLargestChainShape ? v : kLargestChainShape;
    }
    return prepareSubtypedParticle(p, getLineSubBlock());
}
