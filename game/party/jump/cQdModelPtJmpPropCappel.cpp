#include "game/party/jump/cQdModelPtJmpPropCappel.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpPropCappel, cUnitModelEx)
