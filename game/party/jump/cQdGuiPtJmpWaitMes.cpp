#include "game/party/jump/cQdGuiPtJmpWaitMes.h"

#include "game/party/jump/cQdGuiPtJmpTitle.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtJmpWaitMes, cUnitGuiEx)

void cQdGuiPtJmpWaitMes::start() {
    cUnitGuiEx::start();
    nQdPtJmp::startGui(this, mStation, "QD/cmn/txt/gui/ann_cmn", 0xA000);
    stopAnim(0);
}

// A request is carried out at the next move and cleared.
void cQdGuiPtJmpWaitMes::move() {
    if (mRequest == 1) {
        if (getSlot(0)) playAnim(0, "wait", -1);
    } else if (mRequest == 2) {
        stopAnim(0);
    }
    mRequest = 0;
    cUnitGuiEx::move();
}
