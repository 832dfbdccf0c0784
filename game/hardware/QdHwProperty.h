// Property-list helpers of the hardware units' debug views.
#pragma once
#include "engine/core/KxPropertyList.h"

namespace qdhw {

inline void addMarker(KxPropertyList* list, uint16_t type, const char* name, uint16_t flags = PF_NOSAVE) {
    KxPropertyNode n;
    n.initMarker(type, name, flags);
    list->addProperty(n);
}

inline void addGroup(KxPropertyList* list, const char* name) { addMarker(list, PT_GROUP, name); }
inline void endGroup(KxPropertyList* list) { addMarker(list, PT_GROUPEND, nullptr); }

// A read-only member that is not saved: the views show live link state.
inline void addField(KxPropertyList* list, void* owner, uint16_t type, const char* name, void* field,
                     uint32_t count = 0) {
    KxPropertyNode n;
    n.initField(owner, type, name, field, PF_READONLY | PF_NOSAVE | (count ? PF_ARRAY : 0), count);
    list->addProperty(n);
}

} // namespace qdhw
