// The Pelkwit bonus text over the Pelkwit. So far it stands in for the
// game's own unit: the request (pending byte, state and point), taken at
// its next move.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgCmnTxt : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgCmnTxt, cUnitGuiEx)
public:
    explicit cQdGuiPtStgCmnTxt(int32_t station = 0) : mStation(station) {}
    void move() override;

    int32_t mStation = 0;
    uint8_t mPending = 0;
    int32_t mState = 0;
    int32_t mWorldX = 0;
    int32_t mWorldY = 0;
};
