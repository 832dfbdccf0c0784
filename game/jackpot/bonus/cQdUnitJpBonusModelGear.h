// The gears behind the bonus wheel: joints 1-6 turn at the spin speed the
// roulette writes (degrees a frame), the other way round on the left-hand
// stations.
#pragma once
#include "engine/model/uModel.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelGear : public uModel, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelGear, uModel)
public:
    explicit cQdUnitJpBonusModelGear(int32_t station = 0);
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }

    Joint* mGearJoints[7] = {};
    float mSpinSpeed = 0.0f;
    float mGearAngles[7] = {};
};
