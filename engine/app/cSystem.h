// The base of every system singleton: a lock, taken when the system's own
// flag or the global multithread flag asks for it, and the per-system
// operations the main system calls.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <cstdint>

class KxPropertyList;

// Raised only while jobs run on more than one thread; the allocators keep
// a copy of it.
void setMultiThreadFlag(bool on);
bool getMultiThreadFlag();

class cSystem : public KxObject {
    KX_DECLARE_CLASS(cSystem, KxObject)
public:
    cSystem() = default;
    ~cSystem() override = default;

    virtual void reset() {}
    virtual void update() {}
    virtual void createSysMenu(KxPropertyList*) {}
    // Two pointer-width words: the world-shift notification passes a vector3 address.
    virtual void notify(uintptr_t, uintptr_t) {}

    bool needsLock() const { return mOwnLock || getMultiThreadFlag(); }
    void lock() { mCS.enter(); }
    void unlock() { mCS.leave(); }

    plat::CriticalSection mCS;
    uint8_t mOwnLock = 0;
};

// Takes a system's lock for a scope when the system's rule asks for it.
class cSystemLock {
public:
    explicit cSystemLock(cSystem* s) : mpSystem(s && s->needsLock() ? s : nullptr) {
        if (mpSystem) mpSystem->lock();
    }
    ~cSystemLock() {
        if (mpSystem) mpSystem->unlock();
    }
    cSystemLock(const cSystemLock&) = delete;
    cSystemLock& operator=(const cSystemLock&) = delete;

private:
    cSystem* mpSystem;
};
