/*
 * Shows or hides the "insert_medal" announcement on request: start() leaves it stopped and hidden,
 * and move() takes mRequest 1 as play without end and display, 2 as stop and hide, with the last
 * value written before a move winning.
 */
#include "game/party/jump/cQdGuiPtJmpInsertMedal.h"

#include "game/party/jump/cQdGuiPtJmpTitle.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtJmpInsertMedal, cUnitGuiEx)

void cQdGuiPtJmpInsertMedal::start() {
    cUnitGuiEx::start();
    nQdPtJmp::startGui(this, mStation, "QD/cmn/txt/gui/ann_cmn", 0xA000);
    stopAnim(0);
    setBits(FLAG_DISP, false);
}

// A request is carried out at the next move and cleared.
void cQdGuiPtJmpInsertMedal::move() {
    if (mRequest == 1) {
        if (getSlot(0)) playAnim(0, "insert_medal", -1);
        setBits(FLAG_DISP, true);
    } else if (mRequest == 2) {
        stopAnim(0);
        setBits(FLAG_DISP, false);
    }
    mRequest = 0;
    cUnitGuiEx::move();
}
