#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"

KX_IMPLEMENT_CLASS(cQdUnitJpHappyFireworks, cUnit)
