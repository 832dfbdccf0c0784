#include "game/party/shooting/cQdUnitPtStgCmnMes.h"

KX_IMPLEMENT_CLASS(cQdUnitPtStgCmnMes, cUnit)

// Its pictures come with the game's screens: a message is over at once.
void cQdUnitPtStgCmnMes::move() {
    if (!mBusy) return;
    mShown = mRequest;
    mRequest = 0;
    mBusy = 0;
}
