// A general heap over a large reserved address range whose 64 KiB pages are
// committed when an allocation first needs them and decommitted when the
// free space around them no longer does, up to a budget of pages.
#pragma once
#include "engine/core/KxAllocator.h"

#include <cstddef>
#include <cstdint>

class KxVirtualAllocator : public KxAllocator {
    KX_DECLARE_CLASS(KxVirtualAllocator, KxAllocator)
public:
    static constexpr uint32_t kUnit = 16;
    static constexpr uint32_t kHeaderUnits = 2;
    static constexpr uint32_t kPage = 64 * 1024;
    static constexpr size_t kDefaultReserve = size_t(512) * 1024 * 1024;
    static constexpr uint32_t kBins = 16;   // by the smallest power of two at least the free units
    static constexpr uint32_t kNil = 0xFFFFFFFFu;

    KxVirtualAllocator() = default;
    ~KxVirtualAllocator() override;

    // The initialisations return true when the allocator holds a range.
    bool init(const char* name, uint16_t type, size_t size, uint16_t attributes) override;
    // Caller memory of reserveSize bytes, already accessible: pages are
    // counted against the budget but never handed to the system.
    virtual bool initWithMemory(const char* name, uint16_t unused, size_t size, size_t reserveSize, void* memory);
    virtual bool initEx(const char* name, uint16_t type, size_t size, size_t reserveSize);
    void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) override;
    void* alloc(size_t size, uint32_t align, uint32_t classId) override;
    void* alloc(size_t size, uint32_t align) override;
    void free(void* block) override;
    uint32_t getSize(void* block) override;

    static uint32_t bin(uint32_t units);

    bool hasRange() const { return mpRange != nullptr; }
    const void* getRangeStart() const { return mpRange; }
    size_t getRangeSize() const { return mRangeSize; }
    uint32_t getBudgetPages() const { return mBudgetPages; }
    uint32_t getCommittedPages() const { return mCommittedPages; }
    bool isPageCommitted(uint32_t page) const;
    // Offset of the lowest allocation in use; kNil when none is.
    uint32_t getLowestInUse() const { return mLowest; }
    struct HeaderView {
        uint32_t offset, total, free;
    };
    // The headers in address order; returns how many there are.
    uint32_t getChain(HeaderView* out, uint32_t max) const;

private:
    bool setUp(const char* name, uint16_t type, size_t size, size_t reserveSize, void* memory, uint16_t attributes);
    void releaseRange();
    uint32_t* node(uint32_t id) const;
    void unlink(uint32_t id);
    void fileFree(uint32_t offset);
    bool commitRange(uint32_t from, uint32_t to);
    uint32_t headerOf(const void* block) const;
    void* allocLocked(size_t size, uint32_t align);
    void freeLocked(uint32_t offset);

    uint8_t* mpRange = nullptr;
    size_t mRangeSize = 0;
    uint8_t mOwnsRange = 0;
    uint8_t* mpBitmap = nullptr;
    size_t mBitmapSize = 0;
    uint32_t mBudgetPages = 0;
    uint32_t mCommittedPages = 0;
    uint32_t mLowest = kNil;
    uint32_t mHead[kBins + 1][8] = {};   // the bins' heads, then the end sentinel
};
