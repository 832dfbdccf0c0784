#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelPlayer, QdJpBonusModel)
