/*
 * Steps the result screen through its animations and shows the medal total on a second GUI.
 * start() sets up both layouts and gives the count GUI to the sub-area, move() starts the count
 * together with the loop and hides it when the end begins, and kill() removes it with this unit.
 */
#include "game/party/jump/cQdGuiPtJmpResult.h"

#include "game/party/QdPartyLinks.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtJmpResult, cUnitGuiEx)

void cQdGuiPtJmpResult::start() {
    cUnitGuiEx::start();
    nQdPtJmp::startGui(this, mStation, "QD/p_jmp/gui/res_jmp_win", 0x6000);
    if (mpCountGui) return;
    auto* count = new cUnitGuiEx;
    nQdPtJmp::startGui(count, mStation, "QD/p_jmp/gui/res_jmp_end", 0x6001);
    count->stopAnim(0);
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(mStation);
    // A count GUI that the sub-area does not take is deleted here. mpCountGui stays null, which
    // move() allows for, so the result still plays and finishes.
    if (!sub || !sub->addUnit(count, 15)) {
        delete count;
        return;
    }
    mpCountGui = count;
}

void cQdGuiPtJmpResult::kill() {
    nQdPtJmp::killAndClear(mpCountGui);
    cUnitGuiEx::kill();
}

void cQdGuiPtJmpResult::move() {
    nQdPtJmp::forgetDead(mpCountGui);
    switch (mState) {
    case 0:
        nQdPtJmp::restartGui(this, "begin", 1);
        nQdPtJmp::playSe(mStation, 1, 50);
        mState = 1;
        break;
    case 1:
        // The total appears after "begin" has run out; mMedal is written to the layout's variable
        // once, after the count animation is started.
        if (!nQdPtJmp::guiEnded(this)) break;
        nQdPtJmp::restartGui(this, "loop_c", -1);
        if (mpCountGui) {
            nQdPtJmp::restartGui(mpCountGui, "get_loop", 1);
            mpCountGui->setAnimVariable(0, 1, mMedal);
        }
        mTime = 0.0f;
        mState = 2;
        break;
    case 2:
        mTime += nQdPtJmp::guiSeconds(this);
        if (mTime > 8.0f) {
            nQdPtJmp::restartGui(this, "end", 1);
            if (mpCountGui) mpCountGui->setBits(FLAG_DISP, false);
            nQdPtJmp::playSe(mStation, 1, 25);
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
