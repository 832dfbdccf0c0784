// Expected sizes and arena numbers come from ScalableAllocatorGolden.py.
#include "engine/core/KxScalableAllocator.h"

#include "platform/base/Thread.h"
#include "platform/base/Time.h"
#include "platform/base/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kUnit = 16;
constexpr uint32_t kSmallGranule = 0;   // 64-unit chunks
constexpr size_t kRegion = 64 * 1024;   // 4096 units
constexpr uint32_t kRegionUnits = kRegion / kUnit;

struct SizeCase {
    size_t size;
    uint32_t align;
    uint32_t units;
};
const SizeCase kSizes[] = {
    {100, 16, 11}, {0, 16, 5},    {1, 1, 5},      {13, 8, 6},      {16, 16, 6},     {100, 64, 15},
    {250, 16, 20}, {280, 16, 22}, {720, 16, 50},  {748, 16, 51},   {844, 16, 57},   {845, 16, 58},
    {861, 16, 59},
    {1000, 16, 67}, {1000, 4096, 515}, {4096, 16, 261}, {65536, 16, 4101},
};

uint32_t unitsFor(size_t size) {
    for (const SizeCase& c : kSizes)
        if (c.size == size && c.align == 16) return c.units;
    ADD_FAILURE() << "no golden size for " << size;
    return 0;
}

// The word before a block is poisoned under ASan; only this reads it.
QD7_NO_ASAN uint32_t distanceOf(const void* block) {
    return *reinterpret_cast<const volatile uint32_t*>(static_cast<const uint8_t*>(block) - 4);
}

// A block's size in units and its arena number, from its header.
struct HeaderView {
    uintptr_t at;
    uint32_t units, arena;
};
QD7_NO_ASAN HeaderView headerOf(const void* block) {
    const auto* h = reinterpret_cast<const volatile uint32_t*>(static_cast<const uint8_t*>(block) - distanceOf(block));
    return {reinterpret_cast<uintptr_t>(h), (h[8] >> 1) & 0x7FFFFFF, h[9] & 0x1F};
}

class ScalableHeap : public testing::Test {
protected:
    KxScalableAllocator heap;

    void make(size_t size = kRegion, uint32_t granule = kSmallGranule, uint32_t arenas = 8) {
        ASSERT_TRUE(heap.initEx("Test", 0, size, 0, granule, arenas));
    }
    uintptr_t start() const { return reinterpret_cast<uintptr_t>(heap.getRegionStart()); }
    // Offset of a block's header from the region start.
    uint32_t headerAt(const void* block) const {
        return uint32_t(reinterpret_cast<uintptr_t>(block) - distanceOf(block) - start());
    }
    // A block in arena index 0 (number 1) first.
    void* inArena(size_t size, uint32_t index = 0) { return heap.allocInArena(size, index, 16, 0, 0); }
    void expectFree(uint32_t number, uint32_t count, uint32_t units) {
        const auto f = heap.getArenaFreeList(number);
        EXPECT_EQ(f.count, count) << "arena " << number;
        EXPECT_EQ(f.units, units) << "arena " << number;
    }
    void expectRegion(uint32_t count, uint32_t units) {
        const auto r = heap.getRegionFreeList();
        EXPECT_EQ(r.count, count);
        EXPECT_EQ(r.units, units);
    }
    uint32_t sumArenaBytes() {
        uint32_t sum = 0;
        for (uint32_t n = 1; n <= 8; ++n) sum += heap.getArenaBytes(n);
        return sum;
    }
};

// ---- sizes, alignment, statistics ----

TEST_F(ScalableHeap, BlockSizesAlignmentAndPlacement) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " align " << c.align);
        KxScalableAllocator h;
        ASSERT_TRUE(h.initEx("Sizes", 0, 1 << 20, 0, 6, 8));   // chunks large enough to split
        const uintptr_t base = reinterpret_cast<uintptr_t>(h.getRegionStart());
        auto* p = static_cast<uint8_t*>(h.alloc(c.size, c.align, 7));
        ASSERT_NE(p, nullptr);
        const uint32_t bytes = c.units * kUnit;
        EXPECT_EQ(h.getUsedSize(), bytes);
        EXPECT_EQ(h.getMaxUsedSize(), bytes);
        EXPECT_EQ(h.getSize(p), c.size);
        uint32_t arenaBytes = 0;
        for (uint32_t n = 1; n <= 8; ++n) arenaBytes += h.getArenaBytes(n);
        EXPECT_EQ(arenaBytes, bytes);

        const uint32_t align = c.align < 16 ? 16 : c.align;
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        EXPECT_EQ(at % align, 0u);
        const uint32_t distance = distanceOf(p);
        EXPECT_GE(distance, 48u);
        EXPECT_LE(distance, 47u + align);
        // The first block of a fresh heap sits right after the first chunk's header.
        EXPECT_EQ(at - distance, base + 48);
        EXPECT_LE(at + c.size, base + 48 + bytes);
        if (c.size) std::memset(p, 0xA5, c.size);

        h.free(p);
        EXPECT_EQ(h.getUsedSize(), 0u);
        EXPECT_EQ(h.getMaxUsedSize(), bytes);
        const auto r = h.getRegionFreeList();
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(r.units, (1u << 20) / kUnit);
    }
}

TEST_F(ScalableHeap, MaxUsedShowsTheNewPeakAtOnce) {
    make();
    void* a = heap.alloc(100, 16);
    EXPECT_EQ(heap.getMaxUsedSize(), 176u);
    void* b = heap.alloc(100, 16);
    EXPECT_EQ(heap.getUsedSize(), 352u);
    EXPECT_EQ(heap.getMaxUsedSize(), 352u);
    heap.free(a);
    heap.free(b);
    void* c = heap.alloc(100, 16);
    EXPECT_EQ(heap.getUsedSize(), 176u);
    EXPECT_EQ(heap.getMaxUsedSize(), 352u);
    heap.free(c);
}

// Max used is the peak as seen: at reads, when a chunk is taken, and at
// the frame end's sample; a peak between those is not seen.
TEST_F(ScalableHeap, MaxUsedIsThePeakSeenAtReadsChunksAndFrameEnds) {
    make(1 << 20, 6);
    void* first = heap.alloc(100, 16);   // takes a chunk: sampled there
    heap.free(first);
    EXPECT_EQ(heap.getMaxUsedSize(), 176u);
    void* a = heap.alloc(1000, 16);   // 67 units from the same chunk, unread
    heap.free(a);
    EXPECT_EQ(heap.getMaxUsedSize(), 176u);
    a = heap.alloc(1000, 16);
    kxSampleAllocatorUsage();   // the frame ends
    heap.free(a);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.getMaxUsedSize(), 67u * kUnit);
}

TEST_F(ScalableHeap, RefusedRequests) {
    make();
    struct Case {
        size_t size;
        uint32_t align;
    } cases[] = {
        {size_t(1) << 32, 16},     // beyond 32-bit sizes
        {0x80000000u, 16},         // beyond the block limit
        {0x7FFFFFFF, 16},          // more units than a block can hold
        {kRegion, 16},             // larger than the region
        {100, 24},                 // not a power of two
        {100, 0x80000000u},        // alignment that cannot fit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heap.alloc(c.size, c.align), nullptr) << c.size << " / " << c.align;
        EXPECT_EQ(heap.allocInArena(c.size, 0, c.align, 0, 0), nullptr) << c.size << " / " << c.align;
    }
    EXPECT_EQ(heap.getUsedSize(), 0u);
    void* p = heap.alloc(100, 16);   // a smaller request still succeeds
    EXPECT_NE(p, nullptr);
    heap.free(p);
}

TEST_F(ScalableHeap, NullForeignAndRepeatedFreesChangeNothing) {
    make();
    EXPECT_EQ(heap.getSize(nullptr), 0u);
    heap.free(nullptr);
    void* keep = heap.alloc(100, 16);
    void* p = heap.alloc(200, 16);
    const uint32_t used = heap.getUsedSize();
    int local = 0;
    heap.free(&local);
    EXPECT_EQ(heap.getSize(&local), 0u);
    EXPECT_EQ(heap.getUsedSize(), used);
    heap.free(p);
    const uint32_t after = heap.getUsedSize();
    heap.free(p);
    EXPECT_EQ(heap.getUsedSize(), after);
    heap.free(keep);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    expectRegion(1, kRegionUnits);
}

// ---- arenas ----

// Runs fn on a thread of its own and waits for its end.
template <class Fn>
void onThread(Fn fn) {
    struct Call {
        static uint32_t run(void* p) {
            (*static_cast<Fn*>(p))();
            return 0;
        }
    };
    plat::Thread* t = plat::createThread(&Call::run, &fn);
    ASSERT_NE(t, nullptr);
    plat::resumeThread(t);
    EXPECT_TRUE(plat::waitThread(t, 60000));
    plat::closeThread(t);
}

// The arena whose bytes rose by the block's size: the block's first arena.
uint32_t arenaTaking(KxScalableAllocator& h, size_t size, std::vector<void*>* keep) {
    uint32_t before[9];
    for (uint32_t n = 1; n <= 8; ++n) before[n] = h.getArenaBytes(n);
    void* p = h.alloc(size, 16);
    if (!p) return 0;
    keep->push_back(p);
    uint32_t found = 0;
    for (uint32_t n = 1; n <= 8; ++n)
        if (h.getArenaBytes(n) != before[n]) found = found ? 99 : n;
    return found;
}

TEST_F(ScalableHeap, EachThreadTakesItsOwnArenaAndThreadsTakeThemInTurn) {
    for (uint32_t count : {8u, 3u, 1u}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        KxScalableAllocator h;
        ASSERT_TRUE(h.initEx("Slots", 0, 1 << 20, 0, kSmallGranule, count));
        std::vector<void*> kept;
        uint32_t previous = 0;
        // Threads one after another: each makes its first allocation, so
        // each takes the next slot.
        for (uint32_t t = 0; t < 2 * count + 1; ++t) {
            uint32_t arenas[4] = {};
            onThread([&] {
                const size_t sizes[] = {1, 100, 777, 4096};   // any size: no hash moves it
                for (uint32_t i = 0; i < 4; ++i) arenas[i] = arenaTaking(h, sizes[i], &kept);
            });
            ASSERT_GE(arenas[0], 1u);
            ASSERT_LE(arenas[0], count);
            for (uint32_t a : arenas) EXPECT_EQ(a, arenas[0]) << "thread " << t;
            if (previous) {
                EXPECT_EQ(arenas[0], previous % count + 1) << "thread " << t;
            }
            previous = arenas[0];
        }
        for (void* p : kept) h.free(p);   // freed by another thread: into their own arenas
        EXPECT_EQ(h.getUsedSize(), 0u);
        const auto r = h.getRegionFreeList();
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(r.units, (1u << 20) / kUnit);
    }
}

TEST_F(ScalableHeap, ArenaCountLimitsUseButAllArenasAreNamed) {
    for (uint32_t count : {8u, 3u}) {
        SCOPED_TRACE(count);
        KxScalableAllocator h;
        ASSERT_TRUE(h.initEx("Count", 0, 1 << 20, 0, kSmallGranule, count));
        EXPECT_EQ(h.getArenaCount(), count);
        std::vector<void*> blocks;
        for (uint32_t t = 0; t < 8; ++t)
            onThread([&] {
                for (uint32_t i = 0; i < 8; ++i) blocks.push_back(h.alloc(16 + (i * 37) % 200, 16));
            });
        for (uint32_t n = 1; n <= 8; ++n) {
            char expected[16];
            std::snprintf(expected, sizeof expected, "Manager-%u", n);
            EXPECT_STREQ(h.getArenaName(n), expected);
            if (n <= count) {
                EXPECT_GT(h.getArenaBytes(n), 0u) << n;
            } else {
                EXPECT_EQ(h.getArenaBytes(n), 0u) << n;
            }
        }
        for (void* b : blocks) h.free(b);
        EXPECT_EQ(h.getUsedSize(), 0u);
    }
}

TEST_F(ScalableHeap, AllocInArenaTakesTheArenaByIndexThenTheOthersInTurn) {
    make(2048);   // room for two 64-unit chunks
    void* first = inArena(100, 2);
    EXPECT_EQ(heap.getArenaBytes(3), 176u);
    heap.free(first);

    void* a = inArena(100, 0);
    void* b = inArena(100, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    expectRegion(0, 0);
    // Arena 3 gets no chunk, so arena 1 serves from its tail.
    void* c = inArena(100, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(heap.getArenaBytes(3), 0u);
    EXPECT_EQ(heap.getArenaBytes(1), 352u);
    EXPECT_EQ(static_cast<uint8_t*>(c), static_cast<uint8_t*>(a) + 176);
    // An index past the count tries the arenas from the first.
    void* d = inArena(100, 99);
    EXPECT_EQ(heap.getArenaBytes(1), 528u);
    for (void* p : {a, b, c, d}) heap.free(p);
    expectRegion(1, 128);
}

TEST_F(ScalableHeap, NullWhenEveryArenaFailsWhileSmallerRequestsSucceed) {
    make(2048);
    void* a = inArena(100, 0);   // chunk 1: 11 units and a 50-unit tail
    void* b = inArena(100, 1);   // chunk 2: the same
    EXPECT_EQ(heap.alloc(748, 16), nullptr);   // 51 units
    void* c = heap.alloc(720, 16);             // 50 units
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(heap.getUsedSize(), (11 + 11 + unitsFor(720)) * kUnit);
    for (void* p : {a, b, c}) heap.free(p);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    expectRegion(1, 128);
}

// ---- splits and merges inside a chunk ----

TEST_F(ScalableHeap, FirstBlockOfAChunkSplitsOnlyFromFourUnits) {
    struct Case {
        size_t size;
        uint32_t usedUnits, freeCount, freeUnits;
    } cases[] = {
        {100, 11, 1, 50},   // 61 - 11
        {844, 57, 1, 4},    // remainder of 4 splits off
        {845, 61, 0, 0},    // 3 stays with the block
        {861, 61, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        make();
        void* p = inArena(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heap.getUsedSize(), c.usedUnits * kUnit);
        expectFree(1, c.freeCount, c.freeUnits);
        expectRegion(1, kRegionUnits - 64);
        heap.free(p);
        expectFree(1, 0, 0);
        expectRegion(1, kRegionUnits);
    }
}

TEST_F(ScalableHeap, FreeBlocksSplitFromTheFrontByFirstFit) {
    make();
    void* a = inArena(250);   // 20 units at 48
    void* b = inArena(100);   // 11 units; tail of 30
    ASSERT_EQ(headerAt(a), 48u);
    ASSERT_EQ(headerAt(b), 48u + 20 * kUnit);
    heap.free(a);
    expectFree(1, 2, 20 + 30);
    void* c = inArena(100);   // from a's block; 9 units stay in front
    EXPECT_EQ(headerAt(c), 48u);
    expectFree(1, 2, 9 + 30);
    void* d = inArena(0);     // 5 units from the 9; 4 remain
    EXPECT_EQ(headerAt(d), 48u + 11 * kUnit);
    expectFree(1, 2, 4 + 30);
    void* e = inArena(0);     // 4 units are too few: from the tail
    EXPECT_EQ(headerAt(e), 48u + 31 * kUnit);
    expectFree(1, 2, 4 + 25);
    for (void* p : {b, c, d, e}) heap.free(p);
    expectFree(1, 0, 0);
    expectRegion(1, kRegionUnits);
}

TEST_F(ScalableHeap, FreedBlocksMergeWithFreeNeighbours) {
    make();
    void* a = inArena(100);
    void* b = inArena(100);
    void* c = inArena(100);
    void* d = inArena(100);   // a b c d and a tail of 17
    expectFree(1, 1, 17);
    heap.free(b);
    expectFree(1, 2, 11 + 17);
    heap.free(a);             // takes in b
    expectFree(1, 2, 22 + 17);
    void* ab = inArena(280);  // 22 units fit only the merged block
    EXPECT_EQ(headerAt(ab), 48u);
    expectFree(1, 1, 17);
    heap.free(ab);
    heap.free(c);             // joins the free block before it
    expectFree(1, 2, 33 + 17);
    EXPECT_EQ(heap.getArenaUsedList(1).count, 1u);
    heap.free(d);             // last in use: the whole chunk goes back
    expectFree(1, 0, 0);
    EXPECT_EQ(heap.getArenaUsedList(1).count, 0u);
    EXPECT_EQ(heap.getArenaBytes(1), 0u);
    expectRegion(1, kRegionUnits);
}

TEST_F(ScalableHeap, ATailTooSmallIsGivenUpForANewChunk) {
    make();
    void* a = inArena(100);   // tail of 50
    void* big = inArena(845); // 58 units: a new chunk, taken whole
    EXPECT_EQ(headerAt(big), 64 * kUnit + 48);
    expectRegion(1, kRegionUnits - 128);
    expectFree(1, 1, 50);
    void* c = inArena(100);   // the old tail is still an ordinary free block
    EXPECT_EQ(headerAt(c), 48u + 11 * kUnit);
    for (void* p : {a, big, c}) heap.free(p);
    expectRegion(1, kRegionUnits);
}

// ---- chunks and the region ----

TEST_F(ScalableHeap, ChunksReturnMergedWithFreeRegionNeighbours) {
    make();
    void* a = inArena(100, 0);   // chunk at unit 0
    void* b = inArena(100, 1);   // chunk at unit 64
    void* c = inArena(100, 2);   // chunk at unit 128
    ASSERT_EQ(headerAt(b), 64 * kUnit + 48);
    expectRegion(1, kRegionUnits - 192);
    heap.free(b);                // neighbours in use: stays alone
    expectRegion(2, kRegionUnits - 192 + 64);
    EXPECT_EQ(heap.getArenaBytes(2), 0u);
    // Best fit: the 64-unit hole, not the large rest.
    void* d = inArena(100, 3);
    EXPECT_EQ(headerAt(d), 64 * kUnit + 48);
    heap.free(d);
    heap.free(a);                // takes in the free chunk after it
    expectRegion(2, kRegionUnits - 192 + 128);
    void* e = inArena(1000, 4);  // 67 units want a 128-unit chunk: the merged hole
    EXPECT_EQ(headerAt(e), 48u);
    expectRegion(1, kRegionUnits - 192);
    heap.free(e);
    heap.free(c);                // joins both sides: the whole region again
    expectRegion(1, kRegionUnits);
}

TEST_F(ScalableHeap, GranuleTableSetsTheChunkSize) {
    const uint32_t granules[] = {64, 4096, 8192, 16384, 32768, 49152, 4096, 6144, 8192};
    const size_t region = 4u << 20;
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        KxScalableAllocator h;
        ASSERT_TRUE(h.initEx("Granule", 0, region, 0, i, 8));
        EXPECT_EQ(h.getGranuleUnits(), granules[i]);
        void* p = h.alloc(100, 16);
        const auto r = h.getRegionFreeList();
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(r.units, region / kUnit - granules[i]);
        h.free(p);
    }
    // A block larger than one granule gets a chunk of whole granules.
    make(region, 6);
    void* big = heap.alloc(65536, 16);   // 4101 units + 3
    expectRegion(1, region / kUnit - 8192);
    heap.free(big);
}

// ---- initialisations ----

TEST_F(ScalableHeap, InitialisationsAndTheirRegions) {
    KxScalableAllocator plain;
    ASSERT_TRUE(plain.init("Plain", 3, 1000, 0));
    EXPECT_EQ(plain.getTotalSize(), 1008u);
    EXPECT_EQ(plain.getType(), 3);
    EXPECT_EQ(plain.getArenaCount(), 8u);
    EXPECT_EQ(plain.getGranuleUnits(), 4096u);
    EXPECT_TRUE(plain.ownsMemory());

    struct Refused {
        uint16_t type;
        size_t size;
    } refused[] = {{7, 1 << 20}, {100, 1 << 20}, {0, 0}, {0, 32}, {0, KxScalableAllocator::kMaxRegionSize + 1}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " size " << r.size);
        KxScalableAllocator h;
        EXPECT_FALSE(h.initEx("None", r.type, r.size, 0, 6, 8));
        EXPECT_FALSE(h.hasRegion());
        EXPECT_EQ(h.getTotalSize(), 0u);
        EXPECT_EQ(h.alloc(16, 16), nullptr);
        EXPECT_EQ(h.allocInArena(16, 0, 16, 0, 0), nullptr);
        int local = 0;
        h.free(&local);
        EXPECT_EQ(h.getSize(&local), 0u);
        EXPECT_STREQ(h.getArenaName(1), "Manager-1");
        EXPECT_STREQ(h.getArenaName(8), "Manager-8");
    }
}

TEST_F(ScalableHeap, CallerMemoryStaysInsideItsBufferAndIsLeftUsable) {
    alignas(16) static uint8_t buffer[16384 + 64];
    uint8_t* const from = buffer + 5;   // neither start nor end on a unit
    const size_t size = 16384 + 7;
    {
        KxScalableAllocator h;
        ASSERT_TRUE(h.initWithMemory("Caller", from, size, 0, kSmallGranule, 4));
        EXPECT_FALSE(h.ownsMemory());
        EXPECT_EQ(h.getType(), 0);
        EXPECT_EQ(h.getRegionStart(), buffer + 16);
        EXPECT_EQ(h.getTotalSize(), 16384u - 16);
        std::vector<uint8_t*> blocks;
        while (auto* p = static_cast<uint8_t*>(h.alloc(200, 16))) {
            EXPECT_GE(p, from);
            EXPECT_LE(p + 200, from + size);
            std::memset(p, 0x5A, 200);
            blocks.push_back(p);
        }
        EXPECT_GE(blocks.size(), 40u);
        for (size_t i = 0; i < blocks.size(); i += 2) h.free(blocks[i]);
    }   // destroyed with blocks still in use
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__asan_region_is_poisoned(buffer, sizeof buffer), nullptr);
#endif
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_FALSE(KxScalableAllocator().initWithMemory("Null", nullptr, 4096, 0, 0, 8));
}

// Global state: run in a child process.
TEST(ScalableHeapDeathTest, CallerMemoryBlocksFreedAfterTheFinalTeardownAreIgnored) {
    EXPECT_EXIT(
        {
            alignas(16) static uint8_t buffer[1 << 16];
            auto* h = new KxScalableAllocator;
            const bool made = h->initWithMemory("Caller", buffer, sizeof buffer, 6, kSmallGranule, 8);
            kxSetAllocator(20, h);
            void* p = kxGetAllocator(20)->alloc(100, 16);
            destroyAllAllocators();
            kxGetAllocator(20)->free(p);   // the sink: must not reach the default heap
            const bool sized = kxGetAllocator(20)->getSize(p) == 0;
            std::exit(made && p && sized ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ScalableHeap, GameHeapAndItsRelease) {
    KxAllocator* source = KxScalableAllocator::DTI.getAllocator();
    const uint32_t before = source->getUsedSize();
    KxScalableAllocator* h = createGameHeap("GameHeap", 2, 1 << 20);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(source->getUsedSize() - before, sizeof(KxScalableAllocator));
    EXPECT_STREQ(h->getName(), "GameHeap");
    EXPECT_EQ(h->getType(), 2);
    EXPECT_EQ(h->getAttr(), 6);
    EXPECT_EQ(h->getArenaCount(), 8u);
    EXPECT_EQ(h->getGranuleUnits(), 4096u);
    EXPECT_EQ(h->getTotalSize(), 1u << 20);
    EXPECT_TRUE(h->isKindOf(&KxAllocator::DTI));
    void* p = h->alloc(100, 16);
    ASSERT_NE(p, nullptr);
    delete h;   // with a block in use
    EXPECT_EQ(source->getUsedSize(), before);
    // The released range is known to the exit-time sink, which ignores it.
    kxGetSinkAllocator()->free(p);
    EXPECT_EQ(kxGetSinkAllocator()->getSize(p), 0u);
}

TEST_F(ScalableHeap, SecondInitialisationGivesTheFirstRegionBack) {
    make();
    void* old = heap.alloc(100, 16);
    ASSERT_NE(old, nullptr);
    make(2 * kRegion);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    expectRegion(1, 2 * kRegionUnits);
    kxGetSinkAllocator()->free(old);   // ignored: the old range was released
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(ScalableHeap, OnlyBlocksInUseAreAddressable) {
    make();
    auto* keep = static_cast<uint8_t*>(heap.alloc(100, 16));
    auto* p = static_cast<uint8_t*>(heap.alloc(100, 16));
    EXPECT_EQ(__asan_region_is_poisoned(p, 100), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(p - 1));     // header
    EXPECT_TRUE(__asan_address_is_poisoned(p + 100));   // padding
    EXPECT_TRUE(__asan_address_is_poisoned(static_cast<const uint8_t*>(heap.getRegionStart()) + kRegion - 1));
    heap.free(p);
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    EXPECT_TRUE(__asan_address_is_poisoned(p + 50));
    heap.free(keep);
}
#endif

// ---- threads ----

constexpr uint32_t kWindow = 48;
constexpr uint32_t kSlots = 64;

struct Shared {
    KxScalableAllocator* heap;
    std::atomic<void*> slots[kSlots];
    std::atomic<uint32_t> bad{0};
    uint32_t rounds;
};

struct Worker {
    Shared* shared;
    uint32_t seed;
    void* window[kWindow];
};

uint32_t nextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A block carries its own size and a tag, and bytes derived from both.
void fill(uint8_t* p, uint32_t size, uint32_t tag) {
    std::memcpy(p, &size, 4);
    std::memcpy(p + 4, &tag, 4);
    for (uint32_t i = 8; i < size; ++i) p[i] = uint8_t(tag + i * 7);
}

bool check(KxScalableAllocator* heap, const uint8_t* p) {
    uint32_t size, tag;
    std::memcpy(&size, p, 4);
    std::memcpy(&tag, p + 4, 4);
    if (size < 8 || size > 65536 || heap->getSize(const_cast<uint8_t*>(p)) != size) return false;
    for (uint32_t i = 8; i < size; ++i)
        if (p[i] != uint8_t(tag + i * 7)) return false;
    return true;
}

void retire(Shared& s, void* p) {
    if (!p) return;
    if (!check(s.heap, static_cast<uint8_t*>(p))) s.bad.fetch_add(1);
    s.heap->free(p);
}

uint32_t churn(void* arg) {
    Worker& w = *static_cast<Worker*>(arg);
    Shared& s = *w.shared;
    static const uint32_t aligns[] = {1, 16, 16, 64};
    for (uint32_t round = 0; round < s.rounds; ++round) {
        const uint32_t r = nextRandom(w.seed);
        const uint32_t i = r % kWindow;
        retire(s, w.window[i]);
        const uint32_t size = (r & 0x100) ? 8 + (r >> 20) % 249 : 8 + (r >> 12) % 4089;
        const uint32_t align = (r & 0xFF) == 0 ? 4096 : aligns[(r >> 9) & 3];
        auto* p = static_cast<uint8_t*>(s.heap->alloc(size, align, 0));
        if (!p || reinterpret_cast<uintptr_t>(p) % (align < 16 ? 16 : align)) {
            s.bad.fetch_add(1);
            w.window[i] = nullptr;
            continue;
        }
        fill(p, size, r);
        // Now and then the block changes hands, to be freed by another thread.
        w.window[i] = ((r >> 10) & 7) == 0 ? s.slots[r % kSlots].exchange(p) : p;
    }
    for (void*& p : w.window) retire(s, p);
    return 0;
}

TEST_F(ScalableHeap, ThreadsChurnWithoutLosingOrMixingBlocks) {
    struct Case {
        uint32_t granule, arenas;
    } cases[] = {{0, 8}, {6, 8}, {6, 3}};
    constexpr uint32_t kThreads = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "granule " << c.granule << " arenas " << c.arenas);
        KxScalableAllocator h;
        ASSERT_TRUE(h.initEx("Stress", 0, 64u << 20, 6, c.granule, c.arenas));
        Shared s;
        s.heap = &h;
        s.rounds = 10000;
        for (auto& slot : s.slots) slot = nullptr;
        Worker workers[kThreads];
        plat::Thread* threads[kThreads];
        for (uint32_t t = 0; t < kThreads; ++t) {
            workers[t].shared = &s;
            workers[t].seed = 0x12345u + t * 7919u;
            for (void*& p : workers[t].window) p = nullptr;
            threads[t] = plat::createThread(&churn, &workers[t]);
            ASSERT_NE(threads[t], nullptr);
        }
        for (plat::Thread* t : threads) plat::resumeThread(t);
        for (plat::Thread* t : threads) {
            EXPECT_TRUE(plat::waitThread(t, 120000));
            plat::closeThread(t);
        }
        for (auto& slot : s.slots) retire(s, slot.load());
        EXPECT_EQ(s.bad.load(), 0u);
        EXPECT_EQ(h.getUsedSize(), 0u);
        EXPECT_GT(h.getMaxUsedSize(), 0u);
        for (uint32_t n = 1; n <= 8; ++n) {
            EXPECT_EQ(h.getArenaBytes(n), 0u) << n;
            EXPECT_EQ(h.getArenaUsedList(n).count, 0u) << n;
            EXPECT_EQ(h.getArenaFreeList(n).count, 0u) << n;
        }
        const auto r = h.getRegionFreeList();
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(r.units, (64u << 20) / kUnit);
    }
}

// Eight threads take blocks, then each frees the blocks of the next one,
// while the main thread reads the statistics between the phases.
TEST_F(ScalableHeap, BlocksFreedByOtherThreadsGoBackToTheArenaInTheirHeader) {
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kKeep = 300;
    constexpr size_t kHeap = 32u << 20;
    make(kHeap, 6);
    KxScalableAllocator& h = heap;
    const uint32_t start = h.getUsedSize();

    struct Taken {
        uint8_t* p;
        uint32_t size, tag;
    };
    struct Phases {
        std::atomic<uint32_t> arrived{0}, go{0}, bad{0}, late{0};
        // Bounded: a thread that never arrives fails the test instead of hanging it.
        static bool until(const std::atomic<uint32_t>& v, uint32_t at) {
            const uint32_t start = plat::tickCountMs();
            while (v.load() < at) {
                if (plat::tickCountMs() - start > 60000) return false;
                std::this_thread::yield();
            }
            return true;
        }
        void arriveAndWait(uint32_t step) {
            arrived.fetch_add(1);
            if (!until(go, step)) late.fetch_add(1);
        }
        bool waitArrived(uint32_t n) { return until(arrived, n); }
    } phases;
    std::vector<Taken> taken[kThreads];
    struct Worker {
        KxScalableAllocator* heap;
        Phases* phases;
        std::vector<Taken>* mine;
        std::vector<Taken>* next;
        uint32_t seed;
    } workers[kThreads];
    auto body = [](void* arg) -> uint32_t {
        Worker& w = *static_cast<Worker*>(arg);
        std::vector<Taken> window;
        // Churn first, so that the thread's cache fills and serves.
        for (uint32_t i = 0; i < 4 * kKeep; ++i) {
            const uint32_t r = nextRandom(w.seed);
            const uint32_t size = (r & 0x7) == 0 ? 5000 + (r >> 8) % 20000 : 8 + (r >> 8) % 4089;
            auto* p = static_cast<uint8_t*>(w.heap->alloc(size, 16));
            if (!p) {
                w.phases->bad.fetch_add(1);
                continue;
            }
            fill(p, size, r);
            window.push_back({p, size, r});
            if (window.size() > kKeep) {
                const size_t k = (r >> 3) % window.size();
                if (!check(w.heap, window[k].p)) w.phases->bad.fetch_add(1);
                w.heap->free(window[k].p);
                window[k] = window.back();
                window.pop_back();
            }
        }
        *w.mine = window;
        w.phases->arriveAndWait(1);
        for (const Taken& t : *w.next) {
            if (!check(w.heap, t.p)) w.phases->bad.fetch_add(1);
            w.heap->free(t.p);
        }
        w.phases->arriveAndWait(2);
        return 0;
    };
    plat::Thread* threads[kThreads];
    for (uint32_t t = 0; t < kThreads; ++t) {
        workers[t] = {&h, &phases, &taken[t], &taken[(t + 1) % kThreads], 0x9E37u + 7919u * t};
        threads[t] = plat::createThread(body, &workers[t]);
        ASSERT_NE(threads[t], nullptr);
    }
    for (plat::Thread* t : threads) plat::resumeThread(t);

    // Every block taken and held: used is the sum of their sizes as their
    // headers give them, each thread's blocks sit in one arena, none overlap.
    ASSERT_TRUE(phases.waitArrived(kThreads));
    std::vector<HeaderView> all;
    uint64_t expected = 0;
    for (uint32_t t = 0; t < kThreads; ++t) {
        ASSERT_EQ(taken[t].size(), kKeep);
        const uint32_t own = headerOf(taken[t][0].p).arena;
        for (const Taken& b : taken[t]) {
            const HeaderView v = headerOf(b.p);
            EXPECT_EQ(v.arena, own) << "thread " << t;
            EXPECT_GE(v.at + v.units * kUnit, reinterpret_cast<uintptr_t>(b.p) + b.size);
            expected += v.units * kUnit;
            all.push_back(v);
        }
    }
    const uint32_t peak = h.getUsedSize();
    EXPECT_EQ(peak - start, expected);
    std::sort(all.begin(), all.end(), [](const HeaderView& a, const HeaderView& b) { return a.at < b.at; });
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].at + all[i - 1].units * kUnit, all[i].at);

    // Every block freed by a thread that did not take it; the threads and
    // their caches still live.
    phases.go.store(1);
    ASSERT_TRUE(phases.waitArrived(2 * kThreads));
    EXPECT_EQ(h.getUsedSize(), start);
    for (uint32_t n = 1; n <= 8; ++n) {
        EXPECT_EQ(h.getArenaBytes(n), 0u) << n;
        EXPECT_EQ(h.getArenaUsedList(n).count, 0u) << n;
    }
    EXPECT_GE(h.getMaxUsedSize(), peak);

    phases.go.store(2);
    for (plat::Thread* t : threads) {
        EXPECT_TRUE(plat::waitThread(t, 60000));
        plat::closeThread(t);
    }
    EXPECT_EQ(phases.bad.load(), 0u);
    EXPECT_EQ(phases.late.load(), 0u);
    for (uint32_t n = 1; n <= 8; ++n) expectFree(n, 0, 0);
    expectRegion(1, kHeap / kUnit);
}

// Blocks a thread freed into its cache go back into their arena when the
// thread ends, whether it is one of ours or not.
TEST_F(ScalableHeap, AThreadsCachedBlocksGoBackWhenItEnds) {
    make(1 << 20, 6);
    auto churn = [this] {
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < 64; ++i) blocks.push_back(heap.alloc(16 + i * 24, 16));
        for (void* p : blocks) heap.free(p);
        EXPECT_EQ(heap.getUsedSize(), 0u);
    };
    onThread(churn);
    expectRegion(1, (1u << 20) / kUnit);
    std::thread other(churn);
    other.join();
    expectRegion(1, (1u << 20) / kUnit);
    for (uint32_t n = 1; n <= 8; ++n) expectFree(n, 0, 0);
}

} // namespace
