// The queued operations of the network services: a public operation posts
// a request with an id and up to eight arguments and returns its sequence
// number; each update of the service runs its list once, and the service's
// handler starts, works and finishes the requests.
#pragma once
#include "engine/network/KxNetObject.h"

#include <cstddef>
#include <cstdint>

// Arguments are pointer-width, so that a word can carry a pointer.
using KxNetWord = uintptr_t;

// One argument of a post: a plain word, or a record the argument points at,
// copied into the request when it is posted (the word then points at the
// copy), so that the caller's memory need not outlive the post.
struct KxNetArg {
    KxNetWord mWord = 0;
    uint32_t mRecordSize = 0;   // 0: a plain word

    static KxNetArg word(KxNetWord w) { return {w, 0}; }
    static KxNetArg record(const void* p, uint32_t size) { return {reinterpret_cast<KxNetWord>(p), size}; }
};

class KxNetRequest : public KxNetObject {
public:
    static constexpr int32_t kMaxArguments = 8;
    static constexpr int32_t kBuffers = 8;
    enum : int32_t { kNew = 0, kQueued = 1, kRunning = 2, kFinished = 3 };

    explicit KxNetRequest(int32_t id);
    ~KxNetRequest() override;

    void createPropertyList(KxPropertyList* list) override;

    void setTimeLimit(uint64_t ms);
    bool isTimedOut();
    // A block of category 1 held by the request and freed with it; null when
    // no memory or all buffers are taken.
    void* addBuffer(size_t size);
    template <class T>
    T* argumentAs(int32_t i) const {
        return i >= 0 && i < mArgumentNum ? reinterpret_cast<T*>(mArguments[i]) : nullptr;
    }

    int32_t mId;
    uint32_t mSequence;
    int32_t mStatus = kNew;
    int32_t mArgumentNum = 0;
    KxNetWord mArguments[kMaxArguments] = {};
    uint32_t mWork = 0;
    void* mpBuffers[kBuffers] = {};
    int32_t mPhase = 0;
    uint64_t mStartTime = 0;
    uint64_t mLimitTime = 0;
    bool mIsAbort = false;
    bool mIsNeedAnswer = false;
};

class KxNetRequestHandler {
public:
    virtual ~KxNetRequestHandler() = default;
    virtual bool canStart(KxNetRequest* request) = 0;
    // A negative result rejects the post.
    virtual int32_t onPost(KxNetRequest* request) = 0;
    // Not 0: finished.
    virtual int32_t process(KxNetRequest* request) = 0;
    virtual void onFinish(KxNetRequest* request) = 0;
};

class KxNetRequestList : public KxNetObject {
public:
    static constexpr int32_t kSlots = 8;

    KxNetRequestList() = default;
    ~KxNetRequestList() override;

    void setHandler(KxNetRequestHandler* handler) { mpHandler = handler; }

    // Writes the sequence number through outSequence, 0 when the request was
    // not queued (no memory, all slots taken, or rejected by the handler).
    // More than eight arguments are cut to eight.
    void post(uint32_t* outSequence, int32_t id, bool needAnswer, int32_t argumentCount, const KxNetArg* arguments);
    template <class... W>
    void postWords(uint32_t* outSequence, int32_t id, bool needAnswer, W... words) {
        const KxNetArg args[sizeof...(W) + 1] = {KxNetArg::word(KxNetWord(words))..., {}};
        post(outSequence, id, needAnswer, int32_t(sizeof...(W)), args);
    }

    void run();
    bool hasRequests();
    bool isRunning(int32_t id);
    // Finishes and deletes every request held (status 3, onFinish once).
    void finishAll();

    KxNetRequest* getSlot(int32_t i) const { return i >= 0 && i < kSlots ? mpSlots[i] : nullptr; }

private:
    KxNetRequestHandler* mpHandler = nullptr;
    KxNetRequest* mpSlots[kSlots] = {};
};
