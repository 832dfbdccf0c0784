// A station's effect of the party jump game: an effect list played at a
// place or on a unit, on the station's screen. So far it stands in for the
// jump effects that come with the rest of the game: its type record, its
// constructor and the members read here; it plays its list as a plain
// effect unit does.
#pragma once
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class cQdEffectPtJmpCmnEffect : public uEffect {
    KX_DECLARE_CLASS(cQdEffectPtJmpCmnEffect, uEffect)
public:
    static constexpr uint32_t kLine = 21;
    cQdEffectPtJmpCmnEffect() = default;
    cQdEffectPtJmpCmnEffect(int32_t station, bool pausable) : mStation(station), mPausable(pausable ? 1 : 0) {}
    // With the list of the path when it is there, in the station's view; null without storage.
    static cQdEffectPtJmpCmnEffect* create(int32_t station, bool pausable, const char* path);

    int32_t mStation = 0;
    uint8_t mPausable = 0;
};
