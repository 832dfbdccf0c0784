// Births and steps of the screen-effect particles: the shared sequence
// (fade, shape placement, direction) of every move type, and the sprite
// (move type 0) attributes.
#include "engine/effect/effect2d/uEffect2D.h"

#include "engine/core/KxEndian.h"
#include "engine/core/KxMath.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/model/rModel.h"
#include "engine/scenefx/EffectAnimTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads a T at byte offset `off` through loadLE, so effect blocks are treated as little-endian
// whatever the host. Nothing here checks `off` against the size of the block.
template <class T>
T e2pAt(const uint8_t* p, uint32_t off) {
    return loadLE<T>(p + off);
}

// A named curve at `field` of the block, or null.
const uint8_t* e2pCurve(const uint8_t* blockStart, uint32_t field) {
    // The stored offset counts from the start of the block, and 0 stands for no curve. Callers
    // then fall back to the constant fields.
    const uint32_t off = e2pAt<uint32_t>(blockStart, field);
    return off ? blockStart + off : nullptr;
}

// Splits curves into those evaluated once at birth and those the step functions must evaluate
// again. For the second kind the birth code sets a bit in mFlags and keeps the random seed, so
// later evaluations use the same random choice.
bool e2pAnimated(const uint8_t* curve) { return !cEffectCurve::isBirthOnly(curve); }

// Odd codes scale the top byte of the colour and even codes the lower three; other codes leave it
// alone. With c = 0x80402010 and v = 0.5, code 1 gives 0x40402010 and code 2 gives 0x80201008.
uint32_t e2pFadeColour(uint32_t c, uint32_t code, float v) {
    // Negative products become 0 before the unsigned conversion, and the mask keeps a channel from
    // spilling into its neighbour.
    auto scale = [v](uint32_t ch) { return uint32_t(std::max(0, effectTruncate(float(ch) * v))) & 0xFF; };
    if (code == 1 || code == 3 || code == 5) return (c & 0x00FFFFFF) | scale(c >> 24) << 24;
    if (code == 2 || code == 4 || code == 6)
        return (c & 0xFF000000) | scale((c >> 16) & 0xFF) << 16 | scale((c >> 8) & 0xFF) << 8 | scale(c & 0xFF);
    return c;
}

// Normalises the first two floats in place. A vector shorter than kEffectEpsilon is left as it is,
// which avoids a division by 0, so callers may get back a zero vector rather than a unit one.
void e2pNormalise(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (l >= kEffectEpsilon) v[0] /= l, v[1] /= l;
}

} // namespace

float* uEffect2D::positionOf(Generator* g, Particle* p, uint32_t copy) {
    // Move types 3 and 4 keep their position pair at byte 52, the lower types at 64, with 8 bytes
    // per copy. For type 0, copy 1 is at 64 + 8 = 72. These numbers must follow the particle
    // structs if their layout changes.
    const uint32_t at = g->mCode[1] >= 3 ? 52 : 64;
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p) + at + 8 * (copy & 1));
}

// ---- birth ----

void uEffect2D::birth(Generator* g, Particle* p) {
    // The order matters: the fade value v is needed to tint the birth colours, and the shape
    // offset o and direction d feed birthDirection. That in turn leaves the final direction in d
    // for the trails to orient themselves by.
    float v = 1.0f;
    if (g->mFadeOffset) v = birthFade(g, p);
    float o[2] = {0, 0}, d[2] = {0, 0};
    const uint32_t shape = shapePosition(g, p, o, d);
    birthDirection(g, p, o, d, shape);
    // The attributes come last because they depend on v, d and the shape flag. A move type above 4
    // gets a position and direction but no attributes here.
    if (g->mCode[1] == 0) birthSprite(g, reinterpret_cast<Sprite*>(p), v);
    else if (g->mCode[1] <= 3) birthTrail(g, p, v, d, shape);
    else if (g->mCode[1] == 4) birthModel(g, reinterpret_cast<Model*>(p), v);
}

// Picks a start offset from the emission shape, turns it by the generator's rotation and writes
// the position. It returns 8 when the shape also supplies a direction in d, the same bit that
// getOrientationMatrix tests in its flags.
uint32_t uEffect2D::shapePosition(Generator* g, Particle* p, float* o, float* d) {
    const uint8_t* emit = block(g, 0);
    const uint8_t kind = emit[80];
    float x = 0.0f, y = 0.0f;
    if (kind != 0) {
        const uint32_t n = e2pAt<uint32_t>(emit, 84);
        // The top two bits of mSerial are toggled in every step by moveParticles, so they are
        // masked off to leave the running number.
        const uint32_t serial = p->mSerial & 0x3FFFFFFF;
        float f;
        // With n divisions the particles are placed in sequence, otherwise at random. A ring uses
        // n places because f = 1 would fall on f = 0 again, while a line uses n + 1 so that both
        // ends are reached. For n = 4 the ring gives 0, 0.25, 0.5, 0.75 and the line also gives 1.
        if (n) f = kind == 3 ? float(serial % n) / float(n) : float(serial % (n + 1)) / float(n);
        else f = randomFloat();
        // The size curve counts only while bit 0x20 of the generator state is set; otherwise the
        // constant extents below apply, even if the block names a curve.
        const uint8_t* curve = (g->mState & 0x20) ? e2pCurve(emit, 100) : nullptr;
        float sx = e2pAt<float>(emit, 64), sy = e2pAt<float>(emit, 72);
        if (kind == 1 || kind == 2) {
            if (curve) {
                const float zero[2] = {0, 0};
                vector2 s;
                cEffectCurve::evalVector2(&s, curve, getCurveTime(curve, g, p), zero);
                sx = s.x, sy = s.y;
            }
            const float r = 2.0f * randomFloat() - 1.0f;
            // Kind 1 spaces the particles by f along x and scatters them over y; kind 2 swaps the
            // axes. The extents are half sizes around the origin: sx = 10 and f = 0.25 give x =
            // -5.
            if (kind == 1) x = (2.0f * f - 1.0f) * sx, y = r * sy;
            else x = r * sx, y = (2.0f * f - 1.0f) * sy;
        } else if (kind == 3) {
            // The weight 1 - t sets how far the point lies across the width of the ring. A t of 1
            // gives the radii sx and sy, and a t of 0 adds the full widths at 68 and 76.
            const float t = effectSin(uint32_t(effectTruncate(randomFloat() * 1024.0f)));
            // f covers one full turn, so 0.25 puts the point a quarter of the way round, at x = 0
            // and y = ry.
            const float a = 6.2831855f * f;
            float rx, ry;
            if (curve) {
                // Both components get the same weight, so x and y radii move together between
                // their limits.
                const float k[2] = {1.0f - t, 1.0f - t};
                vector2 s;
                cEffectCurve::evalVector2(&s, curve, getCurveTime(curve, g, p), k);
                rx = s.x, ry = s.y;
            } else {
                rx = sx + e2pAt<float>(emit, 68) * (1.0f - t);
                ry = sy + e2pAt<float>(emit, 76) * (1.0f - t);
            }
            x = rx * std::cos(a), y = ry * std::sin(a);
        }
    }
    // mShapeRot is used as a cosine and sine pair. The rotation comes before the direction is
    // derived, so that d points along the turned offset.
    const float c = g->mShapeRot[0], s = g->mShapeRot[1];
    o[0] = x * c - y * s, o[1] = x * s + y * c;
    uint32_t result = 0;
    const uint8_t dirKind = emit[81];
    // Kind 1 points away from the shape's centre and kind 2 back towards it. The result is 8 even
    // if the offset was too short to normalise.
    if (dirKind == 1 || dirKind == 2) {
        d[0] = o[0], d[1] = o[1];
        e2pNormalise(d);
        if (dirKind == 2) d[0] = -d[0], d[1] = -d[1];
        result = 8;
    }
    // Both copies start at the same place, because the first step reads the previous copy and
    // writes the other.
    for (uint32_t i = 0; i < 2; ++i) {
        float* pos = positionOf(g, p, i);
        pos[0] = g->mScreenOrigin[0] + o[0], pos[1] = g->mScreenOrigin[1] + o[1];
    }
    return result;
}

// Sets up the fade and returns its value for the birth step. Codes 3 and 4 follow a curve in a
// FadeCurveArea; the rest use the wait, in, hold and out counters of a FadeArea. stepFade must
// pick the area type by the same codes.
float uEffect2D::birthFade(Generator* g, Particle* p) {
    const uint8_t* fade = block(g, 2);
    const uint8_t code = g->mCode[2];
    if (code == 3 || code == 4) {
        auto* a = area<FadeCurveArea>(p, g->mFadeOffset);
        a->mSeed = randomFloat();
        // The value is kept from going below 0 but has no upper limit here.
        a->mValue = std::max(0.0f, cEffectCurve::evalFloat(fade, getCurveTime(fade, g, p), a->mSeed));
        // Without this bit stepFade keeps returning the birth value and does not evaluate the
        // curve again.
        if (e2pAnimated(fade)) p->mFlags |= 0x1000000;
        return a->mValue;
    }
    auto* a = area<FadeArea>(p, g->mFadeOffset);
    const uint16_t pairIn[2] = {e2pAt<uint16_t>(fade, 0), e2pAt<uint16_t>(fade, 2)};
    const uint16_t pairHold[2] = {e2pAt<uint16_t>(fade, 4), e2pAt<uint16_t>(fade, 6)};
    const uint16_t pairOut[2] = {e2pAt<uint16_t>(fade, 8), e2pAt<uint16_t>(fade, 10)};
    a->mIn = int16_t(pickRandomInRange(pairIn, randomWord()));
    // The lowest bit is not part of the offset and is masked off. A remaining offset of 0 means
    // that the hold time comes from the random pair instead.
    const uint32_t holdCurve = e2pAt<uint16_t>(fade, 12) & 0xFFFE;
    if (holdCurve) {
        const uint8_t* c = fade + holdCurve;
        a->mHold = int16_t(cEffectCurve::evalInt(c, getCurveTime(c, g, p), randomWord()));
    } else {
        a->mHold = int16_t(pickRandomInRange(pairHold, randomWord()));
    }
    a->mOut = int16_t(pickRandomInRange(pairOut, randomWord()));
    a->mLimit = e2pAt<uint16_t>(fade, 14);
    // With mode bit 8 the particle stays in the hold state until stepFade clears this bit, or
    // until mLimit, if it is not 0, has run out.
    a->mHoldBit = (g->mMode & 8) ? 1 : 0;
    if (code == 5 || code == 6) {
        const uint16_t pairWait[2] = {e2pAt<uint16_t>(fade, 16), e2pAt<uint16_t>(fade, 18)};
        const uint32_t w = pickRandomInRange(pairWait, randomWord());
        a->mStateNo = 0;
        // The countdown is at least 1 because stepFade decrements it before comparing it with 0.
        // Starting from 0 it would go to -1 and miss the end of the wait.
        a->mCountdown = int16_t(w ? w : 1);
        a->mValue = 0.0f;
    } else if (a->mIn > 0) {
        // The ramp divides by mIn + 1 so that the birth step is already visible. For mIn = 3 the
        // value is 1/4 now, then 2/4, 3/4 and 1 in the following steps.
        a->mStateNo = 1, a->mCountdown = 0, a->mValue = 1.0f / float(a->mIn + 1);
    } else if (a->mHold > 0) {
        a->mStateNo = 2, a->mCountdown = a->mHold, a->mValue = 1.0f;
    } else {
        // With no in or hold time the fade-out starts at once. A countdown of 1 for mOut = 0 makes
        // the next step end the particle without dividing by mOut.
        a->mStateNo = 3, a->mCountdown = int16_t(a->mOut > 0 ? a->mOut : 1), a->mValue = 1.0f;
    }
    return a->mValue;
}

// Chooses the direction and stores what stepPosition needs to move the particle. On return d holds
// the chosen direction for codes 1 and 2; in the other cases it keeps what shapePosition put
// there.
void uEffect2D::birthDirection(Generator* g, Particle* p, float* o, float* d, uint32_t shapeFlag) {
    const uint8_t code = g->mCode[3];
    if (code == 0) {
        // Only the offset is kept, and stepPosition adds it to the generator's current origin in
        // each step. The particle therefore follows the generator instead of staying where it was
        // born.
        if (auto* a = area<DirFollow>(p, g->mDirOffset)) a->mOffset[0] = o[0], a->mOffset[1] = o[1];
        return;
    }
    const uint8_t* dir = block(g, 3);
    if (!dir || (code != 1 && code != 2)) return;
    const uint8_t* emit = block(g, 0);
    // Reads a base and a range stored next to each other: 2 and 3 give 2 plus a random part of 3.
    auto pair = [&](uint32_t at) { return e2pAt<float>(dir, at) + randomFloat() * e2pAt<float>(dir, at + 4); };
    // Code 2 does not look for an angle curve, as its area holds no seed for one.
    const uint8_t* angleCurve = code == 1 ? e2pCurve(dir, 32) : nullptr;
    float angle, angleSeed = 0.0f;
    bool animatedAngle = false;
    if (angleCurve) {
        angleSeed = randomFloat();
        angle = cEffectCurve::evalFloat(angleCurve, getCurveTime(angleCurve, g, p), angleSeed);
        if (e2pAnimated(angleCurve)) p->mFlags |= 0x2000000, animatedAngle = true;
    } else {
        angle = pair(0);
    }
    float c = std::cos(angle), s = std::sin(angle);
    // m blends from the chosen angle (0) to the shape's direction (1). An angle of 0, a shape
    // direction of (0, 1) and m = 0.5 give (0.5, 0.5); the result is not normalised, so its length
    // also scales the speed. An animated angle skips this, since stepPosition rebuilds the
    // velocity from the angle alone.
    if (shapeFlag && !animatedAngle) {
        const float m = randomFloat() * e2pAt<float>(emit, 92) + e2pAt<float>(emit, 88);
        c = (1.0f - m) * c + m * d[0], s = (1.0f - m) * s + m * d[1];
    }
    if (code == 1) {
        auto* a = area<DirMove>(p, g->mDirOffset);
        a->mAngleSeed = angleSeed;
        // A speed curve replaces the random pair at 8. The seed is stored in the area because an
        // animated curve is evaluated with it again in stepPosition.
        const uint8_t* speedCurve = e2pCurve(dir, 36);
        if (speedCurve) {
            a->mSpeedSeed = randomFloat();
            a->mSpeed = cEffectCurve::evalFloat(speedCurve, getCurveTime(speedCurve, g, p), a->mSpeedSeed);
            if (e2pAnimated(speedCurve)) p->mFlags |= 0x4000000;
        } else {
            a->mSpeed = pair(8);
        }
        a->mAccel = pair(48);
        a->mGravity[0] = pair(16);
        a->mGravity[1] = pair(24);
        a->mVel[0] = a->mSpeed * c, a->mVel[1] = a->mSpeed * s;
        // The acceleration becomes a fixed vector along the birth direction; it does not turn with
        // an animated angle later on.
        a->mAccelVec[0] = a->mAccel * c, a->mAccelVec[1] = a->mAccel * s;
        const uint8_t* forceCurve = e2pCurve(dir, 40);
        if (forceCurve) {
            // One seed per axis, so the two components of the force vary independently.
            a->mForceSeed[0] = randomFloat(), a->mForceSeed[1] = randomFloat();
            vector2 f;
            cEffectCurve::evalVector2(&f, forceCurve, getCurveTime(forceCurve, g, p), a->mForceSeed);
            a->mForce[0] = f.x, a->mForce[1] = f.y;
            if (e2pAnimated(forceCurve)) p->mFlags |= 0x8000000;
        }
    } else {
        auto* a = area<DirSimple>(p, g->mDirOffset);
        a->mSpeed = pair(8);
        // mFactor multiplies the whole displacement of a step to give the next velocity, whereas
        // code 1 adds a constant acceleration.
        a->mFactor = pair(48);
        a->mGravity[0] = pair(16);
        a->mGravity[1] = pair(24);
        a->mVel[0] = a->mSpeed * c, a->mVel[1] = a->mSpeed * s;
    }
    // Trails born after this call are oriented by this direction.
    d[0] = c, d[1] = s;
}

uint16_t uEffect2D::randomTextureFlags(const uint8_t* m) {
    // Bits 0x800 and 0x400 ask for a random choice of 0x200 and 0x100, with a separate random word
    // for each. A bit that is already set in the block stays set. writePassWords later moves both
    // into the pass words.
    uint16_t tex = e2pAt<uint16_t>(m, 84);
    if ((tex & 0x800) && (randomWord() & 1)) tex |= 0x200;
    if ((tex & 0x400) && (randomWord() & 0x10)) tex |= 0x100;
    return tex;
}

// Starts the frame counter of a sprite or textured trail and returns the flags, extended when the
// curve is animated. It also fills both frame copies, so nothing is left unset for the first step.
uint16_t uEffect2D::startAnimationTrack(Generator* g, Particle* p, cFrameCounter* track, float* seed, float* frames,
                                        uint16_t tex) {
    const uint8_t* m = block(g, 1);
    auto pair8 = [&](uint32_t at) {
        const uint16_t pr[2] = {m[at], m[at + 1]};
        return pickRandomInRange(pr, randomWord());
    };
    // Patterns and start frames are stored as byte pairs and widened to the 16-bit pair that
    // pickRandomInRange takes.
    const uint16_t pattern = uint16_t(pair8(80));
    float frame, speed = e2pAt<float>(m, 88);
    if (const uint8_t* c = e2pCurve(m, 76)) {
        *seed = randomFloat();
        const float value = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), *seed);
        // Bit 0 of byte 26 decides what the curve means: set, it gives the speed and the frame
        // comes from the pair; clear, it gives the frame itself, limited to 0 up to the field at
        // 92. stepAnimation must read the curve the same way.
        if (m[26] & 1) frame = float(pair8(82)), speed = std::max(0.0f, value);
        else frame = std::clamp(value, 0.0f, std::max(0.0f, e2pAt<float>(m, 92)));
        // The extra bits must be added before the track is initialised below, because the track
        // receives tex as its flags.
        if (e2pAnimated(c)) p->mFlags |= 0x80000, tex |= 0x8001;
    } else {
        frame = float(pair8(82));
    }
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    // If the entry has no resource, the track is started with a null animation instead of reading
    // through it.
    const auto* anim = res ? static_cast<const rEffectAnim*>(res->mpAnimOrModel) : nullptr;
    initEffectAnimTrack(track, anim, pattern, frame, tex, speed);
    track->mUser = pattern;
    frames[0] = frames[1] = frame;
    return tex;
}

void uEffect2D::writePassWords(Generator* g, PassWords* out, uint16_t tex) {
    const uint8_t* m = block(g, 1);
    for (uint32_t i = 0; i < getPassCount() && i < 3; ++i) {
        // Packs 11 bits of the pass field into bits 5 to 15 and the texture flags 0x100, 0x200 and
        // 0x1000 into bits 26 to 28. A field of 3 with flag 0x100 gives 0x60 | 0x4000000 =
        // 0x04000060. Passes beyond the third are not written.
        out[i].mBits = (e2pAt<uint32_t>(m, 8 * i + 4) & 0x7FF) << 5 | ((tex & 0x100) ? 1u << 26 : 0) |
                       ((tex & 0x200) ? 1u << 27 : 0) | ((tex & 0x1000) ? 1u << 28 : 0);
        out[i].mState = g->mPassState[i];
    }
}

void uEffect2D::birthIntensity(Generator* g, Particle* p, int32_t* out, float* seed) {
    const uint8_t* m = block(g, 1);
    float intensity;
    if (const uint8_t* c = e2pCurve(m, 64)) {
        *seed = randomFloat();
        intensity = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), *seed);
        if (e2pAnimated(c)) p->mFlags |= 0x10000;
    } else {
        intensity = e2pAt<float>(m, 40) + randomFloat() * e2pAt<float>(m, 44);
    }
    // Intensity is held as fixed point with 8 fraction bits: 1.5 becomes 384, and the limit of 127
    // becomes 32512.
    out[0] = out[1] = effectTruncate(std::clamp(intensity, 0.0f, 127.0f) * 256.0f);
}

// The colour from the curve at `curveField` (0: none), else from colours A
// and B at `colourA` and +4 by the colour mode of byte 24.
uint32_t uEffect2D::pickColor(Generator* g, Particle* p, uint32_t curveField, uint32_t colourA, float* seed,
                              uint32_t animatedFlag) {
    const uint8_t* m = block(g, 1);
    uint32_t colour = 0;
    // A curve takes precedence over both fixed colours. Its seed is written only in this branch,
    // together with the flag that makes stepColour evaluate it again.
    if (const uint8_t* c = curveField ? e2pCurve(m, curveField) : nullptr) {
        *seed = randomFloat();
        cEffectCurve::evalColor(&colour, c, getCurveTime(c, g, p), *seed);
        if (e2pAnimated(c)) p->mFlags |= animatedFlag;
        return colour;
    }
    // Byte 24 controls the mix for any pair passed in, including the tail colours of a trail. If
    // its low four bits are 0, colour A is used alone and no random number is drawn.
    const uint32_t a = e2pAt<uint32_t>(m, colourA), b = e2pAt<uint32_t>(m, colourA + 4), mode = m[24];
    if (!(mode & 15)) return a;
    int32_t t[4];
    t[0] = effectTruncate(randomFloat() * 256.0f);
    // Without bit 16 all channels share one random weight, so the result lies on the line between
    // A and B. With it each channel is mixed by itself, which can give hues found in neither.
    for (int k = 1; k < 4; ++k) t[k] = (mode & 16) ? effectTruncate(randomFloat() * 256.0f) : t[0];
    for (int k = 0; k < 4; ++k) {
        const uint32_t sh = 24 - 8 * k;
        const int32_t ca = int32_t((a >> sh) & 0xFF), cb = int32_t((b >> sh) & 0xFF);
        // The weight is in 256ths: from 32 to 96 with t = 128 the channel is 32 + ((64 * 128) >>
        // 8) = 64.
        colour |= (uint32_t(ca + (((cb - ca) * t[k]) >> 8)) & 0xFF) << sh;
    }
    return colour;
}

// Fills both copies of the per-step attributes with equal values. Several change fields have two
// uses: with an animated curve they hold its random seed, otherwise the amount added in each step,
// and the bits in mFlags tell updateSprite which one applies.
void uEffect2D::birthSprite(Generator* g, Sprite* p, float v) {
    const uint8_t* m = block(g, 1);
    auto pair = [&](uint32_t at) { return e2pAt<float>(m, at) + randomFloat() * e2pAt<float>(m, at + 4); };
    uint16_t tex = randomTextureFlags(m);
    tex = startAnimationTrack(g, &p->h, &p->mTrack, &p->mAnimSeed, p->mFrame, tex);
    writePassWords(g, p->mPass, tex);
    birthIntensity(g, &p->h, p->mIntensity, &p->mIntensitySeed);
    const uint32_t colour = pickColor(g, &p->h, 68, 32, &p->mColorSeed, 0x20000);
    // The colour is kept unfaded, and each step fades it afresh. Fading the stored result again
    // would darken it a little more every time.
    p->mColorDrawn = colour;
    p->mColor[0] = p->mColor[1] = e2pFadeColour(colour, g->mCode[2], v);
    // Scale.
    if (const uint8_t* c = e2pCurve(m, 72)) {
        const float seed = randomFloat();
        p->mScale = std::max(0.0f, cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), seed));
        // A curve read only at birth sets neither flag, so stepScale then leaves the scale
        // unchanged.
        if (e2pAnimated(c)) p->h.mFlags |= 0x100000, p->mScaleChange = seed;
    } else {
        p->mScale = pair(48);
        p->mScaleChange = pair(56);
        // A change of 0 leaves the flag clear, which spares the addition and the test for a
        // vanished scale in the steps.
        if (p->mScaleChange != 0.0f) p->h.mFlags |= 0x10;
    }
    // Size.
    bool animatedSize = false;
    if (const uint8_t* c = e2pCurve(m, 424)) {
        const float seeds[2] = {randomFloat(), randomFloat()};
        vector2 s;
        cEffectCurve::evalVector2(&s, c, getCurveTime(c, g, &p->h), seeds);
        p->mWidthBase = std::max(0.0f, s.x), p->mHeightBase = std::max(0.0f, s.y);
        if (e2pAnimated(c)) {
            p->h.mFlags |= 0x200000, animatedSize = true;
            // The seeds take the place of the changes; for this reason the block below must be
            // skipped when the size is animated.
            p->mWidthChange = seeds[0], p->mHeightChange = seeds[1];
        }
    } else {
        p->mWidthBase = pair(368);
        p->mHeightBase = pair(384);
    }
    // A size curve read only at birth still gets its per-step growth from the fields at 376 and
    // 392. The flag is set if either side changes.
    if (!animatedSize) {
        p->mWidthChange = pair(376);
        p->mHeightChange = pair(392);
        if (p->mWidthChange != 0.0f || p->mHeightChange != 0.0f) p->h.mFlags |= 0x20;
    }
    // The bases stay separate from the scale, so both can change on their own and are multiplied
    // afresh in each step.
    p->mWidth[0] = p->mWidth[1] = p->mScale * p->mWidthBase;
    p->mHeight[0] = p->mHeight[1] = p->mScale * p->mHeightBase;
    // Rotation.
    float angle;
    bool animatedRot = false;
    if (const uint8_t* c = e2pCurve(m, 428)) {
        const float seed = randomFloat();
        angle = cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), seed);
        // mRotSpeed holds the seed for an animated curve. It is an actual speed in the other
        // cases, even when the start angle came from a curve.
        if (e2pAnimated(c)) p->h.mFlags |= 0x400000, p->mRotSpeed = seed, animatedRot = true;
        else p->mRotSpeed = pair(408);
    } else {
        angle = pair(400);
        p->mRotSpeed = pair(408);
    }
    if (!animatedRot && p->mRotSpeed != 0.0f) {
        p->h.mFlags |= 0x40;
        // With a non-zero field at 420, about half of the particles turn the other way. The sign
        // is drawn only for a speed other than 0.
        if (e2pAt<uint32_t>(m, 420) && (randomWord() & 1)) p->mRotSpeed = -p->mRotSpeed;
    }
    p->mRot[0] = p->mRot[1] = angle;
    // The hook may alter colour and intensity, so it runs after both are set. It works on copy 0,
    // and the result is then carried over to copy 1 to keep the two equal.
    if (g->mMode & 0xF0) {
        particleHook(g, &p->mColor[0], 1, &p->mIntensity[0], p->mPos[0]);
        p->mColor[1] = p->mColor[0];
        p->mIntensity[1] = p->mIntensity[0];
    }
}

// ---- steps ----

bool uEffect2D::stepAnimation(Generator* g, Particle* p, cFrameCounter* track, float seed, float* frames) {
    // Moves the frame counter on and reports whether the animation still runs; a false result
    // makes the caller end the particle, and the frame copy is then not written.
    const uint8_t* m = block(g, 1);
    bool runs;
    if (p->mFlags & 0x80000) {
        // The offset needs no test for 0 here, because startAnimationTrack sets the flag only
        // after it has found this curve.
        const uint8_t* c = m + e2pAt<uint32_t>(m, 76);
        const float value = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), seed);
        if (m[26] & 1) {
            // The curve gives the speed, so it must be stored before the counter steps.
            track->mStep = std::max(0.0f, value);
            runs = track->step();
        } else {
            runs = setPatternFrame(track, std::clamp(value, 0.0f, std::max(0.0f, e2pAt<float>(m, 92))));
        }
    } else {
        runs = track->step();
    }
    if (runs) frames[p->cur()] = track->mFrame;
    return runs;
}

void uEffect2D::stepIntensity(Generator* g, Particle* p, int32_t* intensity, float seed) {
    const uint8_t* m = block(g, 1);
    if (p->mFlags & 0x10000) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 64);
        const float value = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), seed);
        intensity[p->cur()] = effectTruncate(std::clamp(value, 0.0f, 127.0f) * 256.0f);
    } else {
        // Each step writes the current copy, so an unchanged intensity has to be carried over from
        // the previous one.
        intensity[p->cur()] = intensity[p->prev()];
    }
}

// The unfaded colour from its curve (with its flag), then faded by v when
// the fade moved in this step.
uint32_t uEffect2D::stepColour(Generator* g, Particle* p, uint32_t curveField, uint32_t flag, uint32_t* drawn,
                               float seed, uint32_t fadeFlags, float v) {
    if (p->mFlags & flag) {
        const uint8_t* m = block(g, 1);
        const uint8_t* c = m + e2pAt<uint32_t>(m, curveField);
        cEffectCurve::evalColor(drawn, c, getCurveTime(c, g, p), seed);
    }
    // During the hold of a counted fade the value is 1 and bit 4 is clear, so the unfaded colour
    // is already the right one.
    return (fadeFlags & 4) ? e2pFadeColour(*drawn, g->mCode[2], v) : *drawn;
}

// Moves the uniform scale on by curve or by change, and returns false when the particle should
// end. Sprites and models ask for curve values to be kept at 0 or above; trails pass false and
// take them as they are.
bool uEffect2D::stepScale(Generator* g, Particle* p, float* scale, float* change, bool clampCurve) {
    const uint8_t* m = block(g, 1);
    if (p->mFlags & 0x100000) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 72);
        // Here change holds the curve's seed. A curve value of 0 does not end the particle; only
        // the additive branch does that.
        const float v = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), *change);
        *scale = clampCurve ? std::max(0.0f, v) : v;
    } else if (p->mFlags & 0x10) {
        // The sum is tested before it is stored. The change is then multiplied by the factor at
        // 28: from scale 1 with change 0.5 and factor 0.5 the scale goes 1.5, 1.75, 1.875.
        const float s = *scale + *change;
        if (s <= 0.0f) return false;
        *scale = s;
        *change *= e2pAt<float>(m, 28);
    }
    return true;
}

// Walks the live list of the generator, updates its particles and releases those whose update
// returns false.
void uEffect2D::moveParticles(Generator* g) {
    for (Particle* p = particleAt(g->mFirstLive); p;) {
        // The next record is fetched while this one is updated.
        if (p->mNext) __builtin_prefetch(mpGeneratorBuff + p->mNext, 1);
        // Toggles the two top bits and leaves the low 30, which shapePosition uses as the running
        // number.
        p->mSerial ^= 0xC0000000u;
        // The age counts in the low 31 bits; masking the sum keeps an overflow out of the top bit,
        // which is preserved separately.
        p->mAge = (p->mAge & 0x80000000u) | ((p->mAge + 1) & 0x7FFFFFFF);
        const bool alive = updateParticle(g, p);
        // The count goes up before the result is looked at, so a particle that ends in this step
        // is included too.
        ++g->mLiveCount;
        if (!alive) {
            p->mAge &= 0x7FFFFFFF;
            // Once p is handed to freeParticle its own link is not read again; the walk goes on
            // from the pointer that call returns.
            p = freeParticle(g, p);
        } else {
            p = particleAt(p->mNext);
        }
    }
}

// Moves the particle by one step and returns 8 if it moved by its direction block. That bit
// travels through stepFade into the flags of the trail functions, where it allows the trail to
// turn with dir.
uint32_t uEffect2D::stepPosition(Generator* g, Particle* p, float* dir) {
    float* cur = positionOf(g, p, p->cur());
    const float* prev = positionOf(g, p, p->prev());
    // The previous position is copied first, so the early returns below leave the particle
    // standing still rather than at a stale point.
    cur[0] = prev[0], cur[1] = prev[1];
    const uint8_t code = g->mCode[3];
    if (code == 0) {
        if (auto* a = area<DirFollow>(p, g->mDirOffset))
            cur[0] = g->mScreenOrigin[0] + a->mOffset[0], cur[1] = g->mScreenOrigin[1] + a->mOffset[1];
        return 0;
    }
    const uint8_t* db = block(g, 3);
    if (!db || !g->mDirOffset) return 0;
    float m[2];
    if (code == 1) {
        auto* a = area<DirMove>(p, g->mDirOffset);
        // The displacement uses the velocity and force as they stood before this step, and both
        // are updated afterwards for the next one. A velocity of 2 with an acceleration of 1 moves
        // 2, then 3, then 4.
        m[0] = a->mForce[0] + a->mVel[0], m[1] = a->mForce[1] + a->mVel[1];
        const float np[2] = {prev[0] + m[0], prev[1] + m[1]};
        // With an animated angle the velocity is rebuilt from speed and angle in each step. The
        // acceleration added further down therefore lasts for one step and does not build up.
        if (p->mFlags & 0x2000000) {
            const uint8_t* c = db + e2pAt<uint32_t>(db, 32);
            const float angle = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), a->mAngleSeed);
            if (p->mFlags & 0x4000000) {
                const uint8_t* sc = db + e2pAt<uint32_t>(db, 36);
                a->mSpeed = cEffectCurve::evalFloat(sc, getCurveTime(sc, g, p), a->mSpeedSeed);
            }
            a->mVel[0] = a->mSpeed * std::cos(angle), a->mVel[1] = a->mSpeed * std::sin(angle);
        } else if (p->mFlags & 0x4000000) {
            const uint8_t* sc = db + e2pAt<uint32_t>(db, 36);
            a->mSpeed = cEffectCurve::evalFloat(sc, getCurveTime(sc, g, p), a->mSpeedSeed);
            // Only the speed is animated, so the direction has to be recovered from the current
            // velocity. That velocity includes earlier acceleration, so the path can still bend.
            float n[2] = {a->mVel[0], a->mVel[1]};
            e2pNormalise(n);
            a->mVel[0] = a->mSpeed * n[0], a->mVel[1] = a->mSpeed * n[1];
        }
        // An animated force overwrites the stored one, including gravity added before; otherwise
        // gravity keeps building up in mForce.
        if (p->mFlags & 0x8000000) {
            const uint8_t* fc = db + e2pAt<uint32_t>(db, 40);
            vector2 f;
            cEffectCurve::evalVector2(&f, fc, getCurveTime(fc, g, p), a->mForceSeed);
            a->mForce[0] = f.x, a->mForce[1] = f.y;
        }
        a->mVel[0] += a->mAccelVec[0], a->mVel[1] += a->mAccelVec[1];
        a->mForce[0] += a->mGravity[0], a->mForce[1] += a->mGravity[1];
        cur[0] = np[0], cur[1] = np[1];
    } else if (code == 2) {
        auto* a = area<DirSimple>(p, g->mDirOffset);
        // Gravity is summed in mGravityAcc, apart from the velocity. The factor is applied to the
        // whole displacement: without gravity, a velocity of 4 and a factor of 0.5 move 4, 2, 1.
        m[0] = a->mVel[0] + a->mGravityAcc[0], m[1] = a->mVel[1] + a->mGravityAcc[1];
        cur[0] = prev[0] + m[0], cur[1] = prev[1] + m[1];
        a->mGravityAcc[0] += a->mGravity[0], a->mGravityAcc[1] += a->mGravity[1];
        a->mVel[0] = a->mFactor * m[0], a->mVel[1] = a->mFactor * m[1];
    } else {
        return 0;
    }
    // dir is null for types that do not turn with their motion. It gets the displacement of this
    // step, normalised because getOrientationMatrix treats its x as a cosine.
    if (dir) {
        dir[0] = m[0], dir[1] = m[1];
        e2pNormalise(dir);
    }
    return 8;
}

// Moves the fade on by one step and adds to the incoming flags: bit 1 ends the particle and bit 4
// says the value was worked out anew. Bit 2 on input releases a hold, and bit 8 from stepPosition
// passes through untouched.
uint32_t uEffect2D::stepFade(Generator* g, Particle* p, float* value, uint32_t flags) {
    const uint8_t code = g->mCode[2];
    if (code == 3 || code == 4) {
        auto* a = area<FadeCurveArea>(p, g->mFadeOffset);
        const uint8_t* c = block(g, 2);
        if (!a || !c) {
            *value = 0.0f;
            return flags | 1;
        }
        if (p->mFlags & 0x1000000) {
            const uint32_t t = getCurveTime(c, g, p);
            a->mValue = std::max(0.0f, cEffectCurve::evalFloat(c, t, a->mSeed));
            flags |= 4;
            const uint32_t keys = cEffectCurve::keyCount(c);
            // Keys lie 12 bytes apart behind a 4-byte head, and a key begins with its time. With 3
            // keys the last time is read at 4 + 12 * 2 = 28.
            const uint32_t last = keys ? loadLE<uint32_t>(c + 4 + 12 * (keys - 1)) : 0;
            // The particle ends when a curve that does not loop is past its last key and the value
            // is exactly 0. A curve that stops above 0 does not end the particle here.
            if (!cEffectCurve::isLoop(c) && t >= last && a->mValue == 0.0f) flags |= 1;
        }
        *value = a->mValue;
        return flags;
    }
    // Codes without a fade report full strength and leave the flags alone, so the colour is used
    // unfaded.
    if (code != 1 && code != 2 && code != 5 && code != 6) {
        *value = 1.0f;
        return flags;
    }
    auto* a = area<FadeArea>(p, g->mFadeOffset);
    if (!a) {
        *value = 0.0f;
        return flags | 1;
    }
    // The release is permanent, since birthFade is where this bit gets set.
    if (flags & 2) a->mHoldBit = 0;
    const bool held = (g->mMode & 8) && a->mHoldBit;
    switch (a->mStateNo) {
    case 0:
        // State 0 waits unseen: the value stays 0 and bit 4 makes the callers apply it to the
        // colour.
        if (--a->mCountdown != 0) {
            a->mValue = 0.0f;
            flags |= 4;
            break;
        }
        // When the wait is over the first phase with a length is chosen, in the same order as in
        // birthFade.
        if (a->mIn > 0) a->mStateNo = 1, a->mCountdown = 0, a->mValue = 1.0f / float(a->mIn + 1);
        else if (a->mHold > 0) a->mStateNo = 2, a->mCountdown = a->mHold, a->mValue = 1.0f;
        else a->mStateNo = 3, a->mCountdown = int16_t(a->mOut > 0 ? a->mOut : 1), a->mValue = 1.0f;
        flags |= 4;
        break;
    case 1:
        ++a->mCountdown;
        if (a->mCountdown < a->mIn) {
            a->mValue = float(a->mCountdown + 1) / float(a->mIn + 1);
        } else {
            a->mValue = 1.0f;
            // A held particle enters the hold state even with a hold time of 0. The countdown is
            // then set to 1, so that the test for the end in state 2 does not fire while it is
            // held.
            if (a->mHold > 0 || held) a->mStateNo = 2, a->mCountdown = int16_t(a->mHold > 0 ? a->mHold : 1);
            else if (a->mOut > 0) a->mStateNo = 3, a->mCountdown = a->mOut;
            else a->mStateNo = 4;
        }
        flags |= 4;
        break;
    case 2:
        // While held, the countdown stands still and mLimit counts instead; when that reaches 0
        // the countdown is cleared and the hold ends in this same step. A limit of 0 from the
        // start means no limit.
        if (!held) {
            --a->mCountdown;
        } else if (a->mLimit) {
            if (--a->mLimit == 0) a->mCountdown = 0;
        }
        if (a->mCountdown <= 0) {
            // Without a fade-out the state becomes 4, which ends the particle in the next step, so
            // this one is still drawn at full strength.
            if (a->mOut > 0) a->mStateNo = 3, a->mCountdown = a->mOut;
            else a->mStateNo = 4;
        }
        break;
    case 3:
        // For mOut = 4, entered with a countdown of 4, the value goes 3/4, 2/4, 1/4, and the
        // fourth step sets 0 and ends the particle. The division is reached only with mOut above
        // 1.
        if (--a->mCountdown > 0) {
            a->mValue = float(a->mCountdown) / float(a->mOut);
            flags |= 4;
        } else {
            a->mValue = 0.0f;
            a->mStateNo = 4;
            flags |= 1;
        }
        break;
    default: flags |= 1; break;
    }
    *value = a->mValue;
    return flags;
}

// Position comes first because its result is the starting value of the fade flags. A finished fade
// returns before any attribute is stepped. A false result makes moveParticles release the
// particle.
bool uEffect2D::updateParticle(Generator* g, Particle* p) {
    float dir[2] = {0, 0};
    // Only the trails turn by the direction of motion.
    const uint32_t type = g->mCode[1];
    const uint32_t moved = stepPosition(g, p, type >= 1 && type <= 3 ? dir : nullptr);
    float v = 1.0f;
    const uint32_t fade = stepFade(g, p, &v, moved);
    if (fade & 1) return false;
    if (g->mCode[1] == 0) return updateSprite(g, reinterpret_cast<Sprite*>(p), fade, v);
    if (g->mCode[1] <= 3) return updateTrail(g, p, fade, v, dir);
    // Any type above 3 is stepped as a model here.
    return updateModel(g, reinterpret_cast<Model*>(p), fade, v);
}

// Writes the current copy of every attribute, either from a curve, by adding a change or by
// carrying over the previous copy. An animation that has run out, or a scale or size that has
// shrunk away, ends the sprite.
bool uEffect2D::updateSprite(Generator* g, Sprite* p, uint32_t fadeFlags, float v) {
    const uint8_t* m = block(g, 1);
    const uint32_t cur = p->h.cur(), prev = p->h.prev();
    Particle* h = &p->h;
    if (!stepAnimation(g, h, &p->mTrack, p->mAnimSeed, p->mFrame)) return false;
    stepIntensity(g, h, p->mIntensity, p->mIntensitySeed);
    p->mColor[cur] = stepColour(g, h, 68, 0x20000, &p->mColorDrawn, p->mColorSeed, fadeFlags, v);
    if (!stepScale(g, h, &p->mScale, &p->mScaleChange, true)) return false;
    // Size.
    if (h->mFlags & 0x200000) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 424);
        // With an animated size the change fields hold the seeds drawn at birth.
        const float seeds[2] = {p->mWidthChange, p->mHeightChange};
        vector2 s;
        cEffectCurve::evalVector2(&s, c, getCurveTime(c, g, h), seeds);
        p->mWidthBase = std::max(0.0f, s.x), p->mHeightBase = std::max(0.0f, s.y);
    }
    // birthSprite sets this flag only when the size is not animated, so the changes added here are
    // not seeds.
    if (h->mFlags & 0x20) {
        p->mWidthBase += p->mWidthChange;
        p->mHeightBase += p->mHeightChange;
        if (p->mWidthBase <= 0.0f || p->mHeightBase <= 0.0f) return false;
    }
    // This must come after stepScale so that the size uses the scale of this step.
    p->mWidth[cur] = p->mWidthBase * p->mScale;
    p->mHeight[cur] = p->mHeightBase * p->mScale;
    // Rotation.
    if (h->mFlags & 0x400000) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 428);
        p->mRot[cur] = cEffectCurve::evalFloat(c, getCurveTime(c, g, h), p->mRotSpeed);
    } else if (h->mFlags & 0x40) {
        p->mRot[cur] = p->mRot[prev] + p->mRotSpeed;
        // The speed is multiplied by the factor at 416 after it is applied, so the first step
        // turns by the full speed.
        p->mRotSpeed *= e2pAt<float>(m, 416);
    } else {
        p->mRot[cur] = p->mRot[prev];
    }
    if (g->mMode & 0xF0) particleHook(g, &p->mColor[cur], 1, &p->mIntensity[cur], p->mPos[cur]);
    return true;
}

// ---- the trail move types (1 ribbons, 2 textured lines, 3 plain lines) ----

uEffect2D::TrailView uEffect2D::trailView(Generator* g, Particle* p) const {
    // Gathers pointers to the fields that the three trail structs keep at different places, so
    // birthTrail and updateTrail can share one body. The pointers lead into the particle itself,
    // and writing through them changes it.
    TrailView v{};
    switch (g->mCode[1]) {
    case 1: {
        auto* r = reinterpret_cast<Ribbon*>(p);
        v = {&r->mScale, &r->mScaleChange, r->mPass, &r->mPos[0][0], r->mIntensity, &r->mIntensitySeed, r->mColor,
             &r->mHeadDrawn, &r->mTailDrawn, &r->mHeadSeed, &r->mTailSeed, &r->mTrack, &r->mAnimSeed, r->mFrame};
        break;
    }
    case 2: {
        auto* r = reinterpret_cast<Line*>(p);
        v = {&r->mScale, &r->mScaleChange, r->mPass, &r->mPos[0][0], r->mIntensity, &r->mIntensitySeed, r->mColor,
             &r->mHeadDrawn, &r->mTailDrawn, &r->mHeadSeed, &r->mTailSeed, &r->mTrack, &r->mAnimSeed, r->mFrame};
        break;
    }
    // Plain lines have no texture, so the track, seed and frame pointers stay null. updateTrail
    // tests mTrack for this, and birthTrail goes by the type.
    default: {
        auto* r = reinterpret_cast<PlainLine*>(p);
        v = {&r->mScale, &r->mScaleChange, r->mPass, &r->mPos[0][0], r->mIntensity, &r->mIntensitySeed, r->mColor,
             &r->mHeadDrawn, &r->mTailDrawn, &r->mHeadSeed, &r->mTailSeed, nullptr, nullptr, nullptr};
        break;
    }
    }
    return v;
}

void uEffect2D::trailShape(uint32_t t, const uint8_t* m, uint32_t* kind, uint32_t* n) {
    *kind = m ? (t == 3 ? m[80] : m[368]) : 0;
    *n = m ? (t == 3 ? m[81] : m[369]) : 0;
}

// The trail area starts with both copies of n points at two floats each, followed by parameters or
// history. With n = 5, copy 1 starts at float 10 and the rest at float 20. Without an area the
// result is null.
float* uEffect2D::trailPoints(Generator* g, Particle* p, uint32_t copy) const {
    uint32_t kind, n;
    trailShape(g->mCode[1], block(g, 1), &kind, &n);
    float* a = area<float>(p, g->mTrailOffset);
    return a ? a + 2 * n * (copy & 1) : nullptr;
}

namespace {

// The parameters after the two copies of a shape or line trail's points.
struct E2pShapeParams {
    float mScale[2], mChange[2];   // or the scale curve's seeds
    float mRot, mRotSpeed;         // or the rotation curve's seed
};
struct E2pLineParams {
    float mLength, mChange;   // or the length curve's seed
    float mRot, mRotSpeed;    // or the rotation curve's seed
};

// Gives access to what follows the two point copies at float 4 * n. For n = 5 a shape trail needs
// 20 + 6 floats and a line trail 20 + 4, while a history trail keeps 2 * n more floats there and
// needs 30.
template <class T>
T* e2pParams(float* area, uint32_t n) {
    return reinterpret_cast<T*>(area + 4 * n);
}

} // namespace

// Builds a 2x2 matrix for row vectors: m[0], m[1] is where the x axis goes and m[2], m[3] where
// the y axis goes. The particle's own angle is applied first, then the turn onto the direction if
// flag 8 is set.
void uEffect2D::getOrientationMatrix(float angle, const float* dir, uint32_t flags, float* m) {
    const float c = std::cos(angle), s = std::sin(angle);
    m[0] = c, m[1] = s, m[2] = -s, m[3] = c;
    if (!(flags & 8) || !dir) return;
    // The shortest turn of the x axis onto the direction, about the screen normal.
    const float dot = dir[0];
    float q[2][2];
    // For a direction almost opposite to x, r below approaches 0 and the division would fail. A
    // half turn is used instead.
    if (dot < -0.999f) {
        q[0][0] = -1.0f, q[0][1] = 0.0f, q[1][0] = 0.0f, q[1][1] = -1.0f;
    } else {
        // w and z are the cosine and sine of half the angle. For dir = (0, 1) both are about
        // 0.707, so q maps x to (0, 1). A zero direction gives z = 0 and thus no turn.
        const float r = std::sqrt(2.0f * (dot + 1.0f));
        const float w = r / 2.0f, z = dir[1] / r;
        q[0][0] = 1.0f - 2.0f * z * z, q[0][1] = 2.0f * w * z;
        q[1][0] = -2.0f * w * z, q[1][1] = 1.0f - 2.0f * z * z;
    }
    // The old values are copied because the product is written back into m.
    const float a[4] = {m[0], m[1], m[2], m[3]};
    m[0] = a[0] * q[0][0] + a[1] * q[1][0], m[1] = a[0] * q[0][1] + a[1] * q[1][1];
    m[2] = a[2] * q[0][0] + a[3] * q[1][0], m[3] = a[2] * q[0][1] + a[3] * q[1][1];
}

void uEffect2D::birthHistoryTrail(Generator* g, Particle* p, uint32_t n) {
    float* a = area<float>(p, g->mTrailOffset);
    if (!a) return;
    const float* pos = positionOf(g, p, p->cur());
    // Both copies of the relative points start at 0 and the whole history at the birth position,
    // so the trail begins as a single point and stretches as the particle moves.
    std::fill(a, a + 4 * n, 0.0f);
    for (uint32_t i = 0; i < n; ++i) a[4 * n + 2 * i] = pos[0], a[4 * n + 2 * i + 1] = pos[1];
}

void uEffect2D::stepHistoryTrail(Generator* g, Particle* p, uint32_t n) {
    float* a = area<float>(p, g->mTrailOffset);
    // The test for n = 0 also protects the size below, where n - 1 would wrap round.
    if (!a || !n) return;
    float* absolute = a + 4 * n;
    const float* pos = positionOf(g, p, p->cur());
    // Shifts the history by one point, dropping the oldest. The ranges overlap, so it has to be
    // memmove.
    std::memmove(absolute + 2, absolute, sizeof(float) * 2 * (n - 1));
    absolute[0] = pos[0], absolute[1] = pos[1];
    float* rel = a + 2 * n * p->cur();
    // Points are stored relative to the particle, with the newest at 0. With n = 3 and x going 10,
    // 12, 15, the points are 0, -3 and -5.
    for (uint32_t i = 0; i < n; ++i) rel[2 * i] = absolute[2 * i] - pos[0], rel[2 * i + 1] = absolute[2 * i + 1] - pos[1];
}

void uEffect2D::buildShapeTrailPoints(Generator* g, Particle* p, uint32_t n, const uint8_t* trail, const float* dir,
                                      uint32_t flags, float* out) {
    auto* k = e2pParams<E2pShapeParams>(area<float>(p, g->mTrailOffset), n);
    float m[4];
    getOrientationMatrix(k->mRot, dir, flags, m);
    // The uniform scale is read from the particle, so stepScale or the scale part of birthTrail
    // must have run before.
    const float s = *trailView(g, p).mScale;
    for (uint32_t i = 0; i < n; ++i) {
        // The outline is a table of point pairs from byte 64 of the trail block. The size is
        // applied before the rotation, so it stretches the shape along its own axes.
        const float x = e2pAt<float>(trail, 64 + 8 * i) * (k->mScale[0] * s);
        const float y = e2pAt<float>(trail, 68 + 8 * i) * (k->mScale[1] * s);
        out[2 * i] = x * m[0] + y * m[2], out[2 * i + 1] = x * m[1] + y * m[3];
    }
}

void uEffect2D::buildLineTrailPoints(Generator* g, Particle* p, uint32_t n, const float* dir, uint32_t flags,
                                     float* out) {
    auto* k = e2pParams<E2pLineParams>(area<float>(p, g->mTrailOffset), n);
    float m[4];
    getOrientationMatrix(k->mRot, dir, flags, m);
    // One point has no spacing (it would divide by 0).
    const float spacing = n > 1 ? *trailView(g, p).mScale * k->mLength / float(n - 1) : 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        // The line starts at the particle and ends at scale times length. With 5 points, scale 2
        // and length 6 the spacing is 3 and the last point lies at 12. It runs along the x axis,
        // so the second matrix row plays no part.
        const float x = float(i) * spacing;
        out[2 * i] = x * m[0], out[2 * i + 1] = x * m[1];
    }
}

namespace {

// Rotation of a shape or line trail: curve (flag 0x400000) or speed (0x40).
void e2pStepTrailRotation(uEffect2D* u, uEffect2D::Generator* g, uEffect2D::Particle* p, const uint8_t* move,
                          const uint8_t* trail, uint32_t curveAt, uint32_t factorAt, float* rot, float* speed) {
    if (p->mFlags & 0x400000) {
        // The offset is stored in the trail block but counts from the start of the move block.
        // With this flag, speed holds the seed of the curve.
        const uint8_t* c = move + e2pAt<uint32_t>(trail, curveAt);
        *rot = cEffectCurve::evalFloat(c, u->getCurveTime(c, g, p), *speed);
    } else if (p->mFlags & 0x40) {
        *rot += *speed;
        *speed *= e2pAt<float>(trail, factorAt);
    }
}

} // namespace

void uEffect2D::stepShapeTrail(Generator* g, Particle* p, uint32_t n, const uint8_t* trail, const float* dir,
                               uint32_t flags) {
    const uint8_t* move = block(g, 1);
    auto* k = e2pParams<E2pShapeParams>(area<float>(p, g->mTrailOffset), n);
    if (p->mFlags & 0x200000) {
        const uint8_t* c = move + e2pAt<uint32_t>(trail, 56);
        vector2 v;
        cEffectCurve::evalVector2(&v, c, getCurveTime(c, g, p), k->mChange);
        k->mScale[0] = v.x, k->mScale[1] = v.y;
    } else if (p->mFlags & 0x20) {
        // Unlike the length of a line trail, a size that falls to 0 or below does not end the
        // particle.
        k->mScale[0] += k->mChange[0], k->mScale[1] += k->mChange[1];
    }
    e2pStepTrailRotation(this, g, p, move, trail, 60, 48, &k->mRot, &k->mRotSpeed);
    // Size and rotation must be up to date before this, as the points are rebuilt from them into
    // the current copy.
    buildShapeTrailPoints(g, p, n, trail, dir, flags, trailPoints(g, p, p->cur()));
}

bool uEffect2D::stepLineTrail(Generator* g, Particle* p, uint32_t n, const uint8_t* trail, const float* dir,
                              uint32_t flags) {
    const uint8_t* move = block(g, 1);
    auto* k = e2pParams<E2pLineParams>(area<float>(p, g->mTrailOffset), n);
    // An animated length is taken as the curve gives it; only the additive branch below can end
    // the particle.
    if (p->mFlags & 0x800000) {
        const uint8_t* c = move + e2pAt<uint32_t>(trail, 44);
        k->mLength = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), k->mChange);
    } else if (p->mFlags & 0x80) {
        k->mLength += k->mChange;
        if (k->mLength <= 0.0f) {
            p->mAge &= 0x7FFFFFFF;
            return false;
        }
    }
    e2pStepTrailRotation(this, g, p, move, trail, 40, 32, &k->mRot, &k->mRotSpeed);
    buildLineTrailPoints(g, p, n, dir, flags, trailPoints(g, p, p->cur()));
    return true;
}

// Sets up ribbons, textured lines and plain lines through one TrailView. The scale must be ready
// before the ribbon widths and trail points, as both are multiplied by it.
void uEffect2D::birthTrail(Generator* g, Particle* p, float v, const float* d, uint32_t shapeFlag) {
    const uint8_t* m = block(g, 1);
    const uint32_t type = g->mCode[1];
    TrailView t = trailView(g, p);
    auto pair = [&](const uint8_t* b, uint32_t at) {
        return e2pAt<float>(b, at) + randomFloat() * e2pAt<float>(b, at + 4);
    };
    uint16_t tex = 0;
    if (type != 3) {
        tex = randomTextureFlags(m);
        tex = startAnimationTrack(g, p, t.mTrack, t.mAnimSeed, t.mFrame, tex);
    }
    writePassWords(g, t.mPass, tex);
    birthIntensity(g, p, t.mIntensity, t.mIntensitySeed);
    // Head and tail colours: unfaded kept, faded into both copies.
    const uint8_t code = g->mCode[2];
    *t.mHeadDrawn = pickColor(g, p, 68, 32, t.mHeadSeed, 0x20000);
    const uint32_t head = e2pFadeColour(*t.mHeadDrawn, code, v);
    // With a tail mode of 0 the tail takes the head's colour, and no tail curve is read nor random
    // number drawn.
    const uint32_t tailMode = m[tailModeAt(type)] & 15;
    if (!tailMode) {
        *t.mTailDrawn = *t.mHeadDrawn;
    } else {
        // The three types keep the tail's curve offset and colours at different places.
        // updateTrail must use the same curve offsets.
        const uint32_t curveAt = type == 1 ? 416 : type == 2 ? 372 : 84, colourAt = type == 3 ? 88 : 376;
        *t.mTailDrawn = pickColor(g, p, curveAt, colourAt, t.mTailSeed, 0x40000);
    }
    const uint32_t tail = e2pFadeColour(*t.mTailDrawn, code, v);
    t.mColor[0] = t.mColor[1] = {head, tail};
    // Scale.
    bool animatedScale = false;
    if (const uint8_t* c = e2pCurve(m, 72)) {
        const float seed = randomFloat();
        *t.mScale = std::max(0.0f, cEffectCurve::evalFloat(c, getCurveTime(c, g, p), seed));
        if (e2pAnimated(c)) p->mFlags |= 0x100000, *t.mScaleChange = seed, animatedScale = true;
    } else {
        *t.mScale = pair(m, 48);
    }
    // A trail whose scale curve is read only at birth still gets a per-step change, whereas
    // birthSprite gives it none.
    if (!animatedScale) {
        *t.mScaleChange = pair(m, 56);
        if (*t.mScaleChange != 0.0f) p->mFlags |= 0x10;
    }
    // Ribbon widths.
    if (type == 1) {
        auto* r = reinterpret_cast<Ribbon*>(p);
        // Shared by both ribbon ends. The change is either the seed of an animated curve or the
        // growth per step, as for the scale.
        auto width = [&](uint32_t curveAt, uint32_t baseAt, uint32_t curveFlag, uint32_t changeFlag, float* base,
                         float* change) {
            bool animated = false;
            if (const uint8_t* c = e2pCurve(m, curveAt)) {
                const float seed = randomFloat();
                *base = std::max(0.0f, cEffectCurve::evalFloat(c, getCurveTime(c, g, p), seed));
                if (e2pAnimated(c)) p->mFlags |= curveFlag, *change = seed, animated = true;
            } else {
                *base = pair(m, baseAt);
            }
            if (!animated) {
                *change = pair(m, baseAt + 8);
                if (*change != 0.0f) p->mFlags |= changeFlag;
            }
        };
        // The high bits of mFlags are reused by type: 0x40000000 means a head width curve here but
        // a scale vector curve for models. Test them only once the move type is known.
        width(420, 384, 0x40000000, 0x1000, &r->mHeadBase, &r->mHeadChange);
        r->mHeadWidth[0] = r->mHeadWidth[1] = r->mHeadBase * r->mScale;
        if (m[374] & 15) {
            width(424, 400, 0x80000000u, 0x2000, &r->mTailBase, &r->mTailChange);
        } else {
            r->mTailBase = r->mHeadBase, r->mTailChange = r->mHeadChange;
        }
        r->mTailWidth[0] = r->mTailWidth[1] = r->mTailBase * r->mScale;
    }
    // The trail's start.
    uint32_t kind, n;
    trailShape(type, m, &kind, &n);
    const uint8_t* trail = m + trailBlockAt(type);
    float* a = area<float>(p, g->mTrailOffset);
    if (a && n) {
        // Shared by the shape and line trails, which keep these fields at different offsets. An
        // animated curve returns early, so that its seed in speed is neither overwritten nor given
        // a random sign.
        auto rotation = [&](uint32_t curveAt, uint32_t rotAt, uint32_t speedAt, uint32_t signAt, float* rot,
                            float* speed) {
            const uint32_t off = e2pAt<uint32_t>(trail, curveAt);
            if (off) {
                const uint8_t* c = m + off;
                const float seed = randomFloat();
                *rot = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), seed);
                if (e2pAnimated(c)) {
                    p->mFlags |= 0x400000, *speed = seed;
                    return;
                }
            } else {
                *rot = pair(trail, rotAt);
            }
            *speed = pair(trail, speedAt);
            if (*speed != 0.0f) {
                p->mFlags |= 0x40;
                if (e2pAt<uint32_t>(trail, signAt) && (randomWord() & 1)) *speed = -*speed;
            }
        };
        // The low four bits select the form: 1 is a fixed outline, 2 a straight line, and any
        // other value a trail of past positions.
        if ((kind & 15) == 1) {
            auto* k = e2pParams<E2pShapeParams>(a, n);
            bool animated = false;
            if (const uint32_t off = e2pAt<uint32_t>(trail, 56)) {
                const uint8_t* c = m + off;
                float seeds[2];
                // The y seed is drawn before the x seed, and the pairs below keep that order.
                // Swapping the lines would change which random number each axis receives.
                seeds[1] = randomFloat(), seeds[0] = randomFloat();
                vector2 s;
                cEffectCurve::evalVector2(&s, c, getCurveTime(c, g, p), seeds);
                k->mScale[0] = std::max(0.0f, s.x), k->mScale[1] = std::max(0.0f, s.y);
                if (e2pAnimated(c)) p->mFlags |= 0x200000, k->mChange[0] = seeds[0], k->mChange[1] = seeds[1], animated = true;
            } else {
                k->mScale[1] = pair(trail, 16);
                k->mScale[0] = pair(trail, 0);
            }
            if (!animated) {
                k->mChange[1] = pair(trail, 24);
                k->mChange[0] = pair(trail, 8);
                if (k->mChange[0] != 0.0f || k->mChange[1] != 0.0f) p->mFlags |= 0x20;
            }
            rotation(60, 32, 40, 52, &k->mRot, &k->mRotSpeed);
            // Builds into copy 0 and then duplicates it, so that both copies agree before the
            // first step.
            buildShapeTrailPoints(g, p, n, trail, d, shapeFlag, a);
            std::memcpy(a + 2 * n, a, sizeof(float) * 2 * n);
        } else if ((kind & 15) == 2) {
            auto* k = e2pParams<E2pLineParams>(a, n);
            bool animated = false;
            if (const uint32_t off = e2pAt<uint32_t>(trail, 44)) {
                const uint8_t* c = m + off;
                const float seed = randomFloat();
                k->mLength = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), seed);
                if (e2pAnimated(c)) p->mFlags |= 0x800000, k->mChange = seed, animated = true;
            } else {
                k->mLength = pair(trail, 16);
            }
            if (!animated) {
                k->mChange = pair(trail, 24);
                if (k->mChange != 0.0f) p->mFlags |= 0x80;
            }
            rotation(40, 0, 8, 36, &k->mRot, &k->mRotSpeed);
            buildLineTrailPoints(g, p, n, d, shapeFlag, a);
            std::memcpy(a + 2 * n, a, sizeof(float) * 2 * n);
        } else {
            birthHistoryTrail(g, p, n);
        }
    }
    const uint32_t c = p->cur();
    if (g->mMode & 0xF0) {
        // Two colours are passed, head and tail. Here the hook works on the current copy, and the
        // other one is overwritten with its result.
        particleHook(g, &t.mColor[c].mHead, 2, &t.mIntensity[c], t.mPos + 2 * c);
        t.mColor[c ^ 1] = t.mColor[c];
        t.mIntensity[c ^ 1] = t.mIntensity[c];
    }
}

// Steps the parts in the order they depend on each other: the scale before the widths and points,
// and the trail last. A false result can come from the animation, the scale, a ribbon width or the
// length of a line.
bool uEffect2D::updateTrail(Generator* g, Particle* p, uint32_t fadeFlags, float v, const float* dir) {
    const uint8_t* m = block(g, 1);
    const uint32_t type = g->mCode[1];
    const uint32_t cur = p->cur();
    TrailView t = trailView(g, p);
    // Animation (types 1 and 2).
    if (t.mTrack && !stepAnimation(g, p, t.mTrack, *t.mAnimSeed, t.mFrame)) return false;
    stepIntensity(g, p, t.mIntensity, *t.mIntensitySeed);
    // Colours.
    const uint32_t head = stepColour(g, p, 68, 0x20000, t.mHeadDrawn, *t.mHeadSeed, fadeFlags, v);
    const uint32_t tail = stepColour(g, p, type == 1 ? 416 : type == 2 ? 372 : 84, 0x40000, t.mTailDrawn,
                                     *t.mTailSeed, fadeFlags, v);
    // When the tail has no colour of its own, the head's colour of this step is used, so a change
    // of the head shows on both ends.
    t.mColor[cur] = {head, (m[tailModeAt(type)] & 15) ? tail : head};
    if (!stepScale(g, p, t.mScale, t.mScaleChange, false)) return false;
    // Ribbon widths: only below 0 kills.
    if (type == 1) {
        auto* r = reinterpret_cast<Ribbon*>(p);
        // The change is passed by value: it is the seed under curveFlag and the growth under
        // changeFlag. A width of exactly 0 survives, so a ribbon may end in a point.
        auto width = [&](uint32_t curveFlag, uint32_t curveAt, uint32_t changeFlag, float* base, float change) {
            if (p->mFlags & curveFlag) {
                const uint8_t* c = m + e2pAt<uint32_t>(m, curveAt);
                *base = cEffectCurve::evalFloat(c, getCurveTime(c, g, p), change);
                return *base >= 0.0f;
            }
            if (p->mFlags & changeFlag) {
                *base += change;
                return *base >= 0.0f;
            }
            return true;
        };
        if (!width(0x40000000, 420, 0x1000, &r->mHeadBase, r->mHeadChange)) return false;
        r->mHeadWidth[cur] = r->mHeadBase * r->mScale;
        if (!width(0x80000000u, 424, 0x2000, &r->mTailBase, r->mTailChange)) return false;
        r->mTailWidth[cur] = r->mTailBase * r->mScale;
    }
    // The trail.
    uint32_t kind, n;
    trailShape(type, m, &kind, &n);
    if (n && g->mTrailOffset) {
        const uint8_t* trail = m + trailBlockAt(type);
        if ((kind & 15) == 1) stepShapeTrail(g, p, n, trail, dir, fadeFlags);
        else if ((kind & 15) == 2) {
            if (!stepLineTrail(g, p, n, trail, dir, fadeFlags)) return false;
        } else {
            stepHistoryTrail(g, p, n);
        }
    }
    if (g->mMode & 0xF0) particleHook(g, &t.mColor[cur].mHead, 2, &t.mIntensity[cur], t.mPos + 2 * cur);
    return true;
}

// ---- model particles (move type 4) ----

uint32_t uEffect2D::primitiveCount(const Generator* g) const {
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    const auto* model = res ? static_cast<const rModel*>(res->mpAnimOrModel) : nullptr;
    // Without a resource or model the count is 0, which stepPrimitiveAnimation tests before it
    // divides.
    return model ? model->getPrimitiveCount() : 0;
}

uint32_t uEffect2D::primitiveOf(const Generator* g, uint32_t id) const {
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    const auto* model = res ? static_cast<const rModel*>(res->mpAnimOrModel) : nullptr;
    if (!model) return kNoPrimitive;
    // The lookup answers 0 for no match as well: the match is checked here.
    const uint32_t i = model->findPrimitive(id);
    const ModelPrimitive* prim = model->getPrimitive(i);
    return prim && prim->getPartId() == id ? i : kNoPrimitive;
}

void uEffect2D::birthTextureScroll(Generator* g, Model* p, const uint8_t* sb) {
    const uint8_t* m = block(g, 1);
    // The model keeps the offset of its scroll area in itself, and stepTextureScroll finds the
    // area through it. Models use the generator's mTrailOffset for this purpose.
    p->mScrollOffset = g->mTrailOffset;
    auto* a = area<ScrollArea>(&p->h, g->mTrailOffset);
    if (!a) return;
    for (uint32_t k = 0; k < 2; ++k) {
        // The two axes have interleaved fields: for k = 1 the value is at 8, the speed at 24, the
        // curve offset at 36 and the accumulate flag at 44.
        const uint32_t valueAt = 8 * k, speedAt = 16 + 8 * k, curveAt = 32 + 4 * k, flagAt = 40 + 4 * k;
        const uint32_t curveFlag = k ? 0x20000000u : 0x10000000u, speedFlag = k ? 0x200u : 0x100u;
        auto pair = [&](uint32_t at) { return e2pAt<float>(sb, at) + randomFloat() * e2pAt<float>(sb, at + 4); };
        const bool accumulates = e2pAt<uint32_t>(sb, flagAt) != 0;
        float value;
        bool speed = true;
        if (const uint32_t off = e2pAt<uint32_t>(sb, curveAt)) {
            const uint8_t* c = m + off;
            const float seed = randomFloat();
            value = cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), seed);
            if (e2pAnimated(c)) {
                // mSpeed now holds the curve's seed, so the speed pair must not be drawn over it.
                p->h.mFlags |= curveFlag, a->mSpeed[k] = seed, speed = false;
            }
            // An accumulating curve supplies an increment, not a position, so the start value
            // comes from the pair instead.
            if (accumulates) value = pair(valueAt);
        } else {
            value = pair(valueAt);
        }
        if (speed) {
            a->mSpeed[k] = pair(speedAt);
            if (a->mSpeed[k] != 0.0f) p->h.mFlags |= speedFlag;
        }
        a->mUV[0][k] = a->mUV[1][k] = value;
    }
}

// Fills both copies of the model's attributes. As with sprites, the rate and change fields hold
// seeds when their curve is animated.
void uEffect2D::birthModel(Generator* g, Model* p, float v) {
    const uint8_t* m = block(g, 1);
    auto pair = [&](uint32_t at) { return e2pAt<float>(m, at) + randomFloat() * e2pAt<float>(m, at + 4); };
    auto pair16 = [&](uint32_t at) {
        const uint16_t pr[2] = {e2pAt<uint16_t>(m, at), e2pAt<uint16_t>(m, at + 2)};
        return pickRandomInRange(pr, randomWord());
    };
    const bool animates = (e2pAt<uint16_t>(m, 242) & 1) != 0;
    // Primitive.
    if (const uint8_t* c = e2pCurve(m, 76)) {
        const float seed = randomFloat();
        const bool animated = e2pAnimated(c);
        // The same bit as for sprites: set, the curve gives the rate and the start id comes from
        // the pair; clear, the curve gives the id, limited to 0 up to the field at 248.
        if (m[26] & 1) {
            p->mPrimId = float(pair16(252));
            if (animated) p->mPrimRate = seed, p->h.mFlags |= 0x80000;
            else p->mPrimRate = std::max(0.0f, cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), seed));
        } else {
            p->mPrimId = std::clamp(cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), seed), 0.0f,
                                    std::max(0.0f, e2pAt<float>(m, 248)));
            if (animated) p->mPrimRate = seed, p->h.mFlags |= 0x80000;
            else p->mPrimRate = animates ? e2pAt<float>(m, 244) : 0.0f;
        }
    } else {
        p->mPrimId = float(pair16(252));
        p->mPrimRate = e2pAt<float>(m, 244);
    }
    // Bit 2 means the animation runs, and bit 1 marks the birth step. The first call of
    // stepPrimitiveAnimation just clears bit 1, so the birth primitive is not skipped before it
    // has been shown.
    if (animates) p->h.mFlags |= 3;
    // The id is looked up by its whole part. If the model has no such part the index is
    // kNoPrimitive.
    p->mPrimIndex = primitiveOf(g, uint32_t(effectTruncate(p->mPrimId)));
    // Pass words, intensity, colour.
    writePassWords(g, p->mPass, 0);
    birthIntensity(g, &p->h, p->mIntensity, &p->mIntensitySeed);
    p->mColorDrawn = pickColor(g, &p->h, 68, 32, &p->mColorSeed, 0x20000);
    p->mColor[0] = p->mColor[1] = e2pFadeColour(p->mColorDrawn, g->mCode[2], v);
    // Uniform scale.
    if (const uint8_t* c = e2pCurve(m, 72)) {
        const float seed = randomFloat();
        p->mScale = std::max(0.0f, cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), seed));
        if (e2pAnimated(c)) p->h.mFlags |= 0x100000, p->mScaleChange = seed;
    } else {
        p->mScale = pair(48);
        p->mScaleChange = pair(56);
        if (p->mScaleChange != 0.0f) p->h.mFlags |= 0x10;
    }
    // Scale vector.
    float sv[3];
    if (const uint8_t* c = e2pCurve(m, 268)) {
        float seeds[3];
        for (float& s : seeds) s = randomFloat();
        vector3 r;
        cEffectCurve::evalVector3(&r, c, getCurveTime(c, g, &p->h), seeds);
        sv[0] = r.x, sv[1] = r.y, sv[2] = r.z;
        if (e2pAnimated(c)) {
            p->h.mFlags |= 0x40000000;
            std::memcpy(p->mScaleVecChange, seeds, sizeof seeds);
        } else {
            // A curve read only at birth still gets per-step changes, since updateModel adds them
            // whenever the curve flag is clear.
            for (uint32_t k = 0; k < 3; ++k) p->mScaleVecChange[k] = pair(168 + 8 * k);
        }
    } else {
        for (uint32_t k = 0; k < 3; ++k) sv[k] = pair(144 + 8 * k);
        for (uint32_t k = 0; k < 3; ++k) p->mScaleVecChange[k] = pair(168 + 8 * k);
    }
    // The fourth component carries the uniform scale next to the three axis scales; updateModel
    // refreshes it in every step.
    for (auto& copy : p->mScaleVec) copy[0] = sv[0], copy[1] = sv[1], copy[2] = sv[2], copy[3] = p->mScale;
    // Angles.
    float an[3];
    const uint16_t rf = e2pAt<uint16_t>(m, 240);
    bool animatedAngles = false;
    if (const uint8_t* c = e2pCurve(m, 264)) {
        float seeds[3];
        for (float& s : seeds) s = randomFloat();
        vector3 r;
        cEffectCurve::evalVector3(&r, c, getCurveTime(c, g, &p->h), seeds);
        an[0] = r.x, an[1] = r.y, an[2] = r.z;
        if (e2pAnimated(c)) {
            p->h.mFlags |= 0x80000000u, animatedAngles = true;
            std::memcpy(p->mAngleChange, seeds, sizeof seeds);
        }
    } else {
        for (uint32_t k = 0; k < 3; ++k) an[k] = pair(192 + 8 * k);
    }
    if (!animatedAngles && (rf & 0x20)) {
        // One random sign is shared by the three axes, so a particle turns either as described or
        // exactly backwards.
        const float sign = ((rf & 0x40) && (randomWord() & 1)) ? -1.0f : 1.0f;
        for (uint32_t k = 0; k < 3; ++k) p->mAngleChange[k] = sign * pair(216 + 8 * k);
        p->h.mFlags |= 0x1000;
    }
    for (auto& copy : p->mAngle) copy[0] = an[0], copy[1] = an[1], copy[2] = an[2], copy[3] = 0.0f;
    if (const uint8_t* sb = e2pCurve(m, 280)) birthTextureScroll(g, p, sb);
    p->mModelValue = e2pAt<float>(m, 260);
    if (g->mMode & 0xF0) {
        particleHook(g, &p->mColor[0], 1, &p->mIntensity[0], p->mPos[0]);
        p->mColor[1] = p->mColor[0];
        p->mIntensity[1] = p->mIntensity[0];
    }
}

// Advances the shown primitive and returns false when an animation that is meant to end the
// particle has run through. Of the mode bits, 1 enables it, 2 loops, 4 plays backwards and 8 ends
// the particle; with neither 2 nor 8 it stops at the limit.
bool uEffect2D::stepPrimitiveAnimation(Generator* g, Model* p) {
    const uint8_t* m = block(g, 1);
    const uint16_t mode = e2pAt<uint16_t>(m, 242);
    uint32_t& f = p->h.mFlags;
    if ((f & 3) == 3) {
        f &= ~1u;
        return true;
    }
    if (f & 2) {
        float rate = p->mPrimRate;
        if (f & 0x80000) {
            const uint8_t* c = m + e2pAt<uint32_t>(m, 76);
            rate = std::max(0.0f, cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), p->mPrimRate));
        }
        if (!(mode & 1)) return true;
        // Without primitives there is nothing to animate (no division by 0).
        const uint32_t n = primitiveCount(g);
        if (!n) return true;
        const float nf = float(n);
        float pos = p->mPrimId;
        uint32_t number;
        if (!(mode & 4)) {
            pos += rate;
            // With n = 4, a position of 3.5 and a rate of 1 reach 4.5: looping gives 0.5, while
            // stopping stays at 3 and clears the running bit.
            if (pos >= nf) {
                if (mode & 2) pos = std::fmod(pos, nf);   // a rate above n loops on
                else if (mode & 8) return false;
                else pos = nf - 1.0f, f &= ~2u;
            }
            number = uint32_t(effectTruncate(pos));
        } else {
            pos -= rate;
            if (pos < 0.0f) {
                if (mode & 2) {
                    // fmod keeps the sign of its input, so n is added: -0.5 with n = 4 becomes
                    // 3.5. An exact multiple such as -4 would give 4, which the next line brings
                    // back to 0.
                    pos = std::fmod(pos, nf) + nf;
                    if (pos >= nf) pos -= nf;
                } else if (mode & 8) {
                    return false;
                } else {
                    pos = 0.0f, f &= ~2u;
                }
            }
            const int32_t i = effectTruncate(pos);
            // Backwards, a fraction above 0.1 rounds up, so 2.5 shows primitive 3 and 2.05 shows
            // 2. With n = 4, 3.5 would give 4, which is out of range and becomes 0.
            number = uint32_t(i) + (pos - float(i) > 0.1f ? 1u : 0u);
            if (number > n - 1) number = 0;
        }
        p->mPrimId = pos;
        // The number is treated as a part id and looked up again, because ids need not match
        // positions in the model.
        p->mPrimIndex = primitiveOf(g, number);
    } else if (f & 0x80000) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 76);
        const float pos = std::clamp(cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), p->mPrimRate), 0.0f,
                                     std::max(0.0f, e2pAt<float>(m, 248)));
        p->mPrimId = pos;
        p->mPrimIndex = primitiveOf(g, uint32_t(effectTruncate(pos)));
    }
    return true;
}

void uEffect2D::stepTextureScroll(Generator* g, Model* p, const uint8_t* sb) {
    const uint8_t* m = block(g, 1);
    auto* a = area<ScrollArea>(&p->h, p->mScrollOffset);
    if (!a) return;
    const uint32_t cur = p->h.cur(), prev = p->h.prev();
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t curveFlag = k ? 0x20000000u : 0x10000000u, speedFlag = k ? 0x200u : 0x100u;
        bool accumulated = false;
        // The previous value is carried over first, so an axis with neither curve nor speed keeps
        // its place in the copy being written.
        a->mUV[cur][k] = a->mUV[prev][k];
        if (p->h.mFlags & curveFlag) {
            const uint8_t* c = m + e2pAt<uint32_t>(sb, 32 + 4 * k);
            const float value = cEffectCurve::evalFloat(c, getCurveTime(c, g, &p->h), a->mSpeed[k]);
            accumulated = e2pAt<uint32_t>(sb, 40 + 4 * k) != 0;
            // Depending on the flag in the block, the curve value is added to the previous offset
            // or replaces it. Only sums can grow without limit, so only they are wrapped below.
            a->mUV[cur][k] = accumulated ? a->mUV[prev][k] + value : value;
        } else if (p->h.mFlags & speedFlag) {
            a->mUV[cur][k] = a->mUV[prev][k] + a->mSpeed[k];
            accumulated = true;
        }
        // Both copies move together, so the draw's interpolation never jumps.
        if (accumulated) {
            // The shift waits until both copies have passed 2: 1.9 and 2.1 stay, while 2.1 and 2.3
            // become 0.1 and 0.3.
            if (a->mUV[0][k] > 2.0f && a->mUV[1][k] > 2.0f) a->mUV[0][k] -= 2.0f, a->mUV[1][k] -= 2.0f;
            else if (a->mUV[0][k] < -2.0f && a->mUV[1][k] < -2.0f) a->mUV[0][k] += 2.0f, a->mUV[1][k] += 2.0f;
        }
    }
}

// Steps the model's attributes into the current copy. The primitive animation and the uniform
// scale can end the particle; the scale vector has no such test.
bool uEffect2D::updateModel(Generator* g, Model* p, uint32_t fadeFlags, float v) {
    const uint8_t* m = block(g, 1);
    const uint32_t cur = p->h.cur(), prev = p->h.prev();
    Particle* h = &p->h;
    if (!stepPrimitiveAnimation(g, p)) return false;
    stepIntensity(g, h, p->mIntensity, p->mIntensitySeed);
    p->mColor[cur] = stepColour(g, h, 68, 0x20000, &p->mColorDrawn, p->mColorSeed, fadeFlags, v);
    if (!stepScale(g, h, &p->mScale, &p->mScaleChange, true)) return false;
    // Scale vector.
    if (h->mFlags & 0x40000000) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 268);
        vector3 r;
        // With this flag mScaleVecChange holds the three seeds drawn at birth.
        cEffectCurve::evalVector3(&r, c, getCurveTime(c, g, h), p->mScaleVecChange);
        p->mScaleVec[cur][0] = r.x, p->mScaleVec[cur][1] = r.y, p->mScaleVec[cur][2] = r.z;
    } else {
        // No flag guards this sum; with changes of 0 it simply carries the previous copy over.
        for (uint32_t k = 0; k < 3; ++k) p->mScaleVec[cur][k] = p->mScaleVec[prev][k] + p->mScaleVecChange[k];
    }
    p->mScaleVec[cur][3] = p->mScale;
    // Angles.
    if (h->mFlags & 0x80000000u) {
        const uint8_t* c = m + e2pAt<uint32_t>(m, 264);
        vector3 r;
        cEffectCurve::evalVector3(&r, c, getCurveTime(c, g, h), p->mAngleChange);
        p->mAngle[cur][0] = r.x, p->mAngle[cur][1] = r.y, p->mAngle[cur][2] = r.z;
    } else if (h->mFlags & 0x1000) {
        const float k276 = e2pAt<float>(m, 276);
        for (uint32_t k = 0; k < 3; ++k) {
            // The change is added first and then multiplied by the factor at 276, so the first
            // step turns by the full amount.
            p->mAngle[cur][k] = p->mAngle[prev][k] + p->mAngleChange[k];
            p->mAngleChange[k] *= k276;
        }
    } else {
        for (uint32_t k = 0; k < 3; ++k) p->mAngle[cur][k] = p->mAngle[prev][k];
    }
    p->mAngle[cur][3] = 0.0f;
    if (const uint8_t* sb = e2pCurve(m, 280)) stepTextureScroll(g, p, sb);
    if (g->mMode & 0xF0) particleHook(g, &p->mColor[cur], 1, &p->mIntensity[cur], p->mPos[cur]);
    return true;
}
