// The party jump game's bumpable blocks and what comes out of them: the
// brick, the chance block and the question block, each drawing its content
// once at start from the game's generator (by the station's low-bet flag),
// the popping coin that credits its medals, and the flying key that shows
// a won jackpot step on its way to the station's step indicator.
#pragma once
#include "game/party/jump/cQdModelPtJmpBlockBase.h"

#include <cstdint>

class cQdEffectPtJmpCmnEffect;
class cQdUnitPtJmpGauge;
class cQdUnitPtJmpGetChanceCoin;

// The coin inside a block: hidden until it pops, credited as it pops.
class cQdModelPtJmpBlockCoin : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpBlockCoin, cQdModelPtJmpBlockBase)
public:
    cQdModelPtJmpBlockCoin() = default;
    cQdModelPtJmpBlockCoin(int32_t station, uint16_t value) : cQdModelPtJmpBlockBase(station), mValue(value) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    // Out of its block at the place; its medals are credited in this frame.
    void pop(float x, float y, float z);
    // The pending medals to the station, counted and stored with them.
    void settle();

    int32_t mState = 0;
    uint8_t mCreditPending = 0;
    uint16_t mValue = 1;
};

// The key inside a block or behind a stage key. Its jackpot step is added
// and counted when it pops (credit); the flight only shows it.
class cQdModelPtJmpBlockKey : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpBlockKey, cUnitModelEx)
public:
    cQdModelPtJmpBlockKey() = default;
    cQdModelPtJmpBlockKey(int32_t station, int32_t kind, bool noSparkle);
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }
    // Launched from the place: the step is credited now, once.
    void launch(float x, float y, float z);
    void credit();

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    cQdEffectPtJmpCmnEffect* mpSparkle = nullptr;
    int32_t mState = 0;
    uint8_t mNoSparkle = 0;
    int32_t mKind = 0;
    uint8_t mArrived = 0;
    uint8_t mCredited = 0;
    float mWaitTime = 0.0f;
    float mVelX = 0.0f, mVelY = 0.0f;
    float mStepX = 0.0f, mStepY = 0.0f;

private:
    void followSparkle();
};

class cQdModelPtJmpBrick : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpBrick, cQdModelPtJmpBlockBase)
public:
    enum Content : int32_t { EMPTY = 0, GAUGE = 1, COIN_1 = 2, COIN_2 = 3 };
    cQdModelPtJmpBrick() = default;
    explicit cQdModelPtJmpBrick(int32_t station) : cQdModelPtJmpBlockBase(station) {}
    void start() override;
    void move() override;
    void kill() override;
    void hit(int32_t power) override;
    void updateCollision() override;
    // Content by r = random mod 100.
    static int32_t contentOf(uint32_t r, bool lowBet);

    int32_t mState = 0;
    int32_t mContent = 0;
    uint16_t mSpare[2] = {};
    int32_t mLastPower = 0;
    cQdModelPtJmpBlockCoin* mpCoin = nullptr;
    cQdUnitPtJmpGauge* mpGauge = nullptr;
    cQdUnitPtJmpGetChanceCoin* mpChanceCoin = nullptr;
    uint8_t mSolid = 1;

private:
    void bump(bool counted);
    void breakUp(bool counted);
};

class cQdModelPtJmpChance : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpChance, cQdModelPtJmpBlockBase)
public:
    cQdModelPtJmpChance() = default;
    explicit cQdModelPtJmpChance(int32_t station) : cQdModelPtJmpBlockBase(station) {}
    void start() override;
    void move() override;
    void kill() override;
    void hit(int32_t power) override;
    void updateCollision() override;
    // Coin value by r = random mod 100.
    static uint16_t valueOf(uint32_t r, bool lowBet);

    int32_t mState = 0;
    uint16_t mValue = 1;
    int32_t mLastPower = 0;
    cQdUnitPtJmpGetChanceCoin* mpChanceCoin = nullptr;
    cQdModelPtJmpBlockCoin* mpCoin = nullptr;
};

class cQdModelPtJmpHatena : public cQdModelPtJmpBlockBase {
    KX_DECLARE_CLASS(cQdModelPtJmpHatena, cQdModelPtJmpBlockBase)
public:
    enum Content : int32_t { NONE = 0, COIN = 1, HELD_RING = 2, KEY_0 = 3, KEY_1 = 4, HELD_CONVEYOR = 5, ATTACK = 6, COIN_2 = 7 };
    cQdModelPtJmpHatena() = default;
    explicit cQdModelPtJmpHatena(int32_t station) : cQdModelPtJmpBlockBase(station) {}
    void start() override;
    void move() override;
    void kill() override;
    void hit(int32_t power) override;
    void updateCollision() override;
    // Content of a ring block by r mod 1000, of a conveyor block by its code and r mod 600.
    static int32_t ringContentOf(uint32_t r, bool lowBet);
    static int32_t conveyorContentOf(int32_t code, uint32_t r, bool lowBet);

    int32_t mState = 0;
    int32_t mContent = 0;
    uint8_t mOnConveyor = 1;
    int32_t mUsedState = 0;
    int32_t mConveyorCode = 0;
    uint8_t mCooling = 0;
    float mCoolTime = 0.0f;
    cQdModelPtJmpBlockCoin* mpCoin = nullptr;
    cQdModelPtJmpBlockKey* mpKey = nullptr;
    cQdUnitPtJmpGetChanceCoin* mpChanceCoin = nullptr;

private:
    void release(bool counted);
    void attackEffect();
    void count(uint32_t what);
};
