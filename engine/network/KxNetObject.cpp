/*
 * Gives network objects their recursive lock, their failure record, their memory and their
 * diagnostic output. A failure set through setFatal stays, and later ones are ignored, until
 * clearFatal resets the record. Services call followOwner to take over the failure of the object
 * that owns them, so one failure spreads from owner to service.
 */
#include "engine/network/KxNetObject.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/Process.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

KX_IMPLEMENT_CLASS(KxNetObject, KxObject)

void KxNetObject::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "NetObject-Common-Instance", PF_NOSAVE);
    list->addField(this, PT_BOOL, "mIsThreadSafe", &mIsThreadSafe, PF_READONLY);
    list->addField(this, PT_S32, "mLockCount", &mLockCount, PF_READONLY);
    list->addField(this, PT_S32, "mFatal.mNo", &mFatal.mNo);
    list->addField(this, PT_S32, "mFatal.mCause", &mFatal.mCause);
    list->addField(this, PT_S32, "mFatal.mNative", &mFatal.mNative);
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
}

// The count changes only while the lock is held, after entering here and before leaving in unlock,
// so two threads never change it at once. A thread that locks twice brings it to 2 and must unlock
// twice.
void KxNetObject::lock() {
    if (!mIsThreadSafe) return;
    mLock.enter();
    ++mLockCount;
}

void KxNetObject::unlock() {
    if (!mIsThreadSafe) return;
    --mLockCount;
    mLock.leave();
}

bool KxNetObject::isFatal() { return getFatalNo() != 0; }

void KxNetObject::getFatal(KxNetFatal* out) {
    if (!out) return;
    KxNetLock g(this);
    out->mNo = getFatalNo();
    out->mCause = mFatal.mCause;
    out->mNative = mFatal.mNative;
}

void KxNetObject::clearFatal() {
    KxNetLock g(this);
    mFatal.mCause = 0;
    mFatal.mNative = 0;
    plat::interlockedStore(mFatal.mNo, 0);
}

void KxNetObject::setFatal(int32_t no, int32_t cause, int32_t native) {
    // The check and the writes sit under one lock, so when two threads fail at once a single
    // record is kept whole, not a mix of both.
    KxNetLock g(this);
    if (isFatal()) return;   // the first failure wins
    mFatal.mCause = cause;
    mFatal.mNative = native;
    plat::interlockedStore(mFatal.mNo, no);
}

void KxNetObject::setFatalFrom(const KxNetFatal* record) {
    if (record) setFatal(record->mNo, record->mCause, record->mNative);
}

int32_t KxNetObject::fatalCode() {
    KxNetFatal f;
    getFatal(&f);
    return f.mNo;
}

void KxNetObject::followOwner(KxNetObject* owner, int32_t noOwnerCode) {
    if (owner) {
        if (owner->isFatal() && !isFatal()) {
            // The record passes through a local, so getFatal has released the owner's lock before
            // setFatalFrom takes this object's.
            KxNetFatal f;
            owner->getFatal(&f);
            setFatalFrom(&f);
        }
    } else if (!isFatal()) {
        setFatal(noOwnerCode, 0, kKxNetNoNativeCall);
    }
}

void* KxNetObject::allocate(size_t size, uint32_t alignment) {
    KxAllocator* a = DTI.getAllocator();
    return a ? a->alloc(size, alignment, DTI.getClassId()) : nullptr;
}

// Looks the allocator up again instead of remembering it, so a block must come from allocate;
// blocks of allocateTemporary go back through releaseTemporary.
void KxNetObject::release(void* block) {
    if (!block) return;
    if (KxAllocator* a = DTI.getAllocator()) a->free(block);
}

void* KxNetObject::allocateTemporary(size_t size) {
    KxAllocator* a = kxGetAllocator(kGlobalCategory);
    return a ? a->alloc(size, 16) : nullptr;
}

void KxNetObject::releaseTemporary(void* block) {
    if (!block) return;
    if (KxAllocator* a = kxGetAllocator(kGlobalCategory)) a->free(block);
}

namespace {
constinit std::atomic<KxNetDiagnosticHook> gNetDiagnosticHook{nullptr};
} // namespace

void kxNetSetDiagnosticHook(KxNetDiagnosticHook hook) { gNetDiagnosticHook.store(hook); }

void kxNetDiagnostic(const char* format, ...) {
    // A longer text is cut to 255 characters. The hook gets the line without a line break, while
    // the debugger output has one added.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (KxNetDiagnosticHook hook = gNetDiagnosticHook.load()) {
        hook(line);
        return;
    }
    plat::outputDebugString(line);
    plat::outputDebugString("\n");
}
