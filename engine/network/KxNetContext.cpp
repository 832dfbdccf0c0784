/*
 * Runs the root network service: a queued start request is carried out by update, and from then on
 * losing the network media fails the context. Each update first takes over a failure of the
 * current manager, then runs the requests, then checks the media. Questions about addresses and
 * interfaces go to the current mediator and give false, 0 or an untouched output when there is
 * none. Children point back to the context, and whichever side is destroyed first undoes the link.
 * The storage only counts its calls and answers kNotSupported.
 */
#include "engine/network/KxNetContext.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"

KxNetContext::KxNetContext(int32_t parameter) : mParameter(parameter) {
    mRequestList.setHandler(this);
    // The manager only notes the pointer. If its table is full the context is not listed but still
    // works, as updateBase asks for the current manager itself.
    if (KxNetManager* m = KxNetManager::current()) m->registerContext(this);
}

KxNetContext::~KxNetContext() {
    {
        KxNetLock g(this);
        if (mpListener) mpListener->onDestroyed();
        for (KxNetContextChild*& c : mpChildren) {
            // A child that outlives the context finds null here, and the storage's destructor then
            // skips unregisterChild.
            if (c) c->mpOwnerContext = nullptr;
            c = nullptr;
        }
    }
    if (KxNetManager* m = KxNetManager::current()) m->unregisterContext(this);
    mRequestList.finishAll();
    mRequestList.setHandler(nullptr);
}

void KxNetContext::start(uint32_t* outSequence, uint32_t value) {
    mRequestList.postWords(outSequence, kRequestStart, true, value);
}

void KxNetContext::setListener(KxNetContextListener* listener) {
    KxNetLock g(this);
    mpListener = listener;
}

void KxNetContext::clearListener() { setListener(nullptr); }

void KxNetContext::registerChild(KxNetContextChild* child) {
    if (!child) return;
    KxNetLock g(this);
    for (KxNetContextChild*& c : mpChildren) {
        // With all kChildSlots taken the child is not kept, and its mpOwnerContext stays as it
        // was, null for a new one.
        if (c) continue;
        c = child;
        child->mpOwnerContext = this;
        return;
    }
}

void KxNetContext::unregisterChild(KxNetContextChild* child) {
    if (!child) return;
    KxNetLock g(this);
    for (KxNetContextChild*& c : mpChildren)
        if (c == child) c = nullptr;
}

int32_t KxNetContext::onPost(KxNetRequest* request) {
    if (!request) return 0;
    // A post can come before the first update, so a missing manager is looked for here as well as
    // in updateBase.
    if (!KxNetManager::current() && !isFatal()) setFatal(kFatalNoManager, 0, kKxNetNoNativeCall);
    if (!isFatal()) return 0;
    KxNetFatal f;
    getFatal(&f);
    if (request->mId == kRequestStart && request->mIsNeedAnswer) {
        KxNetLock g(this);
        if (mpListener) mpListener->onStartFailed(request->mSequence, &f);
    }
    return -1;
}

int32_t KxNetContext::process(KxNetRequest* request) {
    return request && request->mId == kRequestStart ? onStartRequest(request) : 0;
}

void KxNetContext::updateBase() {
    followOwner(KxNetManager::current(), kFatalNoManager);
    mRequestList.run();
}

void KxNetContext::shutdown() {
    mIsClosing = true;
    if (!mRequestList.hasRequests()) return;
    setFatal(kFatalPending, 0, kKxNetNoNativeCall);
    kxNetWaitForRequests(
        &mRequestList, [](void* self) { static_cast<KxNetContext*>(self)->update(); }, this, "KxNetContext");
}

KxNetWinsockContext::KxNetWinsockContext(int32_t parameter) : KxNetContext(parameter) {
    mIdList.clear();
    mUniqueId.clear();
}

// Called here and not in the base destructor, because the wait calls update, which is pure virtual
// in the base.
KxNetWinsockContext::~KxNetWinsockContext() { shutdown(); }

void KxNetWinsockContext::createPropertyList(KxPropertyList* list) {
    KxNetObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "KxNetWinsockContext", PF_NOSAVE);
    list->addField(this, PT_BOOL, "mIsStartSucceed", &mIsStartSucceed, PF_READONLY);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mUniqueId", &mUniqueId, PF_READONLY),
                                &KxNetUniqueId::DTI);
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
}

void KxNetWinsockContext::update() {
    // The requests run first, so a start that succeeds in this pass has its media checked at once.
    // Without a mediator isMediaActive is false, which counts as lost media too.
    updateBase();
    // A context that lost its network media after starting fails for good.
    if (mIsStartSucceed && !isMediaActive()) setFatal(kFatalMediaLost, 0, 0);
}

void KxNetWinsockContext::getLocalUniqueId(KxNetUniqueId* out) {
    KxNetMediator* m = KxNetMediator::current();
    if (!out || !m) return;
    // Computed before this object's lock is taken, since computeUniqueId takes the mediator's; the
    // two need not be held together.
    const uint64_t id = m->computeUniqueId();
    KxNetLock g(this);
    out->setNumber(&id);
}

int32_t KxNetWinsockContext::getStartValue() {
    KxNetLock g(this);
    return mStartValue;
}

bool KxNetWinsockContext::hasHostAddress() {
    KxNetMediator* m = KxNetMediator::current();
    return m && m->hasAddress();
}

bool KxNetWinsockContext::isMediaActive() {
    KxNetMediator* m = KxNetMediator::current();
    return m && m->isMediaActive();
}

int32_t KxNetWinsockContext::getAddressCount() {
    KxNetMediator* m = KxNetMediator::current();
    return m ? m->getAddressCount() : 0;
}

void KxNetWinsockContext::getAddress(int32_t number, uint8_t out[4]) {
    if (KxNetMediator* m = KxNetMediator::current()) m->getAddress(number, out);
}

int32_t KxNetWinsockContext::getInterfaceCount() {
    KxNetMediator* m = KxNetMediator::current();
    return m ? m->getInterfaceCount() : 0;
}

void KxNetWinsockContext::getPhysicalAddress(int32_t number, uint64_t* out) {
    if (KxNetMediator* m = KxNetMediator::current()) m->getPhysicalAddress(number, out);
}

void KxNetWinsockContext::selectInterface(int32_t number) {
    if (KxNetMediator* m = KxNetMediator::current()) m->setSelected(number);
}

int32_t KxNetWinsockContext::getSelectedInterface() {
    KxNetMediator* m = KxNetMediator::current();
    return m ? m->getSelected() : 0;
}

int32_t KxNetWinsockContext::onStartRequest(KxNetRequest* request) {
    const int32_t value = request->mArgumentNum > 0 ? int32_t(request->mArguments[0]) : 0;
    KxNetLock g(this);
    // The answer goes out before the value is stored: on a first start with 5, getStartValue
    // called from within onStartAnswer still gives 1, and from within onReady gives 5.
    if (mpListener && request->mIsNeedAnswer) mpListener->onStartAnswer(request->mSequence, value);
    mStartValue = value;
    mIsStartSucceed = true;
    if (mpListener && !isFatal()) mpListener->onReady(&mIdList);
    return 1;
}

KxNetStorage::KxNetStorage(KxNetContext* owner, int32_t type, int32_t access, const char*)
    : mType(type), mAccessTo(access) {
    if (owner) owner->registerChild(this);
    // Type 2 with access 0 fails at once; type 0 does not, yet its operations answer kNotSupported
    // all the same.
    if (type >= 1 && type <= 3 && access >= 0 && access <= 3) setFatal(kNotSupported, 0, kKxNetNoNativeCall);
}

KxNetStorage::~KxNetStorage() {
    if (mpOwnerContext) mpOwnerContext->unregisterChild(this);
}

int32_t KxNetStorage::getResult(Result*) {
    ++mResultCalls;
    return kNotSupported;
}

int32_t KxNetStorage::write(const void*, uint32_t) {
    ++mWriteCalls;
    return kNotSupported;
}

int32_t KxNetStorage::read(void*) {
    ++mReadCalls;
    return kNotSupported;
}
