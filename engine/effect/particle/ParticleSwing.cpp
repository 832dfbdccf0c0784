// Emitter shapes 8 and 11: a drag flight (as shapes 2 and 10) with a point
// swinging on a damped circle around the flight position. The unswung
// position is the record's swing base; each frame the flight integrates
// the base and the swing offset is laid on top.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/uBaseEffect.h"

#include <cmath>
#include <cstring>

namespace {

vector4 sv(float x, float y, float z) { return {x, y, z, 0.0f}; }
// The sine table's entry nearest to a radians, by the float rounding trick.
uint32_t swingIndex(float a) {
    // 651.8986 is 4096 / (2 pi), so a full turn spans the whole table. Adding 1.5 * 2^23 leaves
    // the rounded index in the low mantissa bits: pi / 2 gives 1024. This holds while the product
    // stays within 2^22 either way, roughly 6434 radians.
    const float f = a * 651.8986f + 12582912.0f;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // The mask wraps whole turns and negative angles alike: -pi / 2 gives -1024, which becomes
    // entry 3072.
    return u & 0xFFF;
}

} // namespace

// Builds the offset as a circle in the local XZ plane, scales it before the rotation, tilts it by
// the mPlane angles and adds it to the base.
vector4 SwingEmitterRecord::getSwingPosition(const vector3& scale, uint32_t order) const {
    const uint32_t i = swingIndex(mPhase);
    // A quarter turn is 1024 entries, so the second lookup is the cosine. At phase 0 the offset
    // lies wholly along z.
    const vector3 l = {scale.x * mAmplitude * gSineTable[i], 0.0f, scale.z * mAmplitude * gSineTable[(i + 1024) & 0xFFF],
                       0.0f};
    matrix44 r;
    r.setEuler({mPlane.x, mPlane.y, mPlane.z, 0.0f}, int(order));
    const vector3 o = transformVector(l, r);
    return sv(mBase.x + o.x, mBase.y + o.y, mBase.z + o.z);
}

vector4 SwingEmitterRecord::getSwingPositionAligned(const vector3& scale, uint32_t order, uint32_t axis) const {
    const uint32_t i = swingIndex(mPhase);
    const vector3 l = {scale.x * mAmplitude * gSineTable[i], 0.0f, scale.z * mAmplitude * gSineTable[(i + 1024) & 0xFFF],
                       0.0f};
    matrix44 r;
    r.setEuler({mPlane.x, mPlane.y, mPlane.z, 0.0f}, int(order));
    vector3 a;
    getEffectAxisVector(a, axis);
    const float n = std::sqrt(mDirection.x * mDirection.x + mDirection.y * mDirection.y + mDirection.z * mDirection.z);
    // A direction too short to normalise is passed on undivided, which avoids dividing by almost
    // zero.
    const vector3 d = n >= kEffectEpsilon ? vector3{mDirection.x / n, mDirection.y / n, mDirection.z / n, 0.0f}
                                          : vector3{mDirection.x, mDirection.y, mDirection.z, 0.0f};
    matrix44 q = kIdentityMatrix;
    setRotationRows(q, cParticleGenerator::alignAxisTo(a, d));
    // The plane tilt comes first and the alignment second; swapping them would tilt about axes
    // that had already been turned.
    const vector3 o = transformVector(transformVector(l, r), q);
    return sv(mBase.x + o.x, mBase.y + o.y, mBase.z + o.z);
}

vector4 cParticleGenerator::swingPosition(const SwingEmitterRecord* s) const {
    const vector3 scale = mpJoint ? mpJoint->mWorldScale : vector3{1.0f, 1.0f, 1.0f, 0.0f};
    // Both selectors share one word: low bits of 0x25 give order 5 and axis 2.
    const uint32_t order = mStateFlags & 0xF, axis = (mStateFlags >> 4) & 0xF;
    return (emitter32(164) & 8) ? s->getSwingPositionAligned(scale, order, axis) : s->getSwingPosition(scale, order);
}

void cParticleGenerator::initSwing(ParticleHeader* p, ParticleEmitterRecord* e) {
    auto* s = static_cast<SwingEmitterRecord*>(e);
    const vector4 at = p->mPos[p->newest()];
    s->mBase = sv(at.x, at.y, at.z);
    // Each value is a base plus a random share of the range stored after it: base 2, range 3 and a
    // draw of 0.5 give 3.5.
    auto pair = [&](uint32_t at) { return emitterF(at) + effectRandomFloatA() * emitterF(at + 4); };
    // Named locals fix the order of the random draws; as call arguments they could be evaluated in
    // any order.
    const float ax = pair(80), ay = pair(88), az = pair(96);
    s->mPlane = sv(ax, ay, az);
    const float sx = pair(104), sy = pair(112), sz = pair(120);
    s->mSpin = sv(sx, sy, sz);
    const uint32_t flags = emitter32(164);
    // The flag is tested first, so a random number is used up only when the sign may flip.
    if ((flags & 1) && (effectRandomIntA() & 1)) s->mSpin = sv(-s->mSpin.x, -s->mSpin.y, -s->mSpin.z);
    s->mAmplitude = pair(144);
    s->mAmplitudeRate = pair(152);
    if ((flags & 2) && (effectRandomIntA() & 1)) s->mAmplitudeRate = -s->mAmplitudeRate;
    s->mPhase = pair(168);
    s->mPhaseRate = pair(176);
    if ((flags & 4) && (effectRandomIntA() & 1)) s->mPhaseRate = -s->mPhaseRate;
    // Both copies start at the swung position, so blending between them shows no jump at birth.
    p->mPos[0] = p->mPos[1] = swingPosition(s);
}

void cParticleGenerator::applySwing(ParticleHeader* p, ParticleEmitterRecord* e) {
    auto* s = static_cast<SwingEmitterRecord*>(e);
    vector4& cur = p->mPos[p->newest()];
    // The flight's result must be saved as the base before the last line overwrites it with the
    // swung position.
    s->mBase = sv(cur.x, cur.y, cur.z);
    // Each rate is applied before it is damped: a spin of 0.1 with factor 0.5 turns the plane by
    // 0.1, then by 0.05.
    s->mPlane = sv(s->mPlane.x + s->mSpin.x, s->mPlane.y + s->mSpin.y, s->mPlane.z + s->mSpin.z);
    s->mSpin = sv(s->mSpin.x * emitterF(128), s->mSpin.y * emitterF(132), s->mSpin.z * emitterF(136));
    s->mAmplitude += s->mAmplitudeRate;
    s->mAmplitudeRate *= emitterF(160);
    s->mPhase += s->mPhaseRate;
    s->mPhaseRate *= emitterF(184);
    cur = swingPosition(s);
}

void cParticleGenerator::placeSwing(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape) {
    // The flight has to place the particle first, because initSwing takes its base from that
    // position.
    placeFlight(p, e, shape == 8 ? 2 : 10);
    initSwing(p, e);
}

bool cParticleGenerator::advanceSwing(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape) {
    const vector4 base = static_cast<const SwingEmitterRecord*>(e)->mBase;
    // Puts the unswung position back before the flight runs; otherwise last frame's swing offset
    // would be integrated into the path.
    p->mPos[p->newest()] = sv(base.x, base.y, base.z);
    const bool keep = advanceFlight(p, e, shape == 8 ? 2 : 10);
    // The swing steps whether or not the flight ends the particle.
    applySwing(p, e);
    return keep;
}
