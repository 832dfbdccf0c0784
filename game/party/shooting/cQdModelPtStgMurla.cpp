#include "game/party/shooting/cQdModelPtStgMurla.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgMurla, cQdModelPtStgEnemy)
