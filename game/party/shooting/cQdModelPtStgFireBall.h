// The player's fireball: it flies sideways, drops to the floor below and
// bounces along it in arcs of fixed height, is pushed out of what it
// touches and ends on its first enemy (one point of damage), after its 24
// frames, or with the game. It leaves an afterimage every second frame
// and a burst where it hits.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"

#include <cstdint>

class KxGeomSphere;
struct KxHitInfo;
class cQdUnitSubAreaPtStg;
class cQdModelPtStgPlayer;
class cQdModelPtStgEnemy;

class cQdModelPtStgFireBall : public uEffect {
    KX_DECLARE_CLASS(cQdModelPtStgFireBall, uEffect)
public:
    enum State : int32_t { FLYING = 2, HIT = 3, ENDING = 4 };
    cQdModelPtStgFireBall() = default;
    explicit cQdModelPtStgFireBall(int32_t station);
    ~cQdModelPtStgFireBall() override;
    // A ball of the owner at the place with its launch offset; null without storage.
    static cQdModelPtStgFireBall* create(int32_t station, cQdModelPtStgPlayer* owner, const vector3& at,
                                         const vector3& offset);
    void start() override;
    void move() override;
    void moveAfter() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }
    virtual void moveHit();
    virtual void moveFly();
    virtual void moveEnd();
    int32_t onContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                      uint32_t, int32_t, int32_t, uint32_t);
    bool checkFloorLanding();
    float getRecoilX() const { return mSpeedX > 0.0f ? mRadius * 0.7142857f : mRadius * -0.7142857f; }

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    cQdModelPtStgPlayer* mOwner = nullptr;
    int32_t mState = FLYING;
    float mArcTime = 0.0f;
    float mAge = 0.0f;
    int32_t mLifetime = 24;
    int32_t mBounceCount = 0;
    int32_t mFrameCount = 0;
    uint8_t mBounced = 0;
    uint8_t mHit = 0;
    int32_t mSideContacts = 0;
    uint8_t mFirstDrop = 1;
    uint8_t mAboveLowerFloors = 0;
    uint8_t mAboveUpperFloors = 0;
    float mSpeedX = 0.0f;
    float mFirstDropSpeedScale = 0.0f;
    float mArcTimeStep = 0.0f;
    float mFirstDropFallSpeed = 0.0f;
    float mArcA = 0.0f;
    float mArcB = 0.0f;
    vector3 mFlightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mDrawPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mPrevDrawPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRadius = 0.0f;
    vector3 mPushOut = {0.0f, 0.0f, 0.0f, 0.0f};
    KxGeomSphere* mSphere = nullptr;
    sCollision::Node* mNode = nullptr;
    vector3 mLastTrailPos = {0.0f, 0.0f, 0.0f, 0.0f};
    cQdModelPtStgEnemy* mHitTarget = nullptr;

private:
    void requestContacts();
    bool spawnHitBurst();
};

class cQdModelPtStgFireBallAfterimage : public uEffect {
    KX_DECLARE_CLASS(cQdModelPtStgFireBallAfterimage, uEffect)
public:
    cQdModelPtStgFireBallAfterimage() = default;
    explicit cQdModelPtStgFireBallAfterimage(int32_t station);
    // An afterimage of the list at the place, owned by the sub-area on line 14.
    static cQdModelPtStgFireBallAfterimage* spawn(int32_t station, const char* path, const vector3& at);
    void move() override;
    virtual KxDTI* getParentDTI() { return &uEffect::DTI; }

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
};
