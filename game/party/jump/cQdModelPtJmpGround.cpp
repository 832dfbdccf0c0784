#include "game/party/jump/cQdModelPtJmpGround.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpGround, uModel)
