// Move types 1, 3 and 4 (and their twins 12, 13 and 14): two colours, a
// line kind word that chooses the attached object, and for 1 and 12 a
// width and an end width. The births and steps end in the line kind
// dispatch, which makes the attached object's points.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uEffect.h"

#include <cstring>

// The births, the steps and subtypedBlockFits all take the sub-block's start from here, so the
// check covers the place that is later read. Types 4 and 14 use the default.
uint32_t cParticleGenerator::getLineSubBlock() const {
    switch (getMoveType()) {
    case 1: case 12: return 432;
    case 3: case 13: return 384;
    case 19: return 448;
    default: return 96;
    }
}

// Builds one word whatever the block's layout: kind in the low byte, point count in the next,
// variant in the top nibble. subtypedBlockFits takes it apart the same way. extentFlags may be
// null and is written as 0 for types without extents.
uint32_t cParticleGenerator::readSubtypeWord(uint32_t* extentFlags) const {
    const uint32_t t = getMoveType();
    if (t == 1 || t == 12) {
        // The nibbles of w are dealt out separately. For w = 0x321 the 1 goes to bits 24-27 of the
        // word, the 3 to bits 28-31, and the 2 to bits 8-11 of extentFlags, where a non-zero value
        // turns on the second extent.
        const uint32_t w = particle32(372);
        if (extentFlags) *extentFlags = particle8(371) | ((w >> 4) & 0xF) << 8;
        return particle8(368) | particle8(369) << 8 | particle8(370) << 16 | (w & 0xF) << 24 | ((w >> 8) & 0xF) << 28;
    }
    if (extentFlags) *extentFlags = 0;
    // Sprite chains keep no kind variant: the high nibble is always 4.
    if (t == 19) return particle8(416) | particle8(417) << 8 | particle8(419) << 16 | (0x40u + (particle8(418) & 0xF)) << 24;
    return particle32((t == 3 || t == 13) ? 368 : 80);
}

// Gives the stored offset of colour B's curve, 0 meaning none. Some types store it in 16 bits and
// others in 32. Birth, step and block check share this lookup, so they cannot disagree about the
// place.
uint32_t cParticleGenerator::colorBCurveOffset() const {
    const uint32_t t = getMoveType();
    if (t == 15) return particle16(376);
    if (t == 6) return particle32(584);
    if (t == 19) return particle32(420);
    return (t == 1 || t == 12) ? particle32(416) : particle16((t == 3 || t == 13) ? 374 : 86);
}

// Colour B's curve and pair by move type; mix mode is colour A's.
uint32_t cParticleGenerator::initBaseColorB(ParticleHeader* p, uint16_t& seed) {
    const uint32_t t = getMoveType();
    const uint32_t curveAt = colorBCurveOffset();
    const uint32_t pairAt = (t == 4 || t == 14) ? 88 : t == 15 ? 388 : t == 6 ? 380 : t == 19 ? 424 : 376;
    // The seed stays 0 when the colour comes from the pair instead of a curve.
    seed = 0;
    if (const uint8_t* curve = particleCurve(curveAt)) {
        const uint32_t s = effectRandomIntB();
        // Gives a weight from 0 to 256 with both ends possible: the low byte if it is not zero,
        // else bit 8 alone. 0x1234 gives 0x34, 0x1100 gives 256 and 0x1200 gives 0.
        const uint32_t pick = (s & 0xFF) ? (s & 0xFF) : (s & 0x100);
        const uint32_t h = cEffectCurve::header(curve);
        // The header's top bit marks a curve read only at birth. Without 0x40000 updateBaseColorB
        // hands the birth colour back unchanged.
        if (!(h & 0x80000000u)) p->mFlags2 |= 0x40000;
        // Kept so that every later evaluation uses the same weight; a new one each step would make
        // the colour flicker.
        seed = uint16_t(pick);
        return effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                       getCurveTime(curve, p), pick);
    }
    // The pair is two 32-bit colours side by side, and byte 64 is the mode for choosing between
    // them.
    const uint32_t pair[2] = {particle32(pairAt), particle32(pairAt + 4)};
    return pickColorBetween(pair, particle8(64));
}

// Returns base unchanged unless the birth found a curve that runs on. The header must be split
// exactly as in initBaseColorB, or the colour would jump on the first step.
uint32_t cParticleGenerator::updateBaseColorB(ParticleHeader* p, uint32_t base, uint16_t seed) const {
    if (!(p->mFlags2 & 0x40000)) return base;
    const uint32_t curveAt = colorBCurveOffset();
    if (const uint8_t* curve = particleCurve(curveAt)) {
        const uint32_t h = cEffectCurve::header(curve);
        base = effectcurve::evaluateColorCurveByWeight(h & 0xFF, curve + 4, (h >> 30) & 1, (h >> 27) & 7,
                                                       getCurveTime(curve, p), seed);
    }
    return base;
}

namespace {

// Extent e (0 first, 1 second): curve, base, range, speed base, speed range.
struct ExtentFields {
    // curve is where a 32-bit curve offset is stored; pair and speed are where two floats, base
    // and spread, are stored. curveFlag and speedBit go into mFlags2, and a birth sets at most one
    // of them for an extent.
    uint32_t curve, pair, speed, curveFlag, speedBit;
};
// subtypedBlockFits checks the curve offsets stored at 420 and 424 by number, so a change here has
// to be made there too.
constexpr ExtentFields kExtent[2] = {{420, 384, 392, 0x1000000, 1}, {424, 400, 408, 0x2000000, 2}};

} // namespace

// Works on the plain record for all the sub-typed kinds, so the colour fields must lie at the same
// place in each of them. The births write mSubtype before calling it.
void cParticleGenerator::initSubtypedColors(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    initAlpha(p);
    s->mBaseColor[0] = initBaseColor(p, s->mColorSeed[0]);
    s->mColor[0][0] = s->mColor[1][0] = applyChannelToColor(s->mBaseColor[0], info->mChannel);
    if (s->twoColours()) {
        s->mBaseColor[1] = initBaseColorB(p, s->mColorSeed[1]);
        s->mColor[0][1] = s->mColor[1][1] = applyChannelToColor(s->mBaseColor[1], info->mChannel);
    } else {
        // With one colour the second is a copy of the first, so both slots are always filled.
        s->mBaseColor[1] = s->mBaseColor[0];
        s->mColorSeed[1] = 0;
        s->mColor[0][1] = s->mColor[1][1] = s->mColor[0][0];
    }
}

// Steps 1-2 of the births with a pattern: the track starts still, and runs
// only with an animation.
void cParticleGenerator::initSubtypedPattern(ParticleHeader* p, cFrameCounter& track, float frame[2], float& seed) {
    PatternStart start;
    initPatternStart(p, start);
    if (const rEffectAnim* anim = getPatternAnim()) {
        initPatternTrack0(p, track, anim, start);
        frame[0] = frame[1] = start.mStart;
        seed = start.mSeed;
    } else {
        track = {};
        track.mFlags = uint16_t(start.mFlags);
        track.mFrameCount = 1;
        frame[0] = frame[1] = 0.0f;
        seed = 0.0f;
        // Clearing the flag keeps the steps from advancing a track that has no animation.
        p->mFlags &= ~uint32_t(ParticleHeader::FLAG_PATTERN);
    }
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
}

// Last part of each birth here, after pattern, colours, size and extents. The attached object is
// prepared before the post-move record.
void cParticleGenerator::finishSubtypedBirth(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    prepareSubtypedParticle2(p, getLineSubBlock(), info);
    initPostMoveRecord(p);
    // The owner filters only copy 0, then the result is copied to copy 1, so both start with the
    // same filtered colours and alpha.
    if ((mType & 0xF000000u) && mpOwner) {
        mpOwner->filterParticleColors(this, s->mColor[0], 2, &p->mAlpha[0]);
        s->mColor[1][0] = s->mColor[0][0], s->mColor[1][1] = s->mColor[0][1];
        p->mAlpha[1] = p->mAlpha[0];
    }
}

// The subtype word is read first because it also yields mExtentFlags, which decides whether the
// second extent has values of its own. Size comes before the extents, which are scaled by it.
void cParticleGenerator::initExtentSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<ExtentSubtypedParticle*>(p);
    s->mSubtype = readSubtypeWord(&s->mExtentFlags);
    initSubtypedPattern(p, s->mTrack, s->mFrame, s->mPatternSeed);
    initSubtypedColors(p, info);
    const float size = initSize(p, 0.0f);
    float value[2], speed[2];
    for (uint32_t e = 0; e < 2; ++e) {
        // Without a second extent the first one's value and speed are reused and no random numbers
        // are drawn for it.
        if (e == 1 && !(s->mExtentFlags & 0xF00)) {
            value[1] = value[0], speed[1] = speed[0];
            break;
        }
        const ExtentFields& k = kExtent[e];
        auto pair = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
        if (const uint8_t* curve = particleCurve(particle32(k.curve))) {
            const float seed = effectRandomFloatB();
            value[e] = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
            if (value[e] < 0.0f) value[e] = 0.0f;
            // A curve that runs on keeps its seed in the speed slot, and curveFlag tells the step
            // to read it so. A birth-only curve sets just the starting value and still gets a
            // normal speed.
            if (!cEffectCurve::isBirthOnly(curve)) {
                p->mFlags2 |= k.curveFlag;
                speed[e] = seed;
            } else {
                speed[e] = pair(k.speed);
                if (speed[e] != 0.0f) p->mFlags2 |= k.speedBit;
            }
        } else {
            value[e] = pair(k.pair);
            speed[e] = pair(k.speed);
            if (speed[e] != 0.0f) p->mFlags2 |= k.speedBit;
        }
    }
    // The unscaled values are kept beside the scaled ones because the step adds the speed before
    // scaling.
    s->mExtentValue = value[0], s->mExtentSpeed = speed[0];
    s->mExtent2Value = value[1], s->mExtent2Speed = speed[1];
    // Value 2 at size 3 and effective scale 0.5 gives an extent of 3.
    const float m = size * mEffectiveScale;
    s->mExtent[0] = s->mExtent[1] = value[0] * m;
    s->mExtent2[0] = s->mExtent2[1] = value[1] * m;
    finishSubtypedBirth(p, info);
}

// The same birth without extents, so size is not multiplied into anything in this routine.
void cParticleGenerator::initPatternSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<PatternSubtypedParticle*>(p);
    s->mSubtype = readSubtypeWord(nullptr);
    initSubtypedPattern(p, s->mTrack, s->mFrame, s->mPatternSeed);
    initSubtypedColors(p, info);
    initSize(p, 0.0f);
    finishSubtypedBirth(p, info);
}

// There is no track here; the pattern word is set with no start flags, and the step never asks for
// a frame.
void cParticleGenerator::initPlainSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    s->mSubtype = readSubtypeWord(nullptr);
    setParticlePatternWord(p, particle8(3), 0, mDrawFlags);
    initSubtypedColors(p, info);
    initSize(p, 0.0f);
    finishSubtypedBirth(p, info);
}

// The base colours are stepped without the channel. Flag 0x40 then applies it to the newest copy
// only, from a single reading so both colours get the same value.
void cParticleGenerator::updateSubtypedColors(ParticleHeader* p) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    const uint32_t c = p->newest();
    s->mBaseColor[0] = updateBaseColor(p, s->mBaseColor[0], s->mColorSeed[0]);
    s->mBaseColor[1] = updateBaseColorB(p, s->mBaseColor[1], s->mColorSeed[1]);
    if (p->mFlags & 0x40) {
        const float v = channelValue(p);
        s->mColor[c][0] = applyChannelToColor(s->mBaseColor[0], v);
        s->mColor[c][1] = s->twoColours() ? applyChannelToColor(s->mBaseColor[1], v) : s->mColor[c][0];
    } else {
        s->mColor[c][0] = s->mBaseColor[0];
        s->mColor[c][1] = s->mBaseColor[1];
    }
}

// False from the size step or from the attached object ends the particle. Size is stepped only if
// a size flag is set in mFlags2.
bool cParticleGenerator::updatePlainSubtypedParticle(ParticleHeader* p) {
    updateAlpha(p);
    updateSubtypedColors(p);
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    return prepareSubtypedParticle(p, getLineSubBlock());
}

// Advances the pattern first, so a pattern that ends stops the particle before its colours or size
// are touched.
bool cParticleGenerator::updatePatternSubtypedParticle(ParticleHeader* p) {
    auto* s = static_cast<PatternSubtypedParticle*>(p);
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
        s->mFrame[p->newest()] = s->mTrack.mFrame;
    }
    return updatePlainSubtypedParticle(p);
}

// Steps pattern, alpha, colours and size before the extents, because the extents are scaled by the
// newest size, and prepares the attached object last.
bool cParticleGenerator::updateExtentSubtypedParticle(ParticleHeader* p) {
    auto* s = static_cast<ExtentSubtypedParticle*>(p);
    const uint32_t c = p->newest();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
        s->mFrame[c] = s->mTrack.mFrame;
    }
    updateAlpha(p);
    updateSubtypedColors(p);
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    const float m = p->mSize[c] * mEffectiveScale;
    float* value[2] = {&s->mExtentValue, &s->mExtent2Value};
    float* speed[2] = {&s->mExtentSpeed, &s->mExtent2Speed};
    for (uint32_t e = 0; e < 2; ++e) {
        // The loop has already stepped the first extent, so the second follows its new value in
        // the same step.
        if (e == 1 && !(s->mExtentFlags & 0xF00)) {
            s->mExtent2[c] = s->mExtentValue * m;
            break;
        }
        const ExtentFields& k = kExtent[e];
        if (p->mFlags2 & k.curveFlag) {
            if (const uint8_t* curve = particleCurve(particle32(k.curve))) {
                // The speed slot holds the curve's seed here. Negative results are held at 0 and
                // the particle lives on.
                const float v = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), *speed[e]);
                *value[e] = v < 0.0f ? 0.0f : v;
            }
        } else if (p->mFlags2 & k.speedBit) {
            *value[e] += *speed[e];
            // An extent driven by speed ends the particle at 0 or below: from 0.5 at -0.25 a step
            // it lasts one step and goes on the second.
            if (*value[e] <= 0.0f) return false;
        }
        (e ? s->mExtent2 : s->mExtent)[c] = *value[e] * m;
    }
    return prepareSubtypedParticle(p, getLineSubBlock());
}

// One loop serves all these move types, choosing the step by type. A step that returns false frees
// its particle, and freeParticle supplies the one to go on with.
void cParticleGenerator::moveSubtypedParticles() {
    const uint32_t t = getMoveType();
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        const bool keep = (t == 1 || t == 12)   ? updateExtentSubtypedParticle(p)
                          : (t == 3 || t == 13) ? updatePatternSubtypedParticle(p)
                          : t == 19             ? updateSubtypedParticle(p)
                                                : updatePlainSubtypedParticle(p);
        p = keep ? p->mpNext : freeParticle(p);
    }
    if (!(mType & 0xF000000u) || !mpOwner) return;
    // A second pass, so the owner sees only particles that survived, with their newest colours and
    // alpha.
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* s = static_cast<PlainSubtypedParticle*>(p);
        const uint32_t c = p->newest();
        mpOwner->filterParticleColors(this, s->mColor[c], 2, &p->mAlpha[c]);
    }
}

// The three names share one routine, which tells the types apart itself.
void cParticleGenerator::moveExtentSubtypedParticles() { moveSubtypedParticles(); }
void cParticleGenerator::movePatternSubtypedParticles() { moveSubtypedParticles(); }
void cParticleGenerator::movePlainSubtypedParticles() { moveSubtypedParticles(); }

namespace {

// An offset of 0 means no curve and passes. The header must fit before fitsIn is given the curve,
// and the sum is made in 64 bits so a huge offset cannot wrap round and pass.
bool curveInside(const uint8_t* block, uint32_t bytes, uint32_t offset, uint32_t keySize) {
    if (offset == 0) return true;
    if (uint64_t(offset) + cEffectCurve::kHeaderSize > bytes) return false;
    return cEffectCurve::fitsIn(block + offset, bytes - offset, keySize);
}

// Bytes of the kind's sub-block the routines read.
uint32_t subBlockNeed(uint32_t kind, uint32_t variant, uint32_t n) {
    switch (kind) {
    // The one size that grows with the count: 5 points need 112 + 80 = 192 bytes.
    case 1: return 112 + 16 * n;
    case 2: return 8;
    case 3: return 144;
    case 4: return 80;
    case 5: return variant == 0 || variant == 2 ? 192 : variant == 1 ? 112 : variant == 3 ? 32 : 0;
    case 6: return 176;
    default: return 0;
    }
}

} // namespace

// Checks that the block is long enough for what the sub-typed births and steps read: the
// sub-block, the curves, and the 48 bytes named by the offset at 62. The offsets must match those
// used by the other routines of this class.
bool cParticleGenerator::subtypedBlockFits() const {
    const uint8_t* b = mpParticleBlock;
    const uint32_t bytes = mBlockBytes[1], t = getMoveType();
    // 0x31000503 splits into kind 3, 5 points and variant 3.
    const uint32_t w = readSubtypeWord(nullptr), kind = w & 0xFF, n = (w >> 8) & 0xFF, variant = w >> 28;
    const uint32_t sub = getLineSubBlock();
    // With no points the kind's own fields are not counted.
    uint32_t need = n ? subBlockNeed(kind, variant, n) : 0;
    // The rows of ropes and arcs read the sub-block's wind, flag and envelope fields.
    if (t >= 12 && t <= 14 && variant <= 3 && need < 104) need = 104;
    if (uint64_t(sub) + need > bytes) return false;
    const uint32_t colourB = colorBCurveOffset();
    if (!curveInside(b, bytes, particle16(66), effectcurve::kColorKey) ||
        !curveInside(b, bytes, colourB, effectcurve::kColorKey) || (particle16(62) && uint64_t(particle16(62)) + 48 > bytes))
        return false;
    // Types 4 and 14 are left out of this curve check.
    if (t != 4 && t != 14 && !curveInside(b, bytes, particle16(68), effectcurve::kFloatKey)) return false;
    if (t == 19 && !curveInside(b, bytes, particle32(408), effectcurve::kFloatKey)) return false;
    // These are the curve offsets of the two extents. Both are checked even if the second extent
    // is switched off.
    if ((t == 1 || t == 12) && (!curveInside(b, bytes, particle32(420), effectcurve::kFloatKey) ||
                                !curveInside(b, bytes, particle32(424), effectcurve::kFloatKey)))
        return false;
    // A chain of no points would write its record into no room.
    if (kind == 3 && !n) return false;
    // Nothing below applies without points, and the sub-block may then be too short for the reads
    // that follow.
    if (!n) return true;
    // The position of each stored offset counts from the sub-block, but the offset found there
    // counts from the start of the whole block, which is why curveInside gets b.
    auto at32 = [&](uint32_t o) { return particle32(sub + o); };
    auto at16 = [&](uint32_t o) { return particle16(sub + o); };
    switch (kind) {
    case 1:
        return curveInside(b, bytes, at32(104), effectcurve::kVector3Key) &&
               curveInside(b, bytes, at32(108), effectcurve::kVector3Key);
    case 3:
        return curveInside(b, bytes, at16(132), effectcurve::kFloatKey) &&
               curveInside(b, bytes, at16(134), effectcurve::kFloatKey) &&
               curveInside(b, bytes, at32(136), effectcurve::kVector3Key) &&
               curveInside(b, bytes, at32(140), effectcurve::kVector3Key);
    // Kinds 4 and 6 share their first two curves; kind 6 has one more at 108.
    case 4: case 6:
        return curveInside(b, bytes, at16(50), effectcurve::kFloatKey) &&
               curveInside(b, bytes, at32(76), effectcurve::kVector3Key) &&
               (kind == 4 || curveInside(b, bytes, at32(108), effectcurve::kVector3Key));
    case 5:
        if (variant == 0)
            return curveInside(b, bytes, at16(132), effectcurve::kFloatKey) &&
                   curveInside(b, bytes, at32(136), effectcurve::kVector3Key) &&
                   curveInside(b, bytes, at32(140), effectcurve::kVector3Key);
        // Variants 1 and 2 both have the curve at 84, and only variant 2 has the one at 140. Any
        // variant above 2 has no curve to check.
        if (variant == 1 || variant == 2)
            return curveInside(b, bytes, at32(84), effectcurve::kVector3Key) &&
                   (variant == 1 || curveInside(b, bytes, at32(140), effectcurve::kVector3Key));
        return true;
    default: return true;
    }
}
