#include "game/party/shooting/cQdGuiPtStgPlayer.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgPlayer, cUnitGuiEx)
