// The Pelkwit bonus text, shown over the station's Pelkwit when it gives
// a bonus at the end of the game. The sub-area sets the pending byte, the
// state and the field point; the text plays once and clears the byte.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdGuiPtStgCmnTxt : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgCmnTxt, cUnitGuiEx)
public:
    enum State : int32_t { IDLE = 0, REQUESTED = 1, PLAYING = 2 };
    explicit cQdGuiPtStgCmnTxt(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mState = IDLE;
    uint8_t mPending = 0;
    int32_t mScreenX = 0;
    int32_t mScreenY = 0;
    int32_t mWorldX = 0;
    int32_t mWorldY = 0;

private:
    void setup();
};
