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

} // namespace nSoundFile
