#include "game/party/jump/cQdGuiPtJmpWaitMes.h"

KX_IMPLEMENT_CLASS(cQdGuiPtJmpWaitMes, cUnitGuiEx)

// Its announcement comes with the game's screens: the request is taken.
void cQdGuiPtJmpWaitMes::move() {
    mRequest = 0;
    cUnitGuiEx::move();
}
