// The byte rings against the size model of netqueue_golden.py (growth,
// lazy take-over, shrink, the 2^31 wrap) with a plain FIFO for the bytes,
// and the record queues' edges.
#include "engine/core/KxPropertyList.h"
#include "engine/network/system/NetQueue.h"
#include "tests/engine/network/NetTestSupport.h"
#include "tests/support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

// Checks the byte rings and the record queues built on them. Golden runs drive a FlexBuffer step
// by step, comparing its sizes with the model while a deque holds the bytes that should come out.
// Hand-made cases then look at the old and pending blocks during growth, at shrinking and at the
// limits. The record queue tests push and pop records with payloads, check that a failed push
// leaves no trace, and cover queues whose rings could not be allocated and queues created through
// their class records.
KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

using nNetwork::FlexBuffer;
using nNetwork::RecordQueue;
using nNetwork::RingBuffer;
using nettest::lcgBytes;

// For op 'w' the step writes, for any other op it reads. ok tells whether it should succeed, and
// the last three fields are the ring's expected state after the step, whether it succeeded or not.
struct Step {
    char op;
    uint32_t bytes;
    int ok;
    uint32_t size, pending, used;
};
// start is given to both ring positions before the first step.
struct FlexRun {
    uint32_t minimum, maximum, start;
    std::vector<Step> steps;
};
const FlexRun kRuns[] = {
#define NET_GOLDEN_FLEX
#include "tests/engine/network/netqueue_golden.inc"
#undef NET_GOLDEN_FLEX
};

TEST(FlexRing, SizesFollowTheModelAndBytesComeOutInOrder) {
    for (const FlexRun& run : kRuns) {
        FlexBuffer f(run.minimum, run.maximum);
        // Equal positions mean an empty ring wherever they stand, so a run can begin just below
        // the wrap instead of pushing gigabytes through to reach it.
        f.mRead = f.mWrite = run.start;
        std::deque<uint8_t> fifo;
        uint32_t seed = 1;
        int i = 0;
        for (const Step& s : run.steps) {
            SCOPED_TRACE(testing::Message() << "run min " << run.minimum << " step " << i++ << " " << s.op << s.bytes);
            if (s.op == 'w') {
                // The seed changes with each write, so bytes taken from the wrong write do not
                // match by accident.
                const std::vector<uint8_t> bytes = lcgBytes(seed++, s.bytes);
                ASSERT_EQ(f.write(bytes.data(), s.bytes), s.ok != 0);
                if (s.ok) fifo.insert(fifo.end(), bytes.begin(), bytes.end());
            } else {
                // The 0xEE filling makes it visible that a failed read leaves the caller's buffer
                // untouched.
                std::vector<uint8_t> out(s.bytes, 0xEE);
                f.read(out.data(), s.bytes);
                if (s.ok) {
                    ASSERT_TRUE(std::equal(out.begin(), out.end(), fifo.begin()));
                    fifo.erase(fifo.begin(), fifo.begin() + s.bytes);
                } else {
                    ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
                }
            }
            ASSERT_EQ(f.mSize, s.size);
            ASSERT_EQ(f.mPendingSize, s.pending);
            ASSERT_EQ(f.used(), s.used);
            // The fifo changes only on steps marked ok, so this ties the model's byte count to the
            // bytes really queued.
            ASSERT_EQ(f.used(), fifo.size());
        }
    }
}

// 200 bytes fit the 256 ring. Another 300 make 500, so a block of 512 is set up as pending while
// the first 200 stay in the old one; 400 more make 900 and raise the pending size to 1024. mSize
// remains 256 until the read, which joins the bytes of both blocks in order and makes the pending
// block the current one.
TEST(FlexRing, GrowthKeepsOldBytesInTheOldBlockUntilTheRead) {
    FlexBuffer f(256, 65536);
    const std::vector<uint8_t> a = lcgBytes(1, 200), b = lcgBytes(2, 300), c = lcgBytes(3, 400);
    ASSERT_TRUE(f.write(a.data(), 200));
    ASSERT_TRUE(f.write(b.data(), 300));
    EXPECT_EQ(f.mPendingSize, 512u);
    EXPECT_EQ(f.mSize, 256u);
    EXPECT_NE(f.mpPending, f.mpBlock);
    // New bytes keep the offset they would have if the old ones were already in front of them,
    // here 200.
    EXPECT_EQ(std::memcmp(f.mpPending + 200, b.data(), 300), 0);   // only the new bytes
    // A second growth carries only what was written since the separation.
    ASSERT_TRUE(f.write(c.data(), 400));
    EXPECT_EQ(f.mPendingSize, 1024u);
    std::vector<uint8_t> out(900);
    f.read(out.data(), 900);
    EXPECT_EQ(f.mpPending, f.mpBlock);
    EXPECT_EQ(f.mSize, 1024u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 200));
    EXPECT_TRUE(std::equal(c.begin(), c.end(), out.begin() + 500));
}

TEST(FlexRing, LimitsAndEdges) {
    // A size that is no power of two is rounded down, 1000 to 512. Both 0 and 2^31 give a ring of
    // size 0.
    EXPECT_EQ(RingBuffer(1000).mSize, 512u);
    EXPECT_EQ(RingBuffer(0).mSize, 0u);
    EXPECT_EQ(RingBuffer(0x80000000u).mSize, 0u);
    FlexBuffer none(0, 0);
    const uint8_t byte = 1;
    EXPECT_FALSE(none.write(&byte, 1));
    // A request of 768 starts at 512 with minimum 1024.
    FlexBuffer odd(768, 4096);
    EXPECT_EQ(odd.mSize, 512u);
    EXPECT_EQ(odd.mMinimum, 1024u);
    // Too long for the maximum: nothing changes.
    FlexBuffer f(256, 65536);
    const std::vector<uint8_t> big = lcgBytes(4, 70000);
    ASSERT_TRUE(f.write(big.data(), 100));
    // The 100 queued bytes and 70000 more exceed the maximum of 65536, so the write is refused
    // before anything is copied or grown.
    EXPECT_FALSE(f.write(big.data(), 70000));
    EXPECT_EQ(f.used(), 100u);
    EXPECT_EQ(f.mPendingSize, 256u);
    // A 4096 ring emptied to 100 bytes shrinks to 256 (minimum 256) or 1024 (minimum 1024).
    for (uint32_t minimum : {256u, 1024u}) {
        FlexBuffer s(minimum, 65536);
        ASSERT_TRUE(s.write(big.data(), 4000));
        // A null destination drops the bytes without copying them. It also brings in the pending
        // 4096 block, leaving 100 of 4000 bytes queued.
        s.read(nullptr, 3900);
        ASSERT_EQ(s.mSize, 4096u);
        // A write of no bytes is enough to have the ring choose a smaller pending block; the 100
        // queued bytes must survive the change.
        ASSERT_TRUE(s.write(big.data(), 0));
        EXPECT_EQ(s.mPendingSize, minimum);
        std::vector<uint8_t> out(100);
        s.read(out.data(), 100);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), big.begin() + 3900));
    }
    // Lengths near 2^32 never pass the queued-bytes test by wrapping.
    std::vector<uint8_t> out(16, 0xEE);
    // In 32 bits 0xFFFFFFF8 + 0x10 is 8, which would look as if it lay within the 100 queued
    // bytes. Both calls must therefore do nothing, whichever of length and offset is the huge one.
    f.peekAt(out.data(), 0xFFFFFFF8u, 0x10);
    f.pokeAt(out.data(), 0x10, 0xFFFFFFF8u);
    EXPECT_EQ(out[0], 0xEE);
    // 84 + 16 is exactly 100, the last range that still fits.
    f.peekAt(out.data(), 16, 84);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), big.begin() + 84));
}

// Eight bytes, the record size given to the queues below. The length comes first: push takes the
// payload size from it, while pop reads it as the caller's capacity and replaces it with the real
// length.
struct Rec {
    uint32_t length;
    uint32_t tag;
};

TEST(RecordQueue, PopsInTurnAndRefusesShortBuffers) {
    RecordQueue q(8, 256, 65536, 64, 16384);
    const std::vector<uint8_t> p = lcgBytes(7, 50);
    const Rec a{50, 1}, empty{0, 2}, b{10, 3};
    ASSERT_TRUE(q.push(&a, p.data()));
    ASSERT_TRUE(q.push(&empty, nullptr));
    ASSERT_TRUE(q.push(&b, p.data()));
    EXPECT_EQ(q.count(), 3u);
    // 50 + 0 + 10: only payload bytes count here, not the records.
    EXPECT_EQ(q.length(), 60u);
    std::vector<uint8_t> out(64);
    Rec r{49, 0};
    EXPECT_FALSE(q.pop(&r, out.data()));   // the front is longer than the caller's buffer
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(q.count(), 3u);
    r = {64, 0};
    ASSERT_TRUE(q.pop(&r, out.data()));
    EXPECT_EQ(r.tag, 1u);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), out.begin()));
    // A record without payload is taken in its turn, not skipped.
    r = {64, 0};
    ASSERT_TRUE(q.pop(&r, out.data()));
    EXPECT_EQ(r.tag, 2u);
    EXPECT_EQ(r.length, 0u);
    Rec third{};
    // The index counts from the front. After two pops one record is left, so index 0 is valid and
    // 1 is not.
    EXPECT_TRUE(q.readRecord(&third, 0));
    EXPECT_FALSE(q.readRecord(&third, 1));
    third.tag = 9;
    // Overwrites the record in its place, and the next pop returns the new tag 9.
    EXPECT_TRUE(q.writeRecord(&third, 0));
    EXPECT_FALSE(q.writeRecord(&third, 1));
    r = {64, 0};
    ASSERT_TRUE(q.pop(&r, out.data()));
    EXPECT_EQ(r.tag, 9u);
    r = {64, 0};
    EXPECT_FALSE(q.pop(&r, out.data()));
    EXPECT_EQ(q.count(), 0u);
    // With no payload bytes queued at all, the record is still there to take.
    ASSERT_TRUE(q.push(&empty, nullptr));
    r = {64, 0};
    EXPECT_TRUE(q.pop(&r, out.data()));
    EXPECT_EQ(r.tag, 2u);
}

// The two queues fail on different rings. In q the record ring is full while the data ring has
// room; in q2 the record fits, but 10 + 1100 bytes exceed the 1024 of the data ring. In both,
// count and length must stay as they were, or records and payloads would no longer match.
TEST(RecordQueue, AFailedPushChangesNeitherRing) {
    RecordQueue q(8, 256, 1024, 1, 2);   // at most two records
    const std::vector<uint8_t> p = lcgBytes(8, 1100);
    const Rec a{10, 1};
    ASSERT_TRUE(q.push(&a, p.data()));
    ASSERT_TRUE(q.push(&a, p.data()));
    EXPECT_FALSE(q.push(&a, p.data()));
    EXPECT_EQ(q.count(), 2u);
    EXPECT_EQ(q.length(), 20u);
    const Rec tooLong{1100, 2};   // past the data ring's maximum
    RecordQueue q2(8, 256, 1024, 64, 16384);
    ASSERT_TRUE(q2.push(&a, p.data()));
    EXPECT_FALSE(q2.push(&tooLong, p.data()));
    EXPECT_EQ(q2.count(), 1u);
    EXPECT_EQ(q2.length(), 10u);
}

TEST(RecordQueue, WithoutBothRingsEveryOperationFails) {
    constexpr uint32_t kSlot = 61;
    static FailingAllocator allocator;
    const uint32_t category = FlexBuffer::DTI.getCategory();
    allocator.failFrom = 2;   // the record ring's object
    allocator.count = 0;
    kxSetAllocator(kSlot, &allocator);
    // With the class moved to this slot, the rings made by the queue's constructor go through the
    // failing allocator. The old category returns right after construction, so that later rings
    // are not affected.
    FlexBuffer::DTI.setCategory(kSlot);
    {
        RecordQueue q(8, 256, 65536, 64, 16384);
        FlexBuffer::DTI.setCategory(category);
        EXPECT_FALSE(q.isValid());
        const Rec a{0, 1};
        EXPECT_FALSE(q.push(&a, nullptr));
        Rec r{8, 0};
        EXPECT_FALSE(q.pop(&r, nullptr));
        EXPECT_EQ(q.count(), 0u);
        EXPECT_EQ(q.length(), 0u);
        EXPECT_FALSE(q.readRecord(&r, 0));
    }
    // The slot is cleared only after the inner scope has destroyed the queue, since what the queue
    // did allocate came from this allocator.
    kxSetAllocator(kSlot, nullptr);
}

TEST(RecordQueue, SimpleQueuesComeFromTheirRecords) {
    for (KxDTI* record : {&nNetwork::SimpleQueue::DTI, &nNetwork::SimpleSeekQueue::DTI}) {
        KxObject* o = record->newInstance();
        ASSERT_NE(o, nullptr);
        KxPropertyList list;
        o->createPropertyList(&list);
        std::vector<std::string> names;
        for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) names.push_back(n->mName ? n->mName : "");
        ASSERT_EQ(names.size(), 4u);
        // The first node carries the class name and the properties follow it.
        EXPECT_EQ(names[0], record->getName());
        EXPECT_EQ(names[1], "Length");
        EXPECT_EQ(names[2], "Count");
        auto* q = static_cast<RecordQueue*>(o);
        // The first four bytes are the length 3 in little-endian order, matching the payload
        // "abc".
        const uint8_t rec[8] = {3, 0, 0, 0, 7, 7, 7, 7};
        EXPECT_TRUE(q->push(rec, "abc"));
        EXPECT_EQ(q->count(), 1u);
        EXPECT_EQ(q->length(), 3u);
        delete o;
    }
}

} // namespace
