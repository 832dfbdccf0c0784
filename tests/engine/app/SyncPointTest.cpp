/*
 * Exercises a queue of callbacks sorted by sync point: queue() stores a function with its value,
 * and enterPoint() or flushPoint() runs what waits at that point on the calling thread. Each point
 * has a fixed ring, and entries beyond it go to a spill that must come out after the ring. The
 * callbacks here write to globals because they receive no test context, just a value and sometimes
 * an object. Further tests cover cancelling an object's entries, flushing while another thread
 * queues, and a separate global task list.
 */
#include "engine/app/sSyncPoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

// Lets a test refuse the non-throwing allocations of its own thread.
thread_local bool tRefuseNothrowNew = false;

// Replaces the non-throwing new for the whole program. Memory still comes from the ordinary new,
// so an ordinary delete matches it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (tRefuseNothrowNew) return nullptr;
    // The function is noexcept, so an exception leaving it would end the program instead of giving
    // null.
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::vector<uint32_t> gRan;

void* record(uint32_t v) {
    // No lock is needed, since the tests that use gRan queue and flush on one thread.
    gRan.push_back(v);
    return nullptr;
}

class Target : public KxObject {
public:
    bool valid = true;
    bool isValid() override { return valid; }
};

void* recordObject(KxObject* o, uint32_t v) {
    (void)o;
    // The offset tells a call made through the object form from one made by record().
    gRan.push_back(v + 1000);
    return nullptr;
}

struct SyncPoints : testing::Test {
    sSyncPoint sp;
    void SetUp() override {
        // gRan is a global and outlives the fixture, so values from an earlier test would still be
        // in it.
        gRan.clear();
        ASSERT_TRUE(sp.setup(0x6000));
    }
};

TEST_F(SyncPoints, SetupSizesTheRingsFromTheBudget) {
    EXPECT_EQ(sp.getPoolSize(), 2048u);
    EXPECT_EQ(sp.getRingSize(), 341u);
    for (uint32_t p = 0; p < SP_COUNT; ++p) {
        EXPECT_EQ(sp.getElement(p).mCallbackRPtr, 0u);
        // An empty ring has its write index one place behind its read index: slot 340 of 341 when
        // reading starts at 0.
        EXPECT_EQ(sp.getElement(p).mCallbackWPtr, 340u);
    }
    sSyncPoint other;
    EXPECT_FALSE(other.setup(0));
    EXPECT_EQ(ISyncPoint(), &other);   // the latest made is the one entered
}

TEST_F(SyncPoints, CallbacksRunAtTheirPointInQueueOrder) {
    sp.queue(SP_BEFORE_SYNC, &record, 1);
    sp.queue(SP_BEFORE_MOVE, &record, 2);
    sp.queue(SP_BEFORE_SYNC, &record, 3);
    sp.enterPoint(SP_BEFORE_MOVE);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{2}));
    sp.enterPoint(SP_BEFORE_SYNC);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{2, 1, 3}));
    sp.enterPoint(SP_BEFORE_SYNC);   // nothing more
    EXPECT_EQ(gRan.size(), 3u);
}

TEST_F(SyncPoints, CallbacksOfInvalidObjectsAreDropped) {
    Target alive, gone;
    sp.queue(SP_BEFORE_DRAW, &alive, &recordObject, 1);
    sp.queue(SP_BEFORE_DRAW, &gone, &recordObject, 2);
    // Turned invalid after queueing, so the entry can be dropped only if validity is checked at
    // the flush.
    gone.valid = false;
    sp.enterPoint(SP_BEFORE_DRAW);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{1001}));
}

TEST_F(SyncPoints, OrderHoldsAcrossTheEndOfTheRing) {
    for (int round = 0; round < 3; ++round) {
        gRan.clear();
        // 300 entries fit in the ring of 341, but the start moves on each round: the second begins
        // at slot 300 and wraps after 41 entries, the third at slot 259.
        for (uint32_t i = 0; i < 300; ++i) sp.queue(SP_BEFORE_MOVEAFTER, &record, i);
        sp.enterPoint(SP_BEFORE_MOVEAFTER);
        ASSERT_EQ(gRan.size(), 300u);
        for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(gRan[i], i);
    }
}

TEST_F(SyncPoints, AFullRingSpillsInOrderInsteadOfRunningAtOnce) {
    for (uint32_t i = 0; i < 341 + 200; ++i) sp.queue(SP_FRAME_ENTRY, &record, i);
    EXPECT_TRUE(gRan.empty());   // the 342nd is not called on the queueing thread
    EXPECT_EQ(sp.getOverflowCount(SP_FRAME_ENTRY), 200u);
    sp.enterPoint(SP_FRAME_ENTRY);
    ASSERT_EQ(gRan.size(), 541u);
    for (uint32_t i = 0; i < 541; ++i) ASSERT_EQ(gRan[i], i);
    EXPECT_EQ(sp.getOverflowCount(SP_FRAME_ENTRY), 0u);
}

// Queued from inside the flush, while spilled entries still wait.
void* requeue(uint32_t v) {
    gRan.push_back(v);
    // Only value 0 queues again, so exactly one extra entry appears during the flush.
    if (v == 0) ISyncPoint()->queue(SP_FRAME_ENTRY, &record, 9999);
    return nullptr;
}

TEST_F(SyncPoints, AnEntryQueuedDuringTheFlushRunsAfterTheSpilledOnes) {
    sp.queue(SP_FRAME_ENTRY, &requeue, 0);
    // Entry 0 and the next 340 fill the ring, and 341 to 345 spill. Running entry 0 queues 9999
    // while those five wait; it must come 347th, not overtake them through a freed slot.
    for (uint32_t i = 1; i < 341 + 5; ++i) sp.queue(SP_FRAME_ENTRY, &record, i);
    ASSERT_EQ(sp.getOverflowCount(SP_FRAME_ENTRY), 5u);
    sp.enterPoint(SP_FRAME_ENTRY);
    ASSERT_EQ(gRan.size(), 347u);
    for (uint32_t i = 0; i < 346; ++i) ASSERT_EQ(gRan[i], i);
    EXPECT_EQ(gRan[346], 9999u);
    gRan.clear();
    sp.enterPoint(SP_FRAME_ENTRY);   // nothing left behind, and the ring works on
    EXPECT_TRUE(gRan.empty());
    sp.queue(SP_FRAME_ENTRY, &record, 7);
    sp.enterPoint(SP_FRAME_ENTRY);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{7}));
}

TEST_F(SyncPoints, WithoutMemoryForTheSpillTheCallbackRunsAtOnce) {
    for (uint32_t i = 0; i < 341; ++i) sp.queue(SP_BEFORE_DRAW, &record, i);
    // Refusal covers just this one queue call, which finds the ring full and needs memory for the
    // spill.
    tRefuseNothrowNew = true;
    sp.queue(SP_BEFORE_DRAW, &record, 500);
    tRefuseNothrowNew = false;
    // Order is given up to keep the entry: 500 runs ahead of the 341 already waiting.
    EXPECT_EQ(gRan, (std::vector<uint32_t>{500}));   // not lost
    sp.enterPoint(SP_BEFORE_DRAW);
    EXPECT_EQ(gRan.size(), 342u);
}

// Another thread queues while the point is flushed: every callback runs
// once, with its own value, and none is half-read.
std::vector<uint32_t> gCounts;
void* countValue(uint32_t v) {
    // The bound keeps a garbled value from writing outside the vector; it then shows up as a
    // missing count for the real value.
    if (v < gCounts.size()) ++gCounts[v];
    return nullptr;
}

TEST_F(SyncPoints, AQueueDuringAFlushLosesAndGarblesNothing) {
    constexpr uint32_t kQueued = 200000;
    gCounts.assign(kQueued + 1, 0);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // Values start at 1 so that an entry read while still zero would be counted at index 0.
        for (uint32_t v = 1; v <= kQueued; ++v) sp.queue(SP_BEFORE_RENDERING, &countValue, v);
        done = true;
    });
    while (!done) sp.flushPoint(SP_BEFORE_RENDERING);
    producer.join();
    // The loop can end with entries still waiting, so one more flush follows once the producer has
    // stopped.
    sp.flushPoint(SP_BEFORE_RENDERING);
    EXPECT_EQ(gCounts[0], 0u);
    uint32_t wrong = 0;
    // Catches both lost values, with a count of 0, and repeated ones, with 2 or more.
    for (uint32_t v = 1; v <= kQueued; ++v) wrong += gCounts[v] != 1;
    EXPECT_EQ(wrong, 0u);
}

// A plain TEST, because the fixture would already have made an sSyncPoint.
TEST(SyncPointsAbsent, EnteringWithoutTheSystemDoesNothing) {
    ASSERT_EQ(ISyncPoint(), nullptr);
    SyncPointGuard g(SP_BEFORE_MOVE);   // no system: nothing to run, nothing to break
    sSyncPoint sp;
    ASSERT_TRUE(sp.setup(0x6000));
    gRan.clear();
    sp.queue(SP_BEFORE_MOVE, &record, 9);
    SyncPointGuard entered(SP_BEFORE_MOVE);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{9}));
}

TEST(GlobalTasks, RunInListOrder) {
    struct Task : cGlobalTask {
        std::vector<int>* out;
        int id;
        Task(std::vector<int>* o, int i) : out(o), id(i) {}
        void run() override { out->push_back(id); }
    };
    std::vector<int> seen;
    Task a(&seen, 1), b(&seen, 2);
    getGlobalTaskList().add(&a);
    getGlobalTaskList().add(&b);
    getGlobalTaskList().run();
    // The tasks live on the stack, so they must leave the global list before the test returns.
    getGlobalTaskList().remove(&a);
    getGlobalTaskList().remove(&b);
    getGlobalTaskList().run();
    // The task added last runs first, and the second run adds nothing because the list is empty
    // again.
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

} // namespace

namespace {

Target* gCancelled = nullptr;
void* recordTarget(KxObject* o, uint32_t v) {
    // Adding 5000 marks a call that received the cancelled object.
    gRan.push_back(o == gCancelled ? v + 5000 : v);
    return nullptr;
}

} // namespace

TEST_F(SyncPoints, CancelDropsAnObjectsCallbacksInTheRingAndTheSpill) {
    Target a, b;
    gCancelled = &a;
    // Alternating entries of both objects, past the ring into the spill, and
    // at a second point.
    for (uint32_t i = 0; i < 341 + 20; ++i) sp.queue(SP_BEFORE_RENDERING, i % 2 ? &b : &a, &recordTarget, i);
    sp.queue(SP_BEFORE_DRAW, &a, &recordTarget, 1);
    sp.queue(SP_BEFORE_DRAW, &record, 2);
    ASSERT_EQ(sp.getOverflowCount(SP_BEFORE_RENDERING), 20u);
    sp.cancel(&a);
    sp.enterPoint(SP_BEFORE_RENDERING);
    sp.enterPoint(SP_BEFORE_DRAW);
    std::vector<uint32_t> want;
    for (uint32_t i = 1; i < 341 + 20; i += 2) want.push_back(i);
    want.push_back(2);
    EXPECT_EQ(gRan, want);
    // The ring keeps working after the cancelled places.
    gRan.clear();
    // Cancelling removes waiting entries but does not bar the object from queueing again.
    sp.queue(SP_BEFORE_RENDERING, &a, &recordTarget, 3);
    sp.enterPoint(SP_BEFORE_RENDERING);
    EXPECT_EQ(gRan, (std::vector<uint32_t>{5003}));
}

namespace {
std::atomic<int> gPhase{0};
void* slowCallback(KxObject*, uint32_t) {
    gPhase.store(1);
    // Stretches the call so that cancel() has time to arrive while it is still running.
    for (int i = 0; i < 20000; ++i) std::this_thread::yield();
    gPhase.store(2);
    return nullptr;
}
} // namespace

TEST_F(SyncPoints, CancelWaitsForACallbackRunningOnAnotherThread) {
    Target a;
    gPhase.store(0);
    sp.queue(SP_BEFORE_RENDERING, &a, &slowCallback, 0);
    std::thread renderSide([this] { sp.enterPoint(SP_BEFORE_RENDERING); });
    while (gPhase.load() == 0) std::this_thread::yield();
    sp.cancel(&a);
    // Checked before the join, since after it the phase would be 2 whether or not cancel() had
    // waited.
    EXPECT_EQ(gPhase.load(), 2);   // not back before the call had ended
    renderSide.join();
}
