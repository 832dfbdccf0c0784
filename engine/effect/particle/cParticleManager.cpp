#include "engine/effect/particle/cParticleManager.h"

KX_IMPLEMENT_ABSTRACT(cParticleManager, KxObject)

namespace {
constexpr const char* kKindName[cParticleManager::kKinds] = {"cParticleNode", "cParticleGenerator",
                                                            "cParticleLoopGenerator", "cEffectUnitGenerator"};
constinit const KxDTI* gOverride[cParticleManager::kKinds] = {};
} // namespace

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
