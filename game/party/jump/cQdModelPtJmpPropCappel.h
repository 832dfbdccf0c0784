// The propeller mushroom item of the party jump game, made by a question
// block for a big player: it pops up, floats down with its propeller
// turning and hovers over the stage until the player takes it.
#pragma once
#include "game/party/jump/cQdModelPtJmpItemBase.h"

class uCnsJointOffset;
class cQdEffectPtJmpCmnEffect;

class cQdModelPtJmpPropCappel : public cQdModelPtJmpItemBase {
    KX_DECLARE_CLASS(cQdModelPtJmpPropCappel, cQdModelPtJmpItemBase)
public:
    cQdModelPtJmpPropCappel() = default;
    explicit cQdModelPtJmpPropCappel(int32_t station);
    ~cQdModelPtJmpPropCappel() override;
    void start() override;
    void move() override;
    void kill() override;
    void moveState0() override;
    void moveState1() override;
    void moveState2() override;
    void moveState4() override { goneStep(); }
    KxDTI* getParentDTI() override { return &cQdModelPtJmpItemBase::DTI; }
    void updateCollision();

    int32_t mTurnDir = 0;
    float mTurnSpeed = 4.0f;
    uCnsJointOffset* mpPropeller = nullptr;
    float mSpinSpeed = 64.0f;
    float mPropAngle = 0.0f;
    float mJumpHeight = 48.0f;
    cQdEffectPtJmpCmnEffect* mpPropFx = nullptr;

private:
    void sinkTest();
};
