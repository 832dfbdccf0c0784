// The key the knocked-out wizard drops in the party game. Its jackpot
// step is added and counted in the frame in which it is dropped; it then
// appears, waits and flies to the station's key slot, showing the step
// only, so a cut during its flight loses nothing and pays nothing twice.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;
class cQdModelPtStgCommonEffect;

class cQdModelPtStgKey : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgKey, cUnitModelEx)
public:
    enum State : int32_t { ARRIVED = 0, APPEAR = 1, APPEAR_MOTION = 2, WAIT = 3, FLY = 4 };
    static constexpr float kFlightSteps = 171.0f;
    cQdModelPtStgKey() = default;
    cQdModelPtStgKey(int32_t station, int32_t kind);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    // The slot of the station and kind on the station's screen.
    static void slot(int32_t station, int32_t kind, float* x, float* y);
    // The step of its kind to the station, counted and stored; once.
    void credit();

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    cQdModelPtStgCommonEffect* mKeyEffect = nullptr;
    int32_t mState = APPEAR;
    int32_t mKeyKind = 0;
    uint8_t mArrived = 0;
    uint8_t mDone = 0;
    uint8_t mCredited = 0;
    float mTimer = 0.0f;
    float mFlyVelocity[2] = {};
    float mFlyStep[2] = {};

private:
    void followJoint();
};
