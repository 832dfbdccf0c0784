#include "game/party/jump/cQdGuiPtJmpInsertMedal.h"

KX_IMPLEMENT_CLASS(cQdGuiPtJmpInsertMedal, cUnitGuiEx)

// Its announcement comes with the game's screens: the request is taken.
void cQdGuiPtJmpInsertMedal::move() {
    mRequest = 0;
    cUnitGuiEx::move();
}
