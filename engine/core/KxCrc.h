// CRC-32 of zlib (reflected polynomial 0xEDB88320) over zero-terminated
// texts, without the final inversion: class ids, resource keys, map hashes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kxcrc {
struct Table {
    uint32_t v[256];
    constexpr Table() : v{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            v[i] = c;
        }
    }
};
inline constexpr Table kTable{};

using UpdateFn = uint32_t (*)(const void* data, size_t size, uint32_t value);
// Eight bytes a step through eight tables; and, where the processor
// multiplies without carries, 64 bytes a step by folding. The run chooses
// one at start-up (gUpdate); tests call both.
uint32_t updateSliced(const void* data, size_t size, uint32_t value);
uint32_t updateFolded(const void* data, size_t size, uint32_t value);
bool foldingAvailable();
extern UpdateFn gUpdate;
uint32_t updateText(const char* text, uint32_t value);
} // namespace kxcrc

inline constexpr const uint32_t* kCrc32Table = kxcrc::kTable.v;

// Runs the CRC over size bytes.
inline uint32_t crc32UpdateBytes(const void* data, size_t size, uint32_t value) {
    if (size < 8) {   // map keys and the like: not worth a call
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value >> 8) ^ kxcrc::kTable.v[(value ^ p[i]) & 0xFF];
        return value;
    }
    return kxcrc::gUpdate(data, size, value);
}

// Runs the CRC over the bytes of text up to its terminating zero; one byte
// at a time when the compiler evaluates it (class ids).
constexpr uint32_t crc32Update(const char* text, uint32_t value) {
    if (std::is_constant_evaluated()) {
        for (; *text; ++text)
            value = (value >> 8) ^ kxcrc::kTable.v[(value ^ static_cast<unsigned char>(*text)) & 0xFF];
        return value;
    }
    return kxcrc::updateText(text, value);
}

constexpr uint32_t kxClassIdOf(const char* name) { return crc32Update(name, 0xFFFFFFFFu) & 0x7FFFFFFFu; }
