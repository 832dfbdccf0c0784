// Overlapped reads: one background worker runs queued reads with pread and
// hands each completion to the queue of the thread that issued it, where an
// alertable sleepEx runs it. A thread that goes to wait while its own read
// has not been started yet runs that read itself, so waiting right after
// issuing costs no hand-over between threads.
#include "platform/fs/File.h"

#include "platform/base/RealWait.h"
#include "platform/base/Time.h"
#include "platform/fs/FileInternal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace plat {

namespace {

// Short spins before blocking: back-to-back reads then pass between the
// threads without a wake-up through the scheduler.
constexpr uint64_t kWorkerSpinNs = 50000;
constexpr uint64_t kWaiterSpinNs = 50000;
// The worker leaves a new request alone this long: an issuer that waits at
// once takes its read over and runs it on its own core, with no data or
// wake-up passing between threads.
constexpr uint64_t kGraceNs = 3000;

inline void cpuRelax() { __builtin_ia32_pause(); }

struct ApcQueue {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    Overlapped* head = nullptr;
    Overlapped* tail = nullptr;
    std::atomic<uint32_t> ready{0};
    std::atomic<int> refs{1};   // the thread's, plus one per read not yet handed back
    bool alive = true;
    bool sleeping = false;

    ApcQueue() { initRealCondition(&cond); }
    ~ApcQueue() {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&lock);
    }
};

void unref(ApcQueue* q) {
    if (q->refs.fetch_sub(1) == 1) delete q;
}

struct QueueHolder {
    ApcQueue* queue = nullptr;
    ~QueueHolder() {
        if (!queue) return;
        // Completions for a thread that has ended are dropped, as Windows
        // drops its queued calls; their records are not touched.
        pthread_mutex_lock(&queue->lock);
        queue->alive = false;
        queue->head = queue->tail = nullptr;
        pthread_mutex_unlock(&queue->lock);
        unref(queue);
    }
};
thread_local QueueHolder tQueue;

ApcQueue* thisThreadQueue() {
    if (!tQueue.queue) tQueue.queue = new (std::nothrow) ApcQueue;
    return tQueue.queue;
}

// The spinning worker reads only gQueued; it has a cache line of its own so
// that the issuers' work on the list does not keep moving it between cores.
alignas(64) std::atomic<uint32_t> gQueued{0};
std::atomic<uint32_t> gIssued{0};   // every request, also those taken back before the worker saw them
alignas(64) pthread_mutex_t gRequestLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gRequestCond = PTHREAD_COND_INITIALIZER;
Overlapped* gRequestHead = nullptr;
Overlapped* gRequestTail = nullptr;
bool gWorkerSleeping = false;
pthread_once_t gWorkerOnce = PTHREAD_ONCE_INIT;

// Hands a finished read back to its thread.
void complete(Overlapped* ov) {
    ApcQueue* q = static_cast<ApcQueue*>(ov->queue);
    File* f = ov->file;
    ov->next = nullptr;
    pthread_mutex_lock(&q->lock);
    if (q->alive) {
        if (q->tail) q->tail->next = ov;
        else q->head = ov;
        q->tail = ov;
        q->ready.fetch_add(1, std::memory_order_release);
        if (q->sleeping) pthread_cond_signal(&q->cond);
    }
    pthread_mutex_unlock(&q->lock);
    // Last: a close waits for this before the descriptor goes.
    f->outstanding.fetch_sub(1);
    unref(q);
}

void execute(Overlapped* ov) {
    const int fd = ov->file->fd;
    char* p = static_cast<char*>(ov->buffer);
    uint32_t total = 0;
    uint32_t status = 0;
    while (total < ov->count) {
        const ssize_t r = pread(fd, p + total, ov->count - total, static_cast<off_t>(ov->offset + total));
        if (r < 0) {
            if (errno == EINTR) continue;
            status = winErrorFromErrno(errno);
            break;
        }
        if (r == 0) break;
        total += static_cast<uint32_t>(r);
    }
    if (!status && total == 0 && ov->count > 0) status = kErrorHandleEof;
    ov->status = status;
    ov->bytes = total;
    complete(ov);
}

// Takes out of the request list every entry that pred selects.
template <class Pred>
Overlapped* unlinkRequests(Pred pred) {
    Overlapped* taken = nullptr;
    Overlapped** takenTail = &taken;
    pthread_mutex_lock(&gRequestLock);
    Overlapped* prev = nullptr;
    for (Overlapped* ov = gRequestHead; ov;) {
        Overlapped* next = ov->next;
        if (pred(ov)) {
            if (prev) prev->next = next;
            else gRequestHead = next;
            if (gRequestTail == ov) gRequestTail = prev;
            gQueued.fetch_sub(1);
            ov->next = nullptr;
            *takenTail = ov;
            takenTail = &ov->next;
        } else {
            prev = ov;
        }
        ov = next;
    }
    pthread_mutex_unlock(&gRequestLock);
    return taken;
}

Overlapped* popRequestLocked() {
    Overlapped* ov = gRequestHead;
    if (!ov) return nullptr;
    gRequestHead = ov->next;
    if (!gRequestHead) gRequestTail = nullptr;
    gQueued.fetch_sub(1);
    ov->next = nullptr;
    return ov;
}

void* workerMain(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);   // signals belong to the program's own threads
    for (;;) {
        if (gQueued.load(std::memory_order_acquire) == 0) {
            // Stays awake while requests keep coming, even when their issuers
            // take them back at once: waking it costs every issuer a system call.
            uint64_t end = realMonotonicNs() + kWorkerSpinNs;
            uint32_t seen = gIssued.load(std::memory_order_relaxed);
            bool idle = false;
            for (uint32_t i = 1; gQueued.load(std::memory_order_acquire) == 0; ++i) {
                cpuRelax();
                if ((i & 63) != 0) continue;
                const uint32_t issued = gIssued.load(std::memory_order_relaxed);
                const uint64_t now = realMonotonicNs();
                if (issued != seen) {
                    seen = issued;
                    end = now + kWorkerSpinNs;
                } else if (now >= end) {
                    idle = true;
                    break;
                }
            }
            // A request seen while spinning may be taken back before the lock:
            // only a spin that ran out goes to sleep.
            if (!idle) continue;
            pthread_mutex_lock(&gRequestLock);
            while (!gRequestHead) {
                gWorkerSleeping = true;
                pthread_cond_wait(&gRequestCond, &gRequestLock);
                gWorkerSleeping = false;
            }
            pthread_mutex_unlock(&gRequestLock);
        }
        const uint64_t graceEnd = realMonotonicNs() + kGraceNs;
        for (uint32_t i = 1; gQueued.load(std::memory_order_acquire) != 0; ++i) {
            cpuRelax();
            if ((i & 15) == 0 && realMonotonicNs() >= graceEnd) break;
        }
        pthread_mutex_lock(&gRequestLock);
        Overlapped* ov = popRequestLocked();
        pthread_mutex_unlock(&gRequestLock);
        if (ov) execute(ov);
    }
    return nullptr;
}

void startWorker() {
    pthread_t t;
    // Without a worker, reads still complete: their issuers run them while
    // they wait.
    if (pthread_create(&t, nullptr, &workerMain, nullptr) == 0) pthread_detach(t);
}

bool runCompletions(ApcQueue* q) {
    if (q->ready.load(std::memory_order_acquire) == 0) return false;
    pthread_mutex_lock(&q->lock);
    Overlapped* list = q->head;
    q->head = q->tail = nullptr;
    q->ready.store(0);
    pthread_mutex_unlock(&q->lock);
    bool ran = false;
    while (list) {
        Overlapped* ov = list;
        list = ov->next;
        ov->next = nullptr;
        const IoCompletion done = ov->completion;
        const uint32_t status = ov->status;
        const uint32_t bytes = ov->bytes;
        ov->busy.store(0);   // the routine may issue the next read with the same record
        done(status, bytes, ov);
        ran = true;
    }
    return ran;
}

void runOwnQueuedReads(ApcQueue* q) {
    if (gQueued.load(std::memory_order_acquire) == 0) return;
    Overlapped* mine = unlinkRequests([q](Overlapped* ov) { return ov->queue == q; });
    while (mine) {
        Overlapped* next = mine->next;
        execute(mine);
        mine = next;
    }
}

} // namespace

bool readFileEx(File* f, void* buffer, uint32_t count, Overlapped* ov, IoCompletion completion) {
    if (!f) return failWith(kErrorInvalidHandle);
    if (!ov || !completion || (count && !buffer)) return failWith(kErrorInvalidParameter);
    if (!(f->access & kGenericRead)) return failWith(kErrorAccessDenied);
    uint32_t idle = 0;
    if (!ov->busy.compare_exchange_strong(idle, 1)) return failWith(kErrorInvalidParameter);   // still in use
    ApcQueue* q = thisThreadQueue();
    if (!q) {
        ov->busy.store(0);
        return failWith(kErrorNotEnoughMemory);
    }
    q->refs.fetch_add(1);
    f->outstanding.fetch_add(1);
    ov->file = f;
    ov->buffer = buffer;
    ov->count = count;
    ov->completion = completion;
    ov->queue = q;
    ov->next = nullptr;
    ov->status = 0;
    ov->bytes = 0;
    recordReadRequest(ov->offset, count, buffer);
    pthread_once(&gWorkerOnce, &startWorker);
    pthread_mutex_lock(&gRequestLock);
    if (gRequestTail) gRequestTail->next = ov;
    else gRequestHead = ov;
    gRequestTail = ov;
    gQueued.fetch_add(1, std::memory_order_release);
    gIssued.fetch_add(1, std::memory_order_relaxed);
    const bool wake = gWorkerSleeping;
    pthread_mutex_unlock(&gRequestLock);
    if (wake) pthread_cond_signal(&gRequestCond);
    return true;
}

uint32_t sleepEx(uint32_t ms, bool alertable) {
    if (!alertable) {
        sleepMs(ms);
        return 0;
    }
    ApcQueue* q = thisThreadQueue();
    if (!q) {
        sleepMs(ms);
        return 0;
    }
    runOwnQueuedReads(q);
    if (runCompletions(q)) return kWaitIoCompletion;
    if (ms == 0) return 0;
    const uint64_t limit = deadlineAfterMs(ms);
    const uint64_t spinUntil = realMonotonicNs() + kWaiterSpinNs;
    const uint64_t spinEnd = spinUntil < limit ? spinUntil : limit;
    for (uint32_t i = 1;; ++i) {
        if (q->ready.load(std::memory_order_acquire)) return runCompletions(q) ? kWaitIoCompletion : 0;
        cpuRelax();
        if ((i & 63) == 0 && realMonotonicNs() >= spinEnd) break;
    }
    pthread_mutex_lock(&q->lock);
    q->sleeping = true;
    waitRealUntil(&q->cond, &q->lock, limit, [q] { return q->head != nullptr; });
    q->sleeping = false;
    pthread_mutex_unlock(&q->lock);
    return runCompletions(q) ? kWaitIoCompletion : 0;
}

void drainOverlapped(File* f) {
    if (f->outstanding.load() == 0) return;
    // Reads not begun end as cancelled; a running one is waited for.
    Overlapped* cancelled = unlinkRequests([f](Overlapped* ov) { return ov->file == f; });
    while (cancelled) {
        Overlapped* next = cancelled->next;
        cancelled->status = kErrorOperationAborted;
        cancelled->bytes = 0;
        complete(cancelled);
        cancelled = next;
    }
    while (f->outstanding.load() != 0) {
        const timespec pause{0, 20000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace plat
