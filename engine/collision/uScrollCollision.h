// Scroll-collision units place collision into the static world. The
// geometry unit holds collider shapes with attributes, a filter and a world
// matrix with move detection; it registers with the collision system's
// registry, which keeps it as a leaf of a still or a moving box tree and
// refreshes it once a frame.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/cDynamicBVHCollision.h"
#include "engine/collision/cScrCollisionMoveMatrix.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxArray.h"

#include <cstdint>

// The full class is not needed here: this header handles KxGeometry only through pointers, so code
// that calls into a shape must include its definition itself.
class KxGeometry;

class uScrollCollision : public cUnit {
    KX_DECLARE_CLASS(uScrollCollision, cUnit)
public:
    uScrollCollision() = default;
};

// The defaults describe a unit that is not registered: no unit, no leaf and tree -1, which is
// neither of the two trees.
struct sCollision::ScrGeometryHandle {
    uint8_t mRegistered = 0;
    uScrollCollisionGeometry* mpUnit = nullptr;
    // A node inside the tree that mTreeNo names, so the pointer means something only together with
    // that number.
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    int32_t mTreeNo = -1;   // 0 still, 1 moving
};

// Keeps the registered units in a plain array and their boxes in two trees. A unit's handle links
// the two sides: it names the unit, its leaf and the tree that holds the leaf.
class sCollision::SbcObject : public KxObject {
    KX_DECLARE_CLASS(SbcObject, KxObject)
public:
    using GeometryHandle = sCollision::ScrGeometryHandle;
    SbcObject();
    ~SbcObject() override = default;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;

    GeometryHandle registerGeometry(uScrollCollisionGeometry* unit);
    // The handle comes in by pointer, unlike the copy registerGeometry returns, so the update
    // works on the handle the caller keeps.
    void updateGeometry(uScrollCollisionGeometry* unit, GeometryHandle* handle);
    uint32_t unregisterGeometry(GeometryHandle* handle);
    void updateAll();
    void setAllTranslation(const vector3& p);
    uint32_t getGeometryNum() const { return mRegistGeometryArray.getLength(); }
    uScrollCollisionGeometry* getGeometryUnit(uint32_t i) const;

    bool mFlgActive = true;
    KxArray mRegistGeometryArray;   // not owning
    cDynamicBVHCollision mStopTree;   // "DynamicBVH(Stop)"
    cDynamicBVHCollision mMoveTree;   // "DynamicBVH(Move)"
};

class uScrollCollisionGeometry : public uScrollCollision {
    KX_DECLARE_CLASS(uScrollCollisionGeometry, uScrollCollision)
public:
    // Attribute, then user attributes 0-3.
    struct Attributes {
        uint32_t mAttribute;
        uint32_t mUserAttr[4];
    };

    // One collider slot of the owner unit. Copying is deleted because a memberwise copy would
    // leave two slots holding the same mpGeometry pointer.
    class cGeometryInfo : public KxObject {
        KX_DECLARE_CLASS(cGeometryInfo, KxObject)
    public:
        cGeometryInfo() : cGeometryInfo(nullptr, 0) {}
        cGeometryInfo(uScrollCollisionGeometry* owner, uint32_t index);
        ~cGeometryInfo() override;
        cGeometryInfo(const cGeometryInfo&) = delete;
        cGeometryInfo& operator=(const cGeometryInfo&) = delete;
        void createPropertyList(KxPropertyList* list) override;

        uint32_t getType() const;
        // A shape of the type from the current one's bounding sphere; other
        // types keep the current shape.
        void setType(uint32_t type);
        void setGeometry(KxGeometry* geometry);
        void setGeometryFrom(const KxGeometry* source);
        bool isActive() const { return mActive != 0; }
        void setActive(bool on) { mActive = on ? 1 : 0; }
        // The block comes without a length, so the caller must point at the first of a run of
        // words laid out like Attributes: the attribute, then the four user words.
        void setAttributes(const uint32_t* block);

        uScrollCollisionGeometry* mpOwner = nullptr;
        uint32_t mElementIndex = 0;
        KxGeometry* mpGeometry = nullptr;
        aabb mBox = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
        Attributes mAttributes = {0, {0, 0, 0, 0}};
        uint8_t mActive = 1;
    };

    uScrollCollisionGeometry();
    ~uScrollCollisionGeometry() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;

    void refreshCollision();
    void setOwner(cUnit* owner);
    // Drops the pointer and nothing else; mFlgEnableOwner, mOwnerIsCoord and mOwnerIsUnit keep
    // their values.
    void clearOwner() { mpOwner = nullptr; }
    void reserveMatrix(const matrix44& m, bool reset);
    int32_t applyReservedMatrix();
    void resetMatrix();
    void getMoveMatrix(matrix44* out) const;
    void setMoveMatrix(const matrix44& m);
    void setAutoSync(bool on);
    void setGeometryNum(uint32_t n);
    uint32_t getGeometryNum() const { return mColliderGeometryArray.getLength(); }
    cGeometryInfo* getGeometryInfo(uint32_t i) const;
    // The per-frame shape copy in the model unit asks for its slot here, while its setup writes
    // attributes through getGeometryInfo.
    cGeometryInfo* getGeometryInfoForEdit(uint32_t i);
    KxGeometry* getGeometry(uint32_t i) const;
    KxGeometry* getGeometryForEdit(uint32_t i);
    const aabb* getGeometryAABB(uint32_t i) const;
    bool isGeometryActive(uint32_t i) const;
    const Attributes* getGeometryAttributes(uint32_t i) const;
    const aabb* getBoundingAABB() const { return &mBoundingAABB; }
    // Both masks must share at least one bit with the filter, so a zero on either side never
    // matches. With mType 0x4 and mGroup 0x1, masks 0x6 and 0x1 match, while 0x6 and 0x2 fail on
    // the group.
    bool isFilterMatch(uint32_t typeMask, uint32_t groupMask) const {
        return (typeMask & mFilter.mType) != 0 && (groupMask & mFilter.mGroup) != 0;
    }
    void setFilter(const ScrollCollisionFilter& f) { mFilter.assign(f); }
    // Replaces the type half of the filter only; the group bits stay, so a unit's group survives a
    // change of type.
    void setScrollType(uint32_t mask) { mFilter.mType = mask; }
    bool isFlagA() const { return mScrMatrix.mFlgMoveEnable != 0; }
    bool isFlagB() const { return mScrMatrix.mFlgMatResetSet != 0; }
    void setStopSetControl(bool on) { mFlgStopSetControl = on ? 1 : 0; }
    void updateBounds();
    void autoSync();
    bool isMoving() const { return mScrMatrix.isMoving(); }
    const sCollision::ScrGeometryHandle& getHandle() const { return mHandle; }
    // Points into the unit itself, so it must not be kept beyond the unit's life.
    sCollision::ScrGeometryHandle* handle() { return &mHandle; }

    cUnit* mpOwner = nullptr;
    KxObject* mpPlusData = nullptr;
    KxArray mColliderGeometryArray;   // owning
    sCollision::ScrGeometryHandle mHandle;
    aabb mBoundingAABB = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    ScrollCollisionFilter mFilter;
    nCollision::cScrCollisionMoveMatrix mScrMatrix;
    matrix44 mReserveMatrix;
    // A new unit starts with the reset flag already up but no matrix waiting, as
    // mFlgReserveMatrixSet is still 0.
    uint8_t mFlgReserveResetSet = 1;
    uint8_t mFlgReserveMatrixSet = 0;
    uint8_t mFlgAutoSync = 0;
    uint8_t mFlgAutoSyncEnableMove = 0;
    vector4* mpPrevOwnerPos = nullptr;
    quaternion* mpPrevOwnerQuat = nullptr;
    uint8_t mFlgAlwayUpdate = 0;
    uint8_t mFlgUpdateOnce = 0;
    uint8_t mFlgStopSet = 1;
    uint8_t mFlgEnableOwner = 0;
    uint8_t mOwnerIsCoord = 0;
    uint8_t mOwnerIsUnit = 0;
    uint8_t mFlgStopSetControl = 0;
    // A matrix within FLT_EPSILON of the identity waits here as a return to
    // no matrix, applied by the next refresh.
    uint8_t mFlgReserveNoMatrix = 0;
};
