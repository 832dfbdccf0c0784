// What the serialiser's binary and XML sources share.
#pragma once
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"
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

// The same without the zero fill, for a block that is written whole at once.
inline void* tempAllocUninitialised(size_t n) {
    if (n == 0 || n > KxAllocator::kMaxBlock) return nullptr;
    return temporary()->alloc(n, 16);
}

inline void tempFree(void* p) {
    if (p) temporary()->free(p);
}

// Values a node stands for: an array's count, else one.
inline uint32_t elementCount(const KxPropertyNode& n) { return n.isArray() ? n.getCount() : 1; }

// An accessor array of objects with a resize holds its elements by value:
// the resize makes them, of the member's class, and a load fills each one in
// place; none is created for it or handed to its setter.
inline bool holdsByValue(const KxPropertyNode& n) {
    return n.mType == PT_CLASS && n.isAccessor() && n.isArray() && n.mResize && n.mpPointee;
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

// Pointers to 32-bit values, open-addressed in TEMPORARY memory.
class PtrMap {
public:
    PtrMap() = default;
    ~PtrMap() { tempFree(mpSlots); }
    PtrMap(const PtrMap&) = delete;
    PtrMap& operator=(const PtrMap&) = delete;

    // The value kept for p, or -1.
    int64_t find(const void* p) const {
        if (!mCount) return -1;
        for (uint32_t h = hash(p) & mMask;; h = (h + 1) & mMask) {
            if (!mpSlots[h].key) return -1;
            if (mpSlots[h].key == p) return mpSlots[h].value;
        }
    }
    bool contains(const void* p) const { return find(p) >= 0; }
    // False without memory; an existing key keeps its value.
    bool insert(const void* p, uint32_t value) {
        if (!p) return true;
        if ((mCount + 1) * 2 > mMask + 1 && !grow()) return false;
        uint32_t h = hash(p) & mMask;
        for (; mpSlots[h].key; h = (h + 1) & mMask)
            if (mpSlots[h].key == p) return true;
        mpSlots[h] = {p, value};
        ++mCount;
        return true;
    }

private:
    struct Slot {
        const void* key;
        uint32_t value;
    };
    static uint32_t hash(const void* p) {
        const uint64_t x = reinterpret_cast<uintptr_t>(p) >> 4;
        return static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> 32);
    }
    bool grow() {
        const uint32_t slots = mMask ? (mMask + 1) * 2 : 64;
        auto* fresh = static_cast<Slot*>(tempAlloc(size_t(slots) * sizeof(Slot)));
        if (!fresh) return false;
        Slot* old = mpSlots;
        const uint32_t oldSlots = mMask ? mMask + 1 : 0;
        mpSlots = fresh;
        mMask = slots - 1;
        for (uint32_t i = 0; i < oldSlots; ++i) {
            if (!old[i].key) continue;
            uint32_t h = hash(old[i].key) & mMask;
            while (mpSlots[h].key) h = (h + 1) & mMask;
            mpSlots[h] = old[i];
        }
        tempFree(old);
        return true;
    }

    Slot* mpSlots = nullptr;
    uint32_t mMask = 0;
    uint32_t mCount = 0;
};

// Who holds an object the load reaches, so that destroying the result frees
// each object once: the caller (the root), the object that embeds it or the
// object whose owning slot it fills. Holders must form a tree: a file that
// gives an object two holders, or makes it hold itself through its own
// slots, is refused whole. holderOf(i) is the entry holding entry i, or -1;
// colours is scratch of n zero bytes.
template <class HolderOf>
bool holdersFormATree(uint32_t n, HolderOf holderOf, uint8_t* colours) {
    for (uint32_t i = 0; i < n; ++i) {
        if (colours[i]) continue;
        uint32_t k = i;
        for (;;) {
            colours[k] = 1;
            const int64_t up = holderOf(k);
            if (up < 0 || uint64_t(up) >= n || colours[up] == 2) break;
            if (colours[up] == 1) return false;
            k = uint32_t(up);
        }
        for (k = i;;) {
            colours[k] = 2;
            const int64_t up = holderOf(k);
            if (up < 0 || uint64_t(up) >= n || colours[up] == 2) break;
            k = uint32_t(up);
        }
    }
    return true;
}

// Whether an object of class cls may stand in a slot declared for pointee.
// A slot that declares no class takes none: every loaded classref names the
// class its member points to, so a file can never give it another.
inline bool fitsPointee(const KxDTI* cls, const KxDTI* pointee) {
    return cls && pointee && cls->isKindOf(pointee);   // the loaders take objects' classes only
}

} // namespace kxser
