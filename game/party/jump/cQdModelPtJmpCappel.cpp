#include "game/party/jump/cQdModelPtJmpCappel.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpCappel, cUnitModelEx)
