// A jackpot step key of a bonus panel. Actions: 1 hide, 2 appear and then
// fly, 3 appear and wait, 4 the flight to the station's step counter
// (18 frames), which adds one step of its kind one frame after arriving.
#pragma once
#include "engine/model/cUnitModelEx.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class uEffect;

class cQdUnitJpBonusModelKey : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelKey, cUnitModelEx)
public:
    explicit cQdUnitJpBonusModelKey(int32_t station = 0, int32_t kind = 0);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    void startFlight(const vector3& p);
    bool isFlightDone() const { return isActionDone(4); }

    uEffect* mGlowEffect = nullptr;
    uEffect* mTrailEffect = nullptr;
    int32_t mKind = 0;
    float mFlightTime = 0.0f;
    vector3 mFlightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mFlightTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mFlightVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mFlightAccel = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mFlightScale = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    void stepAppear();
    void stepFlight();
    uEffect* keyEffect(const char* name);
    // Motion 0 asked for; its layer-0 frame before this move.
    uint8_t mAppearAsked = 0;
    uint8_t mArrived = 0;
    float mLastFrame = 0.0f;
};
