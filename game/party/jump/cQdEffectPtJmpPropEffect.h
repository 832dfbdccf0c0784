// The propeller suit's spin (variant 1) and descent (variant 0) effect of a
// jump player: held with the stage, it ends when the player loses the
// propeller power, asks for its end or is hurt, and at the latest 128
// frames after the game's end.
#pragma once
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"

#include <cstdint>

class cQdEffectPtJmpPropEffect : public cQdEffectPtJmpCmnEffect {
    KX_DECLARE_CLASS(cQdEffectPtJmpPropEffect, cQdEffectPtJmpCmnEffect)
public:
    cQdEffectPtJmpPropEffect() = default;
    cQdEffectPtJmpPropEffect(int32_t station, int32_t variant)
        : cQdEffectPtJmpCmnEffect(station, true), mVariant(uint8_t(variant != 0)) {}
    // In the station's view; null without storage.
    static cQdEffectPtJmpPropEffect* create(int32_t station, int32_t variant);
    void start() override;
    void sync() override;

    uint8_t mVariant = 0;
    int16_t mEndCount = 0;
};
