// Sync points: fixed moments of the frame at which queued callbacks run,
// in queue order, on the thread that reaches them.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

enum SyncPoint : uint32_t {
    SP_FRAME_ENTRY = 0,
    SP_BEFORE_MOVE = 1,
    SP_BEFORE_SYNC = 2,
    SP_BEFORE_MOVEAFTER = 3,
    SP_BEFORE_DRAW = 4,
    SP_BEFORE_RENDERING = 5,
    SP_COUNT = 6,
};

class sSyncPoint : public cSystem {
    KX_DECLARE_CLASS(sSyncPoint, cSystem)
public:
    // With an object: called as function(object, value) while the object is
    // valid; without one: function(value).
    using ObjectFn = void* (*)(KxObject* object, uint32_t value);
    using PlainFn = void* (*)(uint32_t value);

    struct Entry {
        KxObject* object;
        void* function;
        uint32_t value;
    };

    class syncPointElement : public KxObject {
        KX_DECLARE_CLASS(syncPointElement, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        Entry* mpRing = nullptr;
        uint32_t mCallbackWPtr = 0;
        uint32_t mCallbackRPtr = 0;
        uint32_t mRingSize = 0;   // the ring's entries: the indices stay below it
    };

    sSyncPoint();
    ~sSyncPoint() override;

    void createPropertyList(KxPropertyList* list) override;

    bool setup(uint32_t byteBudget);
    // Queues a callback; a full ring spills to an overflow list flushed
    // after the ring at the same point.
    Entry* queue(uint32_t point, KxObject* object, ObjectFn fn, uint32_t value);
    Entry* queue(uint32_t point, PlainFn fn, uint32_t value);
    Entry* reserve(uint32_t point);
    void enterPoint(uint32_t point);
    void flushPoint(uint32_t point);

    uint32_t getPoolSize() const { return mPoolSize; }
    uint32_t getRingSize() const { return mRingSize; }
    const syncPointElement& getElement(uint32_t point) const { return mCallbackInfo[point]; }
    uint32_t getOverflowCount(uint32_t point) const;
    // Drops every callback queued for the object, at every point, and waits
    // while one of its callbacks runs on another thread: an object that goes
    // away must not be called (nor asked isValid) afterwards.
    void cancel(KxObject* object);

private:
    Entry* queueEntry(uint32_t point, KxObject* object, void* fn, uint32_t value);
    static void call(const Entry& e);

    syncPointElement mCallbackInfo[SP_COUNT];
    void* mpBlock = nullptr;
    uint32_t mPoolSize = 0;
    uint32_t mRingSize = 0;

    struct Overflow;
    Overflow* mpOverflow[SP_COUNT] = {};
    // The overflow list a flush is calling, and the object being called.
    Overflow* mpFlushing[SP_COUNT] = {};
    KxObject* mpCalling[SP_COUNT] = {};
};

sSyncPoint* ISyncPoint();

// Entering a sync point: its queued callbacks run now.
class SyncPointGuard {
public:
    explicit SyncPointGuard(uint32_t point) {
        if (sSyncPoint* s = ISyncPoint()) s->enterPoint(point);
    }
};

// The global task list: a second, simpler hook run once per frame.
class cGlobalTask : public KxObject {
public:
    virtual void run() {}
    cGlobalTask* mpNext = nullptr;
};

struct KxGlobalTaskList {
    plat::CriticalSection mCS;
    cGlobalTask* mpHead = nullptr;
    void add(cGlobalTask* task);
    void remove(cGlobalTask* task);
    void run();
};

KxGlobalTaskList& getGlobalTaskList();
