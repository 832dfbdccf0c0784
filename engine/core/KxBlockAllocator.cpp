#include "engine/core/KxBlockAllocator.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxRegionMemory.h"
#include "platform/base/VirtualMemory.h"

KX_IMPLEMENT_CLASS(KxBlockAllocator, KxAllocator)

// The stack and every free block are poisoned for AddressSanitizer. A freed
// block carries a mark in its first eight bytes, so that a second free is
// told from a first one by a look at the stack only when the mark is there.
namespace {

constexpr uint16_t kMaxRegionType = 6;
constexpr uint64_t kFreeMark = 0x9E3779B97F4A7C15ull;
constexpr size_t kMaxRegion = 0xFFFFFFF0u;

// Blocks need not be 8-aligned: the mark is copied, not stored as a word.
QD7_NO_ASAN inline void setMark(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }
QD7_NO_ASAN inline uint64_t markOf(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}

} // namespace

bool KxBlockAllocator::init(const char* name, uint16_t type, size_t size, uint16_t attributes) {
    releaseRegion();
    KxAllocator::init(name, type, size, attributes);
    uint8_t* start = nullptr;
    if (type <= kMaxRegionType && size != 0 && size <= kMaxRegion)
        start = static_cast<uint8_t*>(kxTakeRegion(size));
    return setUp(start, size, kDefaultBlockSize, true);
}

bool KxBlockAllocator::initWithMemory(const char* name, uint16_t type, size_t size, uint32_t blockSize, void* memory) {
    releaseRegion();
    KxAllocator::init(name, type, size, ATTR_LOCK_MT);
    mOwnsMemory = 0;
    return setUp(static_cast<uint8_t*>(memory), size <= kMaxRegion ? size : 0, blockSize, false);
}

QD7_NO_ASAN bool KxBlockAllocator::setUp(uint8_t* start, size_t bytes, uint32_t blockSize, bool owned) {
    mBlockSize = blockSize;
    mBlockNum = mEmptyPt = 0;
    mpStack = nullptr;
    if (!start || blockSize == 0) {
        // Without a region (or without a block size) the pool stays empty.
        if (start && owned) kxGiveBackRegion(start, bytes, true);
        return false;
    }
    // Four bytes of every block's worth of the region hold the stack.
    const size_t usable = bytes - 4 * (bytes / blockSize);
    uint32_t count = uint32_t(usable / blockSize);
    // The stack's words start on a 4-byte boundary after the usable part.
    const uintptr_t stack = (reinterpret_cast<uintptr_t>(start) + usable + 3) & ~uintptr_t(3);
    while (count && stack + size_t(count) * 4 > reinterpret_cast<uintptr_t>(start) + bytes) --count;
    mpRegion = start;
    mRegionSize = bytes;
    mOwnsRegion = owned ? 1 : 0;
    mTotalSize = uint32_t(bytes);
    mBlockNum = mEmptyPt = count;
    mpStack = reinterpret_cast<uint32_t*>(stack);
    plat::poisonMemory(start, bytes);
    for (uint32_t i = 0; i < count; ++i) {
        mpStack[i] = i * blockSize;
        if (blockSize >= 8) setMark(start + size_t(i) * blockSize, kFreeMark ^ (size_t(i) * blockSize));
    }
    return count != 0;
}

void KxBlockAllocator::releaseRegion() {
    if (!mpRegion) return;
    kxGiveBackRegion(mpRegion, mRegionSize, mOwnsRegion);
    mpRegion = nullptr;
    mpStack = nullptr;
    mRegionSize = 0;
    mOwnsRegion = 0;
    mTotalSize = 0;
    mBlockNum = mEmptyPt = 0;
}

KxBlockAllocator::~KxBlockAllocator() { releaseRegion(); }

QD7_NO_ASAN void* KxBlockAllocator::alloc(size_t size, uint32_t) {
    if (!mpRegion || size > mBlockSize) return nullptr;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    uint8_t* p = nullptr;
    if (mEmptyPt) {
        p = mpRegion + mpStack[--mEmptyPt];   // the highest address first
        if (mBlockSize >= 8) setMark(p, 0);
        mUsedSize += mBlockSize;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
    }
    if (locked) mLock.leave();
    if (!p) return nullptr;
    plat::unpoisonMemory(p, mBlockSize);
    if (mAttr & ATTR_ZERO_FILL) __builtin_memset(p, 0, size);
    return p;
}

void* KxBlockAllocator::alloc(size_t size, uint32_t align, uint32_t, uint32_t) { return alloc(size, align); }
void* KxBlockAllocator::alloc(size_t size, uint32_t align, uint32_t) { return alloc(size, align); }

// The offset of a block of the pool, or 0xFFFFFFFF.
uint32_t KxBlockAllocator::blockOf(const void* block) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (!mpRegion || p < mpRegion || p >= mpRegion + size_t(mBlockNum) * mBlockSize) return 0xFFFFFFFFu;
    const uint32_t offset = uint32_t(p - mpRegion);
    return offset % mBlockSize ? 0xFFFFFFFFu : offset;
}

QD7_NO_ASAN bool KxBlockAllocator::isStacked(uint32_t offset) const {
    if (mBlockSize >= 8 && markOf(mpRegion + offset) != (kFreeMark ^ offset)) return false;
    for (uint32_t i = 0; i < mEmptyPt; ++i)
        if (mpStack[i] == offset) return true;
    return false;
}

QD7_NO_ASAN void KxBlockAllocator::free(void* block) {
    if (!block || !mpRegion) return;
    const bool locked = needsLock();
    if (locked) mLock.enter();
    // A foreign address, or a block already free, is ignored.
    const uint32_t offset = blockOf(block);
    if (offset != 0xFFFFFFFFu && !isStacked(offset) && mEmptyPt < mBlockNum) {
        mpStack[mEmptyPt++] = offset;
        mUsedSize -= mBlockSize;
        plat::poisonMemory(block, mBlockSize);
        if (mBlockSize >= 8) setMark(static_cast<uint8_t*>(block), kFreeMark ^ offset);
    }
    if (locked) mLock.leave();
}

uint32_t KxBlockAllocator::getSize(void* block) { return block && blockOf(block) != 0xFFFFFFFFu ? mBlockSize : 0; }

void KxBlockAllocator::createPropertyList(KxPropertyList* list) {
    KxAllocator::createPropertyList(list);
    list->addField(this, PT_U32, "mBlockNum", &mBlockNum, PF_READONLY);
    list->addField(this, PT_U32, "mBlockSize", &mBlockSize, PF_READONLY);
    list->addField(this, PT_U32, "mEmptyPt", &mEmptyPt, PF_READONLY);
}
