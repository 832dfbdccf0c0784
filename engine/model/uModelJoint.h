// The joints of an animated model unit (uModel::Joint), the constraint
// hook they carry (uModel::Constraint), the node of the joint dependency
// graph (uModel::JointDAGNode), and the skeleton operations over one
// joint array: update order, graph levels, the joint pass and its inverse.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxPropertyList;
class uModel;
class uModelJoint;

// The hook a joint's constraint chain hangs from.
class uModelConstraint : public KxObject {
    KX_DECLARE_CLASS(uModelConstraint, KxObject)
public:
    constexpr uModelConstraint() = default;
    virtual void apply(uModelJoint* joint, uModel* model) = 0;
    virtual uint32_t getDependJointNum() = 0;
    virtual uModelJoint* getDependJoint(uint32_t i) = 0;
    virtual KxObject* getOwner() = 0;
    virtual uModelConstraint* getNext() = 0;
    virtual uModelConstraint* getPrev() = 0;
};

class alignas(16) uModelJoint : public KxObject {
    KX_DECLARE_CLASS(uModelJoint, KxObject)
public:
    enum : uint8_t { ATTR_NO_CROSSFADE = 0x01, ATTR_ON_GROUND = 0x02, ATTR_LANDED = 0x04, ATTR_ORIENT_FIX = 0x08 };
    static constexpr uint8_t kNone = 0xFF;

    uModelJoint() = default;
    ~uModelJoint() override;

    void createPropertyList(KxPropertyList* list) override;

    void setQuat(const quaternion& q) { mQuat = q; }
    // mQuat from the 3x3 part (taken as a rotation), mTrans from row 3.
    void setLocalMatrix(const matrix44& m);
    void setWorldPosition(const vector3& p) {
        WorldMat.m[3][0] = p.x;
        WorldMat.m[3][1] = p.y;
        WorldMat.m[3][2] = p.z;
        WorldMat.m[3][3] = 1.0f;
    }
    uModelJoint* getParentJoint() const;
    void setConstraint(uModelConstraint* constraint);
    void setParent(uint32_t v) { mParent = uint8_t(v); }
    void setSymmetry(uint32_t v) { mSymmetry = uint8_t(v); }
    void setNo(uint32_t v) { mNo = uint8_t(v); }
    uint32_t getType() const { return mType; }
    void setType(uint32_t v) { mType = uint8_t(v); }
    uint32_t getChildNum() const { return mChildNum; }
    const matrix44& getWorldMatrix() const { return WorldMat; }
    void setWorldMatrix(const matrix44& m) { WorldMat = m; }
    // L(joint): R(mQuat) with mTrans as row 3, no scale.
    matrix44 getLocalMatrix() const;
    // mQuat, mScale and mTrans back from WorldMat and the parent's.
    void calcLocalFromWorld(uModel* model);
    void calcLocalFromWorld(const matrix44& parentWorld);

    matrix44 WorldMat = kIdentityMatrix;
    vector3 mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    vector3 mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    uModelConstraint* mpConstraint = nullptr;
    float mLength = 0.0f;
    uint32_t mDepth = 0;
    uint8_t mAttr = 0;
    uint8_t mParent = kNone;
    uint8_t mType = 0;
    uint8_t mNo = 0;
    uint8_t mSymmetry = kNone;
    uint8_t mChildNum = 0;
    bool mOnConstraintPath = false;
    uModel* mpOwner = nullptr;
    // Array of the owner this joint sits in, for the parent lookup.
    uModelJoint* mpArray = nullptr;
    uint32_t mArrayNum = 0;
};

class uModelJointDAGNode : public KxObject {
    KX_DECLARE_CLASS(uModelJointDAGNode, KxObject)
public:
    uModelJointDAGNode() = default;
    ~uModelJointDAGNode() override;
    bool addDepend(uModelJointDAGNode* node);
    static uint32_t calcLevel(uModelJointDAGNode* node);

    uModelJointDAGNode** mpDepend = nullptr;
    uint32_t mDependNum = 0;
    uint32_t mDependCapacity = 0;
    uModelJoint* mpJoint = nullptr;
    uint32_t mLevel = 0;
    bool mVisiting = false;
};

// One joint array with what the skeleton operations read of its owner.
struct JointSkeleton {
    uModelJoint* mpJoint = nullptr;
    uint32_t mJointNum = 0;
    uint8_t* mpOrder = nullptr;
    const uint8_t* mpNoTable = nullptr;
    uModel* mpOwner = nullptr;

    // Array of n constructed joints, one block from uModel::Joint's allocator.
    static uModelJoint* createArray(uint32_t n);
    static void destroyArray(uModelJoint* joints);

    void markPath(uModelJoint* joint);
    void initJointOrder();
    void sortJointOrder();
    // False when a node could not be made (depths and order unchanged).
    bool buildJointGraph();
    // The joint walk of the joint pass; true when the scaled form ran.
    bool runJoints(const matrix44& unitWorld, uint32_t layerBits, bool runHooks, bool markedOnly);
    void calcJointWorld(uModelJoint& j, const matrix44& unitWorld) const;
    void calcJointWorldScaled(uModelJoint& j, const matrix44& unitWorld, bool inheritScale) const;
    void updateLocalFromWorld(const matrix44& unitWorld);
    // Per joint 12 floats: columns 0-2 of invBind(i) x WorldMat(i).
    void writeSkinMatrices(float* out, const matrix44* invBind) const;
    void countChildren();
    // From a joint property (scene file): a parent index past the array or
    // one closing a cycle becomes a root.
    static bool parentAcceptable(const uModelJoint* joints, uint32_t n, uint32_t joint, uint32_t parent);
};
