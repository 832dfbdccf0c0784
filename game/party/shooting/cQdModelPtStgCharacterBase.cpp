/*
 * Runs the frame of a character: move() looks up the station's sub-area, saves the old position,
 * calls the handler of the current state and then updates the model and its matrices. Derived
 * classes fill the handlers and choose mState, while the turn helpers share mTurnTimer,
 * mTurnTarget and mFacing.
 */
#include "game/party/shooting/cQdModelPtStgCharacterBase.h"

#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtStgCharacterBase, cUnitModelEx)

cQdModelPtStgCharacterBase::cQdModelPtStgCharacterBase(int32_t station)
    : mSubArea(nQdPtStg::subArea(station)), mStation(station) {}

void cQdModelPtStgCharacterBase::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    mPrevPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    switch (mState) {
    case 1: moveState1(); break;
    case 2: moveState2(); break;
    case 3: moveState3(); break;
    case 4: moveState4(); break;
    default: moveState0(); break;
    }
    // Set after the handler, so a depth written by a state does not last: state 3 is drawn at 980,
    // the others at 500.
    mPos.z = mState == 3 ? 980.0f : 500.0f;
    if (!nQdPtStg::paused(mSubArea)) cUnitModelEx::move();
    if (mCounting && mCount < mCountLimit) ++mCount;
    updateLocalMatrix();
    updateWorldMatrix();
}

void cQdModelPtStgCharacterBase::moveAfter() {
    cUnitModelEx::moveAfter();
    updateLocalMatrix();
    updateWorldMatrix();
}

void cQdModelPtStgCharacterBase::setYawOf(int32_t facing, float degrees) {
    setAngleY((facing == 1 ? degrees : -degrees) * nQdPtStg::kDegree);
}

// mTurnTimer counts down. From 1 to 0.5 the yaw is 30 degrees on the target's side, below 0.5 it
// is left alone, and at 0 the new facing is taken with 62 degrees.
void cQdModelPtStgCharacterBase::updateTurn() {
    if (mTurnTimer >= 0.5f && mTurnTimer <= 1.0f) {
        setYawOf(mTurnTarget, 30.0f);
    } else if (mTurnTimer <= 0.0f) {
        mTurnTimer = 0.0f;
        mFacing = mTurnTarget;
        setYawOf(mTurnTarget, 62.0f);
    }
    mTurnTimer -= mDeltaTime;
}

void cQdModelPtStgCharacterBase::finishTurn() {
    mTurnTimer = 0.0f;
    mFacing = mTurnTarget;
    setYawOf(mTurnTarget, 62.0f);
}
