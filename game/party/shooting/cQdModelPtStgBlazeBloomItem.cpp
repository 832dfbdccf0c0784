#include "game/party/shooting/cQdModelPtStgBlazeBloomItem.h"

#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgBlazeBloomItem, cUnitModelEx)

void cQdModelPtStgBlazeBloomItem::move() {
    const cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    if (nQdPtStg::paused(sub)) return;
    // The owner may have ended before its flower: it is known only while
    // the station's sub-area still holds it.
    if (mOwner && sub && sub->mpPlayer == mOwner && nQdParty::alive(mOwner) && mOwner->mFlower == this) {
        mOwner->mPowerPending = 1;
        mOwner->mPowerStarted = 0;
        mOwner->mBlinkTime = 0;
        mOwner->mFlower = nullptr;
    }
    mOwner = nullptr;
    kill();
}
