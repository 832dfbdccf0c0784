// The party shooting game's rules pages on a station screen: p0 to p5,
// through the jackpot rules pages' steps.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitJpLotGuiSkipButton;

class cQdGuiPtStgInstruction2 : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgInstruction2, cUnitGuiEx)
public:
    explicit cQdGuiPtStgInstruction2(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    cQdUnitJpLotGuiSkipButton* mpSkipButton = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
};
