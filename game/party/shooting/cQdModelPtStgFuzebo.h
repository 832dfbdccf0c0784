// The walking bomb: a fireball lights it instead of defeating it; it hops
// twice, burns and explodes 120 frames after the first hit, paying its
// medals and blowing away what stands near it.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdModelPtStgCommonEffect;

class cQdModelPtStgFuzebo : public cQdModelPtStgWalker {
    KX_DECLARE_CLASS(cQdModelPtStgFuzebo, cQdModelPtStgWalker)
public:
    enum FuseStep : int32_t { HOP1 = 0, HOP2 = 1, BURN = 2, EXPLODE = 3, AFTER = 4, FALL_LIT = 6 };
    cQdModelPtStgFuzebo() = default;
    cQdModelPtStgFuzebo(int32_t station, int32_t direction);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void setDirection(int32_t direction) override;
    void moveState1() override { walkStep(0.6f); }
    void moveState2() override { turnStep(48.0f); }
    void moveState4() override { fallStep(0.6f); }
    void moveState7() override { knockStep(); }
    void moveState8() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }
    // Knocked away by another's blast: pays its own value unless it was lit.
    void blowAway(int32_t knockFlag);
    int32_t onBlastContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                           uint32_t, int32_t, int32_t, uint32_t);

    cQdModelPtStgEnemy* mBlastVictim = nullptr;
    int32_t mFuseStep = HOP1;
    float mHopSpeed = 0.0f;
    float mFuseTimer = 0.0f;
    int32_t mStateBeforeLit = 0;
    uint8_t mExploded = 0;
    uint8_t mLit = 0;
    uint8_t mFuseEffectShown = 0;
    cQdModelPtStgCommonEffect* mFuseEffect = nullptr;
    int32_t mViewBit = 0;
    int32_t mMedalValue = 0;
    cQdUnitPtStgGetItem* mGetItem = nullptr;

private:
    void hopStep(float end, int32_t next);
    void askFlash();
    void explode();
    void updateBlast();
    void pay();
};
