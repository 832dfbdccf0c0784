// The base of the party jump game's playable character: a hook per state,
// a fixed depth per state, and the freezing and release of the whole
// station stage (wheel, block ring, coin ring, enemies). It belongs to one
// station and finds that station's sub-area once, when it is made.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;

class cQdModelPtJmpCharacterBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpCharacterBase, cUnitModelEx)
public:
    cQdModelPtJmpCharacterBase() = default;
    explicit cQdModelPtJmpCharacterBase(int32_t station);

    void start() override;
    void move() override;

    virtual void moveState0() {}
    virtual void moveState1() {}
    virtual void moveState2() {}
    virtual void moveState3() {}
    virtual void moveState4() {}
    virtual void moveState5() {}
    virtual void moveState6() {}
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    void resetFacing();
    void setFacingY(float radians);
    void freezeStage() { writeStageStop(1); }
    void unfreezeStage() { writeStageStop(0); }

    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mStation = 0;
    uint8_t mFrozen = 0;
    uint32_t mCounter = 0;
    uint32_t mCounterLimit = 32;
    uint8_t mCounterOn = 0;
    int32_t mFacingA = 0;
    int32_t mFacingB = 0;
    float mFacingF = 0.0f;
    int32_t mState = 0;
    float mF[5] = {};
    vector3 mPrevPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mFrameDelta = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    void writeStageStop(uint8_t value);
};
