/*
 * Queues ranking operations and answers them through the listener. The post methods put a request
 * in mRequestList, which calls onPost at once, and canStart and process when update runs the list.
 * Once the service is fatal, onPost turns new requests away, while update reports the failure once
 * and then, when the list is empty, the closing. Listener calls are made under the service's lock,
 * so a setListener from another thread waits until the call has returned.
 */
#include "engine/network/KxNetRanking.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"

#include <cstdio>

KX_IMPLEMENT_CLASS_FLAGS(KxNetRanking::Score, KxNetObject, "KxNetRanking::Score", 0)

namespace {
const char* scoreIdText(void* o, uint32_t) {
    // One buffer per thread serves all scores, so the text is valid only until the next call on
    // the same thread.
    static thread_local char text[24];
    static_cast<KxNetRanking::Score*>(o)->UniqueId.toText(text);
    return text;
}
} // namespace

void KxNetRanking::Score::createPropertyList(KxPropertyList* list) {
    KxNetObject::createPropertyList(list);
    list->addAccessor(this, PT_CSTRING, "UniqueId", &scoreIdText, nullptr, 0x83);
    list->addField(this, PT_S32, "Rank", &Rank);
    list->addField(this, PT_S64, "Score", &ScoreValue);
    list->addField(this, PT_S32, "OptionNum", &OptionNum);
    static const char* const kKind[8] = {"mOption[0].mKind", "mOption[1].mKind", "mOption[2].mKind",
                                         "mOption[3].mKind", "mOption[4].mKind", "mOption[5].mKind",
                                         "mOption[6].mKind", "mOption[7].mKind"};
    static const char* const kValue[8] = {"mOption[0].mInt64", "mOption[1].mInt64", "mOption[2].mInt64",
                                          "mOption[3].mInt64", "mOption[4].mInt64", "mOption[5].mInt64",
                                          "mOption[6].mInt64", "mOption[7].mInt64"};
    for (int i = 0; i < 8; ++i) {
        list->addField(this, PT_U8, kKind[i], &mOption[i].mKind);
        list->addField(this, PT_S64, kValue[i], &mOption[i].mInt64);
    }
}

// Resets the score data only; a failure recorded in the inherited fatal record stays.
void KxNetRanking::Score::clear() {
    UniqueId.clear();
    Rank = 0;
    ScoreValue = 0;
    OptionNum = 0;
    for (Option& o : mOption) o = Option{};
}

void KxNetRanking::ScoreList::clear() {
    for (int32_t& h : mHeader) h = 0;
    for (Score& s : mScores) s.clear();
}

KxNetRanking::KxNetRanking(KxNetContext* context) {
    mRequestList.setHandler(this);
    mScoreList.clear();
    mpOwnerContext = context;
    if (context) context->registerChild(this);
}

KxNetRanking::~KxNetRanking() {
    mClosing = true;
    if (mRequestList.hasRequests()) {
        // Set before the wait, so that onPost rejects anything posted while the list drains and
        // update reports the failure. An earlier failure is kept.
        setFatal(kFatalPending, 0, kKxNetNoNativeCall);
        kxNetWaitForRequests(&mRequestList, [](void* self) { static_cast<KxNetRanking*>(self)->update(); }, this,
                             "KxNetRanking");
    }
    {
        KxNetLock g(this);
        if (mpListener) mpListener->onDetached();
    }
    if (mpOwnerContext) mpOwnerContext->unregisterChild(this);
}

void KxNetRanking::createPropertyList(KxPropertyList* list) {
    KxNetObject::createPropertyList(list);
    list->addField(this, PT_CLASS, "mScoreList", &mScoreList, 4);
}

void KxNetRanking::setListener(KxNetRankingListener* listener) {
    KxNetLock g(this);
    mpListener = listener;
}

void KxNetRanking::postUpdate(uint32_t* seq, uint32_t a, uint32_t b) {
    mRequestList.postWords(seq, kRequestUpdate, true, KxNetWord(a), KxNetWord(b));
}

void KxNetRanking::postGetByRange(uint32_t* seq, uint32_t id, uint32_t top, uint32_t offset) {
    mRequestList.postWords(seq, kRequestByRange, true, KxNetWord(id), KxNetWord(top), KxNetWord(offset));
}

void KxNetRanking::postGetByFriend(uint32_t* seq, uint32_t id, KxNetUniqueId* ids, uint32_t count) {
    // The pointer travels as a plain word, so the request refers to the caller's array and holds
    // no copy of it.
    mRequestList.postWords(seq, kRequestByFriend, true, KxNetWord(id), reinterpret_cast<KxNetWord>(ids),
                           KxNetWord(count));
}

// Without a context the first update does everything at once: followOwner records 0x80090008,
// mPhase goes from 0 to 1, onFatal moves it to 2, and with an empty list onClosed moves it to 3.
// mPhase never goes back, so neither call is repeated, even after clearFatal.
void KxNetRanking::update() {
    followOwner(mpOwnerContext, kFatalNoOwner);
    if (isFatal() && mPhase == 0) mPhase = 1;
    if (mPhase == 1) {
        KxNetFatal f;
        getFatal(&f);
        {
            KxNetLock g(this);
            if (mpListener) mpListener->onFatal(&f);
        }
        mPhase = 2;
    }
    // Runs for a fatal service too, so requests queued before the failure still get their answers.
    // The check for closing comes afterwards, which puts onClosed behind the last of them.
    mRequestList.run();
    if (mPhase == 2 && !mRequestList.hasRequests()) {
        KxNetLock g(this);
        if (mpListener) mpListener->onClosed();
        mPhase = 3;
    }
}

// Both score queries answer with the one mScoreList, so neither starts while the other is running.
// Updates and value queries do not use it and can start at any time.
bool KxNetRanking::canStart(KxNetRequest* r) {
    if (r->mId == kRequestByRange) return !mRequestList.isRunning(kRequestByFriend);
    if (r->mId == kRequestByFriend) return !mRequestList.isRunning(kRequestByRange);
    return true;
}

// Runs inside the list's post, with the list's lock held. For a fatal service the listener hears
// of the failure, with the request's sequence number, before post returns; the -1 then makes post
// drop the request and leave the caller's number at 0.
int32_t KxNetRanking::onPost(KxNetRequest* r) {
    if (!r) return 0;
    if (!mpOwnerContext && !isFatal()) setFatal(kFatalNoOwner, 0, kKxNetNoNativeCall);
    if (!isFatal()) return 0;
    KxNetFatal f;
    getFatal(&f);
    KxNetLock g(this);
    KxNetRankingListener* l = r->mIsNeedAnswer ? mpListener : nullptr;
    switch (r->mId) {
    case kRequestUpdate: if (l) l->onUpdateFailed(r->mSequence, &f); break;
    case kRequestByRange:
    case kRequestByFriend: if (l) l->onScoresFailed(r->mSequence, &f); break;
    case kRequestValue: if (l) l->onValueFailed(r->mSequence, &f); break;
    default: break;
    }
    return -1;
}

// No back end: a request of the table is answered in its first step.
int32_t KxNetRanking::process(KxNetRequest* r) {
    KxNetLock g(this);
    KxNetRankingListener* l = r->mIsNeedAnswer ? mpListener : nullptr;
    static constexpr int64_t kNoValue = 0;
    // The result tells the list whether the request is finished. A new request id needs a case
    // here, since 0 keeps the request running and has process called again in each later pass.
    switch (r->mId) {
    case kRequestUpdate: if (l) l->onUpdateDone(r->mSequence); return 1;
    case kRequestByRange:
    case kRequestByFriend: if (l) l->onScoresDone(r->mSequence, &mScoreList); return 1;
    // The value is static, so the pointer handed to the listener stays valid after the call.
    case kRequestValue: if (l) l->onValueDone(r->mSequence, &kNoValue); return 1;
    default: return 0;
    }
}
