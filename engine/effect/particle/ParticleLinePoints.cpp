// Line points for drawing: the attached object's copies blended at the
// frame fraction, cubic subdivision, the trimming of collapsed ribbon ends,
// and the rows of ropes, arcs and lines that move types 12-14 keep in
// their pattern records; also the vertex normals of a point grid.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/collision/KxInterpCurve.h"
#include "engine/effect/particle/ParticleLineObjects.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/effect/unit/uEffect.h"

#include <cmath>
#include <cstring>

namespace {

// Lengths below this count as zero, so lpUnitOrSame never divides by a vanishing length.
constexpr float kPointShortVector = 1.1920929e-7f;

vector4 lpV4(float x, float y, float z) { return {x, y, z, 0.0f}; }
vector4 lpAdd(const vector4& a, const vector4& b) { return lpV4(a.x + b.x, a.y + b.y, a.z + b.z); }
vector4 lpSub(const vector4& a, const vector4& b) { return lpV4(a.x - b.x, a.y - b.y, a.z - b.z); }
vector4 lpMul(const vector4& a, float k) { return lpV4(a.x * k, a.y * k, a.z * k); }
float lpDot(const vector4& a, const vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float lpLen(const vector4& a) { return std::sqrt(lpDot(a, a)); }
vector4 lpLerp(const vector4& a, const vector4& b, float t) { return lpV4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t); }
// A vector too short to normalise comes back unchanged rather than as NaN. Callers build on that:
// a zero force in layRope gives no direction, so the whole rope is laid on its anchor, and a
// degenerate triangle in computeGridNormals adds nothing to its corners.
vector4 lpUnitOrSame(const vector4& a) {
    const float l = lpLen(a);
    return l < kPointShortVector ? a : lpMul(a, 1.0f / l);
}
vector4 lpCross(const vector4& a, const vector4& b) {
    return lpV4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Positions of the three point strides.
template <class P>
vector4 lpPosOf(const P& p) {
    return lpV4(p.mPos[0], p.mPos[1], p.mPos[2]);
}
// vector4 has named components instead of an mPos array, so it needs its own reader for
// lpVisibleRun to work on all three point types.
template <>
vector4 lpPosOf(const vector4& p) {
    return lpV4(p.x, p.y, p.z);
}
// Only the position is written. Whatever else the vertex holds stays as it was, so the caller has
// to fill it.
template <class P>
void lpSetPos(P& p, const vector4& v) {
    p.mPos[0] = v.x, p.mPos[1] = v.y, p.mPos[2] = v.z;
}

// Each segment emits its starting control point exactly and then s points between, and the last
// control point closes the line. With c = 4 and s = 2 that is 3 * (1 + 2) + 1 = 10 points. out
// must hold them all and must not overlap cp, which is still read while out is being written.
template <class P>
uint32_t lpSubdivide(const vector4* cp, uint32_t c, uint32_t s, P* out) {
    // With nothing to subdivide, the control points are copied through. This also keeps c = 0 away
    // from cp[c - 1] at the end.
    if (c < 2 || s == 0) {
        for (uint32_t i = 0; i < c; ++i) lpSetPos(out[i], cp[i]);
        return c;
    }
    const float step = 1.0f / float(s + 1);
    uint32_t k = 0;
    for (uint32_t j = 0; j + 1 < c; ++j) {
        // The ends reflect their neighbour; a line of two points is both first and last.
        const vector4 a = j == 0 ? lpSub(lpMul(cp[0], 2.0f), cp[1]) : cp[j - 1];
        const vector4 d = j + 2 == c ? lpSub(lpMul(cp[j + 1], 2.0f), cp[j]) : cp[j + 2];
        const vector3 q[4] = {{a.x, a.y, a.z, 0.0f},
                              {cp[j].x, cp[j].y, cp[j].z, 0.0f},
                              {cp[j + 1].x, cp[j + 1].y, cp[j + 1].z, 0.0f},
                              {d.x, d.y, d.z, 0.0f}};
        KxLagrangeCurve3 curve(q);
        lpSetPos(out[k++], cp[j]);
        for (uint32_t i = 1; i <= s; ++i) {
            vector3 r;
            // The four points sit at parameters 0, 1/3, 2/3 and 1, and only the middle third,
            // between cp[j] and cp[j + 1], is sampled. With s = 2, step is 1/3 and the samples
            // fall at 4/9 and 5/9; 2/3 itself is the next segment's first point.
            curve.evaluate(r, 1.0f / 3.0f + float(i) * step / 3.0f);
            lpSetPos(out[k++], lpV4(r.x, r.y, r.z));
        }
    }
    lpSetPos(out[k++], cp[c - 1]);
    return k;
}

// m counts segments, so p must hold m + 1 points. T is compared with squared lengths, which saves
// the square root.
template <class P>
bool lpVisibleRun(const P* p, uint32_t m, float T, uint32_t& first, uint32_t& last) {
    auto collapsed = [&](uint32_t i) {
        const vector4 d = lpSub(lpPosOf(p[i + 1]), lpPosOf(p[i]));
        return lpDot(d, d) <= T;
    };
    uint32_t i = 0;
    while (i < m && collapsed(i)) ++i;
    // Also reached with m = 0. The pair m, 0 is an empty run, with last below first.
    if (i == m) {
        first = m, last = 0;
        return false;
    }
    // j ends on the first collapsed segment after the run, which is also the index of the run's
    // last point. Long segments after that collapse are not looked at.
    uint32_t j = i + 1;
    while (j < m && !collapsed(j)) ++j;
    first = i, last = j;
    return true;
}

// The run kept at the start of p; its point count, 0 without one.
template <class P>
uint32_t lpTrimToRun(P* p, uint32_t n, float T) {
    // Fewer than two points have no segment, and n - 1 would wrap for n = 0.
    if (n < 2) return 0;
    uint32_t i, j;
    if (!lpVisibleRun(p, n - 1, T, i, j)) return 0;
    // Points i to j inclusive are kept. With five points whose segments are collapsed, long, long,
    // collapsed, i = 1 and j = 3, so three points remain and move to the front.
    const uint32_t k = j - i + 1;
    // Source and target can overlap, hence memmove and not memcpy.
    if (i) std::memmove(static_cast<void*>(p), static_cast<const void*>(p + i), sizeof(P) * k);
    return k;
}

// Runs of two or three control points made four.
uint32_t lpRaiseRun(vector4* cp, uint32_t c) {
    if (c == 2) {
        // The end points are saved first because the slots they sit in are overwritten. Positions
        // 0 and 3 become 0, 1, 2, 3.
        const vector4 a = cp[0], b = cp[1];
        cp[1] = lpAdd(a, lpMul(lpSub(b, a), 1.0f / 3.0f));
        cp[2] = lpAdd(a, lpMul(lpSub(b, a), 2.0f / 3.0f));
        cp[3] = b;
        return 4;
    }
    if (c == 3) {
        // This raises a quadratic Bezier polygon to a cubic one: the middle point b is replaced by
        // two points, each two thirds of the way from an end toward it. Positions 0, 3, 6 become
        // 0, 2, 4, 6. The subdivided line then passes through the new points and in general no
        // longer through b.
        const vector4 a = cp[0], b = cp[1], e = cp[2];
        cp[1] = lpAdd(a, lpMul(lpSub(b, a), 2.0f / 3.0f));
        cp[2] = lpAdd(e, lpMul(lpSub(b, e), 2.0f / 3.0f));
        cp[3] = e;
        return 4;
    }
    return c;
}

} // namespace

uint32_t subdivideLineSpline(ParticleVertex* out, const vector4* cp, uint32_t c, uint32_t s) {
    return lpSubdivide(cp, c, s, out);
}
uint32_t subdivideRibbonSpline(RibbonPoint* out, const vector4* cp, uint32_t c, uint32_t s) {
    return lpSubdivide(cp, c, s, out);
}
bool findVisibleRun16(const vector4* p, uint32_t m, float T, uint32_t& first, uint32_t& last) {
    return lpVisibleRun(p, m, T, first, last);
}
bool findVisibleRun32(const RibbonPoint* p, uint32_t m, float T, uint32_t& first, uint32_t& last) {
    return lpVisibleRun(p, m, T, first, last);
}
bool findVisibleRun64(const ParticleVertex* p, uint32_t m, float T, uint32_t& first, uint32_t& last) {
    return lpVisibleRun(p, m, T, first, last);
}

// The result is compared with squared segment lengths, so at a scale of 1 a segment up to about
// 0.32 long counts as collapsed.
float cParticleGenerator::collapseThreshold() const { return 0.1f * mEffectiveScale; }

// The copies hold offsets from the particle, so each is added to the particle position of the same
// step before blending. An mInterpRate of 0 gives the older step and 1 the newest.
uint32_t cParticleGenerator::lerpLinePoints(const PlainSubtypedParticle* p, ParticleVertex* out) const {
    const uint32_t n = p->pointCount();
    const uint32_t older = p->older(), newest = p->newest();
    const vector4* from = attachedPointCopy(p, mRecordSize, older, n);
    const vector4* to = attachedPointCopy(p, mRecordSize, newest, n);
    const vector4 a = p->mPos[older], b = p->mPos[newest];
    for (uint32_t i = 0; i < n; ++i) lpSetPos(out[i], lpLerp(lpAdd(from[i], a), lpAdd(to[i], b), mInterpRate));
    return n;
}

uint32_t cParticleGenerator::lerpOffsetLinePoints(const PlainSubtypedParticle* p, RibbonPoint* out) const {
    const uint32_t n = p->pointCount();
    const vector4* from = attachedPointCopy(p, mRecordSize, p->older(), n);
    const vector4* to = attachedPointCopy(p, mRecordSize, p->newest(), n);
    const vector4 a = p->mPos[p->older()], b = p->mPos[p->newest()];
    for (uint32_t i = 0; i < n; ++i) lpSetPos(out[i], lpLerp(lpAdd(from[i], a), lpAdd(to[i], b), mInterpRate));
    return n;
}

// The array is indexed by the particle's mIndex and not by its place in the active list, so a
// particle keeps its row while others come and go. Null means the generator has no rows.
const PatternRecord* cParticleGenerator::getPatternRecord(const ParticleHeader* p) const {
    return mpPatternRecords ? static_cast<const PatternRecord*>(mpPatternRecords) + p->mIndex : nullptr;
}

// No blending is done here, because updatePatternRecords has already built the row at the frame
// fraction. Only the first mCount vectors are positions; for some variants velocities or offsets
// follow them.
uint32_t cParticleGenerator::copyStripLinePoints(const PlainSubtypedParticle* p, ParticleVertex* out) const {
    const PatternRecord* r = getPatternRecord(p);
    if (!r || !r->mpData) return 0;
    const uint32_t n = r->mCount;
    for (uint32_t i = 0; i < n; ++i) lpSetPos(out[i], r->mpData[i]);
    return n;
}

// All the points are written to out before trimming, so out must hold the full point count even
// when fewer, or 0, are returned.
uint32_t cParticleGenerator::lerpRibbonPoints(const PlainSubtypedParticle* p, ParticleVertex* out) const {
    return lpTrimToRun(out, lerpLinePoints(p, out), collapseThreshold());
}
uint32_t cParticleGenerator::lerpRibbonControlPoints(const PlainSubtypedParticle* p, vector4* out) const {
    return lpTrimToRun(out, lerpLineControlPoints(p, out), collapseThreshold());
}
uint32_t cParticleGenerator::lerpRibbonPointsDirect(const PlainSubtypedParticle* p, RibbonPoint* out) const {
    return lpTrimToRun(out, lerpOffsetLinePoints(p, out), collapseThreshold());
}

// Lines of fewer than four points are returned without subdivision, so the count is then n
// whatever s is.
uint32_t cParticleGenerator::buildLinePoints(const PlainSubtypedParticle* p, ParticleVertex* out, uint32_t s) const {
    const uint32_t n = p->pointCount();
    if (n < 4) return lerpLinePoints(p, out);
    // The control points are parked in the same buffer just past the finished line, so out needs
    // room for n more vectors. With n = 4 and s = 2 the line fills out[0] to out[9] and the
    // control points start at out[10], so the subdivision never overwrites its own input.
    auto* cp = reinterpret_cast<vector4*>(out + n + s * (n - 1));
    lerpLineControlPoints(p, cp);
    return subdivideLineSpline(out, cp, n, s);
}

uint32_t cParticleGenerator::buildLinePointsB(const PlainSubtypedParticle* p, RibbonPoint* out, uint32_t s) const {
    const uint32_t n = p->pointCount();
    if (n < 4) return lerpOffsetLinePoints(p, out);
    auto* cp = reinterpret_cast<vector4*>(out + n + s * (n - 1));
    lerpLineControlPoints(p, cp);
    return subdivideRibbonSpline(out, cp, n, s);
}

// Like buildLinePointsB, but the control points are trimmed to the visible run before subdivision,
// so the returned count follows the run and can be 0.
uint32_t cParticleGenerator::buildRibbonPoints(const PlainSubtypedParticle* p, RibbonPoint* out, uint32_t s) const {
    const uint32_t n = p->pointCount();
    if (n < 4) return lerpRibbonPointsDirect(p, out);
    auto* cp = reinterpret_cast<vector4*>(out + n + s * (n - 1));
    uint32_t c = lerpRibbonControlPoints(p, cp);
    if (c < 2) return 0;
    // Growing a short run to four points stays inside the parked area because n is at least 4
    // here. For the same reason the result, c + s (c - 1) points with c no larger than n, ends
    // before the control points.
    c = lpRaiseRun(cp, c);
    return subdivideRibbonSpline(out, cp, c, s);
}

uint32_t cParticleGenerator::buildRibbonBezierPoints(const PlainSubtypedParticle* p, ParticleVertex* out,
                                                     uint32_t s) const {
    const uint32_t n = p->pointCount();
    if (n < 4) return lerpRibbonPoints(p, out);
    auto* cp = reinterpret_cast<vector4*>(out + n + s * (n - 1));
    uint32_t c = lerpRibbonControlPoints(p, cp);
    if (c < 2) return 0;
    c = lpRaiseRun(cp, c);
    return subdivideLineSpline(out, cp, c, s);
}

// ---- rows of move types 12-14 ----

bool cParticleGenerator::allocatePatternRecords(uint8_t* at, uint32_t bytes) {
    // The subtype word carries the variant in its top four bits and the point count in bits 8 to
    // 15: 0x20000810 gives variant 2 with 8 points.
    const uint32_t variant = readSubtypeWord(nullptr) >> 28, n = (readSubtypeWord(nullptr) >> 8) & 0xFF;
    // Variants 0 and 2 keep a second vector per point behind the positions: velocities for the
    // rope, offsets for the jittered arc. The same formula stands in patternRecordBytes, and the
    // two must change together.
    const uint32_t g = (variant == 0 || variant == 2) ? 32 * n : 16 * n;
    // The product is taken in 64 bits so that a large count cannot wrap and pass the check. 100
    // particles with 8 points of variant 0 need 100 * (16 + 256) = 27200 bytes. On failure
    // mpPatternRecords is left as it was.
    if (uint64_t(mCount) * (16 + g) > bytes) return false;
    auto* r = reinterpret_cast<PatternRecord*>(at);
    // All the 16-byte records come first, then the point data in the same order. The points are
    // not filled in here.
    uint8_t* data = at + size_t(mCount) * 16;
    for (uint32_t i = 0; i < mCount; ++i) {
        r[i] = {uint8_t(variant), uint8_t(n), {}, reinterpret_cast<vector4*>(data + size_t(i) * g)};
    }
    mpPatternRecords = r;
    return true;
}

uint32_t cParticleGenerator::patternRecordBytes() const {
    const uint32_t t = getMoveType();
    // Other move types keep no rows, and 0 tells the caller so.
    if (!(t == 1 || t == 3 || t == 4 || (t >= 12 && t <= 14))) return 0;
    const uint32_t w = readSubtypeWord(nullptr), variant = w >> 28, n = (w >> 8) & 0xFF;
    if (variant == 4 || n == 0) return 0;
    const uint32_t g = (variant == 0 || variant == 2) ? 32 * n : 16 * n;
    return uint32_t((uint64_t(mCount) * (16 + g) + 15) & ~15ull);
}

namespace {

// One point of the rope pulled toward its neighbour m.
void lpRopePoint(vector4* pos, vector4* vel, uint32_t i, uint32_t m, const vector4& F, float k, float d, float g, float s,
               const vector4& wind) {
    // The caller must already have placed point m, since this point is fitted to it; that is why
    // stepRope walks away from a pinned end.
    vel[i] = lpAdd(vel[i], lpMul(F, k * d));
    vector4 e = lpSub(pos[m], pos[i]);
    float l = lpLen(e);
    // Only a stretched link pulls. With g = 1, a distance of 1.5 and s = 0.2, the velocity gains
    // 0.1 toward the neighbour.
    if (l > g) vel[i] = lpAdd(vel[i], lpMul(e, (l - g) / l * s));
    // The velocity is added whole, not scaled by d, and the wind shifts the position without
    // entering the velocity.
    pos[i] = lpAdd(lpAdd(pos[i], vel[i]), wind);
    e = lpSub(pos[m], pos[i]);
    l = lpLen(e);
    // The link is then made exactly g long, pushing the point out when it is too close. Coincident
    // points give no direction and are skipped, which also avoids the division by zero. A share s
    // of the correction goes into the velocity.
    if (l > 1e-8f) {
        const float r = (l - g) / l;
        pos[i] = lpAdd(pos[i], lpMul(e, r));
        vel[i] = lpAdd(vel[i], lpMul(e, r * s));
    }
}

} // namespace

void cParticleGenerator::stepRope(PatternRecord* rec, uint32_t sub, DirectedLineRecord* a, const vector4& P,
                                  const vector4& Q, float c, uint32_t cur, float t, float d, bool withWind) const {
    const uint32_t n = rec->mCount;
    vector4* pos = rec->mpData;
    vector4* vel = rec->mpData + n;
    const uint32_t prev = cur ^ 1;
    const float length = a->mLength[prev] + (a->mLength[cur] - a->mLength[prev]) * t;
    // Rest length of one link. The rope needs at least two points, which updatePatternRecords
    // checks before calling.
    const float g = length * c / float(n - 1);
    const float k = a->mValues[0], h = a->mValues[1], s = a->mValues[2];
    const vector4 FA = lpLerp(a->mStart[prev], a->mStart[cur], t), FB = lpLerp(a->mEnd[prev], a->mEnd[cur], t);
    // Damping acts once per step on all the velocities, before any force is added.
    for (uint32_t i = 0; i < n; ++i) vel[i] = lpMul(vel[i], h);
    const float rate = mpOwner ? mpOwner->mDeltaTimeRate : 1.0f;
    const vector4 wind = withWind ? lpMul(lpV4(mForce.x, mForce.y, mForce.z), rate * a->mWeight) : vector4{};
    const float f = a->mTaper;
    // The wind falls off with the distance in points from the free end (not clamped).
    auto blow = [&](uint32_t j) { return withWind ? lpMul(wind, 1.0f - f * float(j)) : vector4{}; };
    // Without 0x80 the rope hangs from P, whatever 0x40 says; with 0x80 alone it hangs from Q;
    // with both bits it is held at both ends.
    const uint16_t pin = a->mLineFlags;
    if (!(pin & 0x80)) {
        pos[0] = P;
        for (uint32_t i = 1; i < n; ++i) lpRopePoint(pos, vel, i, i - 1, FA, k, d, g, s, blow(n - 1 - i));
    } else if (!(pin & 0x40)) {
        pos[n - 1] = Q;
        // The test decrements i before the body runs, so the unsigned index goes from n - 2 down
        // to 0 without wrapping.
        for (uint32_t i = n - 1; i-- > 0;) lpRopePoint(pos, vel, i, i + 1, FB, k, d, g, s, blow(i));
    } else {
        // Held at both ends, the inner points are solved twice, from Q with FB and then from P
        // with FA, so velocity and wind move them twice per step. The second pass has the last
        // word: links from P onward are g long, and the one reaching Q takes up the difference.
        pos[0] = P, pos[n - 1] = Q;
        for (uint32_t i = n - 2; i >= 1; --i) lpRopePoint(pos, vel, i, i + 1, FB, k, d, g, s, blow(i));
        if (n > 2)
            for (uint32_t i = 1; i + 1 < n; ++i) lpRopePoint(pos, vel, i, i - 1, FA, k, d, g, s, blow(n - 1 - i));
    }
    (void)sub;
}

// Gives a rope its starting shape and velocities, with no regard to what the row held before.
// stepRope depends on this, as it carries both on from call to call.
void cParticleGenerator::layRope(PatternRecord* rec, DirectedLineRecord* a, const vector4& P, const vector4& Q, float c,
                                 uint32_t cur, float t) const {
    const uint32_t n = rec->mCount, prev = cur ^ 1;
    vector4* pos = rec->mpData;
    vector4* vel = rec->mpData + n;
    const float L = (a->mLength[prev] + (a->mLength[cur] - a->mLength[prev]) * t) * c;
    const float k = a->mValues[0];
    const vector4 FA = lpMul(lpLerp(a->mStart[prev], a->mStart[cur], t), k), FB = lpMul(lpLerp(a->mEnd[prev], a->mEnd[cur], t), k);
    const uint16_t pin = a->mLineFlags;
    vector4 T0, T1;
    if (!(pin & 0x80)) {
        pos[0] = P, vel[0] = {};
        // The free end lies at the full length along the force, so the links start at the rest
        // length stepRope uses. With n = 5 and L = 8 the points stand 2 apart.
        pos[n - 1] = lpAdd(P, lpMul(lpUnitOrSame(FA), L)), vel[n - 1] = FA;
        T0 = T1 = FA;
    } else if (!(pin & 0x40)) {
        pos[n - 1] = Q, vel[n - 1] = {};
        pos[0] = lpAdd(Q, lpMul(lpUnitOrSame(FB), L)), vel[0] = FB;
        T0 = T1 = FB;
    } else {
        // Between two held ends the rope starts as a straight line, and L plays no part.
        pos[0] = P, pos[n - 1] = Q, vel[0] = vel[n - 1] = {};
        T0 = FA, T1 = FB;
    }
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float u = float(i) / float(n - 1);
        pos[i] = lpLerp(pos[0], pos[n - 1], u);
        vel[i] = lpLerp(T0, T1, u);
    }
}

void cParticleGenerator::buildArc(PatternRecord* rec, uint32_t sub, const OrientedObjectRecord* a, const vector4& P,
                                  const vector4& Q, float c, uint32_t cur, float t) const {
    const uint32_t n = rec->mCount, prev = cur ^ 1;
    vector4* pos = rec->mpData;
    const vector4 b = lpLerp(a->mDirection[prev], a->mDirection[cur], t);
    const vector4 PQ = lpSub(Q, P);
    // With bit 0 set the bend is a share of the distance between the ends: a value of 0.25 over a
    // distance of 8 bends by 2. Otherwise it is a fixed size that follows the effect scale.
    const float amount = (particle16(sub + 82) & 1) ? a->mValue * lpLen(PQ) : a->mValue * c;
    uint32_t profile;
    std::memcpy(&profile, reinterpret_cast<const uint8_t*>(a) + 84, 4);
    // The top of the arc: the midpoint of P and Q moved along the blended direction.
    const vector4 M = lpAdd(lpMul(lpAdd(P, Q), 0.5f), lpMul(b, amount));
    // Cubic Hermite blend: s = 0 gives p0 and s = 1 gives p1, with m0 and m1 as the tangents
    // there.
    auto hermite = [](const vector4& p0, const vector4& m0, const vector4& p1, const vector4& m1, float s) {
        const float s2 = s * s, s3 = s2 * s;
        return lpAdd(lpAdd(lpMul(p0, 2 * s3 - 3 * s2 + 1), lpMul(m0, s3 - 2 * s2 + s)), lpAdd(lpMul(p1, 3 * s2 - 2 * s3), lpMul(m1, s3 - s2)));
    };
    pos[0] = P;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float u = float(i) / float(n - 1);
        if (profile) {
            // u covers half of the 4096 index steps, so u = 0.5 looks up entry 1024. The value
            // scales the bend added to the straight line from P to Q.
            const float sn = gSineTable[uint32_t(std::lround(u * 2048.0f)) & 0xFFF];
            pos[i] = lpAdd(lpAdd(P, lpMul(PQ, u)), lpMul(b, amount * sn));
        } else if (u < 0.5f) {
            // Two Hermite halves meet at M with the same tangent, half of PQ, so the arc has no
            // kink there. u = 0.25 is the middle of the first half, and u = 0.5 falls to the
            // second half and gives M itself.
            pos[i] = hermite(P, lpSub(M, P), M, lpMul(PQ, 0.5f), 2.0f * u);
        } else {
            pos[i] = hermite(M, lpMul(PQ, 0.5f), Q, lpSub(Q, M), 2.0f * u - 1.0f);
        }
    }
    pos[n - 1] = Q;
}

void cParticleGenerator::buildJitterArc(PatternRecord* rec, uint32_t sub, OrientedObjectRecord* a, const vector4& P,
                                        const vector4& Q, float c, uint32_t cur, float t) const {
    // The arc is laid afresh on each call, so the offsets added at the end do not pile up.
    buildArc(rec, sub, a, P, Q, c, cur, t);
    const uint32_t n = rec->mCount, prev = cur ^ 1;
    vector4* pos = rec->mpData;
    vector4* off = rec->mpData + n;
    // Offsets are drawn anew only when bit 0 is set. In between, the stored ones are reused, so
    // the jitter holds its shape while the arc under it moves.
    if (a->mTrigger & 1) {
        for (uint32_t i = 1; i + 1 < n; ++i) {
            const float x = effectRandomFloat(a->mRandom) - 0.5f, y = effectRandomFloat(a->mRandom) - 0.5f,
                        z = effectRandomFloat(a->mRandom) - 0.5f;
            off[i] = lpV4(x, y, z);
        }
        const vector4 amp = lpLerp(a->mVector[prev], a->mVector[cur], t);
        vector4 m = lpV4(amp.x * a->mRandomValues[0] * c, amp.y * a->mRandomValues[1] * c, amp.z * a->mRandomValues[2] * c);
        const uint32_t flags = particle16(sub + 82);
        // Limits the amplitude to the mean link length of the arc before jitter: an amplitude of
        // length 3 with a mean link of 2 is scaled by 2/3, keeping its direction.
        if (flags & 0x200) {
            float L = 0.0f;
            for (uint32_t i = 0; i + 1 < n; ++i) L += lpLen(lpSub(pos[i + 1], pos[i]));
            L /= float(n - 1);
            const float ml = lpLen(m);
            if (ml > L) m = lpMul(m, L / ml);
        }
        const easecurve e = {particleF(sub + 96), particleF(sub + 100)};
        // Half the line in points, used to run the ease parameter up to 1 at the middle and back
        // down. With n = 5, h is 2 and points 1, 2, 3 get 0.5, 1, 0.5.
        const float h = float(n - 1) / 2.0f;
        const vector3 dir3 = [&] {
            const vector4 d = lpUnitOrSame(lpSub(pos[n - 1], pos[0]));
            return vector3{d.x, d.y, d.z, 0.0f};
        }();
        matrix44 r = kIdentityMatrix;
        // The offsets are drawn in a frame whose z axis runs along the line from first to last
        // point; r turns them into the space of the points.
        setRotationRows(r, alignAxisTo({0.0f, 0.0f, 1.0f, 0.0f}, dir3));
        for (uint32_t i = 1; i + 1 < n; ++i) {
            const float k = (flags & 0x100) ? e.evaluate(float(i) < h ? float(i) / h : 1.0f - (float(i) - h) / h) : 1.0f;
            const vector4 o = lpV4(off[i].x * m.x * k, off[i].y * m.y * k, off[i].z * m.z * k);
            // The finished offset replaces the raw draw, so its size and orientation stay as they
            // were at the renewal even if the line turns later.
            off[i] = lpV4(o.x * r.m[0][0] + o.y * r.m[1][0] + o.z * r.m[2][0], o.x * r.m[0][1] + o.y * r.m[1][1] + o.z * r.m[2][1],
                        o.x * r.m[0][2] + o.y * r.m[1][2] + o.z * r.m[2][2]);
        }
        // Only bit 0 is cleared; the other bits of the word are kept.
        a->mTrigger &= uint16_t(~1u);
    }
    for (uint32_t i = 1; i + 1 < n; ++i) pos[i] = lpAdd(pos[i], off[i]);
}

void cParticleGenerator::buildLine(PatternRecord* rec, const vector4& P, const vector4& Q) const {
    const uint32_t n = rec->mCount;
    vector4* pos = rec->mpData;
    for (uint32_t i = 0; i < n; ++i) pos[i] = lpLerp(P, Q, float(i) / float(n - 1));
    // The ends are set again because blending at 1 can miss Q by rounding.
    pos[0] = P, pos[n - 1] = Q;
}

void cParticleGenerator::updatePatternRecords() {
    if (!mpPatternRecords) return;
    const uint32_t variant = readSubtypeWord(nullptr) >> 28;
    if (variant > 3) return;
    const uint32_t sub = getLineSubBlock();
    const float t = mInterpRate, c = mEffectiveScale;
    const matrix44& anchorRows = mpJoint ? mpJoint->mMatrix2 : kIdentityMatrix;
    const bool wind = (particle8(sub) & 0x10) != 0;
    // The rows read their values from the kind-5 record of the variant; an
    // attached area of another kind that cannot hold it keeps its row.
    const uint32_t w = readSubtypeWord(nullptr);
    static constexpr uint32_t kNeed[4] = {192, 96, 176, 16};
    // The sizes are the full rope record, the arc record up to mVector, the full arc record, and
    // the anchor alone.
    if (attachedAreaSize(w & 0xFF, (w >> 8) & 0xFF, variant) < kNeed[variant]) return;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* rec = static_cast<PatternRecord*>(mpPatternRecords) + p->mIndex;
        // A row needs both its ends.
        if (rec->mCount < 2) continue;
        const vector4 P = lpLerp(p->mPos[p->older()], p->mPos[p->newest()], t);
        // For each variant the area starts with the anchor point. It is local to the joint and is
        // brought to the space of the particle by the joint's matrix, or left as it is without a
        // joint.
        const vector4 local = *reinterpret_cast<const vector4*>(attachedArea(p));
        const vector4 Q = transformPointByMatrix(lpV4(local.x, local.y, local.z), anchorRows);
        const uint32_t cur = p->newest();
        switch (variant) {
        case 0: {
            auto* a = reinterpret_cast<DirectedLineRecord*>(attachedArea(p));
            // A rope whose flag is set is laid out and then run for mBlockWord steps at a time
            // factor of 1, so that it has settled when first drawn. Clearing the flag makes this
            // happen once. The regular step still follows: a count of 30 means 31 steps in this
            // call.
            if (p->mFlags2 & 0x2000) {
                layRope(rec, a, P, Q, c, cur, t);
                for (uint32_t k = 0; k < a->mBlockWord; ++k) stepRope(rec, sub, a, P, Q, c, cur, t, 1.0f, wind);
                p->mFlags2 &= ~0x2000u;
            }
            stepRope(rec, sub, a, P, Q, c, cur, t, mpOwner ? mpOwner->mDeltaTimeRate : 1.0f, wind);
            break;
        }
        case 1: buildArc(rec, sub, reinterpret_cast<const OrientedObjectRecord*>(attachedArea(p)), P, Q, c, cur, t); break;
        case 2: buildJitterArc(rec, sub, reinterpret_cast<OrientedObjectRecord*>(attachedArea(p)), P, Q, c, cur, t); break;
        default: buildLine(rec, P, Q); break;
        }
    }
}

// ---- grid normals ----

void computeGridNormals(const vector4* grid, uint32_t rows, uint32_t cols, vector4* normals, vector4* faces) {
    auto at = [&](uint32_t r, uint32_t c) { return lpV4(grid[r * cols + c].x, grid[r * cols + c].y, grid[r * cols + c].z); };
    // The normals are summed up below, so they must start at zero. A grid with a single row or
    // column has no cells and keeps these zeros.
    for (uint32_t i = 0; i < rows * cols; ++i) normals[i] = {};
    if (rows < 2 || cols < 2) return;
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < cols; ++c) {
            const vector4 a = at(r, c), b = at(r, c + 1), d = at(r + 1, c), e = at(r + 1, c + 1);
            // Both cross products use the same winding. For a flat cell with a at the origin, b at
            // x = 1 and d at y = 1, both faces point to +z.
            const vector4 f1 = lpUnitOrSame(lpCross(lpSub(b, d), lpSub(d, a)));
            const vector4 f2 = lpUnitOrSame(lpCross(lpSub(d, b), lpSub(b, e)));
            // faces must hold 2 (rows - 1)(cols - 1) vectors. In a grid of 3 x 4 points, the cell
            // at row 1, column 2 starts at entry 2 * (1 * 3 + 2) = 10.
            vector4* cell = faces + 2 * (r * (cols - 1) + c);
            cell[0] = f1, cell[1] = f2;
            // The two corners on the diagonal touch both triangles. Taking the unit sum keeps the
            // cell's weight there at one, the same as at the other corners.
            const vector4 both = lpUnitOrSame(lpAdd(f1, f2));
            // Face 1 holds (r, c), face 2 (r + 1, c + 1); both hold the diagonal.
            normals[r * cols + c] = lpAdd(normals[r * cols + c], f1);
            normals[(r + 1) * cols + c + 1] = lpAdd(normals[(r + 1) * cols + c + 1], f2);
            normals[r * cols + c + 1] = lpAdd(normals[r * cols + c + 1], both);
            normals[(r + 1) * cols + c] = lpAdd(normals[(r + 1) * cols + c], both);
        }
    for (uint32_t i = 0; i < rows * cols; ++i) normals[i] = lpUnitOrSame(normals[i]);
}
