#include "game/party/shooting/cQdGuiPtStgInsertMedal.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgInsertMedal, cUnitGuiEx)

// Its announcement comes with the game's screens: the request is taken.
void cQdGuiPtStgInsertMedal::move() {
    mRequest = 0;
    cUnitGuiEx::move();
}
