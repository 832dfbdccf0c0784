// A station's controller of the party jump game: the shared block conveyor laid out by the centre controller.
// So far it stands in for the game's own unit: the station it belongs to.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpCmnBlockCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpCmnBlockCtrl, cUnit)
public:
    explicit cQdUnitPtJmpCmnBlockCtrl(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
