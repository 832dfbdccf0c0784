// The heap, block and virtual allocators. Expected unit counts, classes and
// bins are worked out by hand from the allocators' rules (noted by each
// table), not from their code.
#include "engine/core/KxBlockAllocator.h"
#include "engine/core/KxHeapAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVirtualAllocator.h"
#include "platform/base/TestClock.h"
#include "platform/base/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Stands for "no header" in getLowestInUse(). The heap's free list also counts its class marks
// down from it: class k is marked by kNil - k, so the mark of class 16 is 0xFFFFFFEF.
constexpr uint32_t kNil = 0xFFFFFFFFu;

// ---- KxHeapAllocator ----

// floor(log2 n) below 65536, else 16.
TEST(HeapAllocator, SizeClasses) {
    // The pairs sit on both sides of a power of two: 63 is still class 5, 64 starts class 6. Class
    // 16 has no upper bound.
    const uint32_t cases[][2] = {{1, 0},     {2, 1},     {3, 1},      {4, 2},      {31, 4},    {32, 5},
                                 {63, 5},    {64, 6},    {4094, 11},  {65535, 15}, {65536, 16}, {1000000, 16}};
    for (const auto& c : cases) EXPECT_EQ(KxHeapAllocator::sizeClass(c[0]), c[1]) << c[0];
}

// Gives each test a fresh 64 KiB heap: 4096 units of 16 bytes, of which the first header takes 2
// and leaves 4094 free. Headers are named by their byte offset from the region start. A block
// begins 32 bytes after its header, so offsetOf(p) - 32 names p's header.
class Heap : public testing::Test {
protected:
    KxHeapAllocator heap;
    void SetUp() override { ASSERT_TRUE(heap.init("Heap", 0, 64 * 1024, 0)); }
    uint32_t offsetOf(const void* p) const {
        return uint32_t(static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(heap.getRegionStart()));
    }
    std::vector<KxHeapAllocator::HeaderView> chain() const {
        // The call without a buffer returns the number of headers and sizes the vector for the
        // second call, so the heap must not change between the two.
        std::vector<KxHeapAllocator::HeaderView> v(heap.getChain(nullptr, 0));
        heap.getChain(v.data(), uint32_t(v.size()));
        return v;
    }
    // The headers filed under class k, in list order.
    std::vector<uint32_t> stretch(uint32_t k) const {
        std::vector<uint32_t> all(heap.getFreeList(nullptr, 0));
        heap.getFreeList(all.data(), uint32_t(all.size()));
        std::vector<uint32_t> out;
        // The list runs through the classes in one pass, with a class's mark ahead of its headers.
        // The flag goes on at the mark of class k and off at the next mark, so just the headers
        // between them are collected.
        bool in = false;
        for (uint32_t id : all) {
            if (id >= kNil - 17) {   // a sentinel
                in = (kNil - id) == k;
                continue;
            }
            if (in) out.push_back(id);
        }
        return out;
    }
};

// The untouched region is filed under class 16 although sizeClass(4094) is 11; once space has been
// taken and given back it is filed by its amount. The header's own 2 units do not count as used,
// so the used size starts at 0.
TEST_F(Heap, InitialisedRegionIsOneHeaderFiledUnderClass16) {
    const auto c = chain();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].offset, 0u);
    EXPECT_EQ(c[0].used, 2u);
    EXPECT_EQ(c[0].free, 4094u);
    EXPECT_EQ(stretch(16), std::vector<uint32_t>{0});
    EXPECT_TRUE(stretch(11).empty());   // not by its own amount
    EXPECT_EQ(heap.getTotalSize(), 65536u);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_TRUE(heap.ownsMemory());
}

// n = (size + align + 47) / 16; the header sits where the address after it
// is aligned; getSize gives the size back.
TEST_F(Heap, AllocationsTakeTheirUnitsAndAlignment) {
    // For 100 bytes at alignment 64: (100 + 64 + 47) / 16 = 13 units, or 208 bytes. The 47 covers
    // the 32-byte header and 15 bytes for rounding up to a unit.
    struct Case {
        size_t size;
        uint32_t align, units;
    };
    const Case cases[] = {{0, 0, 2},  {1, 0, 3},     {16, 16, 4},   {100, 16, 10}, {100, 64, 13},
                          {17, 1, 4}, {1000, 256, 81}, {4000, 4096, 508}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.align);
        KxHeapAllocator h;
        ASSERT_TRUE(h.init("Sizes", 0, 64 * 1024, 0));
        void* p = h.alloc(c.size, c.align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (c.align > 16 ? c.align : 16), 0u);
        EXPECT_EQ(h.getSize(p), c.size);
        EXPECT_EQ(h.getUsedSize(), c.units * 16);
        // An allocation splits the free space it is taken from. The new header receives what is
        // left, 4094 - 13 = 4081 units for 100 bytes at 64, and the old header keeps none.
        KxHeapAllocator::HeaderView v[2];
        ASSERT_EQ(h.getChain(v, 2), 2u);
        EXPECT_EQ(v[0].free, 0u);   // the first header gave all its free space
        EXPECT_EQ(v[1].used, c.units);
        EXPECT_EQ(v[1].free, 4094 - c.units);
        // The first header fills bytes 0 to 31; the gap is what is skipped after it so that the
        // block comes out aligned.
        EXPECT_EQ(v[1].offset, 32 + v[1].gap);
        EXPECT_EQ(v[1].offset + 32, uint32_t(static_cast<uint8_t*>(p) - static_cast<const uint8_t*>(h.getRegionStart())));
        // The slack is all that is not requested data, the header included: 208 - 100 = 108. Units
        // and slack together give back the exact size.
        EXPECT_EQ(v[1].slack, c.units * 16 - c.size);
        if (c.size) std::memset(p, 0x5A, c.size);
        h.free(p);
        EXPECT_EQ(h.getUsedSize(), 0u);
        EXPECT_EQ(h.getMaxUsedSize(), c.units * 16);
        ASSERT_EQ(h.getChain(v, 2), 1u);
        EXPECT_EQ(v[0].free, 4094u);
    }
}

// Free units belong to the header physically before them. Freeing b hands its 10 units to a's
// header, and freeing a passes 10 + 10 = 20 on to the first header. Freeing c adds its own 10 and
// the 4064 free behind it, which makes 4094 again.
TEST_F(Heap, FreeGivesTheUnitsToThePhysicalPredecessor) {
    void* a = heap.alloc(100, 16);   // 10 units each
    void* b = heap.alloc(100, 16);
    void* c = heap.alloc(100, 16);
    ASSERT_TRUE(a && b && c);
    heap.free(b);
    auto v = chain();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].offset, offsetOf(a) - 32);
    EXPECT_EQ(v[1].free, 10u);   // b's units
    EXPECT_EQ(stretch(3), std::vector<uint32_t>{v[1].offset});
    heap.free(a);
    v = chain();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].free, 20u);
    EXPECT_EQ(stretch(4), std::vector<uint32_t>{0});
    heap.free(c);
    v = chain();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].free, 4094u);
    EXPECT_EQ(stretch(11), std::vector<uint32_t>{0});
    EXPECT_EQ(heap.getCalledNo(), 3u);
}

// Classes 0-4 take each new header at the end of their stretch; classes 5
// and up keep theirs in address order.
TEST_F(Heap, SmallClassesAppendLargeClassesSortByAddress) {
    std::vector<void*> s(6), l(6);
    for (auto& p : s) p = heap.alloc(16, 0);   // 3 units: class 1 holes
    for (auto& p : l) p = heap.alloc(593, 0);  // 40 units: class 5 holes
    // Every other block is freed, so the holes stay apart, and the higher address goes first, so
    // that the order of freeing and the order of addresses differ. A hole is listed under the
    // header before it: s[3]'s under s[2]'s.
    heap.free(s[3]);
    heap.free(s[1]);
    EXPECT_EQ(stretch(1), (std::vector<uint32_t>{offsetOf(s[2]) - 32, offsetOf(s[0]) - 32}));
    heap.free(l[3]);
    heap.free(l[1]);
    EXPECT_EQ(stretch(5), (std::vector<uint32_t>{offsetOf(l[0]) - 32, offsetOf(l[2]) - 32}));
    // A request of class 1 takes the first fitting header from class 1 on.
    void* again = heap.alloc(16, 0);
    // s[2]'s header comes first in class 1 and has exactly the 3 units needed, so the new header
    // lands where s[3]'s was.
    EXPECT_EQ(offsetOf(again), offsetOf(s[3]));
}

TEST_F(Heap, RefusedRequests) {
    EXPECT_EQ(heap.alloc(64 * 1024, 16), nullptr);            // more than the region
    EXPECT_EQ(heap.alloc(size_t(1) << 40, 16), nullptr);      // unit count beyond 32 bits
    // In 32-bit arithmetic 0xFFFFFFF0 + 16 + 47 would wrap to 47, which is 2 units, and a tiny
    // block would pass for one of almost 4 GiB.
    EXPECT_EQ(heap.alloc(size_t(0xFFFFFFF0u), 16), nullptr);
    EXPECT_EQ(heap.alloc(16, 48), nullptr);                   // not a power of two
    EXPECT_EQ(heap.alloc(16, 65536), nullptr);                // its slack would not fit 16 bits
    EXPECT_EQ(heap.getUsedSize(), 0u);
    // This alignment still fits: (16 + 32768 + 47) / 16 = 2051 units, with a slack of 32800.
    EXPECT_NE(heap.alloc(16, 32768), nullptr);
}

TEST_F(Heap, NullForeignAndRepeatedFreesChangeNothing) {
    void* a = heap.alloc(100, 16);
    void* b = heap.alloc(200, 16);
    heap.free(a);
    const auto before = chain();
    const uint32_t used = heap.getUsedSize();
    int local = 0;
    auto* r = static_cast<uint8_t*>(const_cast<void*>(heap.getRegionStart()));
    // b + 16 is aligned and inside the region, so checks of range and alignment alone would let it
    // through; free() has to know that no block starts there. The same goes for a, whose header is
    // gone since the first free.
    for (void* p : {static_cast<void*>(&local), a, static_cast<void*>(r), static_cast<void*>(r + 32),
                    static_cast<void*>(r + 48), static_cast<void*>(static_cast<uint8_t*>(b) + 16),
                    static_cast<void*>(r + 65536), static_cast<void*>(nullptr)}) {
        heap.free(p);
        EXPECT_EQ(heap.getUsedSize(), used);
        const auto after = chain();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].free, before[i].free);
    }
    EXPECT_EQ(heap.getSize(a), 0u);
    EXPECT_EQ(heap.getSize(&local), 0u);
    EXPECT_EQ(heap.getSize(b), 200u);
}

// Three ways to end up without a region: a type that init() refuses, 16 bytes where the first
// header needs 32, and null memory. The object must still answer calls: alloc() gives null, free()
// does nothing and the chain is empty, without even a first header.
TEST(HeapAllocator, WithoutARegionItStaysEmpty) {
    KxHeapAllocator typed;
    EXPECT_FALSE(typed.init("Type7", 7, 64 * 1024, 0));
    EXPECT_EQ(typed.alloc(16, 16), nullptr);
    typed.free(&typed);
    EXPECT_EQ(typed.getChain(nullptr, 0), 0u);
    KxHeapAllocator tiny;
    EXPECT_FALSE(tiny.init("Tiny", 0, 16, 0));
    EXPECT_EQ(tiny.alloc(0, 0), nullptr);
    KxHeapAllocator none;
    EXPECT_FALSE(none.initWithMemory("None", 0, 4096, nullptr));
    EXPECT_EQ(none.alloc(1, 0), nullptr);
}

TEST(HeapAllocator, CallerMemoryIsUsedInPlaceAndKeptByTheCaller) {
    alignas(16) static uint8_t buffer[4096 + 8];
    {
        KxHeapAllocator h;
        // The start is moved up from buffer + 3 to the next multiple of 16. From there 4088 bytes
        // remain, which round down to 255 units, or 4080 bytes.
        ASSERT_TRUE(h.initWithMemory("Caller", 0, sizeof buffer - 3, buffer + 3));
        EXPECT_FALSE(h.ownsMemory());
        EXPECT_EQ(h.getAttr(), KxAllocator::ATTR_LOCK_MT);
        EXPECT_EQ(h.getRegionStart(), buffer + 16);
        EXPECT_EQ(h.getTotalSize(), 4096u - 16);
        auto* p = static_cast<uint8_t*>(h.alloc(100, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p, buffer + 16);
        EXPECT_LE(p + 100, buffer + sizeof buffer);
    }
    std::memset(buffer, 1, sizeof buffer);   // still the caller's and addressable
}

TEST(HeapAllocator, ZeroFillAndPropertiesAndTypeRecord) {
    KxHeapAllocator h;
    ASSERT_TRUE(h.init("Zero", 0, 8192, KxAllocator::ATTR_ZERO_FILL));
    auto* p = static_cast<uint8_t*>(h.alloc(64, 16));
    std::memset(p, 0xEE, 64);
    // The heap is otherwise empty, so the next request gets the same space, still holding 0xEE.
    // Zeros there must come from alloc() clearing the block, not from fresh memory.
    h.free(p);
    p = static_cast<uint8_t*>(h.alloc(64, 16));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;

    KxPropertyList list;
    h.createPropertyList(&list);
    for (const char* name : {"mName", "mUsedSize", "mRealSize", "mBreakNo", "CalledNo"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    // The type record is found by the id hashed from the class name. The caller owns the object
    // that newInstance() returns and deletes it through the base class.
    KxDTI* record = KxDTI::findById(kxClassIdOf("KxHeapAllocator"));
    ASSERT_NE(record, nullptr);
    KxObject* o = record->newInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->isKindOf(&KxAllocator::DTI));
    delete o;
}

// ---- KxBlockAllocator ----

TEST(BlockAllocator, SixtyFourKiBHoldsSixtyThreeBlocksHandedOutFromTheTop) {
    KxBlockAllocator b;
    // A block costs its 1024 bytes and a 4-byte entry on the stack of free blocks: 65536 - 4 x 64
    // = 65280 bytes hold 63 whole blocks. mEmptyPt is the number of entries on that stack.
    ASSERT_TRUE(b.init("Blocks", 0, 64 * 1024, 0));
    EXPECT_EQ(b.mBlockNum, 63u);
    EXPECT_EQ(b.mBlockSize, 1024u);
    EXPECT_EQ(b.mEmptyPt, 63u);
    const auto* base = static_cast<const uint8_t*>(b.getRegionStart());
    std::vector<void*> got;
    for (uint32_t i = 0; i < 63; ++i) {
        void* p = b.alloc(1024, 16);
        // The stack starts with block 62 on top, so the addresses fall from there to block 0.
        ASSERT_EQ(p, base + (62 - i) * 1024) << i;
        std::memset(p, int(i), 1024);
        got.push_back(p);
    }
    EXPECT_EQ(b.alloc(1, 16), nullptr);
    EXPECT_EQ(b.getUsedSize(), 63u * 1024);
    EXPECT_EQ(b.getSize(got[5]), 1024u);
    b.free(got[10]);
    b.free(got[3]);
    EXPECT_EQ(b.alloc(10, 16), got[3]);   // the last pushed comes back first
    EXPECT_EQ(b.alloc(10, 16), got[10]);
}

TEST(BlockAllocator, RefusalsAndIgnoredFrees) {
    KxBlockAllocator b;
    ASSERT_TRUE(b.init("Blocks", 0, 8192, 0));
    EXPECT_EQ(b.alloc(1025, 16), nullptr);   // larger than a block
    void* p = b.alloc(1024, 16);
    // A request for 0 bytes takes a block too, and the used size counts whole blocks: p and q make
    // 2048.
    void* q = b.alloc(0, 16);
    ASSERT_TRUE(p && q);
    const uint32_t free0 = b.mEmptyPt, used0 = b.getUsedSize();
    int local;
    b.free(static_cast<uint8_t*>(p) + 8);   // inside a block
    b.free(&local);
    b.free(nullptr);
    EXPECT_EQ(b.mEmptyPt, free0);
    EXPECT_EQ(b.getUsedSize(), used0);
    b.free(p);
    // Were the block pushed a second time, two later requests would receive the same address.
    b.free(p);   // a second free
    EXPECT_EQ(b.mEmptyPt, free0 + 1);
    EXPECT_EQ(b.getUsedSize(), used0 - 1024);
    b.free(q);
    EXPECT_EQ(b.mEmptyPt, free0 + 2);
    EXPECT_EQ(b.getUsedSize(), 0u);
}

TEST(BlockAllocator, CallerMemoryWithItsOwnBlockSize) {
    // usable = 1000 - 4 x 10 = 960: nine blocks of 100; the stack after them.
    alignas(16) static uint8_t buffer[1000];
    KxBlockAllocator b;
    ASSERT_TRUE(b.initWithMemory("Caller", 0, sizeof buffer, 100, buffer));
    EXPECT_EQ(b.mBlockNum, 9u);
    EXPECT_FALSE(b.ownsMemory());
    // The last of the nine blocks, 8 x 100 bytes in.
    EXPECT_EQ(b.alloc(100, 4), buffer + 800);
    EXPECT_EQ(b.alloc(101, 4), nullptr);
    // Blocks too small for the free mark: 60 - 4 x 10 = 20 usable, three blocks.
    KxBlockAllocator small;
    ASSERT_TRUE(small.initWithMemory("Small", 0, 60, 6, buffer));
    EXPECT_EQ(small.mBlockNum, 3u);
    void* s = small.alloc(6, 1);
    EXPECT_EQ(s, buffer + 12);
    small.free(s);
    // The repeated free has to be noticed without a mark inside the 6-byte block; otherwise
    // mEmptyPt would go to 4 with just three blocks.
    small.free(s);
    EXPECT_EQ(small.mEmptyPt, 3u);
    EXPECT_EQ(small.getUsedSize(), 0u);
}

TEST(BlockAllocator, WithoutARegionItStaysEmpty) {
    KxBlockAllocator b;
    EXPECT_FALSE(b.init("Type7", 7, 64 * 1024, 0));
    EXPECT_EQ(b.alloc(1, 16), nullptr);
    EXPECT_EQ(b.mBlockNum, 0u);
    b.free(&b);
    KxBlockAllocator c;
    EXPECT_FALSE(c.initWithMemory("Null", 0, 4096, 64, nullptr));
    EXPECT_EQ(c.alloc(1, 16), nullptr);
    KxPropertyList list;
    b.createPropertyList(&list);
    for (const char* name : {"mBlockNum", "mBlockSize", "mEmptyPt"}) EXPECT_NE(list.findByName(name), nullptr) << name;
}

// ---- KxVirtualAllocator ----

// The smallest k with 2^k at least n, at most 15.
TEST(VirtualAllocator, Bins) {
    // Bins round up where the heap's classes round down: 3 goes to bin 2 here but to class 1
    // there. 16385 already falls in bin 15, which also takes everything larger.
    const uint32_t cases[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16384, 14}, {16385, 15}, {32768, 15},
                                 {1000000, 15}};
    for (const auto& c : cases) EXPECT_EQ(KxVirtualAllocator::bin(c[0]), c[1]) << c[0];
}

TEST(VirtualAllocator, ReservesCommitsTheFirstPageAndBudgetsTheRest) {
    KxVirtualAllocator v;
    // The 1 MiB is the budget, 16 pages of 64 KiB, while 512 MiB of addresses are reserved. Page 0
    // is committed at once because the first header lies in it. Unlike in the heap, that header
    // counts as used, so 32 is the used size of an empty allocator in the tests below.
    ASSERT_TRUE(v.init("Virtual", 0, 1 << 20, 0));
    EXPECT_EQ(v.getRangeSize(), size_t(512) << 20);
    EXPECT_EQ(v.getBudgetPages(), 16u);
    EXPECT_EQ(v.getCommittedPages(), 1u);
    EXPECT_TRUE(v.isPageCommitted(0));
    EXPECT_FALSE(v.isPageCommitted(1));
    EXPECT_EQ(v.getUsedSize(), 32u);
    EXPECT_EQ(v.getMaxUsedSize(), 32u);
    KxVirtualAllocator::HeaderView h[2];
    ASSERT_EQ(v.getChain(h, 2), 1u);
    EXPECT_EQ(h[0].total, (512u << 20) / 16);
    EXPECT_EQ(v.getLowestInUse(), kNil);

    KxVirtualAllocator odd;   // a budget in whole pages, a range in 64 KiB steps
    // 100000 bytes round up to 2 pages of 65536, and 1000000 bytes to 16 steps.
    ASSERT_TRUE(odd.initEx("Odd", 0, 100000, 1000000));
    EXPECT_EQ(odd.getBudgetPages(), 2u);
    EXPECT_EQ(odd.getRangeSize(), 1048576u);
}

// A size of 0 counts as 1; the size is rounded up to the alignment, then to
// units; the header takes 2 units and aligning the block may cost more;
// getSize is the units less the header.
TEST(VirtualAllocator, AllocationUnitsAndAlignment) {
    struct Case {
        size_t size;
        uint32_t align, units;
    };
    // The sums are header, padding and data. The first block would begin at offset 32: alignment
    // 64 moves it to 64, which costs 2 units, and alignment 4096 skips 4064 bytes, or 254 units.
    const Case cases[] = {{0, 16, 3}, {1, 1, 3}, {16, 16, 3}, {17, 16, 4}, {100, 64, 2 + 2 + 8}, {4000, 4096, 2 + 254 + 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.align);
        KxVirtualAllocator v;
        ASSERT_TRUE(v.initEx("Units", 0, 1 << 20, 1 << 20));
        void* p = v.alloc(c.size, c.align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (c.align > 16 ? c.align : 16), 0u);
        // The padding is part of the result: 12 units give 192 - 32 = 160 for the 100 bytes at 64.
        EXPECT_EQ(v.getSize(p), c.units * 16 - 32);
        EXPECT_EQ(v.getUsedSize(), 32 + c.units * 16);
        KxVirtualAllocator::HeaderView h[3];
        ASSERT_EQ(v.getChain(h, 3), 2u);
        // The free header itself becomes the allocation's, and a new header for the rest is
        // written behind its units. That second header is the extra 32 in the used size.
        EXPECT_EQ(h[0].total, c.units);
        EXPECT_EQ(h[0].free, 0u);
        EXPECT_EQ(h[1].offset, c.units * 16);
        EXPECT_EQ(v.getLowestInUse(), 0u);
        if (c.size) std::memset(p, 0x77, c.size);
        v.free(p);
        ASSERT_EQ(v.getChain(h, 3), 1u);
        EXPECT_EQ(h[0].total, 65536u);
        EXPECT_EQ(v.getUsedSize(), 32u);
    }
}

TEST(VirtualAllocator, ARemainderBelowThreeUnitsStaysWithTheAllocation) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.initEx("Rest", 0, 1 << 20, 1 << 20));
    // Take all but 7 units (2 of header, 65527 of data), then ask for 3 data
    // units: the 2 left over stay with the allocation.
    void* big = v.alloc(65527 * 16, 16);
    ASSERT_NE(big, nullptr);
    void* last = v.alloc(48, 16);
    ASSERT_NE(last, nullptr);
    // 5 units would do for 48 bytes, but the 2 left over could hold a header and no data. The
    // block gets all 7, which is 80 bytes after the header.
    EXPECT_EQ(v.getSize(last), 7u * 16 - 32);
    KxVirtualAllocator::HeaderView h[3];
    EXPECT_EQ(v.getChain(h, 3), 2u);
    EXPECT_EQ(v.alloc(1, 16), nullptr);
}

TEST(VirtualAllocator, NeverCommitsMoreThanItsBudgetAndGivesPagesBack) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.init("Budget", 0, 1 << 20, 0));
    std::vector<void*> blocks;
    // The budget ends this loop, long before the 512 MiB range is full. A block takes 250 + 2
    // units, or 4032 bytes, so 1048576 bytes hold at most 260.
    for (;;) {
        void* p = v.alloc(4000, 16);
        if (!p) break;
        std::memset(p, 0x33, 4000);
        blocks.push_back(p);
        ASSERT_LE(v.getCommittedPages(), 16u);
    }
    EXPECT_EQ(v.getCommittedPages(), 16u);
    EXPECT_GT(blocks.size(), 240u);   // about 1 MiB in 4 KiB blocks
    EXPECT_LT(blocks.size(), 263u);
    // Every other block freed: no page is wholly free yet.
    for (size_t i = 1; i < blocks.size(); i += 2) v.free(blocks[i]);
    EXPECT_EQ(v.getCommittedPages(), 16u);
    for (size_t i = 0; i < blocks.size(); i += 2) v.free(blocks[i]);
    EXPECT_EQ(v.getCommittedPages(), 1u);   // the first header's page stays
    EXPECT_TRUE(v.isPageCommitted(0));
    for (uint32_t p = 1; p < 20; ++p) EXPECT_FALSE(v.isPageCommitted(p)) << p;
    EXPECT_EQ(v.getLowestInUse(), kNil);
    // Pages come back zeroed when committed again.
    auto* again = static_cast<uint8_t*>(v.alloc(200000, 16));
    ASSERT_NE(again, nullptr);
    // The check starts at 70000 because page 0 was never given back and may still hold the old
    // 0x33 bytes.
    for (size_t i = 70000; i < 200000; i += 4096) ASSERT_EQ(again[i], 0) << i;
}

TEST(VirtualAllocator, DecommitSparesTheFirstAndLastPageOfTheFreeSpace) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.initEx("Pages", 0, 1 << 20, 1 << 20));
    void* a = v.alloc(100, 16);
    void* b = v.alloc(5 * 65536, 16);   // pages 0 to 5
    void* c = v.alloc(100, 16);         // on page 5
    ASSERT_TRUE(a && b && c);
    // a takes 144 bytes with its header, so b ends at 144 + 32 + 327680 = 327856, which is 176
    // bytes into page 5, and c's header follows there.
    EXPECT_EQ(v.getCommittedPages(), 6u);
    v.free(b);
    // The free space runs from page 0 to page 5: pages 1-4 go.
    EXPECT_EQ(v.getCommittedPages(), 2u);
    EXPECT_TRUE(v.isPageCommitted(0));
    EXPECT_TRUE(v.isPageCommitted(5));
    EXPECT_EQ(v.getLowestInUse(), 0u);
    v.free(a);
    // The lowest header in use is now c's; the offset is that of the header, hence the 32 bytes
    // less.
    EXPECT_EQ(v.getLowestInUse(), uint32_t(static_cast<uint8_t*>(c) - static_cast<const uint8_t*>(v.getRangeStart())) - 32);
}

// A header that crosses a page boundary keeps both its pages when the free
// space behind it gives its pages back.
TEST(VirtualAllocator, AHeaderAcrossAPageBoundaryKeepsBothPages) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.initEx("Across", 0, 1 << 20, 1 << 20));
    // 65488 bytes are 4093 units, 4095 with the header. The next header therefore runs from 65520
    // to 65552, 16 bytes into page 1, and b's data ends at 262160, on page 4.
    void* a = v.alloc(65536 - 16 - 32, 16);   // the next header at 65520
    auto* b = static_cast<uint8_t*>(v.alloc(3 * 65536, 16));
    void* c = v.alloc(100, 16);   // on page 4, after b
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(b - static_cast<const uint8_t*>(v.getRangeStart()), 65520 + 32);
    v.free(b);
    EXPECT_TRUE(v.isPageCommitted(0));
    EXPECT_TRUE(v.isPageCommitted(1));   // the header's second half
    EXPECT_FALSE(v.isPageCommitted(2));
    EXPECT_FALSE(v.isPageCommitted(3));
    EXPECT_TRUE(v.isPageCommitted(4));
    EXPECT_EQ(v.alloc(3 * 65536, 16), b);   // the free space is found again
    // Writing the whole block shows that pages 2 and 3 have been committed again.
    std::memset(b, 7, 3 * 65536);
    v.free(b);
    v.free(c);
    v.free(a);
    EXPECT_EQ(v.getUsedSize(), 32u);
}

TEST(VirtualAllocator, ARefusedCommitFailsTheRequest) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.initEx("Refused", 0, 1 << 20, 1 << 20));
    // The setting is not tied to v, so it must be taken back before the test ends. The checks in
    // between use EXPECT, which carries on after a failure, so the reset is reached.
    plat::refuseCommitsForTest(1);
    // 100000 bytes reach into page 1, which is not committed yet. The failed request must leave
    // the free space as it was, or the next two would not succeed.
    EXPECT_EQ(v.alloc(100000, 16), nullptr);
    EXPECT_NE(v.alloc(100, 16), nullptr);   // needs no new page
    plat::refuseCommitsForTest(0);
    EXPECT_NE(v.alloc(100000, 16), nullptr);
    EXPECT_EQ(v.alloc(1 << 20, 16), nullptr);   // beyond the budget
}

TEST(VirtualAllocator, NullForeignAndRepeatedFreesChangeNothing) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.initEx("Frees", 0, 1 << 20, 1 << 20));
    void* a = v.alloc(100, 16);
    void* b = v.alloc(300000, 16);
    void* c = v.alloc(100, 16);
    v.free(b);
    const uint32_t used = v.getUsedSize(), pages = v.getCommittedPages();
    int local;
    auto* r = static_cast<uint8_t*>(const_cast<void*>(v.getRangeStart()));
    // Freeing b gave back pages 1 to 3, so r + 200000 lies on a page that cannot be read, and so
    // does the address near the end of the range. free() must turn these down without looking for
    // a header in memory, which would fault.
    for (void* p : {b, static_cast<void*>(&local), static_cast<void*>(r), static_cast<void*>(r + 16),
                    static_cast<void*>(r + 200000), static_cast<void*>(static_cast<uint8_t*>(a) + 16),
                    static_cast<void*>(r + (1 << 20) - 16), static_cast<void*>(nullptr)}) {
        v.free(p);
        EXPECT_EQ(v.getUsedSize(), used);
        EXPECT_EQ(v.getCommittedPages(), pages);
    }
    EXPECT_EQ(v.getSize(b), 0u);
    v.free(a);
    v.free(c);
    EXPECT_EQ(v.getUsedSize(), 32u);
}

// Freed space is poisoned; the range must go back to the system clean, as
// the system hands the same addresses out again (here to the next mapping,
// elsewhere to a thread's stack). Touching them must not trip the checker.
TEST(VirtualAllocator, ARangeGoesBackWithoutItsPoison) {
    const size_t range = 1 << 20;
    const void* start = nullptr;
    {
        KxVirtualAllocator v;
        ASSERT_TRUE(v.initEx("Given back", 0, range, range));
        // The address has to be noted while v lives; the closing brace destroys v and gives the
        // range back.
        start = v.getRangeStart();
        void* p = v.alloc(range - 4096, 16);
        ASSERT_NE(p, nullptr);
        v.free(p);
    }
    auto* again = static_cast<uint8_t*>(plat::reserveCommit(range));
    ASSERT_NE(again, nullptr);
    if (again != start) GTEST_SKIP() << "the system chose other addresses";
    std::memset(again, 0x5A, range);
    EXPECT_EQ(again[range - 1], 0x5A);
    plat::release(again, range);
}

// A long churn over pages that come and go: every block keeps its bytes
// until it is freed, and the headers the allocator walks stay readable.
TEST(VirtualAllocator, ChurnKeepsEveryBlocksBytes) {
    KxVirtualAllocator v;
    ASSERT_TRUE(v.initEx("Churn", 0, size_t(64) << 20, size_t(256) << 20));
    struct Live {
        uint8_t* p = nullptr;
        uint32_t size = 0;
        uint8_t fill = 0;
    };
    // Each step picks one of the 1024 slots, checks and frees the block in it, and fills it anew.
    // At most 1024 blocks of 4096 + 32 bytes are live, about 4 MiB, far below the 64 MiB budget,
    // so a null result is a failure here.
    std::vector<Live> window(1024);
    // A xorshift generator with a fixed seed, so a failing step number can be reproduced. The
    // state must not be 0, as it would stay 0.
    uint32_t s = 2654435761u + 12345u;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (uint32_t step = 0; step < 200000; ++step) {
        const uint32_t r = next();
        const uint32_t low = 16u << (r % 9);
        // low is a power of two from 16 to 4096 and the size lies from low up to 2 x low - 1, for
        // example 2048 to 4095; for 4096 it is exact. Small and large blocks thus come up about
        // equally often, and the size is never 0.
        const uint32_t size = std::min<uint32_t>(low == 4096 ? 4096 : low + (r >> 8) % low, 4096);
        Live& l = window[(r >> 4) % window.size()];
        if (l.p) {
            for (uint32_t i = 0; i < l.size; i += 61) ASSERT_EQ(l.p[i], l.fill) << "step " << step;
            // Steps of 61 may miss the last byte, the one next to the following header, so it is
            // checked by itself.
            ASSERT_EQ(l.p[l.size - 1], l.fill) << "step " << step;
            v.free(l.p);
        }
        l.p = static_cast<uint8_t*>(v.alloc(size, 16));
        ASSERT_NE(l.p, nullptr) << "step " << step;
        l.size = size;
        l.fill = uint8_t(step);
        std::memset(l.p, l.fill, size);
    }
    for (Live& l : window) v.free(l.p);
    EXPECT_EQ(v.getUsedSize(), 32u);
}

TEST(VirtualAllocator, CallerMemoryCountsPagesWithoutTheSystem) {
    void* memory = std::aligned_alloc(65536, 4 * 65536);
    {
        KxVirtualAllocator v;
        // The memory is aligned to 64 KiB, so its pages line up with those the allocator counts.
        // The budget is 2 pages of the 4 in the range.
        ASSERT_TRUE(v.initWithMemory("Caller", 9, 2 * 65536, 4 * 65536, memory));
        EXPECT_FALSE(v.ownsMemory());
        EXPECT_EQ(v.getBudgetPages(), 2u);
        void* p = v.alloc(70000, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(v.getCommittedPages(), 2u);
        // The first block takes 70032 bytes, so a second would end at 140064, on a third page and
        // over the budget.
        EXPECT_EQ(v.alloc(70000, 16), nullptr);
        v.free(p);
    }
    std::memset(memory, 0, 4 * 65536);
    std::free(memory);
}

TEST(HeapAllocators, LockedAllocatorsServeThreadsAtOnce) {
    KxHeapAllocator heap;
    KxBlockAllocator blocks;
    KxVirtualAllocator virt;
    ASSERT_TRUE(heap.init("H", 0, 1 << 20, KxAllocator::ATTR_LOCK));
    ASSERT_TRUE(blocks.init("B", 0, 1 << 20, KxAllocator::ATTR_LOCK));
    ASSERT_TRUE(virt.initEx("V", 0, 4 << 20, 8 << 20));
    // initEx() takes no attributes, so the lock is switched on afterwards, before any thread uses
    // the allocator.
    virt.setAttr(KxAllocator::ATTR_LOCK);
    KxAllocator* all[] = {&heap, &blocks, &virt};
    // The allocators are tested in turn, with four threads on one of them at a time. Sizes stay at
    // or below 915 bytes, so they also fit the 1024-byte blocks.
    for (KxAllocator* a : all) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([a, t] {
                std::vector<uint8_t*> mine;
                for (int i = 0; i < 2000; ++i) {
                    if (auto* p = static_cast<uint8_t*>(a->alloc(16 + (i * 37 + t) % 900, 16))) {
                        // The first byte carries the thread's number. Were one block handed to two
                        // threads, the other's number could show up when the block is checked
                        // before its free.
                        p[0] = uint8_t(t);
                        mine.push_back(p);
                    }
                    if (mine.size() > 20) {
                        EXPECT_EQ(mine.front()[0], uint8_t(t));
                        a->free(mine.front());
                        mine.erase(mine.begin());
                    }
                }
                for (uint8_t* p : mine) a->free(p);
            });
        // The threads must be joined before the totals are read and before the allocators go out
        // of scope.
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(blocks.getUsedSize(), 0u);
    EXPECT_EQ(virt.getUsedSize(), 32u);
    // A single header left means that the free space has merged again completely, whatever order
    // the threads freed in.
    EXPECT_EQ(heap.getChain(nullptr, 0), 1u);
    EXPECT_EQ(virt.getChain(nullptr, 0), 1u);
}

} // namespace
