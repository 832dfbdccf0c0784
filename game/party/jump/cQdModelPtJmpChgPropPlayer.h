// The overlay that shows a jump player putting on or taking off the propeller suit.
// So far it stands in for the unit that comes with the rest of the jump
// game: its type record, its constructor and the members read here.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtJmpChgPropPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpChgPropPlayer, cUnitModelEx)
public:
    cQdModelPtJmpChgPropPlayer() = default;
    explicit cQdModelPtJmpChgPropPlayer(int32_t station) : mStation(station) {}
    int32_t mStation = 0;
};
