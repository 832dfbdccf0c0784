/*
 * Cycles a balloon through BEGIN, PLAYING and PAUSE while it is shown, turning the field point
 * written from outside into a screen position. Showing or hiding it sets both the display flag and
 * the state, so the cycle stops in HIDDEN.
 */
#include "game/party/shooting/cQdGuiPtStgHelp.h"

#include "engine/gui/rGUI.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgHelp, cUnitGuiEx)

cQdGuiPtStgHelp::cQdGuiPtStgHelp(int32_t station) : mStation(station), mpSubArea(nQdPtStg::subArea(station)) {}

void cQdGuiPtStgHelp::start() {
    cUnitGuiEx::start();
    nQdParty::setupGui(this, mStation, "QD/p_stg/gui/pelk_help", 0x5FFF);
    setBits(FLAG_DISP, mVisible != 0);   // hidden until the stage shows it
}

// Each call with a nonzero value restarts the balloon from BEGIN, even when it is already showing,
// so it should be called on a change and not on every frame.
void cQdGuiPtStgHelp::setVisible(uint8_t value) {
    mVisible = value;
    setBits(FLAG_DISP, value != 0);
    mState = value ? BEGIN : HIDDEN;
}

void cQdGuiPtStgHelp::follow() {
    nQdPtStg::rewardScreenPos(mWorldX, mWorldY, &mScreenX, &mScreenY);
    mPosition = {float(mScreenX), float(mScreenY), mPosition.z, mPosition.w};
}

void cQdGuiPtStgHelp::move() {
    mpSubArea = nQdPtStg::subArea(mStation);
    // Returning before the base move freezes the animation along with the timer.
    if (nQdPtStg::paused(mpSubArea)) return;
    switch (mState) {
    case BEGIN:
        nQdParty::playGui(this, "fukidashi_loop");
        follow();
        mState = PLAYING;
        break;
    case PLAYING:
        follow();
        if (nQdParty::guiEnded(this)) {
            mTime = 0.0f;
            mState = PAUSE;
        }
        break;
    case PAUSE:
        // The position is not updated during this wait; BEGIN places the balloon again.
        mTime += qdFrameSeconds(mDeltaTime);
        if (mTime >= 1.0f) mState = BEGIN;
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
