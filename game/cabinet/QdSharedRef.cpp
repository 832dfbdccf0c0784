/*
 * Shares one object between slots through a counted block; each slot's state word doubles as its
 * spin lock.
 */
#include "game/cabinet/QdSharedRef.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"
#include "platform/base/Time.h"

#include <new>

namespace {
constexpr uint32_t kGeneralHeap = 1;
}

void QdSharedBlock::release() {
    int32_t c = count.load();
    while (!count.compare_exchange_weak(c, c - 1)) {
    }
    // c still holds the count before this decrement, so only the caller that took it from 1 to 0
    // destroys the object.
    if (c != 1) return;
    delete object;
    object = nullptr;
    // The block was built by placement new in heap memory, so its destructor is called by hand
    // before the memory goes back to the same heap.
    this->~QdSharedBlock();
    if (KxAllocator* a = kxGetAllocator(kGeneralHeap)) a->free(this);
}

// The sections are a few instructions long: no back-off.
int32_t QdSharedRef::lock() {
    // Returns the state that was replaced; every lock needs an unlock that writes the new state.
    int32_t was;
    while ((was = mState.exchange(BUSY)) == BUSY) plat::spinPause();
    return was;
}

QdSharedRef& QdSharedRef::assign(KxObject* object) {
    // Drops the old share first, so the slot must not already hold this object.
    reset();
    if (!object) return *this;
    lock();
    QdSharedBlock* b = nullptr;
    if (KxAllocator* a = kxGetAllocator(kGeneralHeap)) {
        if (void* p = a->alloc(sizeof(QdSharedBlock), 16)) b = new (p) QdSharedBlock;
    }
    if (b) {
        b->count.store(1);
        b->object = object;
    } else {
        // Without a block nobody owns the object.
        delete object;
    }
    mBlock = b;
    unlock(SET);
    return *this;
}

void QdSharedRef::reset() {
    if (mState.load() == EMPTY) return;
    lock();
    if (mBlock) mBlock->release();
    mBlock = nullptr;
    unlock(EMPTY);
}

void QdSharedRef::copyFrom(QdSharedRef& source) {
    if (&source == this) return;
    if (source.mState.load() == EMPTY) {
        if (mState.load() != EMPTY) {
            lock();
            mBlock = nullptr;
            unlock(EMPTY);
        }
        return;
    }
    source.lock();
    // After a failed block allocation assign leaves SET without a block; such a source is put back
    // to EMPTY here.
    if (!source.mBlock) {
        source.unlock(EMPTY);
        return;
    }
    lock();
    QdSharedBlock* b = source.mBlock;
    // A count that comes back as 1 belonged to an object being destroyed.
    if (b->count.fetch_add(1) + 1 == 1) b = nullptr;
    mBlock = b;
    unlock(b ? SET : EMPTY);
    source.unlock(SET);
}
