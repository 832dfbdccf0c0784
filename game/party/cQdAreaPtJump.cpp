/*
 * Supplies the jump game's side of the party conductor: which sub-area to make, which shared units
 * to create, and how to ask whether they are ready or finished. The shared units are reached
 * through two pointers that may be null, and each hook has an answer for that case, so the party
 * runs on without them. Results are copied out of the sub-areas first and recorded from the area's
 * own copy.
 */
#include "game/party/cQdAreaPtJump.h"

#include "game/party/cQdUnitPtJmpBgManager.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"

KX_IMPLEMENT_CLASS_RECORD(cQdAreaPtJump, cQdAreaBase)

namespace {

const QdPartyArea::Numbers kJump = {cQdAreaPtJump::kAreaCode, cQdAreaPtJump::kStationCode, 1, {0, 1}, 1, 169.0f, 92.0f,
                                     false};

// An unchecked cast: the sub-area must be one that isPartySubArea accepts.
cQdUnitSubAreaPtJmp* asJump(cQdUnitSubAreaBase* sub) { return static_cast<cQdUnitSubAreaPtJmp*>(sub); }

} // namespace

cQdAreaPtJump::cQdAreaPtJump() : QdPartyArea(kJump) { mAreaCode = kAreaCode; }

void cQdAreaPtJump::finish() {
    if (mpBgManager) {
        // Comes before the kill because the background and cameras are reached through the
        // manager's pointers. It also covers an area that ends before the background's own finish
        // steps have run.
        mpBgManager->removeAll();
        mpBgManager->kill();
    }
    if (mpCenterCtrl) mpCenterCtrl->kill();
    mpBgManager = nullptr;
    mpCenterCtrl = nullptr;
    cQdAreaBase::finish();
}

cQdUnitSubAreaBase* cQdAreaPtJump::createSubArea(uint32_t station, uint32_t) {
    return cQdUnitSubAreaPtJmp::create(int32_t(station));
}

cQdUnitSubAreaBase* cQdAreaPtJump::restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) {
    return cQdUnitSubAreaPtJmp::createFromBackup(bytes, int32_t(station));
}

bool cQdAreaPtJump::isPartySubArea(const cQdUnitSubAreaBase* sub) const {
    return sub && sub->isKindOf(&cQdUnitSubAreaPtJmp::DTI);
}

QdPartyCommand* cQdAreaPtJump::partyCommand(cQdUnitSubAreaBase* sub) const { return &asJump(sub)->mCommand; }

int32_t cQdAreaPtJump::progressOf(cQdUnitSubAreaBase* sub) const { return asJump(sub)->mProgress; }

void cQdAreaPtJump::createSharedUnits() {
    mpBgManager = addShared(new cQdUnitPtJmpBgManager, kBgLine);
    mpCenterCtrl = addShared(new cQdUnitPtJmpCenterCtrl, kSharedLine);
}

// A shared unit that could not be made does not hold the party up.
bool cQdAreaPtJump::sharedUnitsReady() {
    return (!mpBgManager || mpBgManager->mReady) && (!mpCenterCtrl || mpCenterCtrl->mReady);
}

void cQdAreaPtJump::beginGame() {
    // Sets the controller's state directly, whatever state it was in.
    if (mpCenterCtrl) mpCenterCtrl->mRno = cQdUnitPtJmpCenterCtrl::STATE_GAME;
}

uint16_t* cQdAreaPtJump::exclusionMask() { return mpCenterCtrl ? &mpCenterCtrl->mExclusion : nullptr; }
uint8_t* cQdAreaPtJump::centreFinished() { return mpCenterCtrl ? &mpCenterCtrl->mFinished : nullptr; }
// Without a controller nobody can report that the players are gone, so the answer is yes.
bool cQdAreaPtJump::playersRemain() { return !mpCenterCtrl || mpCenterCtrl->mPlayersRemain; }

void cQdAreaPtJump::requestSharedFinish() {
    // Only the background manager is asked to finish; the centre controller is simply killed
    // later.
    if (mpBgManager) mpBgManager->mFinishRequest = 1;
}

bool cQdAreaPtJump::sharedUnitsFinished() { return !mpBgManager || mpBgManager->mFinished; }

// Belongs after sharedUnitsFinished: by then the manager's step has killed its background and
// cameras, so removeAll is not needed as it is in finish().
void cQdAreaPtJump::killSharedUnits() {
    if (mpBgManager) mpBgManager->kill();
    if (mpCenterCtrl) mpCenterCtrl->kill();
    mpBgManager = nullptr;
    mpCenterCtrl = nullptr;
}

// The copy lets recordResult work without the sub-area. The station indexes mResult unchecked and
// must be below kStations.
void cQdAreaPtJump::takeResult(uint32_t station, cQdUnitSubAreaBase* sub) { mResult[station] = asJump(sub)->takeResult(); }

void cQdAreaPtJump::recordResult(uint32_t station) {
    cQdUnitSubAreaPtJmp::recordPartyResult(int32_t(station), mResult[station], this);
}
