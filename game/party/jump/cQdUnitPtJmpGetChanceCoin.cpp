/*
 * Shows a coin amount as a popup number and pays nothing. start() opens the GUI, the first
 * unfrozen move() fills in the value and places it, and later calls wait for the animation to end.
 */
#include "game/party/jump/cQdUnitPtJmpGetChanceCoin.h"

#include "engine/gui/cUnitGuiEx.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpGetChanceCoin, cUnit)

cQdUnitPtJmpGetChanceCoin::cQdUnitPtJmpGetChanceCoin(int32_t station, int32_t value)
    : mStation(station), mpSubArea(nQdPtJmp::subArea(station)), mValue(int16_t(value)) {}

void cQdUnitPtJmpGetChanceCoin::start() { mpGui = nQdPtJmp::openGui(mStation, "QD/cmn/txt/gui/get_dmg", 0xa001); }

// The sub-area is looked up each frame: the unit may outlive it.
void cQdUnitPtJmpGetChanceCoin::move() {
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mpSubArea && mpSubArea->mFreeze) return;
    nQdPtJmp::forgetDead(mpGui);
    if (mState == START) {
        if (mpGui) {
            mpGui->playAnim(0, "dmg_b_loop", 1);
            mpGui->setAnimVariable(0, 1, int32_t(mValue));
        }
        // mX and mY are read here and not in the constructor, so the creator has to set them
        // before the first move(). The popup stays where it is placed, since later calls do not
        // move it.
        nQdPtJmp::popupScreenPos(mStation, mX, mY, &mScreenX, &mScreenY);
        if (mpGui) mpGui->mPosition = {float(mScreenX), float(mScreenY), 0.0f, 0.0f};
        mState = PLAYING;
    } else if (mState == PLAYING && nQdPtJmp::guiEnded(mpGui)) {
        mState = FINISHED;
    }
}

void cQdUnitPtJmpGetChanceCoin::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
    nQdPtJmp::killAndClear(mpGui);
}
