// The "Collision" property group of the chain unit and of the chain
// constraint: the same fields under the same names on both classes. Include
// it only in their source files, after the class and rChainCollision.
#pragma once
#include "engine/core/KxPropertyList.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/physics/CoprocessorObject.h"

namespace nChain {

// T is bound by names alone: it must have the fields used below and the collider and collision
// accessors, all reachable from here, or the instantiation fails to compile.
template <class T>
void addCollisionProperties(KxPropertyList* list, T* self) {
    constexpr uint16_t kRef = PF_REFONLY;
    list->addMarker(PT_GROUP, "Collision", 6);
    list->addField(self, PT_BOOL, "mScrCollision", &self->mScrCollision);
    list->addField(self, PT_U32, "mSbcType", &self->mSbcType);
    list->addField(self, PT_U32, "mSbcFilter", &self->mSbcFilter);
    list->addField(self, PT_BOOL, "mStaticColEnable", &self->mStaticColEnable, 1);
    // The state is reached through a getter and a setter instead of a field address. The plus sign
    // turns each captureless lambda into a plain function pointer, and the object comes back as
    // void*, so self must be exactly a T*.
    list->addAccessor(
        self, PT_BOOL, "mColliderCollision",
        +[](void* o, uint32_t) -> uint8_t { return static_cast<T*>(o)->isColliderCollision() ? 1 : 0; },
        +[](void* o, uint8_t v, uint32_t) { static_cast<T*>(o)->setColliderCollision(v != 0); }, PF_ACCESSOR);
    list->addClassRef(self, "mpColliderNode", &self->mpColliderNode, kRef);
    list->addField(self, PT_U32, "mColliderFilter", &self->mColliderFilter);
    list->addField(self, PT_U32, "mColliderType", &self->mColliderType);
    list->addClassRef(self, "mpColModel", &self->mpColModel, kRef);
    KxPropertyNode collision;
    collision.initCustomAccessor(
        self, "mpCollision", "resource",
        kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<T*>(o)->getCollision(); }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) {
            static_cast<T*>(o)->setCollision(v ? kxCast<rChainCollision>(v) : nullptr);
        }),
        PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(collision);
    list->addField(self, PT_U32, "mCP.mColInfoNum", &self->mCP.mColInfoNum, 1);
    // PT_CLASS does not say which class the field holds, so the job's base class is attached to
    // the property just added.
    KxPropertyList::withPointee(list->addField(self, PT_CLASS, "mChainJob", &self->mChainJob, 0),
                                &CoprocessorObject::DTI);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

} // namespace nChain
