// The mushroom item of the party jump game, made by a question block for a
// small player: it jumps out, falls, bounces off blocks and rides the wheel
// until the player takes it or it leaves the stage.
#pragma once
#include "game/party/jump/cQdModelPtJmpItemBase.h"

class cQdModelPtJmpCappel : public cQdModelPtJmpItemBase {
    KX_DECLARE_CLASS(cQdModelPtJmpCappel, cQdModelPtJmpItemBase)
public:
    cQdModelPtJmpCappel() = default;
    explicit cQdModelPtJmpCappel(int32_t station);
    void start() override;
    void move() override;
    void kill() override;
    void moveState0() override { riseStep(); }
    void moveState1() override;
    void moveState3() override;
    void moveState4() override { goneStep(); }
    KxDTI* getParentDTI() override { return &cQdModelPtJmpItemBase::DTI; }
    void updateCollision();
    // Only records the landing; the fly step acts on it.
    int32_t onContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t, uint32_t,
                      int32_t, int32_t, uint32_t);

    int32_t mSwingDir = 0;
    float mSwingSpeed = 2.0f;
    float mJumpHeight = 16.0f;
};
