// What the serialiser's binary and XML sources share.
#pragma once
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kxser {

inline KxAllocator* temporary() { return kxGetAllocator(5); }

// Zero-filled TEMPORARY block; null for 0 bytes or no memory.
inline void* tempAlloc(size_t n) {
    if (n == 0 || n > KxAllocator::kMaxBlock) return nullptr;
    void* p = temporary()->alloc(n, 16);
    if (p) std::memset(p, 0, n);
    return p;
}

inline void tempFree(void* p) {
    if (p) temporary()->free(p);
}

// Nodes a load may append to property lists: each one stays taken from
// the shared pool until its list dies.
constexpr uint32_t kListAppendBudget = 1024;

// False when a property value set into n would append to a list member
// past the load's budget; else an append spends one of it.
inline bool spendAppendBudget(const KxPropertyNode& n, uint32_t& budget) {
    if (n.mType == PT_PROPERTYLIST && !n.isAccessor() && n.mpValue &&
        n.mIndex >= static_cast<KxPropertyList*>(n.mpValue)->getCount()) {
        if (!budget) return false;
        --budget;
    }
    return true;
}

} // namespace kxser
