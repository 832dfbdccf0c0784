// The shooting game's own effects, each of one station: drawn in its view,
// held while its field is paused and ended at its game's end. The wizard's
// wand effect lasts from a charge to the throw or a hit; the bolter's smoke
// trail ends when its bolter starts to fall. Each watches its model through
// a plain pointer: the model kills its effect in its own kill, so the
// effect never reads a deleted model.
#pragma once
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;
class cQdModelPtStgMurla;
class cQdModelPtStgBolter;

class cQdEffectPtStgMurlaStick : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPtStgMurlaStick, uEffect)
public:
    cQdEffectPtStgMurlaStick() = default;
    cQdEffectPtStgMurlaStick(int32_t station, cQdModelPtStgMurla* wizard);
    void start() override;
    void move() override;
    void moveAfter() override { uEffect::update(); }
    void sync() override;

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mpSubArea = nullptr;
    cQdModelPtStgMurla* mpOwner = nullptr;
};

class cQdEffectPtStgBolterEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPtStgBolterEffect, uEffect)
public:
    cQdEffectPtStgBolterEffect() = default;
    explicit cQdEffectPtStgBolterEffect(int32_t station);
    void start() override;
    void move() override;
    void moveAfter() override;
    void sync() override { uEffect::updateChildLink(); }

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mpSubArea = nullptr;
    cQdModelPtStgBolter* mpOwner = nullptr;   // written by the bolter
};
