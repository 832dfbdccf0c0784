#include "game/party/shooting/cQdUnitPtStgScheduler.h"

KX_IMPLEMENT_CLASS(cQdUnitPtStgScheduler, cUnit)
