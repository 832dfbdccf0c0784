// The gear behind the bonus wheel: its teeth turn at the spin speed the roulette writes.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"


class cQdUnitJpBonusModelGear : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelGear, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelGear(int32_t station = 0) : QdJpBonusModel(station) {}
    float mSpinSpeed = 0.0f;
};
