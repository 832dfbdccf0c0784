// Move type 7: particles that carry the block's whole colour list and a
// direction built from three angles, kept in the joint's frame and in world
// space.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/effect/unit/uEffect.h"

namespace {

// Without a joint the direction passes through unchanged apart from w, so local and world
// directions are then the same.
vector4 turnByJoint(const vector4& d, const uEffectJoint* joint) {
    if (!joint) return {d.x, d.y, d.z, 0.0f};
    const vector3 v = transformVector({d.x, d.y, d.z, 0.0f}, joint->mMatrix);
    return {v.x, v.y, v.z, 0.0f};
}

} // namespace

// The two colour lists sit back to back behind the record. With 3 colours, copy 1 starts 12 bytes
// after copy 0, so the space behind the record must hold twice the block's count.
uint32_t* cParticleGenerator::multiColorList(ParticleHeader* p, uint32_t copy) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p) + mRecordSize) + size_t(copy) * particle8(0x40);
}

vector4 cParticleGenerator::multiColorDirection(const vector4& angles) const {
    vector3 d;
    rotateAxisVector(d, {angles.x, angles.y, angles.z, 0.0f}, (mDrawConfig >> 16) & 0xF, (mDrawConfig >> 20) & 0xF);
    return {d.x, d.y, d.z, 0.0f};
}

// Fills both copies alike, so a newborn particle shows no turn between its older and newest
// direction.
void cParticleGenerator::storeDirectionPair(MultiColorParticle* m, const vector4& d) const {
    m->mLocalDir[0] = m->mLocalDir[1] = d;
    m->mWorldDir[0] = m->mWorldDir[1] = turnByJoint(d, mpJoint);
}

// Reads the newest local direction, so it must run after any curve has rewritten it. Without a
// curve both local copies still hold the birth value, and only the joint can change the result.
void cParticleGenerator::updateWorldDirection(MultiColorParticle* m) const {
    const uint32_t c = m->newest();
    m->mWorldDir[c] = turnByJoint(m->mLocalDir[c], mpJoint);
}

void cParticleGenerator::initMultiColorParticle(ParticleHeader* p, const ParticleBirthInfo* info) {
    auto* m = static_cast<MultiColorParticle*>(p);
    p->mPattern = particle8(3) << 5;
    p->mValue = mDrawFlags;
    initAlpha(p);
    m->mChannel[0] = m->mChannel[1] = info->mChannel;
    vector4 angles = {};
    if (const uint8_t* curve = particleCurve(particle16(68))) {
        vector4 seeds;
        // A true result means the curve goes on after birth: the seeds are stored and the flag
        // makes each update evaluate it again. Otherwise the angles found here stay for life.
        if (drawCurveVector(p, curve, angles, seeds)) {
            p->mFlags2 |= 0x200000;
            m->mDirSeed[0] = seeds.x, m->mDirSeed[1] = seeds.y, m->mDirSeed[2] = seeds.z;
        }
    } else {
        auto range = [this](uint32_t at) { return particleF(at) + effectRandomFloatB() * particleF(at + 4); };
        // Separate locals fix the order of the random draws as x, y, z.
        const float x = range(72), y = range(80), z = range(88);
        angles = {x, y, z, 0.0f};
    }
    storeDirectionPair(m, multiColorDirection(angles));
    initSize(p, 0.0f);
    const uint32_t n = particle8(0x40);
    uint32_t* list = multiColorList(p, 0);
    // Colours lie 32 bytes apart in the block, so colour 2 is read at 356.
    for (uint32_t i = 0; i < n; ++i) list[i] = particle32(292 + 32 * i);
    if ((mType & 0xF000000u) && mpOwner) {
        const uint32_t c = p->newest();
        mpOwner->filterParticleColors(this, list, n, &p->mAlpha[c]);
        // The filter is given the alpha by pointer and may change it, so the other copy is brought
        // into line.
        p->mAlpha[c ^ 1] = p->mAlpha[c];
    }
    // Copied only after filtering, so both lists start with the same filtered colours.
    std::memcpy(multiColorList(p, 1), list, sizeof(uint32_t) * n);
}

bool cParticleGenerator::updateMultiColorParticle(ParticleHeader* p) {
    auto* m = static_cast<MultiColorParticle*>(p);
    const uint32_t cur = p->newest();
    updateAlpha(p);
    m->mChannel[cur] = channelValue(p);
    if ((p->mFlags2 & (0x100 | 0x100000)) && !updateSize(p, 0.0f)) return false;
    if (p->mFlags2 & 0x200000)
        if (const uint8_t* curve = particleCurve(particle16(68))) {
            vector3 a = {};
            cEffectCurve::evalVector3(&a, curve, getCurveTime(curve, p), m->mDirSeed);
            m->mLocalDir[cur] = multiColorDirection({a.x, a.y, a.z, 0.0f});
        }
    // Needed even when the local direction did not change, because the joint may have turned since
    // the last step.
    updateWorldDirection(m);
    return true;
}

// Works in two passes: the first updates and frees particles, the second filters colours for the
// survivors. The second is skipped without an owner or when none of the mType filter bits is set,
// leaving the lists as they were at birth.
void cParticleGenerator::moveMultiColorParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        p = updateMultiColorParticle(p) ? p->mpNext : freeParticle(p);
    }
    if (!(mType & 0xF000000u) || !mpOwner) return;
    // Each frame filters the block's colours afresh, so nothing accumulates.
    const uint32_t n = particle8(0x40);
    // Only the newest copy is rewritten; the older one keeps the colours of the step before.
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        const uint32_t c = p->newest();
        uint32_t* list = multiColorList(p, c);
        for (uint32_t i = 0; i < n; ++i) list[i] = particle32(292 + 32 * i);
        mpOwner->filterParticleColors(this, list, n, &p->mAlpha[c]);
    }
}
