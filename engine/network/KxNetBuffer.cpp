/*
 * Works on byte memory that is attached from outside and is neither allocated nor freed here.
 * mBufferSize is the capacity and mDataLength the part in use; reads, copies and the queue go by
 * the data length, while scrambling and the CRC go by the capacity. The queue appends at the data
 * length and closes the gap at the front after each take. A unique id is such a buffer attached to
 * its own storage, with the kind in byte 0 and the value from byte 4. The id list copies ids slot
 * by slot and holds its lock while doing so.
 */
#include "engine/network/KxNetBuffer.h"

#include "engine/core/KxPropertyList.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(KxNetUniqueId, KxNetBuffer)

namespace {

// Polynomial 0x1021, most significant bit first. Table k holds a byte's
// contribution with k zero bytes after it, so eight bytes fold in at once.
struct Crc16Tables {
    // Entry 1 of table 0 shows the shifting: 0x0100 reaches 0x8000 after seven steps, and the
    // eighth drops the top bit and leaves 0x1021.
    uint16_t v[8][256];
    constexpr Crc16Tables() : v{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
            v[0][i] = c;
        }
        // Each table pushes one more zero byte through the one before: v[1][1] is 0x2100 ^
        // v[0][0x10], that is 0x2100 ^ 0x1231 = 0x3331.
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) v[k][i] = uint16_t((v[k - 1][i] << 8) ^ v[0][v[k - 1][i] >> 8]);
    }
};
constexpr Crc16Tables kCrc16;

} // namespace

void KxNetBuffer::createPropertyList(KxPropertyList* list) {
    KxNetObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "NetBuffer-Common-Instance", PF_NOSAVE);
    list->addField(this, PT_U32, "mBufferSize", &mBufferSize, PF_READONLY);
    list->addField(this, PT_U32, "mDataLength", &mDataLength, PF_READONLY);
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
}

// Null memory forces the size to 0, so later range checks see an empty buffer.
void KxNetBuffer::attach(void* memory, uint32_t size) {
    mpData = static_cast<uint8_t*>(memory);
    mBufferSize = memory ? size : 0;
    mDataLength = 0;
    if (mpData && mBufferSize) std::memset(mpData, 0, mBufferSize);
}

void KxNetBuffer::clear() {
    if (mpData && mBufferSize) std::memset(mpData, 0, mBufferSize);
}

void KxNetBuffer::attachFilled(void* memory, uint32_t size) {
    mpData = static_cast<uint8_t*>(memory);
    mBufferSize = memory ? size : 0;
    mDataLength = mBufferSize;
}

int32_t KxNetBuffer::read(void* out, uint32_t capacity) {
    // The data is copied whole or not at all; a short capacity does not give a partial read.
    if (!mpData || !out || capacity < mDataLength) return -1;
    if (mDataLength == 0) return 0;
    std::memcpy(out, mpData, mDataLength);
    return int32_t(mDataLength);
}

int32_t KxNetBuffer::write(const void* source, uint32_t length) {
    if (!mpData || !source || length > mBufferSize) return -1;
    if (length == 0) return 0;
    mDataLength = length;
    // The source may lie inside this buffer's own memory, so overlap has to be handled.
    std::memmove(mpData, source, length);
    return int32_t(length);
}

// An empty source returns 0 and leaves this buffer's bytes and length as they were. A source
// longer than the attached memory returns -1 and copies nothing.
int32_t KxNetBuffer::copyFrom(KxNetBuffer* other) {
    if (!mpData || !other || !other->mpData || other->mDataLength > mBufferSize) return -1;
    if (other->mDataLength == 0) return 0;
    std::memmove(mpData, other->mpData, other->mDataLength);
    mDataLength = other->mDataLength;
    return int32_t(mDataLength);
}

// Two buffers with memory but no data are equal; a buffer without memory equals nothing, not even
// itself.
bool KxNetBuffer::equals(KxNetBuffer* other) {
    if (!mpData || !other || !other->mpData || mDataLength != other->mDataLength) return false;
    return mDataLength == 0 || std::memcmp(mpData, other->mpData, mDataLength) == 0;
}

// Offsets and lengths come from callers unchecked: only the part inside the
// attached memory is worked on.
uint32_t KxNetBuffer::endInside(uint16_t offset, uint16_t length) const {
    // The sum is made in 32 bits: 0xFFFF + 0xFFFF is 0x1FFFE and does not wrap. An offset past the
    // end leaves the callers' loops with nothing to do.
    const uint32_t end = uint32_t(offset) + length;
    return end < mBufferSize ? end : mBufferSize;
}

// Each byte is XORed with the scrambled byte before it, the first with the seed. Seed 0x10 turns
// 01 02 into 11 13, in hex; unscramble needs the same seed and offset to get them back.
void KxNetBuffer::scramble(uint8_t seed, uint16_t offset, uint16_t length) {
    if (!mpData) return;
    const uint32_t end = endInside(offset, length);
    // Local copies: the byte stores could otherwise alias the members.
    uint8_t* p = mpData;
    uint8_t c = seed;
    for (uint32_t i = offset; i < end; ++i) {
        p[i] ^= c;
        c = p[i];
    }
}

void KxNetBuffer::unscramble(uint8_t seed, uint16_t offset, uint16_t length) {
    if (!mpData) return;
    const uint32_t end = endInside(offset, length);
    uint8_t* p = mpData;
    uint8_t c = seed;
    for (uint32_t i = offset; i < end; ++i) {
        // The chain runs on the scrambled byte, which the next line overwrites, so it is kept
        // first.
        const uint8_t old = p[i];
        p[i] = old ^ c;
        c = old;
    }
}

uint16_t KxNetBuffer::crc16(uint16_t length) {
    if (!mpData) return 0xFFFF;
    const uint8_t* p = mpData;
    uint32_t n = length < mBufferSize ? length : mBufferSize;
    uint16_t crc = 0xFFFF;
    const auto& t = kCrc16.v;
    // The running CRC covers two bytes, so it mixes into p[0] and p[1] only. p[0] has seven bytes
    // after it and uses table 7, p[7] uses table 0. Twenty bytes take two rounds here and four
    // single steps below.
    for (; n >= 8; n -= 8, p += 8)
        crc = uint16_t(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                       t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; n > 0; --n, ++p) crc = uint16_t((crc << 8) ^ t[0][(crc >> 8) ^ *p]);
    return crc;
}

void KxNetBuffer::removeFront(uint32_t n) {
    // Taking everything, or more than there is, just empties the queue and keeps the subtraction
    // below from wrapping.
    if (n >= mDataLength) {
        mDataLength = 0;
        return;
    }
    std::memmove(mpData, mpData + n, mDataLength - n);
    mDataLength -= n;
}

void KxNetBuffer::putBlob(const KxNetBlob* blob) {
    if (!blob || !mpData) return;
    const uint32_t n = blob->mLength;
    // Added in 64 bits so that the sum cannot wrap. A blob that does not fit with its two length
    // bytes is dropped whole, and an unchanged data length is the only sign of it.
    if (uint64_t(mDataLength) + 2 + n > mBufferSize) return;
    // The length goes high byte first: 300 is stored as 01 2C, in hex.
    mpData[mDataLength] = uint8_t(n >> 8);
    mpData[mDataLength + 1] = uint8_t(n);
    if (blob->mpData && n > 0) std::memcpy(mpData + mDataLength + 2, blob->mpData, n);
    mDataLength += 2 + n;
}

// mLength is the capacity on the way in and the length on the way out, so a caller reusing a blob
// must set it again before each call.
void KxNetBuffer::getBlob(KxNetBlob* blob) {
    if (!blob || !mpData || mDataLength < 2) return;
    const uint32_t n = uint32_t(mpData[0]) << 8 | mpData[1];
    removeFront(2);
    if (n > mDataLength || n > blob->mLength) {
        blob->mLength = 0;
        return;
    }
    blob->mLength = uint16_t(n);
    if (blob->mpData && n > 0) std::memcpy(blob->mpData, mpData, n);
    removeFront(n);
}

// A null out takes nothing: the bytes stay for a caller that can hold them.
void KxNetBuffer::getU32(uint32_t* out) {
    // With fewer than four bytes queued, out is left untouched. Bytes 00 00 01 02 give 258.
    if (!out || !mpData || mDataLength < 4) return;
    *out = uint32_t(mpData[0]) << 24 | uint32_t(mpData[1]) << 16 | uint32_t(mpData[2]) << 8 | mpData[3];
    removeFront(4);
}

uint16_t kxNetSwap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

// attach zero-fills the storage, so a new id has kind kEmpty and no data.
KxNetUniqueId::KxNetUniqueId() { attach(mStorage, kStorageSize); }

// Lists nothing, the base's two lengths included.
void KxNetUniqueId::createPropertyList(KxPropertyList*) {}

void KxNetUniqueId::setNumber(const uint64_t* number) {
    if (!number) return;
    // Clearing all 64 bytes first matters to sameAs, which compares the whole storage.
    std::memset(mStorage, 0, sizeof mStorage);
    mStorage[0] = kNumber;
    // Stored low byte first on any host: 0x0102 puts 02 at byte 4 and 01 at byte 5. getNumber
    // reads it back in the same order.
    for (int i = 0; i < 8; ++i) mStorage[4 + i] = uint8_t(*number >> (8 * i));
    // The full storage counts as data, so copyFrom carries the kind and every byte after it.
    mDataLength = mBufferSize;
}

uint64_t KxNetUniqueId::getNumber() const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(mStorage[4 + i]) << (8 * i);
    return v;
}

void KxNetUniqueId::toText(char* out) {
    if (!out) return;
    if (getKind() == kText) {
        // Copies all 16 characters, whatever they hold, and ends them with the 17th byte. A number
        // needs at most 16 hex digits and the terminator, so it fits the same space; 255 becomes
        // FF.
        std::memcpy(out, mStorage + 4, 16);
        out[16] = 0;
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0llX", static_cast<unsigned long long>(getNumber()));
    std::memcpy(out, text, std::strlen(text) + 1);
}

void KxNetUniqueId::assign(KxNetUniqueId* other) {
    if (other && other->hasValidKind()) copyFrom(other);
}

// Only the two number kinds can match, and both ids must be of the same one. Text ids give false
// even when their characters agree.
bool KxNetUniqueId::sameAs(KxNetUniqueId* other) {
    if (!other || !hasValidKind() || !other->hasValidKind() || getKind() != other->getKind()) return false;
    if (getKind() != kNumber && getKind() != kNumber2) return false;
    return std::memcmp(mStorage, other->mStorage, kStorageSize) == 0;
}

void KxNetUniqueId::toImage(KxNetUniqueIdImage* out) const {
    if (!out) return;
    // Leaves the object bytes and the pointer word at 0; only lengths and storage are filled in.
    std::memset(out, 0, sizeof *out);
    out->mBufferSize = mBufferSize;
    out->mDataLength = mDataLength;
    std::memcpy(out->mStorage, mStorage, kStorageSize);
}

void KxNetUniqueId::fromImage(const KxNetUniqueIdImage* image) {
    if (!image || image->mStorage[0] < kNumber || image->mStorage[0] > kText) return;
    std::memcpy(mStorage, image->mStorage, kStorageSize);
    // The length in the image is held to the storage size, and its buffer size is ignored because
    // this id's storage is fixed.
    mDataLength = image->mDataLength < kStorageSize ? image->mDataLength : kStorageSize;
}

KxNetUniqueIdList::KxNetUniqueIdList() { clear(); }

void KxNetUniqueIdList::clear() {
    KxNetLock g(this);
    mFirstWord = 0;
    mCount = 0;
    for (KxNetUniqueId& id : mIds) id.clear();
}

void KxNetUniqueIdList::assign(KxNetUniqueIdList* other) {
    if (!other || other == this) return;
    KxNetLock g(this);
    mFirstWord = other->mFirstWord;
    mCount = other->mCount;
    for (int32_t i = 0; i < kCapacity; ++i) {
        // An id's assign ignores an invalid source, so without the clear below an old id would
        // survive in that slot. All 100 slots are handled, whatever mCount says.
        if (other->mIds[i].hasValidKind()) mIds[i].assign(&other->mIds[i]);
        else mIds[i].clear();
    }
}

int32_t KxNetUniqueIdList::getUsedCount() const {
    // A count of -3 gives 0 and one of 250 gives 100.
    return mCount < 0 ? 0 : (mCount > kCapacity ? kCapacity : mCount);
}

int32_t KxNetUniqueIdList::copyOut(KxNetUniqueId* ids, int32_t max) {
    if (!ids || max < 1) return 0;
    KxNetLock g(this);
    // The count is a word copied with the list: never past the 100 ids.
    const int32_t n = getUsedCount();
    int32_t i = 0;
    // An invalid id in the list still counts towards the result, but leaves the caller's entry as
    // it was.
    for (; i < n && i < max; ++i) ids[i].assign(&mIds[i]);
    return i;
}
