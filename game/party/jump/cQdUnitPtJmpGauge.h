// The gauge point that flies out of a broken brick of the party jump game.
// So far it stands in for the unit that comes with the rest of the jump
// game: its type record, its constructor and the members read here.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpGauge : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpGauge, cUnit)
public:
    cQdUnitPtJmpGauge() = default;
    explicit cQdUnitPtJmpGauge(int32_t station) : mStation(station) {}
    int32_t mStation = 0;
};
