// The static world's two other kinds of surface: height fields, listed by
// the property system, and skinned collision meshes (uDynamicSbc units)
// whose three stages the collision update runs every frame as jobs.
#pragma once
#include "engine/collision/cDynamicBVHCollision.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/uDynamicSbc.h"
#include "engine/core/KxArray.h"

#include <atomic>
#include <cstdint>

class rCollisionHeightField;

class sCollision::cSbcHeightFieldEntry : public KxObject {
    KX_DECLARE_CLASS(cSbcHeightFieldEntry, KxObject)
public:
    cSbcHeightFieldEntry() = default;
    ~cSbcHeightFieldEntry() override;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;
    // Null clears; a resource sets "Active".
    void setResource(rCollisionHeightField* r);
    rCollisionHeightField* getResource() const { return mpHeightField; }
    // What a query takes: active and with a resource.
    bool isUsable() const { return mActive && mpHeightField; }

    bool mActive = true;   // "Active"
    ScrollCollisionFilter mFilter;
    rCollisionHeightField* mpHeightField = nullptr;
};

class sCollision::cSbcHeightField : public KxObject {
    KX_DECLARE_CLASS(cSbcHeightField, KxObject)
public:
    using cHeightField = sCollision::cSbcHeightFieldEntry;
    cSbcHeightField() { mHeightFieldArray.mAutoDelete = true; }
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;
    void clear() { mHeightFieldArray.deleteAll(); }
    uint32_t getNum() const { return mHeightFieldArray.mLength; }
    cHeightField* get(uint32_t i) const { return static_cast<cHeightField*>(mHeightFieldArray.getElement(i)); }

    KxArray mHeightFieldArray;   // owns its entries
};

// A skinned-body request queued off the update thread: the unit, what to
// do, and for a release the blocks that queries may still be reading.
struct sCollision::StaticQueues::SkinRequest {
    uDynamicSbc* mpUnit = nullptr;
    uint32_t mOp = 0;   // SkinOp
    uDynamicSbc::Blocks mBlocks;
    void assign(const SkinRequest& other) { *this = other; }
};

class sCollision::cSbcSkinMesh : public KxObject {
    KX_DECLARE_CLASS(cSbcSkinMesh, KxObject)
public:
    cSbcSkinMesh() = default;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;

    // Only uDynamicSbc itself, not a class derived from it; listed once.
    void registerDynamicSbc(KxObject* unit);
    void unregisterDynamicSbc(KxObject* unit);
    bool isListed(const uDynamicSbc* unit) const;
    // The per-frame stages of every listed unit, then their leaves.
    void update();
    cDynamicBVHCollision* getTree() { return &mTree; }
    uint32_t getNum() const { return mDynamicSbcArray.mLength; }
    uDynamicSbc* get(uint32_t i) const { return static_cast<uDynamicSbc*>(mDynamicSbcArray.getElement(i)); }
    bool isEnabled() const { return mEnable.load(std::memory_order_relaxed) != 0; }

    std::atomic<uint8_t> mEnable{1};
    cDynamicBVHCollision mTree;   // "動的BVH"
    KxArray mDynamicSbcArray;     // does not own the units
};
