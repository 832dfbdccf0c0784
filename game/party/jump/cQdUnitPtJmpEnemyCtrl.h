// A station's controller of the party jump game: the station's enemy spawner and its danger warning.
// So far it stands in for the game's own unit: the station it belongs to.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpEnemyCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpEnemyCtrl, cUnit)
public:
    explicit cQdUnitPtJmpEnemyCtrl(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
