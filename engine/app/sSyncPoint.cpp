/*
 * Holds callbacks until their sync point is reached, then runs them on the arriving thread.
 * queue() goes through queueEntry(), which stores the callback in the point's ring or, when that
 * is full, in a chain of overflow chunks; enterPoint() drains the ring first and the chain after
 * it. The system lock guards the entries but is released around each call, and mpCalling with
 * mpFlushing show cancel() what a flush has in hand. setup() must succeed before a ring can take
 * entries or a flush does anything. A separate locked list of global tasks follows at the end.
 */
#include "engine/app/sSyncPoint.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/Thread.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(sSyncPoint, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sSyncPoint::syncPointElement, KxObject, "sSyncPoint::syncPointElement", 0)

namespace {
constinit sSyncPoint* gSyncPoint = nullptr;

// The rings keep no count: an all-zero slot marks both free space for the writer and the end of
// the queue for the flush.
bool isEmpty(const sSyncPoint::Entry& e) { return !e.object && !e.function && !e.value; }
} // namespace

// Callbacks that found their ring full, kept in queue order.
struct sSyncPoint::Overflow {
    static constexpr uint32_t kChunk = 256;
    // Slots from count upwards are uninitialised, so readers must stop at count.
    Entry entries[kChunk];
    uint32_t count = 0;
    Overflow* next = nullptr;
};

sSyncPoint* ISyncPoint() { return gSyncPoint; }

sSyncPoint::sSyncPoint() {
    mOwnLock = 1;
    gSyncPoint = this;
}

sSyncPoint::~sSyncPoint() {
    // The reference to the array slot leaves each head null at the end. Callbacks still waiting
    // are discarded, not called.
    for (Overflow*& head : mpOverflow) {
        while (head) {
            Overflow* next = head->next;
            delete head;
            head = next;
        }
    }
    if (mpBlock) DTI.getAllocator()->free(mpBlock);
    if (gSyncPoint == this) gSyncPoint = nullptr;
}

bool sSyncPoint::setup(uint32_t byteBudget) {
    if (byteBudget == 0) return false;
    // The pool is the largest power of two not above byteBudget / 12, shared among the six points.
    // A budget of 4096 gives 341, so a pool of 256 and rings of 42 entries; below 192 the pool is
    // at most 8, a ring would have one entry, and setup fails.
    uint32_t pool = 1;
    while (pool * 2 <= byteBudget / 12) pool *= 2;
    if (byteBudget / 12 == 0) return false;
    const uint32_t ring = pool / SP_COUNT;
    if (ring < 2) return false;
    const size_t ringBytes = (size_t(ring) * sizeof(Entry) + 15) & ~size_t(15);
    void* block = DTI.getAllocator()->alloc(ringBytes * SP_COUNT, 16);
    if (!block) return false;
    std::memset(block, 0, ringBytes * SP_COUNT);
    // The old block goes only once the new one exists, so a failed setup leaves the previous rings
    // in use.
    if (mpBlock) DTI.getAllocator()->free(mpBlock);
    mpBlock = block;
    mPoolSize = pool;
    mRingSize = ring;
    for (uint32_t i = 0; i < SP_COUNT; ++i) {
        mCallbackInfo[i].mpRing = reinterpret_cast<Entry*>(static_cast<char*>(block) + ringBytes * i);
        mCallbackInfo[i].mRingSize = ring;
        mCallbackInfo[i].mCallbackRPtr = 0;
        // The write index names the last slot taken, so starting at ring - 1 makes the first
        // reserve() wrap to slot 0, where reading starts.
        mCallbackInfo[i].mCallbackWPtr = ring - 1;
    }
    return true;
}

// Claims the slot after the last one taken, or returns null when it is still occupied, which means
// the ring is full. The slot stays zeroed until the caller fills it, and a flush stops at it until
// then; queueEntry() therefore holds the lock across both steps.
sSyncPoint::Entry* sSyncPoint::reserve(uint32_t point) {
    if (point >= SP_COUNT || !mRingSize) return nullptr;
    cSystemLock l(this);
    syncPointElement& q = mCallbackInfo[point];
    const uint32_t next = (q.mCallbackWPtr + 1) % mRingSize;
    if (!isEmpty(q.mpRing[next])) return nullptr;
    q.mCallbackWPtr = next;
    return &q.mpRing[next];
}

sSyncPoint::Entry* sSyncPoint::queueEntry(uint32_t point, KxObject* object, void* fn, uint32_t value) {
    if (point >= SP_COUNT) return nullptr;
    {
        cSystemLock l(this);
        // While entries wait in the overflow list, later ones go after
        // them, not into ring space a flush has just freed.
        if (!mpOverflow[point]) {
            if (Entry* e = reserve(point)) {
                *e = {object, fn, value};
                return e;
            }
        }
        // A full ring spills into the overflow list, flushed right after the
        // ring: the callback still runs at its point, in order, on the thread
        // that reaches it.
        Overflow** tail = &mpOverflow[point];
        while (*tail && (*tail)->count == Overflow::kChunk) tail = &(*tail)->next;
        // Reached with a null tail when there is no chunk yet or all are full: the 257th spilled
        // callback opens the second chunk.
        if (!*tail) *tail = new (std::nothrow) Overflow;
        if (*tail) {
            Entry* e = &(*tail)->entries[(*tail)->count++];
            *e = {object, fn, value};
            return e;
        }
    }
    // No memory for the spill: run it now rather than lose it.
    const Entry now{object, fn, value};
    // The lock is already released here, and the callback runs on the queuing thread before
    // queue() returns.
    call(now);
    return nullptr;
}

sSyncPoint::Entry* sSyncPoint::queue(uint32_t point, KxObject* object, ObjectFn fn, uint32_t value) {
    return queueEntry(point, object, reinterpret_cast<void*>(fn), value);
}

sSyncPoint::Entry* sSyncPoint::queue(uint32_t point, PlainFn fn, uint32_t value) {
    return queueEntry(point, nullptr, reinterpret_cast<void*>(fn), value);
}

void sSyncPoint::call(const Entry& e) {
    if (!e.object) {
        if (e.function) reinterpret_cast<PlainFn>(e.function)(e.value);
        return;
    }
    // Callbacks of objects that went away (killed units) are dropped.
    if (e.function && e.object->isValid()) reinterpret_cast<ObjectFn>(e.function)(e.object, e.value);
}

void sSyncPoint::enterPoint(uint32_t point) { flushPoint(point); }

void sSyncPoint::flushPoint(uint32_t point) {
    if (point >= SP_COUNT || !mRingSize) return;
    syncPointElement& q = mCallbackInfo[point];
    // Other threads may queue to this point meanwhile: each entry is taken
    // under the lock so that a half-written one is never read or cleared;
    // the call runs outside it.
    for (;;) {
        Entry copy;
        {
            cSystemLock l(this);
            Entry& e = q.mpRing[q.mCallbackRPtr];
            if (isEmpty(e)) break;
            copy = e;
            e = {};
            q.mCallbackRPtr = (q.mCallbackRPtr + 1) % mRingSize;
            // Set under the same lock that empties the slot, so cancel() finds the object either
            // in the ring or here, with no gap between.
            mpCalling[point] = copy.object;
        }
        call(copy);
        cSystemLock l(this);
        mpCalling[point] = nullptr;
    }
    Overflow* list;
    {
        cSystemLock l(this);
        list = mpOverflow[point];
        // Detaching the chain sends later callbacks to the ring again; those queued while the
        // chain is being called wait for the next flush of this point.
        mpOverflow[point] = nullptr;
        mpFlushing[point] = list;
    }
    for (Overflow* o = list; o; o = o->next) {
        for (uint32_t i = 0; i < o->count; ++i) {
            Entry copy;
            {
                cSystemLock l(this);
                // Read afresh under the lock for each entry, because cancel() may have replaced it
                // since the chain was detached.
                copy = o->entries[i];
                mpCalling[point] = copy.object;
            }
            call(copy);
            cSystemLock l(this);
            mpCalling[point] = nullptr;
        }
    }
    {
        cSystemLock l(this);
        // Must come before the chunks are deleted, or cancel() could walk freed memory.
        mpFlushing[point] = nullptr;
    }
    while (list) {
        Overflow* next = list->next;
        delete list;
        list = next;
    }
}

void sSyncPoint::cancel(KxObject* object) {
    if (!object) return;
    // A cancelled ring entry keeps a no-op in its place: an empty one would
    // end the flush before the entries queued after it.
    static constexpr PlainFn kNothing = +[](uint32_t) -> void* { return nullptr; };
    auto drop = [object](Entry& e) {
        if (e.object == object) e = {nullptr, reinterpret_cast<void*>(kNothing), 0};
    };
    for (;;) {
        {
            cSystemLock l(this);
            bool calling = false;
            for (uint32_t p = 0; p < SP_COUNT; ++p) {
                syncPointElement& q = mCallbackInfo[p];
                for (uint32_t i = 0; q.mpRing && i < q.mRingSize; ++i) drop(q.mpRing[i]);
                for (Overflow* o : {mpOverflow[p], mpFlushing[p]})
                    for (; o; o = o->next)
                        for (uint32_t i = 0; i < o->count; ++i) drop(o->entries[i]);
                calling = calling || mpCalling[p] == object;
            }
            if (!calling) return;
        }
        // The lock is free at this point, so the flushing thread can take it to clear mpCalling.
        // The next round drops entries again, catching those queued meanwhile.
        plat::yieldThread();
    }
}

uint32_t sSyncPoint::getOverflowCount(uint32_t point) const {
    // Adds up the chunks, so 300 waiting callbacks count as 256 + 44; a point out of range gives
    // 0.
    uint32_t n = 0;
    for (const Overflow* o = point < SP_COUNT ? mpOverflow[point] : nullptr; o; o = o->next) n += o->count;
    return n;
}

namespace {
using Element = sSyncPoint::syncPointElement;
uint32_t propGetWPtr(void* o, uint32_t) { return static_cast<Element*>(o)->mCallbackWPtr; }
uint32_t propGetRPtr(void* o, uint32_t) { return static_cast<Element*>(o)->mCallbackRPtr; }
// The indices reach into the ring: a value past it is refused.
void propSetWPtr(void* o, uint32_t v, uint32_t) {
    auto* e = static_cast<Element*>(o);
    if (v < e->mRingSize) e->mCallbackWPtr = v;
}
void propSetRPtr(void* o, uint32_t v, uint32_t) {
    auto* e = static_cast<Element*>(o);
    if (v < e->mRingSize) e->mCallbackRPtr = v;
}
} // namespace

void sSyncPoint::syncPointElement::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_U32, "mCallbackWPtr", &propGetWPtr, &propSetWPtr);
    list->addAccessor(this, PT_U32, "mCallbackRPtr", &propGetRPtr, &propSetRPtr);
}

void sSyncPoint::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "Pool size", &mPoolSize, PF_READONLY);
    list->addField(this, PT_CLASS, "mCallbackInfo", &mCallbackInfo[0], PF_ARRAY, SP_COUNT);
}

// ---- global task list ----

KxGlobalTaskList& getGlobalTaskList() {
    // Created on first use and never deleted, so the list outlives static destructors that may
    // still remove tasks.
    static KxGlobalTaskList* list = new (std::nothrow) KxGlobalTaskList;
    return *list;
}

// Links at the head, so run() calls the most recently added task first. The list does not own its
// tasks.
void KxGlobalTaskList::add(cGlobalTask* task) {
    plat::ScopedLock l(mCS);
    task->mpNext = mpHead;
    mpHead = task;
}

void KxGlobalTaskList::remove(cGlobalTask* task) {
    plat::ScopedLock l(mCS);
    // Walking the links rather than the tasks lets the head be unlinked like any other; a task not
    // in the list changes nothing.
    for (cGlobalTask** p = &mpHead; *p; p = &(*p)->mpNext) {
        if (*p == task) {
            *p = task->mpNext;
            return;
        }
    }
}

void KxGlobalTaskList::run() {
    // Held through the whole pass, so an add or remove from another thread waits until the last
    // task has run.
    plat::ScopedLock l(mCS);
    for (cGlobalTask* t = mpHead; t; t = t->mpNext) t->run();
}
