#include "engine/core/KxPropertyNode.h"

void KxPropertyNode::initField(void* owner, uint16_t type, const char* name, void* field, uint16_t flags,
                               uint32_t count) {
    *this = KxPropertyNode();
    mName = name ? name : kxEmptyText;
    mType = type;
    mFlags = flags;
    mpOwner = owner;
    mpValue = field;
    mCount = count;
}

void KxPropertyNode::initAccessor(void* owner, uint16_t type, const char* name, KxPropFn getter, KxPropFn setter,
                                  uint16_t flags, KxPropAccess::Count countGetter, KxPropAccess::Resize resize) {
    *this = KxPropertyNode();
    mName = name ? name : kxEmptyText;
    mType = type;
    mFlags = static_cast<uint16_t>(flags | PF_ACCESSOR);
    mpOwner = owner;
    mGetter = getter;
    mSetter = setter;
    mCountGetter = countGetter;
    mResize = resize;
}

void KxPropertyNode::initBoolField(void* owner, const char* name, void* field, uint16_t flags, uint32_t count) {
    initField(owner, PT_BOOL, name, field, flags, count);
}

void KxPropertyNode::initS32Field(void* owner, const char* name, void* field, uint16_t flags, uint32_t count) {
    initField(owner, PT_S32, name, field, flags, count);
}

void KxPropertyNode::initMarker(uint16_t type, const char* name, uint16_t flags) {
    initField(nullptr, type, name, nullptr, flags, 0);
}
