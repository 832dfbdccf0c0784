// The name tag that marks a station's player at the start of the party
// jump game. So far it stands in for the game's own unit: the point it follows and its mode,
// written by the sub-area.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpPlayer : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpPlayer, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpPlayer(int32_t station = 0) : mStation(station) {}
    void move() override;

    int32_t mStation = 0;
    cUnit* mpSubArea = nullptr;
    int32_t mWorldX = 0;
    int32_t mWorldY = 0;
    int32_t mScreenX = 0;
    int32_t mScreenY = 0;
    uint8_t mShow = 0;
    int32_t mMode = 0;   // 0 off, 1 start, 2 following
};
