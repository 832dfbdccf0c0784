// The path emitter shapes' shared data: the emitter work record, the
// path-length table measured over the path strip's part, the distance
// stepping and the world position of a distance along the path.
#include "engine/effect/particle/ParticlePath.h"

#include "engine/app/sMain.h"
#include "engine/collision/KxInterpCurve.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/uModel.h"

#include <cmath>
#include <cstring>

namespace {

vector4 pv(float x, float y, float z) { return {x, y, z, 0.0f}; }
// Straight distance between two points; w takes no part.
float chord(const vector4& a, const vector4& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// Cubic from p[0] to p[1], with p[1] - p[0] as start tangent and p[2] - p[1] as end tangent, so
// neighbouring segments meet with the same tangent. For values 0, 1 and 3 at t = 0.5 the weights
// 0.5, 0.125, 0.5 and -0.125 give 0.125 + 0.5 - 0.25 = 0.375.
vector4 hermiteAt(const vector4* p, float t) {
    const float t2 = t * t, t3 = t2 * t;
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
    auto c = [&](float a, float b, float d) { return h00 * a + h10 * (b - a) + h01 * b + h11 * (d - b); };
    return pv(c(p[0].x, p[1].x, p[2].x), c(p[0].y, p[1].y, p[2].y), c(p[0].z, p[1].z, p[2].z));
}
// A subdivisions word of 0 would divide by zero: it counts as one.
uint32_t samplesOf(uint32_t n) { return n ? n : 1; }
// Picks the work area slot by job thread; without a main object, or with a negative thread index,
// slot 0 is used.
uint32_t jobSlot() {
    const sMain* m = IMain();
    const int32_t i = m ? m->getJobThreadIndex() : -1;
    return i < 0 ? 0 : uint32_t(i);
}
constexpr vector3 kPathUnitScale = {1.0f, 1.0f, 1.0f, 0.0f};
// Rounds up to a multiple of 16: 32 stays 32 and 33 becomes 48.
uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }
// The table search from the kept index; an index already past d (a wrapped
// or reversed distance) would read a fraction before its own segment, so the
// search then starts at the table's start.
float searchPath(const float* table, uint32_t n, float d, float u) {
    // Entry i - 1 is the path length at the start of sample step i, so a value above d means the
    // step lies too far on. The range test stands before the read to keep a stale index from
    // reaching past the table.
    const int32_t i = effectTruncate(u);
    if (i > 0 && (uint32_t(i) > n || table[i - 1] > d)) u = 0.0f;
    return findPathSegment(table, n, d, u);
}

} // namespace

uint32_t pathLengthEntries(uint32_t c, uint32_t n, bool closed) {
    // A part of fewer than two points has no segment, and so no table.
    if (c < 2) return 0;
    // Each segment has n entries, each the length at the end of its sample step, so the distance 0
    // at the start has none. Four points with n = 5 give 15 entries open and 20 closed.
    return (closed ? c : c - 1) * samplesOf(n);
}

// Appends n running totals to the length s reached so far and returns the new total for the next
// segment. The curve is measured as short chords; the last one runs to p[1] itself, so the segment
// ends exactly on its point. With n = 1 this is the straight distance.
float accumulateHermiteLengths(float* out, const vector4* p, float s, uint32_t n) {
    n = samplesOf(n);
    vector4 from = p[0];
    for (uint32_t k = 1; k < n; ++k) {
        const vector4 at = hermiteAt(p, float(k) / float(n));
        s += chord(from, at);
        out[k - 1] = s;
        from = at;
    }
    s += chord(from, p[1]);
    out[n - 1] = s;
    return s;
}

// Measures the part between w[g] and w[g + 1] of one cubic through four points, so g must be 0 to
// 2. The returned total carries on from s.
float accumulateLagrangeLengths(float* out, const vector4* w, uint32_t g, float s, uint32_t n) {
    n = samplesOf(n);
    const vector3 q[4] = {{w[0].x, w[0].y, w[0].z, 0.0f},
                          {w[1].x, w[1].y, w[1].z, 0.0f},
                          {w[2].x, w[2].y, w[2].z, 0.0f},
                          {w[3].x, w[3].y, w[3].z, 0.0f}};
    const KxLagrangeCurve3 curve(q);
    vector4 from = w[g];
    for (uint32_t k = 1; k < n; ++k) {
        vector3 r;
        // The four points sit at parameters 0, 1/3, 2/3 and 1. For g = 1, n = 4 and k = 2 this is
        // 1/3 + 2/12 = 0.5, the middle of the window.
        curve.evaluate(r, float(g) / 3.0f + float(k) / (3.0f * float(n)));
        const vector4 at = pv(r.x, r.y, r.z);
        s += chord(from, at);
        out[k - 1] = s;
        from = at;
    }
    s += chord(from, w[g + 1]);
    out[n - 1] = s;
    return s;
}

namespace {

// n samples along the straight segment a-b from s.
float accumulateLine(float* out, const vector4& a, const vector4& b, float s, uint32_t n) {
    // n must not be 0 here; buildPathLengthTable has already passed it through samplesOf. A
    // segment of length 6 from s = 10 with n = 3 writes 12, 14 and 16.
    const float d = chord(a, b) / float(n);
    for (uint32_t k = 0; k < n; ++k) out[k] = s + d * float(k + 1);
    return s + d * float(n);
}

// Lagrange windows need four points (three on a closed path): shorter paths
// are measured and read as linear ones.
bool lagrangeFits(uint32_t c, bool closed) { return closed ? c >= 3 : c >= 4; }

} // namespace

// Segment i fills out[i * n] to out[i * n + n - 1], and totals run on across segments, so the last
// entry is the whole length. The caller provides room for pathLengthEntries values. For a type
// outside 1 to 3, or no segment, it returns 0 and writes nothing.
uint32_t buildPathLengthTable(float* out, const vector4* P, uint32_t c, uint32_t type, bool closed, uint32_t n) {
    const uint32_t entries = pathLengthEntries(c, n, closed);
    if (!entries || type < 1 || type > 3) return 0;
    n = samplesOf(n);
    // getStripPathPosition makes the same fallback when it reads the path; both must change
    // together or distances and positions no longer match.
    if (type == 3 && !lagrangeFits(c, closed)) type = 1;
    float total = 0.0f;
    // A linear path keeps n samples per segment along the straight segment,
    // so the position reader and the table agree for any n.
    if (type == 1) {
        for (uint32_t i = 0; i + 1 < c; ++i) total = accumulateLine(out + i * n, P[i], P[i + 1], total, n);
        if (closed) accumulateLine(out + (c - 1) * n, P[c - 1], P[0], total, n);
    } else if (type == 2) {
        // A Hermite segment needs the point after its end. The last segment of an open path has
        // none and is measured as a line, while a closed path wraps round for its last two.
        for (uint32_t i = 0; i + 2 < c; ++i) total = accumulateHermiteLengths(out + i * n, &P[i], total, n);
        if (closed) {
            const vector4 a[3] = {P[c - 2], P[c - 1], P[0]}, b[3] = {P[c - 1], P[0], P[1 % c]};
            total = accumulateHermiteLengths(out + (c - 2) * n, a, total, n);
            accumulateHermiteLengths(out + (c - 1) * n, b, total, n);
        } else {
            accumulateLine(out + (c - 2) * n, P[c - 2], P[c - 1], total, n);
        }
    } else {
        for (uint32_t i = 0; i < (closed ? c : c - 1); ++i) {
            vector4 w[4];
            uint32_t g = 1;
            if (closed) {
                // On a closed path the segment is the middle one of its window. With c = 5 and i =
                // 0 the window holds points 4, 0, 1 and 2, and g = 1 measures from 0 to 1.
                for (uint32_t k = 0; k < 4; ++k) w[k] = P[(i + c - 1 + k) % c];
            } else {
                // An open path cannot wrap, so at its ends the window stays inside and g moves
                // instead. With c = 5, segment 0 uses points 0 to 3 with g = 0, and segment 3 uses
                // points 1 to 4 with g = 2.
                g = i == 0 ? 0 : i == c - 2 ? 2 : 1;
                for (uint32_t k = 0; k < 4; ++k) w[k] = P[i - g + k];
            }
            total = accumulateLagrangeLengths(out + i * n, w, g, total, n);
        }
    }
    return entries;
}

// ---- the generator's side ----

namespace {

// The resource set carries two strips: this one is the path itself, while birthStrip gives the
// surface on which the path is placed.
const rEffectStrip* pathStrip(const void* set) {
    return set ? static_cast<const rEffectList::cResourceSet*>(set)->mpChildStrip : nullptr;
}
const rEffectStrip* birthStrip(const void* set) {
    return set ? static_cast<const rEffectList::cResourceSet*>(set)->mpStrip : nullptr;
}

} // namespace

uint32_t cParticleGenerator::getPathPointCount() const {
    const rEffectStrip* s = pathStrip(mpResourceSet);
    return s ? s->getPartVertexCount(emitter16(122)) : 0;
}

// Counts entries with the same subdivisions word and closed bit that updatePathLengths hands to
// the table builder.
uint32_t cParticleGenerator::getPathLengthCount() const {
    return pathLengthEntries(getPathPointCount(), emitter32(124), emitter32(120) & 0x800);
}

// Gives the bytes of the work block, with all bits set as a size no allocation can meet. For kind
// 3 it is a 32-byte head, the length table and, if asked for, the points. Four open points with n
// = 5 need 32 + 60 = 92, rounded to 96, plus 64 for points: 160. getPathLengthTable and
// getPathPointBuffer rely on this layout.
uint64_t cParticleGenerator::getEmitterWorkSize() const {
    switch (getEmitterKind()) {
    case 3: {
        const uint64_t c = getPathPointCount(), n = emitter32(124) ? emitter32(124) : 1;
        const uint64_t entries = c < 2 ? 0 : ((emitter32(120) & 0x800) ? c : c - 1) * n;
        // The point buffer goes with the path word's bit alone: a parent
        // found later still has room for its points.
        return round16(32 + entries * 4) + ((emitter32(120) & 0x4000) ? round16(16 * c) : 0);
    }
    // Shape 5 has no path without its offset curve: no allocation holds that.
    case 5: return emitter32(112) ? 32 : ~uint64_t(0);
    case 6: return 32;
    // A chain of no points has no room for its record: no allocation holds that.
    case 4: return emitter8(120) ? 32 + ParticleChain::recordBytes(ParticleChain::MODE_SOURCE, emitter8(120)) : ~uint64_t(0);
    default: return 0;
    }
}

// Draws four values from base and spread pairs and keeps them both raw and combined. A draw of (2,
// 3, 4, 0.5) gives the scale (1, 1.5, 2). The path readers take mScale from here, so this must run
// before they do.
void cParticleGenerator::fillEmitterWork() {
    auto* h = static_cast<EmitterWorkHead*>(mpEmitterWork);
    if (!h) return;
    float v[4];
    for (uint32_t i = 0; i < 4; ++i) v[i] = emitterF(0x50 + 8 * i) + effectRandomFloatA() * emitterF(0x54 + 8 * i);
    h->mDrawn = {v[0], v[1], v[2], v[3]};
    h->mScale = {v[0] * v[3], v[1] * v[3], v[2] * v[3], 0.0f};
}

// The table starts right behind the 32-byte head. The emitter kind is not tested, so callers must
// know that the block holds a table.
float* cParticleGenerator::getPathLengthTable() const {
    return mpEmitterWork ? reinterpret_cast<float*>(static_cast<uint8_t*>(mpEmitterWork) + 32) : nullptr;
}

vector4* cParticleGenerator::getPathPointBuffer() const {
    if (!mpEmitterWork || !(emitter32(120) & 0x4000)) return nullptr;
    // The points follow the table at the next multiple of 16, the same rounding as in
    // getEmitterWorkSize.
    return reinterpret_cast<vector4*>(static_cast<uint8_t*>(mpEmitterWork) +
                                      round16(32 + uint64_t(getPathLengthCount()) * 4));
}

// A model here means the path follows the parent model: the lengths are then measured again on
// each update, and positions are read on that model.
uModel* cParticleGenerator::getPathModel() const {
    if (!mpOwner || !(emitter32(120) & 0x4000) || !mpOwner->hasControl(uBaseEffect::CTRL_PARENT_MODEL)) return nullptr;
    return kxCast<uModel>(mpOwner->mpParent);
}

// Without a model the points do not move, so the table is built on the first call and then kept.
// With a model it is rebuilt each call from the points as they are now.
void cParticleGenerator::updatePathLengths(bool first) {
    float* table = getPathLengthTable();
    const rEffectStrip* strip = pathStrip(mpResourceSet);
    if (!table || !strip) return;
    const uint32_t word = emitter32(120), part = emitter16(122), c = getPathPointCount();
    const uint32_t entries = getPathLengthCount();
    uModel* model = getPathModel();
    vector4* points = nullptr;
    if (model) {
        points = getPathPointBuffer();
    } else {
        if (!first) return;
        const sEffect* e = IEffect();
        // The points are needed just while measuring, so they go to the work area of this job
        // thread rather than into the emitter's own block.
        points = static_cast<vector4*>(e && c ? e->getWorkArea(jobSlot(), c * 16) : nullptr);
        if (!points) {
            // A table of zeros gives a total length of 0, which getStripPathPosition treats as
            // staying at the path's start.
            for (uint32_t i = 0; i < entries; ++i) table[i] = 0.0f;
            return;
        }
    }
    if (!points || c == 0) return;
    const auto* h = static_cast<const EmitterWorkHead*>(mpEmitterWork);
    const vector3 s = {h->mScale.x, h->mScale.y, h->mScale.z, 0.0f};
    if (model) {
        // If the points cannot be gathered, the table keeps its earlier values.
        if (!strip->gatherPartPositionsOnModel(part, s, model, uint8_t(mParentJointNo), points, c)) return;
    } else {
        for (uint32_t i = 0; i < c; ++i)
            if (!strip->getVertex(part, i, s, &points[i], nullptr)) return;
    }
    buildPathLengthTable(table, points, c, word & 0xFF, word & 0x800, emitter32(124));
}

float cParticleGenerator::getPathLength() const {
    return getPathLength(getPathLengthTable(), samplesOf(emitter32(124)), getPathPointCount(), emitter32(120) & 0x800);
}

float cParticleGenerator::getPathLength(const float* table, uint32_t n, uint32_t c, bool closed) {
    // With fewer than two points the table has no entries, so it must not be read.
    return c < 2 ? 0.0f : ::getPathLength(table, n, c, closed);
}

// Writes the distance of copy c. Without a step flag it is the other copy's distance plus the
// speed. With one, the path is crossed in mStepCount steps and the speed plays no part.
void cParticleGenerator::advancePathDistance(PathEmitterRecord* r, uint32_t c) {
    const uint16_t f = r->mPathFlags;
    if (!(f & (PathEmitterRecord::STEP_FORWARD | PathEmitterRecord::STEP_BACKWARD))) {
        r->mDistance[c] = r->mDistance[c ^ 1] + r->mSpeed;
        return;
    }
    const int32_t n = r->mStepCount, i = r->mStepIndex;
    const bool closed = emitter32(120) & 0x800, forward = f & PathEmitterRecord::STEP_FORWARD;
    int32_t j;
    // On a closed path 0 and n are the same point. With n = 4, forward runs 0, 1, 2, 3, 0 and
    // backward runs 4, 3, 2, 1, 4. An open path stops at its ends instead.
    if (closed) j = forward ? (i + 1 >= n ? 0 : i + 1) : (i - 1 <= 0 ? n : i - 1);
    else j = forward ? (i + 1 < n ? i + 1 : n) : (i - 1 > 0 ? i - 1 : 0);
    const easecurve ease = {emitterF(196), emitterF(200)};
    // The ease turns the step fraction j / n into a share of the path length; the test on n keeps
    // a count of 0 from dividing.
    r->mDistance[c] = n ? ease.evaluate(float(j) / float(n)) * getPathLength() : 0.0f;
    r->mStepIndex = uint16_t(j);
}

// Turns v by the Euler angles, with the low four state bits handed to setEuler as its second
// argument. It is a vector transform, so no translation enters.
vector4 cParticleGenerator::rotateByPathAngles(const vector4& v, const vector4& angles) const {
    matrix44 e;
    e.setEuler({angles.x, angles.y, angles.z, 0.0f}, int(mStateFlags & 0xF));
    const vector3 r = transformVector({v.x, v.y, v.z, 0.0f}, e);
    return pv(r.x, r.y, r.z);
}

// Scales by the joint's world scale before its matrix is applied. Without a joint, unit scale and
// identity leave the point unchanged.
vector4 cParticleGenerator::placeAtJoint(const vector4& local) const {
    const vector3& ws = mpJoint ? mpJoint->mWorldScale : kPathUnitScale;
    const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    const vector3 r = transformPoint({local.x * ws.x, local.y * ws.y, local.z * ws.z, 0.0f}, m);
    return pv(r.x, r.y, r.z);
}

// Evaluates the birth strip again from the data copyPathBirth kept, so the path point o is set on
// the strip as it is now, not as it was at birth.
vector4 cParticleGenerator::placeOnStrip(const PathEmitterRecord* r, const vector4& o) {
    ParticleBirthInfo info = {};
    info.mOffset = r->mOffset;
    info.mStrip = r->mStrip;
    info.mStripIndex = r->mStripIndex;
    info.mStripCount = r->mStripCount;
    info.mFraction = r->mFraction;
    info.mFraction2 = r->mFraction2;
    // The strip point without the birth offset: the path point takes its place.
    info.mOffset = pv(0, 0, 0);
    vector4 P, N;
    bool placed = false;
    const bool skinned = evalStripPosition(&info, P, N, placed);
    const bool keep = common32(0xAC) & 0x400;
    const vector3& ws = mpJoint ? mpJoint->mWorldScale : kPathUnitScale;
    const matrix44& m = mpJoint ? mpJoint->mMatrix : kIdentityMatrix;
    vector4 turned = o;
    // Turns the path point so that the effect axis points along the strip's normal, unless the
    // keep bit holds its orientation. A normal too short to normalise also leaves it unturned.
    if (!keep) {
        vector3 a;
        getEffectAxisVector(a, (mStateFlags >> 4) & 0xF);
        const float l = std::sqrt(N.x * N.x + N.y * N.y + N.z * N.z);
        if (l >= kEffectEpsilon) {
            const quaternion q = alignAxisTo(a, {N.x / l, N.y / l, N.z / l, 0.0f});
            matrix44 qm = kIdentityMatrix;
            setRotationRows(qm, q);
            const vector3 t = transformVector({o.x, o.y, o.z, 0.0f}, qm);
            turned = pv(t.x, t.y, t.z);
        }
    }
    // For a skinned strip P is used as it stands, without the joint matrix, so just the path point
    // needs the joint's scale. With the keep bit it has not followed the normal and is turned by
    // the joint matrix instead.
    if (skinned) {
        const vector4 os = pv(turned.x * ws.x, turned.y * ws.y, turned.z * ws.z);
        if (keep) {
            const vector3 t = transformVector({os.x, os.y, os.z, 0.0f}, m);
            return pv(P.x + t.x, P.y + t.y, P.z + t.z);
        }
        return pv(P.x + os.x, P.y + os.y, P.z + os.z);
    }
    // Here the strip point and the path point are added first and go through the joint's scale and
    // matrix together.
    return placeAtJoint(pv(P.x + turned.x, P.y + turned.y, P.z + turned.z));
}

// Turns the distance of one copy into a table position, then into a segment and fraction, and then
// into a point. It writes the distance and table position back to the record, and returns 0x400
// when an open path's far end is reached.
uint32_t cParticleGenerator::getStripPathPosition(PathEmitterRecord* r, vector4& out, uint32_t copy) {
    const float* table = getPathLengthTable();
    if (!table) return 0;
    const uint32_t word = emitter32(120), part = emitter16(122), sub = samplesOf(emitter32(124));
    const bool closed = word & 0x800;
    uModel* model = getPathModel();
    // The table is rebuilt for a model, so an index kept from the earlier table is dropped and the
    // search starts at 0.
    if (model) r->mTablePos[copy] = 0.0f;
    const uint32_t c = getPathPointCount();
    const uint32_t n = pathLengthEntries(c, sub, closed);
    const float L = n ? table[n - 1] : 0.0f;
    float d = r->mDistance[copy], t = 0.0f;
    uint32_t result = 0;
    // Written as a negated test so that a length that is not a number also ends up here.
    if (!(L > 0.0f)) {
        t = 0.0f;
    } else if (!closed) {
        // An open path does not wrap: below 0 it stays at the start point, and from L on t = n
        // selects the last point.
        if (d < 0.0f) t = 0.0f;
        else if (d >= L) t = float(n), result = 0x400;
        else t = searchPath(table, n, d, r->mTablePos[copy]);
    } else {
        // A closed path wraps. With L = 10, a distance of 23 becomes 3 and -4 becomes 6, while -10
        // becomes 10 and is then set to 0 below.
        if (d >= L) d = d - std::trunc(d / L) * L;
        if (d < 0.0f) d = L - (-d - std::trunc(-d / L) * L);
        // Rounding can leave d at L itself: that is the loop's start again.
        if (!(d < L)) d = 0.0f;
        t = searchPath(table, n, d, r->mTablePos[copy]);
    }
    // The wrapped distance is stored, so the next step goes on from inside the loop.
    r->mDistance[copy] = d;
    r->mTablePos[copy] = t;
    const rEffectStrip* strip = pathStrip(mpResourceSet);
    vector4 P = pv(0, 0, 0);
    const auto* h = static_cast<const EmitterWorkHead*>(mpEmitterWork);
    const vector3 s = {h->mScale.x, h->mScale.y, h->mScale.z, 0.0f};
    const uint8_t joint = uint8_t(mParentJointNo);
    if (strip && c) {
        if (n == 0 || t >= float(n)) {
            // The end point (a part of one point is its only point).
            const uint32_t last = c - 1;
            if (model) strip->getVertexPositionOnModel(part, last, s, model, joint, &P);
            else strip->getVertex(part, last, s, &P, nullptr);
        } else {
            // The whole part of t counts sample steps over all segments. With sub = 4 and t = 9.5,
            // k is 9, the segment i is 2 and the fraction f is (1 + 0.5) / 4 = 0.375.
            const uint32_t k = uint32_t(effectTruncate(t));
            const uint32_t i = k / sub;
            const float f = (float(k % sub) + (t - float(k))) / float(sub);
            uint32_t mode = word & 0xFF;
            if (mode == 3 && !lagrangeFits(c, closed)) mode = 1;
            const uint32_t j = (i + 1) % c, k2 = (i + 2) % c;
            // On the last segment of an open path the point after next wraps to 0, at or below j.
            // Hermite then falls back to a line, just as the table measured it.
            if (mode == 2 && !closed && k2 <= j) mode = 1;
            if (mode == 1) {
                if (model) strip->getInterpolatedPositionOnModel(part, i, j, f, s, model, joint, &P);
                else strip->getInterpolatedPoint(part, i, j, f, s, &P, nullptr);
            } else if (mode == 2) {
                if (model) strip->getHermitePositionOnModel(part, i, j, k2, f, s, model, joint, &P);
                else strip->getHermitePoint(part, i, j, k2, f, s, &P, nullptr);
            } else if (mode == 3) {
                // This window must be chosen as in buildPathLengthTable, or the fraction would
                // apply to another curve than the one measured.
                uint32_t w[4], g = 1;
                if (closed) {
                    for (uint32_t q = 0; q < 4; ++q) w[q] = (i + c - 1 + q) % c;
                } else {
                    g = i == 0 ? 0 : i == c - 2 ? 2 : 1;
                    for (uint32_t q = 0; q < 4; ++q) w[q] = i - g + q;
                }
                if (model) strip->getLagrangePositionOnModel(part, w, g, f, s, model, joint, &P);
                else strip->getLagrangePoint(part, w, g, f, s, &P, nullptr);
            }
        }
    }
    // A point read on the model is the result as it stands; angles, birth offset, birth strip and
    // joint are not applied to it.
    if (model) {
        out = pv(P.x, P.y, P.z);
        return result;
    }
    if (r->mPathFlags & PathEmitterRecord::ROTATED) P = rotateByPathAngles(P, r->mAngles);
    if (birthStrip(mpResourceSet)) out = placeOnStrip(r, P);
    else out = placeAtJoint(pv(r->mOffset.x + P.x, r->mOffset.y + P.y, r->mOffset.z + P.z));
    return result;
}

// The path is a straight line along the effect axis, as long as the drawn fourth value times the
// word at 120. It returns 0x400 for a distance outside 0 to that length.
uint32_t cParticleGenerator::getAxisPosition(PathEmitterRecord* r, vector4& out, uint32_t copy) {
    const auto* h = static_cast<const EmitterWorkHead*>(mpEmitterWork);
    const float L = (h ? h->mDrawn.w : 0.0f) * emitterF(120);
    float d = r->mDistance[copy];
    uint32_t result = 0;
    if (d < 0.0f || d > L) {
        result = 0x400;
        const uint32_t end = emitter32(64);
        // The distance is held at the end it passed unless these bits let the particle leave the
        // path there. In that case advanceOnPath releases it in the same step, and the overshoot
        // is kept: with L = 10, 10.5 stays 10.5 instead of becoming 10.
        if (!((end & 0xFF) && (end & 0x100))) d = d < 0.0f ? 0.0f : L;
    }
    r->mDistance[copy] = d;
    vector3 a;
    getEffectAxisVector(a, (mStateFlags >> 4) & 0xF);
    vector4 v = pv(a.x * d, a.y * d, a.z * d);
    if (r->mPathFlags & PathEmitterRecord::ROTATED) v = rotateByPathAngles(v, r->mAngles);
    if (birthStrip(mpResourceSet)) out = placeOnStrip(r, v);
    else out = placeAtJoint(pv(r->mOffset.x + v.x, r->mOffset.y + v.y, r->mOffset.z + v.z));
    return result;
}

// ---- shapes 3 and 6 ----

uint32_t cParticleGenerator::getCurveTimeBefore(const void* curve, const ParticleHeader* p) const {
    const uint32_t t = getCurveTime(curve, p);
    // Time 0 is not stepped back, as the unsigned value would wrap to a huge one. A curve whose
    // time base is 0 also keeps its time.
    return t && cEffectCurve::timeBase(curve) ? t - 1 : t;
}

namespace {

bool allZero(const vector4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

} // namespace

bool cParticleGenerator::evalPathAngles(PathEmitterRecord* r, uint32_t time, vector4& out) const {
    const uint8_t* c = emitterCurve(emitter16(56));
    if (!c) return false;
    vector3 v = {};
    const uint32_t h = cEffectCurve::header(c);
    // Header bit 0x100 picks the angle curve form, which takes the seeds as integers. The other
    // form needs floats, whose bits initPathAngles stored in the same words.
    if (h & 0x100) {
        effectcurve::evaluateAngleCurve(v, h & 0xFF, c + 4, (h >> 30) & 1, (h >> 27) & 7, time, r->mAngleSeed);
    } else {
        float seeds[3];
        std::memcpy(seeds, r->mAngleSeed, sizeof seeds);
        cEffectCurve::evalVector3(&v, c, time, seeds);
    }
    out = pv(v.x, v.y, v.z);
    return true;
}

void cParticleGenerator::initPathAngles(ParticleHeader* p, PathEmitterRecord* r) {
    vector4& angles = pathAngles(r);
    if (const uint8_t* c = emitterCurve(emitter16(56))) {
        const uint32_t h = cEffectCurve::header(c);
        // The seeds must be drawn in the form the header asks for, and before evalPathAngles,
        // which reads them from the record.
        if (h & 0x100) {
            for (uint32_t& s : r->mAngleSeed) s = effectRandomIntA();
        } else {
            for (uint32_t& s : r->mAngleSeed) {
                const float f = effectRandomFloatA();
                std::memcpy(&s, &f, 4);
            }
        }
        evalPathAngles(r, getCurveTime(c, p), angles);
        // Without the header's top bit the flags are set even if the first angles are zero.
        // Otherwise ROTATED is set just for nonzero angles, so the rotation is skipped when it
        // would do nothing.
        if (!(h & 0x80000000u)) r->mPathFlags |= (h & 0x100) ? 0x32 : 0x12;
        else if (!allZero(angles)) r->mPathFlags |= PathEmitterRecord::ROTATED;
        return;
    }
    // Separate statements fix the order of the random draws, which function arguments would not.
    const float x = emitterF(16) + effectRandomFloatA() * emitterF(20);
    const float y = emitterF(24) + effectRandomFloatA() * emitterF(28);
    const float z = emitterF(32) + effectRandomFloatA() * emitterF(36);
    angles = pv(x, y, z);
    if (!allZero(angles)) r->mPathFlags |= PathEmitterRecord::ROTATED;
}

void cParticleGenerator::initPathFrames(ParticleHeader* p, PathEmitterRecord* r) {
    if (const uint8_t* c = emitterCurve(emitter16(66))) {
        const int32_t v = cEffectCurve::evalInt(c, getCurveTime(c, p), effectRandomIntA());
        // The curve's integer is clamped to 0 to 65535 before it is narrowed, so a negative value
        // gives 0 rather than a long count.
        r->mFrames = uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
        return;
    }
    const uint32_t draw = effectRandomIntA(), range = emitter16(70);
    // The range is inclusive: a base of 10 with range 5 gives 10 to 15. The range is tested first,
    // so a plain base needs no remainder.
    r->mFrames = uint16_t(range ? emitter16(68) + draw % (range + 1) : emitter16(68));
}

void cParticleGenerator::initPathSpeed(ParticleHeader* p, PathEmitterRecord* r) {
    // This assigns the flags and drops whatever was set, so it has to run before the steps that
    // add their own bits.
    r->mPathFlags = PathEmitterRecord::ON_PATH;
    if (const uint8_t* c = emitterCurve(emitter16(58))) {
        r->mSpeedSeed = effectRandomFloatA();
        r->mSpeed = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mSpeedSeed);
        // A curve that runs past birth is marked here, and advanceOnPath then evaluates it each
        // step with the stored seed.
        if (!cEffectCurve::isBirthOnly(c)) r->mPathFlags |= PathEmitterRecord::SPEED_CURVE;
    } else {
        r->mSpeed = emitterF(40) + effectRandomFloatA() * emitterF(44);
    }
    r->mAccel = emitterF(72) + effectRandomFloatA() * emitterF(76);
    r->mDistance[0] = r->mDistance[1] = emitterF(112) + effectRandomFloatA() * emitterF(116);
}

void cParticleGenerator::copyPathBirth(PathEmitterRecord* r, const ParticleBirthInfo* info) {
    // The birth data is copied into the record because placeOnStrip needs it on later steps.
    r->mOffset = info->mOffset;
    r->mStrip = info->mStrip;
    r->mStripIndex = info->mStripIndex;
    r->mStripCount = info->mStripCount;
    r->mFraction = info->mFraction;
    r->mFraction2 = info->mFraction2;
}

// Picks the reader for the emitter shape. The previous flag matters only to the chain; the other
// shapes tell old from new by the copy index. Shape 5 goes through getOffsetPosition instead.
uint32_t cParticleGenerator::getPathPosition(PathEmitterRecord* r, vector4& out, uint32_t copy, bool previous) {
    switch (getEmitterShape()) {
    case 3: return getStripPathPosition(r, out, copy);
    // The chain's buffer of this step, or of the step before for the previous copy.
    case 4: return getChainPosition(r, out, copy, (mStateFlags >> (previous ? 9 : 8)) & 1);
    default: return getAxisPosition(r, out, copy);
    }
}

uint32_t cParticleGenerator::getOffsetPosition(PathEmitterRecord* r, const vector4& offset, vector4& out) {
    const auto* h = static_cast<const EmitterWorkHead*>(mpEmitterWork);
    // The offset is scaled first, then rotated, then placed on the strip or at the joint. The
    // result is 0 because the end of an offset curve is reported by evalPathOffset.
    vector4 o = h ? pv(offset.x * h->mScale.x, offset.y * h->mScale.y, offset.z * h->mScale.z) : offset;
    if (r->mPathFlags & PathEmitterRecord::ROTATED) o = rotateByPathAngles(o, r->mAngles);
    if (birthStrip(mpResourceSet)) out = placeOnStrip(r, o);
    else out = placeAtJoint(pv(r->mOffset.x + o.x, r->mOffset.y + o.y, r->mOffset.z + o.z));
    return 0;
}

// The offset curve of shape 5 at time t with the record's seeds (zero
// without the curve); 0x400 once t lies past its last key.
uint32_t cParticleGenerator::evalPathOffset(const PathEmitterRecord* r, uint32_t t, vector4& out) const {
    out = pv(0, 0, 0);
    const uint8_t* c = emitterCurve(emitter32(112));
    if (!c) return 0;
    float seeds[3];
    // Shape 5 keeps its curve seeds in the storage from mTablePos on, where a strip path keeps its
    // table position.
    std::memcpy(seeds, r->mTablePos, sizeof seeds);
    vector3 v = {};
    int32_t code = 0;
    cEffectCurve::evalVector3(&v, c, t, seeds, &code);
    out = pv(v.x, v.y, v.z);
    return code == 3 ? 0x400u : 0u;
}

void cParticleGenerator::placeWithOffset(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info) {
    auto* r = static_cast<PathEmitterRecord*>(e);
    // The flags are set before initPathAngles adds to them, and the birth data is copied before
    // getOffsetPosition may read it.
    r->mPathFlags = PathEmitterRecord::ON_PATH;
    copyPathBirth(r, info);
    initPathAngles(p, r);
    vector4 offset = pv(0, 0, 0);
    if (const uint8_t* c = emitterCurve(emitter32(112))) {
        float seeds[3];
        for (float& x : seeds) x = effectRandomFloatA();
        std::memcpy(r->mTablePos, seeds, sizeof seeds);
        evalPathOffset(r, getCurveTime(c, p), offset);
    }
    initPathFrames(p, r);
    vector4 P;
    getOffsetPosition(r, offset, P);
    p->mPos[0] = p->mPos[1] = P;
}

// Sets up speed, angles, frames and birth data before the first position is read, since the
// position depends on them. Both position copies start equal, so there is no movement before the
// first step.
void cParticleGenerator::placeOnPath(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info) {
    auto* r = static_cast<PathEmitterRecord*>(e);
    const bool strip = getEmitterShape() == 3;
    initPathSpeed(p, r);
    if (strip) {
        r->mTablePos[0] = r->mTablePos[1] = 0.0f;
        const uint32_t end = emitter32(64);
        r->mStepCount = r->mStepIndex = 0;
        if (end & 0x1800) {
            // The count is a base plus a random part cut to a whole number. If it comes out as 0
            // no step flag is set, and the particle moves by speed.
            r->mStepCount = uint16_t(emitter16(192) + uint32_t(effectTruncate(float(emitter16(194)) * effectRandomFloatA())));
            if (r->mStepCount)
                r->mPathFlags |= (end & 0x800) ? PathEmitterRecord::STEP_FORWARD : PathEmitterRecord::STEP_BACKWARD;
        }
    }
    copyPathBirth(r, info);
    initPathAngles(p, r);
    initPathFrames(p, r);
    const uint32_t cur = p->newest();
    vector4 P;
    uint32_t flags;
    if (!(p->mFlags & 0x4000)) {
        flags = getPathPosition(r, P, cur);
    } else {
        // A probe one step on gives the start direction; the step is undone.
        const float d0 = r->mDistance[cur];
        // The probe may change the step index as well as the distance, so both are saved. The
        // table position is reset below, because the probe may have moved it past the start
        // distance.
        const uint16_t index = r->mStepIndex;
        if (strip) advancePathDistance(r, cur);
        else r->mDistance[cur] = d0 + r->mSpeed;
        vector4 P1;
        getPathPosition(r, P1, cur);
        r->mDistance[cur] = d0;
        r->mStepIndex = index;
        if (strip) r->mTablePos[cur] = 0.0f;
        flags = getPathPosition(r, P, cur);
        const vector4 d = pv(P1.x - P.x, P1.y - P.y, P1.z - P.z);
        // The probe may not move at all, for example at zero speed; the direction set earlier is
        // then kept.
        if (d.x * d.x + d.y * d.y + d.z * d.z > kEffectEpsilon) e->mDirection = d;
        flags |= 0x180;
    }
    p->mFlags |= flags;
    p->mPos[0] = p->mPos[1] = P;
}

// Moves a particle one step and returns false when it has ended. On the path it writes the newest
// position from distance or offset; once ON_PATH is cleared it goes to free flight. Motion state 0
// leaves the particle untouched and 3 ends it.
bool cParticleGenerator::advanceOnPath(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold) {
    auto* r = static_cast<PathEmitterRecord*>(e);
    const uint32_t state = e->mMotion & 3;
    if (state == 0) return true;
    if (state == 3) return false;
    if (!(r->mPathFlags & PathEmitterRecord::ON_PATH)) {
        if (hold) {
            holdFreeParticle(p, e);
            return true;
        }
        return advanceFlight(p, e, 1);
    }
    vector4& angles = pathAngles(r);
    const bool strip = getEmitterShape() == 3, offsetShape = getEmitterShape() == 5;
    const uint32_t cur = p->newest(), prev = p->older();
    vector4 p0 = p->mPos[prev], p1 = p->mPos[cur];
    uint32_t flags = 0;
    vector4 offset = pv(0, 0, 0);
    const uint8_t* offsetCurve = offsetShape ? emitterCurve(emitter32(112)) : nullptr;
    if (offsetCurve) flags = evalPathOffset(r, getCurveTime(offsetCurve, p), offset);
    const bool following = (mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH);
    // With a following joint or a refreshed generator, the older position is computed again with
    // the current placement. The difference p1 - p0 then holds the movement along the path and not
    // that of the joint.
    if (following) {
        // The angles are set back to the earlier time for the older position and restored
        // afterwards, as the position functions read them from the record.
        const vector4 kept = angles;
        if (r->mPathFlags & PathEmitterRecord::ANGLE_CURVE)
            if (const uint8_t* c = emitterCurve(emitter16(56))) evalPathAngles(r, getCurveTimeBefore(c, p), angles);
        if (offsetShape) {
            vector4 before = pv(0, 0, 0);
            if (offsetCurve) evalPathOffset(r, getCurveTimeBefore(offsetCurve, p), before);
            getOffsetPosition(r, before, p0);
        } else {
            getPathPosition(r, p0, prev, true);
        }
        angles = kept;
    }
    if (hold) {
        // While held, the position is read again but distance, speed and frame count stay as they
        // are.
        flags |= (offsetShape ? getOffsetPosition(r, offset, p1) : getPathPosition(r, p1, cur)) | 0x800;
    } else {
        if (r->mPathFlags & PathEmitterRecord::ANGLE_CURVE)
            if (const uint8_t* c = emitterCurve(emitter16(56))) evalPathAngles(r, getCurveTime(c, p), angles);
        if (r->mPathFlags & PathEmitterRecord::SPEED_CURVE)
            if (const uint8_t* c = emitterCurve(emitter16(58)))
                r->mSpeed = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mSpeedSeed);
        if (offsetShape) {
            flags |= getOffsetPosition(r, offset, p1);
        } else {
            if (strip) {
                advancePathDistance(r, cur);
                // The search runs forward from the kept index, so moving backwards starts it at 0
                // again.
                r->mTablePos[cur] = r->mSpeed < 0.0f ? 0.0f : r->mTablePos[prev];
            } else {
                r->mDistance[cur] = r->mDistance[prev] + r->mSpeed;
            }
            // The acceleration is added after the distance, so it counts from the next step: speed
            // 1 with acceleration 0.5 moves 1, then 1.5, then 2.
            r->mSpeed += r->mAccel;
            flags |= getPathPosition(r, p1, cur);
        }
        if (state == 1 && !(collision8(1) & 0x8)) {
            vector4 m = pv(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), v = m;
            flags |= collideParticle(e, p0, m, p1, v);
            if (flags & 1) return false;
            if (flags & 0x10) r->mPathFlags &= uint16_t(~0xC0u);
        }
        const uint32_t end = emitter32(64);
        // Handles the end of the path: bit 0x200 ends the particle, while 0x400 lets it live on
        // with 0x2 added to its flags.
        if (flags & 0x400) {
            if (end & 0x200) return false;
            if (end & 0x400) flags |= 0x2;
        }
        if (end & 0xFF) {
            // Reaching the end clears the count, so the particle leaves in this same step.
            // Otherwise a count of 2 falls to 1 and 0, and the third step calls leavePath.
            if ((flags & 0x400) && (end & 0x100)) r->mFrames = 0;
            if (r->mFrames) --r->mFrames;
            else leavePath(p, e, pv(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z));
        }
    }
    if (following) p->mPos[prev] = pv(p0.x, p0.y, p0.z);
    p->mPos[cur] = pv(p1.x, p1.y, p1.z);
    const vector4 d = pv(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
    // A step too short to give a direction leaves the last one in place.
    if (d.x * d.x + d.y * d.y + d.z * d.z > kEffectEpsilon) e->mDirection = d;
    p->mFlags |= flags | 0x180;
    return true;
}

// Turns a path particle into a flying one, with this step's movement m as its direction. For m =
// (0, 3, 4) and mode 1 the speed is 5 and the velocity (0, 3, 4), so it flies on as fast as it
// moved.
void cParticleGenerator::leavePath(ParticleHeader* p, ParticleEmitterRecord* e, const vector4& m) {
    auto* r = static_cast<PathEmitterRecord*>(e);
    const float l = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    const vector4 D = l >= kEffectEpsilon ? pv(m.x / l, m.y / l, m.z / l) : m;
    float speed;
    if (const uint8_t* c = emitterCurve(emitter16(58))) {
        r->mSpeedSeed = effectRandomFloatA();
        speed = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mSpeedSeed);
        if (!cEffectCurve::isBirthOnly(c)) r->mPathFlags |= PathEmitterRecord::SPEED_CURVE;
    } else {
        const uint32_t mode = emitter32(64) & 0xFF;
        // Mode 1 keeps the step's length as speed, mode 2 draws a new speed, and other modes start
        // from rest. A speed curve, if present, comes before all of these.
        speed = mode == 1 ? l : mode == 2 ? emitterF(40) + effectRandomFloatA() * emitterF(44) : 0.0f;
    }
    const float accel = emitterF(72) + effectRandomFloatA() * emitterF(76);
    const float sy = mpJoint ? mpJoint->mWorldScale.y : 1.0f;
    float gravity = (emitterF(48) + effectRandomFloatA() * emitterF(52)) * (mpOwner ? mpOwner->mGravityCoef : 1.0f);
    if (e->mMotion & 4) gravity *= sy;
    float fall = 0.0f;
    if (const uint8_t* c = emitterCurve(emitter16(60))) {
        r->mFallSeed = effectRandomFloatA();
        fall = cEffectCurve::evalFloat(c, getCurveTime(c, p), r->mFallSeed) * sy;
        if (!cEffectCurve::isBirthOnly(c)) r->mPathFlags |= 0x80;
    }
    // The same record is now written through the flight type, so all values are worked out
    // beforehand. Clearing ON_PATH at the end sends the next step to flight.
    auto* f = static_cast<BallisticEmitterRecord*>(e);
    f->mSpeed = speed;
    f->mAccel = accel;
    f->mGravity = gravity;
    f->mFall = fall;
    f->mVelocity = pv(D.x * speed, D.y * speed, D.z * speed);
    f->mAccelVector = pv(D.x * accel, D.y * accel, D.z * accel);
    r->mPathFlags &= uint16_t(~PathEmitterRecord::ON_PATH);
}

void cParticleGenerator::holdFreeParticle(ParticleHeader* p, ParticleEmitterRecord* e) {
    auto* f = static_cast<FlightEmitterRecord*>(e);
    // The direction is that of the velocity less the fall, although the particle does not fly
    // while held.
    const vector4 m = pv(f->mVelocity.x, f->mVelocity.y - f->mFall, f->mVelocity.z);
    if (m.x * m.x + m.y * m.y + m.z * m.z > kEffectEpsilon) e->mDirection = m;
    // The first-follow bit is used up here without moving the particle; the joint's movement is
    // added from a later call on.
    if (f->mFollow & FlightEmitterRecord::FOLLOW_FIRST) {
        f->mFollow &= uint16_t(~FlightEmitterRecord::FOLLOW_FIRST);
        p->mFlags |= 0x980;
    } else if (f->mFollow & FlightEmitterRecord::FOLLOW_JOINT) {
        const vector4 dl = getJointMoveDelta();
        // Both copies move by the same amount, so the step between them is unchanged.
        for (vector4& q : p->mPos) q = pv(q.x + dl.x, q.y + dl.y, q.z + dl.z);
        p->mFlags |= 0x980;
    } else {
        p->mFlags |= 0x180;
    }
}

void cParticleGenerator::updateEmitterSource(bool hold) {
    if (!mpEmitterWork) return;
    // Read before the bit is set at the end, so the first call builds or starts the source and
    // later calls update it. Without a work block the bit stays clear.
    const bool started = mStateFlags & 0x4000;
    const uint32_t kind = getEmitterKind();
    // The path is updated even on a hold frame, since a parent model may still move.
    if (kind == 3) updatePathLengths(!started);
    // A hold frame does not step the chain: time stands still.
    else if (kind == 4 && !started) startAttachedSource();
    else if (kind == 4 && !hold) updateAttachedSource();
    mStateFlags |= 0x4000;
}
