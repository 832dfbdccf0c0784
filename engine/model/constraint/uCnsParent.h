// uCnsParent hangs one joint under a joint of another model (or of the same
// one): it takes the parent joint's translation, rotation and scale as its
// "mAttr" bits say, faded by the blend weight.
#pragma once
#include "engine/model/constraint/uConstraint.h"

class rCnsParent;

class uCnsParent : public uConstraint {
    KX_DECLARE_CLASS(uCnsParent, uConstraint)
public:
    uCnsParent() = default;
    ~uCnsParent() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void kill() override;
    uint32_t getDependJointNum() override { return getDependJoint(0) ? 1 : 0; }
    uModelJoint* getDependJoint(uint32_t i) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void remove() override { detachJoint(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointList(uModelJoint** joints, uint32_t count) override;
    bool setJointNo(uint32_t no);
    // A plain store: the unit is not re-attached.
    void setParentModel(uModel* m) { mpParentModel = m; }

    rCnsParent* mpCnsParentRes = nullptr;
    uModel* mpParentModel = nullptr;
    uint16_t mAttr = 7;
    uint8_t mJointNo = 0;       // "Joint"
    uint8_t mParentJoint = 0;   // "mpParentJoint"
};
