// Property-list helpers of the hardware units' debug views.
#pragma once
#include "engine/core/KxPropertyList.h"

namespace qdhw {

inline void addGroup(KxPropertyList* list, const char* name) { list->addMarker(PT_GROUP, name); }
inline void endGroup(KxPropertyList* list) { list->addMarker(PT_GROUPEND, nullptr); }

// Read-only and not saved: the views show live link state.
constexpr uint16_t kLive = PF_READONLY | PF_NOSAVE;

inline void addField(KxPropertyList* list, void* owner, uint16_t type, const char* name, void* field,
                     uint32_t count = 0) {
    list->addField(owner, type, name, field, kLive | (count ? PF_ARRAY : 0), count);
}

} // namespace qdhw
