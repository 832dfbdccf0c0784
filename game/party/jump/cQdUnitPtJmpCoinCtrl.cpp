#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpCoinCtrl, cUnit)
