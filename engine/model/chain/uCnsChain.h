// uCnsChain, the joint-chain constraint: groups of one model's joints,
// listed in a chain resource, moved as point masses on springs. It sits in
// no joint's chain itself; each node's joint carries a child constraint,
// the first child applied in a frame runs the simulation (lazily, after the
// model's motion) and every child writes its joint's simulated transform.
// The passes are the chain kernels shared with the chain unit.
#pragma once
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/model/constraint/uConstraint.h"
#include "engine/physics/chain/ChainRecords.h"
#include "engine/physics/chain/cpChain.h"

#include <cstdint>

class rChain;
class rChainCollision;
struct ChainContext;
struct KxHitInfo;

class uCnsChain : public uConstraint {
    KX_DECLARE_CLASS(uCnsChain, uConstraint)
public:
    // Scene files set the iterations; each one costs N^2 passes per group.
    static constexpr uint32_t kMaxSolve = nChain::kMaxSolve;
    // The random generator of each chain starts here (the engine's default seed).
    static constexpr uint32_t kRandomSeed = KxRandom::kDefaultSeed;
    // Contacts of one pass the collider pass tests; later ones are dropped.
    static constexpr uint32_t kMaxContacts = 8;

    using JointPose = JointRecord;   // world matrix, scale, rotation, world position

    class cCnsChild : public uConstraint {
        KX_DECLARE_CLASS(cCnsChild, uConstraint)
    public:
        void createPropertyList(KxPropertyList*) override {}
        void start() override {}
        void update() override {}
        void remove() override {}
        void setResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }
        uint32_t getDependJointNum() override;
        uModelJoint* getDependJoint(uint32_t i) override;
        void apply(uModelJoint* joint, uModel* model) override;

        uCnsChain* mpOwner = nullptr;
        uint32_t mJointIndex = 0;
        uint32_t mPosOnly = 0;
    };

    uCnsChain();
    ~uCnsChain() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override {}
    void move() override;
    void kill() override;
    // a: address of the vector3 the world origin moved by.
    void notify(uintptr_t a, uintptr_t b) override;
    uint32_t getDependJointNum() override { return 0; }
    uModelJoint* getDependJoint(uint32_t) override { return nullptr; }
    // Only stored: the chain sits in no joint's chain.
    void setPriority(uint32_t pri) override { mPri = pri; }
    void apply(uModelJoint*, uModel*) override {}
    void update() override;   // re-attach the children
    void remove() override;   // detach the children
    cResource* getResource() override { return nullptr; }
    void setModel(uModel* model) override;

    virtual void recomposeScaled();
    virtual void blendRotations();
    virtual void stepGroups();
    virtual void afterStabilize() {}

    void setChain(rChain* r);
    void setCollision(rChainCollision* r);
    rChain* getChain() const { return mpChain; }
    rChainCollision* getCollision() const { return mpCollision; }
    void restart();
    void stabilize(uint32_t count);
    void requestStabilize(uint32_t count) { mStabilizeCount = count; }
    void updateSimulation();
    void stepGroup(uint32_t g);
    void samplePose();
    void buildNodes();
    void bindModel(uModel* model);
    void captureJointPoses();
    void buildChildren();
    void destroyChildren();
    void writeJoint(uint32_t index, uint32_t posOnly);

    // Collider contacts: a collider node whose one shape is the box around
    // every node, and the geometries the contact pass reports touching it.
    void setColliderCollision(bool on);
    bool isColliderCollision() const { return mColliderCollision; }
    void updateBounds();
    // Group g's nodes against the contact list (normally inside the step).
    void colliderPass(uint32_t g);
    // The collision resource's shapes on mpColModel's joints.
    void bindShapes();
    void updateShapeTargets();
    const ColInfo* getShapeStates() const { return mpCollisionRecords; }
    // The static-world bodies around the node box, gathered at move time.
    const sCollision::PoolBuffer& getScrResult() const { return mScrResult; }
    uint32_t getShapeStateNum() const { return mShapeNum; }
    int32_t onColliderContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                              uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    const KxGeomAABB& getBounds() const { return mBounds; }
    uint32_t getContactNum() const { return mContactNum; }
    KxGeometry* getContact(uint32_t i) const { return i < mContactNum ? mpContacts[i] : nullptr; }

    matrix44 getJointPoseA(uint32_t jointNo) const;
    matrix44 getJointPoseB(uint32_t jointNo) const;
    void setJointPoseB(uint32_t jointNo, const matrix44& m);

    uint32_t getJointNum() const { return mJointNum; }
    const JointPose* getInputPose() const { return mpInputPose; }
    const JointPose* getOutputPose() const { return mpOutputPose; }
    ChainNode* getNodes(uint32_t g) const { return mppChainNodes && g < mGroupNum ? mppChainNodes[g] : nullptr; }
    uint32_t getChildNum() const { return mChildNum; }
    cCnsChild* getChild(uint32_t i) const { return mppChild && i < mChildNum ? mppChild[i] : nullptr; }
    uint32_t getRootJointNum() const { return mRootJointNum; }
    const uint8_t* getRootJoints() const { return mpRootJoint; }
    bool isDriven(uint32_t index) const { return index < 256 && mDrivenJoint[index] != 0; }
    KxRandom& getRandom() { return mRandom; }
    // Sub-steps integrated since construction (every group, every frame).
    uint64_t getSubStepCount() const { return mSubSteps; }
    uint32_t getRestartCount() const { return mRestartCount; }
    // Groups put back at their joints after leaving finite values.
    uint32_t getOverflowResetCount() const { return mOverflowResets; }

    uModel* mPrevModel = nullptr;
    float mResultWeight = 1.0f;
    bool mPoseReady = false;
    bool mForcedInvalid = false;
    ChainParam mCP;   // mTargetMove, mPrevTargetPos, mTargetRot: the model's move, last place and turn
    uint32_t mStabilizeCount = 0;
    float mStep = 1.0f;
    bool mScrCollision = false;
    bool mColliderCollision = false;
    uint32_t mSbcType = 0x7FFFFFFFu;
    uint32_t mSbcFilter = 0x3FFFFFFFu;
    uint32_t mColliderType = 1;
    uint32_t mColliderFilter = 0x3FFFFFFFu;
    uModel* mpColModel = nullptr;
    uModel* mPrevColModel = nullptr;
    bool mStaticColEnable = false;
    sCollision::Node* mpColliderNode = nullptr;
    bool mSimulatePending = true;
    cpChain mChainJob;

private:
    void freeJointArrays();
    void freeNodes();
    bool chainCurrent() const;
    bool collisionCurrent() const;
    bool context(uint32_t g, ChainContext& c);
    void freeShapes();
    bool shapesOn() const { return !mForcedInvalid && mpColModel && mStaticColEnable && mpCollisionRecords; }

    JointPose* mpInputPose = nullptr;
    JointPose* mpOutputPose = nullptr;
    uint32_t mJointNum = 0;
    uint8_t* mJointIndexTable = nullptr;
    matrix44* mpRestLocalMatrix = nullptr;
    matrix44* mpInvBindMatrix = nullptr;
    rChain* mpChain = nullptr;
    uint32_t mChainStamp = 0;     // the resource's change stamp at binding
    bool mChainBound = false;
    ChainNode** mppChainNodes = nullptr;
    uint32_t mGroupNum = 0;        // node arrays allocated
    bool* mpGroupLive = nullptr;   // built, every node joint the model's
    rChainCollision* mpCollision = nullptr;
    uint32_t mCollisionStamp = 0;
    bool mCollisionBound = false;
    ColInfo* mpCollisionRecords = nullptr;
    uint32_t mShapeNum = 0;
    cCnsChild** mppChild = nullptr;
    uint32_t mChildNum = 0;
    uint8_t* mpRootJoint = nullptr;
    uint32_t mRootJointNum = 0;
    uint8_t mDrivenJoint[256] = {};
    KxGeomAABB mBounds;
    sCollision::PoolBuffer mScrResult;
    KxGeometry* mpContacts[kMaxContacts] = {};
    uint32_t mContactNum = 0;
    KxRandom mRandom{kRandomSeed};
    uint64_t mSubSteps = 0;
    uint32_t mRestartCount = 0;
    uint32_t mOverflowResets = 0;
};
