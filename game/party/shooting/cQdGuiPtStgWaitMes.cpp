/*
 * Places a waiting message at the station's edge and starts or stops its animation when mRequest
 * asks for it.
 */
#include "game/party/shooting/cQdGuiPtStgWaitMes.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgWaitMes, cUnitGuiEx)

void cQdGuiPtStgWaitMes::start() {
    cUnitGuiEx::start();
    const cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    mEdgeOffset = sub && sub->mGameMode != cQdUnitSubAreaPtStg::MODE_PARTY ? 128.0f : 60.0f;
    nQdPtStg::openResultLayout(this, mStation, "QD/cmn/txt/gui/ann_cmn", mEdgeOffset, 0xA000);
    // Must follow openResultLayout(), which sets y to 540 for each station.
    mPosition.y = (mStation & 3) < 2 ? 590.0f : 490.0f;   // 50 lower in the station's own frame
}

// The shown stays on; only the animation starts and stops.
void cQdGuiPtStgWaitMes::move() {
    if (mRequest == 1) {
        if (getSlot(0)) playAnim(0, "wait", -1);
    } else if (mRequest == 2) {
        stopAnim(0);
    }
    // Each request acts once; of two made between moves, only the later is seen.
    mRequest = 0;
    cUnitGuiEx::move();
}
