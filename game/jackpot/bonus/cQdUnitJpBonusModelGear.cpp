#include "game/jackpot/bonus/cQdUnitJpBonusModelGear.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelGear, QdJpBonusModel)

