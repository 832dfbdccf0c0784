/*
 * Holds the queued requests of one service and takes them from posting to deletion. A post copies
 * its arguments, takes the first free slot and asks the handler's onPost; run then moves requests
 * from queued to running to finished as canStart and process allow. Each finished or rejected
 * request gets one onFinish before it is deleted, and the list owns it throughout. Handler calls
 * are made with the list's lock held, so a handler can call back into the list on the same thread
 * because the lock is recursive.
 */
#include "engine/network/KxNetRequest.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"

#include <atomic>
#include <cstring>

namespace {

constinit std::atomic<uint32_t> gNextRequestSequence{1};

// Process-wide, never 0.
uint32_t takeSequence() {
    uint32_t s = gNextRequestSequence.fetch_add(1);
    // After 0xFFFFFFFF the counter wraps to 0, which post uses to say that nothing was queued, so
    // the next number, 1, is taken instead.
    if (s == 0) s = gNextRequestSequence.fetch_add(1);
    return s;
}

} // namespace

KxNetRequest::KxNetRequest(int32_t id) : mId(id), mSequence(takeSequence()) {}

KxNetRequest::~KxNetRequest() {
    for (void*& b : mpBuffers) {
        releaseTemporary(b);
        b = nullptr;
    }
}

void KxNetRequest::createPropertyList(KxPropertyList* list) {
    KxNetObject::createPropertyList(list);
    list->addField(this, PT_S32, "mId", &mId);
    list->addField(this, PT_U32, "mSequence", &mSequence);
    list->addField(this, PT_S32, "mStatus", &mStatus);
    list->addField(this, PT_S32, "mArgumentNum", &mArgumentNum);
    list->addField(this, PT_S32, "mPhase", &mPhase);
    list->addField(this, PT_U64, "mStartTime", &mStartTime);
    list->addField(this, PT_U64, "mLimitTime", &mLimitTime);
    list->addField(this, PT_BOOL, "mIsAbort", &mIsAbort);
    list->addField(this, PT_BOOL, "mIsNeedAnswer", &mIsNeedAnswer);
}

// The limit counts from this call: set to 500 at clock 1000, isTimedOut turns true at 1500. A
// limit of 0 means none.
void KxNetRequest::setTimeLimit(uint64_t ms) {
    KxNetLock g(this);
    mStartTime = KxNetClock::now();
    mLimitTime = ms;
}

bool KxNetRequest::isTimedOut() {
    KxNetLock g(this);
    if (mLimitTime == 0) return false;
    return KxNetClock::now() - mStartTime >= mLimitTime;
}

void* KxNetRequest::addBuffer(size_t size) {
    for (void*& b : mpBuffers) {
        if (b) continue;
        // A size of 0 still asks for one byte. When the allocation fails the entry stays null and
        // can be used by a later call.
        b = allocateTemporary(size ? size : 1);
        return b;
    }
    return nullptr;
}

// Requests still held get their onFinish here, so the handler must outlive the list.
KxNetRequestList::~KxNetRequestList() { finishAll(); }

void KxNetRequestList::post(uint32_t* outSequence, int32_t id, bool needAnswer, int32_t argumentCount,
                            const KxNetArg* arguments) {
    auto* r = new KxNetRequest(id);
    // Cleared first, so that each early return below leaves 0 with the caller.
    if (outSequence) *outSequence = 0;
    if (!r) return;
    const int32_t n = argumentCount < 0 ? 0 : (argumentCount > KxNetRequest::kMaxArguments ? KxNetRequest::kMaxArguments
                                                                                            : argumentCount);
    for (int32_t i = 0; i < n && arguments; ++i) {
        KxNetWord w = arguments[i].mWord;
        // A null record is passed on as a null word, without a buffer.
        if (arguments[i].mRecordSize > 0 && w != 0) {
            void* copy = r->addBuffer(arguments[i].mRecordSize);
            if (!copy) {
                delete r;
                return;
            }
            std::memcpy(copy, reinterpret_cast<const void*>(w), arguments[i].mRecordSize);
            w = reinterpret_cast<KxNetWord>(copy);
        }
        r->mArguments[i] = w;
    }
    KxNetLock g(this);
    int32_t slot = 0;
    while (slot < kSlots && mpSlots[slot]) ++slot;
    if (slot == kSlots) {
        delete r;
        return;
    }
    // The request takes its slot before onPost is called, so a post made from inside the handler
    // finds another one.
    mpSlots[slot] = r;
    r->mArgumentNum = arguments ? n : 0;
    r->mStatus = KxNetRequest::kQueued;
    r->mIsNeedAnswer = needAnswer;
    if (mpHandler && mpHandler->onPost(r) < 0) {
        r->mStatus = KxNetRequest::kFinished;
        mpHandler->onFinish(r);
        mpSlots[slot] = nullptr;
        delete r;
        return;
    }
    if (outSequence) *outSequence = r->mSequence;
}

void KxNetRequestList::run() {
    KxNetLock g(this);
    // Only the earliest request of each id is looked at in one pass, so
    // requests of one id run one after the other in posting order.
    int32_t seen[kSlots];
    int32_t seenCount = 0;
    for (int32_t i = 0; i < kSlots; ++i) {
        KxNetRequest* r = mpSlots[i];
        if (!mpHandler || !r) continue;
        bool already = false;
        for (int32_t k = 0; k < seenCount; ++k) already = already || seen[k] == r->mId;
        if (already) continue;
        // Noted before canStart is asked, so a request that may not start yet also holds back
        // later ones of its id. With ids A, B, A in the slots, the second A waits for a later pass
        // even if the first finishes in this one.
        seen[seenCount++] = r->mId;
        if (r->mStatus == KxNetRequest::kQueued) {
            if (!mpHandler->canStart(r)) continue;
            r->mStatus = KxNetRequest::kRunning;
        }
        // A request that has just started gets its first process call in the same pass, so one
        // that needs a single step is finished by the end of it.
        if (r->mStatus == KxNetRequest::kRunning && mpHandler->process(r) != 0) {
            KxNetLock again(this);
            r->mStatus = KxNetRequest::kFinished;
            mpHandler->onFinish(r);
        }
    }
    bool finished = false;
    for (KxNetRequest* r : mpSlots) finished = finished || (r && r->mStatus == KxNetRequest::kFinished);
    if (!finished) return;
    // Deleting waits until the loop above is done, so slots do not move under it. The remaining
    // requests are packed to the front in their old order, which puts the next post behind them
    // and keeps the posting order.
    int32_t kept = 0;
    for (int32_t i = 0; i < kSlots; ++i) {
        KxNetRequest* r = mpSlots[i];
        mpSlots[i] = nullptr;
        if (!r) continue;
        if (r->mStatus == KxNetRequest::kFinished) delete r;
        else mpSlots[kept++] = r;
    }
}

bool KxNetRequestList::hasRequests() {
    KxNetLock g(this);
    for (KxNetRequest* r : mpSlots)
        if (r) return true;
    return false;
}

bool KxNetRequestList::isRunning(int32_t id) {
    KxNetLock g(this);
    for (KxNetRequest* r : mpSlots)
        if (r && r->mId == id && r->mStatus == KxNetRequest::kRunning) return true;
    return false;
}

void KxNetRequestList::finishAll() {
    KxNetLock g(this);
    for (KxNetRequest*& r : mpSlots) {
        if (!r) continue;
        KxNetRequest* done = r;
        // The slot is emptied before onFinish, so a handler that asks hasRequests or isRunning no
        // longer sees this request. Requests that never started are finished the same way, without
        // a process call.
        r = nullptr;
        done->mStatus = KxNetRequest::kFinished;
        if (mpHandler) mpHandler->onFinish(done);
        delete done;
    }
}
