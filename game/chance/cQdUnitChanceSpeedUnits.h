// The scene of the speed chance game on one station's screen: the blocks
// that ride the rail and pay when the character's head hits them, their
// coins, the rail of eighteen pieces, the jumping character, the
// mushroom-folk beside the rail, the floor that tilts under a jump, the
// background and the speech balloon with the hits still needed. Each unit
// takes commands as the chance games' units do: a command is taken only
// while busy is clear, and the unit clears busy when the step is done.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "game/chance/cQdUnitJpPayObjects.h"

#include <cstdint>

class KxGeomAABB;
class KxGeomCapsule;
class cQdUnitSubAreaBase;
class cQdUnitChanceSpeedModelCoin;
class cQdUnitChanceSpeedRail;
class cQdUnitModelReelDokan;
class uLight;
class uScheduler;
struct KxHitInfo;

// A model's motion as the game waits on it: played on the model, timed by
// a clock of the motion's frame count (a default one when the pack lacks
// the motion), so a missing motion still ends.
struct QdChanceMotion {
    QdJpPayClock clock;
    // interFrames: the blend from the motion before.
    void play(uModel* model, int32_t no, float fallbackFrames, float interFrames = 10.0f, float speed = 1.0f);
    // The playing motion's speed, on the model's layer and the clock alike.
    void setSpeed(uModel* model, float speed);
    void advance(float delta) { clock.advance(delta); }
    int32_t number() const { return clock.playing ? clock.number : -1; }
    bool ended() const { return clock.ended(); }
    bool atLast() const { return clock.playing && clock.frame >= clock.length; }
};

// The station's collision channel of the speed game: 1, 4, 16, 64.
uint32_t speedChannel(int32_t station);
// Stations 0 and 2 play the left layout.
inline bool speedLeft(int32_t station) { return station == 0 || station == 2; }

class cQdUnitChanceSpeedModelBlock : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedModelBlock, cUnitModelEx)
public:
    enum State : int32_t { APPEAR = 1, HIT = 2, IDLE = 3, WAIT_COINS = 4 };
    static constexpr uint32_t kTouched = 0x20;
    static constexpr int32_t kMaxCoins = 8;

    cQdUnitChanceSpeedModelBlock() = default;
    cQdUnitChanceSpeedModelBlock(int32_t station, uint32_t item, int32_t type, uint32_t limit);
    // The node goes with the unit's memory: the frame's pass may hold it.
    ~cQdUnitChanceSpeedModelBlock() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void kill() override;

    void placeOnRail(cQdUnitChanceSpeedRail* rail, int32_t point);
    bool setState(int32_t state);
    void onHit(const KxHitInfo& contact);
    void moveAlongRail();
    void setFace(int32_t frame);
    // A coin of this block's pay-out has gone.
    void forgetCoin(cQdUnitChanceSpeedModelCoin* coin);
    bool atEnd() const;
    int32_t onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);

    cQdUnitChanceSpeedRail* mpRail = nullptr;
    cQdUnitChanceSpeedModelCoin* mpLastCoin = nullptr;
    cQdUnitChanceSpeedModelCoin* mpCoins[kMaxCoins] = {};
    int32_t mStation = 0;
    uint32_t mItem = 0;
    int32_t mType = 0;
    uint32_t mLimit = 0;
    int32_t mState = IDLE;
    uint8_t mBusy = 0;
    // The hit accepted and not yet taken by the hit step: it pays once.
    uint8_t mFreshHit = 0;
    int32_t mHitMotion = -1;   // the reaction's motion: 0 final, 2 bump, -1 none
    uint8_t mPaused = 0, mAborted = 0, mKilled = 0;
    float mDelta = 1.0f, mSegmentTime = 0.0f;
    int32_t mFace = 0;
    uint8_t mCollisionOn = 1;
    uint8_t mHitFlag = 0;
    uint32_t mMedals = 0;
    uint32_t mPaid = 0;   // medals this block has credited
    float mSpeed = 0.0f;
    vector4 mRailPos = {};
    int32_t mRailPoint = 0;
    KxGeomAABB* mpBox = nullptr;
    sCollision::Node* mpNode = nullptr;
    vector4 mContactPos = {}, mContactNormal = {};
    float mContactDepth = 0.0f;
    QdChanceMotion mMotion;

private:
    void stepAppear();
    void stepHit();
    void stepIdle();
    void stepWaitCoins();
    void updateCollision();
    void awardMedals(uint32_t n);
    void spawnBreakEffect();
    void showFaceParts(bool face);
};

class cQdUnitChanceSpeedModelCoin : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedModelCoin, cUnitModelEx)
public:
    cQdUnitChanceSpeedModelCoin() = default;
    cQdUnitChanceSpeedModelCoin(int32_t station, cQdUnitChanceSpeedModelBlock* block, int32_t delay);
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    cQdUnitChanceSpeedModelBlock* mpBlock = nullptr;
    int32_t mDelay = 0;
    int32_t mCommand = 1;
    uint8_t mBusy = 1;
    float mDelta = 1.0f, mDelayTime = 0.0f;
    vector4 mStartPos = {};
    QdChanceMotion mMotion;

private:
    void stepPop();
};

class cQdUnitChanceSpeedModelNpc : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedModelNpc, cUnitModelEx)
public:
    cQdUnitChanceSpeedModelNpc() = default;
    explicit cQdUnitChanceSpeedModelNpc(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;

    bool setCommand(int32_t command);
    vector4 getBalloonAnchor();

    int32_t mStation = 0;
    int32_t mCommand = 0;
    uint8_t mBusy = 0;
    int32_t mParameter = 0;
    uint8_t mPaused = 0, mAborted = 0;
    float mDelta = 1.0f, mTimer = 0.0f;
    vector4 mPosition = {};
    vector4 mAngle = {};
    float mTurnStep = 0.0f;
    uint8_t mOnce = 0;
    QdChanceMotion mMotion;
};

class cQdUnitChanceSpeedModelStand : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedModelStand, cUnitModelEx)
public:
    cQdUnitChanceSpeedModelStand() = default;
    explicit cQdUnitChanceSpeedModelStand(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    bool setCommand(int32_t command);
    void updateBounce();

    int32_t mStation = 0;
    int32_t mCommand = 0;
    int32_t mLevel = 0;
    uint8_t mBusy = 0;
    uint8_t mPaused = 0, mAborted = 0;
    uint8_t mFresh = 0;
    float mDelta = 1.0f, mBounceTime = 0.0f, mTilt = 0.0f;
};

class cQdUnitChanceSpeedModelPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedModelPlayer, cUnitModelEx)
public:
    cQdUnitChanceSpeedModelPlayer() = default;
    cQdUnitChanceSpeedModelPlayer(int32_t station, cQdUnitChanceSpeedModelStand* floor);
    ~cQdUnitChanceSpeedModelPlayer() override;
    void start() override;
    void move() override;
    void moveAfter() override;

    bool setCommand(int32_t command);
    void requestHeadContact();
    int32_t onHeadContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                          uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    int32_t idleMotion() const { return speedLeft(mStation) ? 2 : 1; }

    cQdUnitChanceSpeedModelStand* mpFloor = nullptr;
    int32_t mStation = 0;
    int32_t mCommand = 0;
    uint8_t mBusy = 0;
    uint8_t mLanding = 0;
    uint8_t mPaused = 0, mAborted = 0;
    float mDelta = 1.0f, mAirTime = 0.0f;
    uint8_t mHeadContact = 0;
    uint8_t mHold = 0;
    uint8_t mTouched = 0;
    vector4 mHome = {};
    vector4 mAngle = {};
    vector4 mVelocity = {};
    float mGravity = 1.3f;
    float mRadius = 4.0f, mHeight = 19.0f;
    float mTurnStep = 0.0f;
    uint8_t mOnce = 0;
    // Take-offs, for the scene's own count: pressed ones and those the hold
    // gave again by itself.
    uint32_t mJumps = 0, mHeldJumps = 0;
    uint8_t mHeldJump = 0;
    KxGeomCapsule* mpCapsule = nullptr;
    sCollision::Node* mpNode = nullptr;
    QdChanceMotion mMotion;

private:
    void stepJump();
};

class cQdUnitChanceSpeedRail : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedRail, cUnit)
public:
    static constexpr int32_t kPieces = 18;
    static constexpr int32_t kPoints = 20;
    cQdUnitChanceSpeedRail() = default;
    cQdUnitChanceSpeedRail(cQdUnitSubAreaBase* owner, int32_t station);
    void start() override;
    void move() override;
    void kill() override;

    vector4 getPoint(int32_t point) const;
    int32_t getCurveSide(int32_t point) const;
    static bool isCurvePiece(int32_t piece) { return piece == 4 || piece == 12; }

    cUnitModelEx* mpPieces[kPieces] = {};
    cQdUnitSubAreaBase* mpOwner = nullptr;
    int32_t mStation = 0;
    uint32_t mView = 0;
    int32_t mCommand = 1, mSubState = 1;
    uint8_t mBusy = 1;

private:
    void stepBuild();
};

class cQdUnitChanceSpeedBG : public cUnit {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedBG, cUnit)
public:
    cQdUnitChanceSpeedBG() = default;
    cQdUnitChanceSpeedBG(cQdUnitSubAreaBase* owner, int32_t station);
    void start() override;
    void move() override;
    void kill() override;

    uScheduler* mpLights[2] = {};
    uScheduler* mpCamera = nullptr;
    cUnit* mpLightUnits[3] = {};
    cUnitModelEx* mpBackground = nullptr;
    cQdUnitModelReelDokan* mpPipe = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    int32_t mStation = 0;
    uint32_t mView = 0;
    int32_t mCommand = 1, mSubState = 1;
    uint8_t mBusy = 1;

private:
    void stepSetup();
};

class cQdUnitChanceSpeedGuiInformation : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceSpeedGuiInformation, cUnitGuiEx)
public:
    cQdUnitChanceSpeedGuiInformation() = default;
    explicit cQdUnitChanceSpeedGuiInformation(int32_t station) : mStation(station) {}
    void start() override;
    void move() override;
    bool setCommand(int32_t command);
    void setNumber(int32_t n);
    void placeAt(const vector4& world);

    int32_t mStation = 0;
    int32_t mNumber = 0;
    int32_t mCommand = 0;
    int32_t mState = 0;
    uint8_t mBusy = 0;
    float mDelta = 1.0f, mTimer = 0.0f;
    float mX = 0.0f, mY = 0.0f;
};
