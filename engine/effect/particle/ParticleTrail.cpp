// Move type 15: trail particles. Each step a segment of the trail value's
// length is carried through the particle along an axis of its rotation, and
// its two ends are pushed into two histories the strip draw joins into a
// ribbon. After its interval the trail freezes where it is.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/effect/unit/uEffect.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kTrailDirectionFloor = 1.1920929e-7f;

vector4 trailLerp(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

} // namespace

uint32_t cParticleGenerator::trailPointCount(const ParticleHeader* p) {
    return static_cast<const PlainSubtypedParticle*>(p)->pointCount();
}

// Both edges lie behind the particle record, one after the other: with 8 points, edge 0 takes
// vectors 0 to 7 and edge 1 starts at vector 8.
vector4* cParticleGenerator::trailHistory(ParticleHeader* p, uint32_t edge) const {
    // No history area without points.
    const uint32_t n = trailPointCount(p);
    if (!n) return nullptr;
    return reinterpret_cast<vector4*>(reinterpret_cast<uint8_t*>(p) + mRecordSize) + size_t(edge) * n;
}

// Turns the configured axis by the particle's rotation for the given copy. While
// moveTrailParticles has the memo on, a call with the same inputs as the last one returns the
// stored direction and skips building the matrix.
vector4 cParticleGenerator::trailSegmentDirection(const ParticleHeader* p, uint32_t copy) const {
    const auto* t = static_cast<const TrailParticle*>(p);
    const uint32_t frameFlags = p->mFlags & 0xFFFF;
    // The emitter's direction only for a matrix that turns onto it.
    vector4 dir = {};
    if (particleMatrixTakesDirection(frameFlags)) {
        const vector4& e = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mDirection;
        dir = {e.x, e.y, e.z, 0.0f};
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (len >= kTrailDirectionFloor) dir = {dir.x / len, dir.y / len, dir.z / len, 0.0f};
    }
    const vector4& r = t->mRotation[copy];
    // These values and the frame flags are what differs between particles here. A new input to the
    // matrix must join the key, or the memo would return stale directions.
    const float key[7] = {r.x, r.y, r.z, p->mSize[copy], dir.x, dir.y, dir.z};
    TrailDirectionMemo& memo = mTrailMemo;
    // Same bits in, same direction out: the generator's own matrix and axes
    // stay put for the whole pass.
    if (memo.mOn && memo.mSet && memo.mFrameFlags == frameFlags && std::memcmp(memo.mKey, key, sizeof key) == 0)
        return memo.mDirection;
    matrix44 m;
    buildParticleMatrixByAngle(m, frameFlags, r, dir, p->mSize[copy]);
    vector3 a;
    getEffectAxisVector(a, (mDrawConfig >> 20) & 0xF);
    const vector4 out = {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0],
                         a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
                         a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2], 0.0f};
    // Outside the move pass nothing is stored, as the generator's state may change between calls.
    if (memo.mOn) {
        memo.mSet = true;
        memo.mFrameFlags = frameFlags;
        std::memcpy(memo.mKey, key, sizeof key);
        memo.mDirection = out;
    }
    return out;
}

void cParticleGenerator::setTrailSegmentEnds(ParticleHeader* p, uint32_t copy, const vector4& d) {
    auto* t = static_cast<TrailParticle*>(p);
    const vector4& pos = p->mPos[copy];
    const float l = t->mTrailValue[copy], c = t->mTrailConstant;
    // The constant says where the particle sits on the segment: length 10 with constant 0.25 puts
    // one end 7.5 ahead and the other 2.5 behind, while 0.5 centres it.
    const float a = l * (1.0f - c), b = l * c;
    t->mEdge[copy][0] = {pos.x + d.x * a, pos.y + d.y * a, pos.z + d.z * a, 0.0f};
    t->mEdge[copy][1] = {pos.x - d.x * b, pos.y - d.y * b, pos.z - d.z * b, 0.0f};
}

void cParticleGenerator::placeTrailSegment(ParticleHeader* p) {
    setTrailSegmentEnds(p, p->newest(), trailSegmentDirection(p, p->newest()));
}

void cParticleGenerator::placePrevTrailSegment(ParticleHeader* p) {
    setTrailSegmentEnds(p, p->older(), trailSegmentDirection(p, p->older()));
}

void cParticleGenerator::copyTrailSegmentToPrev(ParticleHeader* p) {
    auto* t = static_cast<TrailParticle*>(p);
    t->mEdge[p->older()][0] = t->mEdge[p->newest()][0];
    t->mEdge[p->older()][1] = t->mEdge[p->newest()][1];
}

// An interval of 0 means the trail does not freeze; 3 freezes it on the third call. True is
// returned on the freezing step alone, since stepTrail stops calling once FROZEN is set.
bool cParticleGenerator::tickTrailFreeze(ParticleHeader* p) {
    auto* t = static_cast<TrailParticle*>(p);
    if (t->mInterval == 0) return false;
    if (--t->mInterval > 0) return false;
    // With both copies equal, blending between them gives the same segment at any rate, so the
    // frozen trail holds still.
    copyTrailSegmentToPrev(p);
    p->mFlags2 |= TrailParticle::FROZEN;
    return true;
}

void cParticleGenerator::startTrail(ParticleHeader* p) {
    auto* t = static_cast<TrailParticle*>(p);
    placeTrailSegment(p);
    copyTrailSegmentToPrev(p);
    const uint32_t n = trailPointCount(p);
    if (vector4* h = trailHistory(p, 0)) {
        vector4* h2 = h + n;
        // Filling the whole history with the current ends collapses the ribbon onto one segment,
        // so no point holds leftover data.
        for (uint32_t i = 0; i < n; ++i) h[i] = t->mEdge[p->newest()][0], h2[i] = t->mEdge[p->newest()][1];
    }
    t->mHistoryCount = 0;
    const uint16_t pair[2] = {uint16_t(particle16(400)), uint16_t(particle16(402))};
    // The result runs from the first value to the sum of both, inclusive: 10 and 5 give 10 to 15.
    // The divisor is widened before adding 1, so 65535 cannot wrap it to zero.
    t->mInterval = uint16_t(pair[0] + effectRandomIntB() % (uint32_t(pair[1]) + 1));
}

void cParticleGenerator::stepTrail(ParticleHeader* p) {
    auto* t = static_cast<TrailParticle*>(p);
    // This comes before the chain reset, so a frozen trail is not restarted by it.
    if (p->mFlags2 & TrailParticle::FROZEN) return;
    if (mpOwner && mpOwner->hasMode(uBaseEffect::MODE_CHAIN_RESET)) startTrail(p);
    placeTrailSegment(p);
    // Here the older ends are rebuilt too, from the older position and rotation, instead of
    // keeping those of the last step.
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH))
        placePrevTrailSegment(p);
    const uint32_t n = trailPointCount(p);
    if (vector4* h = trailHistory(p, 0)) {
        vector4* h2 = h + n;
        // Runs from the tail towards the head, since going forwards would copy the first point
        // over the whole history.
        for (uint32_t i = n; i-- > 1;) h[i] = h[i - 1], h2[i] = h2[i - 1];
        h[0] = t->mEdge[p->newest()][0];
        h2[0] = t->mEdge[p->newest()][1];
    }
    // The count grows by one per step and stops at the number of points.
    if (t->mHistoryCount < n) ++t->mHistoryCount;
    // On the freezing step the two low motion bits of the emitter record are cleared as well.
    if (tickTrailFreeze(p)) static_cast<ParticleEmitterRecord*>(getEmitterRecord(p))->mMotion &= ~3u;
}

void cParticleGenerator::initTrailParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* t = static_cast<TrailParticle*>(p);
    const uint32_t w = particle32(368);
    // Repacks three fields of the data word: 0x00300208 yields 8, 3 and 0x40 + 2, which pack to
    // 0x42030800.
    t->mSubtype = (w & 0xFF) << 8 | ((w >> 20) & 0xFF) << 16 | (0x40u + ((w >> 8) & 0xF)) << 24;
    t->mTrailConstant = particleF(384);
    initSubtypedPattern(p, t->mTrack, t->mFrame, t->mPatternSeed);
    initSubtypedColors(p, info);
    initSize(p, 0.0f);
    const uint32_t flags = particle32(372);
    vector4 angles, spin;
    initParticleRotation(p, angles, spin, 404, 428, particle16(378), (flags & 0x100000) != 0, (flags & 0x200000) != 0);
    storeStartVectors(p, t->mRotation, t->mRotationSpeed, angles, spin, false);
    auto pair = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    float value;
    if (const uint8_t* curve = particleCurve(particle16(380))) {
        const float r = effectRandomFloatB();
        value = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), r);
        if (value < 0.0f) value = 0.0f;
        if (!cEffectCurve::isBirthOnly(curve)) {
            p->mFlags2 |= 0x2000000;
            // For a running curve mTrailSpeed holds the random draw, not a speed.
            // updateTrailParticle feeds it back into the curve so the particle keeps the same
            // variation.
            t->mTrailSpeed = r;
        } else {
            t->mTrailSpeed = pair(460);
        }
    } else {
        value = pair(452);
        t->mTrailSpeed = pair(460);
    }
    // Steady growth is flagged only when no curve drives the length and the speed is not zero.
    if (!(p->mFlags2 & 0x2000000) && t->mTrailSpeed != 0.0f) p->mFlags2 |= 0x2;
    t->mTrailValue[0] = t->mTrailValue[1] = value;
    // Must follow the size, rotation, constant and length set above, because the first segment is
    // built from them.
    startTrail(p);
    initPostMoveRecord(p);
    if ((mType & 0xF000000u) && mpOwner) {
        // Just copy 0 is filtered, then duplicated, so both copies start with the same filtered
        // colours.
        mpOwner->filterParticleColors(this, t->mColor[0], 2, &p->mAlpha[0]);
        t->mColor[1][0] = t->mColor[0][0], t->mColor[1][1] = t->mColor[0][1];
        p->mAlpha[1] = p->mAlpha[0];
    }
}

// False tells moveTrailParticles to free the particle, which happens when the pattern, the size or
// a steadily changing length runs out.
bool cParticleGenerator::updateTrailParticle(ParticleHeader* p) {
    auto* t = static_cast<TrailParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, t->mTrack, t->mPatternSeed)) return false;
        t->mFrame[cur] = t->mTrack.mFrame;
    }
    updateAlpha(p);
    updateSubtypedColors(p);
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    if (p->mFlags2 & (0x200000 | 0x400))
        advanceVector(p, t->mRotation[cur], t->mRotation[prev], t->mRotationSpeed, particle16(378), particleF(396));
    if (p->mFlags2 & 0x2000000) {
        if (const uint8_t* curve = particleCurve(particle16(380))) {
            const float v = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), t->mTrailSpeed);
            // A curve may bring the length to 0 without ending the particle, unlike the steady
            // change below.
            t->mTrailValue[cur] = v > 0.0f ? v : 0.0f;
        }
        p->mFlags |= 0x1000;
    } else if (p->mFlags2 & 0x2) {
        // From 0.5 at a speed of -0.2 the length goes 0.3, 0.1 and then below zero, which ends the
        // particle.
        t->mTrailValue[cur] = t->mTrailValue[prev] + t->mTrailSpeed;
        if (t->mTrailValue[cur] <= 0.0f) return false;
    }
    // The segment uses this step's rotation, size and length, so it is placed after they have been
    // updated.
    stepTrail(p);
    return true;
}

void cParticleGenerator::moveTrailParticles() {
    mTrailMemo.mOn = true;
    // Drops the direction kept from an earlier pass, whose matrix and axis settings may no longer
    // apply.
    mTrailMemo.mSet = false;
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        // When a particle is freed, its own link is not read afterwards; freeParticle supplies the
        // next one to visit.
        p = updateTrailParticle(p) ? p->mpNext : freeParticle(p);
    }
    mTrailMemo.mOn = false;
    if (!(mType & 0xF000000u) || !mpOwner) return;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* s = static_cast<PlainSubtypedParticle*>(p);
        const uint32_t c = p->newest();
        mpOwner->filterParticleColors(this, s->mColor[c], 2, &p->mAlpha[c]);
    }
}

void cParticleGenerator::followTrailPoints() {
    if (!mpActiveHead) return;
    const bool carry = ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH)) &&
                       mpOwner && mpOwner->mDeltaTimeRate > 1.0f;
    // The count is read from the first particle and used for the whole list, so the particles of a
    // generator must share it.
    const uint32_t n = trailPointCount(mpActiveHead);
    if (!n) return;
    const uint32_t steps = mpOwner ? mpOwner->mStepCount : 0;
    const uint32_t m = steps < n ? steps : n;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* t = static_cast<TrailParticle*>(p);
        vector4* h1 = trailHistory(p, 0);
        vector4* h2 = h1 + n;
        // The old heads are read before being replaced, since the carry below needs how far they
        // moved.
        const vector4 o1 = h1[0], o2 = h2[0];
        h1[0] = trailLerp(t->mEdge[p->older()][0], t->mEdge[p->newest()][0], mInterpRate);
        h2[0] = trailLerp(t->mEdge[p->older()][1], t->mEdge[p->newest()][1], mInterpRate);
        if (!carry) continue;
        const vector4 d1 = {h1[0].x - o1.x, h1[0].y - o1.y, h1[0].z - o1.z, 0.0f};
        const vector4 d2 = {h2[0].x - o2.x, h2[0].y - o2.y, h2[0].z - o2.z, 0.0f};
        // Only points from the steps just taken follow the head: 3 steps with 8 points shift
        // points 1 and 2 and leave the rest.
        for (uint32_t k = 1; k < m; ++k) {
            h1[k].x += d1.x, h1[k].y += d1.y, h1[k].z += d1.z;
            h2[k].x += d2.x, h2[k].y += d2.y, h2[k].z += d2.z;
        }
    }
}

void cParticleGenerator::callCustomUpdate() {
    if (mpOwner) mpOwner->updateCustomParticles(this);
}
