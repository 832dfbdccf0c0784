// Buffered readers and writers of little-endian, unaligned binary values
// over a KxStream. The writer also turns object pointers into file offsets
// and patches forward references once the object is written.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

class KxStream;
class KxObject;

class KxDataReader {
public:
    KxDataReader(KxStream* stream, uint32_t bufferSize = 4096);
    virtual ~KxDataReader();
    KxDataReader(const KxDataReader&) = delete;
    KxDataReader& operator=(const KxDataReader&) = delete;

    uint8_t readU8();
    int8_t readS8() { return static_cast<int8_t>(readU8()); }
    virtual uint16_t readU16();
    virtual uint32_t readU32();
    virtual uint64_t readU64();
    virtual int16_t readS16() { return static_cast<int16_t>(readU16()); }
    virtual int32_t readS32() { return static_cast<int32_t>(readU32()); }
    virtual int64_t readS64() { return static_cast<int64_t>(readU64()); }
    virtual float readF32();
    virtual double readF64();
    virtual void readVector3(vector3* out);   // 12 bytes; w = 0
    virtual void readFloat4(vector4* out);    // 16 bytes

    uint32_t readString(char* buffer, uint32_t capacity);
    uint32_t read(void* destination, uint32_t n);
    void skip(uint32_t n);
    void align(uint32_t n);
    uint32_t tell() const;
    void seek(int32_t offset, uint32_t origin);
    void flush();
    KxStream* getStream() const { return mpStream; }

private:
    // Makes width bytes readable; false when fewer remain in the stream.
    bool ensure(uint32_t width);
    bool refill();

    KxStream* mpStream;
    unsigned char* mpBuffer;
    uint32_t mReadPos = 0;
    uint32_t mFilledEnd = 0;
    uint32_t mBufferSize;
};

class KxDataWriter {
public:
    static constexpr uint32_t kMaxScopes = 64;
    static constexpr uint32_t kPendingBit = 0x80000000u;

    KxDataWriter(KxStream* stream, uint32_t bufferSize = 4096, uint32_t tableCapacity = 4096);
    virtual ~KxDataWriter();
    KxDataWriter(const KxDataWriter&) = delete;
    KxDataWriter& operator=(const KxDataWriter&) = delete;

    void writeU8(uint8_t v);
    void writeS8(int8_t v) { writeU8(static_cast<uint8_t>(v)); }
    virtual void writeU16(uint16_t v);
    virtual void writeU32(uint32_t v);
    virtual void writeU64(uint64_t v);
    virtual void writeS16(int16_t v) { writeU16(static_cast<uint16_t>(v)); }
    virtual void writeS32(int32_t v) { writeU32(static_cast<uint32_t>(v)); }
    virtual void writeS64(int64_t v) { writeU64(static_cast<uint64_t>(v)); }
    virtual void writeF32(float v);
    virtual void writeF64(double v);
    virtual uint32_t write(const void* bytes, uint32_t n);
    virtual void flushBuffer();
    virtual uint32_t tell() const;
    virtual uint32_t seek(int32_t offset, uint32_t origin);
    virtual uint32_t getSize() const;
    virtual void patchU32(uint32_t bufferOffset, uint32_t value);

    void writeString(const char* text);
    void writeVector3(const vector3& v);
    void alignTo(uint32_t n);

    bool pushScope();   // false when 64 scopes are open
    void popScope();
    void writeObjectRef(const KxObject* object);
    bool defineObject(const KxObject* object);

    KxStream* getStream() const { return mpStream; }
    uint32_t getBuffered() const { return mBuffered; }
    // True once the stream took fewer bytes than it was given.
    bool hasWriteFailed() const { return mWriteFailed; }

protected:
    void putBytes(const void* bytes, uint32_t width);   // a typed value, flushing first when needed
    unsigned char* mpBuffer;

private:
    bool mWriteFailed = false;
    struct Scope {
        uint32_t first, end, base;
    };
    struct Ref {
        const KxObject* object;
        uint32_t offset;   // bits 0-30 a position; bit 31 a pending forward reference
    };

    KxStream* mpStream;
    uint32_t mBuffered = 0;
    uint32_t mBufferSize;
    uint32_t mBufferSize2;
    Scope mScopes[kMaxScopes];
    Scope* mpScope;
    uint32_t mDepth = 0;
    Ref* mpTable;
    uint32_t mTableCapacity;
};

// The same writer storing its typed values most significant byte first.
class KxBigEndianDataWriter : public KxDataWriter {
public:
    using KxDataWriter::KxDataWriter;
    void writeU16(uint16_t v) override;
    void writeU32(uint32_t v) override;
    void writeU64(uint64_t v) override;
    void writeF32(float v) override;
    void writeF64(double v) override;
    void patchU32(uint32_t bufferOffset, uint32_t value) override;
};
