// The generator's side of chains: birth and step of a chain record by its
// parameter block, the chain source of emitter kind 4, the chain path of
// emitter shape 4 and the chain attached object of line kind 3.
#include "engine/effect/particle/ParticleChain.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticlePath.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/environment/ParticleTransform.h"

#include <cmath>
#include <cstring>

namespace {

using namespace chainblock;

vector4 chainV(float x, float y, float z) { return {x, y, z, 0.0f}; }
// The seed fields are uint32_t but hold float bits. Copying the bytes instead of converting the
// number gives back exactly the value drawn at birth, so a curve evaluated in a later step sees
// the same random input.
float chainSeedFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
uint32_t chainSeedBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
constexpr vector3 kChainUnitScale = {1.0f, 1.0f, 1.0f, 0.0f};

// What a chain's birth and step share: frame rows, buffer, scale, the
// random counter and where its curve offsets count from.
struct ChainFrame {
    matrix44 M;
    vector3 jointScale;
    // Position buffer to write this frame. It is 0 except for a source, which swaps between
    // buffers 0 and 1 by bit 8 of the generator's state flags.
    uint32_t b;
    float s;
};

// Bundles what the helpers below need to read the block. The record's mMode decides both the
// random function and the curve table, so it must be set before one of these is built and used.
struct ChainContext {
    cParticleGenerator* g;
    ParticleChain* c;
    const uint8_t* block;
    ChainFrame f;
    float draw() const;
    // Reads a base and a range stored side by side and returns base + draw * range; base 2, range
    // 4 and a draw of 0.25 give 3. One draw is consumed even when the range is 0, so adding,
    // dropping or reordering calls shifts the values that later parameters receive.
    float pair(uint32_t at) const { return f32(block, at) + draw() * f32(block, at + 4); }
    const uint8_t* curve(uint32_t offset) const;
    vector4 scaled(const vector4& v) const { return chainV(v.x * f.jointScale.x, v.y * f.jointScale.y, v.z * f.jointScale.z); }
    vector4 rotated(const vector4& v) const {
        const vector3 r = transformVector({v.x, v.y, v.z, 0.0f}, f.M);
        return chainV(r.x, r.y, r.z);
    }
};

float ChainContext::draw() const {
    return c->mMode == ParticleChain::MODE_SOURCE ? g->effectRandomFloatA() : g->effectRandomFloatB();
}

} // namespace

ParticleChain* cParticleGenerator::getChainSource() const {
    // A chain exists only for emitter kind 4 with its work area allocated. Its record starts 32
    // bytes into that area, and callers have to handle the null result.
    if (!mpEmitterWork || getEmitterKind() != 4) return nullptr;
    return reinterpret_cast<ParticleChain*>(static_cast<uint8_t*>(mpEmitterWork) + 32);
}

namespace {
const uint8_t* ChainContext::curve(uint32_t offset) const {
    return c->mMode == ParticleChain::MODE_SOURCE ? g->emitterCurve(offset) : g->particleCurve(offset);
}
} // namespace

namespace {

ChainFrame chainFrame(const ParticleChain* c, const uEffectJoint* joint,
                      const matrix44& generatorMatrix, float effectiveScale, uint32_t stateFlags, const void* work) {
    ChainFrame f;
    f.jointScale = joint ? joint->mWorldScale : kChainUnitScale;
    if (c->mMode == ParticleChain::MODE_SOURCE) {
        if (joint) getScaledMatrix(*joint, f.M);
        else f.M = kIdentityMatrix;
        f.b = (stateFlags >> 8) & 1;
        const auto* h = static_cast<const EmitterWorkHead*>(work);
        const vector3& w = f.jointScale;
        // The source scale is the length of the joint's scale vector, so a scale of (1, 1, 1)
        // contributes about 1.732 and not 1. The work head's mDrawn.w then multiplies it.
        f.s = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z) * (h ? h->mDrawn.w : 1.0f);
    } else {
        f.M = generatorMatrix;
        f.b = 0;
        f.s = effectiveScale;
    }
    return f;
}

float chainSegmentOf(const ParticleChain* c, float s) {
    // Rest distance between neighbouring points: length 10, scale 2 and 5 points give 2 * 10 / 4 =
    // 5. A single point has no segment, and the test keeps the division from hitting zero.
    return c->mPointCount > 1 ? s * c->mLength / float(c->mPointCount - 1) : 0.0f;
}

// A direction from the block's angles (three pairs, or a vector3 curve)
// by the axes word's code and order, into local; the world direction.
struct ChainDirectionFields {
    // Selects the start or end variant of the same block layout, so that chainDirection can serve
    // both. The axes word holds an axis code in the low nibble and a rotation order in the next;
    // the start pair begins at bit 0 and the end pair at bit 8.
    uint32_t emissionBit, scaledBit, anglesAt, curveAt, curveFlag, axesShift;
};
constexpr ChainDirectionFields kChainStart = {START_EMISSION, START_SCALED, START_ANGLES, START_CURVE,
                                    ParticleChain::START_CURVE, 0};
constexpr ChainDirectionFields kChainEnd = {END_EMISSION, END_SCALED, END_ANGLES, END_CURVE, ParticleChain::END_CURVE, 8};

// Has three sources in order of precedence: the particle's emission direction, a curve of angles,
// or angles drawn at birth. The unturned result is kept in local, so a step without a live curve
// reuses the birth direction and merely applies the current scale or matrix to it.
vector4 chainDirection(ChainContext& k, const ChainDirectionFields& d, const vector4& emission, uint32_t frameFlags,
                       bool birth, uint16_t time, uint32_t* seeds, vector4& local) {
    const uint32_t flags = u32(k.block, FLAGS), axes = u32(k.block, AXES);
    const bool scaledOnly = flags & d.scaledBit;
    // Emission replaces the angles when both the particle's 0x80 flag and the block's bit are set.
    // This path returns before any draw. With 0x100 the emission gets the joint scale alone and
    // local is left untouched.
    if ((frameFlags & 0x80) && (flags & d.emissionBit)) {
        if (frameFlags & 0x100) return k.scaled(emission);
        if (birth) local = emission;
        return scaledOnly ? k.scaled(emission) : k.rotated(emission);
    }
    const uint32_t code = (axes >> d.axesShift) & 0xF, order = (axes >> (d.axesShift + 4)) & 0xF;
    const uint8_t* curve = k.curve(u32(k.block, d.curveAt));
    vector3 angles = {};
    bool fresh = birth;
    if (curve && (k.c->mFlags & d.curveFlag)) {
        float r[3];
        if (birth) {
            const float r1 = k.draw(), r2 = k.draw(), r3 = k.draw();
            // The draws go into the components in reverse: the third draw feeds x and the first
            // feeds z. They are separate statements because the order decides which random value
            // lands where.
            r[0] = r3, r[1] = r2, r[2] = r1;
        } else {
            for (uint32_t i = 0; i < 3; ++i) r[i] = chainSeedFloat(seeds[i]);
        }
        cEffectCurve::evalVector3(&angles, curve, time, r);
        if (birth) {
            // A curve that applies at birth only loses its flag here, so later steps fall back to
            // the stored local direction. Otherwise the draws are saved in component order,
            // already reversed, and steps read them back unchanged.
            if (cEffectCurve::isBirthOnly(curve)) k.c->mFlags &= uint16_t(~d.curveFlag);
            else
                for (uint32_t i = 0; i < 3; ++i) seeds[i] = chainSeedBits(r[i]);
        }
        // A live curve changes the angles over time, so local has to be rebuilt on steps as well
        // as at birth.
        fresh = true;
    } else if (birth) {
        const float x = k.pair(d.anglesAt), y = k.pair(d.anglesAt + 8), z = k.pair(d.anglesAt + 16);
        angles = {x, y, z, 0.0f};
    }
    // Skipped on a step without a live curve, where angles is still zero and rebuilding would
    // overwrite the birth direction.
    if (fresh) {
        vector3 a;
        rotateAxisVector(a, angles, order, code);
        local = chainV(a.x, a.y, a.z);
    }
    return scaledOnly ? k.scaled(local) : k.rotated(local);
}

// E turned by the shortest rotation from the start axis onto the start direction.
vector4 alignChainEnd(const ChainContext& k, const vector4& E) {
    vector3 a;
    getEffectAxisVector(a, u32(k.block, AXES) & 0xF);
    // Reads the start direction from the record, so the caller must store mStartDir for this frame
    // before asking for the aligned end.
    const vector4& d = k.c->mStartDir;
    const quaternion q = cParticleGenerator::alignAxisTo(a, {d.x, d.y, d.z, 0.0f});
    matrix44 m = kIdentityMatrix;
    setRotationRows(m, q);
    const vector3 r = transformVector({E.x, E.y, E.z, 0.0f}, m);
    return chainV(r.x, r.y, r.z);
}

// The curve flag counts even while the bias is 0, because the curve may raise it later and the end
// direction's seeds must already exist. Without a live curve the step leaves the bias alone, so
// birth and step take the same branch.
bool chainTwoForces(const ParticleChain* c) { return c->mBias != 0.0f || (c->mFlags & ParticleChain::BIAS_CURVE); }

} // namespace

// Expects mMode, mPointCount, the curve flags and the curve times to be filled in already. It
// draws the parameters in a fixed order, then derives the segment length, then the directions, and
// finally lays out and settles the points. Reordering the draws changes which random value each
// parameter gets.
void cParticleGenerator::initParticleChain(ParticleChain* c, const uint8_t* block, const vector4& anchor,
                                           const vector4& direction, uint32_t frameFlags) {
    ChainContext k{this, c, block, chainFrame(c, mpJoint, mMatrix, mEffectiveScale, mStateFlags, mpEmitterWork)};
    const uint32_t flags = u32(block, FLAGS);
    const uint32_t n = c->mPointCount;
    bool lengthCurve = false;
    if (c->mFlags & ParticleChain::LENGTH_CURVE) {
        const uint8_t* curve = k.curve(u16(block, LENGTH_CURVE));
        // Drawn before the curve pointer is tested, so a missing curve uses up the same number of
        // random values. The length then becomes 0 and the flag is dropped.
        const float seed = k.draw();
        const float L = curve ? cEffectCurve::evalFloat(curve, c->mLengthTime, seed) : 0.0f;
        c->mLength = L < 0.0f ? 0.0f : L;
        if (!curve || cEffectCurve::isBirthOnly(curve)) {
            c->mFlags &= uint16_t(~ParticleChain::LENGTH_CURVE);
        } else {
            // With a live curve mLengthSpeed holds the curve's seed. The lengthCurve flag makes
            // the speed and spring setup below skip it, since either would overwrite that seed.
            c->mLengthSpeed = seed;
            lengthCurve = true;
        }
    } else {
        const float L = k.pair(LENGTH);
        c->mLength = L < 0.0f ? 0.0f : L;
    }
    if (!lengthCurve) {
        // A spring starts at rest and takes no draw for its speed. A speed drawn as 0 sets no flag
        // here.
        if (flags & SPRING) {
            c->mFlags |= ParticleChain::SPRING;
            c->mLengthSpeed = 0.0f;
        } else {
            c->mLengthSpeed = k.pair(LENGTH_SPEED);
            if (c->mLengthSpeed != 0.0f) c->mFlags |= ParticleChain::LENGTH_SPEED;
        }
    }
    c->mStrength = k.pair(STRENGTH);
    c->mDamping = k.pair(DAMPING);
    c->mStiffness = k.pair(STIFFNESS);
    c->mWeight = c->mTaper = 0.0f;
    if (flags & WEIGHTED) {
        c->mWeight = k.pair(WEIGHT);
        const float taper = k.pair(TAPER);
        // One point has no segment to share the taper over.
        c->mTaper = n > 1 ? taper / float(n - 1) : 0.0f;
    }
    // The birth length, whether drawn or taken from the curve, is the length the spring returns to
    // and the base for its stretch limit.
    c->mRestLength = c->mLength;
    const float x = chainSegmentOf(c, k.f.s);
    // Starts out as the full scaled length, so the value is defined before a solve pass replaces
    // it with a measured one.
    c->mMeasuredLength = n > 1 ? x * float(n - 1) : 0.0f;
    if (c->mFlags & ParticleChain::BIAS_CURVE) {
        const uint8_t* curve = k.curve(u16(block, BIAS_CURVE));
        const float seed = k.draw();
        c->mBias = curve ? cEffectCurve::evalFloat(curve, c->mBiasTime, seed) : 0.0f;
        if (!curve || cEffectCurve::isBirthOnly(curve)) c->mFlags &= uint16_t(~ParticleChain::BIAS_CURVE);
        else c->mBiasSeed = chainSeedBits(seed);
    } else {
        c->mBias = k.pair(BIAS);
    }
    const vector4 D = chainDirection(k, kChainStart, direction, frameFlags, true, c->mStartDirTime, c->mStartDirSeeds,
                                     c->mStartDirLocal);
    c->mStartDir = D;
    // The anchor of the birth is the one the first step measures travel
    // from (a strand set keeps its header there instead).
    const bool strands = c->mMode == ParticleChain::MODE_STRANDS;
    if (!strands) c->mLastAnchor = chainV(anchor.x, anchor.y, anchor.z);
    const vector4 G = chainV(mForce.x, mForce.y, mForce.z);
    if (chainTwoForces(c)) {
        vector4 E = chainDirection(k, kChainEnd, direction, frameFlags, true, c->mEndDirTime, c->mEndDirSeeds,
                                   c->mEndDirLocal);
        if (flags & END_ALIGNED) E = alignChainEnd(k, E);
        if (strands) c->settleStrandsBlended(block, x, D, E, G);
        else c->settleBlended(block, k.f.b, x, D, E, G);
    } else if (strands) {
        c->settleStrands(block, x, D, G);
    } else {
        c->settle(block, k.f.b, x, D, G);
    }
    // Both buffers start with the settled shape. The first step copies the other buffer into the
    // current one, so leaving one unfilled would feed it stale points.
    if (c->mMode == ParticleChain::MODE_SOURCE)
        std::memcpy(c->positions(k.f.b ^ 1), c->positions(k.f.b), sizeof(vector4) * n);
}

// Points are stored relative to the anchor. The step puts the anchor's travel into point 0,
// updates length and bias, rebuilds the forces, solves, and then subtracts point 0 again. If the
// anchor goes from x = 10 to 13, point 0 becomes 3; a point the solve leaves at 5 ends at 2, which
// is still world x = 15.
void cParticleGenerator::stepParticleChain(ParticleChain* c, const uint8_t* block, const vector4& anchor,
                                           const vector4& direction, uint32_t frameFlags) {
    // A reset runs the birth again and then goes on with the normal step. For a chain other than a
    // strand set, the birth has just stored this anchor, so the travel measured below is zero.
    if (mpOwner && mpOwner->hasMode(uBaseEffect::MODE_CHAIN_RESET)) initParticleChain(c, block, anchor, direction, frameFlags);
    ChainContext k{this, c, block, chainFrame(c, mpJoint, mMatrix, mEffectiveScale, mStateFlags, mpEmitterWork)};
    const uint32_t flags = u32(block, FLAGS), n = c->mPointCount;
    const uint32_t b = k.f.b;
    // The other buffer holds the last frame's result. Solving on a copy leaves that shape intact
    // for code that still reads the previous buffer.
    if (c->mMode == ParticleChain::MODE_SOURCE) std::memcpy(c->positions(b), c->positions(b ^ 1), sizeof(vector4) * n);
    const bool strands = c->mMode == ParticleChain::MODE_STRANDS;
    vector4* P = c->positions(b);
    vector4* V = c->velocities();
    float m = 0.0f;
    if (n && !strands) {
        // Must run before mLastAnchor is replaced below, or the travel would come out as zero. Its
        // length m also drives the spring.
        P[0] = chainV(anchor.x - c->mLastAnchor.x, anchor.y - c->mLastAnchor.y, anchor.z - c->mLastAnchor.z);
        m = std::sqrt(P[0].x * P[0].x + P[0].y * P[0].y + P[0].z * P[0].z);
    }
    // In a strand set these bytes belong to the strand header, and writing an anchor there would
    // destroy the set's layout.
    if (!strands) c->mLastAnchor = chainV(anchor.x, anchor.y, anchor.z);
    if (c->mFlags & ParticleChain::LENGTH_CURVE) {
        const uint8_t* curve = k.curve(u16(block, LENGTH_CURVE));
        const float L = curve ? cEffectCurve::evalFloat(curve, c->mLengthTime, c->mLengthSpeed) : c->mLength;
        c->mLength = L < 0.0f ? 0.0f : L;
    } else if (c->mFlags & ParticleChain::LENGTH_SPEED) {
        // The speed is added before it decays: length 10, speed 2 and decay 0.5 give 12, then 13,
        // then 13.5. A negative speed stops the length at 0.
        c->mLength += c->mLengthSpeed;
        c->mLengthSpeed *= f32(block, DECAY);
        if (c->mLength < 0.0f) c->mLength = 0.0f;
    } else if (c->mFlags & ParticleChain::SPRING) {
        // Travel feeds the speed and a constant share of the rest length drains it. With rest 10,
        // shrink 0.1, stretch 2 and a single travel of 4, the speed is 3 and the length 13, then 2
        // and 15, then 1 and 16; after that the speed turns negative and the length falls back.
        // Reaching past either limit clamps the length and clears the speed, so no momentum builds
        // up there.
        c->mLengthSpeed = c->mLengthSpeed + m - f32(block, SHRINK) * c->mRestLength;
        c->mLength += c->mLengthSpeed;
        const float top = f32(block, STRETCH) * c->mRestLength;
        if (c->mLength < c->mRestLength) c->mLength = c->mRestLength, c->mLengthSpeed = 0.0f;
        else if (c->mLength > top) c->mLength = top, c->mLengthSpeed = 0.0f;
    }
    const float x = chainSegmentOf(c, k.f.s);
    if (c->mFlags & ParticleChain::BIAS_CURVE)
        if (const uint8_t* curve = k.curve(u16(block, BIAS_CURVE)))
            c->mBias = cEffectCurve::evalFloat(curve, c->mBiasTime, chainSeedFloat(c->mBiasSeed));
    const vector4 D = chainDirection(k, kChainStart, direction, frameFlags, false, c->mStartDirTime, c->mStartDirSeeds,
                                     c->mStartDirLocal);
    // Stored ahead of the end direction because alignChainEnd reads it from the record.
    c->mStartDir = D;
    const vector4 Fs = chainV(D.x * c->mStrength, D.y * c->mStrength, D.z * c->mStrength);
    const vector4 G = chainV(mForce.x, mForce.y, mForce.z);
    const bool weighted = flags & WEIGHTED;
    // The strength multiplies both directions here, whereas the birth hands the settle passes the
    // bare directions. The bias itself is not applied in this function; the blended solvers
    // receive both forces.
    if (chainTwoForces(c)) {
        vector4 E = chainDirection(k, kChainEnd, direction, frameFlags, false, c->mEndDirTime, c->mEndDirSeeds,
                                   c->mEndDirLocal);
        if (flags & END_ALIGNED) E = alignChainEnd(k, E);
        const vector4 Fe = chainV(E.x * c->mStrength, E.y * c->mStrength, E.z * c->mStrength);
        if (strands) c->solveStrands(Fs, &Fe, x, G, weighted);
        else if (weighted) c->solveBlendedWeighted(P, V, Fs, Fe, x, G);
        else c->solveBlended(P, V, Fs, Fe, x);
    } else {
        if (strands) c->solveStrands(Fs, nullptr, x, G, weighted);
        else if (weighted) c->solveWeighted(P, V, Fs, x, G);
        else c->solve(P, V, Fs, x);
    }
    // An empty chain has no point 0 to subtract.
    if (!n) return;
    const uint32_t sets = strands ? c->strandHeader().mStrandCount : 1;
    for (uint32_t a = 0; a < sets; ++a) {
        vector4* Q = strands ? c->strandPositions(a) : P;
        // Taken by value: the first pass of the loop sets Q[0] to zero, and a reference would then
        // leave the remaining points unshifted. In a strand set each strand is shifted by its own
        // root.
        const vector4 o = Q[0];
        for (uint32_t i = 0; i < n; ++i) Q[i] = chainV(Q[i].x - o.x, Q[i].y - o.y, Q[i].z - o.z);
    }
}

// ---- the chain source of emitter kind 4 ----

namespace {

// Curve offsets of the source's chain (from the emitter block) and the
// flag each one sets.
struct ChainSourceCurve {
    uint32_t at;
    // True when the block stores the curve offset in 32 bits, false for 16 bits. Reading with the
    // wrong width would yield a different offset.
    bool wide;
    uint16_t flag;
    uint16_t ParticleChain::*time;
};
constexpr ChainSourceCurve kSourceCurves[4] = {
    {128 + LENGTH_CURVE, false, ParticleChain::LENGTH_CURVE, &ParticleChain::mLengthTime},
    {128 + START_CURVE, true, ParticleChain::START_CURVE, &ParticleChain::mStartDirTime},
    {128 + END_CURVE, true, ParticleChain::END_CURVE, &ParticleChain::mEndDirTime},
    {128 + BIAS_CURVE, false, ParticleChain::BIAS_CURVE, &ParticleChain::mBiasTime},
};

} // namespace

void cParticleGenerator::startAttachedSource() {
    ParticleChain* c = getChainSource();
    if (!c) return;
    // Mode comes first because the birth picks its random function, curve table and buffer by it.
    // Flags are cleared before the loop so that just the curves found now are active, and their
    // times must be ready when the birth evaluates them.
    c->mMode = ParticleChain::MODE_SOURCE;
    c->mPointCount = uint8_t(emitter8(120));
    c->mFlags = 0;
    for (const ChainSourceCurve& s : kSourceCurves) {
        const uint32_t offset = s.wide ? emitter32(s.at) : emitter16(s.at);
        if (const uint8_t* curve = emitterCurve(offset)) {
            c->*s.time = uint16_t(mpOwner ? mpOwner->getCurveTime(curve, mAge) : mAge);
            c->mFlags |= s.flag;
        }
    }
    const vector3 o = mpJoint ? mpJoint->position() : vector3{};
    // The frame flags are 0, so the emission branch of chainDirection is not taken for a source
    // and the (0, 0, 1) passed here has no effect on it.
    initParticleChain(c, mpEmitterBlock + 128, chainV(o.x, o.y, o.z), chainV(0, 0, 1), 0);
}

void cParticleGenerator::updateAttachedSource() {
    ParticleChain* c = getChainSource();
    if (!c) return;
    for (const ChainSourceCurve& s : kSourceCurves) {
        // The birth clears the flag of a curve that applies at birth only, so this skips it and
        // its time stays where it was.
        if (!(c->mFlags & s.flag)) continue;
        const uint32_t offset = s.wide ? emitter32(s.at) : emitter16(s.at);
        if (const uint8_t* curve = emitterCurve(offset))
            c->*s.time = uint16_t(mpOwner ? mpOwner->getCurveTime(curve, mAge) : mAge);
    }
    const vector3 o = mpJoint ? mpJoint->position() : vector3{};
    stepParticleChain(c, mpEmitterBlock + 128, chainV(o.x, o.y, o.z), chainV(0, 0, 1), 0);
}

// ---- emitter shape 4 ----

vector4& cParticleGenerator::pathAngles(PathEmitterRecord* r) const {
    // Shape 4 stores the angles at a different offset from the other path shapes, so shared path
    // code has to come through here to reach them.
    if (getEmitterShape() == 4) return reinterpret_cast<ChainEmitterRecord*>(r)->mAngles;
    return r->mAngles;
}

// Turns a distance along the chain into a position by walking the segments. It returns 0x400 once
// the distance reaches the measured length, and 0 otherwise. Without a chain or points it returns
// 0 and leaves out untouched, so the caller must give out a value first.
uint32_t cParticleGenerator::getChainPosition(PathEmitterRecord* r, vector4& out, uint32_t copy, uint32_t buffer) {
    ParticleChain* c = getChainSource();
    if (!c || !c->mPointCount) return 0;
    auto* rec = reinterpret_cast<ChainEmitterRecord*>(r);
    const vector4* P = c->positions(buffer & 1);
    const uint32_t m = c->mPointCount - 1u;
    const float d = rec->mDistance[copy];
    const vector3 origin = mpJoint ? mpJoint->position() : vector3{};
    auto at = [&](const vector4& v) { return chainV(v.x + origin.x, v.y + origin.y, v.z + origin.z); };
    vector4 C;
    uint32_t result = 0;
    if (d >= c->mMeasuredLength) {
        C = at(P[m]);
        result = 0x400;
    } else {
        bool found = false;
        float sum = 0.0f;
        for (uint32_t i = 0; i < m && !found; ++i) {
            const vector4 e = chainV(P[i + 1].x - P[i].x, P[i + 1].y - P[i].y, P[i + 1].z - P[i].z);
            const float before = sum;
            sum += std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
            // With points at x = 0, 3 and 5 and d = 4, the first segment ends at 3 and is passed;
            // the second gives f = (4 - 3) / 2 = 0.5 and x = 4. Requiring sum > before skips
            // zero-length segments, which would otherwise divide by zero.
            if (sum > before && d < sum) {
                const float f = (d - before) / (sum - before);
                C = at(chainV(P[i].x + e.x * f, P[i].y + e.y * f, P[i].z + e.z * f));
                found = true;
            }
        }
        // Reached when d is below the measured length but the segments add up to no more than d.
        // The result then lies one further last segment beyond the end: points at 3 and 5 give 7.
        if (!found) {
            C = at(P[m]);
            if (m) C = chainV(C.x + P[m].x - P[m - 1].x, C.y + P[m].y - P[m - 1].y, C.z + P[m].z - P[m - 1].z);
        }
    }
    const vector3& ws = mpJoint ? mpJoint->mWorldScale : kChainUnitScale;
    const matrix44& J = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    const vector3 o = transformVector({rec->mOffset.x * ws.x, rec->mOffset.y * ws.y, rec->mOffset.z * ws.z, 0.0f}, J);
    const uint16_t pathFlags = r->mPathFlags;
    if (!(pathFlags & PathEmitterRecord::ROTATED)) {
        out = chainV(C.x + o.x, C.y + o.y, C.z + o.z);
        return result;
    }
    vector3 a;
    getEffectAxisVector(a, (mStateFlags >> 4) & 0xF);
    const vector4& sd = c->mStartDir;
    const float l = std::sqrt(sd.x * sd.x + sd.y * sd.y + sd.z * sd.z);
    // A start direction too short to normalise is passed on as it is, which avoids dividing by a
    // length near zero.
    const vector3 u = l >= kEffectEpsilon ? vector3{sd.x / l, sd.y / l, sd.z / l, 0.0f} : vector3{sd.x, sd.y, sd.z, 0.0f};
    matrix44 Q = kIdentityMatrix;
    setRotationRows(Q, alignAxisTo(a, u));
    matrix44 E;
    const vector4& ang = rec->mAngles;
    E.setEuler({ang.x, ang.y, ang.z, 0.0f}, int(mStateFlags & 0xF));
    matrix44 I;
    inverseByCofactors(&I.m[0][0], &J.m[0][0]);
    vector3 t = transformVector({C.x, C.y, C.z, 0.0f}, I);
    // The order matters, since rotations do not commute: the inverse joint matrix first, then the
    // path angles, then the turn from the emitter axis onto the chain's start direction. The birth
    // offset is added afterwards and so is not turned by the last two.
    t = transformVector(transformVector(t, E), Q);
    out = chainV(t.x + o.x, t.y + o.y, t.z + o.z);
    return result;
}

void cParticleGenerator::placeOnChain(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info) {
    auto* r = static_cast<PathEmitterRecord*>(e);
    auto* rec = reinterpret_cast<ChainEmitterRecord*>(e);
    initPathSpeed(p, r);
    rec->mOffset = chainV(info->mOffset.x, info->mOffset.y, info->mOffset.z);
    initPathAngles(p, r);
    initPathFrames(p, r);
    vector4 P = chainV(0, 0, 0);
    // Runs last because it reads the offset, angles, distance and path flags of the record. P
    // starts at zero for the case where no chain answers, and the returned 0x400 goes straight
    // into the particle's flags.
    p->mFlags |= getChainPosition(r, P, p->newest(), (mStateFlags >> 8) & 1);
    // Both position copies get the same value, so the new particle shows no movement between them.
    p->mPos[0] = p->mPos[1] = P;
}

// ---- line kind 3 ----

namespace {

struct ChainObjectCurve {
    uint32_t at;
    bool wide;
    uint16_t flag;
    uint16_t ParticleChain::*time;
};
constexpr ChainObjectCurve kObjectCurves[4] = {
    {LENGTH_CURVE, false, ParticleChain::LENGTH_CURVE, &ParticleChain::mLengthTime},
    {START_CURVE, true, ParticleChain::START_CURVE, &ParticleChain::mStartDirTime},
    {END_CURVE, true, ParticleChain::END_CURVE, &ParticleChain::mEndDirTime},
    {BIAS_CURVE, false, ParticleChain::BIAS_CURVE, &ParticleChain::mBiasTime},
};

} // namespace

void cParticleGenerator::initChainShape(ParticleHeader* p, uint32_t sub) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    const uint32_t n = s->pointCount();
    // The chain record follows 32 bytes per point, which is 256 bytes for 8 points. moveChainShape
    // computes the same address, so the two must change together.
    auto* c = reinterpret_cast<ParticleChain*>(attachedArea(p) + 32 * size_t(n));
    const uint8_t* block = mpParticleBlock + sub;
    c->mMode = ParticleChain::MODE_OBJECT;
    c->mPointCount = uint8_t(n);
    c->mFlags = 0;
    for (const ChainObjectCurve& k : kObjectCurves) {
        const uint32_t offset = k.wide ? u32(block, k.at) : u16(block, k.at);
        if (const uint8_t* curve = particleCurve(offset)) {
            c->*k.time = uint16_t(getCurveTime(curve, p));
            c->mFlags |= k.flag;
        }
    }
    const vector4& at = p->mPos[p->newest()];
    // The particle's low 16 flag bits become the frame flags, which is how 0x80 and 0x100 reach
    // chainDirection.
    initParticleChain(c, block, at, emissionDirection(p), p->mFlags & 0xFFFF);
    const vector4* P = c->positions(0);
    // Filling both copies gives the particle one shape for the previous and the current frame.
    // Later moves write just the newest copy and leave the other as the previous shape.
    for (uint32_t copy = 0; copy < 2; ++copy) std::memcpy(attachedPoints(p, copy), P, sizeof(vector4) * n);
}

void cParticleGenerator::moveChainShape(ParticleHeader* p, uint32_t sub) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    const uint32_t n = s->pointCount();
    auto* c = reinterpret_cast<ParticleChain*>(attachedArea(p) + 32 * size_t(n));
    const uint8_t* block = mpParticleBlock + sub;
    for (const ChainObjectCurve& k : kObjectCurves) {
        if (!(c->mFlags & k.flag)) continue;
        const uint32_t offset = k.wide ? u32(block, k.at) : u16(block, k.at);
        if (const uint8_t* curve = particleCurve(offset)) c->*k.time = uint16_t(getCurveTime(curve, p));
    }
    const vector4& at = p->mPos[p->newest()];
    stepParticleChain(c, block, at, emissionDirection(p), p->mFlags & 0xFFFF);
    std::memcpy(attachedPoints(p, p->newest()), c->positions(0), sizeof(vector4) * n);
}

// ---- strand frames ----

void cParticleGenerator::getStrandFrame(vector4 (&out)[4], const matrix44& m, float w, float bulge) const {
    // Bits 20 to 23 choose the axis the strands point along. Code 0 with w = 2 puts the ends at y
    // = -2 and y = 2 with direction +x, so w is half the span; code 1 mirrors both. Codes above 6
    // leave the three vectors zero before the transform.
    const uint32_t code = (mDrawConfig >> 20) & 0xF;
    vector4 v[3] = {};
    switch (code) {
    case 0: v[0] = chainV(0, -w, 0), v[1] = chainV(0, w, 0), v[2] = chainV(1, 0, 0); break;
    case 1: v[0] = chainV(0, w, 0), v[1] = chainV(0, -w, 0), v[2] = chainV(-1, 0, 0); break;
    case 2: v[0] = chainV(w, 0, 0), v[1] = chainV(-w, 0, 0), v[2] = chainV(0, 1, 0); break;
    case 3: v[0] = chainV(-w, 0, 0), v[1] = chainV(w, 0, 0), v[2] = chainV(0, -1, 0); break;
    case 4: case 6: v[0] = chainV(-w, 0, 0), v[1] = chainV(w, 0, 0), v[2] = chainV(0, 0, 1); break;
    case 5: v[0] = chainV(w, 0, 0), v[1] = chainV(-w, 0, 0), v[2] = chainV(0, 0, -1); break;
    default: break;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const vector3 r = transformVector({v[i].x, v[i].y, v[i].z, 0.0f}, m);
        out[i] = chainV(r.x, r.y, r.z);
    }
    // Built from the transformed direction, so the bulge follows the rotation and scale that the
    // matrix gave it.
    out[3] = chainV(out[2].x * bulge, out[2].y * bulge, out[2].z * bulge);
}
