// The shooting game's request for medals ("insert_medal" of the common
// announcement), at the station's screen edge: hidden until the sub-area
// asks to show it; each request is taken at the next move.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgInsertMedal : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgInsertMedal, cUnitGuiEx)
public:
    explicit cQdGuiPtStgInsertMedal(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mRequest = 0;   // 1 show, 2 hide
    uint8_t mShown = 0;
    float mEdgeOffset = 0.0f;
};
