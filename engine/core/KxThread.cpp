#include "engine/core/KxThread.h"

#include "platform/base/Time.h"

KX_IMPLEMENT_CLASS(KxThread, KxObject)

KxThread::KxThread() : KxThread(4096, 0, nullptr) {}

KxThread::KxThread(uint32_t stackSize, uint32_t param, const char* name) : mParam(param) {
    const char* src = name ? name : "KxThread";
    uint32_t n = 0;
    while (n < kNameLength && src[n]) {
        mName[n] = src[n];
        ++n;
    }
    mName[n] = 0;
    mpThread = plat::createThread(&KxThread::startRoutine, this, stackSize);
}

KxThread::~KxThread() {
    stopAndWait();
    plat::closeThread(mpThread);
    mpThread = nullptr;
}

void KxThread::run(uint32_t) {}

uint32_t KxThread::startRoutine(void* self) {
    KxThread* t = static_cast<KxThread*>(self);
    {
        plat::ScopedLock lock(t->mLock);
        if (t->mStopRequested) return 0;
        // The state is left alone: start and stopAndWait set it to running
        // before they resume, and a suspend that came in since must stand,
        // or the body would park at its first poll while the state said
        // running, where neither start nor stopAndWait resumes it.
    }
    t->run(t->mParam);
    plat::ScopedLock lock(t->mLock);
    t->mState = STATE_FINISHED;
    return 0;
}

void KxThread::start() {
    plat::ScopedLock lock(mLock);
    if (mState != STATE_SUSPENDED || !mpThread) return;
    mState = STATE_RUNNING;
    plat::resumeThread(mpThread);
}

void KxThread::suspend() {
    plat::ScopedLock lock(mLock);
    if (mState != STATE_RUNNING || !mpThread) return;
    mState = STATE_SUSPENDED;
    plat::suspendThread(mpThread);
}

uint32_t KxThread::stopAndWait() {
    {
        plat::ScopedLock lock(mLock);
        if (mStopRequested) return 0;
        plat::interlockedStore(mStopRequested, uint8_t(1));
        if (mState == STATE_SUSPENDED && mpThread) {
            mState = STATE_RUNNING;
            plat::resumeThread(mpThread);
        }
    }
    // The result is the query's own answer (the exit code itself is always
    // 0: the start routine returns nothing else).
    bool ended = false;
    if (mpThread) {
        // The end is told by the query itself, not by comparing with the
        // still-active code, which a body could return as well.
        uint32_t code = 0;
        while (!(ended = plat::getThreadExitCode(mpThread, &code))) {
            plat::sleepMs(1);
            plat::yieldThread();   // a manual clock returns from the sleep at once
        }
    }
    plat::ScopedLock lock(mLock);
    mState = STATE_FINISHED;
    return ended ? 1u : 0u;
}

bool KxThread::setPriority(int priority) { return mpThread && plat::setThreadPriority(mpThread, priority); }

bool KxThread::isStopRequested() {
    // Suspension is cooperative: the body parks here, at its poll of the flag.
    plat::pollSuspend();
    return plat::interlockedLoad(mStopRequested) != 0;
}

void KxThread::deallocate(void* block) { kxFreeInstance(KxThread::DTI, block); }

uint32_t KxThread::getState() {
    plat::ScopedLock lock(mLock);
    return mState;
}
