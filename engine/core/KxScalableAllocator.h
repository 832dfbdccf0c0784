// The game's heap: one region of virtual memory, cut into chunks that up to
// eight arenas cut into blocks. Each thread allocates in an arena of its own
// first, and keeps a small cache of the blocks of its arena that it freed,
// so that threads allocating at once mostly touch nothing shared.
#pragma once
#include "engine/core/KxAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class KxScalableAllocator : public KxAllocator {
    KX_DECLARE_CLASS(KxScalableAllocator, KxAllocator)
public:
    static constexpr uint32_t kMaxArenas = 8;
    static constexpr uint32_t kGranuleCount = 9;
    static constexpr uint32_t kDefaultGranule = 6;
    static constexpr uint32_t kUnit = 16;
    static constexpr uint32_t kHeaderUnits = 3;
    // A block's size field holds 27 bits of units; the region must fit one.
    static constexpr size_t kMaxRegionSize = size_t(0x7FFFFFF) * kUnit;
    static constexpr uint32_t kNil = 0xFFFFFFFFu;   // no header (offsets are from the region start)

    KxScalableAllocator() = default;
    ~KxScalableAllocator() override;

    // The initialisations return true when the allocator holds a region.
    bool init(const char* name, uint16_t type, size_t size, uint16_t attributes) override;
    void* alloc(size_t size, uint32_t align, uint32_t classId, uint32_t extra) override;
    void* alloc(size_t size, uint32_t align, uint32_t classId) override;
    void* alloc(size_t size, uint32_t align) override;
    void free(void* block) override;
    uint32_t getSize(void* block) override;
    // Used is worked out when read: the arenas' bytes less what the threads'
    // caches hold. Max used is raised to it at every read, whenever an arena
    // takes a chunk, and at every frame end (sampleUsage).
    uint32_t getUsedSize() const override;
    uint32_t getMaxUsedSize() const override;
    void sampleUsage() override;

    virtual bool initWithMemory(const char* name, void* memory, size_t size, uint16_t attributes,
                                uint32_t granuleIndex, uint32_t arenaCount);
    virtual bool initEx(const char* name, uint16_t type, size_t size, uint16_t attributes,
                        uint32_t granuleIndex, uint32_t arenaCount);
    // As alloc, but tries the arena of the given index (0 to count - 1) first.
    virtual void* allocInArena(size_t size, uint32_t arena, uint32_t align, uint32_t classId, uint32_t extra);

    // Read-only views for diagnostics; arena numbers run from 1 to 8. Each
    // first hands the calling thread's cached blocks back to their arena;
    // blocks in other threads' caches count as free blocks of their arena.
    struct ListStats {
        uint32_t count;
        uint32_t units;
    };
    bool hasRegion() const { return mpRegionStart != nullptr; }
    const void* getRegionStart() const { return mpRegionStart; }
    uint32_t getArenaCount() const { return mArenaCount; }
    uint32_t getGranuleUnits() const { return mGranuleUnits; }
    const char* getArenaName(uint32_t number) const;
    uint32_t getArenaBytes(uint32_t number) const;
    ListStats getArenaUsedList(uint32_t number) const;
    ListStats getArenaFreeList(uint32_t number) const;
    ListStats getRegionFreeList() const;

    // Per-thread caches of freed blocks, one per thread and heap.
    static constexpr uint32_t kCacheMinUnits = 5;
    static constexpr uint32_t kCacheMaxUnits = 280;
    static constexpr uint32_t kCacheBins = kCacheMaxUnits - kCacheMinUnits + 1;
    static constexpr uint32_t kCacheBinDepth = 32;
    static constexpr uint32_t kCacheMaxBytes = 1024 * 1024;
    static constexpr uint32_t kCacheShare = 16;   // all caches together hold at most 1/16 of the region
    struct ThreadCache;

private:
    // Not recursive: nothing inside an arena takes its lock again.
    class Lock {
    public:
        void enter() {
            uint32_t expected = 0;
            if (!mState.compare_exchange_strong(expected, 1, std::memory_order_acquire)) wait();
        }
        void leave() {
            if (mState.exchange(0, std::memory_order_release) == 2) mState.notify_one();
        }

    private:
        void wait();
        std::atomic<uint32_t> mState{0};   // 0 free, 1 held, 2 held with sleepers
    };
    struct List {
        uint32_t head = kNil;
        uint32_t tail = kNil;
        uint32_t count = 0;
        uint32_t units = 0;
    };
    // The words that change sit after the name and before the padding, more
    // than a cache line from the next arena's: threads working in
    // neighbouring arenas share no line (the heap itself is only 16-aligned).
    struct Arena {
        char name[64] = {};
        List used;
        List free;
        uint32_t number = 0;
        uint32_t reserved = 0;
        uint32_t bytes = 0;   // changed under the lock; read without it when used is summed
        mutable Lock lock;
        uint8_t pad[16] = {};
    };
    static_assert(sizeof(Arena) == 128);

    bool initCommon(const char* name, uint16_t type, bool callerMemory, void* memory, size_t size,
                    uint16_t attributes, uint32_t granuleIndex, uint32_t arenaCount);
    void setUpRegion();
    void releaseRegion();
    const Arena* arenaByNumber(uint32_t number) const;

    void* allocFrom(size_t size, uint32_t align, uint32_t classId, uint32_t firstArena);
    void* finishBlock(uint32_t block, size_t size, uint32_t align, uint32_t classId);
    uint32_t allocInArenaLocked(Arena& arena, uint32_t need);
    void freeLocked(Arena& arena, uint32_t block);
    void giveBackFree(Arena& arena, uint32_t block);
    uint32_t takeChunk(uint32_t minUnits, uint32_t preferredUnits, uint32_t arenaNumber);
    void returnChunk(uint32_t chunk);
    void addArenaBytes(Arena& arena, int32_t bytes);
    uint32_t sumUsed() const;
    uint32_t sample() const;

    ThreadCache* ownCache(bool create);
    ThreadCache* makeCache();
    void flushCache(ThreadCache* cache);
    void flushOwnCache() const;
    void cachedInArena(uint32_t number, uint32_t* count, uint32_t* units) const;
    void dropCaches();
    friend void kxFlushThreadCaches();

    uint32_t* header(uint32_t offset) const;
    uint32_t headerOfBlock(const void* block) const;
    uint32_t splitAfter(uint32_t block, uint32_t units, uint32_t kind);
    void absorbNext(uint32_t block);
    void listPushFront(List& list, uint32_t block);
    void listPushBack(List& list, uint32_t block);
    void listInsertBefore(List& list, uint32_t before, uint32_t block);
    void listRemove(List& list, uint32_t block);
    void regionInsertBySize(uint32_t block);
    void coverRoots(size_t end);
    void uncoverRoots();

    uint8_t* mpRegionStart = nullptr;
    uint8_t* mpRegionEnd = nullptr;
    uint8_t mOwnsRegion = 0;
    size_t mRegionSize = 0;
    uint32_t mRegionUnits = 0;
    // The leak check scans, as roots, only the front of an owned region that
    // chunks have reached (no pointer lies beyond it), registered in pieces
    // that double as it grows: the game's heaps reserve a gigabyte.
    static constexpr uint32_t kMaxRootPieces = 24;
    struct RootPiece {
        size_t at = 0;
        size_t size = 0;
    };
    RootPiece mRootPiece[kMaxRootPieces] = {};
    uint32_t mRootPieces = 0;
    size_t mRootExtent = 0;
    List mRegionFree;   // ascending sizes
    Arena mArenas[kMaxArenas];
    mutable Lock mRegionLock;
    uint8_t mRegionLockPad[64] = {};   // what every request reads lies a line apart from it
    uint32_t mArenaCount = kMaxArenas;
    uint32_t mGranuleIndex = kDefaultGranule;
    uint32_t mGranuleUnits = 4096;
    uint64_t mSerial = 0;                        // this region's identity for the threads' caches
    std::atomic<ThreadCache*> mCaches{nullptr};  // grows only; freed with the region
    std::atomic<uint32_t> mCacheCount{0};
    std::atomic<uint32_t> mCacheLimitUnits{0};   // per cache, from the share and the cache count
};

// Hands the calling thread's cached blocks of every heap back to their
// arenas. Threads made by plat::createThread do so when they end, others at
// their thread-local destruction.
void kxFlushThreadCaches();

// A heap for the game's allocator categories: eight arenas, 64 KiB chunks,
// attributes 6. The caller installs it in the allocator table.
KxScalableAllocator* createGameHeap(const char* name, uint16_t type, size_t size);
