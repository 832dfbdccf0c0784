// Little-endian words appended to a byte vector, as the written formats
// store them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace content::bytes {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A float as its bit pattern.
inline void putF32(std::vector<uint8_t>& out, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    put32(out, w);
}

} // namespace content::bytes
