// rCnsIK ("ik"): the settings of one IK chain, an object-serialiser file
// (caller tag 2) holding the resource's reflected members.
#pragma once
#include "engine/model/constraint/rConstraint.h"

// Holds the settings of one IK chain: up to 16 joint entries, limits and ranges for the effector,
// ground checks, and optional target joints. Loading and saving pass the object itself to the
// shared serialiser helpers, which fill or write the members named by createPropertyList. The
// initialisers below are therefore the values of a newly constructed resource, before a file or an
// editor changes them.
class rCnsIK : public rConstraint {
    KX_DECLARE_CLASS(rCnsIK, rConstraint)
public:
    // Sizes mJoint and is also the count given to the property list, so the two cannot drift
    // apart.
    static constexpr uint32_t kEntries = 16;
    static constexpr uint16_t kTag = 2;

    class JointInfo : public KxObject {
        KX_DECLARE_CLASS(JointInfo, KxObject)
    public:
        JointInfo() = default;
        bool isValid() override { return true; }
        void createPropertyList(KxPropertyList* list) override;
        // -1 lies outside the range of real joint numbers, so a default entry names no joint.
        int32_t mJntNo = -1;
        float mRotMin = 0.0f;
        float mRotMax = 0.0f;
        bool mReverse = false;
        float mOffset = 0.0f;
        float mScaleOffset = 1.0f;
    };

    rCnsIK() { mAttr = 16; }
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "ik"; }
    // Load and save must pass the same tag; the matrix and joint-offset resources use 0 here
    // instead of 2.
    bool load(KxStream* stream) override { return loadSerializedResource(this, stream, kTag); }
    bool save(KxStream* stream) override { return saveSerializedResource(this, stream, kTag); }
    // Deliberately empty: the base version would overwrite mPri and mCnsID from the constraint,
    // while here the resource stays as it was.
    void copyFromConstraint(uConstraint*) override {}

    // Counts entries of mJoint, so it has to stay within 0 to kEntries.
    int32_t mJointNum = 3;
    JointInfo mJoint[kEntries];
    int32_t mDir = 4;
    int32_t mUp = 2;
    bool mEffectorLimitEnable = false;
    float mEffPitchMin = -90.0f, mEffPitchMax = 90.0f;
    float mEffRotMin = -180.0f, mEffRotMax = 180.0f;
    float mEffDistMin = 0.0f, mEffDistMax = 100.0f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    float mHeelOffset = 10.0f;
    float mHeelHeight = 0.0f;
    bool mFit = true;
    float mCheckGroundLengthUpper = 100.0f;
    float mCheckGroundLengthLower = 30.0f;
    // So far down that any ordinary ground height lies above it.
    float mGroundLevel = -100000000.0f;
    bool mGroundDistAdapt = false;
    int32_t mEffLimitMode = 0;
    int32_t mJointLimitMode = 0;
    int32_t mCollisionMode = 0;
    int32_t mEffectorBehavior = 0;
    int32_t mLimitCoord = 0;
    vector3 mLimitCoordOffset = {0, 0, 0, 0};
    bool mEffectorTargetModel = false;
    uint32_t mEffectorTargetJointNo = 0;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModel = false;
    uint32_t mUpVectorTargetJointNo = 0;
    bool mUpVectorTargetModelEnable = false;
    uint32_t mEffectorControl = 0;
    matrix44 mOffsetMat = kIdentityMatrix;
    int32_t mCenterRefJntNo = -1;
    float3 mCenterPosOffset = {0, 0, 0};
    float3 mTransScale = {0, 0, 0};
    // Not reflected: never from a file.
    float mHalfChainLength = 100.0f;
    bool mIgnorePose = false;
};
