// The byte rings of the transport: a fixed ring, a ring that grows and
// shrinks and lets the reading side take a new block over lazily, and the
// record queues built from two of them (payload bytes and fixed records).
//
// Positions are 31-bit counters that are never reduced to the ring size;
// the byte at position p lives at offset p & (size - 1).
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <cstddef>
#include <cstdint>

namespace nNetwork {

constexpr uint32_t kPositionMask = 0x7FFFFFFFu;

class RingBuffer : public KxObject {
    KX_DECLARE_CLASS(RingBuffer, KxObject)
public:
    RingBuffer() : RingBuffer(256) {}
    explicit RingBuffer(uint32_t size);
    ~RingBuffer() override;
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    uint32_t used() const { return (mWrite - mRead) & kPositionMask; }
    // Nothing happens unless length + offset bytes are queued.
    void peek(void* target, uint32_t length, uint32_t offset) const;
    void poke(const void* source, uint32_t length, uint32_t offset);

    // Blocks of the ring family, from the type record's allocator.
    static uint8_t* allocateBlock(uint32_t size);
    static void freeBlock(uint8_t* block);

    uint8_t* mpBlock = nullptr;
    uint32_t mSize = 0;
    uint32_t mRead = 0;
    uint32_t mWrite = 0;
};

class FlexBuffer : public RingBuffer {
    KX_DECLARE_CLASS(FlexBuffer, RingBuffer)
public:
    FlexBuffer() : FlexBuffer(256, 16384) {}
    FlexBuffer(uint32_t minimum, uint32_t maximum);
    ~FlexBuffer() override;

    bool reserve(uint32_t needed);
    bool write(const void* source, uint32_t length);
    bool commit();
    // target may be null to skip bytes.
    void read(void* target, uint32_t length);
    void peekAt(void* target, uint32_t length, uint32_t offset);
    void pokeAt(const void* source, uint32_t length, uint32_t offset);

    uint8_t* mpPending = nullptr;
    uint32_t mPendingSize = 0;
    uint32_t mDivergence = 0;
    uint32_t mMinimum = 1;
    uint32_t mMaximum = 0;
    plat::CriticalSection mLock;
};

class QueueBase : public KxObject {
    KX_DECLARE_CLASS(QueueBase, KxObject)
};

// Records whose first u32 is the payload length. The instances answer
// QueueBase's record.
class RecordQueue : public QueueBase {
public:
    // The record figures are counted in records.
    RecordQueue(uint32_t recordSize, uint32_t dataMinimum, uint32_t dataMaximum, uint32_t recordMinimum,
                uint32_t recordMaximum);
    ~RecordQueue() override;
    KxDTI* getDTI() const override { return &QueueBase::DTI; }
    void createPropertyList(KxPropertyList* list) override;

    // Both rings or neither change.
    bool push(const void* record, const void* payload);
    // record's first u32 is the caller's payload capacity in, the length out
    // (0 when nothing was taken).
    bool pop(void* record, void* payload);
    bool readRecord(void* record, uint32_t index);
    bool writeRecord(const void* record, uint32_t index);
    // Drops the front record and its payload.
    bool removeFront();
    uint32_t count() const;
    uint32_t length() const;
    // A queue whose rings could not both be had refuses every operation.
    bool isValid() const { return mpData && mpRecords; }
    uint32_t recordSize() const { return mRecordSize; }
    FlexBuffer* data() const { return mpData; }
    FlexBuffer* records() const { return mpRecords; }

protected:
    FlexBuffer* mpData = nullptr;
    FlexBuffer* mpRecords = nullptr;
    uint32_t mRecordSize;
};

class SimpleQueue : public RecordQueue {
    KX_DECLARE_CLASS(SimpleQueue, RecordQueue)
public:
    SimpleQueue() : RecordQueue(4, 256, 65536, 64, 16384) {}
    void createPropertyList(KxPropertyList* list) override;
};

class SimpleSeekQueue : public RecordQueue {
    KX_DECLARE_CLASS(SimpleSeekQueue, RecordQueue)
public:
    SimpleSeekQueue() : RecordQueue(8, 256, 65536, 64, 16384) {}
    void createPropertyList(KxPropertyList* list) override;
};

} // namespace nNetwork
