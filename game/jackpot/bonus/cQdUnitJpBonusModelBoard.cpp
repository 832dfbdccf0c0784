#include "game/jackpot/bonus/cQdUnitJpBonusModelBoard.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelBoard, QdJpBonusModel)

