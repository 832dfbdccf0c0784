// The big mushroom enemy: four hits, each paying its own drawn medals;
// the first three make it pulse and walk on, the fourth knocks it out.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgDekagrumb : public cQdModelPtStgWalker {
    KX_DECLARE_CLASS(cQdModelPtStgDekagrumb, cQdModelPtStgWalker)
public:
    cQdModelPtStgDekagrumb() = default;
    cQdModelPtStgDekagrumb(int32_t station, int32_t direction);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void setDirection(int32_t direction) override;
    void moveState1() override;
    void moveState2() override { turnStep(45.0f); }
    void moveState4() override { fallStep(0.4f); }
    void moveState6() override;
    void moveState7() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    uint8_t mPulseCount = 0;
    uint8_t mPulseShrinking = 0;
    float mPulseScale = 1.0f;
    uint8_t mStompDone[4] = {};
    int32_t mHitMedalValue[3] = {};
    int32_t mFinalMedalValue = 0;
    cQdUnitPtStgGetItem* mGetItem[4] = {};

private:
    void stomps();
    void payHit(uint32_t n, int32_t value);
};
