#include "game/party/shooting/cQdGuiPtStgResult.h"

#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgResult, cUnitGuiEx)

void cQdGuiPtStgResult::move() {
    if (!mCredited) {
        if (cQdUnitSubAreaPtStg* sub = kxCast<cQdUnitSubAreaPtStg>(nQdParty::stationSubArea(mStation)))
            sub->payResultBonus(mBonus);
        mCredited = 1;
    }
    mDone = 1;
    cUnitGuiEx::move();
}
