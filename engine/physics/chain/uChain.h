// uChain, the chain unit: strands of nodes (hair, cloth strips, tails) hung
// from the joints of a target model. It reads its chains from a chain
// resource and its shapes from a chain collision resource, keeps one node
// array per chain, takes part in the node contacts through a collider node
// around the chain, simulates every chain in its after-move step and leaves
// the results in joint buffer B, which it writes into the model's chain
// joints.
#pragma once
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollision.h"
#include "engine/model/uJointAnimator.h"
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/cpChain.h"

#include <atomic>
#include <cstdint>

class rChain;
class rChainCollision;
struct KxHitInfo;

class uChain : public uJointAnimator {
    KX_DECLARE_CLASS(uChain, uJointAnimator)
public:
    static constexpr uint32_t kMaxContacts = 8;
    // "Stabilize" and "StabilizeForDemo" come from scene data: a frame runs at most this many.
    static constexpr uint32_t kMaxStabilizeSteps = 1024;

    // One chain's node array as it was built.
    struct ChainSlot {
        ChainNode* mpNodes = nullptr;
        uint32_t mNodeNum = 0;
        bool mLive = false;   // set up, and every node joint is the model's
    };

    uChain();
    ~uChain() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void draw(cDraw*) override {}
    void notify(uintptr_t a, uintptr_t b) override;
    void applyJointMatrices() override;
    virtual void simulateChains();

    void setChain(rChain* res);
    void setCollision(rChainCollision* res);
    rChain* getChain() const { return mpChain; }
    rChainCollision* getCollision() const { return mpCollision; }
    void restart();
    void stabilize(uint32_t n);
    void setStabilizeForDemo(uint32_t n) { mCP.mStabilizeCount = n; }
    bool refresh();

    void setupNodes();
    void stepChain(uint32_t chain);

    // Collider contacts.
    void createColliderNode();
    void setColliderCollision(bool on);
    bool isColliderCollision() const { return mColliderCollision; }
    void updateCollisionBounds();
    int32_t onColliderContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo* hit,
                              uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry, uint32_t);
    void collideColliders(uint32_t chain);

    // The chain's own shapes, on the collision model's joints.
    void setupColInfos();
    void updateShapeTargets();
    void snapColInfos();
    void beginColInfoSweep();
    void stepColInfos();
    void collideShapes(uint32_t chain);
    // The static world: the bodies around the chain, gathered at move time.
    void queryStaticWorld();
    void collideScroll(uint32_t chain);
    void collideScroll(ChainContext& c);
    const sCollision::PoolBuffer& getStaticList() const { return mStaticList; }

    matrix44& readJointMatrix(matrix44& out, uint32_t jointNo) const;
    void writeJointMatrix(uint32_t jointNo, const matrix44& m);

    // The chain's records and buffers for the kernels; false for a chain
    // that is not built or not live.
    bool getContext(uint32_t chain, ChainContext& out);
    uint32_t getChainSlotNum() const { return mSlotNum; }
    const ChainSlot* getChainSlot(uint32_t i) const { return i < mSlotNum ? &mpSlots[i] : nullptr; }
    ChainNode* getNodes(uint32_t chain) const { return chain < mSlotNum ? mpSlots[chain].mpNodes : nullptr; }
    uint32_t getContactNum() const { return mContactNum; }
    KxGeometry* getContact(uint32_t i) const { return i < mContactNum ? mpContacts[i] : nullptr; }
    ColInfo* getColInfos() const { return mpColInfos; }
    uint32_t getColInfoNum() const { return mColInfoBuilt; }
    const KxGeomAABB& getBounds() const { return mBounds; }
    KxRandom& getRandom() { return mRandom; }
    uint32_t getRestartCount() const { return mRestartCount; }
    uint32_t getOverflowRestartCount() const { return mOverflowRestarts; }

    rChain* mpChain = nullptr;
    uint32_t mChainStamp = 0;
    ChainParam mCP;
    bool mScrCollision = false;
    bool mColliderCollision = false;
    uint32_t mSbcType = 0x7FFFFFFFu;
    uint32_t mSbcFilter = 0x3FFFFFFFu;
    sCollision::PoolBuffer mStaticList;
    uint32_t mColliderType = 1;
    uint32_t mColliderFilter = 0x3FFFFFFFu;
    uModel* mpColModel = nullptr;
    uModel* mpLastColModel = nullptr;
    rChainCollision* mpCollision = nullptr;
    uint32_t mCollisionStamp = 0;
    bool mStaticColEnable = false;
    sCollision::Node* mpColliderNode = nullptr;
    cpChain mChainJob;

private:
    void freeChains();
    void freeColInfos();
    bool chainCurrent() const;
    bool collisionCurrent() const;
    void framePrepare();
    bool setupChain(uint32_t chain, const uint8_t* depth);
    void restartChain(uint32_t chain);
    vector3 targetPosition() const;
    const matrix44* colJointMatrix(uint32_t jointNo) const;
    bool shapeJointsPresent(const ColShapeInfo& R) const;
    bool shapeSweepOn() const;

    ChainSlot* mpSlots = nullptr;
    uint32_t mSlotNum = 0;
    bool mChainBuilt = false;
    bool mCollisionBuilt = false;
    ColInfo* mpColInfos = nullptr;   // records start 16 bytes into the block; the count is its first word
    uint32_t mColInfoBuilt = 0;
    KxGeomAABB mBounds;
    KxGeometry* mpContacts[kMaxContacts] = {};
    uint32_t mContactNum = 0;
    uModel* mpRestartTarget = nullptr;
    KxRandom mRandom{KxRandom::kDefaultSeed};
    uint32_t mRestartCount = 0;
    uint32_t mOverflowRestarts = 0;   // chains restarted after non-finite values
    std::atomic<uint32_t> mContactEntries{0};   // callers inside onColliderContact (checked in debug builds)
};
