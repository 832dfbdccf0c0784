// A skinned model's collision: the "dsc" mesh found at the model's path,
// skinned every frame by the owner's joints, one tree block per triangle
// chunk of every shown part, listed with the collision system's skinned
// meshes so that static-world queries test its triangles.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/cDynamicBVHCollision.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/core/KxMath.h"

#include <atomic>
#include <cstdint>

class cBVHCollision;
class rDynamicSbc;
class uModel;

struct uDynamicSbcChunk {
    cBVHCollision* mpBVH;
    aabb* mpTriangleBoxes;   // one per triangle
    uint32_t mPartIndex;
    uint32_t mFirst;   // position in the part's triangle list
    uint32_t mCount;
};

struct uDynamicSbcPartRecord {
    uint32_t mPartId;   // indexes the part flags
    uDynamicSbcChunk mChunk[4];
    uint32_t mChunkNum;   // 1, or 4 above the split
};

// What queries of a skinned body read; a release inside the passes hands
// it to the collision update, which frees it when no query runs.
struct DynamicSbcBlocks {
    rDynamicSbc* mpStaticData = nullptr;   // holds one reference
    vector4* mpSkinVertex = nullptr;
    uDynamicSbcPartRecord* mpPartRecord = nullptr;
    uint32_t mPartRecordNum = 0;
};

class uDynamicSbc : public cUnit {
    KX_DECLARE_CLASS(uDynamicSbc, cUnit)
public:
    static constexpr uint32_t kChunkSplit = 1000;   // parts above this split into four chunks
    static constexpr uint32_t kPartFlags = 256;

    using Chunk = uDynamicSbcChunk;
    using PartRecord = uDynamicSbcPartRecord;
    struct SkinMatrix {
        float m[3][4];   // row k: column k of the product
    };
    using Blocks = DynamicSbcBlocks;
    static void freeBlocks(Blocks& blocks);

    uDynamicSbc();
    ~uDynamicSbc() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void notify(uintptr_t a, uintptr_t b) override;
    void kill() override;
    virtual void setOwner(uModel* owner, rDynamicSbc* data);
    virtual uModel* getOwner() { return mpOwner; }

    void setOwnerProperty(uModel* owner) { setOwner(owner, nullptr); }
    rDynamicSbc* getStaticData() const { return mBlocksHandedOver ? nullptr : mBlocks.mpStaticData; }
    // On a built unit the change rebuilds it through setOwner.
    void setStaticData(rDynamicSbc* data);
    void findStaticData();
    bool build();
    void release();
    // Read by queries on any thread; the update thread alone writes it.
    bool isReady() const { return mFlgUpdated.load(std::memory_order_relaxed) != 0; }
    void runStages(uint8_t skin, uint8_t chunks, uint8_t bound, uint8_t wait);
    void pushSkinJobs(uint8_t wait);
    void computeSkinMatrices();
    void skinVertexRange(uint32_t range);
    void rebuildChunk(uint32_t arg);

    void setSbcType(uint32_t mask) { mFilter.mType = mask; }
    void setSbcGroup(uint32_t groupNo) { mFilter.mGroup = groupNo < 32 ? 1u << groupNo : 1u; }
    uint32_t getSbcGroupBits() const { return mFilter.mGroup; }

    const aabb& getBoundingAABB() const { return mBoundingAABB; }
    const vector4* getSkinVertices() const { return mBlocks.mpSkinVertex; }
    const SkinMatrix* getSkinMatrices() const { return mpSkinMatrix; }
    const PartRecord* getPartRecords() const { return mBlocks.mpPartRecord; }
    uint32_t getPartRecordNum() const { return mBlocks.mPartRecordNum; }
    bool isBuilt() const { return mBuilt; }

    uModel* mpOwner = nullptr;
    Blocks mBlocks;
    SkinMatrix* mpSkinMatrix = nullptr;
    uint32_t mSkinMatrixNum = 0;
    aabb mBoundingAABB;
    uint32_t mSkinRange[5][2] = {};
    ScrollCollisionFilter mFilter;
    cDynamicBVHCollision::Node* mpSkinLeaf = nullptr;   // the leaf in the skinned-mesh tree
    uint8_t mFlgPartsActive[kPartFlags];
    std::atomic<uint8_t> mFlgUpdated{0};
    bool mFlgMultiThread = true;
    bool mBuilt = false;
    // The blocks belong to a queued release: a query may still be reading
    // the pointers, so they stay until the update forgets them.
    bool mBlocksHandedOver = false;
    // The update, applying a queued release: forgets blocks it frees.
    void onBlocksFreed(const Blocks& freed);

private:
    bool allocSkinMatrices();
    void freeSkinMatrices();
    void setReady(bool on) { mFlgUpdated.store(on ? 1 : 0, std::memory_order_relaxed); }
    // Drops the blocks a queued release owns from view.
    void forgetHandedOver();
};
