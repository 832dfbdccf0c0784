// The gauge point that flies out of a broken brick of the party jump game
// to the station's gauge. The point is the station's from the break on;
// the trail only shows it.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;
class cQdEffectPtJmpCmnEffect;

class cQdUnitPtJmpGauge : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpGauge, cUnit)
public:
    enum State : int32_t { START = 0, FLYING = 1, FINISHED = 4 };
    cQdUnitPtJmpGauge() = default;
    explicit cQdUnitPtJmpGauge(int32_t station);
    void move() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    // One gauge point to the station, once.
    void book();

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    // The trail's place; x and y from the creator (the brick's).
    vector3 mPos = {0.0f, 0.0f, 1500.0f, 0.0f};
    uint8_t mCreditPending = 0;
    int32_t mState = START;
    float mTime = 0.0f;
    float mAccel[2] = {};
    float mVel[2] = {};
    cQdEffectPtJmpCmnEffect* mpEffect = nullptr;
    uint8_t mBooked = 0;
};
