#include "game/party/jump/cQdGuiPtJmpInstruction.h"

KX_IMPLEMENT_CLASS(cQdGuiPtJmpInstruction, cUnitGuiEx)

// Its pages come with the game's screens: done at once.
void cQdGuiPtJmpInstruction::move() {
    mDone = 1;
    cUnitGuiEx::move();
}
