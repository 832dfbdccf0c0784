#include "game/party/shooting/cQdModelPtStgGrumb.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgGrumb, cQdModelPtStgEnemy)
