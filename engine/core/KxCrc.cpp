#include "engine/core/KxCrc.h"

#include "platform/base/System.h"

#include <cstring>
#include <immintrin.h>

namespace kxcrc {

namespace {

// t[0] is the byte table; t[k][b] runs byte b through k further zero bytes.
struct SliceTables {
    uint32_t t[8][256];
    constexpr SliceTables() : t{} {
        for (uint32_t i = 0; i < 256; ++i) t[0][i] = kTable.v[i];
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
constexpr SliceTables kSlice{};

// Folding constants for a lane moved on by T bits: the lane's first half is
// multiplied by x^(T+32) mod P and its second half by x^(T-32) mod P, each
// bit-reflected in 32 bits and shifted left by one (the reflected product
// comes out one place short). P = 0x104C11DB7.
constexpr uint64_t kFold512First = 0x154442bd4;   // T = 512: four lanes on
constexpr uint64_t kFold512Second = 0x1c6e41596;
constexpr uint64_t kFold128First = 0x1751997d0;   // T = 128: the next lane
constexpr uint64_t kFold128Second = 0x0ccaa009e;

__attribute__((target("pclmul"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
                         next);
}

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

} // namespace

uint32_t updateSliced(const void* data, size_t size, uint32_t c) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = kSlice.t[7][lo & 0xFF] ^ kSlice.t[6][(lo >> 8) & 0xFF] ^ kSlice.t[5][(lo >> 16) & 0xFF] ^
            kSlice.t[4][lo >> 24] ^ kSlice.t[3][hi & 0xFF] ^ kSlice.t[2][(hi >> 8) & 0xFF] ^
            kSlice.t[1][(hi >> 16) & 0xFF] ^ kSlice.t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) c = (c >> 8) ^ kSlice.t[0][(c ^ *p++) & 0xFF];
    return c;
}

// The running value goes into the first four bytes, four lanes of 16 bytes
// fold onto the next 64 bytes until fewer remain, then onto each other and
// the remaining whole lanes; the last lane and the tail run through the
// tables from zero.
__attribute__((target("pclmul"))) uint32_t updateFolded(const void* data, size_t size, uint32_t c) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size < 64) return updateSliced(p, size, c);
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i k512 = _mm_set_epi64x(kFold512Second, kFold512First);
    while (size >= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
        p += 64;
        size -= 64;
    }
    const __m128i k128 = _mm_set_epi64x(kFold128Second, kFold128First);
    x0 = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    while (size >= 16) {
        x0 = fold(x0, k128, load(p));
        p += 16;
        size -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x0);
    return updateSliced(p, size, updateSliced(last, 16, 0));
}

// Leaf 1, ECX bit 1: carry-less multiplication (PCLMULQDQ).
bool foldingAvailable() {
    plat::ProcessorId id;
    return plat::readProcessorId(1, 0, &id) && (id.ecx & (1u << 1)) != 0;
}

constinit UpdateFn gUpdate = &updateSliced;   // until the choice below, and where it fails

namespace {
[[maybe_unused]] const bool gChosen = [] {
    if (foldingAvailable()) gUpdate = &updateFolded;
    return true;
}();
} // namespace

uint32_t updateText(const char* text, uint32_t value) { return gUpdate(text, std::strlen(text), value); }

} // namespace kxcrc
