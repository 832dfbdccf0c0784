// The chance coins shown over a bumped block of the party jump game.
// So far it stands in for the unit that comes with the rest of the jump
// game: its type record, its constructor and the members read here.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtJmpGetChanceCoin : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpGetChanceCoin, cUnit)
public:
    cQdUnitPtJmpGetChanceCoin() = default;
    explicit cQdUnitPtJmpGetChanceCoin(int32_t station, int32_t value) : mStation(station), mValue(value) {}
    int32_t mStation = 0;
    int32_t mValue = 0;
    int32_t mX = 0, mY = 0;
};
