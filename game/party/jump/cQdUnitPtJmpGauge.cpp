#include "game/party/jump/cQdUnitPtJmpGauge.h"

KX_IMPLEMENT_CLASS(cQdUnitPtJmpGauge, cUnit)
