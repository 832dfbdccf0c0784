#include "game/party/jump/cQdModelPtJmpGround.h"

KX_IMPLEMENT_ABSTRACT(cQdModelPtJmpGround, uModel)
