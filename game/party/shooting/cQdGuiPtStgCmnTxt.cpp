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
    nQdPtStg::rewardScreenPos(mWorldX, mWorldY, &mScreenX, &mScreenY);
    cResource* r = cHvtSysUtility::loadResource("QD/cmn/txt/gui/stg_p_bonus", &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    if (r) r->release();
    setDrawView(stationBitMask(mStation));
    mPriority = 0xA000;
    setAnimSlotCount(1);
    stopAnim(0);
    if (getSlot(0)) setAnimFrame(0, 0.0f);
    setPlay(1);
    mPosition = {float(mScreenX), float(mScreenY - 96), mPosition.z, mPosition.w};
}

void cQdGuiPtStgCmnTxt::move() {
    cUnitGuiEx::move();
    if (mState == REQUESTED) {
        setup();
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
