/*
 * Encodes and checks the session messages from one compile-time table. build() turns each field
 * list into a Descriptor with offsets, total size and hash, and both Writer and Reader work from
 * it, so the two ends cannot disagree on layout. Writer stamps the header when constructed and
 * then takes values in list order; Reader checks the header once and then gives fields by index in
 * any order. If the type or check fails, the descriptor stays null, and later calls write nothing
 * or return zero.
 */
#include "engine/network/KxNetSessionMessage.h"

#include <cstring>

namespace kxsession {

namespace {

struct Spec {
    uint16_t size;   // of the value; blobs: their byte count
    uint16_t id;
    bool blob;
};
constexpr Spec u8f(uint16_t id) { return {1, id, false}; }
constexpr Spec u32f(uint16_t id) { return {4, id, false}; }
constexpr Spec idf(uint16_t id) { return {64, id, false}; }
// The byte count comes first and the id second: blobf(6, 10) is a blob of 6 bytes with id 10.
constexpr Spec blobf(uint16_t n, uint16_t id) { return {n, id, true}; }

struct List {
    uint16_t count;
    // Nineteen is the length of the longest list, type 2, and matches Descriptor::mFields; a
    // longer list needs both arrays enlarged.
    Spec fields[19];
};

// The row is the type minus one, and the order within a row is the wire order. Ids may repeat, as
// the nine fields of id 2 do, because fields are found by position. The empty row, type 8, is a
// message of just a header.
constexpr List kLists[11] = {
    {5, {u32f(5), u8f(6), u8f(7), blobf(6, 10), blobf(2, 11)}},
    {19,
     {idf(17), u32f(5), blobf(12, 23), u32f(24), u32f(25), u32f(26), u32f(27), u32f(28), u32f(29), blobf(32, 18),
      u32f(2), u32f(2), u32f(2), u32f(2), u32f(2), u32f(2), u32f(2), u32f(2), u32f(2)}},
    {6, {u8f(7), u8f(12), blobf(32, 9), idf(8), blobf(6, 10), blobf(2, 11)}},
    {10, {u32f(30), u32f(13), u32f(14), u8f(12), u32f(21), u32f(22), u8f(20), blobf(32, 18), idf(17), blobf(6, 19)}},
    {7, {u8f(16), u32f(13), u32f(14), u8f(12), blobf(32, 9), idf(8), blobf(6, 10)}},
    {3, {u32f(13), u32f(14), idf(8)}},
    {3, {u8f(15), u32f(13), blobf(12, 23)}},
    {0, {}},
    {1, {u8f(1)}},
    {3, {u32f(5), blobf(6, 10), blobf(2, 11)}},
    {4, {u32f(5), blobf(12, 23), u32f(3), blobf(256, 4)}},
};

// Sizes and hashes follow from the lists once, at compile time.
constexpr Descriptor build(uint16_t type) {
    Descriptor d{};
    const List& l = kLists[type - 1];
    d.mType = type;
    d.mCount = l.count;
    // The hash starts from the type, so two types with equal lists still differ. For type 9, with
    // the single id 1, it is 9 * 37 + 1 = 334, or 0x014E.
    uint32_t size = kHeaderSize, hash = type;
    for (uint16_t i = 0; i < l.count; ++i) {
        const Spec& s = l.fields[i];
        // A blob takes two more bytes for its length prefix. Type 11 thus adds up to 8 + 4 + 14 +
        // 4 + 258 = 288.
        const uint16_t fieldSize = uint16_t(s.blob ? 2 + s.size : s.size);
        d.mFields[i] = {fieldSize, s.id, uint16_t(size), s.blob};
        size += fieldSize;
        // Only ids enter the hash, not sizes. A field that changes its size but keeps its id is
        // noticed through the message's total size alone.
        hash = (hash * 37 + s.id) % 65536;
    }
    d.mSize = uint16_t(size);
    d.mHash = uint16_t(hash);
    return d;
}

constexpr Descriptor kDescriptors[11] = {build(1), build(2), build(3), build(4),  build(5), build(6),
                                         build(7), build(8), build(9), build(10), build(11)};
// Pins known results, so an accidental edit to these lists stops the build. 288 is also
// kLargestMessage, the size of Writer's buffer, which must grow before any longer message is
// added.
static_assert(kDescriptors[7].mHash == 8 && kDescriptors[8].mHash == 0x014E && kDescriptors[10].mSize == 288);

void putBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
// The casts come before the shifts because a byte promotes to int, and shifting a high byte by 24
// could run into the sign bit.
uint32_t getBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

const Descriptor* descriptor(uint32_t type) {
    return type >= kFirstType && type <= kLastType ? &kDescriptors[type - 1] : nullptr;
}

Writer::Writer(uint32_t type) : mpDescriptor(descriptor(type)) {
    if (!mpDescriptor) return;
    putBE32(mBytes, mpDescriptor->mSize);
    mBytes[4] = uint8_t(type >> 8), mBytes[5] = uint8_t(type);
    mBytes[6] = uint8_t(mpDescriptor->mHash >> 8), mBytes[7] = uint8_t(mpDescriptor->mHash);
}

// The cursor moves only on a match. A refused value leaves it in place, so the next call is tried
// against the same field: on type 1, a u8 first is refused and a following u32 still fills field
// 0.
const Field* Writer::next(bool blob, uint16_t size) {
    if (!mpDescriptor || mNext >= mpDescriptor->mCount) return nullptr;
    const Field* f = &mpDescriptor->mFields[mNext];
    if (f->mBlob != blob || (!blob && f->mSize != size)) return nullptr;
    ++mNext;
    return f;
}

void Writer::u8(uint32_t v) {
    if (const Field* f = next(false, 1)) mBytes[f->mOffset] = uint8_t(v);
}

void Writer::u32(uint32_t v) {
    if (const Field* f = next(false, 4)) putBE32(mBytes + f->mOffset, v);
}

void Writer::id(const void* bytes) {
    // Reads 64 bytes whatever the caller has, so the pointer must be valid for that many.
    if (const Field* f = next(false, 64)) std::memcpy(mBytes + f->mOffset, bytes, 64);
}

void Writer::blob(const void* bytes, uint32_t length) {
    const Field* f = next(true, 0);
    if (!f) return;
    // The prefix holds the field's full size, not the length passed in. Five bytes given to a
    // 12-byte blob are sent as length 12 with seven zeros behind them.
    const uint16_t n = uint16_t(f->mSize - 2);
    mBytes[f->mOffset] = uint8_t(n >> 8), mBytes[f->mOffset + 1] = uint8_t(n);
    if (bytes && length) std::memcpy(mBytes + f->mOffset + 2, bytes, length < n ? length : n);
}

bool readHeader(const uint8_t* bytes, uint32_t length, Header* out) {
    if (!bytes || length < kHeaderSize) return false;
    out->mTotal = getBE32(bytes);
    out->mType = uint16_t(bytes[4] << 8 | bytes[5]);
    out->mHash = uint16_t(bytes[6] << 8 | bytes[7]);
    return true;
}

// Keeps the pointer without copying, so the bytes must outlive the reader. The length must match
// exactly; a message with trailing bytes does not open either.
Reader::Reader(const uint8_t* bytes, uint32_t length) : mpBytes(bytes) {
    Header h;
    if (!readHeader(bytes, length, &h)) return;
    const Descriptor* d = descriptor(h.mType);
    // A message shorter than its type's fields would be read past its end.
    if (!d || h.mTotal != d->mSize || length != d->mSize || h.mHash != d->mHash) return;
    mpDescriptor = d;
}

const Field* Reader::field(uint32_t index, bool blob, uint16_t size) const {
    if (!mpDescriptor || index >= mpDescriptor->mCount) return nullptr;
    const Field* f = &mpDescriptor->mFields[index];
    // A request for raw bytes also accepts a 64-byte id, since bytes() serves both kinds; a number
    // must match its exact size and not be a blob.
    if (blob ? !(f->mBlob || f->mSize == 64) : (f->mBlob || f->mSize != size)) return nullptr;
    return f;
}

uint8_t Reader::u8(uint32_t index) const {
    const Field* f = field(index, false, 1);
    // A wrong index or kind gives 0, the same as a field that really holds 0.
    return f ? mpBytes[f->mOffset] : 0;
}

uint32_t Reader::u32(uint32_t index) const {
    const Field* f = field(index, false, 4);
    return f ? getBE32(mpBytes + f->mOffset) : 0;
}

uint32_t Reader::bytes(uint32_t index, void* out, uint32_t capacity) const {
    const Field* f = field(index, true, 0);
    if (!f || !out) return 0;
    const uint8_t* p = mpBytes + f->mOffset;
    uint32_t n = 64;
    if (f->mBlob) {
        n = uint32_t(p[0]) << 8 | p[1];
        // The constructor checks the total but not this inner length, which comes from the sender.
        // A 12-byte blob that claims 500 is read as 12, so the copy stays inside the field.
        if (n > uint32_t(f->mSize - 2)) n = f->mSize - 2;
        p += 2;
    }
    if (n > capacity) n = capacity;
    std::memcpy(out, p, n);
    return n;
}

} // namespace kxsession
