// A station's player of the shooting game: it stands on its step on a
// short rail in the middle of the field, climbs with the lever, turns to
// either half and throws fireballs, one medal a shot and two at most in
// flight. Touching an enemy or a bolter hits it: the field freezes, it
// loses its power until the dropped flower is caught. It also lights the
// station's lamps while a shot can be paid.
#pragma once
#include "engine/collision/sCollision.h"
#include "game/party/shooting/cQdModelPtStgCharacterBase.h"

#include <cstdint>

class KxGeomCapsule;
class KxGeomAABB;
struct KxHitInfo;
class cUnit;
class cQdModelPtStgPlayerStep;
class cQdModelPtStgBlazeBloomItem;
class cQdModelPtStgCommonEffect;

class cQdModelPtStgPlayer : public cQdModelPtStgCharacterBase {
    KX_DECLARE_CLASS(cQdModelPtStgPlayer, cQdModelPtStgCharacterBase)
public:
    enum State : int32_t { STATE_NORMAL = 1, STATE_FIRE = 2, STATE_HIT = 3 };
    static constexpr float kRestOffset = -8.0f;
    static constexpr float kLowest = 68.0f, kHighest = 178.0f;
    explicit cQdModelPtStgPlayer(int32_t station = 0);
    ~cQdModelPtStgPlayer() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    void moveState1() override;
    void moveState2() override;
    void moveState3() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgCharacterBase::DTI; }
    int32_t onBodyContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                          uint32_t, int32_t, int32_t, uint32_t);
    // A shot is paid: one medal taken and counted in this frame; false
    // (and nothing taken) otherwise.
    bool payShot();
    bool gameRuns() const;

    KxGeomCapsule* mBodyShape = nullptr;
    sCollision::Node* mBodyNode = nullptr;
    KxGeomAABB* mPlateShape = nullptr;
    sCollision::Node* mPlateNode = nullptr;
    KxGeomAABB* mFootShape = nullptr;
    sCollision::Node* mFootNode = nullptr;
    cUnit* mFireHit[2] = {};
    uint8_t mBumped = 0;
    cQdModelPtStgPlayerStep* mStep = nullptr;
    cQdModelPtStgPlayerStep* mRailTop = nullptr;
    cQdModelPtStgPlayerStep* mRailBottom = nullptr;
    cQdModelPtStgPlayerStep* mRailMiddle[8] = {};
    cQdModelPtStgBlazeBloomItem* mFlower = nullptr;
    cQdModelPtStgCommonEffect* mPowerEffect[2] = {};
    float mInputX = 0.0f, mInputY = 0.0f;
    uint8_t mTurning = 0;
    uint8_t mMovingSound = 0;
    uint8_t mStopPowerEffects = 0;
    int32_t mBlinkTime = 0;
    uint8_t mFired = 0;
    int32_t mHop = 0;
    float mHopTime = 0.0f, mHopHeight = 0.0f;
    int32_t mShotsInFlight = 0;
    int32_t mHits = 0;
    uint16_t mShots = 0;
    uint8_t mPowerPending = 0;
    uint8_t mPowerStarted = 0;
    int32_t mCanFire = 0;
    int32_t mLamp = -1;
    float mBlendFrames = 3.0f;
    float mClimbSpeed = 4.0f;
    float mFlowerHeight = 224.0f;
    vector3 mShotOffset = {16.0f, 15.0f, 0.0f, 0.0f};

private:
    void readInput();
    void contactStep();
    void takeHit();
    void hopStep();
    void moveAndTurn(bool turnMotion);
    void idleMotion();
    void climb();
    void setLook(bool powered);
    void damageBlink();
    void powerUp();
    void placeShapes();
    void motion(uint32_t no);
};

// The player's step and the pieces of its rail.
class cQdModelPtStgPlayerStep : public uModel {
    KX_DECLARE_CLASS(cQdModelPtStgPlayerStep, uModel)
public:
    cQdModelPtStgPlayerStep() = default;
    cQdModelPtStgPlayerStep(int32_t station, const char* model);
    void start() override;
    KxDTI* getParentDTI() { return &uModel::DTI; }

    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    const char* mModel = nullptr;
};
