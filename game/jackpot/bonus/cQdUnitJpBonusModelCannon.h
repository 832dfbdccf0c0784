// The cannon the station's character fires at the bonus wheel.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"


class cQdUnitJpBonusModelCannon : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelCannon, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelCannon(int32_t station = 0) : QdJpBonusModel(station) {}

};
