#include "game/jackpot/happy/cQdModelJpHappyVesna.h"

KX_IMPLEMENT_CLASS(cQdModelJpHappyVesna, cUnit)
