/*
 * Supplies the shooting game's side of the party conductor, with three shared units: background
 * manager, foreground and centre controller. Readiness waits for all three, while the finish is
 * asked only of the first two, the controller being killed with them at the end. A unit that is
 * null counts as both ready and finished. Each station's result is copied into mResult before it
 * is recorded, so recording does not touch the sub-area.
 */
#include "game/party/cQdAreaPtShooting.h"

#include "game/party/cQdUnitPtStgBgManager.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/cQdUnitPtStgFg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdAreaPtShooting, cQdAreaBase)

namespace {

const QdPartyArea::Numbers kShooting = {cQdAreaPtShooting::kAreaCode, cQdAreaPtShooting::kStationCode, 2, {4, 5}, 2,
                                         154.3f, 93.1f, true};

// An unchecked cast, valid only for a sub-area that passes isPartySubArea.
cQdUnitSubAreaPtStg* asShooting(cQdUnitSubAreaBase* sub) { return static_cast<cQdUnitSubAreaPtStg*>(sub); }

} // namespace

cQdAreaPtShooting::cQdAreaPtShooting() : QdPartyArea(kShooting) { mAreaCode = kAreaCode; }

// Ends the area from any state, so the background manager must drop what it holds before it is
// killed. The pointers are cleared before the base class finishes.
void cQdAreaPtShooting::finish() {
    if (mpBgManager) {
        mpBgManager->removeAll();
        mpBgManager->kill();
    }
    if (mpFg) mpFg->kill();
    if (mpCenterCtrl) mpCenterCtrl->kill();
    mpBgManager = nullptr;
    mpFg = nullptr;
    mpCenterCtrl = nullptr;
    cQdAreaBase::finish();
}

// The party mode is given only to a new sub-area; restoreSubArea passes just the saved bytes and
// the station.
cQdUnitSubAreaBase* cQdAreaPtShooting::createSubArea(uint32_t station, uint32_t) {
    return cQdUnitSubAreaPtStg::create(int32_t(station), cQdUnitSubAreaPtStg::MODE_PARTY);
}

cQdUnitSubAreaBase* cQdAreaPtShooting::restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) {
    return cQdUnitSubAreaPtStg::createWithParams(bytes, int32_t(station));
}

bool cQdAreaPtShooting::isPartySubArea(const cQdUnitSubAreaBase* sub) const {
    return sub && sub->isKindOf(&cQdUnitSubAreaPtStg::DTI);
}

QdPartyCommand* cQdAreaPtShooting::partyCommand(cQdUnitSubAreaBase* sub) const { return &asShooting(sub)->mCommand; }

int32_t cQdAreaPtShooting::progressOf(cQdUnitSubAreaBase* sub) const { return asShooting(sub)->mProgress; }

void cQdAreaPtShooting::createSharedUnits() {
    // Reset with each new set of units, so that a new foreground gets its view applied again.
    mViewApplied = 0;
    mpBgManager = addShared(new cQdUnitPtStgBgManager, kBgLine);
    mpFg = addShared(new cQdUnitPtStgFg(kFgView), kSharedLine);
    mpCenterCtrl = addShared(new cQdUnitPtStgCenterCtrl(0), kSharedLine);
}

// A shared unit that could not be made does not hold the party up.
bool cQdAreaPtShooting::sharedUnitsReady() {
    if ((mpBgManager && !mpBgManager->mReady) || (mpFg && !mpFg->mReady) || (mpCenterCtrl && !mpCenterCtrl->mReady))
        return false;
    // Runs once, on the first call that finds all units ready, so the foreground is not put in
    // view while the background or the controller is still preparing. Later calls skip it and just
    // return true.
    if (mpFg && !mViewApplied) mpFg->applyView();
    mViewApplied = 1;
    return true;
}

// Unlike the jump area, which writes the controller's state, the start is left to the controller's
// own method.
void cQdAreaPtShooting::beginGame() {
    if (mpCenterCtrl) mpCenterCtrl->startTurnOrder();
}

// Points into the controller, so the address must not be kept past killSharedUnits or finish,
// which kill it.
uint16_t* cQdAreaPtShooting::exclusionMask() { return mpCenterCtrl ? &mpCenterCtrl->mExclusion : nullptr; }
uint8_t* cQdAreaPtShooting::centreFinished() { return mpCenterCtrl ? &mpCenterCtrl->mFinished : nullptr; }
bool cQdAreaPtShooting::playersRemain() { return !mpCenterCtrl || mpCenterCtrl->mPlayersRemain; }

void cQdAreaPtShooting::requestSharedFinish() {
    if (mpBgManager) mpBgManager->mFinishRequest = 1;
    if (mpFg) mpFg->mFinishRequest = 1;
}

// Both must report, so the slower of the two sets the end.
bool cQdAreaPtShooting::sharedUnitsFinished() {
    return (!mpBgManager || mpBgManager->mFinished) && (!mpFg || mpFg->mFinished);
}

// Does not call removeAll as finish() does, so it should follow a finish request that
// sharedUnitsFinished has confirmed.
void cQdAreaPtShooting::killSharedUnits() {
    if (mpBgManager) mpBgManager->kill();
    if (mpFg) mpFg->kill();
    if (mpCenterCtrl) mpCenterCtrl->kill();
    mpBgManager = nullptr;
    mpFg = nullptr;
    mpCenterCtrl = nullptr;
}

// Call while the sub-area still exists; the station is used as an index without a check.
void cQdAreaPtShooting::takeResult(uint32_t station, cQdUnitSubAreaBase* sub) {
    mResult[station] = asShooting(sub)->takeResult();
}

void cQdAreaPtShooting::recordResult(uint32_t station) {
    cQdUnitSubAreaPtStg::recordResult(int32_t(station), mResult[station], this);
}
