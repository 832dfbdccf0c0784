#include "engine/core/KxScalableAllocator.h"

#include "engine/core/KxNoDestroy.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/VirtualMemory.h"

#include <atomic>
#include <cstdio>
#include <new>

KX_IMPLEMENT_CLASS(KxScalableAllocator, KxAllocator)

// Every block and chunk starts with twelve 32-bit words. Links hold offsets
// from the region start (kNil for none), so the header keeps its 48 bytes on
// a 64-bit build. Free space and headers are poisoned for AddressSanitizer,
// so every function that reads or writes a header is left uninstrumented
// (and writes words one by one: memset/memcpy would be intercepted).
//
// A thread first allocates in its own arena (a slot given round-robin at its
// first allocation). Blocks of that arena that it frees go into its cache
// for this heap, bins by exact size, without a lock; the block stays in use
// as far as the arena is concerned (used list, live count, bytes) and is
// marked in its first reserved word, its requested-size word linking the
// bin. A request that its cache can serve as the arena would (a block at
// most three units larger) takes the cached block; everything else goes to
// the arenas as before. A cached block leaves its cache only into the arena
// named in its header: when the cache is full, when the calling thread reads
// a view, when every arena fails, and when the thread ends.

namespace {

constexpr uint32_t kNil = KxScalableAllocator::kNil;
constexpr uint32_t kUnit = KxScalableAllocator::kUnit;
constexpr uint32_t kHeaderUnits = KxScalableAllocator::kHeaderUnits;
constexpr uint32_t kHeaderBytes = kHeaderUnits * kUnit;

enum : uint32_t {
    kWReserved,
    kWOwner,      // chunk header of a block; kNil for a chunk
    kWLive,       // blocks in use, in a chunk's header
    kWClass,
    kWListPrev,
    kWListNext,
    kWPhysNext,
    kWPhysPrev,
    kWState,      // bit 0 in use, bits 1-27 units, bits 28-29 kind
    kWOwners,     // bits 0-4 arena number, bits 24-29 registry index
    kWRequested,
    kWReserved2,
};

constexpr uint32_t kInUse = 1;
constexpr uint32_t kUnitsMask = 0x7FFFFFF;
constexpr uint32_t kKindShift = 28;
enum : uint32_t { kKindTail = 0, kKindBlock = 1, kKindChunk = 2 };

constexpr uint32_t kSplitMin = 4;   // smaller remainders stay with the block
constexpr uint32_t kGranules[KxScalableAllocator::kGranuleCount] = {64, 4096, 8192, 16384, 32768,
                                                                    49152, 4096, 6144, 8192};
constexpr uint16_t kMaxRegionType = 6;
constexpr uint32_t kCachedMark = 0xCAC4ED00u;   // first word of a block held in a thread's cache

QD7_NO_ASAN inline uint32_t unitsOf(const uint32_t* h) { return (h[kWState] >> 1) & kUnitsMask; }
QD7_NO_ASAN inline uint32_t kindOf(const uint32_t* h) { return (h[kWState] >> kKindShift) & 3; }
QD7_NO_ASAN inline bool inUse(const uint32_t* h) { return (h[kWState] & kInUse) != 0; }
QD7_NO_ASAN inline uint32_t arenaOf(const uint32_t* h) { return h[kWOwners] & 0x1F; }

QD7_NO_ASAN inline void setState(uint32_t* h, bool used, uint32_t units, uint32_t kind) {
    h[kWState] = (used ? kInUse : 0) | ((units & kUnitsMask) << 1) | (kind << kKindShift);
}
QD7_NO_ASAN inline void setUnits(uint32_t* h, uint32_t units) { setState(h, inUse(h), units, kindOf(h)); }
QD7_NO_ASAN inline void setOwners(uint32_t* h, uint32_t arena, uint32_t registry) {
    h[kWOwners] = (arena & 0x1F) | ((registry & 0x3F) << 24);
}

QD7_NO_ASAN inline void clearHeader(uint32_t* h) {
    h[kWReserved] = 0;
    h[kWOwner] = kNil;
    h[kWLive] = 0;
    h[kWClass] = 0;
    h[kWListPrev] = kNil;
    h[kWListNext] = kNil;
    h[kWPhysNext] = kNil;
    h[kWPhysPrev] = kNil;
    h[kWState] = 0;
    h[kWOwners] = 0;
    h[kWRequested] = 0;
    h[kWReserved2] = 0;
}

QD7_NO_ASAN inline bool isFreeRegionBlock(const uint32_t* h) {
    return !inUse(h) && kindOf(h) == kKindBlock && arenaOf(h) == 0;
}

// ---- threads' slots and caches ----

// The calling thread's cache of one heap, by the heap's registry index. A
// slot counts only while heap and serial still match: a heap given back or
// initialised again has a new serial, so a stale slot is never followed.
struct CacheSlot {
    const KxScalableAllocator* heap;
    uint64_t serial;
    KxScalableAllocator::ThreadCache* cache;
};
constexpr uint32_t kCacheSlots = kMaxAllocators;
thread_local constinit CacheSlot tCacheSlots[kCacheSlots] __attribute__((tls_model("initial-exec"))) = {};
thread_local constinit uint32_t tArenaSlot __attribute__((tls_model("initial-exec"))) = kNil;
constinit std::atomic<uint32_t> gNextArenaSlot{0};
constinit std::atomic<uint64_t> gNextSerial{1};

// Heaps whose caches may still be handed back, by registry index; guarded by
// gCacheLock with the hand-back at a thread's end.
struct LiveHeap {
    const KxScalableAllocator* heap;
    uint64_t serial;
};
constinit LiveHeap gLive[kCacheSlots] = {};
constinit KxNoDestroy<plat::CriticalSection> gCacheLock;

// Runs the hand-back when a thread that is not one of ours ends (ours run it
// through the thread-end hook first, so waitThread sees it done).
struct CacheReaper {
    bool armed = false;
    ~CacheReaper() {
        if (armed) kxFlushThreadCaches();
    }
};
thread_local CacheReaper tReaper;

[[maybe_unused]] const bool gEndHookSet = plat::addThreadEndHook(&kxFlushThreadCaches);

uint32_t ownSlot() {
    if (tArenaSlot == kNil) tArenaSlot = gNextArenaSlot.fetch_add(1, std::memory_order_relaxed);
    return tArenaSlot;
}

} // namespace

struct alignas(64) KxScalableAllocator::ThreadCache {
    ThreadCache* next = nullptr;          // in the heap's list
    std::atomic<uint32_t> owned{1};       // 0 once its thread has ended: free for another
    std::atomic<uint32_t> arena{0};       // index of the arena whose blocks it holds
    std::atomic<uint32_t> count{0};       // written by the owner, read by the views
    std::atomic<uint32_t> units{0};
    uint32_t head[kCacheBins];
    uint8_t depth[kCacheBins];
};

// ---- the arena lock ----

void KxScalableAllocator::Lock::wait() {
    for (int i = 0; i < 100; ++i) {
        __builtin_ia32_pause();
        uint32_t expected = 0;
        if (mState.load(std::memory_order_relaxed) == 0 &&
            mState.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
    }
    while (mState.exchange(2, std::memory_order_acquire) != 0) mState.wait(2, std::memory_order_relaxed);
}

// ---- headers and lists ----

QD7_NO_ASAN uint32_t* KxScalableAllocator::header(uint32_t offset) const {
    return reinterpret_cast<uint32_t*>(mpRegionStart + offset);
}

QD7_NO_ASAN void KxScalableAllocator::listPushFront(List& list, uint32_t block) {
    uint32_t* h = header(block);
    h[kWListPrev] = kNil;
    h[kWListNext] = list.head;
    if (list.head != kNil) header(list.head)[kWListPrev] = block;
    else list.tail = block;
    list.head = block;
    ++list.count;
    list.units += unitsOf(h);
}

QD7_NO_ASAN void KxScalableAllocator::listPushBack(List& list, uint32_t block) {
    uint32_t* h = header(block);
    h[kWListNext] = kNil;
    h[kWListPrev] = list.tail;
    if (list.tail != kNil) header(list.tail)[kWListNext] = block;
    else list.head = block;
    list.tail = block;
    ++list.count;
    list.units += unitsOf(h);
}

QD7_NO_ASAN void KxScalableAllocator::listInsertBefore(List& list, uint32_t before, uint32_t block) {
    if (before == kNil) {
        listPushBack(list, block);
        return;
    }
    uint32_t* h = header(block);
    uint32_t* b = header(before);
    const uint32_t prev = b[kWListPrev];
    h[kWListPrev] = prev;
    h[kWListNext] = before;
    b[kWListPrev] = block;
    if (prev != kNil) header(prev)[kWListNext] = block;
    else list.head = block;
    ++list.count;
    list.units += unitsOf(h);
}

QD7_NO_ASAN void KxScalableAllocator::listRemove(List& list, uint32_t block) {
    uint32_t* h = header(block);
    const uint32_t prev = h[kWListPrev];
    const uint32_t next = h[kWListNext];
    if (prev != kNil) header(prev)[kWListNext] = next;
    else list.head = next;
    if (next != kNil) header(next)[kWListPrev] = prev;
    else list.tail = prev;
    h[kWListPrev] = h[kWListNext] = kNil;
    --list.count;
    list.units -= unitsOf(h);
}

// At the end when at least as large as the last, else before the first
// block at least as large.
QD7_NO_ASAN void KxScalableAllocator::regionInsertBySize(uint32_t block) {
    const uint32_t units = unitsOf(header(block));
    if (mRegionFree.tail == kNil || units >= unitsOf(header(mRegionFree.tail))) {
        listPushBack(mRegionFree, block);
        return;
    }
    uint32_t at = mRegionFree.head;
    while (unitsOf(header(at)) < units) at = header(at)[kWListNext];
    listInsertBefore(mRegionFree, at, block);
}

// The block keeps its first units; the rest becomes a free block of the
// given kind with the same owner and arena, linked in right after it.
QD7_NO_ASAN uint32_t KxScalableAllocator::splitAfter(uint32_t block, uint32_t units, uint32_t kind) {
    uint32_t* h = header(block);
    const uint32_t rest = block + units * kUnit;
    uint32_t* r = header(rest);
    clearHeader(r);
    r[kWOwner] = h[kWOwner];
    setState(r, false, unitsOf(h) - units, kind);
    setOwners(r, arenaOf(h), mRegistryIndex);
    r[kWPhysNext] = h[kWPhysNext];
    r[kWPhysPrev] = block;
    if (h[kWPhysNext] != kNil) header(h[kWPhysNext])[kWPhysPrev] = rest;
    h[kWPhysNext] = rest;
    setUnits(h, units);
    return rest;
}

QD7_NO_ASAN void KxScalableAllocator::absorbNext(uint32_t block) {
    uint32_t* h = header(block);
    const uint32_t next = h[kWPhysNext];
    uint32_t* n = header(next);
    setUnits(h, unitsOf(h) + unitsOf(n));
    h[kWPhysNext] = n[kWPhysNext];
    if (n[kWPhysNext] != kNil) header(n[kWPhysNext])[kWPhysPrev] = block;
}

// ---- region ----

QD7_NO_ASAN uint32_t KxScalableAllocator::takeChunk(uint32_t minUnits, uint32_t preferredUnits, uint32_t arenaNumber) {
    plat::ScopedLock lock(mRegionLock);
    uint32_t chunk = mRegionFree.head;
    while (chunk != kNil && unitsOf(header(chunk)) < preferredUnits) chunk = header(chunk)[kWListNext];
    if (chunk != kNil) {
        listRemove(mRegionFree, chunk);
        if (unitsOf(header(chunk)) - preferredUnits >= mGranuleUnits)
            regionInsertBySize(splitAfter(chunk, preferredUnits, kKindBlock));
    } else {
        chunk = mRegionFree.tail;
        if (chunk == kNil || unitsOf(header(chunk)) < minUnits) return kNil;
        listRemove(mRegionFree, chunk);
    }
    uint32_t* h = header(chunk);
    setState(h, true, unitsOf(h), kKindChunk);
    setOwners(h, arenaNumber, mRegistryIndex);
    h[kWOwner] = kNil;
    h[kWLive] = 0;
    return chunk;
}

QD7_NO_ASAN void KxScalableAllocator::returnChunk(uint32_t chunk) {
    plat::ScopedLock lock(mRegionLock);
    uint32_t* h = header(chunk);
    setState(h, false, unitsOf(h), kKindBlock);
    setOwners(h, 0, mRegistryIndex);
    h[kWLive] = 0;
    // Neighbours are absorbed only when they are free region blocks: the
    // others are chunks that other arenas are using.
    const uint32_t next = h[kWPhysNext];
    if (next != kNil && isFreeRegionBlock(header(next))) {
        listRemove(mRegionFree, next);
        absorbNext(chunk);
    }
    const uint32_t prev = h[kWPhysPrev];
    if (prev != kNil && isFreeRegionBlock(header(prev))) {
        listRemove(mRegionFree, prev);
        absorbNext(prev);
        chunk = prev;
    }
    regionInsertBySize(chunk);
}

// ---- arenas ----

// Under the arena's lock; the store is atomic for the sums taken without it.
void KxScalableAllocator::addArenaBytes(Arena& arena, int32_t bytes) {
    std::atomic_ref<uint32_t>(arena.bytes).store(arena.bytes + uint32_t(bytes), std::memory_order_relaxed);
}

// Used without a lock: exact when no operation overlaps the read, else off
// by the blocks in flight (never negative).
uint32_t KxScalableAllocator::sumUsed() const {
    int64_t cachedUnits = 0;
    for (const ThreadCache* c = mCaches.load(std::memory_order_acquire); c; c = c->next)
        cachedUnits += c->units.load(std::memory_order_relaxed);
    int64_t bytes = 0;
    for (const Arena& a : mArenas)
        bytes += std::atomic_ref<uint32_t>(const_cast<uint32_t&>(a.bytes)).load(std::memory_order_relaxed);
    bytes -= cachedUnits * kUnit;
    return bytes > 0 ? uint32_t(bytes) : 0;
}

// Max used is the peak of used as seen here: at every read of used or max
// used, whenever an arena takes a chunk, and at every frame end.
uint32_t KxScalableAllocator::sample() const {
    const uint32_t used = sumUsed();
    auto* self = const_cast<KxScalableAllocator*>(this);
    std::atomic_ref<uint32_t>(self->mUsedSize).store(used, std::memory_order_relaxed);
    std::atomic_ref<uint32_t> peak(self->mMaxUsedSize);
    uint32_t seen = peak.load(std::memory_order_relaxed);
    while (used > seen && !peak.compare_exchange_weak(seen, used, std::memory_order_relaxed)) {
    }
    return used;
}

uint32_t KxScalableAllocator::getUsedSize() const { return sample(); }

uint32_t KxScalableAllocator::getMaxUsedSize() const {
    sample();
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mMaxUsedSize)).load(std::memory_order_relaxed);
}

void KxScalableAllocator::sampleUsage() { sample(); }

QD7_NO_ASAN uint32_t KxScalableAllocator::allocInArenaLocked(Arena& arena, uint32_t need) {
    plat::ScopedLock lock(arena.lock);
    bool tookChunk = false;
    uint32_t block = arena.free.head;
    while (block != kNil && unitsOf(header(block)) < need) block = header(block)[kWListNext];
    if (block != kNil) {
        listRemove(arena.free, block);
        uint32_t* h = header(block);
        if (unitsOf(h) - need >= kSplitMin) {
            const uint32_t kind = kindOf(h);
            const uint32_t rest = splitAfter(block, need, kind);
            if (kind == kKindTail) listPushBack(arena.free, rest);
            else listPushFront(arena.free, rest);
        }
    } else {
        const uint32_t last = arena.free.tail;
        if (last != kNil && kindOf(header(last)) == kKindTail) {
            listRemove(arena.free, last);
            giveBackFree(arena, last);
        }
        const uint32_t minUnits = need + kHeaderUnits;
        const uint32_t preferred = (minUnits + mGranuleUnits - 1) / mGranuleUnits * mGranuleUnits;
        const uint32_t chunk = takeChunk(minUnits, preferred, arena.number);
        if (chunk == kNil) return kNil;
        tookChunk = true;
        block = chunk + kHeaderBytes;
        uint32_t* h = header(block);
        clearHeader(h);
        h[kWOwner] = chunk;
        setState(h, false, unitsOf(header(chunk)) - kHeaderUnits, kKindBlock);
        setOwners(h, arena.number, mRegistryIndex);
        if (unitsOf(h) - need >= kSplitMin) listPushBack(arena.free, splitAfter(block, need, kKindTail));
    }
    uint32_t* h = header(block);
    setState(h, true, unitsOf(h), kKindBlock);
    setOwners(h, arena.number, mRegistryIndex);
    listPushBack(arena.used, block);
    ++header(h[kWOwner])[kWLive];
    addArenaBytes(arena, int32_t(unitsOf(h) * kUnit));
    if (tookChunk) sample();   // the heap grows: a likely peak
    return block;
}

// A free block that is in no list: merges with its free neighbours in the
// chunk, or hands the chunk back when nothing in it is in use.
QD7_NO_ASAN void KxScalableAllocator::giveBackFree(Arena& arena, uint32_t block) {
    uint32_t* h = header(block);
    const uint32_t chunk = h[kWOwner];
    bool absorbedTail = false;
    const uint32_t next = h[kWPhysNext];
    if (next != kNil) {
        const uint32_t* n = header(next);
        if (!inUse(n) && arenaOf(n) == arena.number && n[kWOwner] == chunk) {
            listRemove(arena.free, next);
            absorbedTail = kindOf(n) == kKindTail;
            absorbNext(block);
        }
    }
    const uint32_t prev = h[kWPhysPrev];
    bool prevTaken = false;
    if (prev != kNil) {
        const uint32_t* p = header(prev);
        if (!inUse(p) && kindOf(p) == kKindBlock && arenaOf(p) == arena.number && p[kWOwner] == chunk) {
            listRemove(arena.free, prev);
            prevTaken = true;
        }
    }
    if (header(chunk)[kWLive] == 0) {
        returnChunk(chunk);
        return;
    }
    uint32_t merged = block;
    if (prevTaken) {
        absorbNext(prev);
        merged = prev;
    }
    // A block that took in the tail is the chunk's tail from now on, with or
    // without a free predecessor, so that a dry arena still hands the tail back.
    uint32_t* m = header(merged);
    setState(m, false, unitsOf(m), absorbedTail ? kKindTail : kKindBlock);
    if (absorbedTail) listPushBack(arena.free, merged);
    else listPushFront(arena.free, merged);
}

// ---- allocation ----

// The calling thread's cache of this heap, made at its first allocation
// when create is set; null when there is none (or no memory for one).
KxScalableAllocator::ThreadCache* KxScalableAllocator::ownCache(bool create) {
    const uint32_t index = mRegistryIndex;
    if (index >= kCacheSlots || !mpRegionStart) return nullptr;
    const CacheSlot& s = tCacheSlots[index];
    if (s.heap == this && s.serial == mSerial) return s.cache;
    return create ? makeCache() : nullptr;
}

KxScalableAllocator::ThreadCache* KxScalableAllocator::makeCache() {
    const uint32_t slot = ownSlot();
    // A cache whose thread has ended, or a new one at the head of the list.
    ThreadCache* c = nullptr;
    for (ThreadCache* n = mCaches.load(std::memory_order_acquire); n && !c; n = n->next) {
        uint32_t expected = 0;
        if (n->owned.load(std::memory_order_relaxed) == 0 &&
            n->owned.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            c = n;
    }
    if (!c) {
        c = new (std::nothrow) ThreadCache;
        if (c) {
            c->next = mCaches.load(std::memory_order_relaxed);
            while (!mCaches.compare_exchange_weak(c->next, c, std::memory_order_release, std::memory_order_relaxed)) {
            }
            // Each cache's limit shrinks as threads come, so that all of them
            // together keep their share of the region.
            const uint64_t caches = mCacheCount.fetch_add(1, std::memory_order_relaxed) + 1;
            const uint64_t share = mRegionSize / (uint64_t(kCacheShare) * caches);
            mCacheLimitUnits.store(uint32_t((share < kCacheMaxBytes ? share : kCacheMaxBytes) / kUnit),
                                   std::memory_order_relaxed);
        }
    }
    if (c) {
        c->arena.store(slot % mArenaCount, std::memory_order_relaxed);
        c->count.store(0, std::memory_order_relaxed);
        c->units.store(0, std::memory_order_relaxed);
        for (uint32_t b = 0; b < kCacheBins; ++b) {
            c->head[b] = kNil;
            c->depth[b] = 0;
        }
        tReaper.armed = true;
    }
    tCacheSlots[mRegistryIndex] = {this, mSerial, c};   // null too: no retry on every request
    return c;
}

// Hands every block of the cache back to its arena, as free would.
QD7_NO_ASAN void KxScalableAllocator::flushCache(ThreadCache* c) {
    if (c->count.load(std::memory_order_relaxed) == 0) return;
    Arena& arena = mArenas[c->arena.load(std::memory_order_relaxed)];
    plat::ScopedLock lock(arena.lock);
    for (uint32_t b = 0; b < kCacheBins; ++b) {
        for (uint32_t block = c->head[b]; block != kNil;) {
            uint32_t* h = header(block);
            const uint32_t next = h[kWRequested];
            h[kWReserved] = 0;
            h[kWRequested] = 0;
            freeLocked(arena, block);
            block = next;
        }
        c->head[b] = kNil;
        c->depth[b] = 0;
    }
    c->units.store(0, std::memory_order_relaxed);
    c->count.store(0, std::memory_order_relaxed);
}

void KxScalableAllocator::flushOwnCache() const {
    auto* self = const_cast<KxScalableAllocator*>(this);
    if (ThreadCache* c = self->ownCache(false)) self->flushCache(c);
}

void kxFlushThreadCaches() {
    for (uint32_t i = 0; i < kCacheSlots; ++i) {
        CacheSlot& s = tCacheSlots[i];
        if (!s.heap) continue;
        if (s.cache) {
            plat::ScopedLock lock(gCacheLock.value);
            if (gLive[i].heap == s.heap && gLive[i].serial == s.serial) {
                auto* heap = const_cast<KxScalableAllocator*>(s.heap);
                heap->flushCache(s.cache);
                s.cache->owned.store(0, std::memory_order_release);
            }
        }
        s = CacheSlot{};
    }
}

// With the region: the heap's caches go, and threads find their slots stale.
void KxScalableAllocator::dropCaches() {
    plat::ScopedLock lock(gCacheLock.value);
    if (mRegistryIndex < kCacheSlots && gLive[mRegistryIndex].heap == this) gLive[mRegistryIndex] = LiveHeap{};
    for (ThreadCache* c = mCaches.exchange(nullptr); c;) {
        ThreadCache* next = c->next;
        delete c;
        c = next;
    }
}

void KxScalableAllocator::cachedInArena(uint32_t number, uint32_t* count, uint32_t* units) const {
    *count = *units = 0;
    for (const ThreadCache* c = mCaches.load(std::memory_order_acquire); c; c = c->next) {
        if (c->arena.load(std::memory_order_relaxed) + 1 != number) continue;
        *count += c->count.load(std::memory_order_relaxed);
        *units += c->units.load(std::memory_order_relaxed);
    }
}

QD7_NO_ASAN void* KxScalableAllocator::finishBlock(uint32_t block, size_t size, uint32_t align, uint32_t classId) {
    uint32_t* h = header(block);
    h[kWRequested] = uint32_t(size);
    h[kWClass] = classId;
    const uintptr_t at = reinterpret_cast<uintptr_t>(h);
    const uintptr_t user = (at + kHeaderBytes - 1 + align) & ~uintptr_t(align - 1);
    *reinterpret_cast<uint32_t*>(user - 4) = uint32_t(user - at);
    void* p = reinterpret_cast<void*>(user);
    plat::unpoisonMemory(p, size);
    return p;
}

QD7_NO_ASAN void* KxScalableAllocator::allocFrom(size_t size, uint32_t align, uint32_t classId, uint32_t firstArena) {
    if (!mpRegionStart || size > kMaxBlock) return nullptr;
    if (align < kUnit) align = kUnit;
    if (align & (align - 1)) return nullptr;   // the rounding below needs a power of two
    const uint64_t padded = (uint64_t(size) + 2 * uint64_t(align) + 3) & ~(uint64_t(align) - 1);
    const uint64_t need64 = padded / kUnit + kHeaderUnits;
    if (need64 > kUnitsMask) return nullptr;
    const uint32_t need = uint32_t(need64);

    ThreadCache* c = ownCache(true);
    // The thread's own arena first (a shared rotor and size hash would send
    // each request of a thread to another arena, moving every lock and list
    // head between processors).
    const uint32_t own = c ? c->arena.load(std::memory_order_relaxed) : ownSlot() % mArenaCount;
    const uint32_t first = firstArena == kNil ? own : firstArena;
    if (c && first == own && need <= kCacheMaxUnits) {
        // A block the arena would hand out whole: at most three units more.
        const uint32_t last = need + kSplitMin - 1 < kCacheMaxUnits ? need + kSplitMin - 1 : kCacheMaxUnits;
        for (uint32_t u = need; u <= last; ++u) {
            const uint32_t bin = u - kCacheMinUnits;
            const uint32_t block = c->head[bin];
            if (block == kNil) continue;
            uint32_t* h = header(block);
            c->head[bin] = h[kWRequested];
            --c->depth[bin];
            h[kWReserved] = 0;
            c->count.store(c->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            c->units.store(c->units.load(std::memory_order_relaxed) - u, std::memory_order_relaxed);
            return finishBlock(block, size, align, classId);
        }
    }
    for (int round = 0; round < 2; ++round) {
        uint32_t block = first < mArenaCount ? allocInArenaLocked(mArenas[first], need) : kNil;
        for (uint32_t i = 0; block == kNil && i < mArenaCount; ++i) block = allocInArenaLocked(mArenas[i], need);
        if (block != kNil) return finishBlock(block, size, align, classId);
        // Every arena failed: what this thread holds in its cache may serve once back in its arena.
        if (!c || c->count.load(std::memory_order_relaxed) == 0) break;
        flushCache(c);
    }
    return nullptr;
}

void* KxScalableAllocator::alloc(size_t size, uint32_t align, uint32_t classId, uint32_t) {
    return allocFrom(size, align, classId, kNil);
}

void* KxScalableAllocator::alloc(size_t size, uint32_t align, uint32_t classId) { return alloc(size, align, classId, 0); }

void* KxScalableAllocator::alloc(size_t size, uint32_t align) { return alloc(size, align, 0); }

void* KxScalableAllocator::allocInArena(size_t size, uint32_t arena, uint32_t align, uint32_t classId, uint32_t) {
    // An index past the arena count has no arena to try first: the others are tried in turn.
    return allocFrom(size, align, classId, arena < mArenaCount ? arena : mArenaCount);
}

// The header of a block handed out here, or kNil for an address that cannot
// be one (outside the region, misaligned, or a header out of place).
QD7_NO_ASAN uint32_t KxScalableAllocator::headerOfBlock(const void* block) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (!mpRegionStart || p < mpRegionStart + kHeaderBytes || p >= mpRegionEnd) return kNil;
    if (reinterpret_cast<uintptr_t>(p) & (kUnit - 1)) return kNil;
    const uint32_t distance = *reinterpret_cast<const uint32_t*>(p - 4);
    if (distance < kHeaderBytes || distance > uint64_t(p - mpRegionStart)) return kNil;
    const uint32_t offset = uint32_t(p - mpRegionStart) - distance;
    return (offset & (kUnit - 1)) ? kNil : offset;
}

// Steps 3 on of freeing, under the arena's lock.
QD7_NO_ASAN void KxScalableAllocator::freeLocked(Arena& arena, uint32_t block) {
    uint32_t* h = header(block);
    listRemove(arena.used, block);
    h[kWState] &= ~kInUse;
    --header(h[kWOwner])[kWLive];
    const uint32_t bytes = unitsOf(h) * kUnit;
    addArenaBytes(arena, -int32_t(bytes));
    plat::poisonMemory(h, bytes);
    giveBackFree(arena, block);
}

QD7_NO_ASAN void KxScalableAllocator::free(void* block) {
    if (!block || !mpRegionStart) return;
    const uint32_t offset = headerOfBlock(block);
    if (offset == kNil) return;
    uint32_t* h = header(offset);
    const uint32_t number = arenaOf(h);
    if (number < 1 || number > mArenaCount) return;
    if (h[kWReserved] == kCachedMark) return;   // given back twice: it sits in a cache
    // Only the thread holding a block writes its words, so they are read here without a lock.
    const uint32_t state = h[kWState];
    const uint32_t units = unitsOf(h);
    if (ThreadCache* c = ownCache(false);
        c && c->arena.load(std::memory_order_relaxed) + 1 == number && (state & kInUse) && kindOf(h) == kKindBlock &&
        units >= kCacheMinUnits && units <= kCacheMaxUnits) {
        const uint32_t bin = units - kCacheMinUnits;
        const uint32_t held = c->units.load(std::memory_order_relaxed);
        if (c->depth[bin] < kCacheBinDepth && held + units <= mCacheLimitUnits.load(std::memory_order_relaxed)) {
            h[kWReserved] = kCachedMark;
            h[kWRequested] = c->head[bin];
            c->head[bin] = offset;
            ++c->depth[bin];
            c->count.store(c->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            c->units.store(held + units, std::memory_order_relaxed);
            plat::poisonMemory(h, units * kUnit);
            return;
        }
    }
    Arena& arena = mArenas[number - 1];
    plat::ScopedLock lock(arena.lock);
    if (!inUse(h) || kindOf(h) != kKindBlock) return;   // given back twice
    freeLocked(arena, offset);
}

QD7_NO_ASAN uint32_t KxScalableAllocator::getSize(void* block) {
    if (!block) return 0;
    const uint32_t offset = headerOfBlock(block);
    return offset == kNil ? 0 : header(offset)[kWRequested];
}

// ---- initialisation and destruction ----

bool KxScalableAllocator::init(const char* name, uint16_t type, size_t size, uint16_t attributes) {
    return initCommon(name, type, false, nullptr, size, attributes, kDefaultGranule, kMaxArenas);
}

bool KxScalableAllocator::initEx(const char* name, uint16_t type, size_t size, uint16_t attributes,
                                 uint32_t granuleIndex, uint32_t arenaCount) {
    return initCommon(name, type, false, nullptr, size, attributes, granuleIndex, arenaCount);
}

bool KxScalableAllocator::initWithMemory(const char* name, void* memory, size_t size, uint16_t attributes,
                                         uint32_t granuleIndex, uint32_t arenaCount) {
    return initCommon(name, 0, true, memory, size, attributes, granuleIndex, arenaCount);
}

bool KxScalableAllocator::initCommon(const char* name, uint16_t type, bool callerMemory, void* memory, size_t size,
                                     uint16_t attributes, uint32_t granuleIndex, uint32_t arenaCount) {
    releaseRegion();   // a second initialisation gives the first region back
    KxAllocator::init(name, type, size, attributes);
    // Out-of-range settings would index past the tables or divide by zero.
    mArenaCount = arenaCount < 1 ? 1 : (arenaCount > kMaxArenas ? kMaxArenas : arenaCount);
    mGranuleIndex = granuleIndex < kGranuleCount ? granuleIndex : kDefaultGranule;
    mGranuleUnits = kGranules[mGranuleIndex];

    uint8_t* start = nullptr;
    size_t bytes = 0;
    if (callerMemory) {
        mOwnsMemory = 0;
        // Caller memory is trimmed inwards to whole units, never past its end.
        const uintptr_t s = reinterpret_cast<uintptr_t>(memory);
        const uintptr_t first = (s + kUnit - 1) & ~uintptr_t(kUnit - 1);
        if (memory && size >= first - s) {
            bytes = (size - (first - s)) & ~size_t(kUnit - 1);
            start = reinterpret_cast<uint8_t*>(first);
        }
    } else if (type <= kMaxRegionType && size <= kMaxRegionSize) {
        bytes = (size + kUnit - 1) & ~size_t(kUnit - 1);
        if (bytes >= kHeaderBytes) {
            plat::ScopedLock lock(kxAllocatorRegistryLock());
            start = static_cast<uint8_t*>(plat::reserveCommit(bytes));
        }
        mOwnsRegion = start ? 1 : 0;
    }
    if (start && (bytes < kHeaderBytes || bytes > kMaxRegionSize)) start = nullptr;   // caller memory only
    if (start) {
        mpRegionStart = start;
        mpRegionEnd = start + bytes;
        mRegionSize = bytes;
        mRegionUnits = uint32_t(bytes / kUnit);
        mTotalSize = uint32_t(bytes);
    }
    setUpRegion();
    return mpRegionStart != nullptr;
}

QD7_NO_ASAN void KxScalableAllocator::setUpRegion() {
    mRegionFree = List{};
    mSerial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
    for (uint32_t i = 0; i < kMaxArenas; ++i) {
        Arena& a = mArenas[i];
        std::snprintf(a.name, sizeof a.name, "Manager-%d", int(i + 1));
        a.used = List{};
        a.free = List{};
        a.number = i + 1;
        a.bytes = 0;
    }
    if (!mpRegionStart) return;
    mCacheCount.store(0, std::memory_order_relaxed);
    mCacheLimitUnits.store(0, std::memory_order_relaxed);
    if (mRegistryIndex < kCacheSlots) {
        plat::ScopedLock lock(gCacheLock.value);
        gLive[mRegistryIndex] = LiveHeap{this, mSerial};
    }
    plat::poisonMemory(mpRegionStart, mRegionSize);
    if (mOwnsRegion) plat::registerRootRegion(mpRegionStart, mRegionSize);
    uint32_t* h = header(0);
    clearHeader(h);
    setState(h, false, mRegionUnits, kKindBlock);
    setOwners(h, 0, mRegistryIndex);
    listPushBack(mRegionFree, 0);
}

void KxScalableAllocator::releaseRegion() {
    if (!mpRegionStart) return;
    dropCaches();
    if (mOwnsRegion && kxAllocatorsTornDown()) {
        // The process is ending: the mapping stays, so strings and objects
        // released after this still find their blocks' words; the sink
        // ignores their frees.
        kxNoteReleasedRegion(mpRegionStart, mRegionSize);
    } else if (kxAllocatorsTornDown()) {
        // Caller memory at the final teardown: the sink must know it too, or
        // a late free of one of its blocks would go to the default heap.
        plat::unpoisonMemory(mpRegionStart, mRegionSize);
        kxNoteReleasedRegion(mpRegionStart, mRegionSize);
    } else {
        // Caller memory goes back unpoisoned; an owned mapping too, as the
        // address range may be mapped again for someone else.
        plat::unpoisonMemory(mpRegionStart, mRegionSize);
        if (mOwnsRegion) {
            plat::unregisterRootRegion(mpRegionStart, mRegionSize);
            {
                plat::ScopedLock lock(kxAllocatorRegistryLock());
                plat::release(mpRegionStart, mRegionSize);
            }
            kxNoteReleasedRegion(mpRegionStart, mRegionSize);
        }
    }
    mpRegionStart = mpRegionEnd = nullptr;
    mOwnsRegion = 0;
    mRegionSize = 0;
    mRegionUnits = 0;
    mTotalSize = 0;
}

KxScalableAllocator::~KxScalableAllocator() { releaseRegion(); }

// ---- views ----

const KxScalableAllocator::Arena* KxScalableAllocator::arenaByNumber(uint32_t number) const {
    return (number >= 1 && number <= kMaxArenas) ? &mArenas[number - 1] : nullptr;
}

const char* KxScalableAllocator::getArenaName(uint32_t number) const {
    const Arena* a = arenaByNumber(number);
    return a ? a->name : nullptr;
}

uint32_t KxScalableAllocator::getArenaBytes(uint32_t number) const {
    const Arena* a = arenaByNumber(number);
    if (!a) return 0;
    flushOwnCache();
    uint32_t count, units;
    plat::ScopedLock lock(a->lock);
    cachedInArena(number, &count, &units);
    return a->bytes - units * kUnit;
}

KxScalableAllocator::ListStats KxScalableAllocator::getArenaUsedList(uint32_t number) const {
    const Arena* a = arenaByNumber(number);
    if (!a) return {0, 0};
    flushOwnCache();
    uint32_t count, units;
    plat::ScopedLock lock(a->lock);
    cachedInArena(number, &count, &units);
    return {a->used.count - count, a->used.units - units};
}

KxScalableAllocator::ListStats KxScalableAllocator::getArenaFreeList(uint32_t number) const {
    const Arena* a = arenaByNumber(number);
    if (!a) return {0, 0};
    flushOwnCache();
    uint32_t count, units;
    plat::ScopedLock lock(a->lock);
    cachedInArena(number, &count, &units);
    return {a->free.count + count, a->free.units + units};
}

KxScalableAllocator::ListStats KxScalableAllocator::getRegionFreeList() const {
    flushOwnCache();
    plat::ScopedLock lock(mRegionLock);
    return {mRegionFree.count, mRegionFree.units};
}

KxScalableAllocator* createGameHeap(const char* name, uint16_t type, size_t size) {
    KxScalableAllocator* heap = new KxScalableAllocator;   // through the type record's allocator
    if (heap) heap->initEx(name, type, size, KxAllocator::ATTR_LOCK | KxAllocator::ATTR_LOCK_MT,
                           KxScalableAllocator::kDefaultGranule, KxScalableAllocator::kMaxArenas);
    return heap;
}
