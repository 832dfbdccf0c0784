#include "engine/effect/particle/cParticleManager.h"

#include "engine/effect/EffectMath.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cParticleManager, KxObject)

namespace {
constexpr const char* kKindName[cParticleManager::kKinds] = {"cParticleNode", "cParticleGenerator",
                                                            "cParticleLoopGenerator", "cEffectUnitGenerator"};
constinit const KxDTI* gOverride[cParticleManager::kKinds] = {};
} // namespace

void setDrawKeyPriority(uint32_t key[2], uint32_t priority, uint32_t flags, uint32_t state) {
    key[1] = state;
    const uint32_t orient = ((flags & 0x100) ? 1u : 0u) | ((flags & 0x200) ? 2u : 0u) | ((flags & 0x1000) ? 4u : 0u);
    key[0] = (key[0] & (0x1Fu | 0x3FF0000u)) | (priority & 0x7FF) << 5 | orient << 26;
}

namespace {

bool normalise3(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(l >= kEffectEpsilon)) return false;
    v[0] /= l, v[1] /= l, v[2] /= l;
    return true;
}

void cross3(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

void orthonormalizeAxes(matrix44& m, uint32_t code) {
    int keep;
    if (code == 2 || code == 6) keep = 0;
    else if (code == 3 || code == 7) keep = 1;
    else if (code == 4 || code == 8) keep = 2;
    else return;
    float* k = m.m[keep];
    if (!normalise3(k)) k[0] = keep == 0, k[1] = keep == 1, k[2] = keep == 2;
    // The other two in cyclic order: a = next, b = the one after.
    const int a = (keep + 1) % 3, b = (keep + 2) % 3;
    float* ra = m.m[a];
    float* rb = m.m[b];
    cross3(k, ra, rb);
    if (!normalise3(rb)) {
        // a lies along the kept axis: any axis across it will do.
        const float fallback[3] = {std::fabs(k[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(k[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
        cross3(k, fallback, rb);
        normalise3(rb);
    }
    cross3(rb, k, ra);
    normalise3(ra);
}

uint32_t getParticleRecordSize(uint32_t) { return sizeof(cParticleRecord); }

const KxDTI* cParticleManager::getTypeRecord(Kind kind) {
    if (kind >= kKinds) return nullptr;
    if (gOverride[kind]) return gOverride[kind];
    const KxDTI* r = KxDTI::findByName(kKindName[kind], &DTI);
    // Only a concrete class of ours may come back.
    return r && r->isKindOf(&DTI) ? r : nullptr;
}

void cParticleManager::setTypeRecord(Kind kind, const KxDTI* record) {
    if (kind < kKinds) gOverride[kind] = record;
}
