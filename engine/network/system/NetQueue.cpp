/*
 * Stores messages in growable byte rings. RecordQueue pairs two of them, one for fixed-size
 * records and one for payloads; each record starts with its payload length, which keeps the rings
 * in step. Positions run on under a mask, and a block offset is the position's low bits, so block
 * sizes must be powers of two. When a FlexBuffer changes size, new bytes go to a pending block
 * while older ones stay in the current block, until a reading call commits and joins them.
 */
#include "engine/network/system/NetQueue.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

namespace nNetwork {

KX_IMPLEMENT_CLASS(RingBuffer, KxObject)
KX_IMPLEMENT_CLASS(FlexBuffer, RingBuffer)
KX_IMPLEMENT_ABSTRACT(QueueBase, KxObject)
KX_IMPLEMENT_CLASS(SimpleQueue, QueueBase)
KX_IMPLEMENT_CLASS(SimpleSeekQueue, QueueBase)

namespace {

// Rounds down: 1000 gives 512. From 0x80000000 on the result is 0, because doubling p would wrap
// to 0 and the loop would not end.
uint32_t floorPow2(uint32_t n) {
    if (n == 0 || n >= 0x80000000u) return 0;
    uint32_t p = 1;
    while (p * 2 <= n) p *= 2;
    return p;
}

// Rounds up: 1000 gives 1024 and 0 gives 1. The cap keeps p from wrapping.
uint32_t ceilPow2(uint32_t n) {
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p *= 2;
    return p;
}

// Copies the bytes of positions [from, to) of one ring block to another,
// each to its offset in the respective block.
void copyPositions(uint8_t* dst, uint32_t dstSize, const uint8_t* src, uint32_t srcSize, uint32_t from, uint32_t to) {
    uint32_t n = (to - from) & kPositionMask;
    uint32_t p = from;
    while (n > 0) {
        const uint32_t so = p & (srcSize - 1), d = p & (dstSize - 1);
        // Each run ends where either block wraps. Copying positions 1000 to 1100 from a 1024-byte
        // block to a 2048-byte one takes 24 bytes, then 76 from source offset 0 to target offset
        // 1024.
        uint32_t run = n;
        if (run > srcSize - so) run = srcSize - so;
        if (run > dstSize - d) run = dstSize - d;
        std::memcpy(dst + d, src + so, run);
        p = (p + run) & kPositionMask;
        n -= run;
    }
}

// Reads across the end of the block in two pieces: 100 bytes at offset 1000 of 1024 are 24 and
// then 76 from the start. The length must not exceed the block size.
void copyOut(void* target, const uint8_t* block, uint32_t size, uint32_t position, uint32_t length) {
    const uint32_t o = position & (size - 1);
    const uint32_t first = length < size - o ? length : size - o;
    std::memcpy(target, block + o, first);
    std::memcpy(static_cast<uint8_t*>(target) + first, block, length - first);
}

void copyIn(uint8_t* block, uint32_t size, uint32_t position, const void* source, uint32_t length) {
    const uint32_t o = position & (size - 1);
    const uint32_t first = length < size - o ? length : size - o;
    std::memcpy(block + o, source, first);
    std::memcpy(block, static_cast<const uint8_t*>(source) + first, length - first);
}

uint32_t readU32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

uint8_t* RingBuffer::allocateBlock(uint32_t size) {
    if (size == 0) return nullptr;
    KxAllocator* a = DTI.getAllocator();
    return a ? static_cast<uint8_t*>(a->alloc(size, 16)) : nullptr;
}

void RingBuffer::freeBlock(uint8_t* block) {
    if (!block) return;
    if (KxAllocator* a = DTI.getAllocator()) a->free(block);
}

RingBuffer::RingBuffer(uint32_t size) : mSize(floorPow2(size)) {
    mpBlock = allocateBlock(mSize);
    // A size of 0 tells FlexBuffer::reserve that there is no block yet.
    if (!mpBlock) mSize = 0;
}

RingBuffer::~RingBuffer() { freeBlock(mpBlock); }

// Compared in 64 bits: a length and offset near 2^32 must not wrap past the check.
void RingBuffer::peek(void* target, uint32_t length, uint32_t offset) const {
    // A range beyond the bytes held leaves the target untouched and gives no sign of it.
    if (uint64_t(used()) < uint64_t(length) + offset || length == 0) return;
    copyOut(target, mpBlock, mSize, (mRead + offset) & kPositionMask, length);
}

// Overwrites bytes already queued; neither position moves.
void RingBuffer::poke(const void* source, uint32_t length, uint32_t offset) {
    if (uint64_t(used()) < uint64_t(length) + offset || length == 0) return;
    copyIn(mpBlock, mSize, (mRead + offset) & kPositionMask, source, length);
}

FlexBuffer::FlexBuffer(uint32_t minimum, uint32_t maximum)
    : RingBuffer(minimum), mMinimum(minimum <= 1 ? 1 : ceilPow2(minimum)), mMaximum(floorPow2(maximum)) {
    // Equal pointers mean that no resize is waiting for a commit.
    mpPending = mpBlock;
    mPendingSize = mSize;
}

FlexBuffer::~FlexBuffer() {
    // The base destructor frees mpBlock, so only a separate pending block is freed here.
    if (mpPending != mpBlock) freeBlock(mpPending);
}

// Grows by doubling, and shrinks when a quarter of the block or less is needed. At 4096 bytes a
// need of 700 shrinks to 2048, twice the rounded need, which leaves room before the next growth.
// False leaves the ring as it was.
bool FlexBuffer::reserve(uint32_t needed) {
    const uint32_t c = mPendingSize;
    uint32_t n = c;
    if (c < needed) {
        if (mMaximum < needed) return false;
        if (n == 0) n = 1;
        while (n < needed) n *= 2;
    } else if (mMinimum <= c && needed <= c / 4) {
        n = needed <= 1 ? 1 : ceilPow2(needed);
        n *= 2;
        if (n < mMinimum) n = mMinimum;
    }
    if (n == c) return c >= needed;
    uint8_t* block = allocateBlock(n);
    if (!block) return false;
    {
        plat::ScopedLock<> g(mLock);
        if (mpPending == mpBlock) {
            // Bytes before this position stay in mpBlock, and later writes go to the new block;
            // commit joins the two.
            mDivergence = mWrite;
        } else {
            // A second resize before a commit has to carry over what was written to the pending
            // block since the divergence.
            copyPositions(block, n, mpPending, mPendingSize, mDivergence, mWrite);
            freeBlock(mpPending);
        }
        mpPending = block;
        mPendingSize = n;
    }
    return n >= needed;
}

bool FlexBuffer::write(const void* source, uint32_t length) {
    const uint64_t need = uint64_t(used()) + length;
    // Refused before anything changes, so a failed write leaves no partial data.
    if (need > 0x80000000u || !reserve(uint32_t(need))) return false;
    if (length == 0) return true;
    const uint32_t at = mWrite;
    mWrite = (mWrite + length) & kPositionMask;
    copyIn(mpPending, mPendingSize, at, source, length);
    return true;
}

bool FlexBuffer::commit() {
    if (mpBlock == mpPending) return false;
    plat::ScopedLock<> g(mLock);
    // Only the unread bytes from before the divergence are missing in the pending block; the rest
    // were written there directly.
    if (mpBlock) copyPositions(mpPending, mPendingSize, mpBlock, mSize, mRead, mDivergence);
    freeBlock(mpBlock);
    mpBlock = mpPending;
    mSize = mPendingSize;
    return true;
}

// A null target discards the bytes. A length beyond what is held moves nothing.
void FlexBuffer::read(void* target, uint32_t length) {
    commit();
    if (used() < length) return;
    if (target && length) copyOut(target, mpBlock, mSize, mRead, length);
    mRead = (mRead + length) & kPositionMask;
}

void FlexBuffer::peekAt(void* target, uint32_t length, uint32_t offset) {
    commit();
    peek(target, length, offset);
}

void FlexBuffer::pokeAt(const void* source, uint32_t length, uint32_t offset) {
    commit();
    poke(source, length, offset);
}

RecordQueue::RecordQueue(uint32_t recordSize, uint32_t dataMinimum, uint32_t dataMaximum, uint32_t recordMinimum,
                         uint32_t recordMaximum)
    : mRecordSize(recordSize) {
    mpData = new FlexBuffer(dataMinimum, dataMaximum);
    // The limits count records and are scaled to bytes, then rounded to powers of two by
    // FlexBuffer: 16384 records of 48 bytes are 786432, which becomes a maximum of 524288.
    mpRecords = new FlexBuffer(recordMinimum * recordSize, recordMaximum * recordSize);
    // A ring without its first block could never hold a byte the size rules expect.
    if (mpData && !mpData->mpBlock && dataMinimum) {
        delete mpData;
        mpData = nullptr;
    }
    if (mpRecords && !mpRecords->mpBlock && recordMinimum) {
        delete mpRecords;
        mpRecords = nullptr;
    }
}

RecordQueue::~RecordQueue() {
    delete mpData;
    delete mpRecords;
}

namespace {
uint32_t propCount(void* o, uint32_t) { return static_cast<RecordQueue*>(o)->count(); }
uint32_t propLength(void* o, uint32_t) { return static_cast<RecordQueue*>(o)->length(); }
} // namespace

void RecordQueue::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_U32, "Count", &propCount, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "Length", &propLength, nullptr, PF_READONLY);
}

void SimpleQueue::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "SimpleQueue", 6);
    list->addAccessor(this, PT_U32, "Length", &propLength, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "Count", &propCount, nullptr, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void SimpleSeekQueue::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "SimpleSeekQueue", 6);
    list->addAccessor(this, PT_U32, "Length", &propLength, nullptr, PF_READONLY);
    list->addAccessor(this, PT_U32, "Count", &propCount, nullptr, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

bool RecordQueue::push(const void* record, const void* payload) {
    if (!isValid() || !record) return false;
    const uint32_t len = readU32(record);
    if (len && !payload) return false;
    const uint64_t dataNeed = uint64_t(mpData->used()) + len;
    const uint64_t recordNeed = uint64_t(mpRecords->used()) + mRecordSize;
    if (dataNeed > 0x80000000u || recordNeed > 0x80000000u) return false;
    // Both rings must have room before either is written. A payload without its record would shift
    // all later payloads against their records.
    if (!mpData->reserve(uint32_t(dataNeed)) || !mpRecords->reserve(uint32_t(recordNeed))) return false;
    mpData->write(payload, len);
    mpRecords->write(record, mRecordSize);
    return true;
}

// The record ring decides emptiness, so a record without payload is taken
// in its turn.
bool RecordQueue::pop(void* record, void* payload) {
    if (!record) return false;
    // The record is both input and output: its first four bytes hold the payload buffer's capacity
    // on entry and the payload length on return, or 0 on failure.
    const uint32_t capacity = readU32(record);
    const uint32_t zero = 0;
    if (!isValid() || mpRecords->used() < mRecordSize) {
        std::memcpy(record, &zero, 4);
        return false;
    }
    // Only the front record's length is needed, whatever the record size.
    uint8_t front[4] = {};
    mpRecords->peekAt(front, mRecordSize < 4 ? mRecordSize : 4, 0);
    const uint32_t len = readU32(front);
    // A buffer that is too small leaves the message queued, so the call can be repeated with a
    // larger one.
    if (len > capacity || (len && !payload) || mpData->used() < len) {
        std::memcpy(record, &zero, 4);
        return false;
    }
    mpRecords->read(record, mRecordSize);
    mpData->read(payload, len);
    return true;
}

bool RecordQueue::removeFront() {
    if (!isValid() || mpRecords->used() < mRecordSize) return false;
    // Only the front record's length is needed, whatever the record size.
    uint8_t front[4] = {};
    mpRecords->peekAt(front, mRecordSize < 4 ? mRecordSize : 4, 0);
    const uint32_t len = readU32(front);
    mpRecords->read(nullptr, mRecordSize);
    // Clamped because read refuses a length beyond the bytes held and would then remove nothing.
    mpData->read(nullptr, len <= mpData->used() ? len : mpData->used());
    return true;
}

bool RecordQueue::readRecord(void* record, uint32_t index) {
    if (!isValid() || index >= count()) return false;
    // Index 0 is the front, so index 2 of 48-byte records lies at offset 96. Indexes shift down
    // after each pop or removeFront.
    mpRecords->peekAt(record, mRecordSize, index * mRecordSize);
    return true;
}

bool RecordQueue::writeRecord(const void* record, uint32_t index) {
    if (!isValid() || index >= count()) return false;
    // The length in the first four bytes must stay as pushed, since pop and removeFront advance
    // the payload ring by it.
    mpRecords->pokeAt(record, mRecordSize, index * mRecordSize);
    return true;
}

uint32_t RecordQueue::count() const { return isValid() ? mpRecords->used() / mRecordSize : 0; }
uint32_t RecordQueue::length() const { return isValid() ? mpData->used() : 0; }

} // namespace nNetwork
