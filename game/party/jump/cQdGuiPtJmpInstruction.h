// The party jump game's rules pages on a station screen. So far it stands in for the game's own unit:
// its done flag, set at its first move.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpInstruction, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpInstruction(int32_t station = 0) : mStation(station) {}
    void move() override;

    int32_t mStation = 0;
    cUnit* mpSkipButton = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
};
