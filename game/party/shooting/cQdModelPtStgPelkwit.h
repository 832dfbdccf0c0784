// The Pelkwit walks to and fro on its wooden stage, which travels along
// the bottom of a station's field between the two pipes. Enemies that
// touch it hurt it: the first hit freezes the field for 32 frames and
// shrinks it, the second knocks it off the stage. Its hits make the
// station's bonus grade. In the jackpot bonus game it and its stage are
// absent (knocked out from the start, hit twice).
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"
#include "game/party/shooting/cQdModelPtStgCharacterBase.h"

#include <cstdint>

class KxGeomAABB;
class KxGeomCapsule;
struct KxHitInfo;
class cQdGuiPtStgHelp;

class cQdModelPtStgPelkwitStage;

class cQdModelPtStgPelkwit : public cQdModelPtStgCharacterBase {
    KX_DECLARE_CLASS(cQdModelPtStgPelkwit, cQdModelPtStgCharacterBase)
public:
    enum State : int32_t { STOPPED = 0, WALKING = 1, HIT = 3, KNOCKED_OUT = 4 };
    explicit cQdModelPtStgPelkwit(int32_t station = 0);
    ~cQdModelPtStgPelkwit() override;
    void start() override;
    void move() override;
    void moveAfter() override;
    void sync() override;
    void kill() override;
    void moveState1() override;
    void moveState3() override;
    KxDTI* getParentDTI() override { return &cQdModelPtStgCharacterBase::DTI; }
    int32_t onBodyContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit, uint32_t,
                          uint32_t, int32_t, int32_t, uint32_t);
    // The way its stage moves: 1 toward +x, 2 toward -x, 0 without a stage.
    uint16_t getStageDirection() const;
    // Its x on the stage's top; (0, -200, 0) in the jackpot bonus game.
    vector3 getStandPoint() const;
    // Its stage while it stands in the field.
    cQdModelPtStgPelkwitStage* stage() const;

    cQdModelPtStgPelkwitStage* mStage = nullptr;
    KxGeomCapsule* mCapsule = nullptr;
    sCollision::Node* mBodyNode = nullptr;
    sCollision::Node* mFootNode = nullptr;
    int32_t mTimer = 0;
    int32_t mShrinkLength = 96;
    uint16_t mHitCount = 0;   // 0, 1, or 2 once knocked off its stage
    uint16_t mDamageLevel = 0;
    uint8_t mSmall = 0;
    uint8_t mBlasted = 0;
    uint8_t mStopped = 0;
    float mWalkSpeed = 1.8f;
    float mWalkOffset = 0.0f;
    float mBaseX = 0.0f;
    float mTurnX = 0.0f;
    vector3 mSavedPos = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mWalking = 0;

private:
    bool absent() const;
    bool hitCheck();
    void updateCollision();
    void playRole(uint32_t normalNo);
    vector3 joint(uint32_t no) const;
};

// The stage: four wooden blocks and one static box, travelling between
// its two limits and waiting 75 frames at each.
class cQdModelPtStgPelkwitStage : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgPelkwitStage, cUnitModelEx)
public:
    static constexpr float kWidth = 63.996f, kBlockStep = 15.999f, kHalfBlock = 7.9995f;
    explicit cQdModelPtStgPelkwitStage(int32_t station = 0);
    ~cQdModelPtStgPelkwitStage() override;
    void start() override;
    void move() override;
    void sync() override;
    void kill() override;
    float leftEnd() const { return mLeftPos.x - kHalfBlock; }
    float top() const { return mBaseY + 8.0f; }

    cQdModelPtStgPelkwit* mPelkwit = nullptr;
    int32_t mStation = 0;
    cQdUnitSubAreaPtStg* mSubArea = nullptr;
    cQdGuiPtStgHelp* mHelp = nullptr;   // the help balloon
    int32_t mDirection = 1;
    float mSpeed = 1.64f;
    class cQdModelPtStgPelkwitStageBlock* mBlocks[4] = {};
    KxGeomAABB* mBox = nullptr;
    sCollision::Node* mNode = nullptr;
    vector3 mLeftPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mPrevLeftPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStartLeftX = 0.0f;
    float mBaseY = 0.0f;
    float mLeftBound = 0.0f, mRightBound = 0.0f;
    float mWaitLength = 120.0f;
    float mWait = 0.0f;
    uint8_t mHelpShown = 0;

private:
    void travel();
    void followWithHelp();
    void releaseShapes();
};

class cQdModelPtStgPelkwitStageBlock : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgPelkwitStageBlock, cUnitModelEx)
public:
    explicit cQdModelPtStgPelkwitStageBlock(int32_t station = 0) : mStation(station) {}
    void start() override;
    int32_t mStation = 0;
};
