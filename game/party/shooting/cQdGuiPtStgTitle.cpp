#include "game/party/shooting/cQdGuiPtStgTitle.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgTitle, cUnitGuiEx)

// Its pages come with the game's screens: done at once.
void cQdGuiPtStgTitle::move() {
    mDone = 1;
    cUnitGuiEx::move();
}
