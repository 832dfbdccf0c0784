// The shooting game's waiting message ("wait" of the common announcement),
// a little below the middle of the station's screen edge; each show or
// hide request is taken at the next move, as the jump game's.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgWaitMes : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgWaitMes, cUnitGuiEx)
public:
    explicit cQdGuiPtStgWaitMes(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mRequest = 0;   // 1 show, 2 hide
    uint8_t mShown = 0;
    float mEdgeOffset = 0.0f;
};
