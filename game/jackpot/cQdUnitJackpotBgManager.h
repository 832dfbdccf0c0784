// The jackpot areas' background manager, as far as the shooting game it
// hosts reads it so far: the station's shooting stage. The stages, their
// cameras and the lottery backgrounds come with the jackpot lottery.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitSatelliteManager;

class cQdUnitJackpotBgManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJackpotBgManager, cUnit)
public:
    cQdUnitJackpotBgManager() = default;
    // Nothing to show yet.
    void showShootingStage(int32_t, cQdUnitSatelliteManager*) {}
};
