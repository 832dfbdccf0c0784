// One effect of a test's own class playing a written list on the effect
// rig, its generators built from the particle kinds' own records.
#pragma once
#include "engine/effect/particle/cParticleGenerator.h"
#include "tests/engine/effect/EffectUnitFixture.h"

#include <functional>
#include <memory>

namespace efxtest {

template <class E>
struct PlayedList {
    EffectRig rig;
    rEffectList* list = nullptr;
    std::unique_ptr<E> e{new E};
    // before sees the effect and withList the loaded list, both before the
    // effect binds it; a temporary buffer size of 0 keeps the rig's.
    explicit PlayedList(const content::EflWriter& w, uint32_t lod = 2, const std::function<void(E&)>& before = {},
                        const std::function<void(rEffectList&)>& withList = {}, uint32_t tempBuffSize = 0) {
        clearTypeRecords();
        if (tempBuffSize) rig.fx.mTempBuffSize = tempBuffSize;
        list = loadList(w);
        EXPECT_NE(list, nullptr);
        if (list && withList) withList(*list);
        e->setBeFlag(cUnit::BE_ACTIVE);
        e->setParticleVolume(lod);
        if (before) before(*e);
        if (list) e->setEffectList(list);
    }
    ~PlayedList() {
        e.reset();
        if (list) list->release();
    }
    cParticleGenerator* gen() const { return kxCast<cParticleGenerator>(e->getGenerators()); }
    void frame() { efxtest::frame(*e); }
};

inline uint32_t liveCount(const cParticleGenerator* g) {
    uint32_t n = 0;
    for (const ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) ++n;
    return n;
}

} // namespace efxtest
