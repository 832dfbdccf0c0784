// A pool of equal blocks over one committed region, handed out from a
// stack of free block offsets kept at the region's end.
#pragma once
#include "engine/core/KxAllocator.h"

#include <cstddef>
#include <cstdint>

class KxBlockAllocator : public KxAllocator {
    KX_DECLARE_CLASS(KxBlockAllocator, KxAllocator)
public:
    static constexpr uint32_t kDefaultBlockSize = 1024;

    KxBlockAllocator() = default;
    ~KxBlockAllocator() override;

    void createPropertyList(KxPropertyList* list) override;
    // The initialisations return true when the allocator holds a region.
    bool init(const char* name, uint16_t type, size_t size, uint16_t attributes) override;
    virtual bool initWithMemory(const char* name, uint16_t type, size_t size, uint32_t blockSize, void* memory);
    void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) override;
    void* alloc(size_t size, uint32_t align, uint32_t classId) override;
    void* alloc(size_t size, uint32_t align) override;
    void free(void* block) override;
    uint32_t getSize(void* block) override;

    bool hasRegion() const { return mpRegion != nullptr; }
    const void* getRegionStart() const { return mpRegion; }

    uint32_t mBlockSize = kDefaultBlockSize;
    uint32_t mBlockNum = 0;
    uint32_t mEmptyPt = 0;   // free blocks: the height of the stack

private:
    bool setUp(uint8_t* start, size_t bytes, uint32_t blockSize, bool owned);
    void releaseRegion();
    uint32_t blockOf(const void* block) const;
    bool isStacked(uint32_t offset) const;

    uint8_t* mpRegion = nullptr;
    size_t mRegionSize = 0;
    uint8_t mOwnsRegion = 0;
    uint32_t* mpStack = nullptr;   // block offsets, lowest first
};
