#include "engine/effect/particle/cParticleManager.h"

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
