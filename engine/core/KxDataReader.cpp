/*
 * Moves binary values between memory and a stream through a buffer. The reader fills its buffer
 * ahead of need, so the stream stands beyond the logical position, and tell, seek and the
 * destructor correct for that. The writer collects bytes and flushes when the next value does not
 * fit. A reference to an object not yet written goes out as 0, is remembered in a scoped table and
 * is filled in when defineObject reaches the object.
 */
#include "engine/core/KxDataReader.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"

#include <cstring>

namespace {

} // namespace

// ---- reader ----

KxDataReader::KxDataReader(KxStream* stream, uint32_t bufferSize) : mpStream(stream), mBufferSize(bufferSize) {
    if (mBufferSize < 16) mBufferSize = 16;   // room for the widest value
    mpBuffer = static_cast<unsigned char*>(kxGetTemporaryAllocator()->alloc(mBufferSize, 128));
    if (!mpBuffer) mBufferSize = 0;
}

KxDataReader::~KxDataReader() {
    if (mpBuffer) kxGetTemporaryAllocator()->free(mpBuffer);
    // Leave the stream just behind the last byte consumed.
    if (mpStream && mFilledEnd != mReadPos)
        mpStream->seek(static_cast<int32_t>(mReadPos) - static_cast<int32_t>(mFilledEnd), KxStream::ORIGIN_CURRENT);
}

// Slides the unread bytes to the front and reads behind them. True means the buffer holds
// something, not that anything new arrived, so ensure compares the counts itself.
bool KxDataReader::refill() {
    if (!mpBuffer || !mpStream) return false;
    const uint32_t unread = mFilledEnd - mReadPos;
    // Always aim at a full buffer, so a stream that once delivered less
    // than asked is not read in ever smaller pieces.
    const uint32_t target = mBufferSize;
    if (unread) std::memmove(mpBuffer, mpBuffer + mReadPos, unread);
    const uint32_t got = mpStream->read(mpBuffer + unread, target - unread);
    mFilledEnd = unread + (got <= target - unread ? got : 0);
    mReadPos = 0;
    return mFilledEnd != 0;
}

bool KxDataReader::ensure(uint32_t width) {
    if (mReadPos + width <= mFilledEnd) return true;
    // A stream may deliver less than asked: refill until the value is
    // whole or the stream gives nothing more.
    for (;;) {
        const uint32_t before = mFilledEnd - mReadPos;
        if (!refill()) return false;
        if (width <= mFilledEnd) return true;
        if (mFilledEnd == before) break;
    }
    // The stream ends inside the value: it reads as 0 and the partial
    // bytes are consumed, so nothing is read beyond the data.
    mReadPos = mFilledEnd;
    return false;
}

uint8_t KxDataReader::readU8() {
    if (!ensure(1)) return 0;
    return mpBuffer[mReadPos++];
}

#define KX_READER_TYPED(Name, Type)          \
    Type KxDataReader::Name() {              \
        if (!ensure(sizeof(Type))) return 0; \
        Type v = loadLE<Type>(mpBuffer + mReadPos); \
        mReadPos += sizeof(Type);            \
        return v;                            \
    }

KX_READER_TYPED(readU16, uint16_t)
KX_READER_TYPED(readU32, uint32_t)
KX_READER_TYPED(readU64, uint64_t)
KX_READER_TYPED(readF32, float)
KX_READER_TYPED(readF64, double)
#undef KX_READER_TYPED

void KxDataReader::readVector3(vector3* out) {
    *out = {0, 0, 0, 0};
    if (!ensure(12)) return;
    std::memcpy(static_cast<void*>(out), mpBuffer + mReadPos, 12);
    out->w = 0;
    mReadPos += 12;
}

void KxDataReader::readFloat4(vector4* out) {
    *out = {0, 0, 0, 0};
    if (!ensure(16)) return;
    std::memcpy(out, mpBuffer + mReadPos, 16);
    mReadPos += 16;
}

// Consumes the text through its terminator even when it is too long, so the next read starts
// behind it. With capacity 4, "hello" is stored as "hel" and 3 is returned. The end of the data
// also ends the string; capacity 0 stores nothing.
uint32_t KxDataReader::readString(char* buffer, uint32_t capacity) {
    uint32_t stored = 0;
    for (;;) {
        if (!ensure(1)) break;
        const char c = static_cast<char>(mpBuffer[mReadPos++]);
        if (c == 0) break;
        if (stored + 1 < capacity) buffer[stored++] = c;
    }
    if (capacity) buffer[stored] = 0;
    return stored;
}

// A request below the buffered amount is a plain copy. Otherwise the held bytes are handed over,
// the rest goes straight from the stream into the destination, and the buffer is refilled for what
// follows. The stream is asked only once for the rest, so the result can be less than n.
uint32_t KxDataReader::read(void* destination, uint32_t n) {
    if (!mpBuffer || !mpStream) return 0;
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (n < mFilledEnd - mReadPos) {
        std::memcpy(out, mpBuffer + mReadPos, n);
        mReadPos += n;
        return n;
    }
    const uint32_t held = mFilledEnd - mReadPos;
    if (held) std::memcpy(out, mpBuffer + mReadPos, held);
    uint32_t got = n > held ? mpStream->read(out + held, n - held) : 0;
    if (got > n - held) got = 0;
    mReadPos = mFilledEnd = 0;
    refill();
    return held + got;
}

void KxDataReader::skip(uint32_t n) {
    // At the end the remaining rounds would only ask the stream again.
    for (uint32_t i = 0; i < n && ensure(1); ++i) ++mReadPos;
}

// The stream stands at the end of the buffered data, so the unread bytes come off: with the stream
// at 4096, 4096 bytes filled and 10 read, the result is 10.
uint32_t KxDataReader::tell() const {
    return (mpStream ? mpStream->tell() : 0) + mReadPos - mFilledEnd;
}

// n must be a power of two for the mask to work: at position 13 with n 8 the remainder is 5, and 3
// bytes are skipped.
void KxDataReader::align(uint32_t n) {
    const uint32_t p = tell() & (n - 1);
    if (p) skip(n - p);
}

void KxDataReader::seek(int32_t offset, uint32_t origin) {
    if (!mpStream) return;
    if (origin == KxStream::ORIGIN_CURRENT)
        mpStream->seek(static_cast<int32_t>(tell()) + offset, KxStream::ORIGIN_BEGIN);
    else
        mpStream->seek(offset, origin);
    mReadPos = mFilledEnd = 0;
}

void KxDataReader::flush() {
    if (mpStream) mpStream->flush();
}

// ---- writer ----

KxDataWriter::KxDataWriter(KxStream* stream, uint32_t bufferSize, uint32_t tableCapacity)
    : mpStream(stream), mBufferSize(bufferSize < 16 ? 16 : bufferSize), mBufferSize2(mBufferSize),
      mTableCapacity(tableCapacity) {
    mpBuffer = static_cast<unsigned char*>(kxGetTemporaryAllocator()->alloc(mBufferSize, 16));
    if (!mpBuffer) mBufferSize = mBufferSize2 = 0;
    mpTable = mTableCapacity ? static_cast<Ref*>(kxGetTemporaryAllocator()->alloc(size_t(mTableCapacity) * sizeof(Ref), 16)) : nullptr;
    if (!mpTable) mTableCapacity = 0;
    mScopes[0] = {0, 0, 0};
    mpScope = &mScopes[0];
}

KxDataWriter::~KxDataWriter() {
    flushBuffer();
    if (mpBuffer) kxGetTemporaryAllocator()->free(mpBuffer);
    if (mpTable) kxGetTemporaryAllocator()->free(mpTable);
}

void KxDataWriter::putBytes(const void* bytes, uint32_t width) {
    // With a buffer of 4096 bytes, a 4-byte value at 4092 still fits exactly, while one at 4093
    // forces a flush first.
    if (mBuffered + width - 1 >= mBufferSize) flushBuffer();
    if (!mpBuffer || width > mBufferSize) return;
    std::memcpy(mpBuffer + mBuffered, bytes, width);
    mBuffered += width;
}

void KxDataWriter::writeU8(uint8_t v) {
    if (mBuffered >= mBufferSize) flushBuffer();
    if (!mpBuffer) return;
    mpBuffer[mBuffered++] = v;
}

void KxDataWriter::writeU16(uint16_t v) { putBytes(&v, 2); }
void KxDataWriter::writeU32(uint32_t v) { putBytes(&v, 4); }
void KxDataWriter::writeU64(uint64_t v) { putBytes(&v, 8); }
void KxDataWriter::writeF32(float v) { putBytes(&v, 4); }
void KxDataWriter::writeF64(double v) { putBytes(&v, 8); }

uint32_t KxDataWriter::write(const void* bytes, uint32_t n) {
    // The 64-bit sum cannot wrap for a large n. Blocks of at least the buffer size bypass the
    // buffer, and flushing before them keeps the bytes in order.
    if (uint64_t(mBuffered) + n >= mBufferSize) flushBuffer();
    if (n < mBufferSize) {
        std::memcpy(mpBuffer + mBuffered, bytes, n);
        mBuffered += n;
        return n;
    }
    const uint32_t wrote = mpStream ? mpStream->write(bytes, n) : 0;
    if (wrote != n) mWriteFailed = true;
    return wrote;
}

void KxDataWriter::flushBuffer() {
    if (mBuffered && mpStream && mpStream->write(mpBuffer, mBuffered) != mBuffered) mWriteFailed = true;
    mBuffered = 0;
}

uint32_t KxDataWriter::tell() const { return (mpStream ? mpStream->tell() : 0) + mBuffered; }

uint32_t KxDataWriter::seek(int32_t offset, uint32_t origin) {
    flushBuffer();
    return mpStream ? mpStream->seek(offset, origin) : 0;
}

uint32_t KxDataWriter::getSize() const { return mpStream ? mpStream->getSize() : 0; }

void KxDataWriter::patchU32(uint32_t bufferOffset, uint32_t value) {
    if (uint64_t(bufferOffset) + 4 > mBuffered) return;   // only bytes still buffered
    std::memcpy(mpBuffer + bufferOffset, &value, 4);
}

void KxDataWriter::writeString(const char* text) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
    write(text, n);
}

void KxDataWriter::writeVector3(const vector3& v) {
    writeF32(v.x);
    writeF32(v.y);
    writeF32(v.z);
}

void KxDataWriter::alignTo(uint32_t n) {
    const uint32_t p = tell() & (n - 1);
    for (uint32_t i = p ? n - p : 0; i > 0; --i) writeU8(0);
}

// The new scope starts empty at the outer scope's end, so references are matched only within their
// own scope. After popScope the outer scope reuses those table entries.
bool KxDataWriter::pushScope() {
    if (mDepth + 1 >= kMaxScopes) return false;
    Scope next{mpScope->end, mpScope->end, tell()};
    ++mDepth;
    mScopes[mDepth] = next;
    mpScope = &mScopes[mDepth];
    return true;
}

void KxDataWriter::popScope() {
    if (mDepth == 0) return;
    --mDepth;
    mpScope = &mScopes[mDepth];
}

// Writes the known offset, or 0 for null and for an object not yet defined. Each early reference
// gets its own pending entry holding the position of that 0; bit 31 marks it, so positions must
// stay below 2^31. When the table is full nothing is remembered and the 0 stays.
void KxDataWriter::writeObjectRef(const KxObject* object) {
    for (uint32_t i = mpScope->first; i < mpScope->end; ++i) {
        if (mpTable[i].object == object && !(mpTable[i].offset & kPendingBit)) {
            writeU32(mpTable[i].offset);
            return;
        }
    }
    if (object && mpScope->end < mTableCapacity) {
        mpTable[mpScope->end++] = {object, tell() | kPendingBit};
    }
    writeU32(0);
}

// Resolves every pending entry of the object in the current scope and returns true the first time
// the object is defined. Null, a repeated definition, or a full table with nothing pending for the
// object gives false.
bool KxDataWriter::defineObject(const KxObject* object) {
    if (!object) return false;
    const uint32_t here = tell();
    const uint32_t offset = here - mpScope->base;
    bool patched = false, defined = false;
    for (uint32_t i = mpScope->first; i < mpScope->end; ++i) {
        Ref& r = mpTable[i];
        if (r.object != object) continue;
        if (!(r.offset & kPendingBit)) {
            defined = true;
            continue;
        }
        const uint32_t at = r.offset & ~kPendingBit;
        const uint32_t streamPos = mpStream ? mpStream->tell() : 0;
        // The buffer begins at the stream position: with the stream at 4096, a reference at 4100
        // is patched at buffer offset 4. An earlier one has already left the buffer, so the writer
        // seeks back, overwrites it and returns to where it was.
        if (at >= streamPos) {
            patchU32(at - streamPos, offset);
        } else {
            seek(static_cast<int32_t>(at), 0);
            writeU32(offset);
            seek(static_cast<int32_t>(here), 0);
        }
        r.offset = offset;
        patched = true;
    }
    if (patched) return true;
    if (defined) return false;
    if (mpScope->end >= mTableCapacity) return false;
    mpTable[mpScope->end++] = {object, here};
    return true;
}

// ---- big-endian writer ----

namespace {
uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }
} // namespace

void KxBigEndianDataWriter::writeU16(uint16_t v) {
    v = swap16(v);
    putBytes(&v, 2);
}
void KxBigEndianDataWriter::writeU32(uint32_t v) {
    v = swap32(v);
    putBytes(&v, 4);
}
void KxBigEndianDataWriter::writeU64(uint64_t v) {
    v = swap64(v);   // the high word first, each most significant byte first
    putBytes(&v, 8);
}
void KxBigEndianDataWriter::writeF32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    writeU32(b);
}
void KxBigEndianDataWriter::writeF64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    writeU64(b);
}
// The base method copies the value as it stands, so it is swapped here; otherwise patched
// references would differ in byte order from those that go through writeU32.
void KxBigEndianDataWriter::patchU32(uint32_t bufferOffset, uint32_t value) {
    KxDataWriter::patchU32(bufferOffset, swap32(value));
}
