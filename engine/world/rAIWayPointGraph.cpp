#include "engine/world/rAIWayPointGraph.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

using Link = rAIWayPointGraph::Link;

KX_IMPLEMENT_CLASS_FLAGS(rAIWayPointGraph::Link, KxObject, "rAIWayPointGraph::Link", 0)

namespace {

Link* asLink(void* o) { return static_cast<Link*>(o); }
uint32_t propGetAttribute(void* o, uint32_t i) {
    const Link* l = asLink(o);
    return i < l->mNumberOfAttribute ? l->mpAttribute[i] : 0;
}
void propSetAttribute(void* o, uint32_t v, uint32_t i) {
    Link* l = asLink(o);
    if (i < l->mNumberOfAttribute) l->mpAttribute[i] = v;
}
uint32_t propCountAttributes(void* o) { return asLink(o)->mNumberOfAttribute; }
void propResizeAttributes(void* o, uint32_t n) { asLink(o)->resizeAttributes(n); }

} // namespace

Link::~Link() {
    if (mpAttribute)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpAttribute);
    mpAttribute = nullptr;
}

bool Link::resizeAttributes(uint32_t count) {
    KxAllocator* a = DTI.getAllocator();
    if (mpAttribute && a) a->free(mpAttribute);
    mpAttribute = nullptr;
    mNumberOfAttribute = 0;
    // The count is a byte.
    if (!count || count > 0xFF || !a) return count == 0;
    mpAttribute = static_cast<uint32_t*>(a->alloc(sizeof(uint32_t) * count, 16));
    if (!mpAttribute) return false;
    std::memset(mpAttribute, 0, sizeof(uint32_t) * count);
    mNumberOfAttribute = uint8_t(count);
    return true;
}

void Link::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U16, "mIndex", &mIndex, 0);
    list->addField(this, PT_U16, "mSubIndex", &mSubIndex, 0);
    list->addField(this, PT_U32, "mAttribute", &mAttribute, 0);
    list->addAccessor(this, PT_U32, "mpAttribute", &propGetAttribute, &propSetAttribute, PF_ARRAY,
                      &propCountAttributes, &propResizeAttributes);
    list->addField(this, PT_U8, "mNumberOfAttribute", &mNumberOfAttribute, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_F32, "mSize", &mSize, 0);
    list->addField(this, PT_F32, "mHeight", &mHeight, 0);
}

void* Link::operator new[](size_t n) noexcept { return kxAllocInstance(DTI, n); }
void Link::operator delete[](void* p) noexcept { kxFreeInstance(DTI, p); }
