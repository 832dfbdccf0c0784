#include "game/party/shooting/cQdGuiPtStgPlayer.h"

KX_IMPLEMENT_CLASS(cQdGuiPtStgPlayer, cUnitGuiEx)
