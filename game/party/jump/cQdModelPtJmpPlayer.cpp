#include "game/party/jump/cQdModelPtJmpPlayer.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

KX_IMPLEMENT_CLASS(cQdModelPtJmpPlayer, cQdModelPtJmpCharacterBase)

namespace {

cQdUnitSubAreaPtJmp* ownSubArea(int32_t station) { return kxCast<cQdUnitSubAreaPtJmp>(nQdParty::stationSubArea(station)); }

} // namespace

void cQdModelPtJmpPlayer::move() {
    cQdUnitSubAreaPtJmp* sub = ownSubArea(mStation);
    const cQdUnitPtJmpCenterCtrl* centre = nQdParty::jumpCentre();
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const bool playing = sub && m && centre && centre->mRno == cQdUnitPtJmpCenterCtrl::STATE_GAME && !sub->mGameEnd &&
                         !sub->mFreeze && nQdParty::hasPlayer(mStation) && !m->isPlayBlocked();
    const int32_t lamp = playing && m->getCredit() > 0 ? 1 : 0;
    if (playing || mLamp > 0) {
        if (lamp != mLamp) nQdParty::setLamps(mStation, lamp);
        mLamp = lamp;
    }
    if (!playing) return;
    if (m->getATrigger() || m->getBTrigger()) {
        // The medal and its count in one frame, stored with it.
        if (m->useCredit()) {
            ++sub->mBet;
            ++mJumps;
            sub->store();
        } else {
            m->showCreditEmpty();
        }
    }
}
