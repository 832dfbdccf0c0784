// The happy show's jackpot display for the JP station and kind: state 1
// starts it, its done byte tells the area it has finished. So far it
// finishes in the frame it starts.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitJpHappyGetJp : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpHappyGetJp, cUnit)
public:
    cQdUnitJpHappyGetJp() = default;
    cQdUnitJpHappyGetJp(int32_t station, uint32_t kind) : mStation(station), mKind(kind) {}
    void move() override;
    int32_t mStation = 0;
    uint32_t mKind = 0;
    uint32_t mState = 0;
    uint8_t mDone = 0;
};
