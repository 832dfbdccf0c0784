// uModel, the animated model unit: a uBaseModel with one joint per joint of
// its model, eight motion layers fed from sixteen motion-list slots, and
// primitives skinned by the joints' matrices.
#pragma once
#include "engine/model/uBaseModel.h"
#include "engine/model/uModelJoint.h"
#include "engine/model/uModelMotion.h"

class rMotionList;

class uModel : public uBaseModel {
    KX_DECLARE_CLASS(uModel, uBaseModel)
public:
    using Joint = uModelJoint;
    using Motion = uModelMotion;
    using Constraint = uModelConstraint;
    using JointDAGNode = uModelJointDAGNode;

    // Shader slots of the skinning variant and their objects.
    enum : uint32_t { SKIN_SLOT_A = 1102, SKIN_SLOT_B = 1103, SKIN_32 = 1104, SKIN_32_B = 1105, SKIN_BORDER = 1106 };

    static constexpr uint32_t kLayers = 8;
    static constexpr uint32_t kListSlots = 16;

    uModel();
    ~uModel() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void updateLocalMatrix() override;
    void updateWorldMatrix() override;
    const matrix44& getJointMatrix(int32_t no) override;
    void setModel(rModel* model) override;
    void setupObjectDraw(cDraw* draw) override;
    void drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& sortCenter,
                        int32_t visibility, int32_t shadowResult) override;

    virtual void updateJoints(int mode);
    virtual bool playMotion(uint32_t motionNo, float interFrames, float startFrame, float speed, uint32_t attr) {
        return setMotion(0, motionNo, interFrames, startFrame, speed, attr);
    }
    virtual bool setMotion(uint32_t layer, uint32_t motionNo, float interFrames, float startFrame, float speed,
                           uint32_t attr);
    virtual void updateLocalFromWorld();
    virtual bool adjustIKTarget(Joint*, const vector3*) { return false; }
    // Lifts the joint onto the static world along the line from `from`
    // through it; true when it was placed.
    virtual bool adjustToGround(Joint* joint, const vector3* from);

    // The skinning variant for a joint count against the render system's
    // skinning border: up to 32 joints, 33 up to the border, or beyond it.
    static void selectSkinningVariant(cDraw* draw, uint32_t jointNum, uint32_t border);

    // The skinning bind's result of the last setupObjectDraw (0 without joints).
    int32_t getLastSkinBind() const { return mLastSkinBind; }

    // The primitive loop of drawPrimitives with another unit's additions
    // (a soft body's simulation binds its positions through the hook).
    void drawPrimitivesWith(cDraw* draw, const vector4& sortCenter, int32_t visibility,
                            modeldraw::PrimitiveHook* hook);

    // Motion lists and layers.
    bool setMotionList(rMotionList* list, uint32_t slot);
    rMotionList* getMotionList(uint32_t slot) const { return slot < kListSlots ? mpMotionList[slot] : nullptr; }
    void setBlendNum(uint32_t n);
    Motion& getMotion(uint32_t layer) { return mMotion[layer & 7]; }

    // The per-frame motion step and its parts.
    void updateMotion();
    void reloadMotionLayers();
    void bindMotion(uint32_t layer, uint32_t motionNo);
    void initRootState(Motion& m);
    void updateRootMotion();
    void sampleJointPoses();
    void advanceMotionLayers();
    void crossFadeJoints();
    void mirrorRoot(vector3* trans, quaternion* quat) const;
    void mirrorJoint(const Joint& joint, vector3& trans, quaternion& quat) const;
    // After the motion: the waist adjust, every typed joint's limb solver and
    // the orientation fix, then the root drop.
    void updateSpecialJoints();
    // The limb solvers; W is the waist base matrix, no the calling joint's number.
    void solveEndEffectorLimbIK(const matrix44& W, uint8_t no, float s, float b);
    void solveScaledTargetIK(const matrix44& W, uint8_t no, float s, uint32_t hintFrame, uint32_t hintMode);
    void solveHintedLimbIK(const matrix44& W, uint8_t no, float s, float b, uint32_t poleMode);
    void solveThreeBoneIK(const matrix44& W, uint8_t no, float s, float b);
    void solveThreeSegmentLimbIK(const matrix44& W, uint8_t no, float s, float b);
    void solveVectorLimbIK(const matrix44& W, uint8_t no, float s, uint32_t poleMode);
    void solveBoneLengthTargetIK(const matrix44& W, uint8_t no, float s, uint32_t endRotation, uint32_t hintMode);
    void solvePoleAxisLimbIK(const matrix44& W, uint8_t no, uint32_t type);
    void solveTargetJointLimbIK(const matrix44& W, uint8_t no, uint32_t type);
    void solveXAxisLimbIK(const matrix44& W, uint8_t no, float s);
    // A limb that cannot be solved goes back to its rest local values.
    void restoreRestPose(Joint* const* joints, uint32_t n);

    // A joint whose local rotation is held at a value whatever the motions
    // do: set after the layers are blended, before the joint pass. A few
    // slots, by joint number; false when the slots are full.
    static constexpr uint32_t kJointOverrides = 4;
    bool setJointRotationOverride(uint32_t jointNo, const quaternion& q, bool on);
    // The held rotation of the joint number, or null when it is not held.
    const quaternion* getJointRotationOverride(uint32_t jointNo) const;
    void applyJointOverrides();

    // Joints.
    // False above 255; true for a null model; else whether it has the joint.
    static bool hasJointNo(uModel* model, uint32_t no);
    Joint* getJointByNo(uint32_t no) const {
        const uint8_t i = mpJointNoTable[no & 0xFF];
        return i == 0xFF || i >= mJointNum ? nullptr : &mJoint[i];
    }
    Joint* getJoint(uint32_t i) const { return i < mJointNum ? &mJoint[i] : nullptr; }
    void initJointOrder() { skeleton().initJointOrder(); }
    void sortJointOrder() { skeleton().sortJointOrder(); }
    void buildJointGraph() { skeleton().buildJointGraph(); }
    void runJointPass(bool runHooks, bool markedOnly);
    void requestJointGraphUpdate() { mJointGraphDirty = true; }
    void updateBounds();
    JointSkeleton skeleton() const {
        JointSkeleton s;
        s.mpJoint = mJoint;
        s.mJointNum = mJointNum;
        s.mpOrder = mpJointOrder;
        s.mpNoTable = mpJointNoTable;
        s.mpOwner = const_cast<uModel*>(this);
        return s;
    }

    uint32_t mJointNum = 0;
    Joint* mJoint = nullptr;
    const uint8_t* mpJointNoTable;
    uint8_t* mpJointOrder = nullptr;
    uint32_t mModelStatus = 0;
    uint32_t mBlendNum = 4;
    Motion mMotion[kLayers];
    float mMotionBlurDist = 2000.0f;
    float mMotionBlurLimite = 100.0f;
    uint32_t mSkinRange = 0xFFFFFFFFu;
    void* mpOwner;
    vector3 mNullTransScale = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mDeltaPos = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mDeltaQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    rMotionList* mpMotionList[kListSlots] = {};
    uint32_t KeyFrameNum = 4;
    bool mShowJointNo = true;
    bool mJointGraphDirty = false;
    bool mUpdateNormal = false;
    vector4 mBasePlane = {0.0f, 1.0f, 0.0f, -0.0f};
    float mWaistOffset = 0.0f;
    float mWaistAdjustFactor = 0.0f;
    float mWaistAdjust = 0.0f;
    easecurve mWaistAdjustCurve = {0.33333f, 0.66666f};
    bool mAnkleAdjust = true;
    bool mFootAdjust = true;
    float mWaistAdjustSpeed = 2.0f;
    float mHeelHeight = 0.0f;
    float mRotInverseWeight = 1.0f;
    bool mSpecialJointEnable = false;
    MotionKeyFrameState* mpKeyFrameWork = nullptr;
    // Set by a scaled joint pass and never cleared: scaled radii for the
    // bounds. A member, not a render-word bit (bits 6-7 follow the world matrix).
    bool mScaledJoints = false;
    struct JointRotationOverride {
        quaternion mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        uint32_t mNo = 0xFFFFFFFFu;   // none
    };
    JointRotationOverride mJointOverride[kJointOverrides];

protected:
    // The jointed primitive loop of drawPrimitives, with a class's additions.
    void drawJointPrimitiveLoop(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& sortCenter,
                                modeldraw::PrimitiveHook* hook);

private:
    bool allocJointWork(uint32_t layers);
    void freeJointWork();
    void releaseJoints();
    int32_t mLastSkinBind = 0;
};
