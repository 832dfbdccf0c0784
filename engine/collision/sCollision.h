// The collision system: one system singleton that runs the node contacts of
// its eight channels every frame, hands out per-thread scratch shapes and
// pool blocks to the static-world queries, and keeps the terrain-angle and
// position-adjust settings they read. It has no thread of its own: its
// passes run as jobs of the main system.
//
// Every per-thread structure has kThreadSlots rows indexed by the calling
// thread's slot (getThreadSlot); a thread writes only its own row, so
// registration, requests and queries take no lock.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/collision/nCollisionLeaf.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

class KxAllocator;
class KxGeometry;
class cBVHCollision;
class rCollision;
class uDynamicSbc;
struct DynamicSbcBlocks;
struct KxHitInfo;

namespace nCollision {
class cCollisionNode;
} // namespace nCollision

class uScrollCollisionGeometry;

class sCollision : public cSystem {
    KX_DECLARE_CLASS(sCollision, cSystem)
public:
    static constexpr uint32_t kThreadSlots = 25;
    static constexpr uint32_t kDelaySlotBase = 16;   // delay-job thread i has slot 16 + i
    static constexpr uint32_t kOtherThreadSlot = 24;
    static constexpr uint32_t kScratchPerSlot = 6;
    static constexpr uint32_t kChannels = 8;
    static constexpr uint32_t kAngleTableSize = 65535;
    static constexpr uint32_t kPoolBytes = 131072;
    static constexpr uint32_t kPoolBlockSize = 832;
    static constexpr uint32_t kTraverseFrames = 255;   // frames of one stack row
    static constexpr uint32_t kTraverseLevels = 2;     // nested walks one thread slot may run

    class Node;
    class NodeList;
    class RequestPacket;

    // The static world (sCollisionSbc.h, sCollisionSkin.h).
    class cColArray;
    class cSbcArrayBP;
    class cSbcMoveMatrix;
    class Sbc;
    class cSbcRegistReserveInfo;
    class cSbcMoveReserveInfo;
    class cSbcMoveResetReserveInfo;
    template <class T>
    class ReserveQueue;
    struct StaticQueues;
    class cSbcHeightField;
    class cSbcHeightFieldEntry;   // cSbcHeightField::cHeightField
    class cSbcSkinMesh;
    class SbcObject;   // uScrollCollision.h
    struct ScrGeometryHandle;   // SbcObject::GeometryHandle
    static constexpr uint32_t kNoSbc = 0xFFFFFFFFu;
    enum SkinOp : uint32_t { SKIN_REGISTER = 1, SKIN_UNREGISTER = 2 };

    // The query parameter record, as the effect and model code copy it: the
    // group, type and attribute masks every static-world query filters by.
    struct ScrColParam {
        uint32_t mGroupMask;       // "CollisionCheckGroupBit"
        uint32_t mTypeMask;        // "CollisionType"
        uint32_t mAttributeMask;   // "CollisionFilter"

        constexpr ScrColParam(uint32_t typeMask = 0x7FFFFFFFu, uint32_t attributeMask = 0x3FFFFFFFu,
                              uint32_t groupMask = 0xFFFFFFFFu)
            : mGroupMask(groupMask), mTypeMask(typeMask), mAttributeMask(attributeMask) {}
        void assign(const ScrColParam& other) {
            mGroupMask = other.mGroupMask;
            mTypeMask = other.mTypeMask;
            mAttributeMask = other.mAttributeMask;
        }
    };
    // The hit record of a static-world query, made on the caller's stack: the
    // hit position, two normals (the second counts when mCount is set) and
    // the hit triangle's points.
    struct TriangleInfo {
        uint32_t mCount = 0;
        vector4 mPos = {};
        vector4 mNormal[2] = {};
        vector4 mPoint[3] = {};
    };
    // The record every query starts from unless its caller builds its own.
    static const ScrColParam& getDefaultParam() {
        static constexpr ScrColParam kDefault{};
        return kDefault;
    }

    // Kinds of the contact callback.
    enum ContactKind : uint32_t {
        CONTACT_PAIR = 0,       // to the request's owner, per hitting entry pair
        CONTACT_PARTNER = 1,    // to the registered node's owner, right after kind 0
        CONTACT_REQUEST = 2,    // to the request's owner, once when any pair hit
        CONTACT_END = 3,        // to the request's owner, once per request of the pass
    };
    // (kind, self, partner, hit, send parameter, 0, self entry, partner entry, 0);
    // the result is ignored by the pass.
    using ContactFn = int32_t (KxObject::*)(uint32_t kind, Node* self, Node* partner, KxHitInfo* hit,
                                            uint32_t sendParam, uint32_t, int32_t selfEntry, int32_t partnerEntry,
                                            uint32_t);

    // A caller's hold on a run of pool blocks.
    struct PoolBuffer {
        void* mpBlock = nullptr;
        uint32_t mCount = 0;
        uint8_t mFlag = 0;
        // Gives the run back when the collision system exists.
        void release();
    };

    // Runs of fixed-size blocks in one area, first fit, under a lock of its own.
    class BlockPool {
    public:
        struct Entry {
            uint32_t runLength;   // meaningful at the first block of a run
            uint16_t inUse;
            uint16_t tail;        // bytes of the run past the size asked for
        };
        BlockPool() = default;
        ~BlockPool();
        BlockPool(const BlockPool&) = delete;
        BlockPool& operator=(const BlockPool&) = delete;

        // False, and an empty pool, when either block cannot be had.
        bool setup(KxAllocator* allocator, uint32_t bytes, uint32_t blockSize);
        void* alloc(uint32_t size);
        // False for a pointer that starts no run in use (nothing changes).
        bool free(void* block);
        uint32_t getBlockCount() const { return mBlockCount; }
        const Entry* getTable() const { return mpTable; }

        plat::CriticalSection mLock;
        unsigned char* mpStorage = nullptr;
        Entry* mpTable = nullptr;
        KxAllocator* mpAllocator = nullptr;
        uint32_t mBlockSize = 0;
        uint32_t mBlockCount = 0;
        uint32_t mLastIndex = 0;
    };

    // The eight contact channels: each keeps one node list per pass of the
    // frame; registrations and requests go to the list of the pass to come.
    class Collider : public KxObject {
        KX_DECLARE_CLASS(Collider, KxObject)
    public:
        class cNodeListArray;
        Collider() = default;
        ~Collider() override;
        void createPropertyList(KxPropertyList* list) override;

        void createChannels(uint32_t count);
        void setPassCount(uint32_t n);
        void reserve(uint32_t channelMask, uint32_t passiveCapacity, uint32_t activeCapacity);
        void registerNode(Node* node, uint32_t channelMask);
        bool requestContact(Node* node, uint32_t channelMask, KxObject* owner, ContactFn callback, uint32_t sendParam,
                            uint32_t contactType);
        void beginFrame();
        void runPass();
        // Walks the channels; the pass leaves nothing to finish.
        void finishContacts();

        uint32_t getChannelCount() const { return mChannels.mLength; }
        NodeList* getNodeList(uint32_t channel, uint32_t pass) const;

        KxArray mChannels;   // owns one cNodeListArray per channel
        int32_t mPassIndex = 0;
        int32_t mPassCapacity = 2;
        uint32_t mChannelBit = 0;
        uint32_t mPassiveReserve = 0;
        uint32_t mActiveReserve = 0;
        bool mSetupInJobs = false;
        bool mContactInJobs = false;
        bool mContactEndInJobs = false;

    private:
        NodeList* takeNodeList(uint32_t channel);
        // The list of this pass on a channel when it is Active, else null.
        NodeList* activeList(uint32_t channel) const;
        // Every request of every Active list, row after row: one job each
        // (the row's jobs run before the next row) or in place.
        void forEachRequest(bool inJobs, bool needNodes, void (*job)(void*, uint32_t),
                            void (NodeList::*fn)(RequestPacket*));
    };

    // One node of a block walk on the stack: which of its children the
    // query touches and what they are.
    struct alignas(16) TraverseFrame {
        uint32_t laneMask[4];   // four-wide: all bits when the query touches child i's box
        uint8_t nodeFlags[4];   // non-zero: child i is a node
        uint8_t itemFlags[4];   // non-zero: child i is an item
        const void* node;
        uint8_t overlap[2];     // two-way: child i touched (a build-tree item: still to be tested)
        aabb4 childRows;        // 16-bit nodes: the decoded boxes of the four children
    };

    sCollision();
    ~sCollision() override;

    // The global instance: null before construction and after destruction.
    static sCollision* get();
    // Memory for the system from its class's allocator.
    static void* allocate(size_t size, uint32_t alignment);

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    void notify(uintptr_t a, uintptr_t b) override;
    virtual void finishContacts();
    // attribute points to the first word of a polygon's attribute record.
    virtual bool isFilterMatch(uint32_t mask, const uint32_t* attribute);
    virtual void getDefaultColor(color* out, uint32_t, uint32_t, uint32_t);
    virtual void getOverlayColor(color* out, uint32_t, uint32_t, uint32_t);

    void beginFrame();
    void registerNode(Node* node, uint32_t channelMask) { mCollider.registerNode(node, channelMask); }
    bool requestContact(Node* node, uint32_t channelMask, KxObject* owner, ContactFn callback, uint32_t sendParam,
                        uint32_t contactType) {
        return mCollider.requestContact(node, channelMask, owner, callback, sendParam, contactType);
    }

    static uint32_t getThreadSlot();

    // The 65,535-entry table of 12-bit angles, built once; null when the
    // block cannot be had.
    const uint16_t* buildAngleTable();
    const uint16_t* getAngleTable() const;

    // Null when no run fits.
    void* allocPoolBlock(uint32_t size);
    void freePoolBlock(PoolBuffer* buffer);
    BlockPool& getBlockPool() { return mBlockPool; }

    // Scratch shape k (0-5) of the calling thread's slot and of the shape's
    // class, set to the shape moved by offset; null for other classes.
    KxGeometry* getTranslatedScratchGeometry(const KxGeometry& geometry, uint32_t k, const vector3& offset);
    static void mergeAABB(aabb* out, const aabb& a, const aabb& b);
    // The box of child i (0-3) of a four-wide node's rows; w lanes 0.
    static void getChildAABB(aabb* out, const aabb4& rows, uint32_t i);

    // The per-thread stacks of the block walks: two nesting levels for
    // each thread slot, 255 frames each. The constructor creates them.
    void createTraverseStacks();
    void releaseTraverseStacks();
    static void copyTraverseFrame(TraverseFrame* out, const TraverseFrame* frame);
    // Every item of the block whose box the query (a segment or a box)
    // touches goes to the callback; the OR of the results. A thread slot
    // outside 0-24, or a third walk nested on one slot, walks nothing.
    int32_t traverseSplitSpace(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                               nCollision::LeafCallback callback, void* user, uint32_t slot);
    // The same walk ending at the first non-zero result, which it returns.
    int32_t traverseSplitSpaceFirstHit(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                                       nCollision::LeafCallback callback, void* user, uint32_t slot);
    int32_t getTraverseNesting(uint32_t slot) const { return slot < kThreadSlots ? mTraverseNesting[slot] : 0; }
    // The static-world code's debug drawing; this build draws nothing.
    void drawDebug(const KxGeometry*, const color&, bool) {}

    // Terrain angles, in degrees; slope never above wall.
    void setSlopeAngle(float degrees);
    void setWallAngle(float degrees);
    void setCeilingAngle(float degrees);
    float getSlopeAngle() const { return mSlopeAngle; }
    float getWallAngle() const { return mWallAngle; }
    float getCeilingAngle() const { return mCeilingAngle; }
    float getSlopeCosine() const { return mSlopeCosine; }
    float getWallCosine() const { return mWallCosine; }
    float getCeilingSine() const { return mCeilingSine; }
    // The five angle ranges of the page, each (start, length).
    enum AngleRange : uint32_t { RANGE_GROUND, RANGE_SLOPE, RANGE_WALL_PLUS, RANGE_WALL_MINUS, RANGE_CEILING };
    rangef getAngleRange(uint32_t which) const;
    void setAngleRange(uint32_t which, const rangef& value);

    float getThresholdRayLength() const;
    void setThresholdRayLength(float length);
    uint32_t getFirstBufferSelector(uint32_t slot) const { return slot < kThreadSlots ? mFirstSelector[slot] : 0; }
    uint32_t getSecondBufferSelector(uint32_t slot) const { return slot < kThreadSlots ? mSecondSelector[slot] : 0; }
    void setBufferSelectors(uint32_t slot, uint32_t first, uint32_t second) {
        if (slot < kThreadSlots) mFirstSelector[slot] = first, mSecondSelector[slot] = second;
    }

    // ---- static bodies ----
    // Slots of the body array; a body index is valid when below it and its
    // slot holds a body.
    uint32_t getSbcNum() const;
    Sbc* getSbc(uint32_t index) const;
    cSbcArrayBP* getSbcArray() const { return mpSbcArray; }
    rCollision* getSbcResource(uint32_t index) const;
    void setSbcActive(uint32_t index, uint8_t value);
    void setSbcType(uint32_t index, uint32_t mask);
    uint32_t getSbcType(uint32_t index) const;
    void setSbcGroup(uint32_t index, uint8_t groupNo);
    uint32_t getSbcGroupBits(uint32_t index) const;
    void setSbcPartActive(uint32_t index, uint32_t part, uint8_t value);
    void setSbcOwnerKey(uint32_t index, uintptr_t key);
    uintptr_t getSbcOwnerKey(uint32_t index) const;
    bool getSbcPartMatrix(uint32_t index, uint32_t part, matrix44* out) const;
    bool getSbcPartMatrixById(uint32_t index, uint32_t partId, matrix44* out) const;
    // Applied registrations only (the update's queues); kNoSbc when the
    // body cannot be had.
    uint32_t registerSbc(rCollision* r, uint32_t type, uint8_t groupNo);
    void setAllSbcDisplay(uint8_t value);
    void setAllSbcActive(uint8_t value);
    void forceReleaseAllSbc();

    // Requests into the calling thread's row, applied by the next update.
    void queueSbcRegist(rCollision* r, uint32_t* result, uint32_t type, uint8_t groupNo);
    void queueSbcRelease(uint32_t index);
    // Drops this thread's queued registrations that would write to result,
    // with their references: the caller is going away.
    void cancelSbcRegist(uint32_t* result);
    void queueSbcPartMove(uint32_t index, uint32_t part, const matrix44& m, uint8_t reset);
    void queueSbcPartMoveQuat(uint32_t index, uint32_t part, const vector3& pos, const quaternion& rot, uint8_t reset);
    void queueSbcAllPartsMove(uint32_t index, const matrix44& m, uint8_t reset);
    void queueSbcAllPartsMoveQuat(uint32_t index, const vector3& pos, const quaternion& rot, uint8_t reset);
    void queueSbcPartsMoveById(uint32_t index, uint32_t partId, const matrix44& m, uint8_t reset);
    void queueSbcPartsMoveByIdQuat(uint32_t index, uint32_t partId, const vector3& pos, const quaternion& rot,
                                   uint8_t reset);
    void queueSbcPartMoveReset(uint32_t index, uint32_t part);
    void queueSbcAllPartsMoveReset(uint32_t index);
    void queueSbcPartsMoveResetById(uint32_t index, uint32_t partId);
    // The immediate forms: m null is a move reset. 0 when nothing happens.
    int32_t moveSbcPartNow(Sbc* body, uint32_t part, const matrix44* m, uint8_t reset);
    int32_t moveSbcPart(uint32_t index, uint32_t part, const matrix44* m, uint8_t reset);
    // Moves, move resets, releases, registrations of every row, in this order.
    void applySbcQueues();
    // The row-vector matrix of an unnormalised quaternion and a position.
    static matrix44 matrixFromQuat(const vector3& pos, const quaternion& q);
    StaticQueues* getStaticQueues() const { return mpQueues; }

    // ---- height fields and skinned bodies ----
    cSbcHeightField* getHeightFields() const { return mpHeightField; }
    cSbcSkinMesh* getSkinMesh() const { return mpSkinMesh; }
    // The registry of scroll-collision geometry units (null when it could not be had).
    SbcObject* getSbcObject() const { return mpSbcObject; }
    // Forwarded to the registry; nothing without one.
    void updateGeometry(uScrollCollisionGeometry* unit, ScrGeometryHandle* handle);
    uint32_t unregisterGeometry(ScrGeometryHandle* handle);
    // Null when i is not below the entry count.
    cSbcHeightFieldEntry* getHeightField(uint32_t i) const;
    void registerDynamicSbc(uDynamicSbc* unit);
    void unregisterDynamicSbc(uDynamicSbc* unit);
    // True where the static world must not change at once: off the update
    // thread, or while a job run is on.
    static bool mustDefer();
    // Now on the update thread outside job runs, else into the caller's row.
    // A release hands over the blocks queries may read; the update frees them.
    void queueSkinRequest(uDynamicSbc* unit, uint32_t op, const DynamicSbcBlocks* blocks);
    void applySkinRequests();
    // A unit's queued requests go, with the blocks they hold.
    void dropSkinRequests(uDynamicSbc* unit);

    Collider& getCollider() { return mCollider; }
    bool isFrameBegun() const { return mFrameBegun; }
    bool isUpdated() const { return mUpdated; }

    // Members. The static bodies, skinned meshes, height fields and their
    // deferred queues are kept beside these by the static world.
    uint16_t* mpAngleTable = nullptr;
    uint32_t mDefaultMaterial = 0x3FFFFFFF;
    bool mFrameBegun = false;
    bool mUpdated = false;
    bool mUpdateLock = false;
    float mSlopeAngle = 0.0f;
    float mWallAngle = 0.0f;
    float mCeilingAngle = 0.0f;
    float mSlopeCosine = 0.0f;
    float mWallCosine = 0.0f;
    float mCeilingSine = 0.0f;
    uint32_t mForcedGroundAttribute = 0;
    uint32_t mForcedSlopeAttribute = 0x80000000u;
    uint32_t mForcedWallAttribute = 0;
    float mAdjPosEpsilon = 0.0625f;
    float mAdjPosMvSkipEpsilon = 0.75f;
    uint32_t mFirstSelector[kThreadSlots] = {};
    uint32_t mSecondSelector[kThreadSlots] = {};
    float mAdjustThresholdLength = 15.0f;
    float mAdjustStopLengthSq = 5.0f;
    float mAdjustEpsilonBelow = 0.001f;
    float mAdjustEpsilonAtOrAbove = 0.00001f;
    uint32_t mAdjPosSinkIn2AdjConvexNum = 1;
    Collider mCollider;
    bool mRunColliderInSystem = true;
    float mThresholdRayLengthSq = 9000000.0f;
    BlockPool mBlockPool;
    cSbcArrayBP* mpSbcArray = nullptr;          // "mSbcArray"; owns its bodies
    SbcObject* mpSbcObject = nullptr;           // "基本形状SCR登録情報"
    cSbcSkinMesh* mpSkinMesh = nullptr;         // "スキンメッシュコリジョン登録情報"
    cSbcHeightField* mpHeightField = nullptr;   // "ハイトフィールドコリジョン登録情報"
    StaticQueues* mpQueues = nullptr;

    // Six shapes of each scratch class per thread slot: entry k x 25 + s.
    struct ScratchShapes;

private:
    template <bool First>
    int32_t traverseBlock(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                          nCollision::LeafCallback callback, void* user, uint32_t slot);
    template <bool First, class Lanes, class Node>
    int32_t walkFourWide(const cBVHCollision* block, const Lanes& lanes, KxObject* owner,
                         nCollision::LeafCallback callback, void* user, TraverseFrame* row);
    template <bool First, class Touch>
    int32_t walkPairs(const cBVHCollision* block, const Touch& touch, KxObject* owner,
                      nCollision::LeafCallback callback, void* user, TraverseFrame* row);
    template <bool First>
    int32_t walkBuild(const cBVHCollision* block, KxGeometry* query, KxObject* owner,
                      nCollision::LeafCallback callback, void* user, TraverseFrame* row);

    ScratchShapes* mpScratch = nullptr;
    TraverseFrame* mpTraverseFrames = nullptr;
    KxAllocator* mpTraverseAllocator = nullptr;
    TraverseFrame* mpTraverseRows[kTraverseLevels * kThreadSlots] = {};   // row level x 25 + slot
    int32_t mTraverseNesting[kThreadSlots] = {};
};
