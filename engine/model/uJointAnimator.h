// uJointAnimator, the unit that reworks another model's joints after that
// model has moved: its after-move step captures the target's joint world
// matrices into joint buffer A (with axis scales, local rotations and
// translations) and B; a subclass computes results into B, which
// applyJointMatrices writes back into the target's joints.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/physics/chain/ChainRecords.h"

#include <cstdint>

class uModel;

class uJointAnimator : public cUnit {
    KX_DECLARE_CLASS(uJointAnimator, cUnit)
public:
    uJointAnimator();
    ~uJointAnimator() override;

    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    // a: address of the offset vector3 (null shifts nothing).
    void notify(uintptr_t a, uintptr_t b) override;

    // Buffer B into the target's joint world matrices, when captured this frame.
    virtual void applyJointMatrices();
    // After a subclass wrote buffer B's matrices: their rotations from the
    // rest pose into B's rotations (scaled by A's axis lengths), then
    // blendResults. Nothing unless captured this frame.
    virtual void convertResults();
    // B's rotations weakened toward none by mBlendRatio, composed with A's
    // local rotations; B's matrices = A's with every row turned by it.
    virtual void blendResults();

    // Frees the old buffers; for a model, new ones for its joints (a failed
    // allocation sets mForcedInvalid).
    void bindTarget(uModel* model);

    JointRecord* getJointsA() const { return mpJointsA; }
    JointRecord* getJointsB() const { return mpJointsB; }
    uint32_t getJointNum() const { return mJointNum; }
    void setJointNum(uint32_t n) { mJointNum = n < mJointCapacity ? n : mJointCapacity; }
    const uint8_t* getJointTable() const { return mpJointTable; }
    bool isReady() const { return mReady; }

    uModel* mpTargetModel = nullptr;
    uint32_t mReserved = 0;
    float mBlendRatio = 1.0f;
    bool mForcedInvalid = false;

protected:
    void freeBuffers();

    JointRecord* mpJointsA = nullptr;
    JointRecord* mpJointsB = nullptr;
    uint32_t mJointNum = 0;
    uint32_t mJointCapacity = 0;   // records allocated
    uint8_t* mpJointTable = nullptr;
    matrix44* mpRestLocal = nullptr;
    matrix44* mpRestInverse = nullptr;
    bool mReady = false;
};
