// The name tag that marks a station's player at the start of the shooting
// game. So far it stands in for the game's own unit: the point it follows
// and its mode, written by the sub-area.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgPlayer : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgPlayer, cUnitGuiEx)
public:
    explicit cQdGuiPtStgPlayer(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
    int32_t mWorldX = 0;
    int32_t mWorldY = 0;
    uint8_t mShow = 0;
    int32_t mMode = 0;   // 0 off, 1 start
};
