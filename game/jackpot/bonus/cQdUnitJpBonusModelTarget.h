// A target of the bonus wheel: where it sits on the wheel as the roulette
// counts it (index x 45 degrees, mirrored 360 - index x 45 for stations 1
// and 3) and the medals it pays; it shatters at once or, as its action 3,
// at its next move.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelTarget : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelTarget, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelTarget(int32_t station = 0, int32_t index = 0, int32_t level = 0);
    void shatter();
    bool requestShatter() { return requestAction(3); }

    int32_t mIndex = 0;
    int32_t mLevel = 0;
    float mWheelAngle = 0.0f;
    int32_t mMedalValue = 3;
    uint8_t mShattered = 0;

protected:
    void actionDone() override {
        if (mAction == 3) shatter();
    }
};
