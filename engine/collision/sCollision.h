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
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

class KxAllocator;
class KxGeometry;
struct KxHitInfo;

namespace nCollision {
class cCollisionNode;
} // namespace nCollision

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

    class Node;
    class NodeList;
    class RequestPacket;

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

    // Six shapes of each scratch class per thread slot: entry k x 25 + s.
    struct ScratchShapes;

private:
    ScratchShapes* mpScratch = nullptr;
};
