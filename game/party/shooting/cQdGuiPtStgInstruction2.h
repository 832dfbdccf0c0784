// The party shooting game's rules pages on a station screen. So far it
// stands in for the game's own unit: its done flag, set at its first move.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgInstruction2 : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgInstruction2, cUnitGuiEx)
public:
    explicit cQdGuiPtStgInstruction2(int32_t station = 0) : mStation(station) {}
    void move() override;

    int32_t mStation = 0;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
};
