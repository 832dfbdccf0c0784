// The base of the party jump game's enemies, which the player stomps.
// So far it stands in for the unit that comes with the rest of the jump
// game: its type record, its constructor and the members read here.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtJmpEnemyBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpEnemyBase, cUnitModelEx)
public:
    cQdModelPtJmpEnemyBase() = default;
    explicit cQdModelPtJmpEnemyBase(int32_t station) : mStation(station) {}
    // Stomped (kind 1) or knocked; the enemy's own rules.
    virtual void hit(int32_t, int32_t, int32_t) {}

    int32_t mStation = 0;
    int32_t mHp = 1;
};
