// The winged walker: it never walks, it hops. Every landing (a floor, the
// player's step, the Pelkwit's stage, a pipe top) starts the next hop; it
// bumps its head on the floors' undersides and turns in the air at the
// step's near side and the pipes' inner sides. One fireball knocks it out.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgPlotto : public cQdModelPtStgWalker {
    KX_DECLARE_CLASS(cQdModelPtStgPlotto, cQdModelPtStgWalker)
public:
    static constexpr float kHopSpeed = 6.5f;
    static constexpr float kHeadHeight = 28.0f;
    cQdModelPtStgPlotto() = default;
    cQdModelPtStgPlotto(int32_t station, int32_t direction);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void setDirection(int32_t direction) override;
    void moveState3() override;
    void moveState2() override;
    void moveState7() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    // The hop's own surfaces (the walkers' landing is not the Plotto's).
    bool checkLanding();
    bool checkHeadBump();
    bool checkStepCatch();
    bool checkTurn();

    float mHopSpeed = kHopSpeed;
    uint8_t mFalling = 0;
    uint8_t mStepBounce = 0;
    int32_t mMedalValue = 0;
    cQdUnitPtStgGetItem* mGetItem = nullptr;

private:
    void hopMove();
    void landDust(bool owned);
};
