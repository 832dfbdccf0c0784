#include "game/party/shooting/cQdGuiPtStgInstruction2.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgInstruction2, cUnitGuiEx)

// Its pages come with the game's screens: done at once.
void cQdGuiPtStgInstruction2::move() {
    mDone = 1;
    cUnitGuiEx::move();
}
