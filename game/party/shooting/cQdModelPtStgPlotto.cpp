#include "game/party/shooting/cQdModelPtStgPlotto.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgPlotto, cQdModelPtStgEnemy)
