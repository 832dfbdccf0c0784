#include "game/party/shooting/cQdGuiPtStgPartyResult.h"

#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgPartyResult, cUnitGuiEx)

void cQdGuiPtStgPartyResult::move() {
    if (!mCredited) {
        if (cQdUnitSubAreaPtStg* sub = kxCast<cQdUnitSubAreaPtStg>(nQdParty::stationSubArea(mStation)))
            sub->payResultBonus(mBonus);
        mCredited = 1;
    }
    mDone = 1;
    cUnitGuiEx::move();
}
