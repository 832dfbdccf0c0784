/*
 * Publishes an effect unit's mode bits and effect list as named properties, keeps the unit's
 * reference on that list, and builds plain effects from the class allocator. A property access
 * reaches a free function with the unit as a void pointer, and writes go on to the unit's own
 * setters, so they behave like direct calls. Rebinding and destruction both go through
 * setEffectList, which keeps the reference count balanced.
 */
#include "engine/effect/uEffect.h"

#include "engine/app/cResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/unit/rEffectList.h"

#include <new>

KX_IMPLEMENT_ABSTRACT(uBaseEffect, uCoord)
KX_IMPLEMENT_CLASS(uEffect, uBaseEffect)

namespace {

// Valid because createPropertyList registers its own uBaseEffect pointer as the owner, so the cast
// returns to the type the void pointer came from.
uBaseEffect* asEffect(void* o) { return static_cast<uBaseEffect*>(o); }

template <uint32_t Bit>
uint8_t propGetMode(void* o, uint32_t) {
    return (asEffect(o)->mMode & Bit) != 0 ? 1 : 0;
}
template <uint32_t Bit>
void propSetMode(void* o, uint8_t v, uint32_t) {
    asEffect(o)->setModeBit(Bit, v != 0);
}
uint8_t propGetSleep(void* o, uint32_t) { return asEffect(o)->isSleepMode() ? 1 : 0; }
void propSetSleep(void* o, uint8_t v, uint32_t) { asEffect(o)->setSleepMode(v != 0); }
uint8_t propGetRestart(void* o, uint32_t) { return asEffect(o)->isRestartFlag() ? 1 : 0; }
void propSetRestart(void* o, uint8_t v, uint32_t) { asEffect(o)->setRestartFlag(v != 0); }

KxObject* propGetList(void* o, uint32_t) { return asEffect(o)->mpEffectList; }
void propSetList(void* o, KxObject* v, uint32_t) {
    // Null unbinds, while an object that fails the cast is ignored and the present list stays
    // bound.
    if (!v) asEffect(o)->setEffectList(nullptr);
    else if (rEffectList* r = kxCast<rEffectList>(v)) asEffect(o)->setEffectList(r);
}

} // namespace

uBaseEffect::~uBaseEffect() { setEffectList(nullptr); }

void uBaseEffect::createPropertyList(KxPropertyList* list) {
    uCoord::createPropertyList(list);
    list->addMarker(PT_GROUP, "Mode");
    list->addAccessor(this, PT_BOOL, "SleepMode", &propGetSleep, &propSetSleep, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "SchedulerMode", &propGetMode<MODE_SCHEDULER>, &propSetMode<MODE_SCHEDULER>,
                      PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Flag");
    list->addAccessor(this, PT_BOOL, "RestartFlag", &propGetRestart, &propSetRestart, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyNode res;
    res.initCustomAccessor(this, "mpEffectList", "resource", kxPropFn(&propGetList), kxPropFn(&propSetList),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uBaseEffect::setEffectList(rEffectList* list) {
    if (list == mpEffectList) return;
    // Referenced before the old list is released, so the new one survives even if that release
    // drops its last other reference.
    if (list) list->addRef();
    if (mpEffectList) mpEffectList->release();
    mpEffectList = list;
}

void* uEffect::allocate(size_t size, size_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, static_cast<uint32_t>(alignment), DTI.getClassId()) : nullptr;
}

uEffect* uEffect::createEffectInstance() {
    void* p = allocate(sizeof(uEffect), 16);
    return p ? new (p) uEffect() : nullptr;
}
