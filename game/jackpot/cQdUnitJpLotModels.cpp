#include "game/jackpot/cQdUnitJpLotModels.h"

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
