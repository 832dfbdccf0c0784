// The small mushroom enemy: it walks the floors, falls off their ends,
// turns where it is bumped or reaches a pipe on the stage, and one
// fireball knocks it out for the medals it drew when it came.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgGrumb : public cQdModelPtStgWalker {
    KX_DECLARE_CLASS(cQdModelPtStgGrumb, cQdModelPtStgWalker)
public:
    cQdModelPtStgGrumb() = default;
    cQdModelPtStgGrumb(int32_t station, int32_t direction);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void setDirection(int32_t direction) override;
    void moveState1() override;
    void moveState2() override { turnStep(60.0f); }
    void moveState4() override { fallStep(0.6f); }
    void moveState7() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    int32_t mMedalValue = 0;
    cQdUnitPtStgGetItem* mGetItem = nullptr;
};
