#include "game/party/jump/cQdUnitPtJmpCmnBlockCtrl.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpCmnBlockCtrl, cUnit)
