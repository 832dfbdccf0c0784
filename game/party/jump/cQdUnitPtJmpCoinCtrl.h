// A station's controller of the party jump game: the ring of coins that turns with the blocks.
// So far it stands in for the game's own unit: the station it belongs to.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpCoinCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpCoinCtrl, cUnit)
public:
    explicit cQdUnitPtJmpCoinCtrl(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
    uint8_t mStop = 0;
};
