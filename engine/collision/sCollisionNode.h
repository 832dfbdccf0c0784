// Collision nodes: reflected objects that hold geometry entries (each one
// shape), their union box, the filter words and the owner's callbacks.
// Game units build one node per hit volume, fill it every frame and hand it
// to the contact channels; the same bases carry the attachable geometry
// sets.
#pragma once
#include "engine/collision/KxCollisionUtil.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxDataReader;
class KxDataWriter;
class KxGeometry;
struct KxHitInfo;

namespace nCollision {

class cObjectBase : public KxObject {
    KX_DECLARE_CLASS(cObjectBase, KxObject)
public:
    cObjectBase() = default;
    void createPropertyList(KxPropertyList* list) override;

    // The record form; false when the data cannot be used (the object may
    // then hold part of it).
    virtual bool read(KxDataReader& reader);
    virtual bool write(KxDataWriter& writer);
    virtual void update() {}
    // Nothing unless the source is of this class or derives from it.
    virtual void copyFrom(const cObjectBase& source);
    virtual bool isActive() const { return mActive; }
    virtual void setActive(bool on) { mActive = on; }

    bool mActive = true;
};

// An object record: a class id (0 = none), then one serialiser block of a
// concrete class that is no system, unit, resource or thread. A tag below 0
// takes the object's own version.
bool readSerialisedObject(KxDataReader& reader, KxObject** out, int32_t tag, uint32_t maxObjects);
bool writeSerialisedObject(KxDataWriter& writer, KxObject* object, int32_t tag, uint32_t maxObjects);

// One geometry entry: a shape, owned or borrowed, and its bounding box.
class cGeometry : public cObjectBase {
    KX_DECLARE_CLASS(cGeometry, cObjectBase)
public:
    cGeometry() = default;
    ~cGeometry() override;
    cGeometry(const cGeometry&) = delete;
    cGeometry& operator=(const cGeometry&) = delete;
    void createPropertyList(KxPropertyList* list) override;

    bool read(KxDataReader& reader) override;
    bool write(KxDataWriter& writer) override;
    void update() override;
    void copyFrom(const cObjectBase& source) override;

    virtual void updateAABB();
    virtual void onGeometryChanged() {}
    // A new owned shape of that type sized to the held shape's bounding sphere.
    virtual void setType(uint32_t type);

    // With copy: the entry owns a copy; without: it borrows the shape.
    void setGeometry(KxGeometry* geometry, bool copy);
    KxGeometry* getGeometry() const { return mpGeometry; }
    uint32_t getType() const;

    KxGeometry* mpGeometry = nullptr;
    bool mLocalAllocate = false;
    aabb mGeometryAABB = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};

protected:
    void dropGeometry();
};

// An entry with an attribute, a user id and a user object.
class cGeometryExpansion : public cGeometry {
    KX_DECLARE_CLASS(cGeometryExpansion, cGeometry)
public:
    cGeometryExpansion() = default;
    ~cGeometryExpansion() override;
    void createPropertyList(KxPropertyList* list) override;

    bool read(KxDataReader& reader) override;
    bool write(KxDataWriter& writer) override;
    void copyFrom(const cObjectBase& source) override;

    // A different old object is deleted first when AutoDelete was set.
    void setUserPtr(KxObject* object);

    uint32_t mAttribute = 0xFFFFFFFFu;
    uint32_t mUserID = 0xFFFFFFFFu;
    KxObject* mpUserPtr = nullptr;
    bool mAutoDelete = false;
};

// An array of entries of one entry class and their union box.
class cCollisionNode : public cObjectBase {
    KX_DECLARE_CLASS(cCollisionNode, cObjectBase)
public:
    cCollisionNode() : cCollisionNode(&cGeometry::DTI) {}
    // The entry class must be cGeometry or derive from it; else the node
    // makes no entries.
    explicit cCollisionNode(KxDTI* entryType);
    ~cCollisionNode() override = default;
    void createPropertyList(KxPropertyList* list) override;

    bool read(KxDataReader& reader) override;
    bool write(KxDataWriter& writer) override;
    void update() override;
    void copyFrom(const cObjectBase& source) override;

    virtual void clearCounter();
    // Runs the setup once per pass; true for the call that did.
    virtual bool callSetup() { return false; }
    // The slot index, or -1.
    virtual int32_t addGeometry(KxGeometry* geometry, bool copy);
    virtual int32_t addGeometryAt(KxGeometry* geometry, uint32_t index, bool copy);
    // The shape of the entry; null out of range or for an empty slot.
    virtual KxGeometry* getGeometryObject(uint32_t index) const;
    virtual bool removeGeometry(uint32_t index);
    virtual void clearGeometry();

    int32_t addGeometryWithParam(KxGeometry* geometry, uint32_t attribute, uint32_t userId, KxObject* userObject,
                                 bool copy, bool autoDelete);
    int32_t setGeometryWithParamAt(KxGeometry* geometry, uint32_t index, uint32_t attribute, uint32_t userId,
                                   KxObject* userObject, bool copy, bool autoDelete);
    cGeometry* getGeometry(uint32_t index) const;
    uint32_t getGeometryNum() const { return mGeometryArray.mLength; }
    aabb* getBoundingAABB() { return &mBoundingAABB; }
    const aabb* getBoundingAABB() const { return &mBoundingAABB; }
    uint32_t updateBoundingAABB();
    bool isSetupDone() const;

    KxDTI* mpEditDTI = nullptr;
    KxCollisionUtil::KxArrayCustom mGeometryArray;
    aabb mBoundingAABB = {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
    color mColor = {255, 0, 255, 255};
    uint8_t mSetupDone = 0;   // tested and set atomically by the pass

protected:
    cGeometry* newEntry() const;
    // True once this call set the flag (so it alone runs the setup).
    bool claimSetup();
    void setEntryParams(uint32_t index, uint32_t attribute, uint32_t userId, KxObject* userObject, bool autoDelete);
};

struct ContactResult {
    uint8_t groupPassed;
    uint8_t attributePassed;
    uint8_t boxPassed;
    uint8_t spare;
    uint16_t tests;
    uint16_t hits;
};

class cCollisionNodeObject : public cCollisionNode {
    KX_DECLARE_CLASS(cCollisionNodeObject, cCollisionNode)
public:
    using SetupFn = void (KxObject::*)();
    // (self, other, self entry, other entry, hit, user data), on the context.
    using PairFn = void (KxObject::*)(cCollisionNodeObject* self, cCollisionNodeObject* other, uint32_t i, uint32_t j,
                                      KxHitInfo* hit, void* userData);

    cCollisionNodeObject() : cCollisionNodeObject(&cGeometryExpansion::DTI) {}
    explicit cCollisionNodeObject(KxDTI* entryType);
    ~cCollisionNodeObject() override;
    void createPropertyList(KxPropertyList* list) override;

    bool read(KxDataReader& reader) override;
    bool write(KxDataWriter& writer) override;
    void copyFrom(const cObjectBase& source) override;
    bool callSetup() override;
    // Subclasses add their callbacks to the page here.
    virtual void addCallbackProperties(KxPropertyList*) {}

    void setGroup(uint32_t g) { mGroup = g; }
    void setAttribute(uint32_t a) { mAttribute = a; }
    void setSetupCallback(SetupFn fn) { mSetup = fn; }
    void setUserDataPtr(KxObject* object);
    KxObject* getUserDataPtr() const { return mpUserDataPtr; }
    void setUserDataU32(uint32_t value) { mUserValue = value; }
    uint32_t getEntryAttribute(uint32_t index) const;
    uint32_t getEntryUserID(uint32_t index) const;
    KxObject* getEntryUserPtr(uint32_t index) const;
    bool getEntryAutoDelete(uint32_t index) const;

    // The pair test of this (request) node against other with a contact type.
    void testContact(ContactResult* result, cCollisionNodeObject* other, uint32_t contactType, KxObject* context,
                     PairFn pairCallback, void* userData);

    KxObject* mpOwner = nullptr;
    SetupFn mSetup = nullptr;
    uint32_t mGroup = 0xFFFFFFFFu;
    uint32_t mAttribute = 0xFFFFFFFFu;
    vector3 mMoveVector = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mUserValue = 0;
    KxObject* mpUserDataPtr = nullptr;
    bool mAutoDelete = false;
};

// Nodes whose boxes chain into each other, with their union box.
class cCollisionNodeGroup : public KxObject {
    KX_DECLARE_CLASS(cCollisionNodeGroup, KxObject)
public:
    cCollisionNodeGroup();
    void createPropertyList(KxPropertyList* list) override;
    // False when the group has nodes and the node's box misses the area box.
    bool addNode(cCollisionNode* node);
    // Empty, keeping the node array's block for the next pass.
    void reset();

    aabb mAreaAABB;
    KxArray mGroupNodeArray;   // not owning
};

// The two boxes share a point (touching faces count).
inline bool boxesOverlap(const aabb& a, const aabb& b) {
    return !(a.maxpos.x < b.minpos.x || b.maxpos.x < a.minpos.x || a.maxpos.z < b.minpos.z ||
             b.maxpos.z < a.minpos.z || a.maxpos.y < b.minpos.y || b.maxpos.y < a.minpos.y);
}

} // namespace nCollision

// The node of the contact channels: adds the owner's contact callback.
class sCollision::Node : public nCollision::cCollisionNodeObject {
    KX_DECLARE_CLASS(Node, nCollision::cCollisionNodeObject)
public:
    Node() : Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr) {}
    Node(KxGeometry* geometry, uint32_t attribute, uint32_t userId, KxObject* userObject);
    void copyFrom(const nCollision::cObjectBase& source) override;

    static void* allocate(size_t size, uint32_t alignment);
    void setOwner(KxObject* owner, ContactFn contactCallback) {
        mpOwner = owner;
        mContact = contactCallback;
    }
    void setMoveVector(const vector3& v) { mMoveVector = {v.x, v.y, v.z, 0.0f}; }
    // The kind-1 delivery to this (registered) node's owner; false without one.
    bool notifyContact(uint32_t kind, Node* partner, uint32_t sendParam, KxHitInfo* hit, uint32_t, int32_t selfEntry,
                       int32_t partnerEntry, uint32_t);
    // A value of its own for every node, away from the values games set.
    static uint32_t nextDefaultGroup();

    ContactFn mContact = nullptr;
};
