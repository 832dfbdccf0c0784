// The fire plant: it waits hidden in one of the two pipes until the
// Pelkwit's stage comes near, rises, watches the player (raising its head
// toward a high one), spits one fire shot and sinks back, leaving unpaid.
// A fireball while it shows defeats it and pays its medals. One
// appearance only.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class KxGeomSphere;
class cQdModelPtStgPlayer;
class cQdModelPtStgPelkwit;

class cQdModelPtStgVellu : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgVellu, cQdModelPtStgEnemy)
public:
    enum Phase : int32_t { RISING = 0, AIM_BEGINS = 1, WATCHING = 2, FIRING = 3, FIRED = 4, SINKING = 5, HIDDEN = 6 };
    // Joints: the capsule runs from the stem to the head, the fire leaves the mouth.
    static constexpr uint32_t kStemJoint = 3, kMouthJoint = 6, kHeadJoint = 8;
    cQdModelPtStgVellu() = default;
    cQdModelPtStgVellu(int32_t station, int32_t direction);
    ~cQdModelPtStgVellu() override;
    void start() override;
    void move() override;
    void sync() override;
    void draw(cDraw* context) override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void moveState0() override;
    void moveState1() override;
    void moveState5() override;
    void moveState4() override;
    void moveState7() override;
    void updateCollision() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }
    // The plant mark of its own pipe and of the other one.
    uint32_t ownMark() const;
    uint32_t otherMark() const;

    cQdModelPtStgPlayer* mPlayer = nullptr;
    cQdModelPtStgPelkwit* mPelkwit = nullptr;
    float m_fCollisionRadius = 6.0f;
    KxGeomCapsule* mCapsule = nullptr;
    int32_t mPhase = HIDDEN;
    uint8_t mReady = 0;
    uint8_t mSoundPlayed = 0;
    uint8_t mLookingUp = 0;
    int32_t mLookStep = 0;
    float mFacingYaw = 70.0f;
    float mAimTimer = 0.0f;
    float mMotionSpeed = 1.0f;
    int32_t mMedalValue = 0;
    cQdUnitPtStgGetItem* mGetItem = nullptr;

private:
    void play(uint32_t no);
    void fire();
};

// The plant's one shot: it flies sideways and up until the player's body
// touches it (a burst) or its 192 frames are over. The player's fireballs
// pass through it.
class cQdModelPtStgVelluFire : public uEffect {
    KX_DECLARE_CLASS(cQdModelPtStgVelluFire, uEffect)
public:
    enum State : int32_t { FLYING = 2, HIT = 3, ENDING = 4 };
    cQdModelPtStgVelluFire() = default;
    explicit cQdModelPtStgVelluFire(int32_t station);
    ~cQdModelPtStgVelluFire() override;
    // A shot of the station at the place; null without storage.
    static cQdModelPtStgVelluFire* create(int32_t station, const vector3& at);
    void start() override;
    void move() override;
    void moveAfter() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }
    virtual void moveHit();
    virtual void moveFly();
    virtual void moveEnd();

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    int32_t mState = 0;
    float mAge = 0.0f;
    int32_t mLifetime = 192;
    vector3 mFlightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mPrevFlightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mHitPlayer = 0;
    int32_t mLeftward = 0;
    int32_t mShallow = 0;
    float mVelocity[2] = {1.2f, 0.6f};
    float mRadius = 7.2f;
    KxGeomSphere* mSphere = nullptr;
    sCollision::Node* mNode = nullptr;
    uint8_t mRegister = 0;   // the node goes into this frame's pass
};
