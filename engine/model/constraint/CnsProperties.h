// Property entries the constraint classes share.
#pragma once
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/uConstraint.h"
#include "engine/model/uModel.h"

namespace cnsprop {

// The resource entry of a constraint class C: only an R (or null) is set.
template <class C, class R>
void addResource(KxPropertyList* list, C* self, const char* name) {
    KxPropertyNode res;
    res.initCustomAccessor(
        self, name, "resource", kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<C*>(o)->getResource(); }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) {
            if (!v) static_cast<C*>(o)->setResource(nullptr);
            else if (auto* r = kxCast<R>(v)) static_cast<C*>(o)->setResource(r);
        }),
        PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
}

// A model entry of C read from member M and written through S: a scene
// file may name any object, only a model (or null) is set.
template <class C, uModel* C::*M, void (C::*S)(uModel*)>
void addModel(KxPropertyList* list, C* self, const char* name, uint16_t flags) {
    KxPropertyList::withPointee(
        list->addAccessor(
            self, PT_CLASSREF, name, +[](void* o, uint32_t) -> KxObject* { return static_cast<C*>(o)->*M; },
            +[](void* o, KxObject* v, uint32_t) {
                bool ok = false;
                uModel* m = uConstraint::modelFrom(v, &ok);
                if (ok) (static_cast<C*>(o)->*S)(m);
            },
            flags),
        &uModel::DTI);
}

} // namespace cnsprop
