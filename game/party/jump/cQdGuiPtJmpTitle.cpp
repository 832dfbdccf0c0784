/*
 * Runs the title animation and supplies the GUI helpers that the game's other screens share.
 * startGui() gives a unit its layout and its one slot, which restartGui() needs before it can play
 * anything. move() goes from "begin" through the timed loop to "end", then sets mDone and stays in
 * state 4.
 */
#include "game/party/jump/cQdGuiPtJmpTitle.h"

#include "engine/gui/rGUI.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtJmpTitle, cUnitGuiEx)

namespace nQdPtJmp {

void startGui(cUnitGuiEx* gui, int32_t station, const char* layout, uint32_t priority) {
    cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI);
    gui->setResource(kxCast<rGUI>(r));
    // The reference gained by the load is given back once the GUI has been handed the resource.
    if (r) r->release();
    gui->setDrawView(stationBitMask(station));
    gui->mPriority = priority;
    gui->setAnimSlotCount(1);
    gui->setPlay(1);
}

void restartGui(cUnitGuiEx* gui, const char* anim, int32_t loops) {
    // Without a slot there is nothing to rewind or play, so the request is dropped.
    if (!gui->getSlot(0)) return;
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, anim, loops);
}

float guiSeconds(const cUnitGuiEx* gui) { return qdFrameSeconds(gui->mDeltaTime); }

} // namespace nQdPtJmp

void cQdGuiPtJmpTitle::start() {
    cUnitGuiEx::start();
    nQdPtJmp::startGui(this, mStation, "QD/p_jmp/gui/title_jmp", 0x6000);
}

void cQdGuiPtJmpTitle::move() {
    switch (mState) {
    case 0:
        nQdPtJmp::restartGui(this, "begin", 1);
        nQdPtJmp::playSe(mStation, 10, 1);
        mState = 1;
        break;
    case 1:
        if (nQdPtJmp::guiEnded(this)) {
            nQdPtJmp::restartGui(this, "loop", -1);
            mTime = 0.0f;
            mState = 2;
        }
        break;
    case 2:
        mTime += nQdPtJmp::guiSeconds(this);
        // The loop is played without end, so it is left by the summed frame seconds and not by
        // guiEnded().
        if (mTime >= 3.0f) {
            nQdPtJmp::restartGui(this, "end", 1);
            mTime = 0.0f;
            mState = 3;
        }
        break;
    case 3:
        if (nQdPtJmp::guiEnded(this)) {
            mDone = 1;
            mState = 4;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
