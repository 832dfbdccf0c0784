// The pool of damage flashes of a station's shooting field. So far it
// stands in for the game's own unit: the station it belongs to.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtStgScheduler : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgScheduler, cUnit)
public:
    explicit cQdUnitPtStgScheduler(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
