// A station's character of the party jump game. It runs on top of the
// station's turning wheel and jumps at a press of A or B, one medal a jump;
// in the air it bumps blocks from below, lands on block tops, stomps
// enemies and takes coins, keys and items, and changes between the small,
// the big and the propeller form. Its contact callbacks only record what
// they met; sync and the next move act on it, each recorded unit checked
// for life first.
#pragma once
#include "engine/collision/sCollision.h"
#include "game/party/jump/cQdModelPtJmpCharacterBase.h"

#include <cstdint>

class cResource;
class KxGeomAABB;
class KxGeomCapsule;
struct KxHitInfo;
class cQdModelPtJmpBlockBase;
class cQdModelPtJmpCappel;
class cQdModelPtJmpPropCappel;
class cQdModelPtJmpTbutton;
class cQdModelPtJmpChgPropPlayer;
class cQdModelPtJmpEnemy;
class cQdEffectPtJmpCmnEffect;

class cQdModelPtJmpPlayer : public cQdModelPtJmpCharacterBase {
    KX_DECLARE_CLASS(cQdModelPtJmpPlayer, cQdModelPtJmpCharacterBase)
public:
    enum Form : int32_t { SMALL = 0, BIG = 1, PROPELLER = 2 };
    enum Sub : int32_t { GROUND = 0, RISING = 1, FALLING = 2 };
    // Flags of the player's own nodes, set by its callbacks.
    enum : uint32_t { BODY_ENEMY = 2, BODY_ITEM = 8, HEAD_HIT = 16, FEET_STOMP = 1, FEET_WHEEL = 32 };
    static constexpr uint32_t kTouchMax = 8;

    cQdModelPtJmpPlayer() = default;
    explicit cQdModelPtJmpPlayer(int32_t station);
    ~cQdModelPtJmpPlayer() override;

    void start() override;
    void move() override;
    void moveAfter() override;
    void sync() override;
    void kill() override;
    void moveState0() override;
    void moveState1() override;
    void moveState2() override;
    void moveState3() override;
    void moveState4() override;
    void moveState5() override;
    void moveState6() override;
    KxDTI* getParentDTI() override { return &cQdModelPtJmpCharacterBase::DTI; }

    void addYawDegrees(float degrees);
    void setForm(int32_t form);
    bool canJump();
    void startJump(bool spin);
    void bounce(float height);
    // The rim height at the player's x, 2 below it (u clamped to the rim).
    float rimHeight() const;

    int32_t onBodyContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                          uint32_t, int32_t, int32_t, uint32_t);
    int32_t onHeadContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                          uint32_t, int32_t, int32_t, uint32_t);
    int32_t onFeetContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                          uint32_t, int32_t, int32_t, uint32_t);

    cResource* mpForm[9] = {};
    cQdModelPtJmpBlockBase* mpHitBlock = nullptr;
    cQdModelPtJmpBlockBase* mpHitQuestion = nullptr;
    cQdModelPtJmpBlockBase* mpHitArrow = nullptr;
    cQdModelPtJmpCappel* mpMushroom = nullptr;
    cQdModelPtJmpPropCappel* mpPropMushroom = nullptr;
    cQdModelPtJmpTbutton* mpSwitch = nullptr;
    cQdModelPtJmpChgPropPlayer* mpChangeOverlay = nullptr;
    cQdEffectPtJmpCmnEffect* mpItemFx[2] = {};
    KxGeomCapsule* mpBodyCap = nullptr;
    KxGeomCapsule* mpHeadCap = nullptr;
    KxGeomCapsule* mpFeetCap = nullptr;
    KxGeomAABB* mpStompBox = nullptr;
    sCollision::Node* mpBody = nullptr;
    sCollision::Node* mpHead = nullptr;
    sCollision::Node* mpFeet = nullptr;
    sCollision::Node* mpStomp = nullptr;
    uint8_t mBulletStomp = 0;
    int32_t mPower = BIG;
    int32_t mLoadedForm = SMALL;
    uint8_t mPropGained = 0;
    uint8_t mButtonHeld = 0, mButtonReleased = 0;
    float mHoldTime = 0.0f;
    float mHoldLimit = 6.0f;
    uint8_t mAirborne = 0;
    uint8_t mPressedOnBlock = 0;
    float mJumpHeights[6] = {30.0f, 24.0f, 30.0f, 20.0f, 100.0f, 40.0f};
    float mApexHang = 8.0f;
    uint8_t mRiseStopped = 0;
    uint8_t mReboost = 0;
    uint8_t mBlockTop = 0;
    uint8_t mOnBlock = 0;
    float mFallMotionSpeed = -6.5f;
    float mBlockTopMin = 34.0f;
    float mFeetBack = 4.0f, mFeetFront = 9.0f;
    uint8_t mPushed = 0;
    uint8_t mSpinning = 0;
    float mWhirrTimer = 0.0f;
    float mLowSpinTimer = 0.0f;
    uint8_t mSpinFxEnd = 0, mDescentFxEnd = 0;
    float mPropSpinSpeed = 12.0f;
    float mPropAngle = 0.0f;
    uint8_t mDefeated = 0;
    uint8_t mDefeatLaunched = 0;
    float mEntryAngle = 0.0f;
    float mEntryFactor = 2.0f;
    // Frames in states 1, 2, 4, 5, 6; read in whole frames.
    float mStateTimer = 0.0f;
    int32_t mJumpMotion = 10;
    float mJumpHeight = 0.0f;
    float mGravity = 0.65f;
    vector3 mVel = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mSub = GROUND;
    float mSpinRateBase = 4.0f;
    float mSpinRateDecay = 6.5f;
    vector3 mYawSpin = {0.0f, 0.0f, 0.0f, 0.0f};
    float mSlowFall = -1.5f;
    float mDescentSpin = 10.0f;
    uint8_t mGotMushroom = 0, mGotProp = 0;
    uint8_t mSwitchOut = 0, mSwitchNear = 0;
    uint8_t mFoot1 = 0, mFoot2 = 0;
    vector3 mScaleKeys[5] = {{1.4f, 0.74f, 0.74f, 0.0f}, {1.4f, 0.64f, 0.64f, 0.0f}, {1.4f, 0.9f, 0.9f, 0.0f},
                             {1.4f, 0.76f, 0.76f, 0.0f}, {1.4f, 0.94f, 0.94f, 0.0f}};
    float mChangeYaw = 74.0f;
    int32_t mLampsWanted = 0, mLampsShown = 0;

    // What the callbacks met this pass, kept per node (each node's
    // callbacks may run on their own job thread).
    vector3 mDeltaBody = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mDeltaHead = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mDeltaFeet = {0.0f, 0.0f, 0.0f, 0.0f};
    cQdModelPtJmpBlockBase* mpTouched[kTouchMax] = {};
    uint32_t mTouchedNum = 0;
    cQdModelPtJmpEnemy* mpStomped = nullptr;
    cQdModelPtJmpTbutton* mpPressed = nullptr;
    uint8_t mItemTaken = 0;
    uint8_t mHeadNew = 0;   // bits: block, question block, arrow met this pass

private:
    void beginEntry(float factor);
    void readJumpInput();
    void snapToWheel();
    void updateReactions();
    void updateNodes();
    void spinPropeller();
    void footsteps();
    void moveGround(bool damaged);
    void moveRise();
    void moveFall();
    bool land(bool fromFall);
    void startFall();
    void stopRise();
    void applyStop();
    void onBlockHit();
    void onQuestionBlockHit();
    void onArrowHit();
    void spawnMushroom();
    void spawnItemEffects();
    void takeRecordedHits();
    bool growStep();
    bool shrinkStep();
    bool gainPropellerStep();
    bool losePropellerStep();
    void setScaleKey(int32_t k);
    void showYaw();
    void setVisible(bool on) { mTransparency = on ? 1.0f : 0.0f; }
    void setMotionSpeed(float s);
    int32_t timer() const { return int32_t(int16_t(int32_t(mStateTimer))); }
    bool frozenStage() const;
    bool pressedThisFrame(bool release) const;
    bool phaseOpen() const;
    void releaseAll();
};
