// The line kind dispatch: at birth and at the end of every step a line
// particle's kind (byte 0 of its kind word) runs its point routine, or,
// from kind 7 up, the owning effect's hooks.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/effect/unit/uBaseEffect.h"
#include "engine/effect/unit/uEffect.h"

void cParticleGenerator::prepareSubtypedParticle2(ParticleHeader* p, uint32_t sub, const ParticleBirthInfo* birth) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    const uint32_t kind = s->lineKind();
    if (kind >= 7) {
        if (mpOwner) mpOwner->initCustomLineParticle(this, p);
        return;
    }
    if (kind == 5) p->mFlags2 |= 0x2000;
    // A point count of 0 leaves the particle no area: nothing of its own to write.
    if (s->pointCount() == 0) return;
    switch (kind) {
    case 0: initTrailPoints(p); break;
    case 1: initPointShape(p, sub); break;
    case 2: initTetherLine(p, sub, birth); break;
    case 3: initChainShape(p, sub); break;
    case 4: initLineShape(p, sub); break;
    case 5:
        switch (s->lineVariant()) {
        case 0: initDirectedLine(p, sub); break;
        case 1: initOrientedObject(p, sub); break;
        case 2: initOrientedVector(p, sub); break;
        case 3: initVolumePoint(p, sub); break;
        default: break;
        }
        break;
    case 6: initJitterShape(p, sub); break;
    default: break;
    }
}

bool cParticleGenerator::prepareSubtypedParticle(ParticleHeader* p, uint32_t sub) {
    auto* s = static_cast<PlainSubtypedParticle*>(p);
    const uint32_t kind = s->lineKind();
    if (kind >= 7) {
        if (mpOwner) mpOwner->updateCustomLineParticle(this, p);
        return true;
    }
    if (kind == 5 && mpOwner && (mpOwner->mMode & 0x10000)) p->mFlags2 |= 0x2000;
    if (s->pointCount() == 0) return true;
    switch (kind) {
    case 0: moveTrailPoints(p); return true;
    case 1: movePointShape(p, sub); return true;
    case 2: moveTetherLine(p, sub); return true;
    case 3: moveChainShape(p, sub); return true;
    case 4: return moveLineShape(p, sub);
    case 5:
        switch (s->lineVariant()) {
        case 0: moveDirectedLine(p, sub); break;
        case 1: moveOrientedObject(p, sub); break;
        case 2: moveOrientedVector(p, sub); break;
        default: break;
        }
        return true;
    case 6: return moveJitterShape(p, sub);
    default: return true;
    }
}
