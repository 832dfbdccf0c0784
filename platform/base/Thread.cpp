/*
 * Runs threads behind a start gate, with cooperative suspension, end hooks and priorities mapped
 * to nice values. createThread allocates a Thread and waits until the new thread has published its
 * ids; the thread then parks until resumeThread brings its suspend count to zero. After the body
 * and the hooks it marks itself finished, which wakes waitThread. The record's mutex decides who
 * frees it: closeThread when the thread has finished, otherwise the thread itself.
 */
#include "platform/base/Thread.h"

#include "platform/base/RealWait.h"
#include "platform/base/TestClock.h"

#include <atomic>
#include <cerrno>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

struct Thread {
    pthread_t handle{};
    ThreadEntry entry = nullptr;
    void* arg = nullptr;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;   // on the monotonic clock: a wall-clock step moves no time-out
    // Starts at 1, which is what holds a new thread at its gate until the first resume.
    uint32_t suspendCount = 1;
    bool finished = false;
    bool detached = false;   // handle closed while running: the thread frees itself
    uint32_t exitCode = 0;
    uint32_t tid = 0;
    pid_t kernelTid = 0;
    int baseNice = 0;      // the nice value the thread started with
    int appliedNice = 0;   // the one it has now
    int priority = kPriorityNormal;
    uint32_t idealProcessor = 0;
};

// Ids start at 1 because 0 stands for "not assigned yet" here and for "no owner" in
// CriticalSection.
static std::atomic<uint32_t> gNextThreadId{1};
static thread_local uint32_t tThreadId = 0;
static thread_local Thread* tThread = nullptr;

uint32_t currentThreadId() {
    if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1);
    return tThreadId;
}

Thread* currentThread() { return tThread; }

static constexpr int kMaxEndHooks = 4;
static constinit std::atomic<void (*)()> gEndHooks[kMaxEndHooks] = {};

// Slots fill from the front and are never emptied. Adding a hook that is already there succeeds
// without taking a second slot.
bool addThreadEndHook(void (*hook)()) {
    for (auto& slot : gEndHooks) {
        void (*expected)() = nullptr;
        if (slot.load() == hook || slot.compare_exchange_strong(expected, hook)) return true;
        // Another thread may have put the same hook in this slot between the load and the
        // exchange; a failed exchange leaves the slot's value in expected.
        if (expected == hook) return true;
    }
    return false;
}

static void parkWhileSuspended(Thread* t) {
    pthread_mutex_lock(&t->mutex);
    while (t->suspendCount > 0) pthread_cond_wait(&t->cond, &t->mutex);
    pthread_mutex_unlock(&t->mutex);
}

static void* threadMain(void* p) {
    Thread* t = static_cast<Thread*>(p);
    tThread = t;
    currentThreadId();
    pthread_mutex_lock(&t->mutex);
    t->tid = tThreadId;
    t->kernelTid = static_cast<pid_t>(syscall(SYS_gettid));
    // getpriority can validly return -1, so only errno, cleared beforehand, tells an error from a
    // nice value.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(t->kernelTid));
    t->baseNice = t->appliedNice = errno ? 0 : nice;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    parkWhileSuspended(t);
    const uint32_t code = t->entry(t->arg);
    // The hooks run on the ending thread before finished is set, so a waiter that sees the thread
    // ended knows that they have completed.
    for (auto& slot : gEndHooks)
        if (void (*hook)() = slot.load()) hook();
    pthread_mutex_lock(&t->mutex);
    t->exitCode = code;
    t->finished = true;
    // Read in the same lock hold that sets finished. closeThread tests finished and sets detached
    // under that lock too, so exactly one side frees the record.
    const bool selfFree = t->detached;
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    if (selfFree) {
        pthread_detach(t->handle);
        pthread_mutex_destroy(&t->mutex);
        pthread_cond_destroy(&t->cond);
        delete t;
    }
    return nullptr;
}

namespace {
std::atomic<uint32_t> gRefusals{0};
}

void refuseThreadsForTest(uint32_t count) { gRefusals.store(count); }

namespace {
std::atomic<bool> gLowAsHints{false};
}

void keepLowPrioritiesAsHintsForTest(bool on) { gLowAsHints.store(on); }

Thread* createThread(ThreadEntry entry, void* arg, uint32_t stackSize, uint32_t* threadId) {
    // Takes one refusal per call without going below zero; a failed exchange reloads n. With a
    // count of 2, two calls return null and the third goes on.
    for (uint32_t n = gRefusals.load(); n;)
        if (gRefusals.compare_exchange_weak(n, n - 1)) return nullptr;
    Thread* t = new Thread;
    t->entry = entry;
    t->arg = arg;
    initRealCondition(&t->cond);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Smaller requests, the default 0 among them, keep the system's default stack size.
    if (stackSize >= 65536) pthread_attr_setstacksize(&attr, stackSize);
    const int rc = pthread_create(&t->handle, &attr, threadMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        pthread_cond_destroy(&t->cond);
        delete t;
        return nullptr;
    }
    // The id is known once the thread has reached its gate.
    pthread_mutex_lock(&t->mutex);
    while (t->tid == 0) pthread_cond_wait(&t->cond, &t->mutex);
    pthread_mutex_unlock(&t->mutex);
    if (threadId) *threadId = t->tid;
    return t;
}

// Only raises the count; the target parks at its next pollSuspend. Suspending a thread still at
// its gate makes the count 2, so two resumes are needed to start it.
uint32_t suspendThread(Thread* t) {
    pthread_mutex_lock(&t->mutex);
    const uint32_t prev = t->suspendCount++;
    pthread_mutex_unlock(&t->mutex);
    return prev;
}

uint32_t resumeThread(Thread* t) {
    pthread_mutex_lock(&t->mutex);
    const uint32_t prev = t->suspendCount;
    // A count of zero stays zero, so an extra resume does no harm and returns 0.
    if (t->suspendCount > 0 && --t->suspendCount == 0) pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    return prev;
}

void pollSuspend() {
    if (tThread) parkWhileSuspended(tThread);
}

bool waitThread(Thread* t, uint32_t timeoutMs) {
    pthread_mutex_lock(&t->mutex);
    const bool done = waitRealUntil(&t->cond, &t->mutex, deadlineAfterMs(timeoutMs), [t] { return t->finished; });
    pthread_mutex_unlock(&t->mutex);
    return done;
}

bool getThreadExitCode(Thread* t, uint32_t* code) {
    pthread_mutex_lock(&t->mutex);
    const bool done = t->finished;
    if (done && code) *code = t->exitCode;
    pthread_mutex_unlock(&t->mutex);
    return done;
}

// The pointer must not be used after this call, since a running thread frees the record when it
// ends.
void closeThread(Thread* t) {
    if (!t) return;
    pthread_mutex_lock(&t->mutex);
    if (!t->finished) {
        t->detached = true;
        pthread_mutex_unlock(&t->mutex);
        return;
    }
    pthread_mutex_unlock(&t->mutex);
    // The thread may still be on its way out after setting finished; the join waits until it has
    // let go of the mutex that is destroyed next.
    pthread_join(t->handle, nullptr);
    pthread_mutex_destroy(&t->mutex);
    pthread_cond_destroy(&t->cond);
    delete t;
}

namespace {

// The nice value of a level, relative to the thread's start.
int niceOffset(int priority) {
    // The tests run from low to high, so values between the named levels fall into a band: -5
    // gives 10 like the lowest level, and 5 gives -10 like the highest.
    if (priority <= kPriorityIdle) return 19;
    if (priority <= kPriorityLowest) return 10;
    if (priority < kPriorityNormal) return 5;
    if (priority == kPriorityNormal) return 0;
    if (priority < kPriorityHighest) return -5;
    if (priority < kPriorityTimeCritical) return -10;
    return -20;
}

bool mayRaisePriorities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // The capability sets span two 32-bit words; the division picks the word and the remainder the
    // bit.
    return (data[CAP_SYS_NICE / 32].effective >> (CAP_SYS_NICE % 32)) & 1u;
}

// The lowest nice value the thread may take and still come back from.
int niceFloor() {
    if (mayRaisePriorities()) return -20;
    rlimit limit;
    // RLIMIT_NICE stores 20 minus the lowest permitted nice value: a limit of 25 gives a floor of
    // -5. A limit of 0 gives 20, above every real nice value, so priorities then remain hints.
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
    return 20 - static_cast<int>(limit.rlim_cur);
}

} // namespace

bool setThreadPriority(Thread* t, int priority) {
    // Every level stays reachable from every other: a level moves the
    // thread's nice value only as far as the process may undo it (with the
    // right to raise priorities, else within RLIMIT_NICE, from a start at or
    // above that limit); the rest of the way it is kept as a hint.
    pthread_mutex_lock(&t->mutex);
    // An ended thread's kernel id may already name another thread.
    if (!t->finished) {
        const int floor = niceFloor();
        int nice = t->baseNice;
        // A thread that started below the floor could not get back to its start once moved, so it
        // stays there. With a start of 0 and a floor of -5, the highest level asks for -10 and
        // gets -5, while idle gets 19 and can still return.
        if (t->baseNice >= floor) {
            const int offset = niceOffset(priority);
            nice = t->baseNice + (offset > 0 && gLowAsHints.load() ? 0 : offset);
            nice = nice < floor ? floor : (nice > 19 ? 19 : nice);
        }
        // On Linux this call with a kernel thread id changes that one thread. appliedNice follows
        // only a successful call, so after a failure the next request is compared with the value
        // really in force.
        if (nice != t->appliedNice && setpriority(PRIO_PROCESS, static_cast<id_t>(t->kernelTid), nice) == 0)
            t->appliedNice = nice;
    }
    t->priority = priority;
    pthread_mutex_unlock(&t->mutex);
    return true;
}

int getThreadPriority(Thread* t) { return t->priority; }

uint32_t setThreadIdealProcessor(Thread* t, uint32_t processor) {
    const uint32_t prev = t->idealProcessor;
    t->idealProcessor = processor;
    return prev;
}

uint32_t getThreadIdealProcessor(Thread* t) { return t->idealProcessor; }
uint32_t getThreadId(Thread* t) { return t->tid; }

void yieldThread() { sched_yield(); }

} // namespace plat
