// uCnsRotateLimit keeps one joint's rotation relative to its parent inside
// per-axis angle limits, in one of six Euler orders.
#pragma once
#include "engine/model/constraint/uConstraint.h"

class rCnsRotateLimit;

class uCnsRotateLimit : public uConstraint {
    KX_DECLARE_CLASS(uCnsRotateLimit, uConstraint)
public:
    static constexpr float kPi = 3.1415927f;

    uCnsRotateLimit() = default;
    // Releases the resource reference too.
    ~uCnsRotateLimit() override;
    void createPropertyList(KxPropertyList* list) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void update() override;
    void remove() override { detachJoint(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    // The count is the flag: non-zero takes the first joint's number.
    void setJointList(uModelJoint** joints, uint32_t count) override;
    virtual void limitAngles(vector3& a);

    bool setJointNo(uint32_t no);
    void setRotMaxDegrees(const vector3& v);
    void setRotMinDegrees(const vector3& v);
    uint32_t getJointNo() const { return mLimit & 0xFF; }
    uint32_t getOrderBits() const { return (mLimit >> 8) & 0xF; }
    uint32_t getAxisBits() const { return (mLimit >> 12) & 0xF; }
    void setOrderBits(uint32_t v) { mLimit = (mLimit & ~0xF00u) | ((v & 0xF) << 8); }
    void setAxisBits(uint32_t v) { mLimit = (mLimit & ~0xF000u) | ((v & 0xF) << 12); }

    rCnsRotateLimit* mpRes = nullptr;
    vector3 mRotMax = {kPi, kPi, kPi, 0.0f};
    vector3 mRotMin = {-kPi, -kPi, -kPi, 0.0f};
    uint32_t mLimit = (3u << 8) | (7u << 12);
};

// Rows 0-2 of the rotation of three angles (radians) in order 0-5, each
// axis rotation row-vector style, sines taken in double; false above 5.
bool eulerRotationRows(matrix44& R, const vector3& angles, uint32_t order);
