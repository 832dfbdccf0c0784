// The base of the shooting game's characters (the player and the Pelkwit):
// the station, a five-state machine, the turn between the two facings and
// a frame counter that the derived class starts with a hit.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdUnitSubAreaPtStg;

class cQdModelPtStgCharacterBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgCharacterBase, cUnitModelEx)
public:
    explicit cQdModelPtStgCharacterBase(int32_t station = 0);
    void move() override;
    void moveAfter() override;
    virtual void moveState0() {}
    virtual void moveState1() {}
    virtual void moveState2() {}
    virtual void moveState3() {}
    virtual void moveState4() {}
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }
    // The running turn: +-30 degrees half way, then the new facing at +-62.
    void updateTurn();
    void finishTurn();
    void setYawOf(int32_t facing, float degrees);

    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    int32_t mStation = 0;
    uint8_t mCountFlag = 0;
    uint32_t mCount = 0;
    uint32_t mCountLimit = 32;
    uint8_t mCounting = 0;
    int32_t mFacing = 1;
    int32_t mTurnTarget = 1;
    float mTurnTimer = 0.0f;
    int32_t mState = 0;
    float mBodyRadius = 0.0f;
    float mMotionSpeed = 1.0f;
    vector3 mPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mFlag = 0;
};
