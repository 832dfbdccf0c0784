// The plinth the bonus game's characters stand on.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"


class cQdUnitJpBonusModelPlinth : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelPlinth, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelPlinth(int32_t station = 0) : QdJpBonusModel(station) {}

};
