// Move type 6: shape particles. They carry the shape's transform, four
// shape parameters the shape draws read, two colours and a pattern or a UV
// scroll; the draws of types 6 and 29 build their surfaces.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uEffect.h"

#include <cfloat>
#include <cmath>

namespace {

// Avoids dividing by a length near zero: such a vector keeps its x, y and z, and w is 0 in either
// case.
vector4 shapeUnitOrSelf(const vector4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < FLT_EPSILON) return {v.x, v.y, v.z, 0.0f};
    return {v.x / len, v.y / len, v.z / len, 0.0f};
}

// Parameter k's pair, speed pair, curve reference and per-frame curve flag.
struct ShapeParameterFields {
    // The first three are byte offsets into the particle data, with the curve reference read as 16
    // bits; the last is a bit in mFlags2.
    uint32_t pair, speed, curve, perFrame;
};
// Values and speeds are grouped by twos: parameters 0 and 1 have their values at 500 and 508 and
// their speeds at 516 and 524, then the layout repeats from 532. No single stride reaches all
// four, hence the table.
constexpr ShapeParameterFields kShapeParameter[4] = {{500, 516, 596, 0x1000000},
                                                     {508, 524, 598, 0x2000000},
                                                     {532, 548, 600, 0x4000000},
                                                     {540, 556, 602, 0x8000000}};

// Returns a reference so that callers can write through it; an index of 3 or more selects w.
float& lane(vector4& v, uint32_t k) { return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w; }

} // namespace

void cParticleGenerator::shapeParticleMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const {
    const auto* s = static_cast<const ShapeParticle*>(p);
    // The axis scale and the size multiply: an axis scale of (2, 1, 1) at size 3 gives (6, 3, 3).
    // The index c picks the history slot, and it must be the same for every input.
    const vector4& a = s->mAxisScale[c];
    const float z = p->mSize[c];
    buildParticleMatrixByRotation(out, p->mFlags & 0xFFFF, s->mAngles[c], s->mDirection[c], {a.x * z, a.y * z, a.z * z, 0.0f});
}

void cParticleGenerator::initShapeParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* s = static_cast<ShapeParticle*>(p);
    s->mFadeBound = uint16_t(particle16(372));
    s->mShapeFlags = particle16(370) & 0xF;
    PatternStart start;
    initPatternStart(p, start);
    // Zero means that the particle carries no UV scroll; updateShapeParticle relies on this to
    // decide whether there is one to advance.
    s->mUvOffset = 0;
    if (const rEffectAnim* anim = getPatternAnim()) {
        initPatternTrack0(p, s->mTrack, anim, start);
        s->mFrame[0] = s->mFrame[1] = start.mStart;
        s->mPatternSeed = start.mSeed;
    } else {
        // Without an animation the track stands as a single frame at position 0.
        s->mTrack = {};
        s->mTrack.mFlags = uint16_t(start.mFlags);
        s->mTrack.mFrameCount = 1;
        s->mFrame[0] = s->mFrame[1] = 0.0f;
        s->mPatternSeed = 0.0f;
        // Clearing the flag sends updateShapeParticle to the UV scroll branch, so this placeholder
        // track is not stepped.
        p->mFlags &= ~uint32_t(ParticleHeader::FLAG_PATTERN);
        if (const uint32_t uv = particle32(580)) {
            // The scroll lives directly behind the particle's record, so the storage for each
            // particle must leave room for it there. The offset kept below is 16 bits wide, which
            // limits the record size.
            auto* scroll = reinterpret_cast<UvScroll*>(reinterpret_cast<uint8_t*>(p) + mRecordSize);
            initUvScroll(p, uv, *scroll);
            s->mUvOffset = uint16_t(mRecordSize);
        }
    }
    setParticlePatternWord(p, particle8(3), start.mFlags, mDrawFlags);
    initAlpha(p);
    s->mBaseColor[0] = initBaseColor(p, s->mColorSeed[0]);
    s->mColor[0][0] = s->mColor[1][0] = applyChannelToColor(s->mBaseColor[0], info->mChannel);
    if (s->fadeMode()) {
        s->mBaseColor[1] = initBaseColorB(p, s->mColorSeed[1]);
        s->mColor[0][1] = s->mColor[1][1] = applyChannelToColor(s->mBaseColor[1], info->mChannel);
    } else {
        // Outside fade mode the second colour repeats the first, and initBaseColorB is not called.
        s->mBaseColor[1] = s->mBaseColor[0];
        s->mColorSeed[1] = 0;
        s->mColor[0][1] = s->mColor[1][1] = s->mColor[0][0];
    }
    initSize(p, 0.0f);
    vector4 scale, speed;
    initVectorValue(p, scale, speed, 404, 428, particle32(592));
    // The final argument asks for the x scale to be mirrored on particles with flag 0x4000.
    storeStartVectors(p, s->mAxisScale, s->mAxisScaleSpeed, scale, speed, true);
    const uint32_t options = particle32(372);
    initParticleRotationInRecord(p, 452, 476, particle32(588), (options & 0x100000u) != 0, (options & 0x200000u) != 0);
    auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
    vector4 values = {};
    for (uint32_t k = 0; k < 4; ++k) {
        const ShapeParameterFields& f = kShapeParameter[k];
        float value;
        if (const uint8_t* curve = particleCurve(particle16(f.curve))) {
            const float seed = effectRandomFloatB();
            // Shape parameters are never clamped.
            value = cEffectCurve::evalFloat(curve, getCurveTime(curve, p), seed);
            // A curve that runs after birth needs its seed again, so the seed takes the speed
            // slot. Otherwise the slot gets a real speed, and no flag is needed for it:
            // updateShapeParticle adds the speed whenever the curve bit is clear, even if it is
            // zero.
            if (!cEffectCurve::isBirthOnly(curve)) {
                p->mFlags2 |= f.perFrame;
                s->mShapeSpeed[k] = seed;
            } else {
                s->mShapeSpeed[k] = range(f.speed);
            }
        } else {
            value = range(f.pair);
            s->mShapeSpeed[k] = range(f.speed);
        }
        lane(values, k) = value;
    }
    s->mShape[0] = s->mShape[1] = values;
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    s->mDirection[0] = s->mDirection[1] = shapeUnitOrSelf(emitter->mDirection);
    const uint32_t c = p->newest();
    matrix44 m;
    // Only the uniform size goes into this matrix; shapeParticleMatrix is the one that also
    // applies the axis scale.
    buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, s->mAngles[c], s->mDirection[c], p->mSize[c]);
    initPostMoveRecord(p, m);
    if ((mType & 0xF000000u) && mpOwner) {
        mpOwner->filterParticleColors(this, s->mColor[0], 2, &p->mAlpha[0]);
        // The filter worked on slot 0 alone, so its colours and alpha are copied to slot 1 to make
        // both slots start out equal.
        s->mColor[1][0] = s->mColor[0][0], s->mColor[1][1] = s->mColor[0][1];
        p->mAlpha[1] = p->mAlpha[0];
    }
}

// Returns false when the pattern or the size update reports the end. Axis scales and shape
// parameters do not end a particle here, whatever value they reach.
bool cParticleGenerator::updateShapeParticle(ParticleHeader* p) {
    auto* s = static_cast<ShapeParticle*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    if (p->mFlags & ParticleHeader::FLAG_PATTERN) {
        if (!updatePattern(p, s->mTrack, s->mPatternSeed)) return false;
        s->mFrame[cur] = s->mTrack.mFrame;
    } else if (s->mUvOffset) {
        updateUvScroll(p, particle32(580), *reinterpret_cast<UvScroll*>(reinterpret_cast<uint8_t*>(p) + s->mUvOffset));
    }
    updateAlpha(p);
    s->mBaseColor[0] = updateBaseColor(p, s->mBaseColor[0], s->mColorSeed[0]);
    s->mBaseColor[1] = updateBaseColorB(p, s->mBaseColor[1], s->mColorSeed[1]);
    if (p->mFlags & 0x40) {
        const float v = channelValue(p);
        s->mColor[cur][0] = applyChannelToColor(s->mBaseColor[0], v);
        s->mColor[cur][1] = s->fadeMode() ? applyChannelToColor(s->mBaseColor[1], v) : s->mColor[cur][0];
    } else {
        s->mColor[cur][0] = s->mBaseColor[0];
        s->mColor[cur][1] = s->mBaseColor[1];
    }
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    if (p->mFlags2 & 0x800000) {
        if (const uint8_t* c = particleCurve(particle32(592))) {
            // With 0x800000 set, mAxisScaleSpeed holds the three curve seeds from birth and not
            // speeds.
            const float seeds[3] = {s->mAxisScaleSpeed.x, s->mAxisScaleSpeed.y, s->mAxisScaleSpeed.z};
            vector3 v = {};
            cEffectCurve::evalVector3(&v, c, getCurveTime(c, p), seeds);
            // The curve's values stand as they are: no mirroring.
            s->mAxisScale[cur] = {v.x, v.y, v.z, 0.0f};
        }
    } else {
        // The addition also runs for a zero speed, since it is what carries the older scale into
        // the newest slot.
        const vector4& a = s->mAxisScale[prev];
        const vector4& d = s->mAxisScaleSpeed;
        s->mAxisScale[cur] = {a.x + d.x, a.y + d.y, a.z + d.z, 0.0f};
    }
    if (p->mFlags2 & (0x400 | 0x200000)) updateRotation(p, particle32(588), particleF(604));
    // Starting from the older slot lets plain parameters accumulate their speed, while those with
    // a curve are overwritten. A value of 1 with a speed of 0.25 becomes 1.25, then 1.5.
    vector4 values = s->mShape[prev];
    for (uint32_t k = 0; k < 4; ++k) {
        const ShapeParameterFields& f = kShapeParameter[k];
        if (p->mFlags2 & f.perFrame) {
            const uint8_t* curve = particleCurve(particle16(f.curve));
            // A curve reference that resolves to nothing yields 0 rather than keeping the last
            // value.
            lane(values, k) = curve ? cEffectCurve::evalFloat(curve, getCurveTime(curve, p), s->mShapeSpeed[k]) : 0.0f;
        } else {
            lane(values, k) += s->mShapeSpeed[k];
        }
    }
    s->mShape[cur] = values;
    const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
    s->mDirection[cur] = shapeUnitOrSelf(emitter->mDirection);
    if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & 0x20000000u))
        s->mDirection[prev] = s->mDirection[cur];
    return true;
}

void cParticleGenerator::moveShapeParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateShapeParticle(p) ? p->mpNext : freeParticle(p);
    }
    // Filtering needs an owner and at least one of the bits 24 to 27 of mType. It runs as a second
    // pass, so it sees the survivors alone.
    if (!(mType & 0xF000000u) || !mpOwner) return;
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        auto* s = static_cast<ShapeParticle*>(p);
        // The newest slot's two colours and its alpha are handed over in place; the older slot was
        // filtered when it was the newest.
        mpOwner->filterParticleColors(this, s->mColor[p->newest()], 2, &p->mAlpha[p->newest()]);
    }
}
