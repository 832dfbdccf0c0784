// The wizard of the shooting game. It visits one station at a time: it
// appears (or warps in again), warps between the points of the field,
// poses or charges and throws its fire at the player, and leaves, handing
// its visit to another station. Its lives are shared by every station
// (the centre's wizard count); each hit takes one and pays that life's
// medals to the station that scored it, every third plays a hit reaction,
// and the last knocks it out and drops a key in the party game (a final
// medal value in the jackpot modes).
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/effect/unit/uEffect.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"

class KxGeomCapsule;
class cQdModelPtStgPlayer;
class cQdModelPtStgPelkwit;
class cQdModelPtStgKey;
class cQdEffectPtStgMurlaStick;

class cQdModelPtStgMurla : public cQdModelPtStgEnemy {
    KX_DECLARE_CLASS(cQdModelPtStgMurla, cQdModelPtStgEnemy)
public:
    enum Step : int32_t {
        APPEAR = 1, IDLE = 2, DECIDE = 3, WARP_IN = 4, POSE = 5, WARP_OUT_STEP = 5, CHARGE = 7, THROW = 8,
        AFTER_THROW = 9, KNOCK = 12, VANISH = 13, LAST = 14
    };
    static constexpr uint32_t kLives = 9;
    static constexpr uint32_t kNoPoint = 255;
    // Joints: the capsule runs from 23 to 6; the wand tip is 28; the player's aim joint 2.
    static constexpr uint32_t kCapsuleTop = 23, kCapsuleBottom = 6, kWandJoint = 28, kAimJoint = 2;
    static constexpr float kYaw = 70.0f;

    cQdModelPtStgMurla() = default;
    cQdModelPtStgMurla(int32_t station, int32_t direction, uint8_t reentry = 0);
    ~cQdModelPtStgMurla() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void hit(int32_t damage, int32_t knockFlag) override;
    void moveState0() override;
    void moveState1() override;
    void moveState5() override;
    void moveState6() override;
    void moveState7() override;
    void moveState9() override;
    void updateCollision() override;
    bool rewardsShown() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgEnemy::DTI; }

    // Draws a free, usable warp point and goes there; false (no point) after six tries.
    bool pickPoint();
    bool isPointUsable(uint32_t k) const;
    void decideNext();

    uint8_t mReentry = 0;
    cQdModelPtStgPlayer* mPlayer = nullptr;
    cQdModelPtStgPelkwit* mPelkwit = nullptr;
    vector3 mTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    float mPointWeights[6] = {};
    uint32_t mPointTable[6] = {};
    float mFirstChoiceWeights[3] = {0.0f, 20.0f, 80.0f};
    uint32_t mFirstChoiceTable[3] = {};
    float mNextChoiceWeights[3] = {30.0f, 40.0f, 30.0f};
    uint32_t mNextChoiceTable[3] = {};
    float m_fCollisionRadius = 9.0f;
    KxGeomCapsule* mCapsule = nullptr;
    int32_t mStep = 0;
    int32_t mNextAction = POSE;
    uint8_t mDecided = 0;
    float mTimer = 0.0f;
    float mMotionSpeed = 1.0f;
    uint8_t mBlinking = 0;
    int32_t mBlinkTimer = 0;
    float mHomeX = 0.0f;
    uint8_t mCharging = 0;
    uint8_t mWandReleased = 0;
    uint8_t mEffectShown = 0;
    int16_t mPoint = kNoPoint;
    uint8_t mWarpPending = 0;
    int16_t mCastSound = 255;
    uint8_t mHitVoice = 0;
    uint8_t mAppearSound = 0;
    int32_t mViewBits = 0;
    int32_t mMedalValue[kLives] = {};
    cQdUnitPtStgGetItem* mGetItem[kLives] = {};
    cQdModelPtStgKey* mKey = nullptr;
    cQdEffectPtStgMurlaStick* mWand = nullptr;

private:
    void play(uint32_t no, float inter = 2.0f);
    void warpEffect();
    void ownedEffect(const char* path);
    void warpOut();
    void leaveVisit();
    void endBlink();
    void payLife(uint32_t index, int32_t value);
};

// The wizard's fire: it flies at the point the wizard aimed at until it
// meets the player, its 256 frames are over or the game ends. The player
// finds it through its first node; a fireball that meets its second bursts
// harmlessly.
class cQdModelPtStgMurlaFire : public uEffect {
    KX_DECLARE_CLASS(cQdModelPtStgMurlaFire, uEffect)
public:
    enum State : int32_t { FLYING = 2, HIT = 3, ENDING = 4 };
    static constexpr float kSpeed = 1.2f;
    cQdModelPtStgMurlaFire() = default;
    cQdModelPtStgMurlaFire(const vector3& target, int32_t station, int32_t direction);
    ~cQdModelPtStgMurlaFire() override;
    // A fire of the station at the place; null without storage.
    static cQdModelPtStgMurlaFire* create(const vector3& target, int32_t station, int32_t direction, const vector3& at);
    // The velocity toward the target from a place, for the direction.
    static void aim(const vector3& from, const vector3& target, int32_t direction, float* vx, float* vy);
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
    int32_t mDirection = 1;
    int32_t mState = 0;
    float mAge = 0.0f;
    int32_t mLifetime = 256;
    vector3 mFlightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mPrevFlightPos = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mHitPlayer = 0;
    float mVelocity[2] = {};
    float mRadius = 7.2f;
    vector3 mTarget = {0.0f, 0.0f, 0.0f, 0.0f};
    KxGeomCapsule* mCapsule = nullptr;
    sCollision::Node* mNodeA = nullptr;
    sCollision::Node* mNodeB = nullptr;
    uint8_t mRegister = 0;   // the nodes go into this frame's pass
};
