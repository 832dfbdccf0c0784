// A general heap over one committed region: every allocation has a 32-byte
// header in address order, and free space is found through one list of
// size classes, each stretch of the list begun by its class's sentinel.
#pragma once
#include "engine/core/KxAllocator.h"

#include <cstddef>
#include <cstdint>

class KxHeapAllocator : public KxAllocator {
    KX_DECLARE_CLASS(KxHeapAllocator, KxAllocator)
public:
    static constexpr uint32_t kUnit = 16;
    static constexpr uint32_t kHeaderUnits = 2;
    static constexpr uint32_t kClasses = 17;      // 0-15 by log2 of the free units, 16 above
    static constexpr uint32_t kSentinels = 18;    // one per class and the list's end
    static constexpr uint32_t kMaxAlign = 32768;  // the slack word is 16 bits
    static constexpr uint32_t kNil = 0xFFFFFFFFu;

    KxHeapAllocator() = default;
    ~KxHeapAllocator() override;

    void createPropertyList(KxPropertyList* list) override;
    // The initialisations return true when the allocator holds a region.
    bool init(const char* name, uint16_t type, size_t size, uint16_t attributes) override;
    virtual bool initWithMemory(const char* name, uint16_t type, size_t size, void* memory);
    void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) override;
    void* alloc(size_t size, uint32_t align, uint32_t classId) override;
    void* alloc(size_t size, uint32_t align) override;
    void free(void* block) override;
    uint32_t getSize(void* block) override;

    // Size class of a free amount of units.
    static uint32_t sizeClass(uint32_t units);

    // Views for diagnostics and tests.
    struct HeaderView {
        uint32_t offset;   // from the region start
        uint32_t used, free;
        uint16_t gap, slack;
        uint32_t call;
    };
    bool hasRegion() const { return mpRegion != nullptr; }
    const void* getRegionStart() const { return mpRegion; }
    // The headers in address order; returns how many there are.
    uint32_t getChain(HeaderView* out, uint32_t max) const;
    // The free list from the first class on: the header offsets, and kNil
    // - k for the sentinel of class k.
    uint32_t getFreeList(uint32_t* out, uint32_t max) const;
    uint32_t getCalledNo() const;

    uint32_t mRealSize = 0;
    uint32_t mBreakNo = 0;

private:
    bool setUp(uint8_t* start, size_t bytes, bool owned);
    void releaseRegion();
    uint32_t* node(uint32_t id) const;
    uint32_t headerOf(const void* block) const;
    void unlink(uint32_t id);
    void insertBefore(uint32_t before, uint32_t id);
    void file(uint32_t offset, uint32_t sizeClass);
    void* allocLocked(size_t size, uint32_t align);
    void freeLocked(uint32_t offset);

    uint8_t* mpRegion = nullptr;
    size_t mRegionSize = 0;
    uint8_t mOwnsRegion = 0;
    uint32_t mSentinel[kSentinels][8] = {};
};
