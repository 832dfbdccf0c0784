#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelKey, QdJpBonusModel)

void cQdUnitJpBonusModelKey::move() {
    QdJpBonusModel::move();
    if (mFrozen || !mFlying || mArrived) return;
    mFlying = 0;
    mArrived = 1;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addJpStep(mKind == 1 ? 1u : 0u, 1, true);
    setFlagBit14(false);
}
