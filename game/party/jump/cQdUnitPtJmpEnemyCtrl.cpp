#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpEnemyCtrl, cUnit)
