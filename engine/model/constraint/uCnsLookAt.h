// uCnsLookAt turns one joint so that a chosen axis points at a target (a
// world point, or a point fixed to another model or one of its joints),
// keeping the joint's roll and scale; and the six aim-frame builders.
#pragma once
#include "engine/model/constraint/uConstraint.h"

class rCnsLookAt;

// Rows 0-2 a right-handed frame whose first-named axis follows aim and
// second takes up's side; row 3 = pos. Rows 0-2 stay as they were when aim
// and up are parallel (|aim x up|^2 below FLT_EPSILON).
matrix44& makeAimMatrixXY(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos);
matrix44& makeAimMatrixXZ(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos);
matrix44& makeAimMatrixYX(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos);
matrix44& makeAimMatrixYZ(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos);
matrix44& makeAimMatrixZX(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos);
matrix44& makeAimMatrixZY(matrix44& out, const vector3& aim, const vector3& up, const vector4& pos);

class uCnsLookAt : public uConstraint {
    KX_DECLARE_CLASS(uCnsLookAt, uConstraint)
public:
    uCnsLookAt();
    ~uCnsLookAt() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void notify(uintptr_t a, uintptr_t b) override;
    uint32_t getDependJointNum() override { return mpTargetModel ? 1 : 0; }
    uModelJoint* getDependJoint(uint32_t i) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void update() override { attachToJointNo(mpModel, mJointNo); }
    void remove() override { detachJoint(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointList(uModelJoint** joints, uint32_t count) override;

    bool setJointNo(uint32_t no);
    // A plain store: the target is read at the next apply.
    void setTargetModel(uModel* m) { mpTargetModel = m; }
    void setDir(uint32_t code);
    void setUp(uint32_t code);
    vector3 getTargetWorldPos();
    void setTargetWorldPos(const vector3& p);

    uModel* mpTargetModel = nullptr;
    vector3 mTargetPos = {0, 0, 0, 0};
    vector3 mTargetWorldPos = {0, 0, 0, 0};
    rCnsLookAt* mpCnsLookAtRes = nullptr;
    uint8_t mDir = 2;
    uint8_t mUp = 1;
    uint8_t mJointNo = 0;       // "Joint"
    uint8_t mTargetJoint = 255; // "mpTargetJoint"
    uint32_t mAxisBits = 0x142;

private:
    // The target joint's (or model's) matrix; null without a target model.
    const matrix44* targetFrame();
};
