#include "game/party/shooting/cQdModelPtStgVellu.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgVellu, cQdModelPtStgEnemy)
