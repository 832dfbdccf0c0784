#include "platform/base/Thread.h"

#include <atomic>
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
    uint32_t suspendCount = 1;
    bool finished = false;
    bool detached = false;   // handle closed while running: the thread frees itself
    uint32_t exitCode = 0;
    uint32_t tid = 0;
    pid_t kernelTid = 0;
    int priority = kPriorityNormal;
    uint32_t idealProcessor = 0;
};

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

bool addThreadEndHook(void (*hook)()) {
    for (auto& slot : gEndHooks) {
        void (*expected)() = nullptr;
        if (slot.load() == hook || slot.compare_exchange_strong(expected, hook)) return true;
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
    pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    parkWhileSuspended(t);
    const uint32_t code = t->entry(t->arg);
    for (auto& slot : gEndHooks)
        if (void (*hook)() = slot.load()) hook();
    pthread_mutex_lock(&t->mutex);
    t->exitCode = code;
    t->finished = true;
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

Thread* createThread(ThreadEntry entry, void* arg, uint32_t stackSize, uint32_t* threadId) {
    for (uint32_t n = gRefusals.load(); n;)
        if (gRefusals.compare_exchange_weak(n, n - 1)) return nullptr;
    Thread* t = new Thread;
    t->entry = entry;
    t->arg = arg;
    pthread_condattr_t condAttr;
    pthread_condattr_init(&condAttr);
    pthread_condattr_setclock(&condAttr, CLOCK_MONOTONIC);
    pthread_cond_init(&t->cond, &condAttr);
    pthread_condattr_destroy(&condAttr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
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

uint32_t suspendThread(Thread* t) {
    pthread_mutex_lock(&t->mutex);
    const uint32_t prev = t->suspendCount++;
    pthread_mutex_unlock(&t->mutex);
    return prev;
}

uint32_t resumeThread(Thread* t) {
    pthread_mutex_lock(&t->mutex);
    const uint32_t prev = t->suspendCount;
    if (t->suspendCount > 0 && --t->suspendCount == 0) pthread_cond_broadcast(&t->cond);
    pthread_mutex_unlock(&t->mutex);
    return prev;
}

void pollSuspend() {
    if (tThread) parkWhileSuspended(tThread);
}

bool waitThread(Thread* t, uint32_t timeoutMs) {
    pthread_mutex_lock(&t->mutex);
    if (!t->finished && timeoutMs != 0) {
        if (timeoutMs == 0xFFFFFFFFu) {
            while (!t->finished) pthread_cond_wait(&t->cond, &t->mutex);
        } else {
            timespec end;
            clock_gettime(CLOCK_MONOTONIC, &end);
            end.tv_sec += timeoutMs / 1000;
            end.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (end.tv_nsec >= 1000000000L) {
                end.tv_sec += 1;
                end.tv_nsec -= 1000000000L;
            }
            while (!t->finished) {
                if (pthread_cond_timedwait(&t->cond, &t->mutex, &end) != 0) break;
            }
        }
    }
    const bool done = t->finished;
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

void closeThread(Thread* t) {
    if (!t) return;
    pthread_mutex_lock(&t->mutex);
    if (!t->finished) {
        t->detached = true;
        pthread_mutex_unlock(&t->mutex);
        return;
    }
    pthread_mutex_unlock(&t->mutex);
    pthread_join(t->handle, nullptr);
    pthread_mutex_destroy(&t->mutex);
    pthread_cond_destroy(&t->cond);
    delete t;
}

bool setThreadPriority(Thread* t, int priority) {
    // Lower levels map onto nice values; higher ones need privileges, so
    // they stay a hint and the thread keeps the normal level.
    int nice = 0;
    if (priority <= kPriorityIdle) nice = 19;
    else if (priority <= kPriorityLowest) nice = 10;
    else if (priority < kPriorityNormal) nice = 5;
    pthread_mutex_lock(&t->mutex);
    // An ended thread's kernel id may already name another thread.
    const bool ok = t->finished || setpriority(PRIO_PROCESS, static_cast<id_t>(t->kernelTid), nice) == 0;
    if (ok) t->priority = priority;   // a refused change keeps the old level, as on Windows
    pthread_mutex_unlock(&t->mutex);
    return ok;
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
