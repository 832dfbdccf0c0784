#include "game/jackpot/cQdUnitJpLotModels.h"

#include "engine/scene/uCamera.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(QdJpLotStageUnit, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotCamera, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotLight, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelRoulette, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelAxis, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelAim, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelPlayer, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelBridge, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelVesna, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotAnnounce, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelRot, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelTarget, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelStar, QdJpLotStageUnit)
KX_IMPLEMENT_CLASS(cQdUnitJpLotModelDraxo, QdJpLotStageUnit)

QdJpLotStageUnit::QdJpLotStageUnit(int32_t station) : mStation(station) { setBits(FLAG_DRAW, false); }

void QdJpLotStageUnit::move() {
    if (mPaused || mAbort || !mPending) return;
    mPending = 0;
    modeDone();
}

bool QdJpLotStageUnit::requestMode(int32_t mode) {
    if (mPending) return false;
    mMode = mode;
    mPending = 1;
    return true;
}

bool cQdUnitJpLotCamera::requestShake(float seconds, int32_t mode) {
    if (!requestMode(mode)) return false;
    mShakeTime = seconds;
    return true;
}

bool cQdUnitJpLotModelDraxo::requestAction(int32_t action) {
    if (mPending) return false;
    mCue = 0;
    mStomp = 0;
    return requestMode(action);
}

void copyCameraParams(const uOrthoCamera* from, uOrthoCamera* to) {
    if (!from || !to) return;
    to->mCameraPos = from->mCameraPos;
    to->mTargetPos = from->mTargetPos;
    to->mCameraUp = from->mCameraUp;
    to->mNearPlane = from->mNearPlane;
    to->mFarPlane = from->mFarPlane;
    to->mAspect = from->mAspect;
    to->mFov = from->mFov;
    to->mViewHeight = from->mViewHeight;
    to->mScale = from->mScale;
}

void cQdUnitJpLotModelRot::move() {
    if (mMode != 18 || !mPending || mPaused || mAbort) {
        QdJpLotStageUnit::move();
        return;
    }
    if (mSpeed != 0.0f) {
        mAngle = std::fmod(mAngle + mSpeed * mDeltaTime, 360.0f);
        if (mAngle < 0.0f) mAngle += 360.0f;
        return;
    }
    mAngle = mStepAngle;
    mPending = 0;
}
