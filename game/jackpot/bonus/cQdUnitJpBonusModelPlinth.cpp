#include "game/jackpot/bonus/cQdUnitJpBonusModelPlinth.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelPlinth, QdJpBonusModel)

