#include "game/party/shooting/cQdModelPtStgTarpo.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgTarpo, cQdModelPtStgEnemy)
