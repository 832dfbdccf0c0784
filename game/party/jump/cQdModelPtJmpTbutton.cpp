#include "game/party/jump/cQdModelPtJmpTbutton.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpTbutton, cUnitModelEx)
