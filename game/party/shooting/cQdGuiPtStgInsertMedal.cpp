/*
 * Shows or hides a looping medal prompt on request. The sub-area writes a request number, and the
 * next move acts on it and clears it, so a second request written before that move replaces the
 * first.
 */
#include "game/party/shooting/cQdGuiPtStgInsertMedal.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgInsertMedal, cUnitGuiEx)

void cQdGuiPtStgInsertMedal::start() {
    cUnitGuiEx::start();
    const cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    // The offset depends on the game mode and is fixed at start; without a sub-area the wider 128
    // is used.
    mEdgeOffset = sub && sub->mGameMode == cQdUnitSubAreaPtStg::MODE_PARTY ? 60.0f : 128.0f;
    nQdPtStg::openResultLayout(this, mStation, "QD/cmn/txt/gui/ann_cmn", mEdgeOffset, 0xA000);
    setBits(FLAG_DISP, false);
}

void cQdGuiPtStgInsertMedal::move() {
    if (mRequest == 1) {
        if (getSlot(0)) {
            playAnim(0, "insert_medal", -1);
            // Rewinds, so that each showing begins at the first frame.
            setAnimFrame(0, 0.0f);
        }
        setBits(FLAG_DISP, true);
    } else if (mRequest == 2) {
        stopAnim(0);
        setBits(FLAG_DISP, false);
    }
    mRequest = 0;
    cUnitGuiEx::move();
}
