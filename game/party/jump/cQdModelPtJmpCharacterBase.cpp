/*
 * Runs the frame of the jump game's character and switches its station's stage between moving and
 * stopped. move() saves the old position, calls the hook of the current state, then sets the depth
 * and lets the model advance. The stop value goes to the sub-area and from there to the rings and
 * the ground, so they halt and restart together.
 */
#include "game/party/jump/cQdModelPtJmpCharacterBase.h"

#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpCharacterBase, cUnitModelEx)

cQdModelPtJmpCharacterBase::cQdModelPtJmpCharacterBase(int32_t station)
    : mpSubArea(nQdPtJmp::subArea(station)), mStation(station) {}

void cQdModelPtJmpCharacterBase::start() {
    cUnitModelEx::start();
    nQdPtJmp::setStationView(this, mStation);
    if (nQdPtJmp::mirrored(mStation)) mPos.x = -mPos.x;
    mPos.w = 0.0f;
}

void cQdModelPtJmpCharacterBase::move() {
    mPrevPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    switch (mState) {
    case 0: moveState0(); break;
    case 2: moveState2(); break;
    case 3: moveState3(); break;
    case 4: moveState4(); break;
    case 5: moveState5(); break;
    case 6: moveState6(); break;
    // State 1 and any value outside 0 to 6 land here.
    default: moveState1(); break;
    }
    // Written after the hook, so a depth set by a state hook does not last.
    mPos.z = mState == 4 ? 980.0f : 400.0f;
    mPos.w = 0.0f;
    const bool frozen = mpSubArea && mpSubArea->mFreeze;
    // States 0 and 3 stand still on their frame while the stage is frozen.
    if (!frozen || (mState != 0 && mState != 3)) cUnitModelEx::move();
    if (mCounterOn && mCounter < mCounterLimit) ++mCounter;
}

void cQdModelPtJmpCharacterBase::resetFacing() {
    mFacingA = 1;
    mFacingB = 1;
    mFacingF = 0.0f;
    // About 62 degrees, negated on a mirrored station by setFacingY().
    setFacingY(1.0821042f);
}

void cQdModelPtJmpCharacterBase::setFacingY(float radians) { setAngleY(nQdPtJmp::mirrored(mStation) ? -radians : radians); }

void cQdModelPtJmpCharacterBase::writeStageStop(uint8_t value) {
    mFrozen = value;
    cQdUnitSubAreaPtJmp* sub = mpSubArea;
    if (!sub) return;
    sub->mFreeze = value;
    // The sub-area keeps its own copy because the controllers and the ground may be absent.
    sub->mScrollStop = value;
    if (sub->mpBlockCtrl) sub->mpBlockCtrl->mStop = sub->mScrollStop;
    if (sub->mpCoinCtrl) sub->mpCoinCtrl->mStop = sub->mScrollStop;
    if (sub->mpGround) sub->mpGround->mStopped = sub->mScrollStop;
}
