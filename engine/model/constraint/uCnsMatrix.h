// uCnsMatrix drives one joint to a given world matrix, faded by the blend
// weight in the joint's local space so that it moves with its parent.
#pragma once
#include "engine/model/constraint/uConstraint.h"

class rCnsMatrix;

class uCnsMatrix : public uConstraint {
    KX_DECLARE_CLASS(uCnsMatrix, uConstraint)
public:
    uCnsMatrix() = default;
    ~uCnsMatrix() override;
    void createPropertyList(KxPropertyList* list) override;
    void notify(uintptr_t a, uintptr_t b) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void update() override { attachToJointNo(mpModel, uint32_t(mJointNo)); }
    void remove() override { detachJoint(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointList(uModelJoint** joints, uint32_t count) override;
    // Stores the number and attaches when there is a model; false always.
    bool setJointNo(int32_t no);

    bool mApplyTrans = true;
    bool mApplyRot = true;
    rCnsMatrix* mpCnsMatrixRes = nullptr;
    int32_t mJointNo = 0;   // "Joint"
    matrix44 mMat = kIdentityMatrix;
};

// The world matrix of the joint's parent, or the model's for a root.
const matrix44& parentWorldOf(const uModelJoint* joint, uModel* model);
