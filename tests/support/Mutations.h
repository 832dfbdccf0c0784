// One round of the loaders' mutation tests: one to four edits of a valid
// file (a flipped bit, a random byte, a small or random word, a cut).
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

inline void mutateBytes(std::vector<uint8_t>& m, std::mt19937& g) {
    for (int e = 1 + int(g() % 4); e > 0 && !m.empty(); --e) {
        const size_t at = g() % m.size();
        switch (g() % 4) {
        case 0: m[at] ^= uint8_t(1u << (g() % 8)); break;
        case 1: m[at] = uint8_t(g()); break;
        case 2:
            if (at + 4 <= m.size()) {
                const uint32_t w = g() % 2 ? uint32_t(g() % 16) : uint32_t(g());
                std::memcpy(&m[at & ~size_t(3)], &w, 4);
            }
            break;
        case 3: m.resize(at); break;
        }
    }
}
