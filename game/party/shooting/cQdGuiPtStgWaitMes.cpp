#include "game/party/shooting/cQdGuiPtStgWaitMes.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgWaitMes, cUnitGuiEx)

// Its announcement comes with the game's screens: the request is taken.
void cQdGuiPtStgWaitMes::move() {
    mRequest = 0;
    cUnitGuiEx::move();
}
