#include "game/party/shooting/cQdGuiPtStgCmnTxt.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgCmnTxt, cUnitGuiEx)

// Its text comes with the game's screens: the request is over at once.
void cQdGuiPtStgCmnTxt::move() {
    mPending = 0;
    mState = 0;
    cUnitGuiEx::move();
}
