// The switch item of the party jump game, which the player presses by
// landing on it. So far it stands in for the unit that comes with the rest
// of the jump game: its type record, its constructor and the members read
// here.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtJmpTbutton : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpTbutton, cUnitModelEx)
public:
    cQdModelPtJmpTbutton() = default;
    explicit cQdModelPtJmpTbutton(int32_t station) : mStation(station) {}
    void press() { mPressed = 1; }

    int32_t mStation = 0;
    uint8_t mPressed = 0;
};
