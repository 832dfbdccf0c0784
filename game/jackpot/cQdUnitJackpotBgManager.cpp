#include "game/jackpot/cQdUnitJackpotBgManager.h"

KX_IMPLEMENT_CLASS(cQdUnitJackpotBgManager, cUnit)
