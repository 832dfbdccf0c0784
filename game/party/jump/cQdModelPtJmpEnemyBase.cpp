/*
 * Registers the enemy base's type record as a child of cUnitModelEx.
 */
#include "game/party/jump/cQdModelPtJmpEnemyBase.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpEnemyBase, cUnitModelEx)
