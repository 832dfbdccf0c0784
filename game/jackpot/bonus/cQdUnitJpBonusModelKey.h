// A jackpot step key of a bonus panel: once its flight has started it
// reaches the station's step counter at its next move and adds one step of
// its kind there.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelKey : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelKey, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelKey(int32_t station = 0, int32_t kind = 0) : QdJpBonusModel(station), mKind(kind) {}
    void move() override;
    void startFlight(const vector3& from) {
        mPos = from;
        mFlying = 1;
    }
    bool isFlightDone() const { return mArrived; }

    int32_t mKind = 0;
    uint8_t mFlying = 0;
    uint8_t mArrived = 0;
};
