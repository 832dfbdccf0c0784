// The attached objects of the two-colour particles: the trail of past
// positions (kind 0), the point shape (1), the tether line (2), the line
// along an axis (4), the volume-point objects (5) and the jitter line (6).
// Points are relative to the particle's position of the same copy, w 0.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleLineObjects.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uBaseEffect.h"

#include <cmath>
#include <cstring>

namespace {

// Builds and steps the point lists and records that lie directly behind a particle in memory. Most
// kinds start with two sets of n points, one for each copy of the particle; the trail, tether and
// jitter kinds add a third set for history or offsets, and a record may follow the last set. The
// init methods draw the values and fill both copies, the move methods step the record and then
// rebuild the newest points from it. The size and position of the particle therefore have to be
// current before a move method runs, and pointCount() must not change during its life.
constexpr float kLineShortVector = 1.1920929e-7f;

vector4 loV4(float x, float y, float z) { return {x, y, z, 0.0f}; }
vector4 loSub4(const vector4& a, const vector4& b) { return loV4(a.x - b.x, a.y - b.y, a.z - b.z); }
float loLen4(const vector4& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Rows 0-2 of m times v, no translation.
vector4 loTurn(const matrix44& m, const vector4& v) {
    return loV4(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
              v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// The inverse of rows 0-2 (row 3 zero); false when the determinant is 0.
bool loInvertRows(const matrix44& m, matrix44& out) {
    const float(*a)[4] = m.m;
    // These three cofactors serve twice: they give the determinant and, divided by it, the first
    // column of the inverse.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1], c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2],
                c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // out is not touched in this case, so the caller has to supply a matrix of its own.
    if (det == 0.0f) return false;
    const float k = 1.0f / det;
    out = kIdentityMatrix;
    out.m[0][0] = c00 * k, out.m[1][0] = c01 * k, out.m[2][0] = c02 * k;
    out.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
    out.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
    out.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
    out.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
    out.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
    out.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
    out.m[3][3] = 1.0f;
    return true;
}

} // namespace

// Points are row vectors: the upper rows turn and scale the point, and row 3 is added as the
// translation.
vector4 transformPointByMatrix(const vector4& p, const matrix44& m) {
    const vector4 r = loTurn(m, p);
    return loV4(r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2]);
}

uint8_t* cParticleGenerator::attachedArea(ParticleHeader* p) const { return reinterpret_cast<uint8_t*>(p) + mRecordSize; }

// A point takes 16 bytes, so with 8 points copy 1 starts 128 bytes into the area and copy 2 at
// 256. Copies 0 and 1 match newest() and older(). Copy 2 may be used just by the kinds that put
// their record at 48 * n or have a trail; elsewhere the record starts there.
vector4* cParticleGenerator::attachedPoints(ParticleHeader* p, uint32_t copy) const {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    return reinterpret_cast<vector4*>(attachedArea(p)) + size_t(copy) * n;
}

float cParticleGenerator::subPair(uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); }

// Both ends are included: base 10 and range 5 give 10 to 15. The + 1 also keeps the divisor from
// being 0 when the range is 0.
uint32_t cParticleGenerator::subInterval(uint32_t at) {
    const uint32_t base = particle16(at), range = particle16(at + 2);
    return base + effectRandomIntB() % (range + 1);
}

// Returns a unit vector, except that a direction too short to divide by comes back unchanged.
// Callers can thus receive a zero vector.
vector4 cParticleGenerator::emissionDirection(const ParticleHeader* p) const {
    const vector4& d = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mDirection;
    const float l = loLen4(d);
    return l < kLineShortVector ? loV4(d.x, d.y, d.z) : loV4(d.x / l, d.y / l, d.z / l);
}

// When true, the older copy is rebuilt with the current direction as well, so that both copies
// share it.
bool cParticleGenerator::buildsBothCopies() const {
    return (mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH);
}

vector4 cParticleGenerator::lineAxis() const {
    vector3 a;
    getEffectAxisVector(a, (mDrawConfig >> 20) & 0xF);
    return loV4(a.x, a.y, a.z);
}

// ---- kind 0: trail ----

void cParticleGenerator::initTrailPoints(ParticleHeader* p) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    vector4* a = attachedPoints(p, 0);
    for (uint32_t i = 0; i < 2 * n; ++i) a[i] = {};
    const vector4 at = loV4(p->mPos[p->newest()].x, p->mPos[p->newest()].y, p->mPos[p->newest()].z);
    // The history starts with the birth position in all its places, so the trail is drawn as a
    // single point and grows out of it.
    for (uint32_t i = 0; i < n; ++i) a[2 * n + i] = at;
}

void cParticleGenerator::moveTrailPoints(ParticleHeader* p) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    vector4* h = attachedPoints(p, 2);
    const vector4& P = p->mPos[p->newest()];
    // Runs from the end downwards, because the other direction would copy the newest entry into
    // all places. There has to be at least one point, as n - 1 is unsigned.
    for (uint32_t i = n - 1; i >= 1; --i) h[i] = h[i - 1];
    h[0] = loV4(P.x, P.y, P.z);
    vector4* out = attachedPoints(p, p->newest());
    // The history is in absolute positions, the output relative to the particle. After x positions
    // 0, 1 and 3 with three points the history is 3, 1, 0 and the output 0, -2, -3.
    for (uint32_t i = 0; i < n; ++i) out[i] = loSub4(h[i], P);
}

// ---- kind 2: tether ----

void cParticleGenerator::initTetherLine(ParticleHeader* p, uint32_t sub, const ParticleBirthInfo* birth) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<TetherRecord*>(attachedArea(p) + 48 * n);
    const float d = effectRandomFloatB() * particleF(sub + 4) + particleF(sub);
    r->mSnap = d;
    initTrailPoints(p);
    // The whole block is cleared first, so a missing birth info reads as zeros in tetherTarget.
    std::memset(r->mBirth, 0, sizeof r->mBirth);
    if (birth) std::memcpy(r->mBirth, birth, sizeof r->mBirth);
    // Written last because the state byte lies inside mBirth and the copy above would overwrite
    // it. A distance of 0 or less gives a tether that does not snap.
    r->state() = d > 0.0f ? TetherRecord::UNTIL_SNAP : TetherRecord::TETHERED;
}

// Works out again, from the stored birth info, where the particle would be born now. That lets the
// far end of the line follow the joint or the strip while the particle moves away.
vector4 cParticleGenerator::tetherTarget(const TetherRecord* r) {
    ParticleBirthInfo info = {};
    std::memcpy(&info, r->mBirth, sizeof r->mBirth);
    // Byte 18 holds the state; the strip word it sits in reads without it.
    reinterpret_cast<uint8_t*>(&info)[18] = 0;
    vector4 local = info.mOffset;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    if (set && set->mpStrip) {
        vector4 pos = {}, normal = {};
        bool placed = false;
        // True means the strip position is final. Otherwise the position it gave is treated as a
        // local offset and goes through the joint below.
        if (evalStripPosition(&info, pos, normal, placed)) return loV4(pos.x, pos.y, pos.z);
        local = pos;
    }
    if (!mpJoint) return loV4(local.x, local.y, local.z);
    // The world scale is applied to the offset before the matrix, so it does not scale the joint's
    // translation.
    const vector3& s = mpJoint->mWorldScale;
    return transformPointByMatrix(loV4(local.x * s.x, local.y * s.y, local.z * s.z), mpJoint->mMatrix);
}

void cParticleGenerator::moveTetherLine(ParticleHeader* p, uint32_t) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<TetherRecord*>(attachedArea(p) + 48 * n);
    vector4* h = attachedPoints(p, 2);
    vector4* out = attachedPoints(p, p->newest());
    const vector4 P = loV4(p->mPos[p->newest()].x, p->mPos[p->newest()].y, p->mPos[p->newest()].z);
    for (uint32_t i = n - 1; i >= 1; --i) h[i] = h[i - 1];
    h[0] = P;
    // Once snapped, the line is a plain trail and the target is no longer worked out.
    if (r->state() == TetherRecord::SNAPPED) {
        for (uint32_t i = 0; i < n; ++i) out[i] = loSub4(h[i], P);
        return;
    }
    const vector4 T = tetherTarget(r);
    out[0] = {};
    for (uint32_t i = 1; i + 1 < n; ++i) {
        // The squared weight leaves points near the particle on its past path and pulls those near
        // the far end to the target. With five points the inner weights are 1/16, 1/4 and 9/16.
        const float u = float(i) / float(n - 1), w = u * u;
        out[i] = loV4(h[i].x + (T.x - h[i].x) * w - P.x, h[i].y + (T.y - h[i].y) * w - P.y,
                    h[i].z + (T.z - h[i].z) * w - P.z);
    }
    if (n > 1) out[n - 1] = loSub4(T, P);
    if (r->state() == TetherRecord::UNTIL_SNAP && r->mSnap < loLen4(loSub4(T, P))) {
        // The shape just drawn becomes the history, so the loose line trails on from where it hung
        // instead of jumping back to the recorded path. h[0] already holds P and is left out.
        for (uint32_t i = n - 1; i >= 1; --i) h[i] = loV4(out[i].x + P.x, out[i].y + P.y, out[i].z + P.z);
        r->state() = TetherRecord::SNAPPED;
    }
}

// ---- kind 1: point shape ----

void cParticleGenerator::initScaleAndSpeed(ParticleHeader* p, vector4& scale, vector4& speed, uint32_t curveAt,
                                           uint32_t scalePairs, uint32_t speedPairs) {
    // Here the curve offset is read as 32 bits. With a curve that goes on after birth, speed holds
    // its three seeds and 0x800000 is set, which stepScale tests before it uses speed.
    if (const uint8_t* curve = particleCurve(particle32(curveAt))) {
        vector4 seeds;
        if (drawCurveVector(p, curve, scale, seeds)) {
            speed = seeds;
            p->mFlags2 |= 0x800000;
        } else {
            speed = loV4(subPair(speedPairs), subPair(speedPairs + 8), subPair(speedPairs + 16));
        }
        return;
    }
    float s[3], v[3];
    for (uint32_t i = 0; i < 3; ++i) s[i] = subPair(scalePairs + 8 * i), v[i] = subPair(speedPairs + 8 * i);
    scale = loV4(s[0], s[1], s[2]);
    speed = loV4(v[0], v[1], v[2]);
}

// Without the curve bit the speed is added undamped and with no lower limit. The addition also
// runs for a speed of 0, which carries the older scale over to the newest copy.
void cParticleGenerator::stepScale(ParticleHeader* p, vector4 scale[2], const vector4& speed, uint32_t curveAt) {
    const uint32_t c = p->newest(), q = p->older();
    if (p->mFlags2 & 0x800000) {
        if (const uint8_t* curve = particleCurve(particle32(curveAt))) {
            const float seeds[3] = {speed.x, speed.y, speed.z};
            vector3 v = {};
            cEffectCurve::evalVector3(&v, curve, getCurveTime(curve, p), seeds);
            scale[c] = loV4(v.x, v.y, v.z);
        }
        return;
    }
    scale[c] = loV4(scale[q].x + speed.x, scale[q].y + speed.y, scale[q].z + speed.z);
}

void cParticleGenerator::initPointShape(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<PointShapeRecord*>(attachedArea(p) + 32 * n);
    vector4 scale;
    initScaleAndSpeed(p, scale, r->mScaleSpeed, sub + 104, sub + 0, sub + 24);
    r->mScale[0] = r->mScale[1] = scale;
    const uint32_t flags = particle32(sub + 96);
    vector4 angles;
    initParticleRotation(p, angles, r->mSpin, sub + 48, sub + 72, particle32(sub + 108), flags & 0x1000, flags & 0x2000);
    r->mAngles[0] = r->mAngles[1] = angles;
    // Built last, since it reads the scale and the angles, and for both copies because neither has
    // points yet.
    buildPointShape(p, sub, true);
}

void cParticleGenerator::movePointShape(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<PointShapeRecord*>(attachedArea(p) + 32 * n);
    stepScale(p, r->mScale, r->mScaleSpeed, sub + 104);
    if (p->mFlags2 & (0x400 | 0x200000))
        advanceVector(p, r->mAngles[p->newest()], r->mAngles[p->older()], r->mSpin, particle32(sub + 108),
                      particleF(sub + 100));
    buildPointShape(p, sub, buildsBothCopies());
}

void cParticleGenerator::buildPointShape(ParticleHeader* p, uint32_t sub, bool both) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<PointShapeRecord*>(attachedArea(p) + 32 * n);
    const vector4 dir = emissionDirection(p);
    // The first pass builds the newest copy, the optional second one the older copy, each with its
    // own size, scale and angles.
    for (uint32_t k = 0; k < (both ? 2u : 1u); ++k) {
        const uint32_t c = k ? p->older() : p->newest();
        const float size = p->mSize[c];
        const vector4& s = r->mScale[c];
        matrix44 m;
        buildParticleMatrixByRotation(m, p->mFlags & 0xFFFF, r->mAngles[c], dir, loV4(s.x * size, s.y * size, s.z * size));
        vector4* out = attachedPoints(p, c);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = sub + 112 + 16 * i;
            // The template points are stored 16 bytes apart in the block. They are turned and
            // scaled but not translated, as the result stays relative to the particle.
            out[i] = loTurn(m, loV4(particleF(at), particleF(at + 4), particleF(at + 8)));
        }
    }
}

// ---- kinds 4 and 6: lines along the axis ----

void cParticleGenerator::initShapeRotationLength(ParticleHeader* p, LineShapeRecord* r, uint32_t sub) {
    const uint32_t flags = particle16(sub + 48);
    vector4 angles;
    initParticleRotation(p, angles, r->mSpin, sub + 0, sub + 24, particle32(sub + 76), flags & 0x1000, flags & 0x2000);
    r->mAngles[0] = r->mAngles[1] = angles;
    float length, speed;
    // mLengthSpeed holds either a seed or a speed. A curve that goes on after birth stores its
    // seed, sets 0x400000 and returns early, so that the seed cannot be taken for a speed and set
    // 0x200.
    if (const uint8_t* curve = particleCurve(particle16(sub + 50))) {
        const float seed = effectRandomFloatB();
        length = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
        // A curve length is raised to 0 here; a length drawn from the pair is not limited.
        if (length < 0.0f) length = 0.0f;
        if (!cEffectCurve::isBirthOnly(curve)) {
            r->mLengthSpeed = seed;
            p->mFlags2 |= 0x400000;
            r->mLength[0] = r->mLength[1] = length;
            return;
        }
        speed = subPair(sub + 64);
    } else {
        length = subPair(sub + 56);
        speed = subPair(sub + 64);
    }
    r->mLengthSpeed = speed;
    if (speed != 0.0f) p->mFlags2 |= 0x200;
    r->mLength[0] = r->mLength[1] = length;
}

// Returns false when a speed shrinks the length to 0 or below: length 3 with speed -2 and factor 1
// goes to 1 and then ends. A curve may reach 0 without ending the particle.
bool cParticleGenerator::stepShapeRotationLength(ParticleHeader* p, LineShapeRecord* r, uint32_t sub) {
    const uint32_t c = p->newest(), q = p->older();
    if (p->mFlags2 & 0x400000) {
        if (const uint8_t* curve = particleCurve(particle16(sub + 50))) {
            const float v = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), r->mLengthSpeed);
            r->mLength[c] = v < 0.0f ? 0.0f : v;
        }
    } else if (p->mFlags2 & 0x200) {
        r->mLength[c] = r->mLength[q] + r->mLengthSpeed;
        r->mLengthSpeed *= particleF(sub + 72);
        if (r->mLength[c] <= 0.0f) return false;
    }
    if (p->mFlags2 & (0x400 | 0x200000))
        advanceVector(p, r->mAngles[c], r->mAngles[q], r->mSpin, particle32(sub + 76), particleF(sub + 52));
    return true;
}

void cParticleGenerator::initLineShape(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    initShapeRotationLength(p, reinterpret_cast<LineShapeRecord*>(attachedArea(p) + 32 * n), sub);
    buildLineShape(p, sub, true);
}

bool cParticleGenerator::moveLineShape(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    // A line that has run out returns before its points are rebuilt, and the caller learns of it
    // through the false.
    if (!stepShapeRotationLength(p, reinterpret_cast<LineShapeRecord*>(attachedArea(p) + 32 * n), sub)) return false;
    buildLineShape(p, sub, buildsBothCopies());
    return true;
}

void cParticleGenerator::buildLineShape(ParticleHeader* p, uint32_t, bool both) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<LineShapeRecord*>(attachedArea(p) + 32 * n);
    const vector4 dir = emissionDirection(p), a = lineAxis();
    for (uint32_t k = 0; k < (both ? 2u : 1u); ++k) {
        const uint32_t c = k ? p->older() : p->newest();
        matrix44 m;
        buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, r->mAngles[c], dir, p->mSize[c]);
        vector4* out = attachedPoints(p, c);
        // One point has no step along the axis.
        const float step = n > 1 ? r->mLength[c] / float(n - 1) : 0.0f;
        // The points are spread evenly from the particle outwards: length 8 with five points puts
        // them at 0, 2, 4, 6 and 8 along the axis, before the matrix applies the size.
        for (uint32_t i = 0; i < n; ++i) out[i] = loTurn(m, loV4(a.x * step * float(i), a.y * step * float(i), a.z * step * float(i)));
    }
}

void cParticleGenerator::initJitterShape(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<JitterShapeRecord*>(attachedArea(p) + 48 * n);
    initShapeRotationLength(p, r, sub);
    vector4 scale;
    initScaleAndSpeed(p, scale, r->mScaleSpeed, sub + 108, sub + 128, sub + 152);
    r->mScale[0] = r->mScale[1] = scale;
    r->mAmplitude = loV4(subPair(sub + 80), subPair(sub + 88), subPair(sub + 96));
    r->mRandom = mRandomNo;
    r->mCountdown = int32_t(subInterval(sub + 104));
    // Needs the length, scale, amplitude and random state set above, and has to run before
    // buildJitterShape, which reads the offsets it leaves in copy 2.
    buildShapeJitter(p, sub);
    buildJitterShape(p, sub, true);
}

bool cParticleGenerator::moveJitterShape(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<JitterShapeRecord*>(attachedArea(p) + 48 * n);
    if (!stepShapeRotationLength(p, r, sub)) return false;
    stepScale(p, r->mScale, r->mScaleSpeed, sub + 108);
    // With 0x400 set the offsets from birth are kept, and just the length, scale and rotation go
    // on changing.
    if (!(particle32(sub + 120) & 0x400)) {
        if (r->mCountdown > 0) --r->mCountdown;
        // An interval of 3 gives new offsets on the third step. An interval of 0 stays at 0, as
        // the decrement is guarded, and gives new ones in each step.
        if (r->mCountdown == 0) {
            buildShapeJitter(p, sub);
            r->mCountdown = int32_t(subInterval(sub + 104));
        }
    }
    buildJitterShape(p, sub, buildsBothCopies());
    return true;
}

void cParticleGenerator::buildShapeJitter(ParticleHeader* p, uint32_t sub) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<JitterShapeRecord*>(attachedArea(p) + 48 * n);
    vector4* o = attachedPoints(p, 2);
    const uint32_t c = p->newest();
    // The first and last offsets stay 0, so the line keeps its ends on the axis. With one or two
    // points there is nothing left to jitter.
    o[0] = o[n - 1] = {};
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float x = effectRandomFloat(r->mRandom) - 0.5f;
        const float y = effectRandomFloat(r->mRandom) - 0.5f;
        const float z = effectRandomFloat(r->mRandom) - 0.5f;
        o[i] = loV4(x, y, z);
    }
    const float size = p->mSize[c];
    vector4 a = loV4(r->mAmplitude.x * r->mScale[c].x * size, r->mAmplitude.y * r->mScale[c].y * size,
                   r->mAmplitude.z * r->mScale[c].z * size);
    const uint32_t flags = particle32(sub + 120);
    if ((flags & 0x200) && n > 1) {
        // Limits the amplitude to the spacing between two points and keeps its direction. An
        // amplitude of (3, 4, 0) has length 5; with a spacing of 2 it becomes (1.2, 1.6, 0).
        const float L = r->mLength[c] / float(n - 1), m = loLen4(a);
        if (m > L) a = loV4(a.x * L / m, a.y * L / m, a.z * L / m);
    }
    const easecurve e = {particleF(sub + 112), particleF(sub + 116)};
    const float h = float(n - 1) / 2.0f;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        float k = 1.0f;
        // The input rises from the ends to the middle, so the ease curve shapes the jitter along
        // the line. With five points h is 2 and the inner points get 0.5, 1 and 0.5.
        if (flags & 0x100) k = e.evaluate(float(i) < h ? float(i) / h : 1.0f - (float(i) - h) / h);
        o[i] = loV4(o[i].x * a.x * k, o[i].y * a.y * k, o[i].z * a.z * k);
    }
}

void cParticleGenerator::buildJitterShape(ParticleHeader* p, uint32_t, bool both) {
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    auto* r = reinterpret_cast<JitterShapeRecord*>(attachedArea(p) + 48 * n);
    const vector4* o = attachedPoints(p, 2);
    const vector4 dir = emissionDirection(p), a = lineAxis();
    for (uint32_t k = 0; k < (both ? 2u : 1u); ++k) {
        const uint32_t c = k ? p->older() : p->newest();
        const float size = p->mSize[c];
        const vector4& s = r->mScale[c];
        matrix44 m;
        buildParticleMatrixByRotation(m, p->mFlags & 0xFFFF, r->mAngles[c], dir, loV4(s.x * size, s.y * size, s.z * size));
        vector4* out = attachedPoints(p, c);
        const float step = n > 1 ? r->mLength[c] / float(n - 1) : 0.0f;
        for (uint32_t i = 0; i < n; ++i) {
            const float d = step * float(i);
            // The offset is added before the turn, so the jitter rotates with the line and is
            // scaled with it.
            out[i] = loTurn(m, loV4(o[i].x + a.x * d, o[i].y + a.y * d, o[i].z + a.z * d));
        }
    }
}

// ---- kind 5: volume points ----

vector4 cParticleGenerator::subVolumePoint(const ParticleHeader* p, uint32_t numbers, uint32_t kindAt,
                                           uint32_t countAt) {
    float b[6];
    for (uint32_t i = 0; i < 6; ++i) b[i] = particleF(numbers + 4 * i);
    // The serial number goes in with the volume's kind and count, so the result can differ from
    // one particle to the next.
    const vector4 v = getVolumePosition(p->mSerial, particle32(kindAt), particle16(countAt), b);
    return loV4(v.x, v.y, v.z);
}

void cParticleGenerator::initVolumePoint(ParticleHeader* p, uint32_t sub) {
    *reinterpret_cast<vector4*>(attachedArea(p)) = subVolumePoint(p, sub + 0, sub + 24, sub + 28);
}

// The start (end = false) or end direction of a directed line.
vector4 cParticleGenerator::directedLineDirection(ParticleHeader* p, DirectedLineRecord* r, uint32_t sub, bool end,
                                                  bool birth) {
    const uint32_t flags = particle32(sub + 0);
    const uint32_t fromEmission = end ? 0x8 : 0x4, onlyScaled = end ? 0x2 : 0x1;
    // The start is turned by the generator's own matrix, the end by the joint's second matrix, or
    // not at all without a joint.
    const matrix44& rows = end ? (mpJoint ? mpJoint->mMatrix2 : kIdentityMatrix) : mMatrix;
    vector4& local = end ? r->mEndLocal : r->mStartLocal;
    if ((p->mFlags & 0x80) && (flags & fromEmission)) {
        const vector4 d = emissionDirection(p);
        // With 0x100 the direction gets the axis scale alone. It returns before the matrix and
        // does not store local, which keeps its earlier value.
        if (p->mFlags & 0x100) return loV4(d.x * mAxisScale.x, d.y * mAxisScale.y, d.z * mAxisScale.z);
        local = d;
    } else {
        const uint32_t curveAt = particle32(sub + (end ? 140 : 136));
        const uint16_t curveFlag = end ? DirectedLineRecord::END_CURVE : DirectedLineRecord::START_CURVE;
        float* seeds = end ? r->mEndSeeds : r->mStartSeeds;
        vector4 angles = {};
        const uint8_t* curve = particleCurve(curveAt);
        if (birth) {
            if (curve) {
                vector4 s;
                // A curve for birth only leaves the flag clear, so later calls take the stored
                // local direction instead of evaluating it again.
                if (drawCurveVector(p, curve, angles, s)) r->mLineFlags |= curveFlag;
                seeds[0] = s.x, seeds[1] = s.y, seeds[2] = s.z;
            } else {
                const uint32_t at = sub + (end ? 80 : 56);
                angles = loV4(subPair(at), subPair(at + 8), subPair(at + 16));
            }
        }
        // After birth just a live curve gives new angles. In the other cases local is kept from
        // birth and only the scaling or turning below is done again, which lets the line follow
        // the matrix.
        if (birth || (curve && (r->mLineFlags & curveFlag))) {
            if (!birth) {
                vector3 a = {};
                cEffectCurve::evalVector3(&a, curve, getCurveTime(curve, p), seeds);
                angles = loV4(a.x, a.y, a.z);
            }
            const uint32_t w = particle32(sub + 4);
            // The start takes its rotation order and axis from mDrawConfig, the end from its own
            // word in the block.
            const uint32_t order = end ? (w >> 12) & 0xF : (mDrawConfig >> 16) & 0xF;
            const uint32_t code = end ? (w >> 8) & 0xF : (mDrawConfig >> 20) & 0xF;
            vector3 d;
            rotateAxisVector(d, {angles.x, angles.y, angles.z, 0.0f}, order, code);
            local = loV4(d.x, d.y, d.z);
        }
    }
    if (flags & onlyScaled) return loV4(local.x * mAxisScale.x, local.y * mAxisScale.y, local.z * mAxisScale.z);
    return loTurn(rows, local);
}

void cParticleGenerator::initDirectedLine(ParticleHeader* p, uint32_t sub) {
    auto* r = reinterpret_cast<DirectedLineRecord*>(attachedArea(p));
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    const uint32_t lineFlags = particle16(sub + 190);
    r->mLineFlags = DirectedLineRecord::START_LIVE | DirectedLineRecord::END_LIVE;
    r->mBlockWord = uint16_t(particle16(sub + 6));
    r->mFreeze = 0;
    // Bit 0 chooses the start to be frozen after the interval; if only bit 1 is set it is the end.
    // With neither, both ends stay live.
    if (lineFlags & 3) {
        r->mFreeze = uint16_t(subInterval(sub + 144));
        // An interval of 0 freezes the end from birth. Its direction is still set once below,
        // where the live flags are not tested.
        if (r->mFreeze == 0)
            r->mLineFlags &= uint16_t(~((lineFlags & 1) ? DirectedLineRecord::START_LIVE : DirectedLineRecord::END_LIVE));
    }
    float b[6];
    for (uint32_t i = 0; i < 6; ++i) b[i] = particleF(sub + 160 + 4 * i);
    r->mVolumePoint = getVolumePosition(p->mSerial, particle32(sub + 184), particle16(sub + 188), b);
    r->mVolumePoint.w = 0.0f;
    float length;
    if (lineFlags & 4) {
        // In this mode mLengthSpeed is no speed: it is a fixed amount added to the distance
        // between the particle and the anchor, here and in each later step.
        r->mLengthSpeed = subPair(sub + 152);
        const vector4 anchor = transformPointByMatrix(r->mVolumePoint, mpJoint ? mpJoint->mMatrix2 : kIdentityMatrix);
        length = loLen4(loSub4(p->mPos[p->newest()], anchor)) + r->mLengthSpeed;
        // An interval of 0 gives 1, which follows the distance at once; an interval of 3 gives
        // 0.25, a quarter of the gap per step.
        r->mSmoothing = 1.0f / float(subInterval(sub + 148) + 1);
    } else if (const uint8_t* curve = particleCurve(particle16(sub + 132))) {
        const float seed = effectRandomFloatB();
        length = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
        if (length < 0.0f) length = 0.0f;
        if (cEffectCurve::isBirthOnly(curve)) {
            r->mLengthSpeed = subPair(sub + 16);
            if (r->mLengthSpeed != 0.0f) r->mLineFlags |= DirectedLineRecord::LINE_SPEED;
        } else {
            r->mLengthSpeed = seed;
            r->mLineFlags |= DirectedLineRecord::LINE_CURVE;
        }
    } else {
        length = subPair(sub + 8);
        if (length < 0.0f) length = 0.0f;
        r->mLengthSpeed = subPair(sub + 16);
        if (r->mLengthSpeed != 0.0f) r->mLineFlags |= DirectedLineRecord::LINE_SPEED;
    }
    r->mLength[0] = r->mLength[1] = length;
    for (uint32_t i = 0; i < 3; ++i) r->mValues[i] = subPair(sub + 32 + 8 * i);
    r->mWeight = r->mTaper = 0.0f;
    if (particle32(sub) & 0x10) {
        r->mWeight = subPair(sub + 104);
        // One point has no span to spread the taper over: it stays 0.
        const float taper = subPair(sub + 112);
        // The taper is stored per point: 2 over five points gives 0.5.
        r->mTaper = n > 1 ? taper / float(n - 1) : 0.0f;
    }
    r->mStart[0] = r->mStart[1] = directedLineDirection(p, r, sub, false, true);
    r->mEnd[0] = r->mEnd[1] = directedLineDirection(p, r, sub, true, true);
}

void cParticleGenerator::moveDirectedLine(ParticleHeader* p, uint32_t sub) {
    auto* r = reinterpret_cast<DirectedLineRecord*>(attachedArea(p));
    const uint32_t n = static_cast<PlainSubtypedParticle*>(p)->pointCount();
    const uint32_t c = p->newest(), q = p->older();
    const uint32_t lineFlags = particle16(sub + 190);
    if (lineFlags & 3) {
        if (r->mFreeze > 0) --r->mFreeze;
        // With an interval of 2 the end is still live in the first step. The second step clears
        // the flag before the directions are updated below, so it already leaves that end alone.
        if (r->mFreeze == 0)
            r->mLineFlags &= uint16_t(~((lineFlags & 1) ? DirectedLineRecord::START_LIVE : DirectedLineRecord::END_LIVE));
    }
    const uint16_t live = DirectedLineRecord::START_LIVE | DirectedLineRecord::END_LIVE;
    if (!(lineFlags & 4)) {
        if (r->mLineFlags & DirectedLineRecord::LINE_CURVE) {
            if (const uint8_t* curve = particleCurve(particle16(sub + 132))) {
                const float v = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), r->mLengthSpeed);
                r->mLength[c] = v < 0.0f ? 0.0f : v;
            }
        } else if (r->mLineFlags & DirectedLineRecord::LINE_SPEED) {
            // A length that would fall below 0 stays at 0, and the particle is not ended by it,
            // unlike in stepShapeRotationLength.
            const float v = r->mLength[q] + r->mLengthSpeed;
            r->mLength[c] = v < 0.0f ? 0.0f : v;
            r->mLengthSpeed *= particleF(sub + 128);
        }
    } else if ((r->mLineFlags & live) == live) {
        // Reached only while both ends are live; once one is frozen, the length is no longer
        // written.
        const vector4 anchor = transformPointByMatrix(r->mVolumePoint, mpJoint ? mpJoint->mMatrix2 : kIdentityMatrix);
        const float d = loLen4(loSub4(p->mPos[c], anchor)) + r->mLengthSpeed, f = r->mLength[q];
        const float near = n > 1 ? d / float(n - 1) : 0.0f;
        // Closes part of the gap per step and jumps to the target when the gap is smaller than one
        // point spacing. With d 10, f 6, five points and smoothing 0.25 the spacing is 2.5, and
        // the length goes 7, 7.75 and then 10.
        r->mLength[c] = std::fabs(d - f) < near ? d : f + r->mSmoothing * (d - f);
    }
    if (r->mLineFlags & DirectedLineRecord::START_LIVE) r->mStart[c] = directedLineDirection(p, r, sub, false, false);
    if (r->mLineFlags & DirectedLineRecord::END_LIVE) r->mEnd[c] = directedLineDirection(p, r, sub, true, false);
}

// Variants 1 and 2: the object's orientation, at birth or per frame.
void cParticleGenerator::orientObject(ParticleHeader* p, OrientedObjectRecord* r, uint32_t sub, bool birth) {
    const uint32_t w = particle32(sub + 80);
    const uint32_t order = (mDrawConfig >> 16) & 0xF, code = (mDrawConfig >> 20) & 0xF;
    vector4 world;
    // The emission direction is used if the particle has 0x80, unless the mode in bits 8 to 11 is
    // 6; then, or without 0x80, the angles come from the block.
    if (((w >> 8) & 0xF) != 6 && (p->mFlags & 0x80)) {
        const vector4 dir = emissionDirection(p);
        vector4 local;
        if (p->mFlags & 0x100) {
            matrix44 inv;
            if (!loInvertRows(mMatrix, inv)) inv = kIdentityMatrix;
            // With 0x100 the direction is taken as already turned by mMatrix, so the inverse
            // brings it back to local space for the angles. If there is no inverse the identity
            // leaves it unchanged.
            local = loTurn(inv, dir);
            const float l = loLen4(local);
            // The inverse can change the length, so the vector is made a unit vector again before
            // the axis is aligned to it.
            if (l >= kLineShortVector) local = loV4(local.x / l, local.y / l, local.z / l);
            world = loV4(dir.x * mAxisScale.x, dir.y * mAxisScale.y, dir.z * mAxisScale.z);
        } else {
            local = dir;
            world = loTurn(mMatrix, dir);
        }
        const vector3 a = {lineAxis().x, lineAxis().y, lineAxis().z, 0.0f};
        // The angles are those of the rotation that carries the line axis onto the local
        // direction, split in the configured order.
        const vector3 e = alignAxisTo(a, {local.x, local.y, local.z, 0.0f}).toEuler(int(order));
        r->mAngles = loV4(e.x, e.y, e.z);
        if (birth && (particle32(sub + 108) & 1)) {
            float sign = 1.0f;
            if ((particle32(sub + 108) & 2) && (effectRandomIntB() & 1)) sign = -1.0f;
            // One random sign applies to all three components, so the spin is reversed as a whole
            // and not per axis.
            r->mSpin = loV4(subPair(sub + 56) * sign, subPair(sub + 64) * sign, subPair(sub + 72) * sign);
            p->mFlags2 |= 0x400;
        }
    } else {
        if (birth) {
            const uint32_t f = particle32(sub + 108);
            initParticleRotation(p, r->mAngles, r->mSpin, sub + 32, sub + 56, particle32(sub + 84), f & 1, f & 2);
        } else if (p->mFlags2 & (0x400 | 0x200000)) {
            // This record has a single set of angles, not two copies, so the old value is saved
            // here to serve as the previous one.
            const vector4 before = r->mAngles;
            advanceVector(p, r->mAngles, before, r->mSpin, particle32(sub + 84), particleF(sub + 104));
        }
        vector3 d;
        rotateAxisVector(d, {r->mAngles.x, r->mAngles.y, r->mAngles.z, 0.0f}, order, code);
        world = loTurn(mMatrix, loV4(d.x, d.y, d.z));
    }
    // At birth both copies get the direction, as there is no earlier one; later calls write the
    // newest alone.
    if (birth) r->mDirection[0] = r->mDirection[1] = world;
    else r->mDirection[p->newest()] = world;
}

void cParticleGenerator::initOrientedObject(ParticleHeader* p, uint32_t sub) {
    auto* r = reinterpret_cast<OrientedObjectRecord*>(attachedArea(p));
    // Cleared first because orientObject does not set a spin when the direction comes from the
    // emission and bit 0 of the word at 108 is clear.
    r->mSpin = {};
    orientObject(p, r, sub, true);
    r->mTrigger = 0;
    r->mMode = uint8_t((particle32(sub + 80) >> 12) & 0xF);
    r->mValue = subPair(sub + 88);
    r->mVolumePoint = subVolumePoint(p, sub + 0, sub + 24, sub + 28);
}

void cParticleGenerator::moveOrientedObject(ParticleHeader* p, uint32_t sub) {
    orientObject(p, reinterpret_cast<OrientedObjectRecord*>(attachedArea(p)), sub, false);
}

void cParticleGenerator::initOrientedVector(ParticleHeader* p, uint32_t sub) {
    initOrientedObject(p, sub);
    auto* r = reinterpret_cast<OrientedObjectRecord*>(attachedArea(p));
    for (uint32_t i = 0; i < 3; ++i) r->mRandomValues[i] = subPair(sub + 112 + 8 * i);
    r->mRandom = mRandomNo;
    r->mCountdown = int32_t(subInterval(sub + 136));
    // Has to follow initOrientedObject, which resets mTrigger to 0. The bit is raised at birth, so
    // the first trigger does not wait for the countdown.
    r->mTrigger |= 1;
    vector4 v;
    initScaleAndSpeed(p, v, r->mVectorSpeed, sub + 140, sub + 144, sub + 168);
    r->mVector[0] = r->mVector[1] = v;
}

void cParticleGenerator::moveOrientedVector(ParticleHeader* p, uint32_t sub) {
    moveOrientedObject(p, sub);
    auto* r = reinterpret_cast<OrientedObjectRecord*>(attachedArea(p));
    if (!(particle32(sub + 80) & 0x4000000)) {
        if (r->mCountdown > 0) --r->mCountdown;
        // The countdown starts over and the trigger bit is raised again. An interval of 0 raises
        // it in each step.
        if (r->mCountdown == 0) {
            r->mCountdown = int32_t(subInterval(sub + 136));
            r->mTrigger |= 1;
        }
    }
    stepScale(p, r->mVector, r->mVectorSpeed, sub + 140);
}
