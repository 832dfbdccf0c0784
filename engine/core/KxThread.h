// KxThread: a system thread as a reflected class. A subclass overrides run,
// the thread's body; the thread is created suspended, runs after start and
// is stopped by a cooperative stop flag that the body polls.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

#include <cstdint>

class KxThread : public KxObject {
    KX_DECLARE_CLASS(KxThread, KxObject)
public:
    enum : uint32_t {
        STATE_SUSPENDED = 0,   // created, or suspended
        STATE_RUNNING = 1,
        STATE_FINISHED = 2,
    };
    static constexpr uint32_t kStillActive = 259;   // the exit-code query's answer while the thread runs
    static constexpr uint32_t kNameLength = 64;

    // The type record's form: stack 4096, parameter 0, name "KxThread".
    KxThread();
    // A null name gives "KxThread"; longer names keep their first 64 characters.
    KxThread(uint32_t stackSize, uint32_t param, const char* name);
    // Stops the thread and waits for it. The body of a subclass that uses
    // the subclass's own members must be stopped in that subclass's
    // destructor (stopAndWait is idempotent): they are gone by the time
    // this destructor runs.
    ~KxThread() override;
    KxThread(const KxThread&) = delete;
    KxThread& operator=(const KxThread&) = delete;

    // The body; empty here.
    virtual void run(uint32_t param);

    void start();
    void suspend();
    // Sets the stop flag (once), starts a thread that is not running and
    // waits for it to end: 1 once the exit-code query finds it ended (0
    // without a thread); a second call returns 0 at once.
    uint32_t stopAndWait();
    bool setPriority(int priority);
    // For the body's polling loop; parks there while the thread is suspended.
    bool isStopRequested();

    // Gives an instance's memory back to KxThread's allocator.
    static void deallocate(void* block);

    uint32_t getState();
    uint32_t getParam() const { return mParam; }
    const char* getName() const { return mName; }
    plat::Thread* getHandle() const { return mpThread; }

private:
    static uint32_t startRoutine(void* self);

    plat::CriticalSection mLock;
    plat::Thread* mpThread = nullptr;
    uint32_t mParam = 0;
    uint8_t mStopRequested = 0;
    char mName[kNameLength + 1] = {};
    uint32_t mReserved = 0;
    uint32_t mState = STATE_SUSPENDED;
};
