#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"

#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelPanel, QdJpBonusModel)

void cQdUnitJpBonusModelPanel::start() {
    if (mContent == -1) mContent = mNumber == 0 ? -1 : 0;
}

bool cQdUnitJpBonusModelPanel::prepareContent(int32_t, int32_t) { return holdsKey(); }

bool cQdUnitJpBonusModelPanel::hit(const vector3& position) {
    if (!requestAction(4)) return false;
    mHitPos = position;
    return true;
}

// The key flies once; the action waits for its arrival.
bool cQdUnitJpBonusModelPanel::sendKey() {
    if (!mKey) {
        mKey = new cQdUnitJpBonusModelKey(mStation, mKeyKind);
        cQdUnitSubAreaBase* owner = nQdParty::stationSubArea(mStation);
        if (!mKey || !owner || !owner->addUnit(mKey, 12)) {
            delete mKey;
            mKey = nullptr;
            return true;
        }
        mKey->setDrawView(2);
        mKey->startFlight(mHitPos);
    }
    return mKey->isFlightDone();
}

void cQdUnitJpBonusModelPanel::move() {
    if (mFrozen || !mBusy) return;
    if ((mAction == 3 || mAction == 4) && holdsKey()) {
        if (!sendKey()) return;
        mContent = 0;
    } else if (mAction == 4 && mContent > 0) {
        mContent = 0;
    }
    mBusy = 0;
}

void cQdUnitJpBonusModelPanel::freeze() {
    mFrozen = 1;
    if (mKey) mKey->mFrozen = 1;
}

void cQdUnitJpBonusModelPanel::kill() {
    killAndClear(mKey);
    QdJpBonusModel::kill();
}
