// The propeller suit's spin (variant 1) and descent (variant 0) effect of a
// jump player. So far it stands in for the jump effects that come with the
// rest of the game: its type record, its constructor and the members read
// here.
#pragma once
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class cQdEffectPtJmpPropEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPtJmpPropEffect, uEffect)
public:
    cQdEffectPtJmpPropEffect() = default;
    cQdEffectPtJmpPropEffect(int32_t station, int32_t variant) : mStation(station), mVariant(variant) {}
    // In the station's view; null without storage.
    static cQdEffectPtJmpPropEffect* create(int32_t station, int32_t variant);

    int32_t mStation = 0;
    int32_t mVariant = 0;
};
