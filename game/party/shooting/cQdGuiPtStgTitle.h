// The shooting game's title on a station screen, in the look of its game
// mode: its begin, three seconds of its loop and its end, then the done
// flag the sub-area polls.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgTitle : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgTitle, cUnitGuiEx)
public:
    explicit cQdGuiPtStgTitle(int32_t station = 0, uint32_t mode = 0) : mStation(station), mGameMode(mode) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    uint32_t mGameMode = 0;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
    float mEdgeOffset = 0.0f;
};
