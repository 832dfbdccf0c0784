// The static world's registry: registered static bodies (placed instances
// of "sbc" meshes) in one array, each part of a body with a move matrix of
// its own, the broad-phase trees that hold bodies and moved parts, and the
// per-thread queues through which every change is requested and applied
// once per frame by the collision update.
#pragma once
#include "engine/collision/KxCollisionUtil.h"
#include "engine/collision/KxLinerTree.h"
#include "engine/collision/cDynamicBVHCollision.h"
#include "engine/collision/cScrCollisionMoveMatrix.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/collision/sCollision.h"

#include <atomic>
#include <cstdint>

class rCollision;
class KxAllocator;

// An array of collision objects whose element class a type record names.
class sCollision::cColArray : public KxCollisionUtil::KxArrayCustom {
    KX_DECLARE_CLASS(cColArray, KxCollisionUtil::KxArrayCustom)
public:
    cColArray() { mAutoDelete = true; }
};

// The move matrix of a body part.
class sCollision::cSbcMoveMatrix : public nCollision::cScrCollisionMoveMatrix {
    KX_DECLARE_CLASS(cSbcMoveMatrix, nCollision::cScrCollisionMoveMatrix)
};

class sCollision::Sbc : public KxObject {
    KX_DECLARE_CLASS(Sbc, KxObject)
public:
    class Parts : public KxObject {
        KX_DECLARE_CLASS(Parts, KxObject)
    public:
        Parts() = default;
        void* getReserved(void*) override { return nullptr; }
        void createPropertyList(KxPropertyList* list) override;

        // False without owner or resource.
        bool getResourceAABB(aabb* out) const;
        // -1 without owner or resource.
        uint32_t getResourcePartId() const;
        // The move-state code (-1: dropped, the slots could not be had).
        int32_t move(const matrix44* m, cDynamicBVHCollision* movingTree, cDynamicBVHCollision* stoppedTree,
                     uint8_t reset);

        // Read by queries on job threads while a release clears it.
        bool isActive() const { return mFlgActive.load(std::memory_order_relaxed) != 0; }
        void setActive(uint8_t v) { mFlgActive.store(v, std::memory_order_relaxed); }

        uint32_t mPartsIndex = 0;
        Sbc* mpOwnerSbc = nullptr;
        std::atomic<uint8_t> mFlgActive{1};
        cDynamicBVHCollision::Node* mpLeaf = nullptr;
        int32_t mTreeNo = -1;   // -1 no leaf, 0 stopped-part tree, 1 moving-part tree
        cSbcMoveMatrix mMatrixInfo;
    };

    Sbc();
    ~Sbc() override;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;

    // False when the parts cannot be had; the body is then cleared.
    bool setResource(rCollision* r);
    void clear();
    bool resizeParts(uint32_t n);
    bool rebuildParts(uint32_t n);
    uint32_t getPartsNum() const { return mParts.mLength; }
    Parts* getPart(uint32_t i) const { return i < mParts.mLength ? static_cast<Parts*>(mParts.mpArray[i]) : nullptr; }
    rCollision* getResource() const { return mpScrollModel; }

    // Broad phase.
    int32_t movePart(Parts* part, const matrix44* m, uint8_t reset);
    int32_t resetPartMove(uint32_t partIndex);
    void onPartTracked();
    void onPartUntracked();

    bool isActive() const { return mActive.load(std::memory_order_relaxed) != 0; }
    void setActive(uint8_t v) { mActive.store(v, std::memory_order_relaxed); }
    // An applied release: one reference less; the last one clears the body.
    void releaseRef();

    uint8_t mFlgDisplay = 1;
    std::atomic<uint8_t> mActive{1};   // "Active"
    uint32_t mSbcArrayIndex = 0;
    ScrollCollisionFilter mFilter;
    // Pointer-width: it is compared with the queries' ignore handle.
    uintptr_t mOwnerKey = 0;
    uint32_t mRefCount = 0;
    cDynamicBVHCollision::Node* mpBodyLeaf = nullptr;
    rCollision* mpScrollModel = nullptr;
    KxCollisionUtil::KxArrayCustom mParts;
    uint32_t mMovePartsNum = 0;
    KxObject* mpUserPtr = nullptr;
    bool mFlgUserPtrAutoDelete = true;

private:
    void insertBodyLeaf();
    void removeBodyLeaf();
    cSbcArrayBP* trees() const;
};

// The body array with its four broad-phase trees.
class sCollision::cSbcArrayBP : public sCollision::cColArray {
    KX_DECLARE_CLASS(cSbcArrayBP, sCollision::cColArray)
public:
    enum Tree : uint32_t { STOP_SBC = 0, MOVE_SBC = 1, STOP_PARTS = 2, MOVE_PARTS = 3, kTrees = 4 };
    cSbcArrayBP() = default;
    ~cSbcArrayBP() override;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;
    // Writes the body's own index; stores it below the capacity.
    void setElement(uint32_t index, KxObject* element) override;

    Sbc* getSbc(uint32_t i) const { return i < mLength ? static_cast<Sbc*>(mpArray[i]) : nullptr; }
    cDynamicBVHCollision& tree(uint32_t t) { return mTrees[t < kTrees ? t : 0]; }

    // "mDBVTStopSbc", "mDBVTMoveSbc" (never filled), "mDBVTStopSbcParts", "mDBVTMoveSbcParts".
    cDynamicBVHCollision mTrees[kTrees];
};

// A registration request.
class sCollision::cSbcRegistReserveInfo : public KxObject {
    KX_DECLARE_CLASS(cSbcRegistReserveInfo, KxObject)
public:
    cSbcRegistReserveInfo() = default;
    ~cSbcRegistReserveInfo() override;
    cSbcRegistReserveInfo(const cSbcRegistReserveInfo&) = delete;
    cSbcRegistReserveInfo& operator=(const cSbcRegistReserveInfo&) = delete;
    void createPropertyList(KxPropertyList*) override {}

    bool set(rCollision* r, uint32_t* result, uint32_t type, uint32_t group);
    void assign(const cSbcRegistReserveInfo& other);
    void apply();
    // Drops the held reference.
    void drop();

    rCollision* mpResource = nullptr;
    uint32_t* mpResult = nullptr;
    uint32_t mType = 0xFFFFFFFFu;
    uint32_t mGroup = 0;
};

class sCollision::cSbcMoveReserveInfo : public KxCollisionUtil::KxLinerTree::cRegistReserveInfo {
    KX_DECLARE_CLASS(cSbcMoveReserveInfo, KxCollisionUtil::KxLinerTree::cRegistReserveInfo)
public:
    cSbcMoveReserveInfo() = default;
    void createPropertyList(KxPropertyList*) override {}
    bool set(Sbc* body, Sbc::Parts* part, const matrix44& m, uint8_t reset);
    void assign(const cSbcMoveReserveInfo& other);
    int32_t apply();

    Sbc* mpSbc = nullptr;
    Sbc::Parts* mpParts = nullptr;
    uint8_t mReset = 0;
    matrix44 mMatrix = {};
};

class sCollision::cSbcMoveResetReserveInfo : public KxObject {
    KX_DECLARE_CLASS(cSbcMoveResetReserveInfo, KxObject)
public:
    cSbcMoveResetReserveInfo() = default;
    void createPropertyList(KxPropertyList*) override {}
    bool set(Sbc* body, Sbc::Parts* part) {
        mpSbc = body, mpParts = part;
        return true;
    }
    void assign(const cSbcMoveResetReserveInfo& other) { mpSbc = other.mpSbc, mpParts = other.mpParts; }
    int32_t apply();

    Sbc* mpSbc = nullptr;
    Sbc::Parts* mpParts = nullptr;
};

// A plain growable queue of one thread's requests. Entries stay
// constructed after they are applied and are overwritten by the next
// appends, so a steady frame allocates nothing.
template <class T>
class sCollision::ReserveQueue {
public:
    ReserveQueue() = default;
    virtual ~ReserveQueue() { clear(); }
    ReserveQueue(const ReserveQueue&) = delete;
    ReserveQueue& operator=(const ReserveQueue&) = delete;

    // Destroys the entries and frees the block.
    virtual void clear();
    // A copy of e at the end; false when the block cannot grow.
    bool push(const T& e);
    T* at(uint32_t i) { return i < mCount ? &mpItems[i] : nullptr; }
    void setAllocator(KxAllocator* a) { mpAllocator = a; }

    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
    T* mpItems = nullptr;
    KxAllocator* mpAllocator = nullptr;
};

// The four queue kinds of every thread row, and the skinned-body requests.
struct sCollision::StaticQueues {
    StaticQueues();
    ~StaticQueues();
    struct SkinRequest;
    ReserveQueue<cSbcMoveReserveInfo> moves[kThreadSlots];
    ReserveQueue<cSbcMoveResetReserveInfo> moveResets[kThreadSlots];
    ReserveQueue<cSbcRegistReserveInfo> regists[kThreadSlots];
    ReserveQueue<uint32_t> releases[kThreadSlots];
    ReserveQueue<SkinRequest> skins[kThreadSlots];
    void clearAll();
};
