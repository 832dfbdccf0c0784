#include "game/party/jump/cQdModelPtJmpCharacterBase.h"

KX_IMPLEMENT_ABSTRACT(cQdModelPtJmpCharacterBase, cUnitModelEx)
