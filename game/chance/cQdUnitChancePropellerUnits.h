// The moving pieces of the propeller chance game on one station: the
// character that steps between six lanes and takes one propeller jump,
// the hanging coins, the POW block, the cloud puffs, the six lane arrows
// with their manager and the pick-up prompt. The sub-area and its managers
// drive them through plain request flags and read their state flags.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomSphere;
class KxPropertyList;
class cQdUnitSubAreaBase;
class cQdUnitChancePropellerArrowManager;
struct KxHitInfo;

namespace chpropunits {
// A single bit (bit 5), so it can be set or cleared in a node's user value without disturbing the
// other bits.
constexpr uint32_t kTouched = 32;
// Stations 0-3: channel bits 1, 4, 16, 64.
uint32_t channel(int32_t station);
} // namespace chpropunits

class cQdUnitChancePropellerPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChancePropellerPlayer, cUnitModelEx)
public:
    // An angle in radians, equal to 62 degrees: 62 * pi / 180 = 1.0821.
    static constexpr float kFacing = 1.0821042f;
    // Static, so one pair of values is shared by the players of all stations; mJumpSpeed and
    // mGravity below are separate for each player.
    static float sJumpSpeed, sGravity;

    cQdUnitChancePropellerPlayer() = default;
    cQdUnitChancePropellerPlayer(int32_t station, cQdUnitSubAreaBase* owner);
    ~cQdUnitChancePropellerPlayer() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    // The nine parameters have to keep the shape of sCollision::ContactFn. The speed units hand
    // their handlers over through a static_cast to that type, and a changed parameter list would
    // no longer convert. The same holds for the onTouched handlers below.
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    // The lane is an index into the six entries of mLanePos, so the valid values are 0 to 5. It is
    // unsigned: a negative number passed in turns into a very large one.
    void setLane(uint32_t lane, float x, float y, float z);
    bool facingRight() const { return mFacingRight != 0; }

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mState = 0;
    uint32_t mMotionNo = 70;
    uint8_t mPaused = 0;
    uint32_t mInputFlags = 0;   // bit 0 lateral, bit 1 jump
    float mJumpSpeed = 276.0f, mGravity = 305.0f;
    // Raw pointers, so nothing frees them automatically. A collision node refers to its shape,
    // which is why the speed units delete the node first and the shape second; keep that order
    // here too.
    KxGeomCapsule* mpCapsule = nullptr;
    sCollision::Node* mpNode = nullptr;
    float mCapsuleHeight = 20.0f, mCapsuleRadius = 12.0f, mTrailHeight = 41.0f;
    uint8_t mTouchedLast = 0;
    float mHoldTime = 0.0f;
    // Both start at the same lane, so a new player has no step outstanding. Lanes count from 0,
    // which makes 2 the third of the six.
    uint32_t mLane = 2, mTargetLane = 2;
    // Bytes used as flags; with all of them at 0 a new player has nothing requested.
    uint8_t mStart = 0, mTimeOut = 0, mPow = 0, mEnd = 0, mJoy = 0;
    // The range is 240 wide and centred on x = -180. The coins' range has the same centre but
    // reaches 5 units further on both sides.
    float mMinX = -300.0f, mMaxX = -60.0f;
    float mPropSpin = 3.14159265f, mPropAngle = 0.0f, mBodySpin = 0.0f, mBodyAngle = 0.0f;
    uint8_t mFacingRight = 1;
    // The position in the array gives the meaning, so the three slots must not be reordered. A
    // null slot holds no effect.
    uEffect* mpEffects[3] = {};   // rising trail, peak trail, spin-down
    cQdUnitChancePropellerArrowManager* mpArrows = nullptr;
    // Entries start as zeros, so a lane that has not been given a position lies at the origin.
    vector3 mLanePos[6] = {};
    uint32_t mStepBits = 0;
    // Keeps its own clock beside the model's motion, so the timing still runs out when the model
    // cannot play the requested number.
    QdChanceMotion mMotion;

private:
    void play(uint32_t no, float inter);
    void stand();
    void face(bool right);
    void startEffect(int32_t slot, const char* list, int32_t se);
    void stopEffects();
    void walkLanes();
    void arrive();
};

class cQdUnitChancePropellerObjectCoin : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChancePropellerObjectCoin, cUnitModelEx)
public:
    cQdUnitChancePropellerObjectCoin() = default;
    cQdUnitChancePropellerObjectCoin(int32_t station, cQdUnitSubAreaBase* owner, float x, float y, float z);
    ~cQdUnitChancePropellerObjectCoin() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    // One fall step: true when it bounced on the ground.
    bool fallStep(float seconds);

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mState = 0, mStatus = 0;
    uint8_t mPaused = 0;
    // Both speeds start at zero, so a new coin has no movement of its own.
    float mVy = 0.0f, mVx = 0.0f;
    uint8_t mDrop = 0, mBlinkStart = 0, mBlinking = 0;
    float mBlinkTime = 0.0f;
    uint8_t mTouched = 0, mCounted = 0, mDone = 0, mEnd = 0;
    uint8_t mVisible = 1;
    // Five units wider at both ends than the player's range of -300 to -60.
    float mMinX = -305.0f, mMaxX = -55.0f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;

private:
    void blink(float seconds);
    void place();
};

class cQdUnitChancePropellerObjectPow : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChancePropellerObjectPow, cUnitModelEx)
public:
    cQdUnitChancePropellerObjectPow() = default;
    cQdUnitChancePropellerObjectPow(int32_t station, cQdUnitSubAreaBase* owner, float x, float y, float z);
    ~cQdUnitChancePropellerObjectPow() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mState = 0, mPlayingHit = 0;
    uint8_t mPaused = 0, mHit = 0, mEnd = 0;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
    QdChanceMotion mMotion;
};

// This one is itself an effect and not a model, yet it carries a sphere and a node like the coin
// and the POW block, so it can take part in collision.
class cQdUnitChancePropellerObjectCloud : public uEffect {
    KX_DECLARE_CLASS(cQdUnitChancePropellerObjectCloud, uEffect)
public:
    cQdUnitChancePropellerObjectCloud() = default;
    cQdUnitChancePropellerObjectCloud(int32_t station, cQdUnitSubAreaBase* owner, uint32_t kind);
    static cQdUnitChancePropellerObjectCloud* create(int32_t station, cQdUnitSubAreaBase* owner, uint32_t kind);
    ~cQdUnitChancePropellerObjectCloud() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mKind = 0, mState = 0;
    uint8_t mPaused = 0, mBurst = 0;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
};

class cQdUnitChancePropellerObjectArrow : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChancePropellerObjectArrow, cUnitGuiEx)
public:
    cQdUnitChancePropellerObjectArrow() = default;
    cQdUnitChancePropellerObjectArrow(int32_t station, float x, float y);
    void start() override;
    void move() override;

    int32_t mStation = 0;
    uint32_t mState = 0;
    uint8_t mPaused = 0, mOn = 0, mHide = 0;
    float mX = 0.0f, mY = 0.0f;
};

// A plain unit with neither a model nor a layout of its own; what shows on screen are the six
// arrow units it points to.
class cQdUnitChancePropellerArrowManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChancePropellerArrowManager, cUnit)
public:
    cQdUnitChancePropellerArrowManager() = default;
    cQdUnitChancePropellerArrowManager(int32_t station, cQdUnitSubAreaBase* owner);
    void start() override;
    void move() override;
    void kill() override;
    void highlight(uint32_t lane);

    int32_t mStation = 0;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mState = 0;
    uint8_t mPaused = 0;
    // Starts at 0 while the player's mLane starts at 2, so the two defaults do not agree by
    // themselves; the lane has to be passed in.
    uint32_t mLane = 0;
    uint8_t mHideRequest = 0, mCreated = 0;
    // One entry for each lane, in step with the player's six mLanePos entries. They start null, so
    // test an entry before using it.
    cQdUnitChancePropellerObjectArrow* mpArrows[6] = {};
};

class cQdUnitChancePropellerObjectInst : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChancePropellerObjectInst, cUnitGuiEx)
public:
    cQdUnitChancePropellerObjectInst() = default;
    explicit cQdUnitChancePropellerObjectInst(int32_t station);
    void start() override;
    void move() override;

    int32_t mStation = 0;
    uint32_t mState = 0;
    // mOff starts at 1, unlike the arrows' flags, which all start at 0.
    uint8_t mPaused = 0, mOff = 1;
};
