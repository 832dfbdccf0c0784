// The lottery stage's models, camera, light and announce unit. Each takes
// its owner's numbered requests (accepted only while pending is 0) and
// clears pending when the mode is done; two halt bytes freeze it in place.
// The models load their pictures and motions by path; a model or motion
// that is not there counts as ended, so no owner waits on it for ever.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class uOrthoCamera;
class uPointLight;
class uScheduler;
class uEffect;
class KxGeomSphere;
class KxGeomCapsule;
class cQdUnitSubAreaBase;
struct KxHitInfo;
class cQdUnitJpBonusGuiItemMedal;
class cQdUnitJpLotGuiAnnounce;

// A camera's settings (position, target and the further camera values)
// into another camera.
void copyCameraParams(const uOrthoCamera* from, uOrthoCamera* to);

// The request protocol every lottery stage unit shares.
class QdJpLotStageUnit {
public:
    explicit QdJpLotStageUnit(int32_t station = 0) : mStation(station) {}
    virtual ~QdJpLotStageUnit() = default;
    bool requestMode(int32_t mode);
    bool isModeDone(int32_t mode) const { return !mPending && mMode == mode; }
    bool halted() const { return mPaused || mAbort; }

    int32_t mStation = 0;
    int32_t mMode = 0;
    uint8_t mPending = 0;
    uint8_t mPaused = 0;
    uint8_t mAbort = 0;
    // The motion last asked for on layer 0 (0xFFFF none).
    uint32_t mWant = 0xFFFF;
};

// The stage camera's shaker. The offset goes onto the base position and
// target of the attached camera on every move of a shake.
class cQdUnitJpLotCamera : public cUnit, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotCamera, cUnit)
public:
    explicit cQdUnitJpLotCamera(int32_t station = 0);
    void move() override;
    bool requestShake(float seconds, int32_t mode);
    bool isIdleIn(int32_t mode) const { return isModeDone(mode); }
    void attachCamera(uOrthoCamera* camera);

    uOrthoCamera* mpCamera = nullptr;
    vector3 mBasePos = {0, 0, 0, 0};
    vector3 mBaseTarget = {0, 0, 0, 0};
    vector4 mOffset = {0, 0, 0, 0};
    float mTimer = 0.0f;
    uint32_t mCount = 0;
    float mShakeTime = 0.0f;

private:
    void putBack();
};

// Flips a roulette light for the right-hand stations (x of its place) and
// shows it while the mirror is on.
class cQdUnitJpLotLight : public cUnit, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotLight, cUnit)
public:
    explicit cQdUnitJpLotLight(int32_t station = 0);
    void move() override;
    uPointLight* mpLight = nullptr;
    uint8_t mReady = 0;
    uint8_t mOn = 1;
};

// The centre screen's announcement of a won jackpot: the star and text 0
// sweep right to left, then the star turned over with text 1 left to
// right, over a band that grows to full height. Mode 1 resets text 0;
// mode 2 is the sweep. A text that is not there counts as done.
class cQdUnitJpLotAnnounce : public cUnit, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotAnnounce, cUnit)
public:
    static constexpr float kSlideStep = 18.666666f;
    static constexpr float kSlideEnd = 2240.0f;
    static constexpr float kStarScale = 0.4761905f;

    explicit cQdUnitJpLotAnnounce(int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;

    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint32_t mViewMask = 2;   // view 1, the centre screen
    int32_t mSubStep = 0;
    float mDelta = 1.0f;
    uModel* mpStar = nullptr;
    uModel* mpBand = nullptr;
    uEffect* mpStarEffect = nullptr;
    cQdUnitJpLotGuiAnnounce* mpText[2] = {};
    float mSlideX = 0.0f;
    vector3 mHeld = {-480.0f, 0.0f, 512.0f, 0.0f};
    float mBandScale = 0.0f;

private:
    void stepReset();
    void stepSweep();
};

// ---- the roulette's models ----

class cQdUnitJpLotModelAim : public uModel, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelAim, uModel)
public:
    explicit cQdUnitJpLotModelAim(int32_t station = 0);
    void start() override;
    void move() override;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    float mAngle = 0.0f;
};

class cQdUnitJpLotModelAxis : public uModel, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelAxis, uModel)
public:
    explicit cQdUnitJpLotModelAxis(int32_t station = 0);
    void start() override;
    void move() override;
    float mScaleValue = 0.0f;
    float mPhase = 0.0f;
};

// The disc under the segments.
class cQdUnitJpLotModelRot : public uModel, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelRot, uModel)
public:
    explicit cQdUnitJpLotModelRot(int32_t station = 0);
    void start() override;
    void move() override;
    // Speed in degrees a frame, amount in degrees; the turn starts here.
    void setSpin(float speed, float amount);

    float mSpeed = 0.0f;
    float mStepAngle = 0.0f;   // the amount
    float mTravelled = 0.0f;
    float mAngle = 0.0f;
    float mCurrentSpeed = 0.0f;
    float mBaseAngle = 0.0f;
    float mWobble = 0.0f;
};

// The roulette body: seven parts spinning at rates of the base speed.
class cQdUnitJpLotModelRoulette : public uModel, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelRoulette, uModel)
public:
    explicit cQdUnitJpLotModelRoulette(int32_t station = 0);
    void start() override;
    void move() override;
    bool requestMode(int32_t mode);
    // Rate factor and sign (stations 0 and 2) of joint i + 1.
    static float jointRate(int32_t joint, int32_t station);

    float mBaseSpeed = 0.0f;
    float mJointAngle[7] = {};
    uint8_t mHold = 0;
    uint32_t mHoldCount = 0;
};

// One of the ten segment plates.
class cQdUnitJpLotModelTarget : public uModel, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelTarget, uModel)
public:
    explicit cQdUnitJpLotModelTarget(int32_t station = 0, int32_t index = 0, int32_t kind = 0);
    void start() override;
    void move() override;
    void kill() override;
    // The part a segment shows at rest.
    static uint32_t restPart(int32_t kind, int32_t segment);
    // How long part p of an animated cycle stays, in frames.
    static float partFrames(uint32_t part);

    int32_t mIndex = 0;
    int32_t mKind = 0;
    uint32_t mPart = 0;
    float mCycleTimer = 0.0f;
};

// The JP star: it flies in, signals its frame 131 and shows its cheers.
class cQdUnitJpLotModelStar : public cUnitModelEx, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelStar, cUnitModelEx)
public:
    explicit cQdUnitJpLotModelStar(int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;
    bool requestMode(int32_t mode);
    uint8_t mFrame131 = 0;
    uint8_t mCues = 0;   // bits: frame 20, frame 151 passed
    uEffect* mpEffect = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
};

// ---- the battle's models ----

class cQdUnitJpLotModelBridge : public cUnitModelEx, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelBridge, cUnitModelEx)
public:
    explicit cQdUnitJpLotModelBridge(int32_t station = 0);
    void start() override;
    void move() override;
};

class cQdUnitJpLotModelCage : public cUnitModelEx, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelCage, cUnitModelEx)
public:
    explicit cQdUnitJpLotModelCage(int32_t station = 0);
    void start() override;
    void move() override;
};

class cQdUnitJpLotModelVesna : public cUnitModelEx, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelVesna, cUnitModelEx)
public:
    explicit cQdUnitJpLotModelVesna(int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    cQdUnitJpLotModelCage* mpCage = nullptr;
    uEffect* mpSparkle = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    uint8_t mCageAbort = 0;
    uint8_t mCues = 0;   // the cage asked for the mode
};

class cQdUnitJpLotModelDraxo;
class cQdUnitJpLotCamera;

class cQdUnitJpLotModelPlayer : public cUnitModelEx, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelPlayer, cUnitModelEx)
public:
    static constexpr float kGravity = 0.65f;
    explicit cQdUnitJpLotModelPlayer(int32_t station = 0, cQdUnitJpLotCamera* camera = nullptr);
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    void onSequenceChannel1(uint32_t channel, uint32_t bits) override;
    bool requestMode(int32_t mode);
    // The fireball from the throw joint towards the boss.
    void throwFire();

    cUnit* mpOpponent = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    cQdUnitJpLotCamera* mpCamera = nullptr;
    uint32_t mStep = 0;
    uint8_t mEnded = 0;
    uint8_t mThrown = 0;
    uint8_t mHeld = 0;   // joint 2 held at the saved rotation
    uint32_t mLoops = 0;
    vector3 mVelocity = {0, 0, 0, 0};
    float mHeight = 0.0f;
    quaternion mSavedJoint2 = {0, 0, 0, 1};

private:
    void stance(float blend);
    // Joint 2's rotation as it stands, then held.
    void saveHold();
    // Nothing while the saved rotation is still the one of creation.
    void setHold(bool on);
    void poseReset();
    void jumpStep();
    void loopStep();
};

// The boss. Every fireball that touches one of its four bodies makes it
// flash; during the paying modes a hit pays from the mode's pay row,
// credited in the frame the hit is counted (the medal then only flies).
class cQdUnitJpLotModelDraxo : public cUnitModelEx, public QdJpLotStageUnit {
    KX_DECLARE_CLASS(cQdUnitJpLotModelDraxo, cUnitModelEx)
public:
    static constexpr float kBodyRadius = 8.0f;
    static constexpr uint32_t kTouched = 0x20;
    struct PayRow {
        int32_t amount[2];
        int32_t weight[2];
    };
    static const PayRow kPayTable[4];
    // The pay row of a mode, -1 for modes that pay nothing.
    static int32_t payRow(int32_t mode);
    // The amount of a draw r (0-99) in a row.
    static int32_t payOf(int32_t row, uint32_t r);

    explicit cQdUnitJpLotModelDraxo(int32_t station = 0, cQdUnitJpLotCamera* camera = nullptr);
    ~cQdUnitJpLotModelDraxo() override;
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    bool requestMode(int32_t mode);
    uint32_t paidTotal() const { return mPaid[0] + mPaid[1] + mPaid[2] + mPaid[3]; }
    // A hit as the contact pass marks it (for the frame's one hit).
    int32_t onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                      uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    void onSequenceEvent(uint32_t event);

    int32_t mCue = 0;
    uint8_t mStomp = 0;
    uint8_t mFlash = 0;
    uint8_t mKilled = 0;
    int32_t mPayingHits = 0;
    uint32_t mPaid[4] = {};
    int32_t mFlameCount = 0;
    int32_t mWalk = 0;
    vector3 mStoredPos = {0, 0, 0, 0};
    vector3 mStoredAngles = {0, 0, 0, 0};
    vector3 mJumpVelocity = {0, 0, 0, 0};
    cUnit* mpOpponent = nullptr;
    cQdUnitJpBonusGuiItemMedal* mpCounter = nullptr;
    cQdUnitSubAreaBase* mpOwner = nullptr;
    cQdUnitJpLotCamera* mpShaker = nullptr;
    uScheduler* mpDamage = nullptr;
    cUnit* mpMaterial = nullptr;
    KxGeomSphere* mpSphere = nullptr;
    KxGeomCapsule* mpCapsule[3] = {};
    sCollision::Node* mpNode[4] = {};
    uint8_t mLoggedMissing = 0;

private:
    void facePose();
    void homePose();
    void stepMode();
    void hitTest();
    void payHit();
    void flashStart();
    void updateBodies();
    void flame(const vector3& target);
    void breathe();
    void stomp(int32_t request);
    void footstep(int32_t joint);
    void effectAt(const char* list, const vector3& at);
    vector3 joint(int32_t no);
};
