#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"

KX_IMPLEMENT_CLASS(cQdModelJpHappyPlayer, cUnit)
