/*
 * Moves a walking enemy by handing its steps, turns and falls to the shared walker code with this
 * enemy's own speed and size. The class itself chooses which parts of the model show, draws the
 * medal value in start and spends it in hit. The pickup from that hit is kept in mGetItem, which
 * rewardsShown polls and kill clears.
 */
#include "game/party/shooting/cQdModelPtStgTarpo.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgTarpo, cQdModelPtStgEnemy)

cQdModelPtStgTarpo::cQdModelPtStgTarpo(int32_t station, int32_t direction)
    : cQdModelPtStgWalker(station, direction, {4.0f, 7.0f, 22.0f}, 7.0f, 8.0f) {
    mKind = TARPO;
    mHitPointMax = mHitPoint = 1;
    mWidth = mHeight = 16.0f;
    setDrawView(stationBitMask(station));
}

void cQdModelPtStgTarpo::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/tarpo/TARPO", "QD/cmn/mot/enm/tarpo/p_stg_tarpo",
                        "QD/cmn/mod/enm/tarpo/tarpo");
    // The other looks of the model (bits 0, 17, 18, 19) stay hidden while it walks.
    const uint32_t off = 1u | (1u << 17) | kShellBit | (1u << 19);
    setSequenceOverride(0, mSeqMask[0] | off, mSeqValue[0] & ~off);
    setDirection(mDirection);
    cQdModelPtStgWalker::start();
    // Drawn once here and handed to knockOut later; 0 when there is no sub area.
    mMedalValue = mSubArea ? mSubArea->drawTable(TARPO, 0) : 0;
}

void cQdModelPtStgTarpo::setDirection(int32_t direction) {
    mDirection = direction;
    setYawDegrees(direction == 1 ? 60.0f : -60.0f);
}

void cQdModelPtStgTarpo::move() {
    cQdModelPtStgWalker::move();
    if (mSubArea) mSubArea->markGroundPosition(mPos, mSubArea->mGameMode);
}

void cQdModelPtStgTarpo::kill() {
    nQdParty::killAndClear(mGetItem);
    cQdModelPtStgWalker::kill();
}

bool cQdModelPtStgTarpo::rewardsShown() {
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

void cQdModelPtStgTarpo::moveState1() {
    nQdPtStg::playMotion(this, 0, 0.0f, 1.0f);
    // The header's fallStep gets the same 0.6, so the two speeds should be changed together if a
    // fall is to keep the walking pace.
    walkStep(0.6f);
}

void cQdModelPtStgTarpo::hit(int32_t, int32_t knockFlag) {
    knockOut(knockFlag, mMedalValue, 22, cQdUnitSubAreaPtStg::CNT_DEFEAT_TARPO, cQdUnitSubAreaPtStg::CNT_MEDALS_TARPO,
             cQdUnitSubAreaPtStg::CNT_NO_MEDAL_TARPO, &mGetItem);
}

// Knocked out of its shell: the walker's looks go, the rim shows.
void cQdModelPtStgTarpo::moveState7() {
    // Bit 16 is forced off and bit 18 on. Both must be in the mask, and bit 18 has to be set again
    // in the value because start had cleared it.
    if (knockFlightStep(3, 4))
        setSequenceOverride(0, mSeqMask[0] | kWalkerBit | kShellBit, (mSeqValue[0] & ~kWalkerBit) | kShellBit);
}

void cQdModelPtStgTarpo::sync() {
    cQdModelPtStgWalker::sync();
    walkingSync();
}
