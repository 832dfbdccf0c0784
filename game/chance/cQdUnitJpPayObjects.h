// The JP pay-out's units on one station's screen: the character the
// player walks, the boxes and red coins standing in the seven lanes, the
// shower coins, the key, the fireworks and the rules pop-up. Touchable
// units arm a sphere at their touch point each frame, which the character's
// capsule touches in the collision system's contact pass; lane objects and shower coins hand their medals to the station's
// pay-out sub-area, and every unit stands still while the station is
// play-blocked. Each unit times its steps by frame clocks of its motions'
// lengths; its models and windows (QdJpPayLook) show what the clocks play.
#pragma once
#include "engine/app/cUnit.h"
#include "game/chance/QdJpPayLook.h"
#include "game/chance/QdJpPayTouch.h"

#include <cstdint>

class cQdUnitSubAreaJpPay;

// A motion or GUI animation as far as the units read it: its frame and
// whether it has ended.
struct QdJpPayClock {
    float frame = 0.0f;
    float length = 0.0f;
    float speed = 1.0f;
    uint8_t loop = 0;
    uint8_t playing = 0;
    int32_t number = -1;

    void play(int32_t no, float frames, bool repeat);
    void advance(float delta);
    bool ended() const { return !playing || (!loop && frame >= length); }
    // A frame threshold of the motion, reached also once the motion has
    // ended (a shorter motion never shows that frame).
    bool reached(float f) const { return number >= 0 && (frame >= f || ended()); }
};

// A station's character: its model, sequence settings and motion list.
struct QdStationCharacter {
    const char* model;
    const char* sequence;
    const char* motions;
};
const QdStationCharacter& stationCharacter(int32_t station);

class cQdModelJpPayPlayer : public cUnit {
    KX_DECLARE_CLASS(cQdModelJpPayPlayer, cUnit)
public:
    static constexpr float kWalk = 3.0f;
    static constexpr float kLimit = 165.0f;
    static constexpr float kYaw = 1.0821042f;
    static constexpr float kEndingFrames = 60.0f;

    cQdModelJpPayPlayer() = default;
    explicit cQdModelJpPayPlayer(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    uint32_t mState = 0;
    uint32_t mIdleMotion = 2;
    uint8_t mLocked = 1;
    uint32_t mFacing = 1;
    uint8_t mIntroStart = 0;
    uint8_t mIntroDone = 0;
    uint8_t mEndingStart = 0;
    uint8_t mEndingDone = 0;
    float mX = 0.0f, mY = 0.0f, mZ = 500.0f;
    float mYaw = kYaw;
    float mCapsuleHeight = 25.0f;
    float mCapsuleRadius = 6.0f;
    uint32_t mStepSounds = 0;
    QdJpPayClock mMotion;
    QdJpPayLook mLook;
    QdJpPayTouchCapsule mCapsule;
};

class cQdUnitJpPayObjectBase : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpPayObjectBase, cUnit)
public:
    enum : uint32_t { TYPE_BOX = 0, TYPE_COIN = 2 };
    static constexpr float kLaneX[7] = {-150.0f, -100.0f, -50.0f, 0.0f, 50.0f, 100.0f, 150.0f};
    static constexpr float kLaneZ = 300.0f;

    cQdUnitJpPayObjectBase() = default;
    cQdUnitJpPayObjectBase(int32_t station, uint32_t type, uint32_t lane)
        : mStation(station), mType(type), mLane(lane < 7 ? lane : 0) {}

    uint32_t mStation = 0;
    uint32_t mType = TYPE_BOX;
    uint32_t mLane = 0;
    uint8_t mFinished = 0;
    uint8_t mTouched = 0;
    uint32_t mState = 0;
    QdJpPayTouchSphere mTouch;

protected:
    cQdUnitSubAreaJpPay* payArea() const;
    bool blocked() const;
    float seconds() const;
    // The touch point lies at the lane's depth plus 202, by the character.
    void armTouch(float radius);
};

class cQdUnitJpPayObjectCoin : public cQdUnitJpPayObjectBase {
    KX_DECLARE_CLASS(cQdUnitJpPayObjectCoin, cQdUnitJpPayObjectBase)
public:
    static constexpr float kAppearFrames = 20.0f;
    static constexpr float kHitFrames = 20.0f;

    cQdUnitJpPayObjectCoin() = default;
    cQdUnitJpPayObjectCoin(int32_t station, uint32_t lane, bool red)
        : cQdUnitJpPayObjectBase(station, TYPE_COIN, lane), mRed(red ? 1 : 0) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    uint32_t mRed = 0;
    uint8_t mCountPending = 0;
    float mTimer = 0.0f;
    float mBlinkTimer = 0.0f;
    float mBlinkInterval = 0.1f;
    float mWait = 0.0f;
    float mBlinkDuration = 2.0f;
    float mRadius = 7.0f;
    uint8_t mShown = 0;
    QdJpPayClock mMotion;
    QdJpPayClock mHitGui;
    int32_t mSound = -1;
    QdJpPayLook mLook;
    QdJpPayWindow mHit;

private:
    void show();
};

class cQdUnitJpPayObjectTBox : public cQdUnitJpPayObjectBase {
    KX_DECLARE_CLASS(cQdUnitJpPayObjectTBox, cQdUnitJpPayObjectBase)
public:
    static constexpr float kDropFrames = 30.0f;
    static constexpr float kOpenFrames = 45.0f;
    static constexpr float kMedalFrames = 40.0f;
    static constexpr float kGuiFrames = 30.0f;

    cQdUnitJpPayObjectTBox() = default;
    cQdUnitJpPayObjectTBox(int32_t station, uint32_t lane, uint32_t medals)
        : cQdUnitJpPayObjectBase(station, TYPE_BOX, lane), mMedals(medals) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    float mTimer = 0.0f;
    float mOpenDelay = 2.0f;
    uint8_t mCountPending = 0;
    uint32_t mMedals = 0;
    float mRadius = 13.0f;
    uint8_t mShown = 0;
    // The box's drop and opening, the medals' rise and the count GUI.
    QdJpPayClock mBoxMotion;
    QdJpPayClock mMedalMotion;
    QdJpPayClock mGui;
    float mOpenLength = kOpenFrames;
    QdJpPayLook mBoxLook;
    QdJpPayLook mMedalLook;
    QdJpPayWindow mCount;

private:
    void show();
};

class cQdModelJpPayCoin : public cUnit {
    KX_DECLARE_CLASS(cQdModelJpPayCoin, cUnit)
public:
    static constexpr float kFloor = 7.0f;
    static constexpr float kWall = 165.0f;

    cQdModelJpPayCoin() = default;
    cQdModelJpPayCoin(int32_t station, float x, float y, uint32_t direction)
        : mStation(station), mX(x), mY(y), mDirection(direction & 1) {}
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    int32_t mStation = 0;
    float mX = 0.0f, mY = 0.0f, mZ = 420.0f;
    float mVx = 0.0f, mVy = 0.0f;
    uint32_t mDirection = 0;
    uint32_t mState = 0;
    float mSpin = 0.0f;
    float mLifetime = 0.0f;
    float mTimer = 0.0f;
    float mRadius = 7.0f;
    uint8_t mCollected = 0;
    uint8_t mCounted = 0;
    uint8_t mShown = 1;
    QdJpPayLook mLook;
    QdJpPayTouchSphere mTouch;

private:
    void walls();
};

class cQdModelJpPayKey : public cUnit {
    KX_DECLARE_CLASS(cQdModelJpPayKey, cUnit)
public:
    cQdModelJpPayKey() = default;
    cQdModelJpPayKey(int32_t station, uint32_t kind) : mStation(station), mKind(kind & 1) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    uint32_t mKind = 0;
    uint32_t mState = 0;
    uint8_t mDone = 0;
    uint8_t mTouched = 0;
    float mTimer = 0.0f;
    float mBlinkTimer = 0.0f;
    float mRadius = 15.0f;
    float mX = 0.0f, mY = 100.0f, mZ = 450.0f;
    uint8_t mShown = 0;
    int32_t mSound = -1;
    QdJpPayLook mLook;
    QdJpPayTouchSphere mTouch;
};

// The fireworks' launch clock, shared with the happy show's: state 1
// starts at place 0, state 2 picks a kind (0-5) and a wait of 10 to 24
// frames, state 3 waits and moves to the next of twenty places. The kind
// in the frame one goes up, else -1.
int32_t stepFireworks(uint32_t& state, float& timer, float& wait, int16_t& index, float delta);

class cQdUnitJpPayFireworks : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpPayFireworks, cUnit)
public:
    static const char* const kEffects[6];
    static constexpr float kSpots[20][2] = {
        {-8, 146},  {98, 138},   {-68, 126}, {10, 130},  {96, 126}, {-80, 150}, {20, 136},
        {-108, 130}, {4, 138},   {100, 132}, {-32, 144}, {-102, 132}, {0, 128}, {88, 146},
        {10, 130},  {-110, 134}, {-16, 142}, {36, 138},  {-48, 128}, {96, 152}};

    cQdUnitJpPayFireworks() = default;
    explicit cQdUnitJpPayFireworks(int32_t station) : mStation(station) {}
    void move() override;

    int32_t mStation = 0;
    uint32_t mState = 0;
    float mTimer = 0.0f;
    float mWait = 0.0f;
    int16_t mIndex = 0;
    uint32_t mLaunched = 0;
    int32_t mLastEffect = -1;
};

class cQdGuiJpPayInstruction : public cUnit {
    KX_DECLARE_CLASS(cQdGuiJpPayInstruction, cUnit)
public:
    static constexpr float kBeginFrames = 15.0f;
    static constexpr float kEndFrames = 15.0f;

    cQdGuiJpPayInstruction() = default;
    explicit cQdGuiJpPayInstruction(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    uint32_t mState = 0;
    uint8_t mDone = 0;
    float mTimer = 0.0f;
    QdJpPayClock mAnim;
    QdJpPayWindow mWindow;
};
