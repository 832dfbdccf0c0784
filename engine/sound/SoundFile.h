// Helpers the sound resources share: reading a whole stream into one block
// of a class's allocator, bounds on file ranges, the u16 look-up tables and
// little-endian writes to a stream.
#pragma once
#include "engine/core/KxEndian.h"

#include <cstdint>
#include <new>

class KxDTI;
class KxStream;

namespace nSoundFile {

// The stream's bytes in a 16-byte aligned block of the class's allocator,
// or null (empty, too large, short read, no memory).
uint8_t* readWhole(KxStream* stream, const KxDTI& type, uint32_t* size);
void freeBlock(const KxDTI& type, void* block);

// Whether count records of size bytes from offset lie inside size bytes.
inline bool fits(uint64_t offset, uint64_t count, uint64_t recordSize, uint64_t size) {
    return offset <= size && count * recordSize <= size - offset;
}
// Whether a NUL-terminated text begins at offset inside the block.
bool textInside(const uint8_t* block, uint32_t size, uint64_t offset);

// A u16 table by number, 0xFFFF none: length = the largest number below
// 65535 plus one; numbers of 65535 and more stay out, since the length is
// kept in 16 bits. Later numbers replace earlier ones. Null without memory
// or numbers.
template <class NumberOf>
uint16_t* buildLookup(uint32_t count, NumberOf numberOf, uint16_t* length) {
    *length = 0;
    uint32_t largest = 0;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = numberOf(i);
        if (n >= 0xFFFF) continue;
        if (!any || n > largest) largest = n;
        any = true;
    }
    if (!any) return nullptr;
    uint16_t* table = new (std::nothrow) uint16_t[largest + 1];
    if (!table) return nullptr;
    for (uint32_t i = 0; i <= largest; ++i) table[i] = 0xFFFF;
    // An index of 65535 or more would read as none: such entries stay out too.
    for (uint32_t i = 0; i < count && i < 0xFFFF; ++i) {
        const uint32_t n = numberOf(i);
        if (n < 0xFFFF) table[n] = uint16_t(i);
    }
    *length = uint16_t(largest + 1);
    return table;
}
// The index at number, or -1.
inline int32_t lookup(const uint16_t* table, uint16_t length, uint32_t number) {
    if (!table || number >= length || table[number] == 0xFFFF) return -1;
    return table[number];
}

// Writes to a stream that remember a failed write.
struct Out {
    KxStream* stream;
    bool ok = true;
    uint32_t written = 0;
    explicit Out(KxStream* s) : stream(s) {}
    void bytes(const void* p, uint32_t n);
    void u32(uint32_t v) { bytes(&v, 4); }
    void s32(int32_t v) { bytes(&v, 4); }
    void f32(float v) { bytes(&v, 4); }
    void u16(uint16_t v) { bytes(&v, 2); }
    void zeros(uint32_t n);
};

// Runs of fields the effect and stream request records share, each read
// from and written at the record's own offset for it: the group (16 bytes,
// match mode to instance limit), the levels (64 bytes, volume to doppler
// factor) and the random ranges (28 bytes, the reserved 16 to the pitch range).
template <class Q>
void readGroup(Q& q, const uint8_t* r) {
    q.matchMode = r[0];
    q.reserved1 = r[1];
    q.groupKey0 = loadLE<int16_t>(r + 2);
    q.groupKey1 = loadLE<int16_t>(r + 4);
    q.groupKey2 = loadLE<int16_t>(r + 6);
    q.priority = r[8];
    q.stealEqual = r[9];
    q.reserved2 = loadLE<uint16_t>(r + 10);
    q.instanceLimit = loadLE<uint32_t>(r + 12);
}
template <class Q>
void writeGroup(Out& o, const Q& q) {
    o.bytes(&q.matchMode, 1);
    o.bytes(&q.reserved1, 1);
    o.u16(uint16_t(q.groupKey0));
    o.u16(uint16_t(q.groupKey1));
    o.u16(uint16_t(q.groupKey2));
    o.bytes(&q.priority, 1);
    o.bytes(&q.stealEqual, 1);
    o.u16(q.reserved2);
    o.u32(q.instanceLimit);
}
template <class Q>
void readLevels(Q& q, const uint8_t* r) {
    q.volumeDb = loadLE<float>(r);
    q.pitchCents = loadLE<int32_t>(r + 4);
    q.sendDb = loadLE<float>(r + 8);
    q.lfeDb = loadLE<float>(r + 12);
    q.randomEntry = loadLE<uint32_t>(r + 16);
    q.delay = loadLE<uint32_t>(r + 20);
    q.blockTime = loadLE<uint32_t>(r + 24);
    q.centrePercent = loadLE<uint32_t>(r + 28);
    q.volumeCurve = loadLE<int32_t>(r + 32);
    q.sendCurve = loadLE<int32_t>(r + 36);
    q.lfeCurve = loadLE<int32_t>(r + 40);
    q.directionalCurve = loadLE<int32_t>(r + 44);
    q.output = loadLE<int16_t>(r + 48);
    q.sendRoute = loadLE<int16_t>(r + 50);
    q.reverbGroup = loadLE<int16_t>(r + 52);
    q.reserved3 = loadLE<uint16_t>(r + 54);
    q.spreadDistance = loadLE<float>(r + 56);
    q.dopplerFactor = loadLE<float>(r + 60);
}
template <class Q>
void writeLevels(Out& o, const Q& q) {
    o.f32(q.volumeDb);
    o.s32(q.pitchCents);
    o.f32(q.sendDb);
    o.f32(q.lfeDb);
    o.u32(q.randomEntry);
    o.u32(q.delay);
    o.u32(q.blockTime);
    o.u32(q.centrePercent);
    o.s32(q.volumeCurve);
    o.s32(q.sendCurve);
    o.s32(q.lfeCurve);
    o.s32(q.directionalCurve);
    o.u16(uint16_t(q.output));
    o.u16(uint16_t(q.sendRoute));
    o.u16(uint16_t(q.reverbGroup));
    o.u16(q.reserved3);
    o.f32(q.spreadDistance);
    o.f32(q.dopplerFactor);
}
template <class Q>
void readRandom(Q& q, const uint8_t* r) {
    for (uint32_t i = 0; i < 16; ++i) q.reserved4[i] = r[i];
    q.randomVolumeMaxDb = loadLE<float>(r + 16);
    q.randomVolumeMinDb = loadLE<float>(r + 20);
    q.randomPitchMax = loadLE<int16_t>(r + 24);
    q.randomPitchMin = loadLE<int16_t>(r + 26);
}
template <class Q>
void writeRandom(Out& o, const Q& q) {
    o.bytes(q.reserved4, 16);
    o.f32(q.randomVolumeMaxDb);
    o.f32(q.randomVolumeMinDb);
    o.u16(uint16_t(q.randomPitchMax));
    o.u16(uint16_t(q.randomPitchMin));
}

} // namespace nSoundFile
