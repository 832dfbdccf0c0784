// The bullet enemy: it flies straight across its lane, cannot be shot
// (fireballs clang off it) and falls when it touches the player or a
// blast catches it, paying a gauge point when its draw gave one.
#pragma once
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class cQdEffectPtStgBolterEffect;

class cQdModelPtStgBolter : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgBolter, cQdModelPtStgEnemy)
public:
    cQdModelPtStgBolter() = default;
    cQdModelPtStgBolter(int32_t station, int32_t direction);
    ~cQdModelPtStgBolter() override;
    // The giant's motions and collision sizes, before it starts.
    void makeGiant();
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void moveState1() override;
    void moveState4() override;
    void updateCollision() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }
    int32_t onSensorContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                            uint32_t, int32_t, int32_t, uint32_t);

    int32_t mGiant = 0;
    uint8_t mTouched = 0;
    uint8_t mSoundDelay = 0;
    float mFlightTime = 0.0f;
    uint8_t mSoundPlayed = 0;
    int32_t mFlyMotion = 1;
    int32_t mFallMotion[2] = {4, 5};
    float mSpeed = 1.5f;
    float mMotionSpeed = 1.8f;
    int32_t mBoundLeft = -300, mBoundTop = 300, mBoundRight = 300, mBoundBottom = -64;
    float m_fObjectCollisionRadius = 7.5f;
    float m_fFootObjectCollisionRadius = 3.14f;
    sCollision::Node* mSensorNode = nullptr;
    KxGeomCapsule* mBodyCapsule = nullptr;
    KxGeomCapsule* mSensorCapsule = nullptr;
    float mFallTime = 0.0f;
    float mFallDrop = 0.0f;
    float m_fFootOffsetY = 7.0f;
    float m_fOffsetHeadX = 6.0f;
    float m_fOffsetTailX = 0.0f;
    KxObject* mTouchedObject = nullptr;
    int32_t mMedalValue = -1;
    cQdUnitPtStgGetItem* mGetItem = nullptr;
    cQdEffectPtStgBolterEffect* mSmoke = nullptr;

private:
    bool outOfBounds() const;
    bool countTouch();
    // Put back to its place at the frame's start, in front, falling.
    void startFall();
    bool payOnce();
};
