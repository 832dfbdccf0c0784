// cEffectUnitGenerator: the one generator of an effect in effect-unit mode.
// It emits no particles of its own: every emission is a child effect that
// plays the same list, and the child's place is one particle record the
// child owns, born and moved here by the unit emitter shape.
#pragma once
#include "engine/effect/particle/cParticleGenerator.h"

class cEffectUnitGenerator : public cParticleLoopGenerator {
    KX_DECLARE_CLASS(cEffectUnitGenerator, cParticleLoopGenerator)
public:
    cEffectUnitGenerator();

    bool bindEntry(uEffect* effect, uint32_t entry, uint32_t serial) override;
    bool setParticleBuffer(void*) override { return true; }
    void restart() override;
    void finish(bool force) override;
    uint32_t getParticleCount() const override { return 0; }
    bool step() override;
    void refreshWithoutStep() override {}
    void updateAfterSteps() override {}
    void draw(cDraw*, void*) override {}
    void birthChild(ParticleHeader* record, ParticleEmitterRecord* emitter, float fraction) override;
    void moveChild(ParticleHeader* record, ParticleEmitterRecord* emitter) override;

    // One child effect at birth fraction f, placed and bound; null when none
    // could be made.
    uEffect* createChild(float fraction);
};
