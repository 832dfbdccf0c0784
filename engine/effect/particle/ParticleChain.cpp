// The chain's point passes, its force blend and the settle passes a birth
// runs. Positions are relative to the anchor: point 0 is the origin.
#include "engine/effect/particle/ParticleChain.h"

#include <cmath>
#include <cstring>

namespace chainblock {
// Copying the bytes lets the offset be unaligned, which a pointer cast would not. The value is
// read in the machine's own byte order, with no bounds check.
uint32_t u32(const uint8_t* b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}
uint16_t u16(const uint8_t* b, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
}
float f32(const uint8_t* b, uint32_t at) {
    float v;
    std::memcpy(&v, b + at, 4);
    return v;
}
} // namespace chainblock

namespace {

vector4 chv(float x, float y, float z) { return {x, y, z, 0.0f}; }
float chainLength(const vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
vector4 chainUnitOrSame(const vector4& v) {
    const float l = chainLength(v);
    return l < 1.1920929e-7f ? v : chv(v.x / l, v.y / l, v.z / l);
}

} // namespace

// Gives the end's share at point i, from the linear place d and the bias. At d = 0.5, a bias of
// 0.25 gives 0.25, 0.5 gives 0.5 and 0.75 gives 0.75. Below 0.5 the last point reaches only 2c;
// above it, point 0 already starts at 2c - 1. A bias of 0 is all start, and 1 is all end.
float ParticleChain::blendFraction(uint32_t i, uint32_t last) const {
    const float d = last ? float(i) / float(last) : 0.0f, c = mBias;
    if (c < 0.5f) return 2.0f * c * d;
    if (c > 0.5f) return d + (2.0f * c - 1.0f) * (1.0f - d);
    return d;
}

void ParticleChain::blendForce(vector4& out, const vector4& s, const vector4& e, uint32_t i, uint32_t last) const {
    const float f = blendFraction(i, last), g = 1.0f - f;
    out = chv(g * s.x + f * e.x, g * s.y + f * e.y, g * s.z + f * e.z);
}

// One step of the chain, worked in place from the root outwards: point i follows point i - 1 where
// this same pass has just put it, so the loop can't be reversed or split. Point 0 is read but
// never written, so the caller decides where the root is. Without G, both the weight and the
// strand profile are off.
void ParticleChain::pass(vector4* P, vector4* V, const vector4& start, const vector4* end, float x, const vector4* G,
                         int32_t strand, bool weighted) {
    const uint32_t n = mPointCount;
    float sum = 0.0f;
    // The strand profile term: the middle strands of a set pulled least.
    float profile = 0.0f;
    bool profiled = false;
    if (strand >= 0 && G && strandHeader().mStrandFlags) {
        const StrandHeader& h = strandHeader();
        const float a = float(strand) * h.mStrandStep;
        // The mask wraps the index into the table, which works only while kSineTableSize is a
        // power of two.
        const int32_t idx = int32_t(std::lround(2048.0f * a)) & (kSineTableSize - 1);
        profile = 1.0f - h.mProfileDepth * gSineTable[idx];
        profiled = true;
    }
    for (uint32_t i = 1; i < n; ++i) {
        vector4 F = start;
        if (end) blendForce(F, start, *end, i, n - 1);
        vector4& v = V[i];
        vector4& p = P[i];
        v = chv(v.x * mDamping + F.x, v.y * mDamping + F.y, v.z * mDamping + F.z);
        const vector4 d = chv(P[i - 1].x - p.x, P[i - 1].y - p.y, P[i - 1].z - p.z);
        const float g = chainLength(d);
        if (g > x) {
            // The velocity pull acts only on a stretched link. With length 3, rest length 2 and
            // stiffness 0.5, the velocity gains 0.5 towards the previous point.
            const float k = mStiffness * (g - x) / g;
            v = chv(v.x + d.x * k, v.y + d.y * k, v.z + d.z * k);
        }
        vector4 t = chv(0, 0, 0);
        if (G && weighted) {
            // The last point takes the full mWeight and each point nearer the root loses one more
            // mTaper. With 5 points and a taper of 0.1, point 4 gets 1.0 of it and point 1 gets
            // 0.7.
            const float w = mWeight * (1.0f - mTaper * float(n - 1 - i));
            t = chv(G->x * w, G->y * w, G->z * w);
        }
        // t moves the position below but is never added to the velocity, so this pull does not
        // build up from pass to pass.
        if (profiled) t = chv(t.x + G->x * profile, t.y + G->y * profile, t.z + G->z * profile);
        p = chv(p.x + v.x + t.x, p.y + v.y + t.y, p.z + v.z + t.z);
        const vector4 d2 = chv(P[i - 1].x - p.x, P[i - 1].y - p.y, P[i - 1].z - p.z);
        const float u = chainLength(d2);
        if (u > 1e-8f) {
            // The position is corrected in full, to exactly x from the previous point: u = 4 and x
            // = 3 give q = 0.25, a move of 1. A link that is too short gives a negative q and is
            // pushed out. The velocity takes only the mStiffness share. Points that coincide have
            // no direction and are skipped.
            const float q = (u - x) / u, qs = q * mStiffness;
            p = chv(p.x + q * d2.x, p.y + q * d2.y, p.z + q * d2.z);
            v = chv(v.x + qs * d2.x, v.y + qs * d2.y, v.z + qs * d2.z);
        }
        sum += chainLength(chv(P[i - 1].x - p.x, P[i - 1].y - p.y, P[i - 1].z - p.z));
    }
    // With a strand set, each strand's pass overwrites this, so the last strand's length remains.
    mMeasuredLength = n < 2 ? 0.0f : sum;
}

void ParticleChain::solve(vector4* P, vector4* V, const vector4& force, float x) { pass(P, V, force, nullptr, x, nullptr); }
void ParticleChain::solveWeighted(vector4* P, vector4* V, const vector4& force, float x, const vector4& G) {
    pass(P, V, force, nullptr, x, &G);
}
void ParticleChain::solveBlended(vector4* P, vector4* V, const vector4& s, const vector4& e, float x) {
    pass(P, V, s, &e, x, nullptr);
}
void ParticleChain::solveBlendedWeighted(vector4* P, vector4* V, const vector4& s, const vector4& e, float x,
                                         const vector4& G) {
    pass(P, V, s, &e, x, &G);
}

// Sets the rest pose and clears the velocities. Without E the points lie on a straight line, x
// apart.
void ParticleChain::layOut(vector4* P, vector4* V, float x, const vector4& D, const vector4* E) const {
    const uint32_t n = mPointCount;
    const vector4 us = chainUnitOrSame(D);
    if (!E) {
        for (uint32_t i = 0; i < n; ++i) {
            const float k = float(i) * x;
            P[i] = chv(k * us.x, k * us.y, k * us.z);
            V[i] = chv(0, 0, 0);
        }
        return;
    }
    const vector4 ue = chainUnitOrSame(*E);
    if (n) P[0] = chv(0, 0, 0), V[0] = chv(0, 0, 0);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // The step from point i uses the fraction of i, so the first step follows D at a bias of
        // 0.5 or less. A mix of two differing unit vectors is shorter than 1, so bent links start
        // shorter than x; later passes stretch them to length.
        const float f = blendFraction(i, n - 1), g = 1.0f - f;
        P[i + 1] = chv(P[i].x + x * (g * us.x + f * ue.x), P[i].y + x * (g * us.y + f * ue.y),
                       P[i].z + x * (g * us.z + f * ue.z));
        V[i + 1] = chv(0, 0, 0);
    }
}

// D serves twice: its direction lays the chain out and, scaled by mStrength, it is the force. The
// layout must come first, since the passes start from those positions and velocities.
void ParticleChain::settle(const uint8_t* block, uint32_t b, float x, const vector4& D, const vector4& G) {
    vector4* P = positions(b);
    vector4* V = velocities();
    const vector4 F = chv(D.x * mStrength, D.y * mStrength, D.z * mStrength);
    layOut(P, V, x, D, nullptr);
    const bool weighted = chainblock::u32(block, chainblock::FLAGS) & chainblock::WEIGHTED;
    // The upper 16 bits of the word hold the number of passes: 0x00080003 would run 8. Zero leaves
    // the chain as laid out.
    for (uint32_t k = chainblock::u32(block, chainblock::AXES) >> 16; k; --k)
        pass(P, V, F, nullptr, x, weighted ? &G : nullptr);
}

void ParticleChain::settleBlended(const uint8_t* block, uint32_t b, float x, const vector4& D, const vector4& E,
                                  const vector4& G) {
    vector4* P = positions(b);
    vector4* V = velocities();
    const vector4 Fs = chv(D.x * mStrength, D.y * mStrength, D.z * mStrength);
    const vector4 Fe = chv(E.x * mStrength, E.y * mStrength, E.z * mStrength);
    layOut(P, V, x, D, &E);
    const bool weighted = chainblock::u32(block, chainblock::FLAGS) & chainblock::WEIGHTED;
    for (uint32_t k = chainblock::u32(block, chainblock::AXES) >> 16; k; --k)
        pass(P, V, Fs, &Fe, x, weighted ? &G : nullptr);
    mFlags |= SETTLED_BLENDED;
}

// ---- strand sets ----

namespace {

// A phase moved into 0..1: below 0 from the top, above 1 by its fraction.
float wrapPhase(float v) {
    // For example, -0.25 becomes 0.75 and 1.25 becomes 0.25, while exactly 1 stays 1.
    if (v < 0.0f) return 1.0f - (-v - std::floor(-v));
    if (v > 1.0f) return v - std::floor(v);
    return v;
}

void advanceWave(float* phases, uint32_t count, float base, float amplitude, float& x, float r) {
    if (!count) return;
    // Runs from the top down so that each value is copied before it is overwritten. The newest
    // phase enters at index 0 and travels one place per call.
    for (uint32_t i = count - 1; i > 0; --i) phases[i] = phases[i - 1];
    // The logistic map gives a varied but repeatable sequence: x = 0.5 with r = 3 gives 0.75. x
    // lives in the header between calls, and once it is 0 it stays there.
    x = r * x * (1.0f - x);
    phases[0] = wrapPhase(base + amplitude * x + phases[0]);
}

} // namespace

// Offsets follow from the two counts. With 3 strands of 5 points the stride is 176, the strand
// phases start at 752 and the point phases at 764, one float per strand later. The strand count
// must fit in 8 bits and the offsets in 16.
void ParticleChain::initStrandLayout(uint32_t strands) {
    StrandHeader& h = strandHeader();
    const uint32_t n = mPointCount;
    h.mStrandCount = uint8_t(strands);
    h.mStrandStride = uint16_t(32 * n + 16);
    h.mStrandPhaseAt = uint16_t(strands * h.mStrandStride + 224);
    h.mPointPhaseAt = uint16_t(strands * (h.mStrandStride + 4u) + 224);
    // One point has no step to take.
    h.mPointStep = n > 1 ? 1.0f / float(n - 1) : 0.0f;
    for (uint32_t i = 0; i < strands; ++i) strandPhases()[i] = 0.0f;
    for (uint32_t i = 0; i < n; ++i) pointPhases()[i] = 0.0f;
}

// Bits 1 and 2 switch the two waves separately. The per-strand solvers below do not call this;
// solveStrands does.
void ParticleChain::advanceStrandPhases() {
    StrandHeader& h = strandHeader();
    if (h.mStrandFlags & 1)
        advanceWave(strandPhases(), h.mStrandCount, h.mStrandPhaseBase, h.mStrandPhaseAmplitude, h.mStrandSequence,
                    h.mStrandRate);
    if (h.mStrandFlags & 2)
        advanceWave(pointPhases(), mPointCount, h.mPointPhaseBase, h.mPointPhaseAmplitude, h.mPointSequence,
                    h.mPointRate);
}

void ParticleChain::solveStrand(vector4* P, vector4* V, const vector4& F, float x, const vector4& G, uint32_t a) {
    pass(P, V, F, nullptr, x, &G, int32_t(a), false);
}
void ParticleChain::solveStrandWeighted(vector4* P, vector4* V, const vector4& F, float x, const vector4& G,
                                        uint32_t a) {
    pass(P, V, F, nullptr, x, &G, int32_t(a), true);
}
void ParticleChain::solveStrandBlended(vector4* P, vector4* V, const vector4& s, const vector4& e, float x,
                                       const vector4& G, uint32_t a) {
    pass(P, V, s, &e, x, &G, int32_t(a), false);
}
void ParticleChain::solveStrandBlendedWeighted(vector4* P, vector4* V, const vector4& s, const vector4& e, float x,
                                               const vector4& G, uint32_t a) {
    pass(P, V, s, &e, x, &G, int32_t(a), true);
}

// The waves advance once per pass over the whole set, before the first strand, so all strands are
// solved against the same phases.
void ParticleChain::solveStrands(const vector4& start, const vector4* end, float x, const vector4& G, bool weighted) {
    advanceStrandPhases();
    for (uint32_t a = 0; a < strandHeader().mStrandCount; ++a)
        pass(strandPositions(a), strandVelocities(a), start, end, x, &G, int32_t(a), weighted);
}

void ParticleChain::settleStrands(const uint8_t* block, float x, const vector4& D, const vector4& G) {
    const vector4 F = chv(D.x * mStrength, D.y * mStrength, D.z * mStrength);
    for (uint32_t a = 0; a < strandHeader().mStrandCount; ++a) layOut(strandPositions(a), strandVelocities(a), x, D, nullptr);
    const bool weighted = chainblock::u32(block, chainblock::FLAGS) & chainblock::WEIGHTED;
    // Going through solveStrands means that each settle pass also advances the waves, so the pass
    // count affects the phases a birth starts with.
    for (uint32_t k = chainblock::u32(block, chainblock::AXES) >> 16; k; --k) solveStrands(F, nullptr, x, G, weighted);
}

void ParticleChain::settleStrandsBlended(const uint8_t* block, float x, const vector4& D, const vector4& E,
                                         const vector4& G) {
    const vector4 Fs = chv(D.x * mStrength, D.y * mStrength, D.z * mStrength);
    const vector4 Fe = chv(E.x * mStrength, E.y * mStrength, E.z * mStrength);
    for (uint32_t a = 0; a < strandHeader().mStrandCount; ++a) layOut(strandPositions(a), strandVelocities(a), x, D, &E);
    const bool weighted = chainblock::u32(block, chainblock::FLAGS) & chainblock::WEIGHTED;
    for (uint32_t k = chainblock::u32(block, chainblock::AXES) >> 16; k; --k) solveStrands(Fs, &Fe, x, G, weighted);
    mFlags |= SETTLED_BLENDED;
}

// Roots run from frame[0] to frame[1] with a bulge along frame[3]. With a strand step of 0.25,
// strand 1 mixes 0.75 of the first and 0.25 of the second. The absolute value keeps the bulge on
// one side.
vector4 ParticleChain::strandRoot(uint32_t a, const vector4& position, const vector4 (&frame)[4]) const {
    const StrandHeader& h = strandHeader();
    const float t = float(a) * h.mStrandStep, u = 1.0f - t;
    const int32_t idx = int32_t(std::lround(float(a) * h.mArcStep * 651.8986f)) & (kSineTableSize - 1);
    const float b = std::fabs(gSineTable[idx]);
    const vector4 &f = frame[0], &g = frame[1], &k = frame[3];
    return chv(position.x + u * f.x + t * g.x + b * k.x, position.y + u * f.y + t * g.y + b * k.y,
               position.z + u * f.z + t * g.z + b * k.z);
}

// Records the starting roots without touching the points, so the next moveStrandRoots measures its
// movement from here.
void ParticleChain::placeStrandRoots(const vector4& position, const vector4 (&frame)[4]) {
    StrandHeader& h = strandHeader();
    for (uint32_t a = 0; a < h.mStrandCount; ++a) strandPreviousRoot(a) = strandRoot(a, position, frame);
    h.mStrandDirection = chv(frame[2].x, frame[2].y, frame[2].z);
}

void ParticleChain::moveStrandRoots(const vector4& position, const vector4 (&frame)[4], bool reset) {
    StrandHeader& h = strandHeader();
    for (uint32_t a = 0; a < h.mStrandCount; ++a) {
        const vector4 root = strandRoot(a, position, frame);
        vector4& before = strandPreviousRoot(a);
        // A reset makes the difference below zero, so a jump to a new place does not drag the
        // strands.
        if (reset) before = root;
        // Point 0 receives the root's movement since the last call, not its place: from x = 2 to x
        // = 5 it holds 3. The passes then pull the other points after it. The old root must be
        // read before it is replaced.
        if (mPointCount) strandPositions(a)[0] = chv(root.x - before.x, root.y - before.y, root.z - before.z);
        before = root;
    }
    h.mStrandDirection = chv(frame[2].x, frame[2].y, frame[2].z);
}
