// The party jump game's result with the medals won. So far it stands in for the game's own unit:
// its done flag, set at its first move (it pays nothing: the game's
// models paid during the game).
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtJmpResult : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtJmpResult, cUnitGuiEx)
public:
    explicit cQdGuiPtJmpResult(int32_t station = 0, int32_t medals = 0) : mStation(station), mMedal(medals) {}
    void move() override;

    int32_t mStation = 0;
    cUnitGuiEx* mpCountGui = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
    int32_t mMedal = 0;
};
