#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"

KX_IMPLEMENT_CLASS(cQdUnitJpBonusModelTarget, QdJpBonusModel)

cQdUnitJpBonusModelTarget::cQdUnitJpBonusModelTarget(int32_t station, int32_t index, int32_t level)
    : QdJpBonusModel(station), mIndex(index), mLevel(level) {
    const bool mirrored = station == 1 || station == 3;
    mWheelAngle = mirrored ? 360.0f - float(index) * 45.0f : float(index) * 45.0f;
}

void cQdUnitJpBonusModelTarget::shatter() {
    mShattered = 1;
    setFlagBit14(false);
}
