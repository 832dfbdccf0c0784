// The reward of a defeated shooting enemy: medals (with their number on
// screen) or one gauge point. It is booked to the station when it is made,
// in the frame of the defeat; its glow then flies to the station's counter
// corner and only shows it. The enemy finishes once the show is done.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitSubAreaPtStg;
class cQdModelPtStgCommonEffect;

namespace nQdPtStg {
// The corner a reward flies to: medals (-180 or 180, 224), a gauge point y 200.
void rewardTarget(int32_t station, bool medals, float* x, float* y);
// The number's place on the 1920 x 1080 screen of a field point.
void rewardScreenPos(int32_t x, int32_t y, int32_t* sx, int32_t* sy);
} // namespace nQdPtStg

class cQdUnitPtStgGetItem : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPtStgGetItem, cUnit)
public:
    static constexpr float kFlightFrames = 18.0f;
    enum State : int32_t { BEGIN = 0, FLYING = 1, DONE = 4 };
    cQdUnitPtStgGetItem() = default;
    explicit cQdUnitPtStgGetItem(int32_t station);
    // A reward of the medals at the place, booked now and added to the
    // sub-area; null when it cannot be made (then it is booked all the same).
    static cQdUnitPtStgGetItem* create(int32_t station, int32_t medals, int32_t x, int32_t y);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    // Credit and score of the reward, once.
    void pay();
    static void payTo(int32_t station, cQdUnitSubAreaPtStg* sub, int32_t medals);

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    cUnitGuiEx* mGui = nullptr;
    int32_t mStartX = 0, mStartY = 0;
    int32_t mGuiX = 0, mGuiY = 0;
    int32_t mStartXCopy = 0, mStartYCopy = 0;
    vector3 mFlyPos = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mMedals = 0;
    uint8_t mDone = 0;
    uint8_t mPayRequest = 0;
    uint8_t mPaid = 0;
    int32_t mState = BEGIN;
    float mFlightTime = 0.0f;
    float mVelocity[2] = {};
    float mOffset[2] = {};
    cQdModelPtStgCommonEffect* mEffect = nullptr;
};
