// Move types 20 and 21: rectangle particles with their own animated width,
// height and roll angle, and directed particles whose direction follows
// their emitter record every step.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"

#include <cfloat>
#include <cmath>

namespace {

// A vector shorter than FLT_EPSILON comes back unscaled, so a zero direction stays zero instead of
// being divided by zero. The w lane is set to 0 on both paths; (0, 3, 4) becomes (0, 0.6, 0.8, 0).
vector4 unitOrAsIs(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < FLT_EPSILON) return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

} // namespace

// ---- move type 20 ----

float cParticleGenerator::initRectScalar(ParticleHeader* p, uint32_t pairs, uint32_t speedPairs, uint32_t curveAt,
                                         uint32_t curveFlag, uint32_t speedFlag, bool clamp, float& speed) {
    // A pair is a base value with its spread four bytes further on, and a random draw scales the
    // spread. A base of 10, a spread of 4 and a draw of 0.5 give 12.
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    float value;
    if (const uint8_t* curve = particleCurve(particle32(curveAt))) {
        const float seed = effectRandomFloatB();
        value = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
        if (clamp && value < 0.0f) value = 0.0f;
        // When the curve also runs after birth, the speed slot carries the curve's seed so that
        // updateRectParticle evaluates it with the same seed. Returning here leaves speedFlag
        // clear, so the seed cannot be taken for a speed. A birth-only curve falls through to the
        // ordinary speed draw.
        if (!cEffectCurve::isBirthOnly(curve)) {
            p->mFlags2 |= curveFlag;
            speed = seed;
            return value;
        }
    } else {
        value = range(pairs);
    }
    speed = range(speedPairs);
    // A zero speed leaves the flag clear, and updateRectParticle then skips the work for that
    // value.
    if (speed != 0.0f) p->mFlags2 |= speedFlag;
    return value;
}

void cParticleGenerator::initRectParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* r = static_cast<RectParticle*>(p);
    PatternStart start;
    initPatternStart(p, start);
    initPatternTrack0(p, r->mTrack, getPatternAnim(), start);
    r->mFrame[0] = r->mFrame[1] = start.mStart;
    r->mPatternSeed = start.mSeed;
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initAlpha(p);
    r->mBaseColor = initBaseColor(p, r->mColorSeed);
    r->mColor[0] = r->mColor[1] = applyChannelToColor(r->mBaseColor, info->mChannel);
    initSize(p, 0.0f);
    float angle = initRectScalar(p, 368, 376, 436, 0x1000000, 0x1, false, r->mAngleSpeed);
    // Testing 0x1 first matters: without that flag mAngleSpeed may hold a curve seed, which must
    // keep its sign.
    if ((p->mFlags2 & 0x1) && (particle32(428) & 1) && (effectRandomIntB() & 1)) r->mAngleSpeed = -r->mAngleSpeed;
    // Mirrored particles turn the other way, so angle and speed are both negated. A curve seed is
    // left alone, because updateRectParticle negates the evaluated angle instead.
    if (p->mFlags2 & 0x4000) {
        angle = -angle;
        if (p->mFlags2 & 0x1) r->mAngleSpeed = -r->mAngleSpeed;
    }
    r->mAngle[0] = r->mAngle[1] = angle;
    const float width = initRectScalar(p, 384, 392, 440, 0x2000000, 0x2, true, r->mWidthSpeed);
    const float height = initRectScalar(p, 400, 408, 444, 0x4000000, 0x4, true, r->mHeightSpeed);
    // The z and w lanes hold the plain width and height, from which the next step continues; x and
    // y hold them multiplied by the factors at 416 and 420. A width of 4 with a factor of 0.5
    // stores x = 2 and z = 4.
    r->mRect[0] = r->mRect[1] = {width * particleF(416), height * particleF(420), width, height};
    initPostMoveRecord(p);
    filterBirthColor(p, r->mColor);
}

// Advances one particle by reading the older history slot and writing the newest. A false result
// tells moveRectParticles to free the particle: its pattern or size update reported the end, or a
// side driven by a speed shrank to nothing.
bool cParticleGenerator::updateRectParticle(ParticleHeader* p) {
    auto* r = static_cast<RectParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (!updatePattern(p, r->mTrack, r->mPatternSeed)) return false;
    r->mFrame[cur] = r->mTrack.mFrame;
    updateAlpha(p);
    r->mBaseColor = updateBaseColor(p, r->mBaseColor, r->mColorSeed);
    r->mColor[cur] = (p->mFlags & 0x40) ? applyChannelToColor(r->mBaseColor, channelValue(p)) : r->mBaseColor;
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    if (p->mFlags & 0x8) {
        // Held: the angle stays where it is for the rest of the particle's life.
        p->mFlags2 &= ~(0x1000000u | 0x1u);
        // With both flags cleared, neither angle branch below runs, in this step or later. The
        // copy is needed because the newest slot still holds an earlier angle.
        r->mAngle[cur] = r->mAngle[prev];
    }
    if (p->mFlags2 & 0x1000000) {
        if (const uint8_t* curve = particleCurve(particle32(436))) {
            // Here mAngleSpeed is the seed from birth, and the curve gives the angle itself, not
            // an amount to add.
            const float a = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), r->mAngleSpeed);
            r->mAngle[cur] = (mInitParticleFlags2 & 0x4000) ? -a : a;
        }
    } else if (p->mFlags2 & 0x1) {
        // The speed is applied before it is damped. Starting at 4 with a damping of 0.5,
        // successive steps add 4, 2 and 1.
        r->mAngle[cur] = r->mAngle[prev] + r->mAngleSpeed;
        float damping = particleF(424);
        if (p->mFlags & 0x2000)
            damping *= static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mBounceFactor;
        r->mAngleSpeed *= damping;
    }
    // One row per side, so that width and height share the loop below. The lane counts from z for
    // the plain value and from x for the scaled one, which relies on the four lanes of vector4
    // lying next to each other.
    struct Side {
        uint32_t lane, curve, curveFlag, speedFlag, scale;
        float speed;
    };
    const Side sides[2] = {{0, 440, 0x2000000, 0x2, 416, r->mWidthSpeed}, {1, 444, 0x4000000, 0x4, 420, r->mHeightSpeed}};
    for (const Side& s : sides) {
        float v;
        if (p->mFlags2 & s.curveFlag) {
            const uint8_t* curve = particleCurve(particle32(s.curve));
            v = curve ? cEffectCurve::evalFloat(curve, getCurveTime(curve, p), s.speed) : 0.0f;
            // A curve that dips below zero gives a side of zero length and the particle lives on,
            // whereas a side moved by its speed ends the particle on reaching zero.
            if (v < 0.0f) v = 0.0f;
        } else if (p->mFlags2 & s.speedFlag) {
            v = (&r->mRect[prev].z)[s.lane] + s.speed;
            if (v <= 0.0f) return false;
        } else {
            // Nothing needs writing, since both history slots have held the same side since birth.
            continue;
        }
        (&r->mRect[cur].z)[s.lane] = v;
        (&r->mRect[cur].x)[s.lane] = v * particleF(s.scale);
    }
    return true;
}

void cParticleGenerator::moveRectParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        // The walk goes on from what freeParticle returns, because the link of a freed particle
        // must not be read afterwards.
        p = updateRectParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<RectParticle*>(q)->mColor; });
}

// ---- move type 21 ----

void cParticleGenerator::initDirectedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* d = static_cast<DirectedParticle*>(p);
    PatternStart start;
    initPatternStart(p, start);
    initPatternTrack0(p, d->mTrack, getPatternAnim(), start);
    d->mFrame[0] = d->mFrame[1] = start.mStart;
    d->mPatternSeed = start.mSeed;
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initAlpha(p);
    d->mBaseColor = initBaseColor(p, d->mColorSeed);
    d->mColor[0] = d->mColor[1] = applyChannelToColor(d->mBaseColor, info->mChannel);
    initSize(p, 0.0f);
    // Bit 0x10000 turns the spin on and bit 0x20000 lets its sign be random. Three angle pairs of
    // 8 bytes run from 368 to 391 and three spin pairs from 392 to 415, which puts this word at
    // 416.
    const uint32_t options = particle32(416);
    initParticleRotationInRecord(p, 368, 392, particle32(424), (options & 0x10000) != 0, (options & 0x20000) != 0);
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    d->mDirection[0] = d->mDirection[1] = unitOrAsIs(emitter->mDirection);
    // The matrix is built from the angles, direction and size, so this must come after all three
    // are set. It is skipped when there is no post-move record to start.
    if (mPostMoveOffset) {
        const uint32_t c = p->newest();
        matrix44 m;
        buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, d->mAngles[c], d->mDirection[c], p->mSize[c]);
        initPostMoveRecord(p, m);
    }
    filterBirthColor(p, d->mColor);
}

bool cParticleGenerator::updateDirectedParticle(ParticleHeader* p) {
    auto* d = static_cast<DirectedParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (!updatePattern(p, d->mTrack, d->mPatternSeed)) return false;
    d->mFrame[cur] = d->mTrack.mFrame;
    updateAlpha(p);
    d->mBaseColor = updateBaseColor(p, d->mBaseColor, d->mColorSeed);
    d->mColor[cur] = (p->mFlags & 0x40) ? applyChannelToColor(d->mBaseColor, channelValue(p)) : d->mBaseColor;
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    // Either flag comes from initParticleRotation: 0x400 for a drawn spin, 0x200000 for a curve
    // evaluated every step. With neither, the angles keep their birth values.
    if (p->mFlags2 & (0x400 | 0x200000)) updateRotation(p, particle32(424), particleF(420));
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    d->mDirection[cur] = unitOrAsIs(emitter->mDirection);
    // A following joint or a refreshed generator: no interpolation of the direction.
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & 0x20000000u)) {
        // Making both slots equal means that a blend between them yields the current direction at
        // any fraction.
        d->mDirection[prev] = d->mDirection[cur];
        p->mFlags |= 0x1000;
    }
    return true;
}

void cParticleGenerator::moveDirectedParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        // As with the rectangles, a false result frees the particle and the returned pointer
        // continues the walk; colours are filtered once the whole list has moved.
        p = updateDirectedParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<DirectedParticle*>(q)->mColor; });
}
