#include "game/jackpot/bonus/QdJpBonusModel.h"

KX_IMPLEMENT_ABSTRACT(QdJpBonusModel, uCoord)

QdJpBonusModel::QdJpBonusModel(int32_t station) : mStation(station) {}

void QdJpBonusModel::move() {
    if (mFrozen || !mBusy) return;
    mBusy = 0;
    actionDone();
}

bool QdJpBonusModel::requestAction(int32_t action) {
    if (mBusy) return false;
    mAction = action;
    mBusy = 1;
    return true;
}
