// A spin-locked reference slot that lets the cabinet managers share one
// data object: the slot holds a counted block (count, object); the last
// holder to let go deletes the object. Readers go straight to the object.
#pragma once
#include <atomic>
#include <cstdint>

class KxObject;

struct QdSharedBlock {
    std::atomic<int32_t> count{0};
    KxObject* object = nullptr;

    void release();
};

class QdSharedRef {
public:
    enum : int32_t { EMPTY = 0, SET = 1, BUSY = 2 };

    QdSharedRef() = default;
    ~QdSharedRef() { destroy(); }
    QdSharedRef(const QdSharedRef&) = delete;
    QdSharedRef& operator=(const QdSharedRef&) = delete;

    // Takes ownership of the object (null empties the slot).
    QdSharedRef& assign(KxObject* object);
    void reset();
    // The destination is expected empty.
    void copyFrom(QdSharedRef& source);
    void destroy() { reset(); }

    KxObject* get() const { return mBlock ? mBlock->object : nullptr; }
    template <class T>
    T* as() const { return static_cast<T*>(get()); }
    int32_t state() const { return mState.load(); }
    QdSharedBlock* block() const { return mBlock; }

private:
    int32_t lock();
    void unlock(int32_t state) { mState.exchange(state); }

    std::atomic<int32_t> mState{EMPTY};
    QdSharedBlock* mBlock = nullptr;
};
