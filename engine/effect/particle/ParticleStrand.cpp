// Move type 17: a particle that moves like an oriented one and grows a tuft
// of S strands of n points, simulated as the strand set of a chain and
// copied into the draw area at the start of its extension each step.
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/effect/unit/uEffect.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Vectors shorter than FLT_EPSILON come back undivided, so a zero direction stays zero instead of
// turning into NaN. The result's w is 0 either way.
vector4 strandUnitOrSelf(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < FLT_EPSILON) return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

// The chain block's four curves (offsets in the particle block).
struct StrandCurve {
    // Where in the particle block the curve's own offset is stored, not where the curve is.
    uint32_t at;
    // True when that stored offset is 32 bits wide, false for 16; the wrong width would pull in a
    // neighbouring field.
    bool wide;
    // Raised in the chain's mFlags at birth if the curve exists, and the step skips curves without
    // it.
    uint16_t flag;
    uint16_t ParticleChain::*time;
};
constexpr StrandCurve kStrandCurves[4] = {
    {kStrandChainBlock + chainblock::LENGTH_CURVE, false, ParticleChain::LENGTH_CURVE, &ParticleChain::mLengthTime},
    {kStrandChainBlock + chainblock::START_CURVE, true, ParticleChain::START_CURVE, &ParticleChain::mStartDirTime},
    {kStrandChainBlock + chainblock::END_CURVE, true, ParticleChain::END_CURVE, &ParticleChain::mEndDirTime},
    {kStrandChainBlock + chainblock::BIAS_CURVE, false, ParticleChain::BIAS_CURVE, &ParticleChain::mBiasTime},
};

// A logistic sequence's start: 0.01 + 0.98 r, kept inside (0.01, 0.99).
float strandSequenceStart(float r) {
    // The ends are kept out because a logistic map started at 0 or 1 gives 0 for ever after. r =
    // 0.5 starts it at 0.5.
    const float v = 0.01f + 0.98f * r;
    return v < 0.01f ? 0.01f : v > 0.99f ? 0.99f : v;
}

} // namespace

// Each strand point takes 64 bytes, 32 of them for its two draw copies, and the total is rounded
// up to 16. For 4 strands of 8 points: (8 + 4 * 133) * 4 = 2160, plus 239 is 2399, masked to 2384.
uint32_t strandExtensionBytes(uint32_t strands, uint32_t n) {
    return ((n + strands * (16 * n + 5)) * 4 + 239) & ~15u;
}

// The chain lies behind the record and both draw copies, so mChainOffset must be set before the
// first call.
ParticleChain* cParticleGenerator::getStrandChain(ParticleHeader* p) const {
    auto* s = static_cast<StrandParticle*>(p);
    return reinterpret_cast<ParticleChain*>(reinterpret_cast<uint8_t*>(p) + mRecordSize + s->mChainOffset);
}

// Reads angles, direction and size of copy c, so all three have to be written for that copy first.
void cParticleGenerator::strandParticleMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const {
    const auto* s = static_cast<const StrandParticle*>(p);
    buildParticleMatrixByAngle(out, p->mFlags & 0xFFFF, s->mAngles[c], s->mDirection[c], p->mSize[c]);
}

// Builds the record first, then the chain behind it, since the chain's roots need the finished
// matrix and width. Values kept in two copies get the same value in both, so the first step finds
// a valid older one.
void cParticleGenerator::initStrandParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<StrandParticle*>(p);
    const uint32_t S = particle8(418), n = particle8(419);
    s->mStrandCount = uint8_t(S);
    s->mPointCount = uint8_t(n);
    // Two draw copies of 16 bytes a point: 8 strands of 16 points give 4096. The field has 16
    // bits, so S * n may be at most 2047.
    s->mChainOffset = uint16_t(S * n * 32);
    s->mSpare1 = 0;
    PatternStart start;
    initPatternStart(p, start);
    const bool flipU = (start.mFlags & 0x100) != 0, flipV = (start.mFlags & 0x200) != 0;
    s->mUSign = flipU ? -1.0f : 1.0f;
    s->mFlipU = flipU ? 1 : 0;
    // Mirroring both ways cancels out here: with U and V flipped mUSign is -1 but mFlipV is 0,
    // while a single flip of either kind sets mFlipV.
    s->mFlipV = flipU != flipV ? 1 : 0;
    s->mUvOffset = 0;
    if (const rEffectAnim* anim = getPatternAnim()) {
        initPatternTrack0(p, s->mTrack, anim, start);
        s->mFrame[0] = s->mFrame[1] = start.mStart;
        s->mPatternSeed = start.mSeed;
    } else {
        // No pattern: a still one-frame track keeping the mirror flags.
        s->mTrack = {};
        s->mTrack.mFlags = uint16_t(start.mFlags);
        s->mTrack.mFrameCount = 1;
        s->mFrame[0] = s->mFrame[1] = 0.0f;
        s->mPatternSeed = 0.0f;
        // Without this the step would call updatePattern on a track that has no animation.
        p->mFlags &= ~uint32_t(ParticleHeader::FLAG_PATTERN);
    }
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initAlpha(p);
    // The base colour is kept without the channel, because each step applies the channel afresh
    // and would otherwise compound it.
    s->mBaseColor = initBaseColor(p, s->mColorSeed);
    s->mColor[0] = s->mColor[1] = applyChannelToColor(s->mBaseColor, info->mChannel);
    initSize(p, 0.0f);
    const uint32_t options = particle32(416);
    initParticleRotationInRecord(p, 368, 392, particle32(472), (options & 0x1000u) != 0, (options & 0x2000u) != 0);
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    float width;
    bool keptSeed = false;
    if (const uint8_t* curve = particleCurve(particle32(476))) {
        const float seed = effectRandomFloatB();
        width = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
        if (width < 0.0f) width = 0.0f;
        // A curve that goes on after birth needs the same seed each step, so mWidthSpeed holds the
        // seed and 0x2000000 tells the step to read it that way.
        if (!cEffectCurve::isBirthOnly(curve)) {
            p->mFlags2 |= 0x2000000;
            s->mWidthSpeed = seed;
            keptSeed = true;
        }
    } else {
        width = range(480);
    }
    // Reached without a curve or with a birth-only one: mWidthSpeed is then a true speed per step.
    // A speed of 0 leaves 0x2 clear and the width stays as born.
    if (!keptSeed) {
        s->mWidthSpeed = range(488);
        if (s->mWidthSpeed != 0.0f) p->mFlags2 |= 0x2;
    }
    s->mWidth[0] = s->mWidth[1] = width;
    s->mSpare0[0] = s->mSpare0[1] = 0.0f;
    s->mSpare2 = 0.0f;
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    s->mDirection[0] = s->mDirection[1] = strandUnitOrSelf(emitter->mDirection);
    const uint32_t cur = p->newest();
    // Angles, direction and size are all set by now; the same matrix serves the post-move record
    // and the strand frame below.
    matrix44 m;
    strandParticleMatrix(m, p, cur);
    initPostMoveRecord(p, m);
    filterBirthColor(p, s->mColor);

    ParticleChain* c = getStrandChain(p);
    c->mMode = ParticleChain::MODE_STRANDS;
    c->mPointCount = uint8_t(n);
    c->mFlags = 0;
    ParticleChain::StrandHeader& h = c->strandHeader();
    h = {};
    // Spreads the strands over 0 to 1: 5 strands step by 0.25. A lone strand gets 0 rather than a
    // division by zero.
    h.mStrandStep = S > 1 ? 1.0f / float(S - 1) : 0.0f;
    h.mProfileDepth = particleF(420);
    const uint32_t arcs = particle8(425);
    // Divides half a turn into arcs + 1 parts, so 3 arcs give a step of pi / 4.
    h.mArcStep = arcs ? 3.14159265f / float(arcs + 1) : 0.0f;
    h.mStrandFlags = uint8_t(particle8(424));
    h.mBulge = range(464);
    // Bit 1 turns on the wave across strands and bit 2 the one along points. Random numbers are
    // drawn only for a wave that is on; the other's fields keep the zeros set above.
    if (h.mStrandFlags & 1) {
        h.mStrandWaveStart = range(432);
        h.mStrandPhaseBase = particleF(440), h.mStrandPhaseAmplitude = particleF(444);
        h.mStrandSequence = strandSequenceStart(effectRandomFloatB()), h.mStrandRate = 3.96f;
    }
    if (h.mStrandFlags & 2) {
        h.mPointWaveStart = range(448);
        h.mPointPhaseBase = particleF(456), h.mPointPhaseAmplitude = particleF(460);
        h.mPointSequence = strandSequenceStart(effectRandomFloatB()), h.mPointRate = 3.96f;
    }
    c->initStrandLayout(S);
    // Only the time and the flag are recorded here. A missing curve leaves its flag clear for the
    // particle's whole life.
    for (const StrandCurve& k : kStrandCurves) {
        const uint32_t offset = k.wide ? particle32(k.at) : particle16(k.at);
        if (const uint8_t* curve = particleCurve(offset)) {
            c->*k.time = uint16_t(getCurveTime(curve, p));
            c->mFlags |= k.flag;
        }
    }
    vector4 frame[4];
    getStrandFrame(frame, m, width, h.mBulge);
    const vector4& at = p->mPos[cur];
    c->placeStrandRoots(at, frame);
    initParticleChain(c, mpParticleBlock + kStrandChainBlock, at, s->mDirection[cur], p->mFlags & 0xFFFF);
    // Both draw copies get the birth points, since a step later rewrites just the newest one.
    for (uint32_t a = 0; a < S; ++a) {
        const vector4* P = c->strandPositions(a);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            vector4* out = s->drawPoints(mRecordSize, a, copy);
            for (uint32_t i = 0; i < n; ++i) out[i] = {P[i].x, P[i].y, P[i].z, 0.0f};
        }
    }
}

// Returning false ends the particle: moveStrandParticles frees it. The order matters, as size,
// rotation, width and direction feed the matrix and frame that move the roots, and the chain is
// stepped from those roots.
bool cParticleGenerator::updateStrandParticle(ParticleHeader* p) {
    auto* s = static_cast<StrandParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
        s->mFrame[cur] = s->mTrack.mFrame;
    }
    updateAlpha(p);
    s->mBaseColor = updateBaseColor(p, s->mBaseColor, s->mColorSeed);
    s->mColor[cur] = (p->mFlags & 0x40) ? applyChannelToColor(s->mBaseColor, channelValue(p)) : s->mBaseColor;
    // Flag 0x1000 is raised here and below whenever size, rotation or width is updated or the
    // direction is copied back; nothing in this routine clears it.
    if (p->mFlags2 & (0x100 | 0x100000)) {
        if (!updateSize(p, 0.0f)) return false;
        p->mFlags |= 0x1000;
    }
    if (p->mFlags2 & (0x400 | 0x200000)) {
        updateRotation(p, particle32(472), particleF(428));
        p->mFlags |= 0x1000;
    }
    if (p->mFlags2 & 0x2000000) {
        const uint8_t* curve = particleCurve(particle32(476));
        // mWidthSpeed is the curve's seed in this branch. A width that the curve brings to 0 does
        // not end the particle, unlike the speed branch.
        const float v = curve ? cEffectCurve::evalFloat(curve, getCurveTime(curve, p), s->mWidthSpeed) : 0.0f;
        s->mWidth[cur] = v < 0.0f ? 0.0f : v;
        p->mFlags |= 0x1000;
    } else if (p->mFlags2 & 0x2) {
        // Starts from the older copy, as the newest is the one being written. Width 1 with speed
        // -0.25 gives 0.75, 0.5 and 0.25, and the fourth step reaches 0 and ends the particle.
        const float v = s->mWidth[prev] + s->mWidthSpeed;
        if (v <= 0.0f) return false;
        s->mWidth[cur] = v;
        p->mFlags |= 0x1000;
    }
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    s->mDirection[cur] = strandUnitOrSelf(emitter->mDirection);
    // Copying the direction back leaves no change between the older and newest copies.
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & 0x20000000u)) {
        s->mDirection[prev] = s->mDirection[cur];
        p->mFlags |= 0x1000;
    }
    matrix44 m;
    strandParticleMatrix(m, p, cur);
    ParticleChain* c = getStrandChain(p);
    for (const StrandCurve& k : kStrandCurves) {
        if (!(c->mFlags & k.flag)) continue;
        const uint32_t offset = k.wide ? particle32(k.at) : particle16(k.at);
        if (const uint8_t* curve = particleCurve(offset)) c->*k.time = uint16_t(getCurveTime(curve, p));
    }
    vector4 frame[4];
    getStrandFrame(frame, m, s->mWidth[cur], c->strandHeader().mBulge);
    const vector4& at = p->mPos[cur];
    c->moveStrandRoots(at, frame, mpOwner && mpOwner->hasMode(uBaseEffect::MODE_CHAIN_RESET));
    stepParticleChain(c, mpParticleBlock + kStrandChainBlock, at, s->mDirection[cur], p->mFlags & 0xFFFF);
    const uint32_t S = s->mStrandCount, n = s->mPointCount;
    for (uint32_t a = 0; a < S; ++a) {
        const vector4* P = c->strandPositions(a);
        // Only the newest copy is written, so the other still holds the previous step's points.
        vector4* out = s->drawPoints(mRecordSize, a, cur);
        for (uint32_t i = 0; i < n; ++i) out[i] = {P[i].x, P[i].y, P[i].z, 0.0f};
    }
    return true;
}

// freeParticle hands back the particle to go on with, so p is not read after it is freed. Colours
// are filtered after the loop and so only for the survivors.
void cParticleGenerator::moveStrandParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateStrandParticle(p) ? p->mpNext : freeParticle(p);
    }
    filterMovedColors([](ParticleHeader* q) { return static_cast<StrandParticle*>(q)->mColor; });
}
