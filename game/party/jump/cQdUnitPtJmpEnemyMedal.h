// The medals of a defeated jump enemy: booked to the station at the defeat,
// then shown at the enemy and flown as a glowing trail to the station's
// medal display. The enemy leaves once they have arrived.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitSubAreaPtJmp;
class cQdEffectPtJmpCmnEffect;

namespace nQdPtJmp {
// The popup GUI's place of a scene point of the station.
void popupScreenPos(int32_t station, int32_t x, int32_t y, int32_t* sx, int32_t* sy);
// The trail's start for a flight from s to t over 18 frames.
void flightAccel(float sx, float sy, float tx, float ty, float* ax, float* ay);
// One frame of a trail's flight: the velocity grows by the acceleration.
void flyStep(float (&vel)[2], const float (&accel)[2], float dt, float* x, float* y);
// The station's medal display and gauge, where the trails end.
void medalTarget(int32_t station, float* x, float* y);
void gaugeTarget(int32_t station, float* x, float* y);
} // namespace nQdPtJmp

class cQdUnitPtJmpEnemyMedal : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtJmpEnemyMedal, cUnit)
public:
    static constexpr float kFlightFrames = 18.0f;
    enum State : int32_t { START = 0, FLYING = 1, FINISHED = 4 };
    cQdUnitPtJmpEnemyMedal() = default;
    explicit cQdUnitPtJmpEnemyMedal(int32_t station);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    // The medals to the station's credit and WIN, stored; once.
    void book();

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    cUnitGuiEx* mpGui = nullptr;
    int32_t mStartX = 0, mStartY = 0;
    int32_t mScreenX = 0, mScreenY = 0;
    float mFromX = 0.0f, mFromY = 0.0f;
    vector3 mFlyPos = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mMedal = 0;
    uint8_t mArrived = 0;
    uint8_t mCreditPending = 0;
    int32_t mState = START;
    float mTime = 0.0f;
    float mAccel[2] = {};
    float mVel[2] = {};
    cQdEffectPtJmpCmnEffect* mpEffect = nullptr;
    uint8_t mBooked = 0;
};
