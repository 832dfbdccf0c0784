#include "game/party/jump/cQdGuiPtJmpTitle.h"

KX_IMPLEMENT_CLASS(cQdGuiPtJmpTitle, cUnitGuiEx)

// Its pages come with the game's screens: done at once.
void cQdGuiPtJmpTitle::move() {
    mDone = 1;
    cUnitGuiEx::move();
}
