// The balloon chance game's scene units: the balloons that drift and pop,
// the cannon with its barrel, gear and guide, the character that climbs in,
// turns it and flies, and the manager that lays the balloons out and counts
// the popped ones. Motion is per frame at the nominal 30 frames a second.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/QdBalloonRules.h"
#include "game/chance/cQdUnitChanceSpeedUnits.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomSphere;
class cQdUnitSubAreaBase;

// The station's collision channel (1, 4, 16, 64) and its view bits.
uint32_t balloonChannel(int32_t station);

// Lives through three steps: drifting, hit, popped. A popped balloon stays in the manager's slot,
// hidden, until the manager clears it.
class cQdUnitChanceBalloonObjectBalloon : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceBalloonObjectBalloon, cUnit)
public:
    // Written to the node's user value by both sides of a contact, so the balloon and the
    // character share this one bit.
    static constexpr uint32_t kTouched = 0x20;
    static constexpr float kRadius = 25.0f;

    cQdUnitChanceBalloonObjectBalloon() = default;
    cQdUnitChanceBalloonObjectBalloon(int32_t station, uint32_t value, uint32_t column, uint32_t flag);
    ~cQdUnitChanceBalloonObjectBalloon() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;

    void moveHorizontal(float dx);
    void updateCollision();
    void spawnHitEffect();
    void showValueLabel();
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit, uint32_t,
                      uint32_t, int32_t, int32_t, uint32_t);

    int32_t mStation = 0;
    // mPopped means the pop has been shown; mHit below comes first and is what the manager counts.
    uint32_t mPopped = 0, mValue = 1, mColumn = 0, mFlag = 0;
    float mDriftSpeed = -chballoon::kDriftSpeed;
    // mCounted belongs to the manager and prevents a second tally of the same balloon.
    uint8_t mHit = 0, mCounted = 0;
    vector4 mPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mLabelPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    cUnitModelEx* mpModel = nullptr;
    cUnitGuiEx* mpLabel = nullptr;
    // Limits for the balloon's centre. The manager narrows them for balloons that share a column.
    float mLeft = -230.0f, mRight = 230.0f;
    KxGeomSphere* mpSphere = nullptr;
    sCollision::Node* mpNode = nullptr;
};

// Carries out what the character asks for: it is given an angle and a fire request and never reads
// input itself.
class cQdUnitChanceBalloonObjectCannon : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceBalloonObjectCannon, cUnit)
public:
    // Serves both as the pivot that carries barrel, gear and guide and as the point where the
    // character leaves.
    static constexpr int32_t kMuzzleJoint = 100;

    cQdUnitChanceBalloonObjectCannon() = default;
    explicit cQdUnitChanceBalloonObjectCannon(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;

    vector4 getMuzzlePosition();
    void setAngle(float a);
    void resetParts(bool active);
    void playMotionSet(uint32_t state);
    void spawnReadyEffect();
    void spawnFireEffect();

    int32_t mStation = 0;
    uint32_t mState = 0;   // 0 ready, 2 fired
    float mAngle = 0.0f;
    uint8_t mFireRequest = 0;
    vector4 mBasePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mMuzzlePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    cUnitModelEx* mpBarrel = nullptr;
    cUnitModelEx* mpGear = nullptr;
    cUnitModelEx* mpGuide = nullptr;
    uint8_t mStarted = 0;
};

// Owns the cannon and drives the whole turn from the entry to the end of the flight. It reads the
// control panel directly, but only as far as mInputFlags allows.
class cQdModelChanceBalloonPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelChanceBalloonPlayer, cUnitModelEx)
public:
    enum State : uint32_t { WAIT = 0, ENTRY = 1, IN_CANNON = 2, RAISE = 3, AIM = 4, FLIGHT = 5, DONE = 7 };
    static constexpr float kFrameRate = 30.0f;

    cQdModelChanceBalloonPlayer() = default;
    explicit cQdModelChanceBalloonPlayer(int32_t station) : mStation(station) {}
    ~cQdModelChanceBalloonPlayer() override;
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t value, uint32_t previous) override;

    void setBasePosition(const vector3& p);
    void updateSweep();
    void updateTrail();
    void stopTurnSound();
    int32_t onSwept(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit, uint32_t,
                    uint32_t, int32_t, int32_t, uint32_t);

    int32_t mStation = 0;
    uint32_t mState = WAIT;
    uint32_t mMotionNo = 0;
    // mPaused, mStart and mTimeUp are only read by this class, so its user sets them. mAimReady,
    // mFlightOver and mTimeUpDone are the answers it gives back.
    uint8_t mPaused = 0, mStart = 0, mAimReady = 0, mFlightOver = 0, mTimeUp = 0, mTimeUpDone = 0;
    // Bit 1 allows turning and bit 2 allows firing; with 0 the cannon stays as it is.
    uint32_t mInputFlags = 0;
    vector4 mBasePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    // Units per second, so a frame covers 33.3.
    float mFlightSpeed = 1000.0f;
    // Radians per second, equal to 60 degrees.
    float mTurnSpeed = 1.0471975f;
    float mAim = 0.0f;
    // The upper limit is 63 degrees; 0 is upright.
    float mMaxAngle = 1.0995574f, mMinAngle = 0.0f;
    cQdUnitChanceBalloonObjectCannon* mpCannon = nullptr;
    uint8_t mTurnSoundOn = 0;
    // One bit for each trail puff already spawned.
    uint32_t mPuffBits = 0;
    float mDistance = 0.0f;
    KxGeomCapsule* mpCapsule = nullptr;
    // The lookahead lengthens the sweep beyond one frame's step, and the radius is that of the
    // capsule.
    float mLookahead = 30.0f, mRadius = 15.0f;
    sCollision::Node* mpNode = nullptr;
    uint8_t mReady = 0;
    float mTimer = 0.0f;
    // Advances one frame per move() and decides when the entry motion is over.
    QdChanceMotion mMotion;

private:
    void playNo(uint32_t no, float interpolation);
    void followAngle();
};

// Lays out and counts, but does not move the balloons frame by frame; they do that in their own
// move().
class cQdUnitChanceBalloonBalloonManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceBalloonBalloonManager, cUnit)
public:
    cQdUnitChanceBalloonBalloonManager() = default;
    explicit cQdUnitChanceBalloonBalloonManager(int32_t station) : mStation(station) {}
    void move() override { tallyHits(); }
    void kill() override;

    // The final layout (a draw only with the flag and a generator).
    chballoon::Layout selectPattern(bool draw, KxRandom* random = nullptr);
    void placeColumns();
    void spawnBalloons();
    void clearBalloons();
    void advanceBalloons(float seconds);
    void tallyHits();

    int32_t mStation = 0;
    uint32_t mTilt = 0, mPattern = 1;
    // mAlternate sends odd columns the opposite way. mSwap is a request that selectPattern()
    // clears.
    uint8_t mAlternate = 0, mSwap = 0;
    uint32_t mState = 0;
    uint32_t mMedals = 0;
    uint8_t mActive = 0;
    float mDriftSpeed = chballoon::kDriftSpeed;
    // Indexed by balloon value, so mPopped[3] is the number of three-medal balloons hit.
    uint32_t mPopped[10] = {};
    vector3 mBasePoint = {0.0f, 0.0f, 0.0f, 0.0f};
    float mColumnX[chballoon::kColumns] = {};
    // A slot is null when the pattern has no balloon there or when adding it failed.
    cQdUnitChanceBalloonObjectBalloon* mpBalloons[chballoon::kColumns][chballoon::kPerColumn] = {};
};
