#include "game/party/jump/cQdGuiPtJmpPlayer.h"

KX_IMPLEMENT_CLASS(cQdGuiPtJmpPlayer, cUnitGuiEx)

void cQdGuiPtJmpPlayer::move() { cUnitGuiEx::move(); }
