// A station's shooting messages (count-down, start, finish). So far it
// stands in for the game's own unit: a requested message is over at its
// next move.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtStgCmnMes : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgCmnMes, cUnit)
public:
    explicit cQdUnitPtStgCmnMes(int32_t station = 0) : mStation(station) {}
    void move() override;

    int32_t mStation = 0;
    int32_t mRequest = 0;   // 1 count-down, 4 start, 7 finish
    uint8_t mBusy = 0;
    uint8_t mSoundOn = 1;
    int32_t mShown = 0;   // the last message asked for
};
