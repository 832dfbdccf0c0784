// uCnsScaleNormalize takes the scale out of one joint's world matrix.
#pragma once
#include "engine/model/constraint/uConstraint.h"

// Declares a constraint on a single joint, whose own state is a joint number and a resource
// pointer.
class rCnsScaleNormalize;

class uCnsScaleNormalize : public uConstraint {
    KX_DECLARE_CLASS(uCnsScaleNormalize, uConstraint)
public:
    uCnsScaleNormalize() = default;
    ~uCnsScaleNormalize() override;
    void createPropertyList(KxPropertyList* list) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void update() override;
    // Detaches without touching mJointNo, so the number stays available for a later attach.
    void remove() override { detachJoint(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointList(uModelJoint** joints, uint32_t count) override;
    bool setJointNo(uint32_t no);

    rCnsScaleNormalize* mpResource = nullptr;
    uint32_t mJointNo = 0;   // "Joint"
};
