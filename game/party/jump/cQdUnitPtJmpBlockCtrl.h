// A station's controller of the party jump game: the ring of blocks that circles past the player.
// So far it stands in for the game's own unit: the station it belongs to.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpBlockCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpBlockCtrl, cUnit)
public:
    explicit cQdUnitPtJmpBlockCtrl(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
