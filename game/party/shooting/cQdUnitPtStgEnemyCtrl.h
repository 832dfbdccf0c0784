// A station's enemy spawner of the shooting game. So far it stands in for
// the game's own unit: the station, its table row and the field centre.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitPtStgEnemyCtrl : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgEnemyCtrl, cUnit)
public:
    explicit cQdUnitPtStgEnemyCtrl(int32_t station = 0, int32_t pattern = 0) : mStation(station), mPattern(pattern) {}

    int32_t mStation = 0;
    int32_t mPattern = 0;
    float mCentreX = 0.0f;
};
