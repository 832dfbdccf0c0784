#include "game/jackpot/bonus/cQdUnitJpBonusModelCannon.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelCannon, QdJpBonusModel)

