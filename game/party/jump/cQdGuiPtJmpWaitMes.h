// The party jump game's waiting message ("wait" of the common announcement):
// the show and hide request, taken at its next move, and the shown byte
// that only the sub-area uses.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpWaitMes : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpWaitMes, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpWaitMes(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mRequest = 0;   // 1 show, 2 hide
    uint8_t mShown = 0;
};
