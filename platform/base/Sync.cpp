/*
 * Builds a recursive lock and a waitable event on pthread mutexes. The lock lives in raw bytes
 * inside its object and adds an owner id and a depth, so a thread that already holds it re-enters
 * without touching the mutex. The event keeps a flag under its own mutex; setters change the flag
 * and wake waiters, which test it again through waitRealUntil.
 */
#include "platform/base/Sync.h"

#include "platform/base/RealWait.h"
#include "platform/base/Thread.h"

#include <pthread.h>

namespace plat {

static_assert(sizeof(pthread_mutex_t) <= 40, "mutex storage too small");
static_assert(alignof(pthread_mutex_t) <= 8, "mutex storage misaligned");

static pthread_mutex_t* asMutex(unsigned char* p) { return reinterpret_cast<pthread_mutex_t*>(p); }

CriticalSection::~CriticalSection() { pthread_mutex_destroy(asMutex(mMutex)); }

void CriticalSection::enter() {
    const uint32_t me = currentThreadId();
    // A relaxed load is enough: a thread stores its own id only while holding the mutex and clears
    // it before unlocking, so a match can only mean this thread is the holder.
    if (mOwner.load(std::memory_order_relaxed) == me) {
        ++mDepth;
        return;
    }
    // Spin briefly before sleeping: the locks guard short sections, and a
    // sleep and wake-up costs far more than the wait.
    bool got = false;
    for (int i = 0; i < 200 && !got; ++i) {
        got = pthread_mutex_trylock(asMutex(mMutex)) == 0;
        if (!got) __builtin_ia32_pause();
    }
    if (!got) pthread_mutex_lock(asMutex(mMutex));
    mOwner.store(me, std::memory_order_relaxed);
    mDepth = 1;
}

bool CriticalSection::tryEnter() {
    const uint32_t me = currentThreadId();
    if (mOwner.load(std::memory_order_relaxed) == me) {
        ++mDepth;
        return true;
    }
    if (pthread_mutex_trylock(asMutex(mMutex)) != 0) return false;
    mOwner.store(me, std::memory_order_relaxed);
    mDepth = 1;
    return true;
}

void CriticalSection::leave() {
    if (--mDepth == 0) {
        // The owner is cleared while the mutex is still held; after the unlock, this store could
        // wipe out the id of the next holder. Two enters need two leaves: depth 2, 1, then 0
        // unlocks.
        mOwner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(asMutex(mMutex));
    }
}

bool CriticalSection::isHeldByCurrentThread() const {
    return mOwner.load(std::memory_order_relaxed) == currentThreadId();
}

struct Event::Impl {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    bool manual;
    bool signalled;
};

Event::Event(bool manualReset, bool initiallySet) : mImpl(new Impl) {
    initRealCondition(&mImpl->cond);
    mImpl->manual = manualReset;
    mImpl->signalled = initiallySet;
}

Event::~Event() {
    pthread_cond_destroy(&mImpl->cond);
    pthread_mutex_destroy(&mImpl->mutex);
    delete mImpl;
}

void Event::set() {
    pthread_mutex_lock(&mImpl->mutex);
    mImpl->signalled = true;
    if (mImpl->manual) pthread_cond_broadcast(&mImpl->cond);
    else pthread_cond_signal(&mImpl->cond);
    pthread_mutex_unlock(&mImpl->mutex);
}

void Event::reset() {
    pthread_mutex_lock(&mImpl->mutex);
    mImpl->signalled = false;
    pthread_mutex_unlock(&mImpl->mutex);
}

bool Event::isSet() const {
    pthread_mutex_lock(&mImpl->mutex);
    bool s = mImpl->signalled;
    pthread_mutex_unlock(&mImpl->mutex);
    return s;
}

bool Event::wait(uint32_t timeoutMs) {
    pthread_mutex_lock(&mImpl->mutex);
    const bool got = waitRealUntil(&mImpl->cond, &mImpl->mutex, deadlineAfterMs(timeoutMs),
                                   [this] { return mImpl->signalled; });
    // An auto-reset event is consumed under the same mutex hold that saw it set, so one set lets
    // one waiter through, and two sets before a wait count as one.
    if (got && !mImpl->manual) mImpl->signalled = false;
    pthread_mutex_unlock(&mImpl->mutex);
    return got;
}

} // namespace plat
