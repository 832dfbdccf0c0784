/*
 * Plays a one-shot text at a field point. A request moves it from IDLE through REQUESTED to
 * PLAYING, and the end of the animation returns it to IDLE.
 */
#include "game/party/shooting/cQdGuiPtStgCmnTxt.h"

#include "engine/gui/rGUI.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgCmnTxt, cUnitGuiEx)

// Its layout is set up at each request.
void cQdGuiPtStgCmnTxt::start() { cUnitGuiEx::start(); }

void cQdGuiPtStgCmnTxt::setup() {
    // The screen point is worked out once per request, so the text does not follow a moving
    // target.
    nQdPtStg::rewardScreenPos(mWorldX, mWorldY, &mScreenX, &mScreenY);
    nQdParty::setupGui(this, mStation, "QD/cmn/txt/gui/stg_p_bonus", 0xA000);
    mPosition = {float(mScreenX), float(mScreenY - 96), mPosition.z, mPosition.w};
}

void cQdGuiPtStgCmnTxt::move() {
    cUnitGuiEx::move();
    if (mState == REQUESTED) {
        setup();
        // setup must come first, as it loads the layout that fills the slot.
        if (getSlot(0)) playAnim(0, "loop", 1);
        nQdPtStg::playSe(mStation, 1, 11);
        mState = PLAYING;
    } else if (mState == PLAYING) {
        if (nQdParty::guiEnded(this)) {
            mPending = 0;
            mState = IDLE;
        }
    }
}
