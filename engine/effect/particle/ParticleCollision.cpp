// The collision response of moving particles: the motion of one frame is
// swept as a segment or a sphere through the owning effect's collision
// hooks; a hit bounces the particle while bounces are left, else applies the
// block's end action. Both may start a child effect at the hit point.
#include "engine/effect/particle/cParticleGenerator.h"

#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"

#include <cmath>

namespace {

// The w lane is 0 in each vector built here, so p1 and v leave collideParticle with w 0 wherever
// it rewrites them.
vector4 hitVec(float x, float y, float z) { return {x, y, z, 0.0f}; }
float hitLength(const vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

// Returns a bit mask: 0 for no hit, 0x1 when the growing radius falls below zero, otherwise 0x10
// plus the bits of the bounce or end branch. p1 and v are in-out: a bounce rewrites both, while an
// end action leaves v alone.
uint32_t cParticleGenerator::collideParticle(ParticleEmitterRecord* e, const vector4& p0, const vector4& m,
                                             vector4& p1, vector4& v) {
    if (!mpCollisionBlock || !mpOwner) return 0;
    const uint32_t flags = collision8(1);
    // While motion bit 0x10 is set, the radius changes by one step per call. At 0.9 with a step of
    // 0.2 and a limit of 1.0 it is held to 1.0 and the bit is cleared, which ends the growth.
    if (e->mMotion & 0x10) {
        e->mRadius += collisionF(4);
        if (e->mRadius < 0.0f) return 0x1;
        const float limit = collisionF(8) + collisionF(12);
        if (e->mRadius > limit) {
            e->mRadius = limit;
            e->mMotion &= uint8_t(~0x10u);
        }
    }
    // The skip count is tested after the growth, so the radius keeps growing during calls that
    // test nothing.
    if (e->mSkip) {
        --e->mSkip;
        return 0;
    }
    const float rs = e->mRadius * mEffectiveScale;
    const bool sphere = (flags & 0x10) && rs > 0.00001f;
    sCollision::TriangleInfo hit;
    uint32_t query = 0, result = 0;
    if (!sphere) {
        // The line test reaches rs beyond both ends along the velocity: a move from x 0 to 2 with
        // rs 0.5 tests -0.5 to 2.5. A velocity shorter than the epsilon is used undivided, which
        // avoids dividing by almost zero.
        const float l = hitLength(v);
        const vector4 n = l >= kEffectEpsilon ? hitVec(v.x / l, v.y / l, v.z / l) : v;
        const vector4 segment[2] = {hitVec(p0.x - n.x * rs, p0.y - n.y * rs, p0.z - n.z * rs),
                                    hitVec(p1.x + n.x * rs, p1.y + n.y * rs, p1.z + n.z * rs)};
        query = mpOwner->testParticleCollisionLine(&hit, &result, segment, mpCollisionBlock);
    } else {
        vector4 end = p1;
        query = mpOwner->testParticleCollisionSphere(&hit, &result, &end, &p0, rs, mpCollisionBlock);
        if (query) p1 = hitVec(end.x, end.y, end.z);
    }
    if (!query) return 0;
    const vector4 h = hit.mHitPos;
    const vector4 n = hit.mHitNormal;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    uint32_t out = 0;
    // Without a resource set or a list in that slot nothing is spawned. Only the low byte of codes
    // is used, as two nibbles, so the end action shifts its own byte down first.
    auto spawn = [&](uint32_t list, uint32_t valueA, uint32_t valueB, uint32_t codes) {
        rEffectList* l = set ? set->mpChildList[list] : nullptr;
        if (!l) return;
        const vector3 dir = {n.x, n.y, n.z, 0.0f}, at = {h.x, h.y, h.z, 0.0f};
        if (uEffect* child = mpOwner->spawnChildEffect(l, 0xFFFFFFFFu, 0xFFFFFFFFu, dir, at, (codes >> 4) & 0xF,
                                                       codes & 0xF)) {
            child->mChildValue[0] = valueA;
            child->mChildValue[1] = valueB;
        }
    };
    const uint32_t codes = collision16(32);
    if (e->mBounces) {
        // Mirrors the motion's direction about the normal and scales it by bounce factor times
        // motion length. Motion (3, -4, 0) on normal (0, 1, 0) with factor 0.5 has s 5 and dn
        // -1.6, so v becomes (1.5, 2, 0).
        const float s = hitLength(m);
        const vector4 d = s >= kEffectEpsilon ? hitVec(m.x / s, m.y / s, m.z / s) : m;
        const float k = e->mBounceFactor * s;
        const float dn = 2.0f * (d.x * n.x + d.y * n.y + d.z * n.z);
        v = hitVec((d.x - dn * n.x) * k, (d.y - dn * n.y) * k, (d.z - dn * n.z) * k);
        // The particle is set off the surface along the normal, from the swept end position for a
        // sphere and from the hit point for a line. The extra 0.1 keeps a gap even when rs is 0.
        const float push = sphere ? rs * 0.5f : rs + 0.1f;
        const vector4 from = sphere ? p1 : h;
        p1 = hitVec(from.x + n.x * push, from.y + n.y * push, from.z + n.z * push);
        --e->mBounces;
        out |= 0x20 | ((flags & 0x20) ? 0x2000u : 0u);
        if (!(flags & 0x40)) {
            const uint32_t a = loadCollision32(16), b = loadCollision32(20);
            spawn(0, a ? a : mpOwner->mChildValue[0], b ? b : mpOwner->getBounceEffectValue(&hit), codes);
        }
        if (collision8(34)) mpOwner->onParticleHit(mpCollisionBlock, &hit, query);
    } else {
        const uint32_t action = collision8(0);
        // Action 0 sets both low motion bits, 1 clears both and 2 leaves only the upper one; other
        // values change neither motion nor position. A sphere needs no move here because p1
        // already holds its swept end.
        if (action == 0 || action == 1) {
            if (!sphere) p1 = hitVec(h.x + n.x * rs, h.y + n.y * rs, h.z + n.z * rs);
            e->mMotion = uint8_t((e->mMotion & ~3u) | (action == 0 ? 3u : 0u));
        } else if (action == 2) {
            e->mMotion = uint8_t((e->mMotion & ~3u) | 2u);
        }
        out |= ((flags & 1) ? 4u : 0u) | ((flags & 2) ? 8u : 0u) | ((flags & 4) ? 2u : 0u);
        if (!(flags & 0x80)) {
            const uint32_t a = loadCollision32(24), b = loadCollision32(28);
            spawn(1, a ? a : mpOwner->mChildValue[0], b ? b : mpOwner->getEndEffectValue(&hit), codes >> 8);
        }
        if (collision8(35)) mpOwner->onParticleEnd(mpCollisionBlock, &hit, query);
    }
    return out | 0x10;
}
