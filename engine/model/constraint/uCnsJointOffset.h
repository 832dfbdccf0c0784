// uCnsJointOffset adds a rotation, a scale and a translation to one joint's
// local pose, faded in by the blend weight.
#pragma once
#include "engine/model/constraint/uConstraint.h"

class rCnsJointOffset;

class uCnsJointOffset : public uConstraint {
    KX_DECLARE_CLASS(uCnsJointOffset, uConstraint)
public:
    uCnsJointOffset() = default;
    ~uCnsJointOffset() override;
    void createPropertyList(KxPropertyList* list) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void update() override { attachToJointNo(mpModel, uint32_t(mJointNo)); }
    void remove() override { detachJoint(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointList(uModelJoint** joints, uint32_t count) override;
    // Stores the number and attaches when there is a model; false always.
    bool setJointNo(int32_t no);
    void setup(uModel* model, int32_t no, uint32_t pri);

    vector3 mRot = {0, 0, 0, 0};
    vector3 mScl = {1, 1, 1, 0};
    vector3 mTrans = {0, 0, 0, 0};
    uint32_t mOrder = 0;
    rCnsJointOffset* mpCnsJointOffsetRes = nullptr;
    int32_t mJointNo = 0;   // "Joint"
};
