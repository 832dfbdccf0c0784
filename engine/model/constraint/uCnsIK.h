// uCnsIK bends a chain of three or four joints so that its last joint (the
// effector) reaches a target, in the plane of a pole point, with yaw limits
// on the joints and the effector and ground contact for a foot. The unit
// sits on the root joint and solves the chain there; every further joint
// carries a uCnsJoint that writes the stored result when the model reaches it.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/model/constraint/uConstraint.h"

class rCnsIK;

class uCnsIK : public uConstraint {
    KX_DECLARE_CLASS(uCnsIK, uConstraint)
public:
    static constexpr uint32_t kEntries = 4;
    enum : uint32_t { SOLVE_GROUND = 1, SOLVE_OUT_OF_REACH = 2 };
    enum : uint32_t { CONTROL_PLANE = 1, CONTROL_ROT_OFFSET = 2, CONTROL_SCALE = 4, CONTROL_ANIMATED = 8 };

    class JointInfo;

    class uCnsJoint : public uConstraint {
        KX_DECLARE_CLASS(uCnsJoint, uConstraint)
    public:
        uCnsJoint() = default;
        void createPropertyList(KxPropertyList* list) override;
        void apply(uModelJoint* joint, uModel* model) override;
        void remove() override { detachJoint(); }
        void setResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }
        uCnsIK* mpIK = nullptr;
        JointInfo* mpInfo = nullptr;
        bool mIsEffector = false;
    };

    class JointInfo : public KxObject {
        KX_DECLARE_CLASS(JointInfo, KxObject)
    public:
        JointInfo() = default;
        bool isValid() override { return true; }
        void createPropertyList(KxPropertyList* list) override;
        bool setJntNo(int32_t no);

        int32_t mJntNo = -1;
        uCnsJoint mCnsJoint;
        uModelJoint* mpJoint = nullptr;
        uCnsIK* mpIK = nullptr;
        int32_t mIndex = 0;
        uint32_t mDir = 0, mUp = 1;
        float mLen = 0.0f;
        float mRotMin = -90.0f, mRotMax = 90.0f;
        bool mReverse = false;
        float mOffset = 0.0f, mScaleOffset = 1.0f;
        bool mLimited = false;
        vector3 mEdge = {0, 0, 0, 0};
        // 1 until the first set-up: a neutral scale.
        float mRowLen[3] = {1.0f, 1.0f, 1.0f};
        float mAxisLen = 1.0f;
        matrix44 mRest = kIdentityMatrix;     // F
        matrix44 mSolved = kIdentityMatrix;   // F'
        matrix44 mWorld = kIdentityMatrix;    // W' = O x F'
        matrix44 mBend = kIdentityMatrix;     // R
        matrix44 mOffsetFrame = kIdentityMatrix;   // O
    };

    uCnsIK();
    ~uCnsIK() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw*) override {}
    bool getBoundingSphere(sphere*) override { return false; }
    const char* getClassName() override;
    void notify(uintptr_t a, uintptr_t b) override;
    uint32_t getDependJointNum() override;
    uModelJoint* getDependJoint(uint32_t i) override;
    void setPriority(uint32_t pri) override;
    void apply(uModelJoint* joint, uModel* model) override;
    void update() override;
    void remove() override;
    // Refuses another class and an "mJointNum" outside 0-4 (the unit holds four).
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setModel(uModel* model) override;
    void setJointList(uModelJoint** joints, uint32_t count) override;

    // The yaw clamp of M's X in Lf's XY plane; true when it turned M.
    virtual bool limitYaw(matrix44& M, const matrix44& Lf, float minDeg, float maxDeg, vector3* edge);
    virtual bool limitEffector(matrix44& T, vector3& d, vector3& target, const vector3& up, vector3* edge,
                               const matrix44& Lf, float pitchMin, float pitchMax, float yawMin, float yawMax,
                               float distMin, float distMax);
    virtual uint32_t checkGround(vector3& p, sCollision::TriangleInfo& hit);
    void addCollisionProperties(KxPropertyList* list);

    // Axis codes 0-5 only: others are refused and the old value stays.
    bool setDir(uint32_t code);
    bool setUp(uint32_t code);
    void recount();
    void setEffectorTargetModel(uModel* m);
    void setUpVectorTargetModel(uModel* m);
    uint32_t getSolveFlags() const { return mSolveFlags; }
    bool hasSolved() const { return mSolved; }
    JointInfo& entry(uint32_t i) { return mJointInfo[i & 3]; }

    rCnsIK* mpRes = nullptr;
    int32_t mJointNum = 3;
    int32_t mEffNo = 2;
    JointInfo mJointInfo[kEntries];
    uint32_t mDir = 4, mUp = 2;
    vector3 mEffectorPos = {0, 0, 0, 0};
    vector3 mUpVectorPos = {0, 0, 0, 0};
    bool mManipEffectorPos = false, mManipEffectorRot = false, mManipUpVector = false;
    matrix44 mEffectorRot = kIdentityMatrix;
    uModel* mpEffectorTargetModel = nullptr;
    uint32_t mEffectorTargetJointNo = 0;
    bool mEffectorTargetModelEnable = false;
    uModel* mpUpVectorTargetModel = nullptr;
    uint32_t mUpVectorTargetJointNo = 0;
    bool mUpVectorTargetModelEnable = false;
    bool mEffectorLimitEnable = false;
    float mEffPitchMin = -45.0f, mEffPitchMax = 45.0f;
    float mEffRotMin = -90.0f, mEffRotMax = 90.0f;
    float mEffDistMin = 20.0f, mEffDistMax = 100.0f;
    bool mJointLimitEnable = false;
    int32_t mEffLimitMode = 0, mJointLimitMode = 1;
    int32_t mLimitCoord = 0;
    vector3 mLimitCoordOffset = {0, 0, 0, 0};
    int32_t mEffectorBehavior = 0;
    bool mCollisionEnable = false;
    int32_t mCollisionMode = 0;
    float mHeelOffset = 10.0f, mHeelHeight = 10.0f;
    bool mFitHeel = true, mGroundDistAdapt = false;
    float mCheckUpper = 100.0f, mCheckLower = 50.0f;
    float mGroundLevel = -100000000.0f;
    vector3 mGroundNormal = {0, 1, 0, 0};
    float mGroundDistance = 200.0f;
    uint32_t mHitGround = 0;
    uint32_t mCastResult = 0;
    float mLastGroundHeight = 0.0f;
    sCollision::ScrColParam mColParam;
    sCollision::TriangleInfo mHit;
    uint32_t mEffectorControl = 0;
    matrix44 mOffsetMat = kIdentityMatrix;
    int32_t mCenterRefJntNo = -1;
    vector3 mCenterPosOffset = {0, 0, 0, 0};
    vector3 mTransScale = {1, 1, 1, 0};
    uint32_t mSolveFlags = 0;
    bool mEffectorLimited = false;
    vector3 mEffectorEdge = {0, 0, 0, 0};
    float mNearWeight = 0.5f, mFarWeight = 0.5f, mNearDist = 0.0f, mFarDist = 200.0f;
    bool mIgnorePose = false;
    float mHalfChainLength = 100.0f;

private:
    bool chainUsable() const;
    bool setupChain(uModel* model);
    void computeTargets(uModel* model, matrix44& C, matrix44& Lf);
    void solveTwo(const matrix44& T, const vector3& d, const matrix44& Lf);
    void solveThree(const matrix44& T, const vector3& d, const matrix44& Lf);
    void writeJoint(JointInfo& e, uModelJoint* joint, uModel* model);
    void fitHeel(matrix44& M);
    // Set by the first completed solve: before it the entries write nothing.
    bool mSolved = false;
};
