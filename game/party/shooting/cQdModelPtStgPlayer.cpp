#include "game/party/shooting/cQdModelPtStgPlayer.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgPlayer, cQdModelPtStgCharacterBase)

void cQdModelPtStgPlayer::move() {
    cQdUnitSubAreaPtStg* sub = kxCast<cQdUnitSubAreaPtStg>(nQdParty::stationSubArea(mStation));
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const bool playing = sub && m && sub->isGameRunning() && !sub->mPause && nQdParty::hasPlayer(mStation) &&
                         !m->isPlayBlocked();
    const int32_t lamp = playing && m->getCredit() > 0 ? 1 : 0;
    if (playing || mLamp > 0) {
        if (lamp != mLamp) nQdParty::setLamps(mStation, lamp);
        mLamp = lamp;
    }
    if (!playing || !(m->getATrigger() || m->getBTrigger())) return;
    // The medal and its count in one frame, stored with it.
    if (m->useCredit()) {
        ++mShots;
        sub->countShot();
    } else {
        m->showCreditEmpty();
    }
}
