// The stage pieces of the party jump game besides the bumpable blocks: the
// arrow block that turns the conveyor round, the stage coin that pays one
// medal when touched, and the stage key that launches a flying key.
#pragma once
#include "game/party/jump/cQdModelPtJmpBlockBase.h"

#include <cstdint>

class KxGeomSphere;
class cQdEffectPtJmpCmnEffect;
class cQdModelPtJmpBlockKey;

class cQdModelPtJmpArrow : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpArrow, cQdModelPtJmpBlockBase)
public:
    cQdModelPtJmpArrow() = default;
    explicit cQdModelPtJmpArrow(int32_t station) : cQdModelPtJmpBlockBase(station) {}
    void start() override;
    void move() override;
    void kill() override;
    void hit(int32_t power) override;
    void updateCollision() override;

    int32_t mState = 0;
    uint8_t mCooling = 0;
    float mCoolTime = 0.0f;

private:
    void bump();
};

class cQdModelPtJmpCoin : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpCoin, cQdModelPtJmpBlockBase)
public:
    cQdModelPtJmpCoin() = default;
    explicit cQdModelPtJmpCoin(int32_t station) : cQdModelPtJmpBlockBase(station) {}
    ~cQdModelPtJmpCoin() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t power) override;
    void updateCollision() override;
    // The pending medal to the station, counted and stored with it.
    void settle();

    float mRadius = 6.0f;
    KxGeomSphere* mpSphere = nullptr;
    int32_t mState = 0;
    int32_t mOnConveyor = 0;
    int32_t mLook = 0;
    uint8_t mCreditPending = 0;
    uint8_t mTaken = 0;

private:
    void take(bool counted);
};

class cQdModelPtJmpKey : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpKey, cQdModelPtJmpBlockBase)
public:
    cQdModelPtJmpKey() = default;
    cQdModelPtJmpKey(int32_t station, int32_t kind) : cQdModelPtJmpBlockBase(station), mKind(kind ? 1 : 0) {}
    void start() override;
    void move() override;
    void kill() override;
    void hit(int32_t power) override;
    void updateCollision() override;

    int32_t mState = 0;
    int32_t mKind = 0;
    cQdModelPtJmpBlockKey* mpFlyingKey = nullptr;
    cQdEffectPtJmpCmnEffect* mpSparkle = nullptr;

private:
    void take(bool counted);
};

// Coins and keys turn in step with the centre's 30-frame counter.
void syncSpin(cUnitModelEx* model);
