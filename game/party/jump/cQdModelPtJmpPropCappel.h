// The propeller mushroom item of the party jump game, made by a question block for a big player.
// So far it stands in for the unit that comes with the rest of the jump
// game: its type record, its constructor and the members read here.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtJmpPropCappel : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpPropCappel, cUnitModelEx)
public:
    cQdModelPtJmpPropCappel() = default;
    explicit cQdModelPtJmpPropCappel(int32_t station) : mStation(station) {}
    int32_t mStation = 0;
    float mItemTimer = 0.0f;
    int32_t mState = 0;
};
