#include "game/party/jump/cQdModelPtJmpChgPropPlayer.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpChgPropPlayer, cUnitModelEx)
