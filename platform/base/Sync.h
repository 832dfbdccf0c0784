// Critical sections, events and interlocked operations.
#pragma once
#include <atomic>
#include <cstdint>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Recursive lock. Constant-initialised, so a static instance is usable by
// static initialisers that run before its own translation unit's.
class CriticalSection {
public:
    constexpr CriticalSection() = default;
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool tryEnter();
    void leave();
    bool isHeldByCurrentThread() const;

private:
    alignas(8) unsigned char mMutex[40]{};   // a zero-filled pthread mutex is a ready one
    std::atomic<uint32_t> mOwner{0};
    uint32_t mDepth = 0;
};

// Holds any lock with enter and leave for a scope.
template <class Lock = CriticalSection>
class ScopedLock {
public:
    explicit ScopedLock(Lock& cs) : mCs(cs) { mCs.enter(); }
    ~ScopedLock() { mCs.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
private:
    Lock& mCs;
};

// Auto-reset or manual-reset event.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when signalled within the time-out (milliseconds of real time;
    // kInfinite waits without limit).
    bool wait(uint32_t timeoutMs = kInfinite);
    bool isSet() const;

private:
    struct Impl;
    Impl* mImpl;
};

// Interlocked operations on plain words, with the return values of their
// Windows namesakes: increment/decrement return the new value, add,
// exchange and compare-exchange the old one.
inline int32_t interlockedIncrement(int32_t& v) { return std::atomic_ref<int32_t>(v).fetch_add(1) + 1; }
inline int32_t interlockedDecrement(int32_t& v) { return std::atomic_ref<int32_t>(v).fetch_sub(1) - 1; }
inline uint32_t interlockedIncrement(uint32_t& v) { return std::atomic_ref<uint32_t>(v).fetch_add(1) + 1; }
inline uint32_t interlockedDecrement(uint32_t& v) { return std::atomic_ref<uint32_t>(v).fetch_sub(1) - 1; }
inline int32_t interlockedExchangeAdd(int32_t& v, int32_t d) { return std::atomic_ref<int32_t>(v).fetch_add(d); }
inline uint32_t interlockedExchangeAdd(uint32_t& v, uint32_t d) { return std::atomic_ref<uint32_t>(v).fetch_add(d); }
inline int32_t interlockedExchange(int32_t& v, int32_t n) { return std::atomic_ref<int32_t>(v).exchange(n); }
inline uint32_t interlockedExchange(uint32_t& v, uint32_t n) { return std::atomic_ref<uint32_t>(v).exchange(n); }
inline int32_t interlockedCompareExchange(int32_t& v, int32_t n, int32_t cmp) {
    std::atomic_ref<int32_t>(v).compare_exchange_strong(cmp, n);
    return cmp;
}
inline uint32_t interlockedCompareExchange(uint32_t& v, uint32_t n, uint32_t cmp) {
    std::atomic_ref<uint32_t>(v).compare_exchange_strong(cmp, n);
    return cmp;
}
template <class T>
inline T* interlockedExchangePointer(T*& p, T* n) { return std::atomic_ref<T*>(p).exchange(n); }
template <class T>
inline T interlockedLoad(T& v) { return std::atomic_ref<T>(v).load(); }
template <class T>
inline void interlockedStore(T& v, T n) { std::atomic_ref<T>(v).store(n); }

} // namespace plat
