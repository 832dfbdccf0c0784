// Move type 24: each particle is a grass-wind source. Its birth makes the
// synchro unit of its form; its step keeps what the sync after the steps
// hands that unit (a turning direction, or a history of positions for a
// line), and ends the particle once the unit is gone.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/app/sUnit.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/environment/rGrassWind.h"
#include "engine/environment/uSynchro.h"

#include <cmath>

namespace {

// Below 2^-23 the vector is returned unscaled, which avoids dividing by zero; w is cleared either
// way.
vector4 gwUnit(const vector4& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l >= 0x1p-23f ? vector4{v.x / l, v.y / l, v.z / l, 0.0f} : vector4{v.x, v.y, v.z, 0.0f};
}

} // namespace

void cParticleGenerator::initGrassWindParticle(ParticleHeader* p, const ParticleBirthInfo*) {
    auto* g = static_cast<GrassWindParticle*>(p);
    g->mKind = uint8_t(particle8(128));
    g->mPointCount = uint8_t(particle8(129));
    g->mWindGroup = particle32(132);
    // Cleared before the first early return, so every failure below leaves a particle without a
    // unit.
    p->mpUnit = nullptr;
    sUnit* units = IUnit();
    if (!mpOwner || !units) return;
    uGrassWind* u = nullptr;
    switch (g->mKind) {
    case 0: u = new uSynchroGrassWindPoint(mpOwner); break;
    case 1: u = new uSynchroGrassWindDirection(mpOwner); break;
    case 2: u = new uSynchroGrassWindLine(mpOwner); break;
    default: return;   // no unit: the first step lets the particle go
    }
    if (!u) return;
    const sEffect* fx = IEffect();
    // Event effects use a separate move line. The numbers 31 and 30 serve only when there is no
    // effect system to ask.
    const uint32_t line = mpOwner->hasMode(uBaseEffect::MODE_EVENT) ? (fx ? fx->getSynchroGrassWindEventLine() : 31)
                                                                     : (fx ? fx->getSynchroGrassWindLine() : 30);
    // A refused unit still belongs to this function and is deleted here; mpUnit is set only once
    // the line has accepted it.
    if (!units->addUnit(line, u, nullptr)) {
        delete u;
        return;
    }
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    u->setResource(set ? kxCast<rGrassWind>(set->mpGrassWind) : nullptr);
    p->mpUnit = u;
    // The space right behind the particle record. The kind decides its layout: a direction record,
    // a block of points, or nothing used for a point source.
    auto* area = reinterpret_cast<uint8_t*>(p) + mRecordSize;
    if (g->mKind == 1) {
        auto* r = reinterpret_cast<GrassWindDirectionRecord*>(area);
        initParticleRotation(p, r->mAngles[0], r->mAngleSpeed, 152, 176, particle32(148), false, false);
        r->mAngles[1] = r->mAngles[0];
        const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
        r->mDirection[0] = r->mDirection[1] = gwUnit(emitter->mDirection);
    } else if (g->mKind == 2) {
        // The area holds 3 * n vectors: offsets for slot 0, offsets for slot 1, then the position
        // history, newest first. With n = 4 these are 0-3, 4-7 and 8-11. The history starts filled
        // with the birth position, which is why all offsets start at zero.
        const uint32_t n = g->mPointCount;
        auto* points = reinterpret_cast<vector4*>(area);
        const vector4& at = p->mPos[p->newest()];
        for (uint32_t i = 0; i < n; ++i) {
            points[i] = points[n + i] = {0.0f, 0.0f, 0.0f, 0.0f};
            points[2 * n + i] = {at.x, at.y, at.z, 0.0f};
        }
    }
}

// Writes the newest slot of the kind's data; returning false makes moveGrassWindParticles free the
// particle.
bool cParticleGenerator::updateGrassWindParticle(ParticleHeader* p) {
    // A unit killed elsewhere ends its particle (and is not killed again).
    if (!isParticleUnitAlive(p)) return false;
    auto* g = static_cast<GrassWindParticle*>(p);
    auto* area = reinterpret_cast<uint8_t*>(p) + mRecordSize;
    const uint32_t cur = p->newest(), prev = p->older();
    if (g->mKind == 1) {
        auto* r = reinterpret_cast<GrassWindDirectionRecord*>(area);
        if (p->mFlags2 & (0x200000 | 0x400))
            advanceVector(p, r->mAngles[cur], r->mAngles[prev], r->mAngleSpeed, particle32(148), 1.0f);
        const auto* emitter = static_cast<const ParticleEmitterRecord*>(getEmitterRecord(p));
        r->mDirection[cur] = gwUnit(emitter->mDirection);
        // Giving both slots the same direction turns interpolation off, so the wind takes the new
        // direction at once.
        if ((mpJoint && (mpJoint->mFlags & uEffectJoint::FLAG_EVERY_STEP)) || (mType & TYPE_REFRESH))
            r->mDirection[prev] = r->mDirection[cur];
    } else if (g->mKind == 2) {
        const uint32_t n = g->mPointCount;
        auto* points = reinterpret_cast<vector4*>(area);
        vector4* history = points + 2 * n;
        const vector4& at = p->mPos[cur];
        // Runs from the back so that each entry is copied before it is overwritten: with n = 3,
        // [2] takes [1], then [1] takes [0].
        for (uint32_t i = n; i-- > 1;) history[i] = history[i - 1];
        if (n) history[0] = {at.x, at.y, at.z, 0.0f};
        // Offsets are measured from the current position, so the first is zero. After a move from
        // x = 5 to x = 7 the second has x = -2.
        vector4* rel = points + size_t(cur) * n;
        for (uint32_t i = 0; i < n; ++i)
            rel[i] = {history[i].x - at.x, history[i].y - at.y, history[i].z - at.z, 0.0f};
    }
    return true;
}

void cParticleGenerator::moveGrassWindParticles() {
    for (ParticleHeader* p = mpActiveHead; p;) {
        ++mMoveCount;
        // freeParticle returns the particle to go on with, so mpNext is not read from one that was
        // just released.
        p = updateGrassWindParticle(p) ? p->mpNext : freeParticle(p);
    }
}
