/*
 * Seals outgoing packets and opens incoming ones, with a keyed check over the contents. A datagram
 * is a two-byte head length, the header, the head padded to a multiple of eight, then the tail.
 * PacketWriter fills head and tail separately and seal joins them; PacketReader must pass open
 * before its read methods are used. Both depend on the one process-wide key and refuse to work
 * without it.
 */
#include "engine/network/system/NetPacket.h"

#include "engine/core/KxCrc.h"
#include "engine/core/KxDigest.h"
#include "engine/network/KxNetObject.h"

#include <atomic>
#include <cstring>

namespace nNetwork {

namespace {

// Set once at start-up by the network system, read by every seal and open.
char gKey[kPacketKeyLength + 1] = {};
// Stored with release after the key bytes and loaded with acquire, so whoever sees true also sees
// the complete key.
std::atomic<bool> gKeyValid{false};
std::atomic<bool> gKeyReported{false};

bool keyReady() {
    if (gKeyValid.load(std::memory_order_acquire)) return true;
    // The exchange lets a single caller report; setPacketKey rearms it.
    if (!gKeyReported.exchange(true)) kxNetDiagnostic("network: no 10-character packet key is set; packets are neither sent nor accepted");
    return false;
}

// Assembles bytes low first whatever the machine's own order: 78 56 34 12 gives 0x12345678.
uint32_t getU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

} // namespace

void setPacketKey(const char* key) {
    const bool ok = key && std::strlen(key) == kPacketKeyLength;
    // The flag drops before the key is rewritten and rises only for a key of the right length. A
    // null or wrongly sized key therefore also removes the previous one.
    gKeyValid.store(false, std::memory_order_release);
    std::memset(gKey, 0, sizeof gKey);
    if (ok) std::memcpy(gKey, key, kPacketKeyLength);
    gKeyReported.store(false);
    gKeyValid.store(ok, std::memory_order_release);
}

bool hasPacketKey() { return gKeyValid.load(std::memory_order_acquire); }

void PacketCheck::compute(const void* data, uint32_t length) {
    // Words a mode does not fill stay 0: mode 1 sets one word, mode 2 all five, other modes none.
    std::memset(mValue, 0, sizeof mValue);
    if (mMode == 1) {
        mValue[0] = crc32UpdateBytes(data, length, 0xFFFFFFFFu);
    } else if (mMode == 2) {
        uint8_t d[20];
        computeDigest20(data, length, d);
        for (int i = 0; i < 5; ++i) mValue[i] = getU32(d + 4 * i);
    }
}

// Nested keyed hash in the manner of HMAC: the inner pass covers key block and data, the outer
// pass key block and inner result. The pad count mA sits in the inner block's last byte, so
// changing it changes the result. The key's presence is not tested here; seal and open do that.
bool PacketCheck::computeKeyed(const void* data, uint32_t length) {
    if (length > kMaxCovered) return false;
    uint8_t work[kWorkArea];
    uint8_t block[64] = {};
    std::memcpy(block, gKey, kPacketKeyLength);
    block[63] = uint8_t(mA);
    for (int i = 0; i < 64; ++i) work[i] = block[i] ^ 0x36;
    if (length) std::memcpy(work + 64, data, length);
    compute(work, 64 + length);
    block[63] = 0;
    for (int i = 0; i < 64; ++i) work[i] = block[i] ^ 0x5C;
    for (int i = 0; i < 5; ++i) putU32(work + 64 + 4 * i, mValue[i]);
    // 84 is the 64-byte block plus five words of four bytes.
    compute(work, 84);
    return true;
}

bool PacketCheck::verify(const void* data, uint32_t length) {
    uint32_t received[5];
    // Saved first because computeKeyed overwrites mValue, which afterwards holds the computed
    // words.
    std::memcpy(received, mValue, sizeof received);
    if (!computeKeyed(data, length)) return false;
    for (uint32_t i = 0; i < mWords && i < 5; ++i)
        if (received[i] != mValue[i]) return false;
    return true;
}

PacketReader::PacketReader(const void* data, uint32_t length) {
    mpData = static_cast<const uint8_t*>(data);
    mLength = data ? length : 0;
}

bool PacketReader::open() {
    if (!keyReady()) return false;
    // With five check words the header is 26 bytes. The word count is not read from the datagram,
    // so both ends must be set alike.
    const uint32_t header = 6 + 4 * mCheck.mWords;
    // The prefix, the header fields and the pads must lie inside the datagram.
    if (mLength < 2 + header) return false;
    const uint32_t h = uint32_t(mpData[0]) | uint32_t(mpData[1]) << 8;
    if (h < header || 2 + h > mLength) return false;
    // For example, with h = 32, five check words and 3 pads, the limit drops from 34 to 31: the
    // head is bytes 28 to 30 and the tail starts at 34.
    mHeadLimit = uint16_t(h + 2);
    mHead = 2;
    mTail = mHeadLimit;
    mCheck.mA = mpData[2];
    mCheck.mB = mpData[3];
    mCheck.mSequence = getU32(mpData + 4);
    for (uint32_t i = 0; i < mCheck.mWords; ++i) mCheck.mValue[i] = getU32(mpData + 8 + 4 * i);
    mHead = 2 + header;
    const uint32_t pads = mCheck.mA & 7;
    if (pads > h - header) return false;
    mHeadLimit = uint16_t(mHeadLimit - pads);
    return mCheck.verify(mpData + mHead, mLength - mHead);
}

const uint8_t* PacketReader::peekHead() { return mHead < mHeadLimit ? mpData + mHead : nullptr; }

// Returns 0 at the end too; peekHead tells the end from a real zero.
uint8_t PacketReader::readByte() { return mHead < mHeadLimit ? mpData[mHead++] : 0; }

const uint8_t* PacketReader::readHead(uint32_t n) {
    // Added in 64 bits so that a huge n cannot wrap past the limit.
    if (uint64_t(mHead) + n > mHeadLimit) return nullptr;
    const uint8_t* p = mpData + mHead;
    mHead += n;
    return p;
}

const uint8_t* PacketReader::readTail(uint32_t n) {
    if (uint64_t(mTail) + n > mLength) return nullptr;
    const uint8_t* p = mpData + mTail;
    mTail += n;
    return p;
}

// Reads seven bits per byte, lowest first: AC 02 gives 44 + 2 * 128 = 300. It fails after five
// bytes without an end; on failure out is untouched but the bytes read are consumed.
bool PacketReader::readVarint(uint32_t* out) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        if (mHead >= mHeadLimit) return false;
        const uint8_t b = mpData[mHead++];
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

// mLength is the capacity until seal turns it into the finished datagram's length.
PacketWriter::PacketWriter(uint32_t capacity) { mLength = capacity; }

uint32_t PacketWriter::getFreeSpace() {
    // The 9 is the two-byte prefix plus up to seven pads. Capacity 1024 with a head of 26 and a
    // tail of 100 leaves 889.
    const int64_t free = int64_t(mLength) - mTailLength - mHeadLength - 9;
    return free > 0 ? uint32_t(free) : 0;
}

void PacketWriter::pushByte(uint8_t b) {
    // A byte that does not fit is dropped silently, so room has to be checked beforehand.
    if (mHeadLength < mLength && mHeadLength < kAreaSize) mHeadArea[mHeadLength++] = b;
}

bool PacketWriter::write(const void* data, uint32_t length, bool toTail) {
    if (getFreeSpace() < length) return false;
    uint8_t* area = toTail ? mTailArea : mHeadArea;
    uint32_t& used = toTail ? mTailLength : mHeadLength;
    if (uint64_t(used) + length > kAreaSize) return false;
    if (length) std::memcpy(area + used, data, length);
    used += length;
    return true;
}

// Only bytes already written are patched.
bool PacketWriter::writeAt(const void* data, uint32_t length, uint32_t offset, bool toTail) {
    const uint32_t used = toTail ? mTailLength : mHeadLength;
    if (uint64_t(offset) + length > used) return false;
    std::memcpy((toTail ? mTailArea : mHeadArea) + offset, data, length);
    return true;
}

void PacketWriter::writeVarint(uint32_t value) {
    // The test comes last so that 0 still writes one byte.
    do {
        const uint8_t b = uint8_t(value & 0x7F);
        value >>= 7;
        pushByte(value ? uint8_t(b | 0x80) : b);
    } while (value);
}

bool PacketWriter::seal() {
    if (!keyReady()) return false;
    uint32_t pads = 0;
    // A head of 29 bytes grows to 32 with 3 pads. This precedes the check, which covers the pads
    // and takes in their count.
    while (mHeadLength % 8 != 0 && mHeadLength < kAreaSize) {
        mHeadArea[mHeadLength++] = 0;
        ++pads;
    }
    mCheck.mA = pads;
    uint8_t* d = mDatagram;
    std::memcpy(d + 2, mHeadArea, mHeadLength);
    std::memcpy(d + 2 + mHeadLength, mTailArea, mTailLength);
    const uint32_t header = 6 + 4 * mCheck.mWords;
    mCheck.computeKeyed(d + 2 + header, mHeadLength - header + mTailLength);
    d[0] = uint8_t(mHeadLength), d[1] = uint8_t(mHeadLength >> 8);
    d[2] = uint8_t(mCheck.mA);
    d[3] = uint8_t(mCheck.mB > 255 ? 255 : mCheck.mB);
    putU32(d + 4, mCheck.mSequence);
    for (uint32_t i = 0; i < mCheck.mWords; ++i) putU32(d + 8 + 4 * i, mCheck.mValue[i]);
    std::memcpy(mHeadArea, d + 2, header);
    mpData = d;
    // From here getFreeSpace returns 0, so write refuses further data.
    mLength = 2 + mHeadLength + mTailLength;
    return true;
}

} // namespace nNetwork
