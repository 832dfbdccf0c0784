#include "game/party/shooting/cQdModelPtStgCharacterBase.h"

KX_IMPLEMENT_ABSTRACT(cQdModelPtStgCharacterBase, cUnitModelEx)
