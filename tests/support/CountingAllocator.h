// An allocator that counts its allocations and serves them from the default
// allocator: installed in every category for a while, it shows whether a
// piece of code allocates. A program that uses it implements its record once:
//   KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)
#pragma once
#include "engine/core/KxAllocator.h"

#include <atomic>

class CountingAllocator final : public KxAllocator {
    KX_DECLARE_CLASS(CountingAllocator, KxAllocator)
public:
    std::atomic<int> allocs{0};
    void* alloc(size_t size, uint32_t align, uint32_t, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align) override {
        allocs.fetch_add(1);
        return kxGetDefaultAllocator()->alloc(size, align);
    }
    void free(void* block) override { kxGetDefaultAllocator()->free(block); }
    uint32_t getSize(void* block) override { return kxGetDefaultAllocator()->getSize(block); }

    // Installs itself in every category until the scope ends.
    class Scope {
    public:
        explicit Scope(CountingAllocator& heap) {
            for (uint32_t c = 0; c < kAllocatorCategories; ++c) mSaved[c] = kxGetAllocator(c), kxSetAllocator(c, &heap);
        }
        ~Scope() {
            for (uint32_t c = 0; c < kAllocatorCategories; ++c) kxSetAllocator(c, mSaved[c]);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        KxAllocator* mSaved[kAllocatorCategories];
    };
};
