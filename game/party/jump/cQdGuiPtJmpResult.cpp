#include "game/party/jump/cQdGuiPtJmpResult.h"

KX_IMPLEMENT_CLASS(cQdGuiPtJmpResult, cUnitGuiEx)

// Its pages come with the game's screens: done at once.
void cQdGuiPtJmpResult::move() {
    mDone = 1;
    cUnitGuiEx::move();
}
