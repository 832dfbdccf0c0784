// A view of bytes the owner provides (copy, compare, chained XOR, CRC-16,
// and a big-endian byte queue), and the participant ids built on it.
#pragma once
#include "engine/network/KxNetObject.h"

#include <cstddef>
#include <cstdint>

// A length-prefixed run of bytes in a byte queue.
struct KxNetBlob {
    void* mpData;
    uint16_t mLength;   // putBlob: bytes to put; getBlob: capacity in, length out
};

class KxNetBuffer : public KxNetObject {
public:
    KxNetBuffer() = default;

    void createPropertyList(KxPropertyList* list) override;

    // Attaches zero-filled memory that holds no data yet.
    virtual void attach(void* memory, uint32_t size);
    // Zero-fills the attached memory; the data length stays.
    virtual void clear();
    // Attaches memory that already holds size bytes of data.
    virtual void attachFilled(void* memory, uint32_t size);
    // -1: no memory, no out or too small; else the bytes copied out.
    virtual int32_t read(void* out, uint32_t capacity);
    // -1: no memory, no source or too long; 0 for no bytes (the old data
    // length stays); else the length.
    virtual int32_t write(const void* source, uint32_t length);
    virtual int32_t copyFrom(KxNetBuffer* other);
    virtual bool equals(KxNetBuffer* other);
    // Chained XOR over bytes [offset, offset + length) of the attached
    // memory; bytes beyond it are left alone.
    virtual void scramble(uint8_t seed, uint16_t offset, uint16_t length);
    virtual void unscramble(uint8_t seed, uint16_t offset, uint16_t length);
    // CRC-16/CCITT-FALSE over the first length bytes (at most the attached
    // memory's); 0xFFFF when no memory is attached.
    virtual uint16_t crc16(uint16_t length);

    // The byte queue: appends at the end of the data, takes from the front.
    void putBlob(const KxNetBlob* blob);
    void getBlob(KxNetBlob* blob);
    void getU32(uint32_t* out);

    uint8_t* getData() const { return mpData; }
    uint32_t getBufferSize() const { return mBufferSize; }
    uint32_t getDataLength() const { return mDataLength; }

protected:
    void removeFront(uint32_t n);
    // The end of a range, held to the attached memory.
    uint32_t endInside(uint16_t offset, uint16_t length) const;

    uint8_t* mpData = nullptr;
    uint32_t mBufferSize = 0;
    uint32_t mDataLength = 0;
};

uint16_t kxNetSwap16(uint16_t v);

// The 124 bytes an id takes where the session service carries it: the
// object's image, of which only the buffer's lengths and the storage mean
// anything here (no pointer travels: its word is 0).
struct KxNetUniqueIdImage {
    uint8_t mObject[48];
    uint32_t mData;
    uint32_t mBufferSize;
    uint32_t mDataLength;
    uint8_t mStorage[64];
};
static_assert(sizeof(KxNetUniqueIdImage) == 124 && offsetof(KxNetUniqueIdImage, mData) == 48 &&
              offsetof(KxNetUniqueIdImage, mBufferSize) == 52 && offsetof(KxNetUniqueIdImage, mDataLength) == 56 &&
              offsetof(KxNetUniqueIdImage, mStorage) == 60);

class KxNetUniqueId : public KxNetBuffer {
    KX_DECLARE_CLASS(KxNetUniqueId, KxNetBuffer)
public:
    static constexpr uint32_t kStorageSize = 64;
    enum : uint8_t { kEmpty = 0, kNumber = 1, kNumber2 = 2, kText = 3 };

    KxNetUniqueId();

    void createPropertyList(KxPropertyList* list) override;

    void setNumber(const uint64_t* number);
    // At least 17 bytes.
    void toText(char* out);
    // Copies the other id only when it is valid.
    void assign(KxNetUniqueId* other);
    bool sameAs(KxNetUniqueId* other);

    uint8_t getKind() const { return mStorage[0]; }
    bool hasValidKind() const { return getKind() >= kNumber && getKind() <= kText; }
    uint64_t getNumber() const;

    void toImage(KxNetUniqueIdImage* out) const;
    // Takes the image's storage only when it holds a valid id.
    void fromImage(const KxNetUniqueIdImage* image);

private:
    uint8_t mStorage[kStorageSize];
};

class KxNetUniqueIdList : public KxNetObject {
public:
    static constexpr int32_t kCapacity = 100;

    KxNetUniqueIdList();

    void clear();
    void assign(KxNetUniqueIdList* other);
    int32_t copyOut(KxNetUniqueId* ids, int32_t max);
    // The ids in use: mCount, never more than the list holds.
    int32_t getUsedCount() const;

    uint32_t mFirstWord = 0;   // carried along, not interpreted
    int32_t mCount = 0;
    KxNetUniqueId mIds[kCapacity];
};
