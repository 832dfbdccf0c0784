#include "game/party/shooting/cQdGuiPtStgInstruction.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgInstruction, cUnitGuiEx)

// Its pages come with the game's screens: done at once.
void cQdGuiPtStgInstruction::move() {
    mDone = 1;
    cUnitGuiEx::move();
}
