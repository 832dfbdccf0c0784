// The switch item of the party jump game: it jumps out, lands on the wheel
// and rides it; the player presses it by landing on it, which for 300
// frames shows the block ring's bricks as coins and fills the coin ring.
#pragma once
#include "game/party/jump/cQdModelPtJmpItemBase.h"

class cQdModelPtJmpTbutton : public cQdModelPtJmpItemBase {
    KX_DECLARE_CLASS(cQdModelPtJmpTbutton, cQdModelPtJmpItemBase)
public:
    cQdModelPtJmpTbutton() = default;
    explicit cQdModelPtJmpTbutton(int32_t station);
    void start() override;
    void move() override;
    void moveAfter() override;
    void draw(cDraw* d) override;
    void kill() override;
    void moveState0() override { riseStep(); }
    void moveState1() override;
    void moveState3() override;
    KxDTI* getParentDTI() override { return &cQdModelPtJmpItemBase::DTI; }
    void updateCollision();
    void press();
    int32_t onContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t, uint32_t,
                      int32_t, int32_t, uint32_t);
    // The bricks shown as coins and the coin ring built, or both undone.
    void applySwitch(bool on);

    float mJumpHeight = 16.0f;
    float mEndTime = 0.0f;
    vector3 mPush = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mPressed = 0;
    uint8_t mLoopOn = 0;

private:
    void stopLoop();
    void leave();
};
