#include "game/jackpot/bonus/cQdUnitJpBonusModelEnemy.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelEnemy, QdJpBonusModel)
