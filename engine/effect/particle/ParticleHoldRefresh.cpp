// Frames without a step: the emitter source kept current and every particle
// that follows its emitter placed again, so nothing lags a moving emitter
// while the effect holds. Time does not advance and nothing is released.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleRecords.h"

#include <cmath>

void cParticleGenerator::replaceFollowingParticle(ParticleHeader* p) {
    p->mFlags = (p->mFlags & 0xFFFF0000u) | mInitParticleFlags;
    auto* e = static_cast<ParticleEmitterRecord*>(getEmitterRecord(p));
    const uint32_t state = e->mMotion & 3;
    if (state != 1 && state != 2) return;
    switch (getEmitterKind()) {
    case 0: advanceAttached(p, e, 1); break;
    case 3: case 5: case 6: advanceOnPath(p, e, 1); break;
    case 4: advanceOnChain(p, e, 1); break;
    case 7: advanceByEffect(p, e, 1); break;
    case 1: case 2: case 8: holdFreeParticle(p, e); break;
    default: break;
    }
}

namespace {

// The direction pair the move type's birth fills; null for the others.
vector4* directionPair(ParticleHeader* p, uint32_t moveType) {
    switch (moveType) {
    case 2: case 18: case 23: return static_cast<OrientedParticle*>(p)->mDirection;
    case 5: return static_cast<ModelPrimitiveParticle*>(p)->mDirection;
    case 6: return static_cast<ShapeParticle*>(p)->mDirection;
    case 21: return static_cast<DirectedParticle*>(p)->mDirection;
    case 17: return static_cast<StrandParticle*>(p)->mDirection;
    default: return nullptr;
    }
}

} // namespace

void cParticleGenerator::refreshParticles() {
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) replaceFollowingParticle(p);
}

void cParticleGenerator::refreshAttachedParticles(uint32_t sub) {
    const uint32_t kind = static_cast<const PlainSubtypedParticle*>(mpActiveHead)->lineKind();
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        replaceFollowingParticle(p);
        if (!(p->mFlags & 0x800)) continue;
        if (kind == 1) buildPointShape(p, sub, true);
        else if (kind == 4) buildLineShape(p, sub, true);
        else if (kind == 6) buildJitterShape(p, sub, true);
    }
}

void cParticleGenerator::refreshParticleDirections() {
    const uint32_t type = getMoveType();
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        replaceFollowingParticle(p);
        vector4* pair = directionPair(p, type);
        if (!pair) continue;
        const vector4 v = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p))->mDirection;
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A direction too short to normalise goes in as it is.
        const vector4 d = l >= kEffectEpsilon ? vector4{v.x / l, v.y / l, v.z / l, 0.0f} : vector4{v.x, v.y, v.z, 0.0f};
        pair[0] = pair[1] = d;
    }
}

void cParticleGenerator::refreshTrailParticles() {
    for (ParticleHeader* p = mpActiveHead; p; p = p->mpNext) {
        if (p->mFlags2 & 1) continue;   // frozen trails stay exactly as they are
        replaceFollowingParticle(p);
        placePrevTrailSegment(p);
        placeTrailSegment(p);
    }
}

void cParticleGenerator::refreshWithoutStep() {
    prepareFrame();
    if (mpEmitterWork) updateEmitterSource(true);
    if (!mpActiveHead || !(mFlags & STATE_RUNNING)) return;
    switch (getMoveType()) {
    case 1: case 3: case 4: case 19: refreshAttachedParticles(getLineSubBlock()); break;
    case 2: case 5: case 6: case 17: case 18: case 21: case 23: refreshParticleDirections(); break;
    case 15: refreshTrailParticles(); break;
    // Lights and grass wind (10, 24) turn their own pairs once they have
    // their scene objects; until then they are re-placed like the rest.
    default: refreshParticles(); break;
    }
}
