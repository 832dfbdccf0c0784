#include "game/party/jump/cQdUnitPtJmpGetChanceCoin.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpGetChanceCoin, cUnit)
