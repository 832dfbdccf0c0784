#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpBlockCtrl, cUnit)
