// Move type 2: particles that carry a rotation triple, their flight
// direction and two extents, drawn as quads turned by the particle matrix.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"

#include <cfloat>
#include <cmath>

namespace {

// Scales v to length one and clears w, so (0, 3, 4) with length 5 becomes (0, 0.6, 0.8). A vector
// shorter than FLT_EPSILON keeps its components, so a zero direction stays zero instead of
// dividing by zero.
vector4 unitOrSelf(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < FLT_EPSILON) return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

} // namespace

// Builds the matrix from copy c of the angles, direction and size; c must be 0 or 1, as the state
// is kept in two copies.
void cParticleGenerator::orientedParticleMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const {
    const auto* o = static_cast<const OrientedParticle*>(p);
    buildParticleMatrixByAngle(out, p->mFlags & 0xFFFF, o->mAngles[c], o->mDirection[c], p->mSize[c]);
}

// Fills both copies of each doubled field alike, so the first step has a valid older copy to read.
// The matrix handed to initPostMoveRecord is built from size, rotation and direction, so those
// must be set before it.
void cParticleGenerator::initOrientedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* o = static_cast<OrientedParticle*>(p);
    PatternStart start;
    initPatternStart(p, start);
    const bool flipU = (start.mFlags & 0x100) != 0, flipV = (start.mFlags & 0x200) != 0;
    o->mUSign = flipU ? -1.0f : 1.0f;
    o->mFlipU = flipU ? 1 : 0;
    // The V flip is the exclusive or of both bits: 0x100 alone sets both flips, while 0x300 sets
    // the U flip and leaves V at 0.
    o->mFlipV = flipU != flipV ? 1 : 0;
    o->mUvOffset = 0;
    if (const rEffectAnim* anim = getPatternAnim()) {
        initPatternTrack0(p, o->mTrack, anim, start);
        o->mFrame[0] = o->mFrame[1] = start.mStart;
        o->mPatternSeed = start.mSeed;
    } else {
        // No pattern: a still one-frame track, and the block's UV scroll if it names one.
        o->mTrack = {};
        o->mTrack.mFlags = uint16_t(start.mFlags);
        o->mTrack.mFrameCount = 1;
        o->mFrame[0] = o->mFrame[1] = 0.0f;
        o->mPatternSeed = 0.0f;
        // Without an animation the track has nothing to step, so the bit is cleared to keep
        // updateOrientedParticle from calling updatePattern.
        p->mFlags &= ~uint32_t(ParticleHeader::FLAG_PATTERN);
        if (const uint32_t uv = particle32(424)) {
            // The scroll state lies directly behind the particle record, mRecordSize bytes from
            // its start. The update finds it through mUvOffset, where 0 means no scroll.
            auto* scroll = reinterpret_cast<UvScroll*>(reinterpret_cast<uint8_t*>(p) + mRecordSize);
            initUvScroll(p, uv, *scroll);
            o->mUvOffset = mRecordSize;
        }
    }
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initAlpha(p);
    // The colour before the channel is kept apart, so each step applies the channel to the base
    // and not to an already changed colour.
    o->mBaseColor = initBaseColor(p, o->mColorSeed);
    o->mColor[0] = o->mColor[1] = applyChannelToColor(o->mBaseColor, info->mChannel);
    initSize(p, 0.0f);
    const uint32_t options = particle32(416);
    initParticleRotationInRecord(p, 368, 392, particle32(428), (options & 0x10000000u) != 0,
                                 (options & 0x20000000u) != 0);
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    struct Extent {
        float* value;
        float* speed;
        uint32_t curve, pairs, speedPairs, perFrame, speedBit;
    };
    // The curve offsets and flag bits here must match the table in updateOrientedParticle, which
    // reads what this one sets.
    const Extent extents[2] = {{o->mExtentA, &o->mExtentASpeed, 432, 448, 464, 0x2000000, 0x2},
                               {o->mExtentB, &o->mExtentBSpeed, 436, 456, 472, 0x4000000, 0x4}};
    for (const Extent& e : extents) {
        float value;
        // A running curve stores its random seed in the speed field, since it needs no speed. A
        // birth-only curve gives just the start value, and its speed is drawn from the pair, as it
        // is without a curve.
        if (const uint8_t* curve = particleCurve(particle32(e.curve))) {
            const float seed = effectRandomFloatB();
            value = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
            if (value < 0.0f) value = 0.0f;
            if (!cEffectCurve::isBirthOnly(curve)) {
                p->mFlags2 |= e.perFrame;
                *e.speed = seed;
            } else {
                *e.speed = range(e.speedPairs);
                if (*e.speed != 0.0f) p->mFlags2 |= e.speedBit;
            }
        } else {
            value = range(e.pairs);
            *e.speed = range(e.speedPairs);
            // With a zero speed the bit stays clear and the update skips the extent; both copies
            // already hold the same value.
            if (*e.speed != 0.0f) p->mFlags2 |= e.speedBit;
        }
        e.value[0] = e.value[1] = value;
    }
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    o->mDirection[0] = o->mDirection[1] = unitOrSelf(emitter->mDirection);
    matrix44 m;
    orientedParticleMatrix(m, p, p->newest());
    initPostMoveRecord(p, m);
    filterBirthColor(p, o->mColor);
}

// Writes the newest copy from the older one and returns false when the particle has ended, which
// tells the caller to free it. Bit 0x1000 records that size, rotation, extent or direction was
// rewritten; moveAdhesionParticles reads it.
bool cParticleGenerator::updateOrientedParticle(ParticleHeader* p) {
    auto* o = static_cast<OrientedParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, o->mTrack, o->mPatternSeed)) return false;
        o->mFrame[cur] = o->mTrack.mFrame;
    } else if (o->mUvOffset) {
        updateUvScroll(p, particle32(424), *reinterpret_cast<UvScroll*>(reinterpret_cast<uint8_t*>(p) + o->mUvOffset));
    }
    updateAlpha(p);
    o->mBaseColor = updateBaseColor(p, o->mBaseColor, o->mColorSeed);
    o->mColor[cur] = (p->mFlags & 0x40) ? applyChannelToColor(o->mBaseColor, channelValue(p)) : o->mBaseColor;
    if (p->mFlags2 & (0x100 | 0x100000)) {
        if (!updateSize(p, 0.0f)) return false;
        p->mFlags |= 0x1000;
    }
    if (p->mFlags2 & (0x400 | 0x200000)) {
        updateRotation(p, particle32(428), particleF(420));
        p->mFlags |= 0x1000;
    }
    struct Extent {
        float* value;
        float speed;
        uint32_t curve, perFrame, speedBit;
    };
    const Extent extents[2] = {{o->mExtentA, o->mExtentASpeed, 432, 0x2000000, 0x2},
                               {o->mExtentB, o->mExtentBSpeed, 436, 0x4000000, 0x4}};
    for (const Extent& e : extents) {
        // A curve-driven extent is clamped at 0 and the particle lives on. A speed-driven one ends
        // the particle at 0: from 0.25 with speed -0.125 it is 0.125 after one step, and the
        // second step returns false.
        if (p->mFlags2 & e.perFrame) {
            const uint8_t* curve = particleCurve(particle32(e.curve));
            const float v = curve ? cEffectCurve::evalFloat(curve, getCurveTime(curve, p), e.speed) : 0.0f;
            e.value[cur] = v < 0.0f ? 0.0f : v;
            p->mFlags |= 0x1000;
        } else if (p->mFlags2 & e.speedBit) {
            const float v = e.value[prev] + e.speed;
            if (v <= 0.0f) return false;
            e.value[cur] = v;
            p->mFlags |= 0x1000;
        }
    }
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    o->mDirection[cur] = unitOrSelf(emitter->mDirection);
    // A following joint or a refreshed generator: no interpolation of the direction.
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & 0x20000000u)) {
        o->mDirection[prev] = o->mDirection[cur];
        p->mFlags |= 0x1000;
    }
    return true;
}

void cParticleGenerator::moveOrientedParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        // After a particle is freed the loop goes on from freeParticle's result, not from the
        // freed particle's own link.
        p = updateOrientedParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<OrientedParticle*>(q)->mColor; });
}

void cParticleGenerator::initAdhesionParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    initOrientedParticle(p, info);
    auto* o = static_cast<OrientedParticle*>(p);
    // Bits 1 and 2 stand for copies 0 and 1. Bit 4 is set only here, for the option bit or a
    // nonzero spin, and moveAdhesionParticles leaves it alone.
    o->mChangedMask = 1;
    if (particle32(496) & 0x100) o->mChangedMask |= 4;
    const vector4& s = o->mSpin;
    if ((p->mFlags2 & 0x400) && (s.x != 0.0f || s.y != 0.0f || s.z != 0.0f)) o->mChangedMask |= 4;
}

void cParticleGenerator::moveAdhesionParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        if (!updateOrientedParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        // One bit per copy: whether the step that wrote it changed the particle.
        auto* o = static_cast<OrientedParticle*>(p);
        // The update must run first, as it sets 0x1000. With a mask of 5 and newest copy 1, a
        // changed particle gets 7 and an unchanged one keeps 5.
        const uint8_t bit = uint8_t(1u << p->newest());
        o->mChangedMask = (p->mFlags & 0x1000) ? uint8_t(o->mChangedMask | bit) : uint8_t(o->mChangedMask & ~bit);
        p = p->mpNext;
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<OrientedParticle*>(q)->mColor; });
}

void cParticleGenerator::initAxisScaledParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    initOrientedParticle(p, info);
    auto* a = static_cast<AxisScaledParticle*>(p);
    vector4 scale, speed;
    initVectorValue(p, scale, speed, 496, 520, particle32(444));
    // The base init has to come first, since this adds to a record it has already filled. With a
    // curve, the stored speed later serves as the curve's seeds.
    storeStartVectors(p, a->mAxisScale, a->mAxisScaleSpeed, scale, speed, true);
}

bool cParticleGenerator::updateAxisScaledParticle(ParticleHeader* p) {
    // A particle that ended in the base update returns at once, so its scale is not stepped.
    if (!updateOrientedParticle(p)) return false;
    auto* a = static_cast<AxisScaledParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags2 & 0x800000) {
        if (const uint8_t* c = particleCurve(particle32(444))) {
            const float seeds[3] = {a->mAxisScaleSpeed.x, a->mAxisScaleSpeed.y, a->mAxisScaleSpeed.z};
            vector3 v = {};
            cEffectCurve::evalVector3(&v, c, getCurveTime(c, p), seeds);
            // A mirrored particle keeps its negative x.
            a->mAxisScale[cur] = {(p->mFlags2 & 0x4000) ? -v.x : v.x, v.y, v.z, 0.0f};
        }
    } else {
        // Without a running curve the speed is added to the older copy each step. Unlike the
        // extents, a scale that reaches 0 does not end the particle.
        const vector4& s = a->mAxisScale[prev];
        const vector4& d = a->mAxisScaleSpeed;
        a->mAxisScale[cur] = {s.x + d.x, s.y + d.y, s.z + d.z, 0.0f};
    }
    return true;
}

void cParticleGenerator::moveAxisScaledParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateAxisScaledParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<OrientedParticle*>(q)->mColor; });
}
