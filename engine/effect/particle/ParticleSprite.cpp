// Texture pattern tracks, UV scrolls, and the plain sprites of move types 0
// and 8 that carry them.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/scenefx/EffectAnimTrack.h"

#include <cstring>

namespace {

// Ceiling for the shape value while updateSpriteRollAndShape advances it. Reaching it does not end
// the particle; the value just stays there.
constexpr float kLargestShapeValue = 15.9375f;

float clampFrame(float v, float largest) { return v < 0.0f ? 0.0f : v > largest ? largest : v; }

} // namespace

// Returns null when there is no resource set, and initPatternStart and initShapeParticle both test
// for that.
const rEffectAnim* cParticleGenerator::getPatternAnim() const {
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    return set ? set->getAnim() : nullptr;
}

// ---- patterns ----

void cParticleGenerator::initPatternStart(ParticleHeader* p, PatternStart& out) {
    uint32_t flags = particle16(80);
    // Flags 0x800 and 0x400 each allow a random choice, which sets 0x200 or 0x100 about half the
    // time.
    if ((flags & 0x800) && (effectRandomIntB() & 1)) flags |= 0x200;
    if ((flags & 0x400) && (effectRandomIntB() & 1)) flags |= 0x100;
    // The toggle must follow the random choices: a mirrored particle that already drew 0x100 loses
    // it again, and one that did not gains it.
    if (mInitParticleFlags2 & 0x4000) flags ^= 0x100;
    if (!getPatternAnim()) {
        // Without an animation only the flags matter to the caller, so the rest is zero and no
        // further random values are drawn.
        out = {flags, 0, 0.0f, 0.0f, 0.0f};
        return;
    }
    // The counter moves on by one for each pattern start and wraps to 0 to 4095, so successive
    // particles read successive entries of the random tables.
    const uint32_t k = ++mRandomNo2 & 0xFFF;
    const uint32_t startBase = particle16(84), startRange = particle16(86);
    auto intRange = [this](uint32_t base, uint32_t range) {
        // The number is drawn before the range is tested, so a zero range uses up a draw as well.
        // The range is inclusive: a base of 3 with a range of 2 gives 3, 4 or 5.
        const uint32_t r = effectRandomIntB();
        return range ? base + r % (range + 1) : base;
    };
    float start, step, seed = 0.0f;
    const uint8_t* curve = particleCurve(particle16(68));
    if (!curve) {
        start = float(startRange ? startBase + effectRandomIntTable[k] % (startRange + 1) : startBase);
        step = particleF(88);
    } else {
        seed = effectRandomFloatTable[k];
        const bool perFrame = !cEffectCurve::isBirthOnly(curve);
        // Bit 0x100 makes the curve supply the step per update; without it the curve supplies the
        // frame itself. updatePattern reads the same bit, so both must treat it alike.
        if (particle32(64) & 0x100) {
            start = float(intRange(startBase, startRange));
            const float v = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
            step = v < 0.0f ? 0.0f : v;
            // Setting 0x80000 makes updatePattern evaluate the curve again on later steps, with
            // the seed returned from here.
            if (perFrame) p->mFlags2 |= 0x80000, flags |= 0x1;
        } else {
            // A frame from the curve is held between 0 and the limit at 92, as updatePattern also
            // does.
            start = clampFrame(cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed), particleF(92));
            step = particleF(88);
            if (perFrame) p->mFlags2 |= 0x80000, flags |= 0x8001;
        }
    }
    const uint32_t index = intRange(particle8(82), particle8(83));
    out = {flags, index, start, step, seed};
}

void cParticleGenerator::initPatternTrack0(ParticleHeader* p, cFrameCounter& track, const rEffectAnim* anim,
                                           const PatternStart& s) {
    // A pattern the animation lacks, or one of no frames, runs as one frame.
    initEffectAnimTrack(&track, anim, uint16_t(s.mIndex), s.mStart, uint16_t(s.mFlags), s.mStep);
    // updateShapeParticle looks at this flag to choose between stepping the pattern and scrolling
    // UVs.
    p->mFlags |= ParticleHeader::FLAG_PATTERN;
}

// Packs the texture value into bits 5 to 15, which keeps its low 11 bits, and moves pattern flags
// 0x100, 0x200 and 0x1000 to bits 26, 27 and 28. A texture value of 3 with flag 0x100 gives
// 0x04000060.
void cParticleGenerator::setParticlePatternWord(ParticleHeader* p, uint32_t textureValue, uint32_t patternFlags,
                                                uint32_t drawFlags) {
    uint32_t w = (textureValue << 5) & 0xFFE0;
    if (patternFlags & 0x100) w |= 1u << 26;
    if (patternFlags & 0x200) w |= 1u << 27;
    if (patternFlags & 0x1000) w |= 1u << 28;
    p->mPattern = w;
    p->mValue = drawFlags;
}

// Moves the pattern on by one step and returns false when the track reports its end, which the
// callers take as the end of the particle.
bool cParticleGenerator::updatePattern(ParticleHeader* p, cFrameCounter& track, float seed) {
    // This has to come before the curve lookup, so that a stopped pattern ignores its curve in
    // this very step. Clearing 0x80000 makes that last.
    if (p->mFlags & 0x4) {
        p->mFlags2 &= ~0x80000u;
        track.mFlags &= uint16_t(~cFrameCounter::RUNNING);
    }
    const uint8_t* curve = (p->mFlags2 & 0x80000) ? particleCurve(particle16(68)) : nullptr;
    if (!curve) return track.step();
    const float v = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
    if (particle32(64) & 0x100) {
        track.mStep = v < 0.0f ? 0.0f : v;
        return track.step();
    }
    // Here the curve names the frame outright, so the track is set to it instead of being stepped.
    return setPatternFrame(&track, clampFrame(v, particleF(92)));
}

// ---- UV scrolls ----

bool cParticleGenerator::initUvScroll(ParticleHeader* p, uint32_t b, UvScroll& r) {
    // From base offset b the block holds two value pairs at 0 and 8, two speed pairs at 16 and 24,
    // two curve references at 32 and 36, and two mode words at 40 and 44, U before V in each case.
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    bool result = false;
    float value[2];
    for (uint32_t i = 0; i < 2; ++i) {   // U, then V
        const uint32_t speedFlag = i ? 0x1000 : 0x800, perFrameFlag = i ? 0x40000000u : 0x20000000u;
        // A nonzero mode word means that the curve describes a speed; zero means that it describes
        // the coordinate itself.
        const bool speedCurve = particle32(b + 40 + 4 * i) != 0;
        float& speed = i ? r.mSpeedV : r.mSpeedU;
        const uint8_t* curve = particleCurve(particle32(b + 32 + 4 * i));
        if (!curve) {
            value[i] = range(b + 8 * i);
            speed = range(b + 16 + 8 * i);
            if (speed != 0.0f) p->mFlags2 |= speedFlag;
            continue;
        }
        const float seed = effectRandomFloatB();
        const float c = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
        if (!cEffectCurve::isBirthOnly(curve)) {
            // The speed field keeps the seed, and updateUvScroll takes it as one because
            // perFrameFlag is set.
            speed = seed;
            p->mFlags2 |= perFrameFlag;
            // A speed curve says nothing about where to begin, so the start comes from the value
            // pair; otherwise the curve's first value is the start.
            value[i] = speedCurve ? range(b + 8 * i) : c;
            if (cEffectCurve::kind(curve) == 3) result = true;
            continue;
        }
        // A birth-only curve is used once, as speed or as coordinate, and the other of the two
        // comes from its pair. From then on the scroll runs at a constant speed.
        if (speedCurve) {
            value[i] = range(b + 8 * i);
            speed = c;
        } else {
            value[i] = c;
            speed = range(b + 16 + 8 * i);
        }
        if (speed != 0.0f) p->mFlags2 |= speedFlag;
    }
    // Elements 0 and 1 are U and V of the first history slot, 2 and 3 those of the second.
    r.mUv[0] = r.mUv[2] = value[0];
    r.mUv[1] = r.mUv[3] = value[1];
    return result;
}

void cParticleGenerator::updateUvScroll(ParticleHeader* p, uint32_t b, UvScroll& r) {
    const uint32_t cur = p->newest(), prev = p->older();
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t speedFlag = i ? 0x1000 : 0x800, perFrameFlag = i ? 0x40000000u : 0x20000000u;
        const float speed = i ? r.mSpeedV : r.mSpeedU;
        float& current = r.mUv[2 * cur + i];
        const float previous = r.mUv[2 * prev + i];
        if (p->mFlags2 & perFrameFlag) {
            const uint8_t* curve = particleCurve(particle32(b + 32 + 4 * i));
            const float c = curve ? cEffectCurve::evalFloat(curve, getCurveTime(curve, p), speed) : 0.0f;
            if (particle32(b + 40 + 4 * i) == 0) {
                // The curve's value replaces the coordinate, and the continue also skips the
                // wrapping below, which is meant for sums that grow.
                current = c;
                continue;
            }
            current = previous + c;
        } else if (p->mFlags2 & speedFlag) {
            current = previous + speed;
        } else {
            continue;
        }
        float& a = r.mUv[i];
        float& z = r.mUv[2 + i];
        // Both slots move by the same 2, and only once both have passed the limit, so their
        // difference survives and a blend between them does not jump. With 1.98 and 2.03 nothing
        // happens; at 2.03 and 2.08 they become 0.03 and 0.08.
        if (a > 2.0f && z > 2.0f) a -= 2.0f, z -= 2.0f;
        else if (a < -2.0f && z < -2.0f) a += 2.0f, z += 2.0f;
    }
}

// ---- move type 0 ----

void cParticleGenerator::initSpriteRollAndShape(ParticleHeader* p, vector4 draw[2], float& angleSpeed,
                                                float& shapeSpeed) {
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    float angle, speed;
    // Turned off when the speed slot holds a curve seed, so that the seed neither sets the speed
    // flag nor has its sign flipped.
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
    // The angle is mirrored by negation, and the speed with it if there is one. For a per-frame
    // curve, updateSpriteRollAndShape negates the evaluated angle instead.
    if (p->mFlags2 & 0x4000) {
        angle = -angle;
        if (p->mFlags2 & 0x1) speed = -speed;
    }
    // The four lanes of draw are size in x, angle in y, shape value in z and pattern frame in w.
    // Both slots are filled because later steps write only the lanes that change.
    draw[0].y = draw[1].y = angle;
    angleSpeed = speed;
    draw[0].z = draw[1].z = range(384);
    shapeSpeed = range(392);
    if (shapeSpeed != 0.0f) p->mFlags2 |= 0x8;
}

// The angle speed is passed by reference because damping changes it from step to step; the shape
// speed stays constant.
bool cParticleGenerator::updateSpriteRollAndShape(ParticleHeader* p, vector4 draw[2], float& angleSpeed,
                                                  float shapeSpeed) {
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & 0x8) {
        // Dropping both flags stops the roll for good, and the copy below brings the last angle
        // into the newest slot.
        p->mFlags2 &= ~(0x1000000u | 0x1u);
        draw[cur].y = draw[prev].y;
    }
    if (p->mFlags2 & 0x1000000) {
        if (const uint8_t* curve = particleCurve(particle32(408))) {
            const float a = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), angleSpeed);
            draw[cur].y = (mInitParticleFlags2 & 0x4000) ? -a : a;
        }
    } else if (p->mFlags2 & 0x1) {
        draw[cur].y = draw[prev].y + angleSpeed;
        float damping = particleF(400);
        if (p->mFlags & 0x2000)
            damping *= static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mBounceFactor;
        // Damping follows the move, so the first step uses the full speed; flag 0x2000 multiplies
        // in the emitter record's bounce factor.
        angleSpeed *= damping;
    }
    if (p->mFlags2 & 0x8) {
        const float v = draw[prev].z + shapeSpeed;
        // A shape value that falls below zero ends the particle, but exactly zero does not.
        if (v < 0.0f) return false;
        draw[cur].z = v < kLargestShapeValue ? v : kLargestShapeValue;
    }
    return true;
}

void cParticleGenerator::initSpriteParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<SpriteParticle*>(p);
    PatternStart start;
    initPatternStart(p, start);
    initPatternTrack0(p, s->mTrack, getPatternAnim(), start);
    s->mDraw[0].w = s->mDraw[1].w = start.mStart;
    s->mPatternSeed = start.mSeed;
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initAlpha(p);
    s->mBaseColor = initBaseColor(p, s->mColorSeed);
    s->mColor[0] = s->mColor[1] = applyChannelToColor(s->mBaseColor, info->mChannel);
    // The draw lane takes the size multiplied by mEffectiveScale, while mSize stays unscaled for
    // updateSize to continue from.
    const float size = initSize(p, 0.0f) * mEffectiveScale;
    s->mDraw[0].x = s->mDraw[1].x = size;
    initSpriteRollAndShape(p, s->mDraw, s->mAngleSpeed, s->mShapeSpeed);
    initPostMoveRecord(p);
    filterBirthColor(p, s->mColor);
}

bool cParticleGenerator::updateSpriteParticle(ParticleHeader* p) {
    auto* s = static_cast<SpriteParticle*>(p);
    const uint32_t cur = p->newest();
    if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
    s->mDraw[cur].w = s->mTrack.mFrame;
    updateAlpha(p);
    s->mBaseColor = updateBaseColor(p, s->mBaseColor, s->mColorSeed);
    s->mColor[cur] = (p->mFlags & 0x40) ? applyChannelToColor(s->mBaseColor, channelValue(p)) : s->mBaseColor;
    // Without one of the size flags the drawn size stays as it was at birth, so a later change of
    // mEffectiveScale does not reach this particle.
    if (p->mFlags2 & (0x100 | 0x100000)) {
        if (!updateSize(p, 0.0f)) return false;
        s->mDraw[cur].x = p->mSize[cur] * mEffectiveScale;
    }
    // The roll and shape come last, and their result decides whether the particle lives on.
    return updateSpriteRollAndShape(p, s->mDraw, s->mAngleSpeed, s->mShapeSpeed);
}

void cParticleGenerator::moveSpriteParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        // freeParticle supplies the next particle when this one has ended, so its own link is not
        // read after the release.
        p = updateSpriteParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<SpriteParticle*>(q)->mColor; });
}

// ---- move type 8 ----

void cParticleGenerator::initSimpleSpriteParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<SimpleSpriteParticle*>(p);
    PatternStart start;
    initPatternStart(p, start);
    initPatternTrack0(p, s->mTrack, getPatternAnim(), start);
    s->mFrame[0] = s->mFrame[1] = start.mStart;
    p->mPattern = bitsOfFloat(start.mSeed);   // no pattern word: the slot keeps the seed
    initAlpha(p);
    s->mBaseColor = initBaseColor(p, s->mColorSeed);
    s->mColor[0] = s->mColor[1] = applyChannelToColor(s->mBaseColor, info->mChannel);
    // These sprites have neither roll nor shape value, so a single scaled size per history slot
    // takes the place of the draw vectors.
    s->mScaled[0] = s->mScaled[1] = initSize(p, 0.0f) * mEffectiveScale;
    initPostMoveRecord(p);
    filterBirthColor(p, s->mColor);
}

bool cParticleGenerator::updateSimpleSpriteParticle(ParticleHeader* p) {
    auto* s = static_cast<SimpleSpriteParticle*>(p);
    const uint32_t cur = p->newest();
    // The seed is recovered bit for bit from the pattern slot. Calling setParticlePatternWord on
    // such a particle would overwrite it.
    if (!updatePattern(p, s->mTrack, floatOfBits(p->mPattern))) return false;
    s->mFrame[cur] = s->mTrack.mFrame;
    updateAlpha(p);
    s->mBaseColor = updateBaseColor(p, s->mBaseColor, s->mColorSeed);
    s->mColor[cur] = (p->mFlags & 0x40) ? applyChannelToColor(s->mBaseColor, channelValue(p)) : s->mBaseColor;
    if (p->mFlags2 & (0x100 | 0x100000)) {
        if (!updateSize(p, 0.0f)) return false;
        s->mScaled[cur] = p->mSize[cur] * mEffectiveScale;
    }
    return true;
}

void cParticleGenerator::moveSimpleSpriteParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateSimpleSpriteParticle(p) ? p->mpNext : freeParticle(p);
    }
    // Runs after the whole list has moved, so freed particles are no longer among those filtered.
    filterMovedColors([](ParticleHeader* q) { return static_cast<SimpleSpriteParticle*>(q)->mColor; });
}
