#include "game/party/shooting/cQdUnitPtStgEnemyCtrl.h"

KX_IMPLEMENT_CLASS(cQdUnitPtStgEnemyCtrl, cUnit)
