// The board that carries the bonus wheel's targets and panels.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"


class cQdUnitJpBonusModelBoard : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelBoard, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelBoard(int32_t station = 0) : QdJpBonusModel(station) {}

};
