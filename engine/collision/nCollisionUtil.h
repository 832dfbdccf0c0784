// Small pieces the collision system and its resources share: the base of
// collision work objects, the selection filter of collision bodies, the
// owner link with which collision objects notice their unit has gone,
// reflective deep copies, version reading, and threads that call a
// member-function object.
#pragma once
#include "engine/collision/KxCollisionUtil.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxThread.h"

#include <cstdint>

class KxPropertyList;

namespace nCollision {

// Created and freed in large numbers, each through its own class's allocator.
class cAllocaterIntermediate : public KxObject {
    KX_DECLARE_CLASS(cAllocaterIntermediate, KxObject)
public:
    cAllocaterIntermediate() = default;
    void* getReserved(void*) override { return nullptr; }
};

} // namespace nCollision

// A body is taken by a query only when both words share a bit with the
// query's masks.
struct ScrollCollisionFilter {
    uint32_t mType = 0xFFFFFFFFu;
    uint32_t mGroup = 1;

    ScrollCollisionFilter() = default;
    // The index of the lowest group bit; 0 without one.
    uint32_t getGroupNo() const;
    void assign(const ScrollCollisionFilter& other) {
        mType = other.mType;
        mGroup = other.mGroup;
    }
};

// Two u32 nodes on the filter's words: the type mask, then the group bits.
void addU32PropertyPair(ScrollCollisionFilter* filter, KxPropertyList* list, KxObject* owner, const char* typeLabel,
                        const char* groupLabel);

namespace nCollisionUtil {

class cOwnerSystem : public KxObject {
    KX_DECLARE_CLASS(cOwnerSystem, KxObject)
public:
    cOwnerSystem() = default;
    void* getReserved(void*) override { return nullptr; }
    void createPropertyList(KxPropertyList* list) override;

    KxObject* mpOwner = nullptr;
    bool mRegistOwner = false;
    uint8_t mIsOwnerUnit = 0;
};

// Threads that call a member-function object once; nothing in the system
// starts them. The function object is the thread's argument, held here at
// pointer width.
class cThreadFunc : public KxThread {
    KX_DECLARE_CLASS(cThreadFunc, KxThread)
public:
    cThreadFunc() = default;
    ~cThreadFunc() override;
    void run(uint32_t param) override;
    KxCollisionUtil::KxFunc* mpFunc = nullptr;
};

class cThreadFunc32 : public KxThread {
    KX_DECLARE_CLASS(cThreadFunc32, KxThread)
public:
    cThreadFunc32() = default;
    ~cThreadFunc32() override;
    void run(uint32_t param) override;
    KxCollisionUtil::KxFunc32* mpFunc = nullptr;
};

class cThreadFunc32X2 : public KxThread {
    KX_DECLARE_CLASS(cThreadFunc32X2, KxThread)
public:
    cThreadFunc32X2() = default;
    ~cThreadFunc32X2() override;
    void run(uint32_t param) override;
    KxCollisionUtil::KxFunc32X2* mpFunc = nullptr;
};

// The rule for user and add-on objects read from outside: a concrete class
// that is no system, unit, resource or thread.
bool isUserObjectClass(const KxDTI* record);

} // namespace nCollisionUtil

class KxPropertyList;
// A page item of the custom type "resource" through the two accessors.
void addCollisionResourceItem(KxPropertyList* list, void* owner, const char* name, void (*get)(), void (*set)(),
                              uint16_t flags);

// Registers the owner (a null owner changes nothing).
void setCollisionOwner(nCollisionUtil::cOwnerSystem* link, KxObject* owner);
// True while no owner is registered or the owner still lives.
bool isCollisionOwnerAlive(const nCollisionUtil::cOwnerSystem* link);
// A new object of the source's class with the source's contents; null for
// a null source or a class that creates nothing.
KxObject* cloneCollisionObject(KxObject* source, bool exactArray);
// A deep copy through the property lists; the target, or null. An object
// already on the path being copied is not entered again, and the copy goes
// at most 16 objects deep.
KxObject* copyCollisionObject(KxObject* source, KxObject* target, bool exactArray);
// The first declared property when it is a u16 named "ver"; else 0.
uint16_t getPropertyVersion(KxObject* object);
