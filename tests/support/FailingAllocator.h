// A failing allocator for one class's instances: the n-th allocation from
// now and all after it fail. A suite that uses it implements its record once:
//   KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)
#pragma once
#include "engine/core/KxAllocator.h"

class FailingAllocator final : public KxAllocator {
    KX_DECLARE_CLASS(FailingAllocator, KxAllocator)
public:
    uint32_t failFrom = 1, count = 0;
    void* alloc(size_t size, uint32_t align, uint32_t, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align, uint32_t) override { return alloc(size, align); }
    void* alloc(size_t size, uint32_t align) override {
        return ++count >= failFrom ? nullptr : kxGetDefaultAllocator()->alloc(size, align);
    }
    void free(void* block) override { kxGetDefaultAllocator()->free(block); }
    uint32_t getSize(void* block) override { return kxGetDefaultAllocator()->getSize(block); }
};
