// The base of every class of the network core: a reflected object with a
// recursive lock of its own and a sticky record of its first failure.
//
// Error codes are 0x80MM00CC: bit 31 set (negative as s32), MM the module,
// CC the failure; CC 0x06 = destroyed with requests pending, 0x08 = no
// owning context or manager in every module.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <cstddef>
#include <cstdint>

struct KxNetFatal {
    int32_t mNo;       // engine error code of the first failure; 0 = none
    int32_t mCause;    // the native error number, 0 when none
    int32_t mNative;   // the failing native call's result, or kKxNetNoNativeCall
};
static_assert(sizeof(KxNetFatal) == 12 && offsetof(KxNetFatal, mNo) == 0 && offsetof(KxNetFatal, mCause) == 4 &&
              offsetof(KxNetFatal, mNative) == 8);

constexpr int32_t kKxNetNoNativeCall = int32_t(0x80000000u);
constexpr int32_t kxNetError(uint32_t module, uint32_t failure) {
    return int32_t(0x80000000u | (module & 0xFF) << 16 | (failure & 0xFF));
}
// Modules.
enum : uint32_t {
    kKxNetModuleContext = 0x00,
    kKxNetModuleSocket = 0x01,
    kKxNetModuleConnect = 0x03,
    kKxNetModuleSession = 0x05,
    kKxNetModuleRanking = 0x09,
    kKxNetModuleStorage = 0x0A,
};
enum : uint32_t { kKxNetFailurePending = 0x06, kKxNetFailureNoOwner = 0x08 };

class KxNetObject : public KxObject {
    KX_DECLARE_CLASS(KxNetObject, KxObject)
public:
    KxNetObject() = default;
    ~KxNetObject() override = default;
    KxNetObject(const KxNetObject&) = delete;
    KxNetObject& operator=(const KxNetObject&) = delete;

    void createPropertyList(KxPropertyList* list) override;

    virtual bool isFatal();
    virtual void getFatal(KxNetFatal* out);
    virtual void clearFatal();
    virtual void setFatal(int32_t no, int32_t cause, int32_t native);
    virtual void setFatalFrom(const KxNetFatal* record);

    // The object's lock; both do nothing unless the object is thread-safe.
    void lock();
    void unlock();
    bool isThreadSafe() const { return mIsThreadSafe; }
    // Only while the object is not locked.
    void setThreadSafe(bool on) { mIsThreadSafe = on; }
    int32_t getLockCount() const { return mLockCount; }
    // The first failure's code (0 = none), read without the lock.
    int32_t getFatalNo() const { return plat::interlockedLoad(const_cast<int32_t&>(mFatal.mNo)); }

    // Memory of the network core's objects: KxNetObject's category, tagged
    // with its class id.
    static void* allocate(size_t size, uint32_t alignment);
    static void release(void* block);
    // Work buffers of the network core (category 1).
    static void* allocateTemporary(size_t size);
    static void releaseTemporary(void* block);

protected:
    // The code of the first failure as the record holds it (taken under the
    // lock), for operations of a fatal object to answer.
    int32_t fatalCode();
    // A service follows its owner's failure; without an owner it fails
    // with the given code.
    void followOwner(KxNetObject* owner, int32_t noOwnerCode);

    plat::CriticalSection mLock;
    bool mIsThreadSafe = true;
    int32_t mLockCount = 0;
    // mNo is read and written atomically, so that isFatal without the lock
    // never sees a torn value.
    KxNetFatal mFatal{0, 0, 0};
};

// Holds a network object's lock for a scope.
class KxNetLock {
public:
    explicit KxNetLock(KxNetObject* o) : mp(o) { mp->lock(); }
    ~KxNetLock() { mp->unlock(); }
    KxNetLock(const KxNetLock&) = delete;
    KxNetLock& operator=(const KxNetLock&) = delete;

private:
    KxNetObject* mp;
};

// The network layer's diagnostic lines (the media watcher's changes, a
// shutdown that gave up waiting). They go to the hook when one is set,
// else to the debugger's output.
using KxNetDiagnosticHook = void (*)(const char* line);
void kxNetSetDiagnosticHook(KxNetDiagnosticHook hook);
void kxNetDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
