#pragma once
// The GUI resources and system take their blocks from their own class's
// allocator, so a class can be given its own heap.
#include <cstdint>

#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"

namespace nGUI {

inline void* allocFromClass(const KxDTI& dti, uint32_t size) {
    KxAllocator* a = dti.getAllocator();
    return a && size ? a->alloc(size, 16) : nullptr;
}

inline void freeToClass(const KxDTI& dti, void* block) {
    if (!block) return;
    if (KxAllocator* a = dti.getAllocator()) a->free(block);
}

} // namespace nGUI
