#include "engine/light/uShadow.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sScene.h"

KX_IMPLEMENT_CLASS(uShadow, cUnit)
KX_IMPLEMENT_CLASS(uShadowRegion, cUnit)
KX_IMPLEMENT_CLASS(uSpotShadow, uShadow)
KX_IMPLEMENT_CLASS(uPointShadow, uShadow)

namespace {

uint32_t propGetManaged(void* o, uint32_t) { return static_cast<uShadow*>(o)->mManagedType; }
uint32_t propGetGroup(void* o, uint32_t) { return static_cast<uShadowRegion*>(o)->mShadowGroup; }
void propSetGroup(void* o, uint32_t v, uint32_t) { static_cast<uShadowRegion*>(o)->mShadowGroup = uint16_t(v); }

template <class T>
uint8_t propGetLimit(void* o, uint32_t) {
    return static_cast<T*>(o)->mLimitRange;
}
template <class T>
void propSetLimit(void* o, uint8_t v, uint32_t) {
    static_cast<T*>(o)->mLimitRange = v;
}

template <class T>
void addLimitRange(KxPropertyList* list, T* shadow) {
    list->addMarker(PT_PAGEBEGIN, "LimitRange", PF_NOSAVE);
    list->addAccessor(shadow, PT_BOOL, "LimitRangeEnable", &propGetLimit<T>, &propSetLimit<T>, 0x82);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}

} // namespace

void uShadow::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Management", 6);
    list->addAccessor(this, PT_U32, "mManagedType", &propGetManaged, nullptr, 0x80);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uShadowRegion::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Shadow", 6);
    list->addAccessor(this, PT_U32, "mShadowGroup", &propGetGroup, &propSetGroup, 0x80);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uSpotShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    addLimitRange(list, this);
}

void uPointShadow::createPropertyList(KxPropertyList* list) {
    uShadow::createPropertyList(list);
    addLimitRange(list, this);
}

void* cBoundedShadow::operator new(size_t n) noexcept {
    KxAllocator* a = kxGetAllocator(1);
    return a ? a->alloc(n, 16) : nullptr;
}

void cBoundedShadow::operator delete(void* p) noexcept {
    if (KxAllocator* a = kxGetAllocator(1)) a->free(p);
}

uShadow::uShadow() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uShadow::~uShadow() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uShadow::apply(cDraw*) {}

void uShadow::setReceiveTechnique(cDraw* draw, bool variant) {
    if (!draw || !mReceiveSlot) return;
    const uint32_t source = variant && mVariantMode && mReceiveVariant ? mReceiveVariant : mReceivePlain;
    if (source) draw->selectDefault(mReceiveSlot, source);   // records nothing when already held
}

uShadowRegion::uShadowRegion() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

float uShadowRegion::getFactor(const sphere&) { return 0.0f; }
