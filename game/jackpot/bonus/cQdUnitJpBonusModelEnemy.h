// The enemy of the bonus game (kind 0-2 by the bonus level): its attack
// of action 3 reports its hit.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelEnemy : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelEnemy, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelEnemy(int32_t station = 0, int32_t kind = 0) : QdJpBonusModel(station), mKind(kind) {}

    int32_t mKind = 0;
    uint8_t mHitDone = 0;

protected:
    void actionDone() override {
        if (mAction == 3) mHitDone = 1;
    }
};
